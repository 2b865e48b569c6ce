// SPDX-License-Identifier: MIT
// rakune-cli end to end: real picture files in, BMP files out, and clean failures.

#include "cli/formatsloader.h"
#include "cli/imageoutput.h"
#include "cli/outlinejob.h"
#include "cli/outputformat.h"
#include "cli/qtpictureformats.h"
#include "core/passes/outlinepicture.h"
#include "decode/picturedecoder.h"
#include "tests/support/bitfieldfixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace textpic;

namespace {

// A 6 × 5 GIF: white, two blue pixels at (2, 2) and (3, 2), and a transparent pixel at (0, 4)
// whose palette colour is black.
const unsigned char kGif[] = { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x06, 0x00, 0x05, 0x00, 0xf1,
    0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9,
    0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x05, 0x00, 0x00,
    0x02, 0x07, 0x8c, 0x8f, 0x08, 0x90, 0x27, 0x59, 0x00, 0x00, 0x3b };

using Result = testfiles::ProgramResult;
using testfiles::RunRakuneCli;

// A run whose standard output is kept as bytes (a picture written to it).
struct RawResult
{
    // Stays -1 when the program did not exit by itself, for example after a kill, so it cannot be
    // taken for one of the tool's own codes 0, 1 or 2.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Standard output is handed back undecoded because it may hold a BMP or PNG, whose bytes would not
// survive a conversion to text; only standard error becomes a QString.
RawResult RunCliRaw(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(RAKUNE_CLI), args);
    // A run gets 120 seconds. After kill() the second wait collects the ended process, so that its
    // exit status and remaining output can be read; a killed run is no NormalExit and yields -1.
    if (!p.waitForFinished(120000))
        p.kill();
    p.waitForFinished();
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        QString::fromUtf8(p.readAllStandardError()) };
}

// Each colour is taken apart into red, green and blue and put together again with qRgb(), so the
// copy does not depend on ColorValue having the same bit layout as QRgb.
QImage ToImage(const PictureSurface& s)
{
    QImage img(s.width(), s.height(), QImage::Format_RGB32);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const ColorValue c = s.getPixel(x, y);
            img.setPixel(x, y, qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
        }
    return img;
}

// Reads a result with the same decoder that EngineResult() uses, which makes the two comparable
// pixel by pixel. A decoding error is only logged here; the surface is returned as it stands and
// the caller's comparison has to catch it.
PictureSurface ReadBack(const QString& bmp)
{
    PictureSurface s;
    QString error;
    if (!DecodePicture(bmp, kWhite, s, &error))
        qWarning("cannot read back %s: %s", qPrintable(bmp), qPrintable(error));
    return s;
}

