// SPDX-License-Identifier: MIT
#include "fuzz/seedpictures.h"

#include "tests/support/badpictures.h"
#include "tests/support/gifbuilder.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSet>

namespace {

// Odd sizes, so that row padding is there.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

void Le16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8 & 0xFF));
}

// Indices 0, 1, 2, … along each row, `bits` bits each, rows padded to four bytes.
QByteArray IndexRows(int bits, int colours)
{
    QByteArray out;
    for (int y = 0; y < kHeight; ++y) {
        QByteArray row;
        int accum = 0, filled = 0;
        for (int x = 0; x < kWidth; ++x) {
            accum = accum << bits | (x + y) % colours;
            filled += bits;
            if (filled == 8) {
                row.append(char(accum));
                accum = filled = 0;
            }
        }
        if (filled > 0)
            row.append(char(accum << (8 - filled)));
        while (row.size() % 4 != 0)
            row.append('\0');
        out += row;
    }
    return out;
}

// RLE8: per row a run and a literal, then end of line; RLE4 the same with nibble pairs; one
// delta escape and the end of the bitmap.
QByteArray RleStream(bool four)
{
    QByteArray s;
    for (int y = 0; y < kHeight - 1; ++y) {
        s += QByteArray::fromRawData("\x06", 1) + char(four ? 0x12 : y % 4);
        s += QByteArray("\x00\x04", 2)
            + (four ? QByteArray("\x31\x23", 2) : QByteArray("\x01\x02\x03\x00", 4));
        s += QByteArray("\x03", 1) + char(four ? 0x30 : 2);
        s += QByteArray("\x00\x00", 2);
    }
    s += QByteArray("\x00\x02\x02\x00", 4); // delta: two right, no row down
    s += QByteArray("\x00\x01", 2);
    return s;
}

QByteArray Pixels16(bool bitfields565)
{
    QByteArray out;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            Le16(out, bitfields565 ? (x * 2) << 11 | (y * 9) << 5 | 31 : x << 10 | y * 4 << 5 | 31);
        out += QByteArray(2, '\0'); // 26 bytes a row, padded to 28
    }
    return out;
}

QByteArray PixelsDirect(int bytesPerPixel)
{
    QByteArray out;
    for (int y = 0; y < kHeight; ++y) {
        QByteArray row;
        for (int x = 0; x < kWidth; ++x) {
            row += char(x * 19);
            row += char(y * 36);
            row += char(200);
            if (bytesPerPixel == 4)
                row += char(x % 2 ? 255 : 0);
        }
        while (row.size() % 4 != 0)
            row.append('\0');
        out += row;
    }
    return out;
}

QByteArray Masks(std::initializer_list<unsigned> masks)
{
    return badpic::Palette(masks); // little-endian 32-bit words, as the palette's entries are
}

// A 40-byte-header BMP whose height field says top-down.
QByteArray TopDown(QByteArray bmp)
{
    const int height = -kHeight;
    for (int i = 0; i < 4; ++i)
        bmp[22 + i] = char(height >> (8 * i) & 0xFF);
    return bmp;
}

QByteArray Tga(int type, bool rle)
{
    QByteArray b(18, '\0');
    b[2] = char(type);
    b[12] = char(kWidth);
    b[14] = char(kHeight);
    b[16] = char(type == 3 ? 8 : 24);
    b[17] = char(0x20); // top-left origin
    const int bytes = type == 3 ? 1 : 3;
    for (int y = 0; y < kHeight; ++y) {
        if (rle) {
            b += char(0x80 | (kWidth - 1)); // one run per row
            b += QByteArray(bytes, char(y * 30));
        } else {
            for (int x = 0; x < kWidth * bytes; ++x)
                b += char(x * 7 + y);
        }
    }
    return b;
}

QByteArray NetpbmText(const char* magic, int maxValue, int samples)
{
    QByteArray b = QByteArray(magic) + "\n# seed\n" + QByteArray::number(kWidth) + ' '
        + QByteArray::number(kHeight) + '\n';
    if (maxValue > 0)
        b += QByteArray::number(maxValue) + '\n';
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth * samples; ++x)
            b += QByteArray::number(maxValue > 0 ? (x + y) % (maxValue + 1) : (x + y) % 2) + ' ';
        b += '\n';
    }
    return b;
}

QImage Pictured(QImage::Format format)
{
    const QImage sample = badpic::Sample(kWidth, kHeight);
    if (format == QImage::Format_ARGB32) {
        QImage alpha = sample.convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < kWidth; ++x)
            alpha.setPixel(x, 0, qRgba(255, 0, 0, x * 20));
        return alpha;
    }
    return sample.convertToFormat(format);
}

} // namespace

