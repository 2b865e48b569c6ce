// SPDX-License-Identifier: MIT
// What an OutlineRequest takes for the background: the colour PickBackground gives, in opaque
// colours and in words with alpha, and the outline that the request draws with it, by each rule
// (pixel (0, 0), a given colour, the alpha rule with its threshold, the colour tolerance).

#include "core/passes/requestedoutline.h"

#include <QStringList>
#include <QTest>
#include <optional>
#include <vector>

namespace {

constexpr ColorValue kBack = 0x00FFFFFF; // '.'
constexpr ColorValue kShape = 0x00402010; // '#'
constexpr ColorValue kNearWhite = MakeColor(250, 247, 255); // 'n': 5, 8 and 0 away from white
constexpr ColorValue kBlue = 0x00FF0000;
constexpr std::uint32_t kFaintAlpha = 20; // 'f': the shape colour at alpha 20
// '_': fully transparent, hiding the shape colour; over white it shows white.

// A picture as the command line reads it: the surface composited over white, and the source's
// own 0xAARRGGBB words.
struct Picture
{
    PictureSurface surface;
    std::vector<std::uint32_t> argb;
};

Picture Letters(const QStringList& rows)
{
    const auto height = std::int32_t(rows.size());
    const auto width = std::int32_t(rows.first().size());
    Picture p;
    p.surface.resize(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const char letter = rows[y][x].toLatin1();
            ColorValue shown = kShape;
            std::uint32_t word = OpaqueArgb(kShape);
            if (letter == '.' || letter == 'n') {
                shown = letter == '.' ? kBack : kNearWhite;
                word = OpaqueArgb(shown);
            } else if (letter == '_') {
                shown = kBack;
                word = OpaqueArgb(kShape) & 0x00FFFFFFu;
            } else if (letter == 'f') {
                word = (OpaqueArgb(kShape) & 0x00FFFFFFu) | kFaintAlpha << 24;
            }
            p.surface.setPixel(x, y, shown);
            p.argb.push_back(word);
        }
    return p;
}

// 'o' for an outline pixel, '.' for any other.
QStringList MaskText(const OutlineMask& mask)
{
    QStringList rows;
    for (std::int32_t y = 0; y < mask.height; ++y) {
        QString row;
        for (std::int32_t x = 0; x < mask.width; ++x)
            row += mask.outline[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)]
                ? QLatin1Char('o')
                : QLatin1Char('.');
        rows.append(row);
    }
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(BackgroundRule)

class TestOutlineRequest : public QObject
{
    Q_OBJECT

private slots:
    void pickBackground_data();
    void pickBackground();
};

void TestOutlineRequest::pickBackground_data()
{
    QTest::addColumn<QStringList>("picture");
    QTest::addColumn<BackgroundRule>("rule");
    QTest::addColumn<quint32>("background"); // PickBackground
    QTest::addColumn<quint32>("word"); // PickBackgroundArgb of the source's pixel (0, 0)
    QTest::addColumn<QStringList>("outline");

    const BackgroundRule topLeft;
    BackgroundRule white;
    white.color = kBack;
    BackgroundRule blue;
    blue.color = kBlue;
    BackgroundRule alpha;
    alpha.byAlpha = true;
    BackgroundRule faint = alpha;
    faint.alphaThreshold = int(kFaintAlpha);
    BackgroundRule close;
    close.tolerance = 8;
    BackgroundRule tooFar;
    tooFar.tolerance = 7;

    QTest::addRow("pixel (0, 0) on white")
        << QStringList { "....", ".#..", "...." } << topLeft << kBack << OpaqueArgb(kBack)
        << QStringList { ".o..", "o.o.", ".o.." };
    QTest::addRow("pixel (0, 0) in a shape: the shape's colour is the background")
        << QStringList { "##..", "#...", "...." } << topLeft << kShape << OpaqueArgb(kShape)
        << QStringList { ".o..", "o...", "...." };
    QTest::addRow("a given colour, not pixel (0, 0)")
        << QStringList { "##..", "#...", "...." } << white << kBack << OpaqueArgb(kBack)
        << QStringList { "..o.", ".o..", "o..." };
    QTest::addRow("a given colour no pixel has: no background, no outline")
        << QStringList { "....", ".#..", "...." } << blue << kBlue << OpaqueArgb(kBlue)
        << QStringList { "....", "....", "...." };
    QTest::addRow("alpha: transparent pixels, whatever they hide; white, or transparent")
        << QStringList { "____", "_#__", "____" } << alpha << kBack << 0u
        << QStringList { ".o..", "o.o.", ".o.." };
    QTest::addRow("alpha 0: a faint pixel is a shape") << QStringList { "____", "_#f_",
        "____" } << alpha << kBack << 0u << QStringList { ".oo.", "o..o", ".oo." };
    QTest::addRow("alpha threshold 20: a faint pixel is background") << QStringList { "____",
        "_#f_", "____" } << faint << kBack << 0u << QStringList { ".o..", "o.o.", ".o.." };
    QTest::addRow("tolerance 8: white is near pixel (0, 0), which stays the background")
        << QStringList { "n...", ".#..", "...." } << close << kNearWhite << OpaqueArgb(kNearWhite)
        << QStringList { ".o..", "o.o.", ".o.." };
    QTest::addRow("tolerance 7: white is a shape, pixel (0, 0) alone is background and outline")
        << QStringList { "n...", ".#..", "...." } << tooFar << kNearWhite << OpaqueArgb(kNearWhite)
        << QStringList { "o...", "....", "...." };
}

void TestOutlineRequest::pickBackground()
{
    QFETCH(QStringList, picture);
    QFETCH(BackgroundRule, rule);
    QFETCH(quint32, background);
    QFETCH(quint32, word);
    QFETCH(QStringList, outline);

    const Picture p = Letters(picture);
    OutlineRequest request;
    request.background = rule;
    request.edge = kBlue;
    QCOMPARE(request.PickBackground(p.surface), background);
    QCOMPARE(request.PickBackgroundArgb(p.argb[0]), word);
    QCOMPARE(MaskText(RequestedOutline(request, p.surface, p.argb.data())), outline);
}

QTEST_APPLESS_MAIN(TestOutlineRequest)
#include "tst_outlinerequest.moc"