// What the engine makes of the file: decoded as the tool decodes it, all three passes.
PictureSurface EngineResult(const QString& input, ColorValue edge, bool removeCorners)
{
    PictureSurface src;
    DecodePicture(input, kWhite, src);
    // The top-left pixel supplies the background colour, so this equals the tool's default run
    // only for pictures whose corner belongs to the background, as it does in the files made by
    // initTestCase().
    return PictureSurface(OutlinePicture(src, { src.getPixel(0, 0), edge, removeCorners }));
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
    QByteArray read(const QString& name) const { return testfiles::ReadAll(path(name)); }
    void write(const QString& name, const QByteArray& bytes)
    {
        // A failed QVERIFY returns from this helper only: the test is marked as failed, but the
        // calling function carries on.
        QVERIFY(testfiles::WriteFile(path(name), bytes));
    }

private slots:
    void initTestCase()
    {
        UsePictureFormats(QtPictureFormats());
        const auto picture = Pic({ "........", "..##....", "..#.....", "......#.", "........" });
        QVERIFY(ToImage(picture).save(path(QStringLiteral("shape.png"))));
        QVERIFY(ToImage(picture)
                    .convertToFormat(QImage::Format_Indexed8)
                    .save(path(QStringLiteral("shape8.bmp"))));
        // A photo-like picture for the lossy format.
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(Qt::white);
        for (int y = 8; y < 22; ++y)
            for (int x = 10; x < 30; ++x)
                photo.setPixel(x, y, qRgb(20, 40, 200));
        QVERIFY(photo.save(path(QStringLiteral("photo.jpg")), "JPEG", 90));
        // An icon whose border is transparent (hidden colour black): it counts as white.
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(qRgba(0, 0, 0, 0));
        for (int y = 5; y < 11; ++y)
            for (int x = 5; x < 11; ++x)
                icon.setPixel(x, y, qRgba(200, 0, 0, 255));
        QVERIFY(icon.save(path(QStringLiteral("icon.ico")), "ICO"));
        write(QStringLiteral("tiny.gif"),
            QByteArray(reinterpret_cast<const char*>(kGif), sizeof kGif));
        write(QStringLiteral("broken.png"), "this is not a picture\n");
        QVERIFY(ToImage(picture).save(path(QStringLiteral("plain.bmp")), "BMP"));
    }

    // A file's plan holds what the one look at its header found, and its run reads the file the
    // plan opened: an input removed after it was planned is still outlined, to the same bytes.
    void runReadsWhatThePlanOpened_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("thickness");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QSize>("size");
        QTest::addRow("plain BMP") << "plain.bmp"
                                   << "out.bmp" << 1 << "plain" << QSize(8, 5);
        QTest::addRow("indexed BMP") << "shape8.bmp"
                                     << "out.bmp" << 1 << "decoded" << QSize(8, 5);
        QTest::addRow("PNG") << "shape.png"
                             << "out.bmp" << 1 << "decoded" << QSize(8, 5);
        QTest::addRow("plain BMP, thickness 3") << "plain.bmp"
                                                << "out.bmp" << 3 << "composed" << QSize(8, 5);
        QTest::addRow("GIF into PNG") << "tiny.gif"
                                      << "out.png" << 1 << "composed" << QSize(6, 5);
    }

    void runReadsWhatThePlanOpened()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(int, thickness);
        QFETCH(QString, route);
        QFETCH(QSize, size);
        QTemporaryDir folder;
        OutlineOptions options;
        options.request.thickness = thickness;
        auto outline = [&](const QString& in, const QString& out, bool removeFirst) {
            FilePlan plan = PlanFile(in, out, options, false);
            QCOMPARE(RouteName(plan.route), route);
            QCOMPARE(plan.size, size);
            QVERIFY(plan.memory);
            if (removeFirst)
                QVERIFY(QFile::remove(in));
            QString error;
            QVERIFY2(RunPlan(plan, {}, &error), qPrintable(error));
        };
        const QString copy = folder.filePath(input);
        QVERIFY(QFile::copy(path(input), copy));
        outline(path(input), folder.filePath(QStringLiteral("kept-") + output), false);
        outline(copy, folder.filePath(output), true);
        QVERIFY(!QFile::exists(copy));
        const QByteArray expected
            = testfiles::ReadAll(folder.filePath(QStringLiteral("kept-") + output));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(testfiles::ReadAll(folder.filePath(output)), expected);
    }

    void outlinesRealFiles_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addRow("PNG") << QStringLiteral("shape.png");
        QTest::addRow("8-bit BMP") << QStringLiteral("shape8.bmp");
        QTest::addRow("JPEG") << QStringLiteral("photo.jpg");
        QTest::addRow("ICO with transparency") << QStringLiteral("icon.ico");
        QTest::addRow("GIF with transparency") << QStringLiteral("tiny.gif");
    }

    void outlinesRealFiles()
    {
        QFETCH(QString, input);
        // Without -o the result goes beside the input, under the name without its last suffix:
        // shape.png gives shape-outline.bmp.
        const QString output = QFileInfo(input).completeBaseName() + QStringLiteral("-outline.bmp");
        // A file left by an earlier run would otherwise be read back and could hide that the tool
        // wrote nothing.
        QFile::remove(path(output));
        const Result r = RunRakuneCli({ path(input) });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        // Black edge and removed corners are the tool's defaults, so the engine is called with the
        // same settings. Comparing as text makes a mismatch readable as a picture.
        QCOMPARE(Text(ReadBack(path(output))), Text(EngineResult(path(input), kBlack, true)));
        QCOMPARE(read(output).left(2), QByteArray("BM"));
        // In a BMP the bit count is a 16-bit little-endian number at offset 28, so its low byte
        // alone holds the 24.
        QCOMPARE(int(read(output)[28]), 24); // 24 bits per pixel
    }

    void transparentPixelsCountAsWhite()
    {
        // The GIF's transparent pixel is black in its palette; over white it is background.
        QCOMPARE(RunRakuneCli({ path(QStringLiteral("tiny.gif")) }).exitCode, 0);
        // The two blue pixels get an edge above, below, left and right but none on the diagonals.
        // The pixel at (0, 4) stays white; had it been taken as black, it would be a shape with an
        // edge of its own.
        QCOMPARE(Text(ReadBack(path(QStringLiteral("tiny-outline.bmp")))),
            Text(Pic({ "......", "..kk..", ".kbbk.", "..kk..", "......" })));
        QCOMPARE(RunRakuneCli({ path(QStringLiteral("icon.ico")) }).exitCode, 0);
        const PictureSurface icon = ReadBack(path(QStringLiteral("icon-outline.bmp")));
        QCOMPARE(icon.getPixel(0, 0), kWhite);
        // The red square starts at (5, 5). Pixel (4, 4) touches it only diagonally and is cleared
        // as a corner, (5, 4) lies straight above it and becomes edge, and (5, 5) keeps its own
        // colour.
        QCOMPARE(icon.getPixel(4, 4), kWhite);
        QCOMPARE(icon.getPixel(5, 4), kBlack);
        QCOMPARE(icon.getPixel(5, 5), MakeColor(200, 0, 0));
    }

    // 16-bit and bit-field BMPs in true colours, from a file and from standard input: with a
    // background colour the picture does not hold, the outline is the picture itself.
    void bitFieldColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("standardInput");
        QTest::addRow("5-5-5, file") << "rgb555-bottomup" << false;
        QTest::addRow("5-6-5, standard input") << "bitfields565-topdown" << true;
        QTest::addRow("10-10-10 in a V4 header, file") << "v4-bitfields101010-opaque" << false;
        QTest::addRow("10-10-10 in a V4 header, standard input")
            << "v4-bitfields101010-opaque" << true;
    }

    void bitFieldColours()
    {
        QFETCH(QString, name);
        QFETCH(bool, standardInput);
        const bitfields::Fixture fixture = bitfields::Named(name);
        const QImage expected = bitfields::Expected(fixture);
        QVERIFY(!expected.isNull());
        const QRgb unused = qRgb(1, 2, 3);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                QVERIFY(expected.pixel(x, y) != unused);
        const QString out = path(QStringLiteral("bitfields.bmp"));
        const QString input = bitfields::BmpPath(fixture);
        const Result r = standardInput
            ? RunRakuneCli(
                { "--background", "#010203", "-o", out, "-" }, {}, testfiles::ReadAll(input))
            : RunRakuneCli({ "--background", "#010203", "-o", out, input });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        const QImage written(out);
        QCOMPARE(written.size(), expected.size());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                QVERIFY2(written.pixel(x, y) == expected.pixel(x, y),
                    qPrintable(QStringLiteral("pixel (%1, %2): %3, expected %4")
                                   .arg(x)
                                   .arg(y)
                                   .arg(written.pixel(x, y), 0, 16)
                                   .arg(expected.pixel(x, y), 0, 16)));
    }

    void exactResultAndOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<PictureSurface>("expected");
        // The lone pixel at (6, 3) gets a plus of four edge pixels. At (3, 2) the edge stays
        // because that pixel has direct shape neighbours above and to the left, while (1, 0)
        // touches the shape only diagonally and goes.
        QTest::addRow("defaults: black edge, corners removed")
            << QStringList {}
            << Pic({ "..kk....", ".k##k...", ".k#k..k.", "..k..k#k", "......k." });
        // Now the diagonal neighbours remain as well: the lone pixel is surrounded by a full 3 × 3
        // ring, cut only where the picture ends.
        QTest::addRow("--keep-corners")
            << QStringList { QStringLiteral("--keep-corners") }
            << Pic({ ".kkkk...", ".k##k...", ".k#kkkkk", ".kkk.k#k", ".....kkk" });
        QTest::addRow("--edge-color")
            << QStringList { QStringLiteral("-e"), QStringLiteral("#00FF00") }
            << Pic({ "..gg....", ".g##g...", ".g#g..g.", "..g..g#g", "......g." });
        // With the shape colour as background, the white area is the shape.
        QTest::addRow("--background")
            << QStringList { QStringLiteral("--background"), QStringLiteral("#102040") }
            << Pic({ "........", "..kk....", "..k.....", "......k.", "........" });
    }

    // Compares with hand-drawn results, independently of EngineResult(). In the --background row
    // the four pixels of colour #102040 count as background; each of them touches white, so all
    // four turn into edge and the white area is left alone.
    void exactResultAndOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(PictureSurface, expected);
        const QString out = path(QStringLiteral("exact.bmp"));
        const Result r = RunRakuneCli(
            options + QStringList { QStringLiteral("-o"), out, path(QStringLiteral("shape.png")) });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Text(ReadBack(out)), Text(expected));
    }

    // The whole output is compared, so order and repetition count too: 50% appears twice, at the
    // end of one stretch and the start of the next. Percentages are cut to whole numbers, for
    // example 100/3 to 33 and 50 + 50/3 to 66.
    void progressLines()
    {
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::white);
        QVERIFY(img.save(path(QStringLiteral("four.png"))));
        const Result r
            = RunRakuneCli({ QStringLiteral("--progress"), path(QStringLiteral("four.png")) });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out,
            QStringLiteral("ラクネ中... 0%\nラクネ中... 25%\nラクネ中... 50%\nラクネ中... 50%\n"
                           "ラクネ中... 66%\nラクネ中... 83%\nラクネ中... 100%\n角取り中... 0%\n"
                           "角取り中... 33%\n角取り中... 66%\n角取り中... 100%\n"));
    }

    // The name goes through as one element of the argument list, so its spaces need no quoting;
    // the output name must keep both the spaces and the Japanese characters.
    void japaneseNamesWithSpaces()
    {
        const QString name = QStringLiteral("元 画像 1.png");
        QVERIFY(QFile::copy(path(QStringLiteral("shape.png")), path(name)));
        const Result r = RunRakuneCli({ path(name) });
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(path(QStringLiteral("元 画像 1-outline.bmp"))));
    }

    void failuresAreCleanAndNamed_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentioned");
        // A path relative to the shared folder; empty means that there is no output file to look
        // for, as in the row that passes a folder as input.
        QTest::addColumn<QString>("mustNotExist");
        QTest::addRow("missing input")
            << QStringList { path(QStringLiteral("nothere.png")) } << QStringLiteral("nothere.png")
            << QStringLiteral("nothere-outline.bmp");
        QTest::addRow("not a picture")
            << QStringList { path(QStringLiteral("broken.png")) } << QStringLiteral("broken.png")
            << QStringLiteral("broken-outline.bmp");
        QTest::addRow("a folder") << QStringList { dir_.path() } << dir_.path() << QString();
        // The message has to name the input here, although it is the output folder that is
        // missing.
        QTest::addRow("unwritable output")
            << QStringList { QStringLiteral("-o"), path(QStringLiteral("no/such/dir/x.bmp")),
                   path(QStringLiteral("shape.png")) }
            << QStringLiteral("shape.png") << QStringLiteral("no/such/dir/x.bmp");
    }

    void failuresAreCleanAndNamed()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentioned);
        QFETCH(QString, mustNotExist);
        const Result r = RunRakuneCli(args);
        // Code 1 stands for a run that was started properly but failed; wrong command lines give
        // 2, see usageErrors().
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(mentioned), qPrintable(r.err));
        if (!mustNotExist.isEmpty())
            QVERIFY(!QFile::exists(path(mustNotExist)));
    }

    // Where the output goes, in both formats: the file at the end of a link, which stays a link;
    // a FIFO that a process reads, or standard output, gets the bytes a file gets.
    void outputTargets_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("target");
        for (const char* suffix : { "bmp", "png" }) {
            QTest::addRow("%s: link into another folder", suffix) << suffix << "link";
            QTest::addRow("%s: chain of links", suffix) << suffix << "chain";
            QTest::addRow("%s: FIFO with a reader", suffix) << suffix << "fifo";
            QTest::addRow("%s: link to descriptor 1, as /dev/stdout is", suffix)
                << suffix << "stdout link";
            QTest::addRow("%s: -o -", suffix) << suffix << "-";
        }
    }

    // First writes an ordinary file as reference, then the same picture to the special target, and
    // demands identical bytes. The folder listing taken before and after shows that links stayed
    // links and that no extra file was left.
    void outputTargets()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, target);
        QTemporaryDir folder;
        auto at = [&folder](const QString& name) { return folder.filePath(name); };
        const QString input = path(QStringLiteral("shape.png"));
        const QString reference = at("reference." + suffix);
        // No --format here: the suffix of the reference name decides. The runs below pass it
        // explicitly because "fifo", "stdout" and "-" have no suffix to go by.
        QCOMPARE(RunRakuneCli({ "-o", reference, input }).exitCode, 0);
        const QByteArray expected = testfiles::ReadAll(reference);
        QVERIFY(!expected.isEmpty());
        QVERIFY(QDir(folder.path()).mkdir("other"));
        // Three bytes of old content; the comparison at the end counts on this size.
        QVERIFY(testfiles::WriteFile(at("other/real." + suffix), "old"));
        // The target is relative and is resolved from the folder of the link, not from the working
        // directory of the process. The chain link below points at this link, so both end at the
        // same real file.
        QVERIFY(QFile::link("other/real." + suffix, at("link." + suffix)));
        QVERIFY(QFile::link(at("link." + suffix), at("chain." + suffix)));
        // /proc/self is resolved by whichever process opens the path, so for the tool this is its
        // own standard output, here the pipe read by QProcess.
        QVERIFY(QFile::link("/proc/self/fd/1", at("stdout")));
        const QString fifo = at("fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0666) == 0);
        const QStringList before = testfiles::Tree(folder.path());

        QStringList args { "--format", suffix, "-o" };
        if (target == "link" || target == "chain")
            args << at(target + "." + suffix);
        else if (target == "stdout link")
            args << at("stdout");
        else if (target == "fifo")
            args << fifo;
        else
            args << "-";
        args << input;

        QByteArray written;
        if (target == "fifo") {
            // The reader is there before the program starts; the second descriptor keeps the
            // FIFO open for writing until the program has finished.
            const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            // With O_NONBLOCK a FIFO opens for reading at once, even without a writer; a blocking
            // open would wait here forever, as the program has not been started yet.
            QVERIFY(readEnd >= 0);
            // Does not block, because the read end is already open. While this descriptor exists,
            // the reader cannot see an early end of file.
            const int holder = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            // Clears O_NONBLOCK again, so that reads wait for data instead of failing while the
            // FIFO is empty.
            QVERIFY(::fcntl(readEnd, F_SETFL, 0) == 0);
            // Reading has to go on alongside the program: RunCliRaw() returns only after the run,
            // and a FIFO holds a limited amount before its writer blocks.
            testfiles::BackgroundReader reader(readEnd);
            const RawResult r = RunCliRaw(args);
            ::close(holder);
            // With the holder closed and the program ended no writer is left, so the reader can
            // reach end of file and the collected bytes are complete.
            written = reader.finish();
            QCOMPARE(r.err, QString());
            QCOMPARE(r.exitCode, 0);
        } else {
            const RawResult r = RunCliRaw(args);
            QCOMPARE(r.err, QString());
            QCOMPARE(r.exitCode, 0);
            // For both link rows the bytes are read from the real file at the end, which also
            // shows that the link was followed rather than replaced.
            written = target == "link" || target == "chain"
                ? testfiles::ReadAll(at("other/real." + suffix))
                : r.out;
        }
        QVERIFY(written == expected);
        QStringList after = testfiles::Tree(folder.path());
        // The one permitted change is the size of the real file. Its listing is set back from the
        // new size to "file 3", after which the two trees must be equal; for the other targets
        // nothing may differ at all.
        if (target == "link" || target == "chain")
            after.replaceInStrings(
                QStringLiteral("other/real.%1: file %2").arg(suffix).arg(expected.size()),
                QStringLiteral("other/real.%1: file 3").arg(suffix));
        QCOMPARE(after, before);
    }

    // The one call other formats take: pixels as FORMAT to PATH under the same policy.
    void saveImage_data()
    {
        QTest::addColumn<QByteArray>("format");
        // A QByteArray column needs explicit QByteArray values; a bare literal would be streamed
        // into the row as a QString and not match the column type.
        QTest::addRow("png") << QByteArray("png");
        QTest::addRow("ppm") << QByteArray("ppm");
    }

    void saveImage()
    {
        QFETCH(QByteArray, format);
        QTemporaryDir folder;
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        image.setPixel(1, 1, qRgb(200, 0, 0));
        QVERIFY(QDir(folder.path()).mkdir("other"));
        QVERIFY(testfiles::WriteFile(folder.filePath("other/real"), "old"));
        QVERIFY(QFile::link("other/real", folder.filePath("link")));
        QVERIFY(QFile::link("other/missing", folder.filePath("dangling")));
        QString error;
        const EncodePixels pixels { reinterpret_cast<const std::uint32_t*>(image.constBits()),
            image.width(), image.height(), false };
        QVERIFY2(SaveImage(pixels, format, folder.filePath("link"), &error), qPrintable(error));
        QCOMPARE(QImage(folder.filePath("other/real"), format.constData()), image);
        QCOMPARE(QFile::symLinkTarget(folder.filePath("link")), folder.filePath("other/real"));

        const QStringList before = testfiles::Tree(folder.path());
        QVERIFY(!SaveImage(pixels, format, folder.filePath("dangling"), &error));
        QCOMPARE(error,
            QStringLiteral("cannot write '%1': it is a link to '%2', which does not exist")
                .arg(folder.filePath("dangling"), folder.filePath("other/missing")));
        QCOMPARE(testfiles::Tree(folder.path()), before);
    }

    // The module applies every writer setting it is handed, and only those: its file has the
    // bytes of Qt's writer told the same directly, and a setting that changes the file is not
    // lost on the way.
    void encodeAppliesWriterSettings_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("changesTheFile"); // against Qt's defaults
        QTest::addRow("png, defaults") << QByteArray("png") << -1 << -1 << false << false;
        QTest::addRow("png, compression 0") << QByteArray("png") << -1 << 0 << false << true;
        QTest::addRow("jpeg, quality 20") << QByteArray("jpeg") << 20 << -1 << false << true;
        QTest::addRow("jpeg, progressive") << QByteArray("jpeg") << -1 << -1 << true << true;
        QTest::addRow("webp, quality 100") << QByteArray("webp") << 100 << -1 << false << true;
        QTest::addRow("tiff, compression 1") << QByteArray("tiff") << -1 << 1 << false << true;
    }

    void encodeAppliesWriterSettings()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, quality);
        QFETCH(int, compression);
        QFETCH(bool, progressive);
        QFETCH(bool, changesTheFile);
        if (!QImageWriter::supportedImageFormats().contains(format))
            QSKIP("Qt cannot write this format here");
        QImage image(40, 30, QImage::Format_RGB32);
        QRandomGenerator noise(7);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, noise.generate() | 0xFF000000u);
        const EncodePixels pixels { reinterpret_cast<const std::uint32_t*>(image.constBits()),
            image.width(), image.height(), false };
        WriterSettings settings;
        settings.quality = quality;
        settings.compression = compression;
        settings.progressiveScanWrite = progressive;
        QByteArray encoded;
        auto write = [](void* context, qint64 position, const char* data, qint64 size, int*,
                         QString*) noexcept {
            auto& bytes = *static_cast<QByteArray*>(context);
            if (bytes.size() < position + size)
                bytes.resize(position + size);
            std::copy(data, data + size, bytes.begin() + position);
            return true;
        };
        const EncodeSink sink { &encoded, false, write };
        QString error;
        QCOMPARE(
            QtPictureFormats().encode(pixels, format, settings, sink, &error), FormatsResult::Done);

        auto direct = [&](bool told) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, format);
            if (told) {
                writer.setQuality(quality);
                writer.setCompression(compression);
                writer.setProgressiveScanWrite(progressive);
            }
            if (!writer.write(image))
                qWarning() << writer.errorString();
            return bytes;
        };
        QCOMPARE(encoded, direct(true));
        QCOMPARE(encoded != direct(false), changesTheFile);
    }

    // The settings of a format's row reach its writer on the way from the command line: a
    // written file has the bytes of Qt's writer told the row's settings.
    void rowSettingsReachTheWriter_data()
    {
        QTest::addColumn<QByteArray>("format");
        for (const FormatRow& row : kFormatRows) {
            const WriterSettings unset;
            const WriterSettings& w = row.writer;
            if (w.quality != unset.quality || w.compression != unset.compression
                || w.progressiveScanWrite || w.optimizedWrite || !w.subType.empty())
                QTest::addRow("%s", row.name.data()) << QByteArray(row.name.data());
        }
    }

    void rowSettingsReachTheWriter()
    {
        QFETCH(QByteArray, format);
        if (!QImageWriter::supportedImageFormats().contains(format))
            QSKIP("Qt cannot write this format here");
        const WriterSettings& settings = OutputFormat { format }.row().writer;
        QImage image(24, 16, QImage::Format_RGB32);
        QRandomGenerator noise(11);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, noise.generate() | 0xFF000000u);
        const EncodePixels pixels { reinterpret_cast<const std::uint32_t*>(image.constBits()),
            image.width(), image.height(), false };
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("out"));
        QString error;
        QVERIFY2(SaveImage(pixels, format, file, &error), qPrintable(error));

        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(settings.quality);
        writer.setCompression(settings.compression);
        writer.setSubType(QByteArray(settings.subType.data(), qsizetype(settings.subType.size())));
        writer.setOptimizedWrite(settings.optimizedWrite);
        writer.setProgressiveScanWrite(settings.progressiveScanWrite);
        QVERIFY(writer.write(image));
        QCOMPARE(testfiles::ReadAll(file), expected);
    }

    // Refused before the outline, with the cause, in both formats; nothing is created.
    void refusedOutputs_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason"); // %1: the test's folder
        for (const char* format : { "bmp", "png" }) {
            QTest::addRow("%s: link to nothing", format)
                << format << "dangling"
                << "it is a link to '%1/nowhere/x', which does not exist";
            QTest::addRow("%s: missing folder", format) << format << "newdir/x"
                                                        << "the folder '%1/newdir' does not exist";
            QTest::addRow("%s: missing folder named with a slash", format)
                << format << "newdir/"
                << "the folder '%1/newdir' does not exist";
            QTest::addRow("%s: a FIFO nobody reads", format) << format << "fifo"
                                                             << "no process is reading the FIFO";
        }
    }

    void refusedOutputs()
    {
        QFETCH(QString, format);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QVERIFY(QFile::link(folder.filePath("nowhere/x"), folder.filePath("dangling")));
        QVERIFY(::mkfifo(QFile::encodeName(folder.filePath("fifo")).constData(), 0666) == 0);
        const QStringList before = testfiles::Tree(folder.path());
        const QString output = folder.filePath(target);
        const Result r
            = RunRakuneCli({ "--format", format, "-o", output, path(QStringLiteral("shape.png")) });
        QCOMPARE(r.exitCode, 1);
        const QString expected = QStringLiteral("cannot write '%1': %2")
                                     .arg(output, QString(reason).replace("%1", folder.path()));
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        QCOMPARE(testfiles::Tree(folder.path()), before);
    }

    // A write that fails half-way says why, in both formats (the image writer alone would say
    // "Unknown error" for PNG), and leaves nothing. The file size limit stands in for a full disk.
    void writeFailureGivesTheCause_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addRow("bmp") << "bmp";
        QTest::addRow("png") << "png";
        // Qt's TIFF writer reports success when its last strip could not be written.
        QTest::addRow("tiff") << "tiff";
    }

    void writeFailureGivesTheCause()
    {
        QFETCH(QString, format);
        QTemporaryDir folder;
        QImage noise(300, 300, QImage::Format_RGB32); // a PNG of about 270 kB
        QRandomGenerator rng(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, rng.generate() | 0xff000000);
        const QString input = folder.filePath("noise.png");
        QVERIFY(noise.save(input));
        const QString output = folder.filePath("out." + format);
        const QStringList before = testfiles::Tree(folder.path());
        // 16 blocks of 512 bytes; SIGXFSZ ignored, so that write() fails with EFBIG instead.
        const Result r = testfiles::RunProgram(QStringLiteral("sh"),
            { "-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"", QStringLiteral(RAKUNE_CLI),
                "-o", output, input });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(
            r.err.contains("cannot write '" + output + "': File too large"), qPrintable(r.err));
        QCOMPARE(testfiles::Tree(folder.path()), before);
    }

    // What a format cannot hold (written but unreadable by Qt, scaled down, or refused late by
    // the writer) is said before the outline is computed, for the result's size (grown by the
    // thickness on each side with --grow); a size just inside is written and reads back whole.
    // No byte of an output is whatever the heap held: each format written twice, by processes
    // whose allocator fills every block with a different byte, gives the same file. The picture is
    // 5 pixels wide, so that every row of a format that pads its rows (the icons' masks among
    // them) has bits past the picture.
    void outputsOwnNoHeapBytes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("options");
        for (const char* format : { "bmp", "png", "jpg", "ppm", "pgm", "pbm", "xbm", "xpm", "ico",
                 "cur", "tiff", "webp", "wbmp" })
            QTest::addRow("%s", format) << QString::fromLatin1(format) << QStringList();
        QTest::addRow("ico, outline only")
            << QStringLiteral("ico") << QStringList { QStringLiteral("--outline-only") };
        QTest::addRow("png, thick")
            << QStringLiteral("png") << QStringList { QStringLiteral("--thickness=2") };
    }

    void outputsOwnNoHeapBytes()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, options);
        if (!QImageWriter::supportedImageFormats().contains(
                format == QLatin1String("jpg") ? "jpeg" : format.toLatin1()))
            QSKIP("Qt cannot write this format here");
        const QString input = path(QStringLiteral("heapfill.bmp"));
        QVERIFY(ToImage(Pic({ ".....", ".##..", "....#" })).save(input, "BMP"));
        QByteArray written[2];
        for (const int fill : { 85, 170 }) {
            const QString output = path(QStringLiteral("heapfill-%1.%2").arg(fill).arg(format));
            const Result r = testfiles::RunProgram(QStringLiteral("env"),
                testfiles::HeapFillEnvironment(fill)
                    + QStringList { QStringLiteral(RAKUNE_CLI), QStringLiteral("-q"),
                        QStringLiteral("-o"), output }
                    + options + QStringList { input });
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            written[fill == 85 ? 0 : 1] = testfiles::ReadAll(output);
        }
        QVERIFY(!written[0].isEmpty());
        QCOMPARE(written[1], written[0]);
    }

    void formatSizeLimits_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("refused"); // empty: written
        const QString tooLarge = QStringLiteral("a %1 × %2 picture is too large for %3 (%4)");
        const struct
        {
            const char* format;
            const char* shown;
            int most;
        } sides[] = { { "ico", "ICO", 256 }, { "cur", "CUR", 256 }, { "webp", "WebP", 16383 },
            { "ppm", "PPM", 32767 }, { "pgm", "PGM", 32767 }, { "pbm", "PBM", 32767 },
            { "xbm", "XBM", 32767 }, { "xpm", "XPM", 32767 }, { "jpeg", "JPEG", 65500 },
            { "png", "PNG", 1000000 } };
        for (const auto& side : sides) {
            const int most = side.most;
            const QString atMost = QStringLiteral("at most %1 pixels ").arg(most);
            QTest::addRow("%s %d wide", side.format, most)
                << side.format << most << 3 << QStringList() << QString();
            QTest::addRow("%s %d high", side.format, most)
                << side.format << 2 << most << QStringList() << QString();
            QTest::addRow("%s %d wide", side.format, most + 1)
                << side.format << most + 1 << 3 << QStringList()
                << tooLarge.arg(most + 1).arg(3).arg(side.shown, atMost + "wide");
            QTest::addRow("%s %d high", side.format, most + 1)
                << side.format << 2 << most + 1 << QStringList()
                << tooLarge.arg(2).arg(most + 1).arg(side.shown, atMost + "high");
        }
        QTest::addRow("png 999999 wide grown to 1000001")
            << "png" << 999999 << 1 << QStringList { "--grow" }
            << tooLarge.arg(1000001).arg(3).arg("PNG", "at most 1000000 pixels wide");
        QTest::addRow("ico grown past 256 both ways")
            << "ico" << 250 << 250 << QStringList { "--grow", "--thickness", "4" }
            << tooLarge.arg(258).arg(258).arg("ICO", "at most 256 × 256 pixels");
        // Qt's WBMP writer loses the last byte of a size that is a multiple of 128.
        const QString wbmp = QStringLiteral("a %1 × %2 picture cannot be WBMP");
        QTest::addRow("wbmp 127 wide") << "wbmp" << 127 << 3 << QStringList() << QString();
        QTest::addRow("wbmp 129 high") << "wbmp" << 3 << 129 << QStringList() << QString();
        QTest::addRow("wbmp 128 wide")
            << "wbmp" << 128 << 3 << QStringList() << wbmp.arg(128).arg(3);
        QTest::addRow("wbmp 256 high")
            << "wbmp" << 3 << 256 << QStringList() << wbmp.arg(3).arg(256);
        QTest::addRow("icns 32 square") << "icns" << 32 << 32 << QStringList() << QString();
        QTest::addRow("icns 20 square") << "icns" << 20 << 20 << QStringList()
                                        << QStringLiteral("a 20 × 20 picture cannot be ICNS");
    }

    void formatSizeLimits()
    {
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QStringList, options);
        QFETCH(QString, refused);
        if (!QImageWriter::supportedImageFormats().contains(format.toLatin1()))
            QSKIP("Qt cannot write this format here");
        QTemporaryDir folder;
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixel(width / 2, height / 2, qRgb(0, 0, 255));
        const QString input = folder.filePath("picture.bmp");
        QVERIFY(picture.save(input, "BMP"));
        const QString output = folder.filePath("picture." + format);
        const Result r = RunRakuneCli(options + QStringList { "--progress", "-o", output, input });
        if (refused.isEmpty()) {
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            QImageReader back(output);
            QCOMPARE(back.read().size(), QSize(width, height));
            return;
        }
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString()); // no progress: the outline never started
        QVERIFY2(r.err.contains("cannot write '" + output + "': " + refused), qPrintable(r.err));
        QVERIFY(!QFile::exists(output));
    }

    // The limits of the formats whose files would be too large to try here: TIFF's 4 GiB (4
    // bytes a pixel and its tables), the BMP's signed 32-bit file size, WBMP's 28-bit sizes.
    void largeFileLimits_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<bool>("fits");
        QTest::addRow("TIFF just under 4 GiB") << "tiff" << qint64(65536) << qint64(16383) << true;
        QTest::addRow("TIFF of 4 GiB") << "tiff" << qint64(65536) << qint64(16384) << false;
        QTest::addRow("BMP of 2 GiB - 1") << "bmp" << qint64(715827864) << qint64(1) << true;
        QTest::addRow("BMP past 2 GiB") << "bmp" << qint64(715827865) << qint64(1) << false;
        QTest::addRow("BMP past 2 GiB, high") << "bmp" << qint64(1) << qint64(536870899) << false;
        QTest::addRow("WBMP 2^28 - 1 wide") << "wbmp" << qint64(268435455) << qint64(1) << true;
        QTest::addRow("WBMP 2^28 + 1 wide") << "wbmp" << qint64(268435457) << qint64(1) << false;
    }

    void largeFileLimits()
    {
        QFETCH(QString, format);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(bool, fits);
        const QString limit = OutputFormat { format.toLatin1() }.sizeLimit(width, height);
        QVERIFY2(limit.isEmpty() == fits, qPrintable(limit));
        if (!fits)
            QVERIFY2(
                limit.startsWith(
                    QStringLiteral("a %1 × %2 picture is too large for ").arg(width).arg(height)),
                qPrintable(limit));
    }

    // rakune-cli stopped at some moment of a big save: never a temporary file, and the target
    // either as it was or the complete new file. SIGINT and SIGTERM still end the program by
    // that signal. (A few moments here; the 20-kill run on a 50-megapixel save is done by hand.)
    void stoppedSaveLeavesNothing()
    {
        QTemporaryDir folder;
        QImage big(3000, 2000, QImage::Format_RGB32);
        big.fill(Qt::white);
        // Every third column is drawn, 534 lines of 1000 pixels, which gives the outline and the
        // save plenty of edges to work on.
        for (int y = 500; y < 1500; ++y)
            for (int x = 700; x < 2300; x += 3)
                big.setPixel(x, y, qRgb(0, 0, 200));
        const QString input = folder.filePath("big.bmp");
        QVERIFY(big.save(input, "BMP"));
        const QString reference = folder.filePath("reference.bmp");
        QCOMPARE(RunRakuneCli({ "-o", reference, input }).exitCode, 0);
        QElapsedTimer clock; // the second run, with the input in the page cache
        clock.start();
        QCOMPARE(RunRakuneCli({ "-o", reference, input }).exitCode, 0);
        // The floor of 20 ms keeps the waits above zero on a fast machine: the earliest stop then
        // comes after 20 × 0.4 = 8 ms.
        const qint64 runMs = std::max<qint64>(clock.elapsed(), 20);
        const QByteArray complete = testfiles::ReadAll(reference);
        const QString output = folder.filePath("out.bmp");

        const struct
        {
            int signal;
            double at; // of a whole run's time
        } stops[] = { { SIGKILL, 0.4 }, { SIGKILL, 0.6 }, { SIGKILL, 0.8 }, { SIGTERM, 0.7 },
            { SIGINT, 0.7 } };
        for (const auto& stop : stops) {
            // Reset before each stop, otherwise a complete file from the round before would be
            // mistaken for this round's result.
            QVERIFY(testfiles::WriteFile(output, "old"));
            QProcess p;
            p.start(QStringLiteral(RAKUNE_CLI), { "-o", output, input });
            QVERIFY(p.waitForStarted());
            // qWait() keeps the event loop running, so QProcess can notice an early end and the
            // state checked below is current.
            QTest::qWait(int(double(runMs) * stop.at));
            const qint64 pid = p.processId(); // 0 once it has finished: never kill(0, ...)
            if (p.state() == QProcess::Running && pid > 0)
                ::kill(pid_t(pid), stop.signal);
            // waitForFinished() returns false for a process that has already ended, which would
            // fail the test without this check.
            if (p.state() != QProcess::NotRunning)
                QVERIFY(p.waitForFinished());
            // On Unix, Qt reports the signal number as exit code after a CrashExit. A tool that
            // caught the signal and then left through a normal exit would land in the other
            // branch, where only 0 passes.
            if (p.exitStatus() == QProcess::CrashExit)
                QCOMPARE(p.exitCode(), stop.signal); // ended by the signal, as it would have
            else
                QCOMPARE(p.exitCode(), 0); // finished before the signal came
            // The exact list of names: a temporary file left behind under any other name would
            // show up here.
            QCOMPARE(testfiles::Entries(folder.path()),
                (QStringList { "big.bmp", "out.bmp", "reference.bmp" }));
            const QByteArray now = testfiles::ReadAll(output);
            QVERIFY2(now == "old" || now == complete, qPrintable(QString::number(now.size())));
        }
    }

    void neverOverwritesAnInput()
    {
        const QByteArray before = read(QStringLiteral("shape.png"));
        const Result r = RunRakuneCli({ QStringLiteral("-o"), path(QStringLiteral("shape.png")),
            path(QStringLiteral("shape.png")) });
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(read(QStringLiteral("shape.png")), before);

        // Two inputs whose default outputs would be the same file: the second is refused.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("same")));
        // After replace() the second argument is the path of shape.png again, so both inputs lead
        // to same/shape-outline.bmp. The first is written and the second refused, which is why
        // exit code 1 and an existing file go together.
        const Result twice = RunRakuneCli(
            { QStringLiteral("-o"), path(QStringLiteral("same")), path(QStringLiteral("shape.png")),
                path(QStringLiteral("shape8.bmp"))
                    .replace(QStringLiteral("shape8.bmp"), QStringLiteral("shape.png")) });
        QCOMPARE(twice.exitCode, 1);
        QVERIFY(QFile::exists(path(QStringLiteral("same/shape-outline.bmp"))));
    }

    void severalInputsGoOnAfterAFailure()
    {
        // The folder has to exist beforehand, so that -o is taken as a folder that collects the
        // results and not as the name of one file.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("batch")));
        const Result r = RunRakuneCli({ QStringLiteral("-o"), path(QStringLiteral("batch")),
            path(QStringLiteral("shape.png")), path(QStringLiteral("broken.png")),
            path(QStringLiteral("tiny.gif")) });
        // One bad input is enough for code 1, even though the pictures before and after it were
        // written.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(QStringLiteral("broken.png")));
        QCOMPARE(QDir(path(QStringLiteral("batch"))).entryList(QDir::Files),
            (QStringList {
                QStringLiteral("shape-outline.bmp"), QStringLiteral("tiny-outline.bmp") }));
        QCOMPARE(Text(ReadBack(path(QStringLiteral("batch/tiny-outline.bmp")))),
            Text(EngineResult(path(QStringLiteral("tiny.gif")), kBlack, true)));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("no input") << QStringList {};
        QTest::addRow("unknown option")
            << QStringList { QStringLiteral("--frobnicate"), QStringLiteral("x.png") };
        QTest::addRow("bad edge colour") << QStringList { QStringLiteral("-e"),
            QStringLiteral("reddish"), path(QStringLiteral("shape.png")) };
        QTest::addRow("bad background") << QStringList { QStringLiteral("--background"),
            QStringLiteral("#12345"), path(QStringLiteral("shape.png")) };
        QTest::addRow("several inputs, one output file")
            << QStringList { QStringLiteral("-o"), path(QStringLiteral("one.bmp")),
                   path(QStringLiteral("shape.png")), path(QStringLiteral("tiny.gif")) };
        QTest::addRow("-o - with several inputs")
            << QStringList { QStringLiteral("-o"), QStringLiteral("-"),
                   path(QStringLiteral("shape.png")), path(QStringLiteral("tiny.gif")) };
        // Progress lines and picture bytes would both go to standard output and mix, so the
        // combination is refused.
        QTest::addRow("-o - with --progress") << QStringList { QStringLiteral("--progress"),
            QStringLiteral("-o"), QStringLiteral("-"), path(QStringLiteral("shape.png")) };
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        // outlinesRealFiles() has already left this file behind; without the removal the check
        // below would find the old one.
        QFile::remove(path(QStringLiteral("shape-outline.bmp")));
        const Result r = RunRakuneCli(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(!QFile::exists(path(QStringLiteral("shape-outline.bmp"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("one.bmp"))));
    }

    void help()
    {
        const Result r = RunRakuneCli({ QStringLiteral("--help") });
        QCOMPARE(r.exitCode, 0);
        // The option name doubles as the failure message, so a failure tells which option the help
        // text lacks.
        for (const char* option :
            { "--output", "--edge-color", "--background", "--keep-corners", "--progress" })
            QVERIFY2(r.out.contains(QLatin1String(option)), option);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed, yet QProcess and qWait()
// have the event loop they rely on.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
