// SPDX-License-Identifier: MIT
// The quick PNG reader against Qt's: the same pixels for every kind of PNG (made here byte by
// byte, independently of both), the same outcome for damaged files and the bad pictures; and the
// PNG writer's files read back by Qt to the pixels written.

#include "decode/picturedecoder.h"
#include "decode/pngreader.h"
#include "export/outputfailure.h"
#include "export/pngwriter.h"
#include "tests/support/badpictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using badpic::Be32;
using badpic::Chunk;

// A PNG to build: the samples come from a seeded generator, each row gets the next of the five
// filters, so every filter and every kind of pixel passes through the readers.
struct PngSpec
{
    int width = 13;
    int height = 9;
    int colorType = 2; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false;
    int paletteSize = 0; // palette: the entries, their colours from the generator
    QByteArray trns {}; // the tRNS chunk's data, as given
    QByteArray before {}; // whole chunks between IHDR (or PLTE) and IDAT
    int indexLimit = 0; // palette: indexes drawn below this (past the palette where larger)
    int run = 1; // each drawn sample repeated this often: runs compress as outlines do
};

int Channels(int colorType)
{
    switch (colorType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Filters `raw` (rows of `stride` bytes, `bpp` bytes a pixel for the filters) with types 0..4 in
// turn; appends the filtered rows to `out`.
void FilterRows(
    const QByteArray& raw, int rows, int stride, int bpp, int& filterTurn, QByteArray& out)
{
    QByteArray prior(stride, '\0');
    for (int y = 0; y < rows; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(raw.constData()) + y * stride;
        const auto* up = reinterpret_cast<const uchar*>(prior.constData());
        const int type = filterTurn++ % 5;
        out.append(char(type));
        for (int i = 0; i < stride; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = up[i];
            const int c = i >= bpp ? up[i - bpp] : 0;
            int predicted = 0;
            if (type == 1)
                predicted = a;
            else if (type == 2)
                predicted = b;
            else if (type == 3)
                predicted = (a + b) / 2;
            else if (type == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out.append(char(uchar(row[i] - predicted)));
        }
        prior = QByteArray(reinterpret_cast<const char*>(row), stride);
    }
}

QByteArray BuildPng(const PngSpec& s, unsigned seed)
{
    std::mt19937 random(seed); // 32-bit results
    const int channels = Channels(s.colorType);
    const int bits = channels * s.depth;
    const int bpp = std::max(1, bits / 8);
    const int maxSample = (1 << s.depth) - 1;
    // The picture's samples, one int each.
    std::vector<int> samples(std::size_t(s.width) * std::size_t(s.height) * std::size_t(channels));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i / std::size_t(channels) % std::size_t(s.run) != 0) {
            samples[i] = samples[i - std::size_t(channels)]; // the pixel before's sample again
            continue;
        }
        const int limit = s.colorType == 3 ? std::max(1, s.indexLimit) : maxSample + 1;
        // Many samples at the extremes, so that opaque, transparent and the tRNS colour all occur.
        const int pick = int(random() % 4);
        int v = pick == 0 ? 0 : pick == 1 ? limit - 1 : int(random() % unsigned(limit));
        samples[i] = std::min(v, maxSample);
    }
    auto packRow = [&](const std::vector<int>& rowSamples) {
        QByteArray row;
        if (s.depth == 16) {
            for (int v : rowSamples) {
                row.append(char(v >> 8));
                row.append(char(v & 0xFF));
            }
        } else if (s.depth == 8) {
            for (int v : rowSamples)
                row.append(char(v));
        } else {
            int acc = 0, used = 0;
            for (int v : rowSamples) {
                acc = acc << s.depth | v;
                used += s.depth;
                if (used == 8) {
                    row.append(char(acc));
                    acc = used = 0;
                }
            }
            if (used)
                row.append(char(acc << (8 - used)));
        }
        return row;
    };
    // The passes of Adam7, or the whole picture as one pass.
    struct Pass
    {
        int x0, y0, dx, dy;
    };
    const std::vector<Pass> passes = s.interlaced
        ? std::vector<Pass> { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
              { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } }
        : std::vector<Pass> { { 0, 0, 1, 1 } };
    QByteArray filtered;
    int filterTurn = 0;
    for (const Pass& p : passes) {
        QByteArray raw;
        int rows = 0, stride = 0;
        for (int y = p.y0; y < s.height; y += p.dy) {
            std::vector<int> rowSamples;
            for (int x = p.x0; x < s.width; x += p.dx)
                for (int c = 0; c < channels; ++c)
                    rowSamples.push_back(
                        samples[(std::size_t(y) * std::size_t(s.width) + std::size_t(x))
                                * std::size_t(channels)
                            + std::size_t(c)]);
            if (rowSamples.empty())
                break;
            const QByteArray row = packRow(rowSamples);
            stride = int(row.size());
            raw += row;
            ++rows;
        }
        if (rows)
            FilterRows(raw, rows, stride, bpp, filterTurn, filtered);
    }
    uLongf packedSize = compressBound(uLong(filtered.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
        reinterpret_cast<const Bytef*>(filtered.constData()), uLong(filtered.size()), 6);
    packed.resize(qsizetype(packedSize));

    QByteArray ihdr;
    Be32(ihdr, quint32(s.width));
    Be32(ihdr, quint32(s.height));
    ihdr.append(char(s.depth));
    ihdr.append(char(s.colorType));
    ihdr.append('\0');
    ihdr.append('\0');
    ihdr.append(char(s.interlaced ? 1 : 0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += Chunk("IHDR", ihdr);
    if (s.paletteSize > 0) {
        QByteArray plte;
        for (int i = 0; i < 3 * s.paletteSize; ++i)
            plte.append(char(random() & 0xFF));
        png += Chunk("PLTE", plte);
    }
    if (!s.trns.isNull())
        png += Chunk("tRNS", s.trns);
    png += s.before;
    // In two IDAT chunks, as encoders that write in pieces do.
    png += Chunk("IDAT", packed.left(packed.size() / 2));
    png += Chunk("IDAT", packed.mid(packed.size() / 2));
    png += Chunk("IEND", {});
    return png;
}

QByteArray Be16Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values) {
        b.append(char(v >> 8));
        b.append(char(v & 0xFF));
    }
    return b;
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The surface's pixels and ARGB words as text-comparable bytes.
QByteArray SurfaceBytes(const PictureSurface& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.data()),
        qsizetype(s.bytesPerLine()) * qsizetype(s.height()));
}

// The surface's colours as opaque 0xAARRGGBB words.
QByteArray OpaqueBytes(const PictureSurface& s)
{
    QByteArray out;
    for (std::int32_t y = 0; y < s.height(); ++y)
        for (std::int32_t x = 0; x < s.width(); ++x) {
            const std::uint32_t word = OpaqueArgb(s.getPixel(x, y));
            out.append(reinterpret_cast<const char*>(&word), sizeof word);
        }
    return out;
}

QByteArray ArgbBytes(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray out;
    for (int y = 0; y < argb.height(); ++y)
        out.append(reinterpret_cast<const char*>(argb.constScanLine(y)), argb.width() * 4);
    return out;
}

// What Qt's own PNG reader makes of `bytes`, as the program uses it.
struct QtDecode
{
    bool ok = false;
    QString error;
    QByteArray surface;
    QByteArray argb;
};

QtDecode DecodeWithQt(const QByteArray& bytes, ColorValue backdrop)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image;
    QtDecode out;
    out.ok = reader.read(&image) && !image.isNull();
    if (!out.ok) {
        out.error = reader.errorString();
        return out;
    }
    PictureSurface surface;
    ImageToSurface(image, backdrop, surface);
    out.surface = SurfaceBytes(surface);
    out.argb = ArgbBytes(image);
    return out;
}

