// SPDX-License-Identifier: MIT
#include "tests/support/badpictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace badpic {

namespace {

void Le16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Only the low 32 bits are written, low byte first, so a negative size goes in as its two's
// complement: a height of -4 becomes FC FF FF FF.
void Le32(QByteArray& b, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// An ICO/CUR file with one directory entry for a 16 × 16 image at `offset` of `size` bytes.
QByteArray IconFile(int type, int entries, qint64 offset, qint64 size, const QByteArray& payload)
{
    QByteArray b;
    Le16(b, 0);
    Le16(b, type);
    Le16(b, entries);
    // The header takes 6 bytes and each entry 16, so a single entry puts the payload at byte 22.
    // Offset and size are written unchecked, which lets a case point outside the file.
    for (int i = 0; i < entries; ++i) {
        b.append(char(16));
        b.append(char(16));
        b.append(char(0));
        b.append(char(0));
        Le16(b, type == 2 ? 3 : 1); // planes, or the hotspot x of a cursor
        Le16(b, type == 2 ? 4 : 32); // bit count, or the hotspot y
        Le32(b, size);
        Le32(b, offset);
    }
    return b + payload;
}

// An 8 × 4 RLE-compressed bitmap with a two-colour palette and the given compressed stream.
QByteArray Rle(int bitCount, const QByteArray& stream)
{
    // The compression field must agree with the depth: 1 is RLE8, 2 is RLE4. Palette index 1 is
    // red, as 0xFF0000 is stored as 00 00 FF 00 in blue, green, red order.
    return Bmp(8, 4, bitCount, bitCount == 8 ? 1 : 2, Palette({ 0x000000, 0xFF0000 }), stream);
}

} // namespace

// High byte first, the order PNG uses for lengths, sizes and CRCs: 60000 becomes 00 00 EA 60.
void Be32(QByteArray& b, quint32 v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A PNG chunk with its length and CRC.
QByteArray Chunk(const char* type, const QByteArray& data)
{
    QByteArray body(type, 4);
    body += data;
    // The length counts the data alone, while the CRC covers the type and the data.
    QByteArray out;
    Be32(out, quint32(data.size()));
    out += body;
    Be32(out, Crc32(body));
    return out;
}

QByteArray Encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage Sample(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x)
            img.setPixel(x, y, qRgb(10, 90, 200));
    return img;
}

quint32 Crc32(const QByteArray& data)
{
    // Reflected CRC-32 as PNG uses it, starting from all ones and inverted at the end; the text
    // 123456789 gives 0xCBF43926.
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

QByteArray Palette(std::initializer_list<unsigned> bgrColors)
{
    QByteArray b;
    for (unsigned c : bgrColors)
        Le32(b, c);
    return b;
}

// The sizes go into the header as given, without a check against pixels, so a case can claim what
// it likes. A 5 × 4 bitmap of 24 bits with 64 bytes of rows gets offset 54 and file size 118.
QByteArray Bmp(int width, int height, int bitCount, int compression, const QByteArray& palette,
    const QByteArray& pixels)
{
    const int offset = 14 + 40 + int(palette.size());
    QByteArray b("BM");
    Le32(b, offset + pixels.size());
    Le32(b, 0);
    Le32(b, offset);
    Le32(b, 40);
    Le32(b, width);
    Le32(b, height);
    Le16(b, 1);
    Le16(b, bitCount);
    Le32(b, compression);
    Le32(b, pixels.size());
    Le32(b, 2835);
    Le32(b, 2835);
    Le32(b, palette.size() / 4);
    Le32(b, 0);
    return b + palette + pixels;
}

QByteArray Gif(const GifFrame& f)
{
    auto tableFlags = [](const QList<QRgb>& table) {
        int bits = 0;
        while ((2 << bits) < table.size())
            ++bits;
        return table.isEmpty() ? 0 : 0x80 | bits;
    };
    auto appendTable = [](QByteArray& b, const QList<QRgb>& table) {
        for (QRgb c : table)
            b += Bytes({ qRed(c), qGreen(c), qBlue(c) });
    };
    QByteArray b("GIF89a");
    Le16(b, f.screenWidth);
    Le16(b, f.screenHeight);
    b += Bytes({ tableFlags(f.global), f.background, 0 });
    appendTable(b, f.global);
    if (f.transparent >= 0) {
        b += Bytes({ 0x21, 0xF9, f.controlSize });
        b += Bytes({ 1, 0, 0, f.transparent }).left(f.controlSize);
        b += Bytes({ 0 });
    }
    b += Bytes({ 0x2C });
    Le16(b, f.left);
    Le16(b, f.top);
    Le16(b, f.width);
    Le16(b, f.height);
    b += Bytes({ tableFlags(f.local) | (f.interlaced ? 0x40 : 0) });
    appendTable(b, f.local);

    // Minimum code size 8 (every index a literal), a clear code after every second literal so
    // that the codes stay 9 bits wide; or the codes given.
    constexpr int kMinimum = 8, kClear = 1 << kMinimum, kEnd = kClear + 1, kWidth = kMinimum + 1;
    QList<int> codes { kClear };
    for (qsizetype i = 0; i < f.pixels.size(); ++i) {
        codes << quint8(f.pixels[i]);
        if (i % 2 == 1)
            codes << kClear;
    }
    codes << kEnd;
    const bool given = !f.codes.isEmpty();
    const int width = given ? f.codeWidth : kWidth;
    QByteArray packed;
    quint32 accum = 0;
    int bits = 0;
    for (int code : given ? f.codes : codes) {
        accum |= quint32(code) << bits;
        bits += width;
        for (; bits >= 8; bits -= 8, accum >>= 8)
            packed.append(char(accum & 0xFF));
    }
    if (bits > 0)
        packed.append(char(accum & 0xFF));
    b += Bytes({ given ? f.minimumCodeSize : kMinimum });
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        b += Bytes({ int(block.size()) });
        b += block;
    }
    b += Bytes({ 0, 0x3B });
    return b;
}

QList<Case> AllCases()
{
    QList<Case> cases;
    auto add
        = [&cases](const char* name, const QByteArray& bytes, Outcome outcome, const char* what) {
              cases.append({ QString::fromUtf8(name), bytes, outcome, QString::fromUtf8(what) });
          };

    // A good 24-bit bitmap to cut short: 5 × 4, rows of 16 bytes.
    QByteArray rows24;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x)
            rows24 += Bytes({ 0x20 * x, 0x40 * y, 0xFF });
        rows24 += Bytes({ 0 });
    }
    const QByteArray bmp24 = Bmp(5, 4, 24, 0, {}, rows24);
    QByteArray palette8;
    for (int i = 0; i < 256; ++i)
        palette8 += Palette({ unsigned(i * 0x010101) });
    const QByteArray bmp8 = Bmp(4, 2, 8, 0, palette8, QByteArray(8, char(7)));

    add("empty.bmp", {}, Outcome::Fails, "0-byte file");
    add("text.bmp", "This is a text file, not a bitmap.\n", Outcome::Fails, "text named .bmp");
    add("cut-file-header.bmp", bmp24.left(10), Outcome::Fails, "cut inside the file header");
    add("cut-info-header.bmp", bmp24.left(30), Outcome::Fails, "cut inside the info header");
    add("cut-palette.bmp", bmp8.left(14 + 40 + 100), Outcome::Fails, "cut inside the palette");
    add("cut-rows.bmp", bmp24.left(14 + 40 + 24), Outcome::Loads, "cut inside the pixel rows");

    // RLE8: 8 × 4. A run of 8 fills a row; 0 0 ends a row, 0 1 ends the bitmap, 0 2 dx dy skips.
    add("rle8-run-past-row.bmp", Rle(8, Bytes({ 12, 1, 0, 0, 8, 1, 0, 1 })), Outcome::Loads,
        "RLE8 run longer than the row");
    add("rle8-run-past-last-row.bmp",
        Rle(8, Bytes({ 8, 1, 0, 0, 8, 1, 0, 0, 8, 1, 0, 0, 8, 1, 0, 0, 8, 1, 0, 0, 0, 1 })),
        Outcome::Loads, "RLE8 rows past the last row");
    add("rle8-delta-past-picture.bmp", Rle(8, Bytes({ 4, 1, 0, 2, 100, 100, 4, 1, 0, 1 })),
        Outcome::Loads, "RLE8 delta escape past the picture");
    add("rle8-delta-skips-pixels.bmp", Rle(8, Bytes({ 8, 1, 0, 0, 0, 2, 3, 1, 2, 1, 0, 1 })),
        Outcome::Loads, "RLE8 delta leaving pixels unwritten");
    add("rle8-no-end.bmp", Rle(8, Bytes({ 8, 1, 0, 0, 4, 1 })), Outcome::Loads,
        "RLE8 without end-of-bitmap");
    add("rle4-run-past-row.bmp", Rle(4, Bytes({ 12, 0x11, 0, 0, 8, 0x11, 0, 1 })), Outcome::Loads,
        "RLE4 run longer than the row");
    add("rle4-run-past-last-row.bmp",
        Rle(4,
            Bytes({ 8, 0x11, 0, 0, 8, 0x11, 0, 0, 8, 0x11, 0, 0, 8, 0x11, 0, 0, 8, 0x11, 0, 0, 0,
                1 })),
        Outcome::Loads, "RLE4 rows past the last row");
    add("rle4-delta-past-picture.bmp", Rle(4, Bytes({ 4, 0x11, 0, 2, 100, 100, 4, 0x11, 0, 1 })),
        Outcome::Loads, "RLE4 delta escape past the picture");
    add("rle4-no-end.bmp", Rle(4, Bytes({ 8, 0x11, 0, 0, 4, 0x11 })), Outcome::Loads,
        "RLE4 without end-of-bitmap");

    add("negative-width.bmp", Bmp(-5, 4, 24, 0, {}, rows24), Outcome::Fails, "negative width");
    add("zero-width.bmp", Bmp(0, 4, 24, 0, {}, {}), Outcome::Fails, "zero width");
    add("zero-height.bmp", Bmp(5, 0, 24, 0, {}, {}), Outcome::Fails, "zero height");
    add("enormous.bmp", Bmp(60000, 60000, 24, 0, {}, rows24), Outcome::Fails,
        "60000 × 60000 header, a few bytes of pixels");
    add("top-down.bmp", Bmp(5, -4, 24, 0, {}, rows24), Outcome::Loads,
        "negative height: rows stored top-down, a valid bitmap");
    // Cut short, top-down: the reader decodes them into an image of the positive height.
    add("top-down-cut-24.bmp", Bmp(5, -4, 24, 0, {}, rows24.left(24)), Outcome::Loads,
        "top-down 24-bit bitmap cut inside the pixel rows");
    add("top-down-cut-8.bmp", Bmp(8, -4, 8, 0, palette8, QByteArray(12, char(200))), Outcome::Loads,
        "top-down 8-bit bitmap cut inside the pixel rows");
    add("top-down-cut-1.bmp",
        Bmp(64, -4, 1, 0, Palette({ 0x000000, 0xFFFFFF }), QByteArray(12, char(0x5A))),
        Outcome::Loads, "top-down 1-bit bitmap cut inside the pixel rows");

    // Qt holds no row of more than 67108863 pixels at 32 bits a pixel, which every picture
    // becomes; the 1- and 8-bit readers themselves take such a row.
    add("too-wide-rle8.bmp",
        Bmp(67108888, 1, 8, 1, Palette({ 0x000000, 0xFFFFFF }), Bytes({ 8, 1, 0, 1 })),
        Outcome::Fails, "RLE8 bitmap of 67108888 × 1 pixels, wider than Qt's 32-bit rows");
    add("too-wide-1bit.bmp",
        Bmp(67108888, 1, 1, 0, Palette({ 0x000000, 0xFFFFFF }), QByteArray(16, char(0x0F))),
        Outcome::Fails, "1-bit bitmap of 67108888 × 1 pixels, wider than Qt's 32-bit rows");

    const QByteArray iconPayload = Encoded(Sample(16, 16), "BMP").mid(14);
    add("ico-entry-past-file.ico", IconFile(1, 1, 5000, 1000, iconPayload), Outcome::Fails,
        "icon directory entry pointing past the file");
    add("ico-no-entries.ico", IconFile(1, 0, 0, 0, {}), Outcome::Fails, "icon with zero entries");
    add("cur-entry-past-file.cur", IconFile(2, 1, 5000, 1000, iconPayload), Outcome::Fails,
        "cursor directory entry pointing past the file");
    add("cur-no-entries.cur", IconFile(2, 0, 0, 0, {}), Outcome::Fails, "cursor with zero entries");
    // A 4-bit icon whose colour count the reader takes for negative: it makes the icon 32 bits a
    // pixel and fills a quarter of each row.
    QByteArray icon4;
    Le32(icon4, 40);
    Le32(icon4, 16);
    Le32(icon4, 32); // the picture and its mask
    Le16(icon4, 1);
    Le16(icon4, 4);
    Le32(icon4, 0);
    Le32(icon4, 16 * 8 + 16 * 4);
    Le32(icon4, 0);
    Le32(icon4, 0);
    Le32(icon4, 0x80000000);
    Le32(icon4, 0);
    for (int y = 0; y < 16; ++y)
        icon4 += QByteArray(8, char(0x12 * (y % 8)));
    icon4 += QByteArray(16 * 4, char(0));
    add("ico-colour-count-2-31.ico", IconFile(1, 1, 22, icon4.size(), icon4), Outcome::Fails,
        "4-bit icon claiming 2^31 colours");

    // A 6 × 5 GIF whose LZW data is replaced by garbage, and one with a 0 × 0 logical screen.
    const QByteArray gif = Bytes({ 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x06, 0x00, 0x05, 0x00, 0xf1,
        0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21,
        0xf9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x05,
        0x00, 0x00, 0x02, 0x07, 0x8c, 0x8f, 0x08, 0x90, 0x27, 0x59, 0x00, 0x00, 0x3b });
    QByteArray brokenLzw = gif;
    for (int i = 46; i < 51; ++i)
        brokenLzw[i] = char(0xFF);
    add("gif-broken-lzw.gif", brokenLzw, Outcome::Loads, "GIF with a broken LZW stream");
    QByteArray zeroScreen = gif;
    for (int i = 6; i < 10; ++i)
        zeroScreen[i] = 0;
    add("gif-zero-screen.gif", zeroScreen, Outcome::Loads, "GIF with a 0 × 0 logical screen");

    // A 16 × 12 screen with a 16 × 10 first frame at (0, 2) that has its own colour table: the
    // reader fills the uncovered rows from a table it has not read yet.
    GifFrame offset;
    offset.screenWidth = 16;
    offset.screenHeight = 12;
    offset.global = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255) };
    offset.background = 1;
    offset.top = 2;
    offset.width = 16;
    offset.height = 10;
    offset.local = { qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(100, 110, 120) };
    for (int i = 0; i < 160; ++i)
        offset.pixels.append(char(i % 4));
    add("gif-local-table-offset.gif", Gif(offset), Outcome::Loads,
        "GIF first frame with a local colour table, not covering the screen");
    GifFrame cut = offset;
    cut.pixels.truncate(50);
    cut.interlaced = true;
    add("gif-local-table-cut.gif", Gif(cut), Outcome::Loads,
        "interlaced GIF first frame with a local colour table whose data ends early");
    GifFrame transparent = offset;
    transparent.transparent = 2;
    add("gif-local-table-transparent.gif", Gif(transparent), Outcome::Loads,
        "GIF first frame with a local colour table and a transparent index, not covering");
    // Control blocks too short to hold the transparent index (or the flags too): the reader takes
    // them from the screen descriptor's bytes, here no transparency and the background index.
    GifFrame shortControl = transparent;
    shortControl.controlSize = 0;
    add("gif-local-table-short-control.gif", Gif(shortControl), Outcome::Loads,
        "GIF first frame with a local colour table, not covering, after a control block of no "
        "bytes");
    shortControl.controlSize = 3;
    add("gif-local-table-control-no-index.gif", Gif(shortControl), Outcome::Loads,
        "GIF first frame with a local colour table, not covering, after a control block without "
        "the transparent index");
    transparent.global.clear();
    add("gif-local-table-only.gif", Gif(transparent), Outcome::Loads,
        "GIF without a global colour table, first frame with a local one and a transparent "
        "index, not covering");

    // Broken LZW streams in frames with their own colour table.
    GifFrame codes = offset;
    codes.screenWidth = 8;
    codes.screenHeight = 8;
    codes.width = 8;
    codes.height = 6;
    codes.pixels.clear();
    codes.minimumCodeSize = 12; // clear code 4096: codes of 13 bits reach 8191
    codes.codeWidth = 13;
    codes.codes = { 4096, 300, 5000, 8000, 8191, 4097 };
    add("gif-codes-past-table.gif", Gif(codes), Outcome::Loads,
        "GIF with minimum code size 12 and codes past the 4096-entry table");
    codes.minimumCodeSize = 2;
    codes.codeWidth = 3;
    codes.codes = { 4, 1, 7, 7 }; // the second 7 is past the table: the reader stops there
    for (int i = 0; i < 6; ++i)
        codes.codes << 1 << 2 << 3 << 0;
    codes.codes << 5;
    add("gif-local-table-lzw-stops.gif", Gif(codes), Outcome::Loads,
        "GIF first frame with a local colour table, not covering, whose LZW stream turns invalid");
    codes.top = 0;
    codes.height = 8;
    codes.minimumCodeSize = 8;
    codes.codeWidth = 9;
    codes.codes = { 256, 1, 511, 511, 511, 2, 3, 257 };
    add("gif-local-table-broken-lzw.gif", Gif(codes), Outcome::Loads,
        "GIF first frame with a local colour table, covering, whose LZW stream is garbage");

    // An Apple icon whose table of contents gives its one entry 4 bytes, less than the entry's own
    // header: the ICNS reader's length for it wraps around to gigabytes, which it asks for at once.
    const QByteArray iconPng = Encoded(Sample(16, 16), "PNG");
    QByteArray icns("icns");
    Be32(icns, quint32(8 + 16 + 8 + iconPng.size()));
    icns += "TOC ";
    Be32(icns, 16);
    icns += "ic07";
    Be32(icns, 4);
    icns += "ic07";
    Be32(icns, quint32(8 + iconPng.size()));
    icns += iconPng;
    add("icns-toc-entry-too-short.icns", icns, Outcome::Fails,
        "Apple icon whose table of contents gives an entry fewer bytes than its header");

    const QByteArray jpeg = Encoded(Sample(32, 24), "JPEG", 80);
    const auto sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    add("jpeg-cut-after-header.jpg", jpeg.left(sos + 2), Outcome::Fails,
        "JPEG cut right after its headers");

    QByteArray png = Encoded(Sample(8, 8), "PNG");
    QByteArray badCrc = png;
    badCrc[29] = char(badCrc[29] ^ 0x5A); // inside the IHDR chunk's CRC
    add("png-bad-crc.png", badCrc, Outcome::Fails, "PNG whose header CRC is wrong");
    QByteArray ihdr;
    Be32(ihdr, 60000);
    Be32(ihdr, 60000);
    ihdr += Bytes({ 8, 2, 0, 0, 0 });
    const QByteArray huge = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr)
        + Chunk("IDAT", Bytes({ 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 }))
        + Chunk("IEND", {});
    add("png-60000.png", huge, Outcome::Fails, "PNG header claiming 60000 × 60000");

    add("a folder.bmp", {}, Outcome::Fails, "a folder chosen as the file");
    cases.last().node = Node::Folder;
    add("pipe.bmp", {}, Outcome::Fails, "a FIFO without a writer chosen as the file");
    cases.last().node = Node::Fifo;
    add("socket.bmp", {}, Outcome::Fails, "a socket chosen as the file");
    cases.last().node = Node::Socket;
    add("元画像 テスト.bmp", bmp24, Outcome::Loads,
        "a good picture with Japanese and spaces in its name");
    return cases;
}

