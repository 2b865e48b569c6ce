#include "tests/support/textpicture.h"

#include <QTest>

namespace textpic {

namespace {
struct Entry
{
    char letter;
    ColorValue color;
};
constexpr Entry kPalette[] = {
    { '.', kBack },
    { '#', kShape },
    { 'e', kEdge },
    { 'g', kGreen },
    { 'b', kBlue },
    { 'k', kBlack },
};
} // namespace

ColorValue ColorOf(char letter)
{
    for (const Entry& e : kPalette)
        if (e.letter == letter)
            return e.color;
    qFatal("text picture: unknown letter '%c'", letter);
}

char LetterOf(ColorValue c)
{
    for (const Entry& e : kPalette)
        if (e.color == c)
            return e.letter;
    return '?';
}

PictureSurface Pic(std::initializer_list<std::string_view> rows)
{
    const auto height = std::int32_t(rows.size());
    const auto width = height ? std::int32_t(rows.begin()->size()) : 0;
    PictureSurface s(width, height);
    std::int32_t y = 0;
    for (std::string_view row : rows) {
        if (std::int32_t(row.size()) != width)
            qFatal("text picture: rows of different length");
        for (std::int32_t x = 0; x < width; ++x)
            s.setPixel(x, y, ColorOf(row[std::size_t(x)]));
        ++y;
    }
    return s;
}

QString Text(const PictureSurface& surface)
{
    QString out;
    for (std::int32_t y = 0; y < surface.height(); ++y) {
        out += QLatin1Char('\n');
        for (std::int32_t x = 0; x < surface.width(); ++x)
            out += QLatin1Char(LetterOf(surface.getPixel(x, y)));
    }
    return out;
}

PictureSurface ToSurface(const PixelGrid& grid)
{
    PictureSurface s(grid.width(), grid.height());
    for (std::int32_t y = 0; y < grid.height(); ++y)
        for (std::int32_t x = 0; x < grid.width(); ++x)
            s.setPixel(x, y, grid.at(y, x));
    return s;
}

QString Text(const PixelGrid& grid) { return Text(ToSurface(grid)); }

} // namespace textpic