// A picture of random 0xAARRGGBB words; with `opaque`, every alpha 255; else some pixels fully
// transparent, some opaque and the rest in between.
std::vector<std::uint32_t> RandomArgb(int width, int height, bool opaque, unsigned seed)
{
    std::mt19937 random(seed); // 32-bit results
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    for (std::uint32_t& p : pixels) {
        std::uint32_t a = 255;
        if (!opaque) {
            const auto pick = random() % 3;
            a = pick == 0 ? 0 : pick == 1 ? 255 : std::uint32_t(random() & 0xFF);
        }
        // Runs of one colour, as outlined pictures have, and noise.
        p = (random() % 2 ? 0x00FFFFFFu : (random() & 0xFFFFFFu)) | a << 24;
    }
    return pixels;
}

// Process-wide: Qt's message handler is a plain function.
struct ProcessWide
{
    QStringList* messages = nullptr;
};
ProcessWide processWide;

void Collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (processWide.messages)
        processWide.messages->append(message);
}

// Qt's messages from now on into `messages`; nullptr: Qt's own handler again.
void CaptureMessages(QStringList* messages)
{
    processWide.messages = messages;
    qInstallMessageHandler(messages ? Collect : nullptr);
}

} // namespace

Q_DECLARE_METATYPE(PngSpec)

