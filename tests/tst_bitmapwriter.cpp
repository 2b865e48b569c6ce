// The 24-bit BMP writer: exact bytes, sizes for every width, read-back through Qt, overflow, and
// saving that never loses the file that was there.

#include "export/bitmapwriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

WorkingState Result(int width, int height, std::initializer_list<ColorValue> pixels = {})
{
    WorkingState s;
    s.ImageWidth = width;
    s.ImageHeight = height;
    s.PixelBuffer.recreate({ .width = width, .height = height });
    auto it = pixels.begin();
    for (int y = 0; y < height && it != pixels.end(); ++y)
        for (int x = 0; x < width && it != pixels.end(); ++x)
            s.PixelBuffer.pixels().setPixel(x, y, *it++);
    return s;
}

QByteArray Hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

quint32 Le32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8
        | quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

// Files in the folder other than the ones named: a leftover temporary file would show here.
QStringList Others(const QString& folder, const QStringList& expected)
{
    QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& e : expected)
        all.removeAll(e);
    return all;
}

} // namespace

class TestBitmapWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void exactBytes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<ColorValue>>("pixels");
        QTest::addColumn<QByteArray>("expected");
        const char* info1x1
            = "28000000 01000000 01000000 0100 1800 00000000 00000000 c40e0000 c40e0000 "
              "00000000 00000000";
        QTest::addRow("1 x 1 red")
            << 1 << 1 << QList<ColorValue> { 0x000000FF }
            << Hex("424d 3a000000 0000 0000 36000000") + Hex(info1x1) + Hex("0000ff 00");
        QTest::addRow("2 x 2") << 2 << 2
                               << QList<ColorValue> { 0x000000FF, 0x0000FF00, 0x00FF0000,
                                      0x00FFFFFF }
                               << Hex("424d 46000000 0000 0000 36000000")
                + Hex("28000000 02000000 02000000 0100 1800 00000000 00000000 c40e0000 c40e0000 "
                      "00000000 00000000")
                + Hex("ff0000 ffffff 0000") // bottom row first: blue, white, padding
                + Hex("0000ff 00ff00 0000"); // then the top row: red, green
    }

    void exactBytes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<ColorValue>, pixels);
        QFETCH(QByteArray, expected);
        WorkingState s = Result(width, height);
        for (int i = 0; i < pixels.size(); ++i)
            s.PixelBuffer.pixels().setPixel(i % width, i / width, pixels[i]);
        const QString file = path(QStringLiteral("exact.bmp"));
        SaveBitmap(s, Native(file));
        QCOMPARE(ReadAll(file).toHex(' '), expected.toHex(' '));
    }

    void sizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("fileSize");
        QTest::addRow("1 x 1") << 1 << 1 << 1 << 58;
        QTest::addRow("2 x 1") << 2 << 1 << 2 << 62;
        QTest::addRow("3 x 1") << 3 << 1 << 3 << 66;
        QTest::addRow("4 x 1") << 4 << 1 << 0 << 66;
        QTest::addRow("5 x 1") << 5 << 1 << 1 << 70;
        // Around the widths where whole groups of four pixels start to be converted at once.
        QTest::addRow("6 x 2") << 6 << 2 << 2 << 54 + 2 * 20;
        QTest::addRow("7 x 1") << 7 << 1 << 3 << 78;
        QTest::addRow("10 x 2") << 10 << 2 << 2 << 54 + 2 * 32;
        QTest::addRow("3 x 2") << 3 << 2 << 3 << 78;
        QTest::addRow("1 x 7") << 1 << 7 << 1 << 54 + 7 * 4;
        QTest::addRow("37 x 23") << 37 << 23 << 1 << 54 + 23 * 112;
        QTest::addRow("4000 x 3") << 4000 << 3 << 0 << 54 + 3 * 12000;
        // Rows longer than the writer's chunk, so the file is written in several pieces.
        QTest::addRow("300001 x 2") << 300001 << 2 << 1 << 54 + 2 * 900004;
    }

    void sizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, padding);
        QFETCH(int, fileSize);
        QRandomGenerator rng(quint32(width * 31 + height));
        WorkingState s = Result(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                s.PixelBuffer.pixels().setPixel(
                    x, y, rng.generate()); // the high byte is not the file's
        QCOMPARE(RowPadding(s), padding);

        const QString file = path(QStringLiteral("size.bmp"));
        SaveBitmap(s, Native(file));
        const QByteArray bytes = ReadAll(file);
        QCOMPARE(bytes.size(), fileSize);
        QCOMPARE(Le32(bytes, 2), quint32(fileSize)); // bfSize is the file's length

        // Every padding byte is zero.
        const int rowBytes = 3 * width + padding;
        for (int r = 0; r < height; ++r)
            for (int p = 0; p < padding; ++p)
                QCOMPARE(int(bytes[54 + r * rowBytes + 3 * width + p]), 0);

        // Qt's reader, an independent decoder, sees the same picture.
        const QImage back(file, "BMP");
        QCOMPARE(back.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb q = back.pixel(x, y);
                QCOMPARE(MakeColor(quint8(qRed(q)), quint8(qGreen(q)), quint8(qBlue(q))),
                    s.PixelBuffer.pixel(x, y) & 0x00FFFFFF);
            }
    }

    void highByteIsNeverWritten()
    {
        WorkingState s = Result(1, 1, { 0xAA112233 });
        const QString file = path(QStringLiteral("high.bmp"));
        SaveBitmap(s, Native(file));
        QCOMPARE(ReadAll(file).mid(54).toHex(' '),
            QByteArray("11 22 33 00")); // blue, green, red, padding;
    }

    void savingTwiceGivesTheSameBytes()
    {
        WorkingState s = Result(3, 2, { 1, 2, 3, 4, 5, 6 });
        const PixelGrid before(s.PixelBuffer);
        SaveBitmap(s, Native(path(QStringLiteral("a.bmp"))));
        SaveBitmap(s, Native(path(QStringLiteral("b.bmp"))));
        SaveBitmap(s, Native(path(QStringLiteral("a.bmp"))));
        QCOMPARE(ReadAll(path(QStringLiteral("a.bmp"))), ReadAll(path(QStringLiteral("b.bmp"))));
        QVERIFY(SamePixels(s.PixelBuffer, before));
    }

    void overflowFailsBeforeAnyFile_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addRow("3 x width overflows") << 715827883 << 1;
        QTest::addRow("row times height overflows") << 20000 << 40000;
        QTest::addRow("54 + pixel bytes overflows")
            << 4 << 178956967; // 12 * h = 2147483604, + 54 overflows
    }

    void overflowFailsBeforeAnyFile()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        // The size is faked: the writer must fail on the header arithmetic, before it looks at
        // (or allocates for) a single pixel.
        WorkingState s;
        s.ImageWidth = width;
        s.ImageHeight = height;
        const QString fresh = path(QStringLiteral("overflow-new.bmp"));
        const QString existing = path(QStringLiteral("overflow-old.bmp"));
        WriteFile(existing, "old contents");
        for (const QString& file : { fresh, existing }) {
            try {
                SaveBitmap(s, Native(file));
                QFAIL("no overflow reported");
            } catch (const BitmapError& e) {
                QCOMPARE(e.kind(), BitmapError::Kind::Overflow);
            }
        }
        QVERIFY(!QFile::exists(fresh));
        QCOMPARE(ReadAll(existing), QByteArray("old contents"));
        QCOMPARE(Others(dir_.path(), {}).filter(QStringLiteral("overflow")),
            QStringList { QStringLiteral("overflow-old.bmp") });
    }

    void largestFileThatFits()
    {
        WorkingState s;
        s.ImageWidth = 4;
        s.ImageHeight = 178956966; // 54 + 12 * h = 2147483646
        const auto h = BitmapHeaders(s);
        QCOMPARE(quint32(h[2]) | quint32(h[3]) << 8 | quint32(h[4]) << 16 | quint32(h[5]) << 24,
            2147483646u);
    }

    void replacingKeepsPermissionsAndLeavesNoTemporaryFile()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("画像 結果.bmp"));
        WriteFile(file, QByteArray(500, 'x')); // longer than the new file
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
        SaveBitmap(Result(1, 1, { 0x000000FF }), Native(file));
        QCOMPARE(ReadAll(file).size(), 58);
        struct stat st
        {
        };
        QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);
        QCOMPARE(Others(folder.path(), { QStringLiteral("画像 結果.bmp") }), QStringList());
    }

    void readOnlyFileIsNotReplaced()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("locked.bmp"));
        WriteFile(file, "locked");
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
        QVERIFY_THROWS_EXCEPTION(BitmapError, SaveBitmap(Result(2, 2), Native(file)));
        QCOMPARE(ReadAll(file), QByteArray("locked"));
        QCOMPARE(Others(folder.path(), { QStringLiteral("locked.bmp") }), QStringList());
    }

    // A full disk and a read-only file system need a mount of their own: a small tmpfs, which
    // only root may mount. Skipped elsewhere.
    void fullOrReadOnlyFileSystem_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addRow("disk full") << false;
        QTest::addRow("read-only file system") << true;
    }

    void fullOrReadOnlyFileSystem()
    {
        QFETCH(bool, readOnly);
        QTemporaryDir mountPoint;
        auto run = [](const QStringList& args) {
            return QProcess::execute(args.first(), args.mid(1)) == 0;
        };
        if (::geteuid() != 0
            || !run({ QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                QStringLiteral("-o"), QStringLiteral("size=256k"), QStringLiteral("tmpfs"),
                mountPoint.path() }))
            QSKIP("cannot mount a small tmpfs here (needs root)");
        struct Unmount
        {
            QString path;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), { path }); }
        } unmount { mountPoint.path() };

        const QString file = mountPoint.filePath(QStringLiteral("old.bmp"));
        WriteFile(file, QByteArray(1000, 'o'));
        if (readOnly)
            QVERIFY(run({ QStringLiteral("mount"), QStringLiteral("-o"),
                QStringLiteral("remount,ro"), mountPoint.path() }));
        // 300 × 300 is 270 kB: more than the disk holds.
        try {
            SaveBitmap(Result(300, 300), Native(file));
            QFAIL("the save did not fail");
        } catch (const BitmapError& e) {
            QCOMPARE(e.errorNumber(), readOnly ? EROFS : ENOSPC);
        }
        QCOMPARE(ReadAll(file), QByteArray(1000, 'o'));
        QCOMPARE(Others(mountPoint.path(), { QStringLiteral("old.bmp") }), QStringList());
    }

    void failedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("kind");
        QTest::addRow("missing folder")
            << QStringLiteral("no/such/folder/x.bmp") << int(BitmapError::Kind::Open);
        QTest::addRow("a folder") << QStringLiteral("sub") << int(BitmapError::Kind::Open);
        QTest::addRow("name ends in a slash")
            << QStringLiteral("sub/") << int(BitmapError::Kind::Open);
        QTest::addRow("name too long") << QString(300, QLatin1Char('n')) + QStringLiteral(".bmp")
                                       << int(BitmapError::Kind::Open);
        QTest::addRow("empty name") << QString() << int(BitmapError::Kind::Open);
    }

    void failedSaveKeepsTheOldFile()
    {
        QFETCH(QString, target);
        QFETCH(int, kind);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        WriteFile(folder.filePath(QStringLiteral("sub/keep.bmp")), "keep me");
        const QString full = target.isEmpty() ? QString() : folder.filePath(target);
        try {
            SaveBitmap(Result(2, 2), Native(full));
            QFAIL("the save did not fail");
        } catch (const BitmapError& e) {
            QCOMPARE(int(e.kind()), kind);
        }
        QCOMPARE(ReadAll(folder.filePath(QStringLiteral("sub/keep.bmp"))), QByteArray("keep me"));
        QCOMPARE(Others(folder.path(), {}), QStringList());
        QCOMPARE(Others(folder.filePath(QStringLiteral("sub")), { QStringLiteral("keep.bmp") }),
            QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBitmapWriter)
#include "tst_bitmapwriter.moc"
