// SPDX-License-Identifier: MIT
#include "tests/support/textpicture.h"

#include <QTest>
#include <algorithm>

namespace textpic {

namespace {
// Translates between pictures and text through one small palette. Pic() turns letters into pixels
// with ColorOf(), and Text() turns pixels back with LetterOf(). FirstDifference() compares two
// views directly, using letters only to print the surroundings of the first mismatch.
struct Entry
{
    char letter;
    ColorValue color;
};
// Both lookups take the first match, so each letter and each colour may appear only once, or text
// and picture no longer convert back and forth.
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

// The whole value is compared, so a set top byte also gives '?'. That letter is not in the
// palette, so Pic() aborts on text containing it.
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
    // The first row sets the width and the others must match it; an empty list gives a 0 x 0
    // surface.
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
        // The line break comes before each row, so the picture starts on a line of its own in a
        // failure message.
        out += QLatin1Char('\n');
        for (std::int32_t x = 0; x < surface.width(); ++x)
            out += QLatin1Char(LetterOf(surface.getPixel(x, y)));
    }
    return out;
}

PictureSurface ToSurface(ConstPixelView pixels) { return PictureSurface(PixelGrid(pixels)); }

QString Text(ConstPixelView pixels) { return Text(ToSurface(pixels)); }

QString FirstDifference(ConstPixelView expected, ConstPixelView actual, std::int32_t margin)
{
    auto size
        = [](ConstPixelView p) { return QStringLiteral("%1 x %2").arg(p.width()).arg(p.height()); };
    // Equal sizes are required before the loops, which use the same coordinates for both views.
    if (expected.size() != actual.size())
        return QStringLiteral("sizes differ: expected %1, got %2")
            .arg(size(expected), size(actual));
    for (std::int32_t y = 0; y < expected.height(); ++y)
        for (std::int32_t x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) == actual.pixel(x, y))
                continue;
            // Different colours without a letter both print as '?', so the hex value tells them
            // apart; kEdge gives 0x000000ff 'e'.
            auto color = [](ColorValue c) {
                return QStringLiteral("0x%1 '%2'")
                    .arg(c, 8, 16, QLatin1Char('0'))
                    .arg(QLatin1Char(LetterOf(c)));
            };
            // The window is clipped to the picture, and x1 and y1 lie one past its end. With x =
            // 2, margin 4 and width 20, x0 is 0 and x1 is 7, so the heading says columns 0-6.
            const std::int32_t x0 = std::max(0, x - margin),
                               x1 = std::min(expected.width(), x + margin + 1);
            const std::int32_t y0 = std::max(0, y - margin),
                               y1 = std::min(expected.height(), y + margin + 1);
            QString out = QStringLiteral("first difference at (%1, %2): expected %3, got %4\n"
                                         "columns %5-%6, rows %7-%8, expected | got:")
                              .arg(x)
                              .arg(y)
                              .arg(color(expected.pixel(x, y)), color(actual.pixel(x, y)))
                              .arg(x0)
                              .arg(x1 - 1)
                              .arg(y0)
                              .arg(y1 - 1);
            for (std::int32_t j = y0; j < y1; ++j) {
                out += QLatin1Char('\n');
                for (std::int32_t i = x0; i < x1; ++i)
                    out += QLatin1Char(LetterOf(expected.pixel(i, j)));
                out += QStringLiteral(" | ");
                for (std::int32_t i = x0; i < x1; ++i)
                    out += QLatin1Char(LetterOf(actual.pixel(i, j)));
                // The printed rows carry no numbers, so the row with the mismatch is labelled.
                if (j == y)
                    out += QStringLiteral("   <- row %1").arg(y);
            }
            const QString mark = QString(x - x0, QLatin1Char(' ')) + QLatin1Char('^');
            out += QLatin1Char('\n') + mark + QString(x1 - x0 + 2, QLatin1Char(' ')) + mark;
            return out;
        }
    // No pixel differed; a null string is also empty, so callers can test isEmpty().
    return {};
}

} // namespace textpic