QList<SeedPicture> SeedPictures()
{
    QList<SeedPicture> seeds;
    QSet<QByteArray> seen;
    auto add = [&](const QString& name, const QByteArray& bytes) {
        if (!bytes.isEmpty() && !seen.contains(bytes)) {
            seen.insert(bytes);
            seeds.append({ name, bytes });
        }
    };

    for (const badpic::Case& c : badpic::AllCases())
        if (c.node == badpic::Node::File)
            add(QStringLiteral("bad-") + c.name, c.bytes);

    using badpic::Bmp;
    using badpic::Palette;
    const QByteArray two = Palette({ 0x000000, 0xFFFFFF });
    const QByteArray sixteen
        = Palette({ 0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
            0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF });
    QByteArray many;
    for (unsigned i = 0; i < 256; ++i)
        many += Palette({ i * 0x010101u });
    add("bmp-1bit.bmp", Bmp(kWidth, kHeight, 1, 0, two, IndexRows(1, 2)));
    add("bmp-4bit.bmp", Bmp(kWidth, kHeight, 4, 0, sixteen, IndexRows(4, 16)));
    add("bmp-8bit.bmp", Bmp(kWidth, kHeight, 8, 0, many, IndexRows(8, 256)));
    add("bmp-rle4.bmp", Bmp(kWidth, kHeight, 4, 2, sixteen, RleStream(true)));
    add("bmp-rle8.bmp", Bmp(kWidth, kHeight, 8, 1, many, RleStream(false)));
    add("bmp-16bit-555.bmp", Bmp(kWidth, kHeight, 16, 0, {}, Pixels16(false)));
    add("bmp-16bit-565-bitfields.bmp",
        Bmp(kWidth, kHeight, 16, 3, Masks({ 0xF800, 0x07E0, 0x001F }), Pixels16(true)));
    add("bmp-24bit.bmp", Bmp(kWidth, kHeight, 24, 0, {}, PixelsDirect(3)));
    add("bmp-24bit-top-down.bmp", TopDown(Bmp(kWidth, kHeight, 24, 0, {}, PixelsDirect(3))));
    add("bmp-32bit.bmp", Bmp(kWidth, kHeight, 32, 0, {}, PixelsDirect(4)));
    add("bmp-32bit-top-down.bmp", TopDown(Bmp(kWidth, kHeight, 32, 0, {}, PixelsDirect(4))));
    add("bmp-32bit-bitfields.bmp",
        Bmp(kWidth, kHeight, 32, 3, Masks({ 0xFF0000, 0x00FF00, 0x0000FF }), PixelsDirect(4)));
    // Channels wider than 8 bits, which the decoder takes from the file's bytes again.
    add("bmp-32bit-bitfields-10bit.bmp",
        Bmp(kWidth, kHeight, 32, 3, Masks({ 0x3FF00000, 0x000FFC00, 0x000003FF }),
            PixelsDirect(4)));

    badpic::GifFrame gif;
    gif.screenWidth = kWidth;
    gif.screenHeight = kHeight;
    gif.global = { qRgb(255, 255, 255), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 0, 0) };
    gif.width = kWidth;
    gif.height = kHeight;
    for (int i = 0; i < kWidth * kHeight; ++i)
        gif.pixels.append(char(i % 4));
    add("gif-plain.gif", badpic::Gif(gif));
    badpic::GifFrame transparent = gif;
    transparent.transparent = 2;
    add("gif-transparent.gif", badpic::Gif(transparent));
    badpic::GifFrame interlaced = gif;
    interlaced.interlaced = true;
    add("gif-interlaced.gif", badpic::Gif(interlaced));
    badpic::GifFrame local = gif;
    local.local = { qRgb(0, 255, 0), qRgb(0, 0, 0) };
    local.left = 2;
    local.top = 1;
    local.width = kWidth - 4;
    local.height = kHeight - 2;
    local.pixels.truncate(local.width * local.height);
    for (char& p : local.pixels)
        p = char(p % 2);
    add("gif-local-table.gif", badpic::Gif(local));
    // Animations as rakune-cli --frames reads them: each disposal, a transparent index, a local
    // map, an interlaced frame, a frame partly outside the screen, a loop count.
    {
        giftest::Animation a { kWidth, kHeight, { 0xFFFFFF, 0x0000FF, 0xFF0000, 0x000000 }, 3, {} };
        giftest::Frame full = giftest::FrameOf(0, 0, QStringList(kHeight, QString(kWidth, '#')));
        full.disposal = 1;
        giftest::Frame cleared = giftest::FrameOf(2, 1, { "gbg", "bgb" });
        cleared.disposal = 2;
        cleared.transparent = 3;
        cleared.delay = 7;
        giftest::Frame restored = giftest::FrameOf(4, 2, { "..", "##", "gg", "bb", ".." });
        restored.disposal = 3;
        restored.interlaced = true;
        restored.localColors = { 0x00FF00, 0x102040, 0xFFFF00, 0x00FFFF };
        giftest::Frame clipped = giftest::FrameOf(kWidth - 2, kHeight - 1, { "###", "###" });
        a.frames = { full, cleared, restored, clipped };
        add("gif-animated-disposals.gif", giftest::BuildGif(a));
    }

    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(Pictured(QImage::Format_RGB32));
        add("jpeg-progressive.jpg", bytes);
    }
    // Every format Qt writes here, from each kind of image it holds.
    const std::pair<QImage::Format, const char*> formats[] = {
        { QImage::Format_Mono, "mono" },
        { QImage::Format_Indexed8, "indexed" },
        { QImage::Format_Grayscale8, "gray" },
        { QImage::Format_RGB32, "rgb" },
        { QImage::Format_ARGB32, "argb" },
    };
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        for (const auto& [imageFormat, label] : formats)
            add(QStringLiteral("%1-%2.%1").arg(QString::fromLatin1(format), label),
                badpic::Encoded(Pictured(imageFormat), format.constData()));

    // A cursor is an icon file of type 2.
    QByteArray cursor = badpic::Encoded(Pictured(QImage::Format_ARGB32), "ico");
    if (cursor.size() > 4) {
        cursor[2] = 2;
        add("cur-from-ico-argb.cur", cursor);
    }
    add("pbm-text.pbm", NetpbmText("P1", 0, 1));
    add("pgm-text.pgm", NetpbmText("P2", 255, 1));
    add("ppm-text.ppm", NetpbmText("P3", 15, 3));
    add("tga-truecolour.tga", Tga(2, false));
    add("tga-truecolour-rle.tga", Tga(10, true));
    add("tga-gray.tga", Tga(3, false));
    return seeds;
}
