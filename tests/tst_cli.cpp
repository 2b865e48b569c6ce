// rakune-cli end to end: real picture files in, BMP files out, and clean failures.

#include "core/passes/outlinepicture.h"
#include "decode/picturedecoder.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace textpic;

namespace {

// A 6 × 5 GIF: white, two blue pixels at (2, 2) and (3, 2), and a transparent pixel at (0, 4)
// whose palette colour is black.
const unsigned char kGif[] = { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x06, 0x00, 0x05, 0x00, 0xf1,
    0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9,
    0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x05, 0x00, 0x00,
    0x02, 0x07, 0x8c, 0x8f, 0x08, 0x90, 0x27, 0x59, 0x00, 0x00, 0x3b };

using Result = testfiles::ProgramResult;

Result RunCli(const QStringList& args, const QString& workingDir = QString())
{
    return testfiles::RunProgram(QStringLiteral(RAKUNE_CLI), args, workingDir);
}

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
    return PictureSurface(OutlinePicture(src, { src.getPixel(0, 0), edge, removeCorners }));
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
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
        const QString output = QFileInfo(input).completeBaseName() + QStringLiteral("-outline.bmp");
        QFile::remove(path(output));
        const Result r = RunCli({ path(input) });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Text(ReadBack(path(output))), Text(EngineResult(path(input), kBlack, true)));
        QCOMPARE(read(output).left(2), QByteArray("BM"));
        QCOMPARE(int(read(output)[28]), 24); // 24 bits per pixel
    }

    void transparentPixelsCountAsWhite()
    {
        // The GIF's transparent pixel is black in its palette; over white it is background.
        QCOMPARE(RunCli({ path(QStringLiteral("tiny.gif")) }).exitCode, 0);
        QCOMPARE(Text(ReadBack(path(QStringLiteral("tiny-outline.bmp")))),
            Text(Pic({ "......", "..kk..", ".kbbk.", "..kk..", "......" })));
        QCOMPARE(RunCli({ path(QStringLiteral("icon.ico")) }).exitCode, 0);
        const PictureSurface icon = ReadBack(path(QStringLiteral("icon-outline.bmp")));
        QCOMPARE(icon.getPixel(0, 0), kWhite);
        QCOMPARE(icon.getPixel(4, 4), kWhite);
        QCOMPARE(icon.getPixel(5, 4), kBlack);
        QCOMPARE(icon.getPixel(5, 5), MakeColor(200, 0, 0));
    }

    void exactResultAndOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<PictureSurface>("expected");
        QTest::addRow("defaults: black edge, corners removed")
            << QStringList {}
            << Pic({ "..kk....", ".k##k...", ".k#k..k.", "..k..k#k", "......k." });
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

    void exactResultAndOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(PictureSurface, expected);
        const QString out = path(QStringLiteral("exact.bmp"));
        const Result r = RunCli(
            options + QStringList { QStringLiteral("-o"), out, path(QStringLiteral("shape.png")) });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Text(ReadBack(out)), Text(expected));
    }

    void progressLines()
    {
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::white);
        QVERIFY(img.save(path(QStringLiteral("four.png"))));
        const Result r = RunCli({ QStringLiteral("--progress"), path(QStringLiteral("four.png")) });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out,
            QStringLiteral("ラクネ中... 0%\nラクネ中... 25%\nラクネ中... 50%\nラクネ中... 50%\n"
                           "ラクネ中... 66%\nラクネ中... 83%\nラクネ中... 100%\n角取り中... 0%\n"
                           "角取り中... 33%\n角取り中... 66%\n角取り中... 100%\n"));
    }

    void japaneseNamesWithSpaces()
    {
        const QString name = QStringLiteral("元 画像 1.png");
        QVERIFY(QFile::copy(path(QStringLiteral("shape.png")), path(name)));
        const Result r = RunCli({ path(name) });
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(path(QStringLiteral("元 画像 1-outline.bmp"))));
    }

    void failuresAreCleanAndNamed_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentioned");
        QTest::addColumn<QString>("mustNotExist");
        QTest::addRow("missing input")
            << QStringList { path(QStringLiteral("nothere.png")) } << QStringLiteral("nothere.png")
            << QStringLiteral("nothere-outline.bmp");
        QTest::addRow("not a picture")
            << QStringList { path(QStringLiteral("broken.png")) } << QStringLiteral("broken.png")
            << QStringLiteral("broken-outline.bmp");
        QTest::addRow("a folder") << QStringList { dir_.path() } << dir_.path() << QString();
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
        const Result r = RunCli(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(mentioned), qPrintable(r.err));
        if (!mustNotExist.isEmpty())
            QVERIFY(!QFile::exists(path(mustNotExist)));
    }

    void neverOverwritesAnInput()
    {
        const QByteArray before = read(QStringLiteral("shape.png"));
        const Result r = RunCli({ QStringLiteral("-o"), path(QStringLiteral("shape.png")),
            path(QStringLiteral("shape.png")) });
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(read(QStringLiteral("shape.png")), before);

        // Two inputs whose default outputs would be the same file: the second is refused.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("same")));
        const Result twice = RunCli(
            { QStringLiteral("-o"), path(QStringLiteral("same")), path(QStringLiteral("shape.png")),
                path(QStringLiteral("shape8.bmp"))
                    .replace(QStringLiteral("shape8.bmp"), QStringLiteral("shape.png")) });
        QCOMPARE(twice.exitCode, 1);
        QVERIFY(QFile::exists(path(QStringLiteral("same/shape-outline.bmp"))));
    }

    void severalInputsGoOnAfterAFailure()
    {
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("batch")));
        const Result r = RunCli({ QStringLiteral("-o"), path(QStringLiteral("batch")),
            path(QStringLiteral("shape.png")), path(QStringLiteral("broken.png")),
            path(QStringLiteral("tiny.gif")) });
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
            QStringLiteral("red"), path(QStringLiteral("shape.png")) };
        QTest::addRow("bad background") << QStringList { QStringLiteral("--background"),
            QStringLiteral("#12345"), path(QStringLiteral("shape.png")) };
        QTest::addRow("several inputs, one output file")
            << QStringList { QStringLiteral("-o"), path(QStringLiteral("one.bmp")),
                   path(QStringLiteral("shape.png")), path(QStringLiteral("tiny.gif")) };
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFile::remove(path(QStringLiteral("shape-outline.bmp")));
        const Result r = RunCli(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(!QFile::exists(path(QStringLiteral("shape-outline.bmp"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("one.bmp"))));
    }

    void help()
    {
        const Result r = RunCli({ QStringLiteral("--help") });
        QCOMPARE(r.exitCode, 0);
        for (const char* option :
            { "--output", "--edge-color", "--background", "--keep-corners", "--progress" })
            QVERIFY2(r.out.contains(QLatin1String(option)), option);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