class TestPng : public QObject
{
    Q_OBJECT

private slots:
    // Every kind of PNG: the quick reader takes the 8-bit ones and gives Qt's pixels over two
    // backdrops, the surface and the ARGB words alike; 16-bit ones are left to Qt.
    void sameAsQt_data()
    {
        QTest::addColumn<PngSpec>("spec");
        QTest::addColumn<bool>("taken");
        auto add = [](const char* name, const PngSpec& s, bool taken = true) {
            QTest::addRow("%s", name) << s << taken;
        };
        for (int depth : { 1, 2, 4, 8 }) {
            PngSpec grey { .colorType = 0, .depth = depth };
            add(qPrintable(QStringLiteral("grey %1-bit").arg(depth)), grey);
            grey.trns = Be16Bytes({ (1 << depth) - 1 });
            add(qPrintable(QStringLiteral("grey %1-bit, transparent white").arg(depth)), grey);
            grey.trns = Be16Bytes({ 0 });
            grey.interlaced = true;
            add(qPrintable(QStringLiteral("grey %1-bit, transparent black, interlaced").arg(depth)),
                grey);
            const int entries = 1 << depth;
            PngSpec palette {
                .colorType = 3, .depth = depth, .paletteSize = entries, .indexLimit = entries
            };
            add(qPrintable(QStringLiteral("palette %1-bit, full").arg(depth)), palette);
            palette.paletteSize = std::max(1, entries / 2 + 1);
            palette.indexLimit = palette.paletteSize;
            palette.trns = Bytes({ 0, 128 });
            add(qPrintable(QStringLiteral("palette %1-bit, short, two alphas").arg(depth)),
                palette);
        }
        PngSpec interlacedPalette { .width = 17,
            .height = 11,
            .colorType = 3,
            .depth = 8,
            .interlaced = true,
            .paletteSize = 200,
            .trns = Bytes({ 0, 1, 2, 254, 255, 77 }),
            .indexLimit = 200 };
        add("palette 8-bit, interlaced, six alphas", interlacedPalette);
        add("grey 8-bit, transparent grey out of the samples' range",
            { .colorType = 0, .depth = 4, .trns = Be16Bytes({ 300 }) });
        add("grey + alpha", { .colorType = 4 });
        add("grey + alpha, interlaced",
            { .width = 9, .height = 9, .colorType = 4, .interlaced = true });
        add("RGB", { .colorType = 2 });
        add("RGB, transparent black", { .colorType = 2, .trns = Be16Bytes({ 0, 0, 0 }) });
        add("RGB, interlaced, one pixel wide",
            { .width = 1, .height = 12, .colorType = 2, .interlaced = true });
        add("RGBA", { .colorType = 6 });
        // Files of long runs are inflated whole (RGBA only beside the ARGB buffer, which has room).
        add("RGB, long runs", { .width = 200, .height = 40, .colorType = 2, .run = 150 });
        add("RGB, long runs, transparent black",
            { .width = 200,
                .height = 40,
                .colorType = 2,
                .trns = Be16Bytes({ 0, 0, 0 }),
                .run = 150 });
        add("RGBA, long runs", { .width = 200, .height = 40, .colorType = 6, .run = 200 });
        add("RGBA, interlaced, one row",
            { .width = 23, .height = 1, .colorType = 6, .interlaced = true });
        // Qt notes gamma and profiles in the colour space and leaves the pixels alone.
        QByteArray gama;
        Be32(gama, 100000); // gamma 1.0: applying it would change every mid value
        QByteArray chrm;
        for (int v : { 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000 })
            Be32(chrm, quint32(v));
        add("RGBA with gAMA 1.0", { .colorType = 6, .before = Chunk("gAMA", gama) });
        QByteArray srgbGamma;
        Be32(srgbGamma, 45455);
        add("RGB with sRGB and its gAMA",
            { .colorType = 2, .before = Chunk("sRGB", Bytes({ 0 })) + Chunk("gAMA", srgbGamma) });
        // libpng checks these and warns, which Qt passes on: left to Qt.
        add("RGB with sRGB and another gAMA",
            { .colorType = 2, .before = Chunk("sRGB", Bytes({ 0 })) + Chunk("gAMA", gama) }, false);
        add("RGBA with cHRM", { .colorType = 6, .before = Chunk("cHRM", chrm) }, false);
        QByteArray iccp("a profile\0\0", 11);
        iccp += qCompress(QByteArray(200, 'p')).mid(4); // zlib data, as the chunk holds it
        add("grey with iCCP", { .colorType = 0, .before = Chunk("iCCP", iccp) }, false);
        add("RGB with sRGB, sBIT, pHYs and text",
            { .colorType = 2,
                .before = Chunk("sRGB", Bytes({ 0 })) + Chunk("sBIT", Bytes({ 5, 6, 5 }))
                    + Chunk("pHYs", Bytes({ 0, 0, 11, 19, 0, 0, 11, 19, 1 }))
                    + Chunk("tEXt", QByteArray("Comment\0made here", 17)) });
        add("grey 16-bit", { .colorType = 0, .depth = 16 }, false);
        add("RGBA 16-bit", { .colorType = 6, .depth = 16 }, false);
    }