// The folder should be fresh: mkfifo() and bind() fail on a name that exists, and the first
// failure returns false with the earlier cases left in place.
bool WriteAll(const QString& folder, const QList<Case>& cases)
{
    QDir dir(folder);
    for (const Case& c : cases) {
        const QByteArray node = QFile::encodeName(dir.filePath(c.name));
        switch (c.node) {
        case Node::File:
            break;
        case Node::Folder:
            if (!dir.mkpath(c.name))
                return false;
            continue;
        case Node::Fifo:
            if (::mkfifo(node.constData(), 0600) != 0)
                return false;
            continue;
        case Node::Socket: {
            // The node stays when the socket is closed.
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // A path that fills the array exactly is refused too, to leave room for a terminating
            // zero; the zero-initialised address supplies it, as memcpy() copies none.
            if (std::size_t(node.size()) >= sizeof address.sun_path)
                return false;
            std::memcpy(address.sun_path, node.constData(), std::size_t(node.size()));
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool bound = s >= 0
                && ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            // Closed on both outcomes, so a failed bind() leaks no descriptor.
            if (s >= 0)
                ::close(s);
            if (!bound)
                return false;
            continue;
        }
        }
        QFile f(dir.filePath(c.name));
        if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes) != c.bytes.size())
            return false;
    }
    return true;
}

} // namespace badpic
