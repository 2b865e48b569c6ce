// SPDX-License-Identifier: MIT
// Decoded images into the surface: the direct conversions of the usual formats give exactly what
// Qt's own conversion to premultiplied ARGB followed by compositing over the backdrop gives.

#include "decode/picturedecoder.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The reference: Qt converts, then each premultiplied pixel goes over the backdrop.
PictureSurface Reference(const QImage& image, ColorValue backdrop)
{
    // After this conversion a single formula serves all the formats: indexed, grey and 16-bit
    // pixels arrive as 32-bit values with their colours already multiplied by alpha.
    const QImage pm = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PictureSurface out(pm.width(), pm.height());
    for (int y = 0; y < pm.height(); ++y)
        for (int x = 0; x < pm.width(); ++x) {
            const QRgb p = pm.pixel(x, y);
            // The share of the backdrop that shows through. Adding 127 before dividing by 255
            // rounds to nearest: with alpha 128, k is 127, and a backdrop channel of 102 adds
            // (12954 + 127) / 255 = 51. A premultiplied channel is at most alpha, so the sum stays
            // within 255 and the cast loses nothing.
            const unsigned k = 255 - unsigned(qAlpha(p));
            auto over = [k](int c, unsigned b) {
                return std::uint8_t(unsigned(c) + (b * k + 127) / 255);
            };
            out.setPixel(x, y,
                MakeColor(over(qRed(p), RedOf(backdrop)), over(qGreen(p), GreenOf(backdrop)),
                    over(qBlue(p), BlueOf(backdrop))));
        }
    return out;
}

// colors counts only for Indexed8, where it must be at least 1. The generator comes by reference,
// so successive calls give different pictures.
QImage RandomImage(QImage::Format format, int width, int height, int colors, QRandomGenerator& rng)
{
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        // Entries get a random alpha too, so indexed pictures also have to be blended with the
        // backdrop.
        for (int i = 0; i < colors; ++i)
            table << rng.generate();
        image.setColorTable(table);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.scanLine(y)[x] = uchar(rng.bounded(colors));
        return image;
    }
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        // Runs over the whole stride, padding included: an RGB888 row 37 pixels wide has 111 bytes
        // of pixels in 112. In RGB32 the unused top byte becomes noise as well.
        for (int i = 0; i < image.bytesPerLine(); ++i)
            line[i] = uchar(rng.generate());
        if (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied)
            for (int x = 0; x < width; ++x) {
                // Many opaque and fully transparent pixels, the rest anything.
                auto* p = reinterpret_cast<QRgb*>(line) + x;
                // One pixel in four on average is made opaque and one in four transparent. For the
                // premultiplied format qPremultiply then brings each channel down to alpha or
                // below, which raw random bytes would not respect.
                const int kind = rng.bounded(4);
                const QRgb argb = kind == 0 ? (*p | 0xFF000000u)
                    : kind == 1             ? (*p & 0x00FFFFFFu)
                                            : *p;
                *p = format == QImage::Format_ARGB32_Premultiplied ? qPremultiply(argb) : argb;
            }
    }
    return image;
}

} // namespace

// Qt Test pairs a slot with its rows by name: sameAsQtConversion runs once for each row that
// sameAsQtConversion_data adds.
class TestImageToSurface : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQtConversion_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<int>("colors");
        QTest::addRow("RGB32") << QImage::Format_RGB32 << 0;
        QTest::addRow("ARGB32") << QImage::Format_ARGB32 << 0;
        QTest::addRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied << 0;
        QTest::addRow("Indexed8, full table") << QImage::Format_Indexed8 << 256;
        QTest::addRow("Indexed8, 5 colours") << QImage::Format_Indexed8 << 5;
        QTest::addRow("Grayscale8") << QImage::Format_Grayscale8 << 0;
        QTest::addRow("RGB888 (Qt's conversion)") << QImage::Format_RGB888 << 0;
        QTest::addRow("RGB16 (Qt's conversion)") << QImage::Format_RGB16 << 0;
    }

    void sameAsQtConversion()
    {
        QFETCH(QImage::Format, format);
        QFETCH(int, colors);
        // The fixed seed is set anew for each row, so a format gets the same pictures when run
        // alone.
        QRandomGenerator rng(42);
        // The second backdrop has three different channels, so swapped channels show up, which
        // white would hide.
        for (const QSize size : { QSize(1, 1), QSize(37, 23), QSize(3, 64) })
            for (const ColorValue backdrop : { kWhite, ColorValue(0x00336699) }) {
                const QImage image = RandomImage(format, size.width(), size.height(), colors, rng);
                PictureSurface surface;
                ImageToSurface(image, backdrop, surface);
                const PictureSurface expected = Reference(image, backdrop);
                // A failed QCOMPARE leaves the function, so the pixel loops run only when both
                // surfaces have the same size.
                QCOMPARE(surface.width(), expected.width());
                QCOMPARE(surface.height(), expected.height());
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        if (surface.getPixel(x, y) != expected.getPixel(x, y))
                            QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3, expected %4")
                                                 .arg(x)
                                                 .arg(y)
                                                 .arg(surface.getPixel(x, y), 8, 16, QChar('0'))
                                                 .arg(expected.getPixel(x, y), 8, 16, QChar('0'))));
            }
    }
};

QTEST_GUILESS_MAIN(TestImageToSurface)
#include "tst_imagetosurface.moc"