    void sameAsQt()
    {
        QFETCH(PngSpec, spec);
        QFETCH(bool, taken);
        for (unsigned seed : { 1u, 2u }) {
            QByteArray bytes = BuildPng(spec, seed);
            for (ColorValue backdrop : { kWhite, MakeColor(10, 200, 30) }) {
                const QtDecode qt = DecodeWithQt(bytes, backdrop);
                QVERIFY2(qt.ok, qPrintable(qt.error));
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::ReadOnly);
                PictureSurface surface;
                std::unique_ptr<std::uint32_t[]> argb;
                QCOMPARE(ReadQuickPng(buffer, backdrop, surface, &argb), taken);
                if (!taken) {
                    QCOMPARE(buffer.pos(), qint64(0));
                    continue;
                }
                QCOMPARE(SurfaceBytes(surface), qt.surface);
                // A file without alpha gives no words beside the surface: every pixel of Qt's is
                // opaque then, and the surface's colour.
                const bool alpha = spec.colorType == 4 || spec.colorType == 6 || !spec.trns.isNull()
                    || spec.before.contains("tRNS");
                QCOMPARE(argb != nullptr, alpha);
                QCOMPARE(alpha ? QByteArray(reinterpret_cast<const char*>(argb.get()),
                             qsizetype(surface.width()) * surface.height() * 4)
                               : OpaqueBytes(surface),
                    qt.argb);
                // And the program's own door, into the surface alone.
                buffer.seek(0);
                PictureSurface decoded;
                QString error;
                QVERIFY2(DecodePicture(buffer, backdrop, decoded, &error), qPrintable(error));
                QCOMPARE(SurfaceBytes(decoded), qt.surface);
            }
        }
    }

    // Damaged files and the bad pictures: the program reports what Qt's reader reports, the same
    // reason or the same pixels, whichever reader ends up reading the file.
    void damagedLikeQt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sameWarnings");
        const QByteArray good = BuildPng({ .width = 40, .height = 30, .colorType = 6 }, 7);
        const qsizetype idat = good.indexOf("IDAT") - 4;
        const qsizetype iend = good.indexOf("IEND") - 4;
        QTest::addRow("cut inside the IHDR") << good.left(20) << true;
        QTest::addRow("cut after the IHDR") << good.left(33) << true;
        QTest::addRow("cut inside the first IDAT") << good.left(idat + 40) << true;
        QTest::addRow("cut before the IEND") << good.left(iend) << true;
        QTest::addRow("cut inside the IEND") << good.left(iend + 6) << true;
        QTest::addRow("junk after the IEND") << good + QByteArray("trailing junk") << true;
        QByteArray badIdatCrc = good;
        badIdatCrc[iend - 1] = char(badIdatCrc[iend - 1] ^ 0x40); // the last IDAT's CRC
        QTest::addRow("bad CRC of the last IDAT") << badIdatCrc << true;
        QByteArray badData = good;
        badData[idat + 20] = char(badData[idat + 20] ^ 0x10);
        // Recompute that chunk's CRC, so only the compressed data is wrong.
        {
            const qint64 length = qint64(quint8(badData[idat])) << 24
                | quint8(badData[idat + 1]) << 16 | quint8(badData[idat + 2]) << 8
                | quint8(badData[idat + 3]);
            const QByteArray body = badData.mid(idat + 4, length + 4);
            QByteArray crc;
            Be32(crc, badpic::Crc32(body));
            badData.replace(idat + 8 + length, 4, crc);
        }
        QTest::addRow("damaged compressed data") << badData << true;
        QByteArray badText = good;
        const QByteArray text = Chunk("tEXt", QByteArray("Comment\0x", 9));
        QByteArray badTextChunk = text;
        badTextChunk[badTextChunk.size() - 1] = char(badTextChunk[badTextChunk.size() - 1] ^ 1);
        badText.insert(idat, badTextChunk);
        QTest::addRow("text chunk with a bad CRC") << badText << true;
        QTest::addRow("palette index past the palette")
            << BuildPng({ .colorType = 3, .depth = 8, .paletteSize = 4, .indexLimit = 9 }, 3)
            << true;
        QTest::addRow("tRNS longer than the palette") << BuildPng({ .colorType = 3,
                                                                      .depth = 4,
                                                                      .paletteSize = 2,
                                                                      .trns = Bytes({ 1, 2, 3 }),
                                                                      .indexLimit = 2 },
            4) << true;
        QTest::addRow("RGB tRNS of the wrong length")
            << BuildPng({ .colorType = 2, .trns = Bytes({ 0, 0 }) }, 5) << true;
        QByteArray tooMuch = BuildPng({ .width = 4, .height = 4, .colorType = 2 }, 6);
        // A header that claims fewer rows than the data holds.
        {
            QByteArray ihdr = tooMuch.mid(16, 13);
            ihdr[7] = 2;
            tooMuch.replace(8, 25, Chunk("IHDR", ihdr));
        }
        // libspng reads the rows and stops; libpng reads on and warns.
        QTest::addRow("more data than rows (libpng's warning not kept)") << tooMuch << false;
        // The same for a file inflated whole.
        const QByteArray flat
            = BuildPng({ .width = 300, .height = 60, .colorType = 2, .run = 300 }, 8);
        const qsizetype flatData = flat.indexOf("IDAT") - 4;
        const qsizetype flatEnd = flat.indexOf("IEND") - 4;
        QTest::addRow("long runs, cut inside the IDAT") << flat.left(flatData + 30) << true;
        QTest::addRow("long runs, cut before the IEND") << flat.left(flatEnd) << true;
        QByteArray flatCrc = flat;
        flatCrc[flatEnd - 1] = char(flatCrc[flatEnd - 1] ^ 0x40);
        QTest::addRow("long runs, bad CRC of the last IDAT") << flatCrc << true;
        QByteArray flatText = flat;
        flatText.insert(flatEnd, Chunk("tEXt", QByteArray("Comment\0after the data", 22)));
        QTest::addRow("long runs, text after the data") << flatText << true;
        QByteArray flatJunk = flat;
        flatJunk.insert(flatEnd, Chunk("IDAT", QByteArray("junk")));
        QTest::addRow("long runs, bytes after the compressed stream") << flatJunk << true;
        QByteArray flatRows = flat;
        {
            QByteArray ihdr = flatRows.mid(16, 13);
            ihdr[7] = 59; // one row fewer than the data holds
            flatRows.replace(8, 25, Chunk("IHDR", ihdr));
        }
        QTest::addRow("long runs, more data than rows") << flatRows << true;
        QByteArray flatShort = flat;
        {
            QByteArray ihdr = flatShort.mid(16, 13);
            ihdr[7] = 61; // one row more than the data holds
            flatShort.replace(8, 25, Chunk("IHDR", ihdr));
        }
        QTest::addRow("long runs, fewer rows than the header") << flatShort << true;
        for (const badpic::Case& c : badpic::AllCases())
            if (c.bytes.startsWith("\x89PNG"))
                QTest::addRow("bad pictures: %s", qPrintable(c.what)) << c.bytes << true;
    }

    void damagedLikeQt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sameWarnings);
        QStringList qtWarnings, warnings;
        CaptureMessages(&qtWarnings);
        const QtDecode qt = DecodeWithQt(bytes, kWhite);
        CaptureMessages(&warnings);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        PictureSurface surface;
        QString error;
        const bool ok = DecodePicture(buffer, kWhite, surface, &error);
        CaptureMessages(nullptr);
        if (sameWarnings)
            QCOMPARE(warnings, qtWarnings);
        QCOMPARE(ok, qt.ok);
        if (ok)
            QCOMPARE(SurfaceBytes(surface), qt.surface);
        else
            QCOMPARE(error, qt.error);
    }

    // The writer's files, read by Qt, give back the pixels written: the ARGB words with their
    // alpha, or the colours of an opaque picture (then written without alpha).
    void writtenReadByQt_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<bool>("hasAlphaChannel");
        QTest::addRow("opaque, without alpha") << 37 << 21 << false << true << false;
        QTest::addRow("opaque, alpha asked: written without") << 37 << 21 << true << true << false;
        QTest::addRow("with alpha") << 37 << 21 << true << false << true;
        QTest::addRow("alpha not asked: alpha bytes ignored") << 16 << 3 << false << false << false;
        QTest::addRow("one pixel") << 1 << 1 << true << false << true;
        QTest::addRow("one column") << 1 << 50 << true << false << true;
        QTest::addRow("one wide row") << 3001 << 1 << false << true << false;
        // Rows are compressed in bands of about 2 MB, a few bands a thread at a time.
        QTest::addRow("a few bands") << 1000 << 2100 << false << true << false;
        QTest::addRow("more bands than a wave holds") << 16000 << 1100 << true << false << true;
    }

    void writtenReadByQt()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, alpha);
        QFETCH(bool, opaque);
        QFETCH(bool, hasAlphaChannel);
        const std::vector<std::uint32_t> pixels = RandomArgb(width, height, opaque, 11);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.png"));
        {
            OutputFile out(path.toStdString());
            WritePng(pixels.data(), width, height, alpha, out);
            out.commit();
        }
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(width, height));
        QCOMPARE(image.hasAlphaChannel(), hasAlphaChannel);
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        std::vector<std::uint32_t> want(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* row = pixels.data() + std::size_t(y) * std::size_t(width);
            std::transform(row, row + width, want.begin(),
                [alpha](std::uint32_t p) { return alpha ? p : p | 0xFF000000u; });
            if (std::memcmp(argb.constScanLine(y), want.data(), want.size() * 4) != 0)
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
        }
    }

    // A failed write comes out as the system's reason, about the output's name.
    void writeFailure()
    {
        if (::access("/dev/full", W_OK) != 0)
            QSKIP("no /dev/full here to fail a write");
        const std::vector<std::uint32_t> pixels = RandomArgb(512, 512, false, 3);
        OutputFile out("/dev/full");
        try {
            WritePng(pixels.data(), 512, 512, true, out);
            QFAIL("writing into /dev/full succeeded");
        } catch (const OutputFailure& e) {
            QCOMPARE(e.errorNumber(), ENOSPC);
            QCOMPARE(QByteArray::fromStdString(e.name()), QByteArray("/dev/full"));
        }
    }
};

QTEST_GUILESS_MAIN(TestPng)
#include "tst_png.moc"
