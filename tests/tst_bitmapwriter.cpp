// SPDX-License-Identifier: MIT
// The 24-bit BMP writer: exact bytes, sizes for every width, read-back through Qt, overflow and
// empty pictures. Then the output policy every saved file goes through: links, FIFOs and devices,
// refused targets, modes and owners, interrupted and failed saves.

#include "export/bitmapwriter.h"
#include "export/outputfile.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testfiles::BackgroundReader;
using testfiles::Entries;
using testfiles::ReadAll;
using testfiles::Tree;
using testfiles::WriteFile;

namespace {

// Fills from the top left, row by row, and stops at whichever ends first, the list or the grid.
// Both loop conditions test the iterator, because the list may end in the middle of a row:
// Grid(700, 500, { a, b }) sets only (0, 0) and (1, 0), and the other pixels keep the value that
// PixelGrid gave them.
PixelGrid Grid(int width, int height, std::initializer_list<ColorValue> pixels = {})
{
    PixelGrid g({ .width = width, .height = height });
    auto it = pixels.begin();
    for (int y = 0; y < height && it != pixels.end(); ++y)
        for (int x = 0; x < width && it != pixels.end(); ++x)
            g.setPixel(x, y, *it++);
    return g;
}

// The spaces only mark the fields for the reader. Numbers are spelled as they lie in the file, low
// byte first, so "3a000000" is 0x3a, or 58.
QByteArray Hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Converts to the bytes the file system calls take, in Qt's file name encoding, so a name with
// Japanese characters reaches the writer in the same form that QFile uses to read it back.
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Each byte goes through quint8 first: where char is signed, a byte such as 0xC4 would otherwise
// widen to 0xFFFFFFC4 and overwrite the higher bytes. The caller makes sure that at + 3 lies
// inside the array.
quint32 Le32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8
        | quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

// Runs the writer with a sink in memory and joins the pieces in the order they arrive, however
// many there are. The tests use the result as the reference for what a file or pipe must hold; an
// error from the writer passes through to the caller.
QByteArray Bytes(ConstPixelView grid)
{
    QByteArray all;
    WriteBitmap(grid, [&all](const std::uint8_t* data, std::size_t size) {
        all.append(reinterpret_cast<const char*>(data), qsizetype(size));
    });
    return all;
}

// The mask keeps setuid, setgid and sticky beside the nine permission bits and drops the file
// type. stat follows links, so a link reports its target's mode. A failed stat gives 0, the same
// as a file without any permission bits.
mode_t ModeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The writer through the policy with the chosen kind of temporary file (SaveBitmap always takes
// the unnamed one where it can).
void Save(ConstPixelView grid, const QString& path, OutputFile::Temporary temporary)
{
    OutputFile out(Native(path), temporary);
    WriteBitmap(grid, [&out](const std::uint8_t* d, std::size_t n) { out.write(d, n); });
    // Only the commit puts the bytes under the target name. If WriteBitmap throws, this line is
    // not reached and the destructor of out discards what was written, which is what
    // dropLeavesNothing checks.
    out.commit();
}

// Tests that mount file systems or make device nodes run only when asked for
// (RAKUNE_TEST_MOUNTS=1, as root), and then in a mount namespace of this process's own (see
// main()): nothing they mount is seen outside it, and it all goes with the process.
bool g_mounts = false;

// A small tmpfs of its own.
class SmallDisk
{
public:
    // g_mounts is tested first, so the system call is not even tried outside the private mount
    // namespace. The result is kept for the destructor, which must not unmount a folder that was
    // never mounted on. Callers skip their test when this returns false.
    bool mount(const char* options)
    {
        mounted_ = g_mounts
            && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options)
                == 0;
        return mounted_;
    }
    // Comes after mount() and after the test has put its files in place, since nothing can be
    // created afterwards. The remount keeps the contents, but the kernel refuses it while a file
    // there is open for writing.
    bool remountReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                   MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
    }
    // This body runs before the member dir_ is destroyed, so the mount is gone by the time
    // QTemporaryDir removes the folder beneath it. MNT_DETACH takes the mount out of the tree at
    // once, even if something still has a file open on it.
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

constexpr const char* kMountsSkipped
    = "mounts and device nodes: set RAKUNE_TEST_MOUNTS=1 and run as root";

} // namespace

class TestBitmapWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    // This folder lasts as long as the test object, so a file name used by several rows, such as
    // exact.bmp, is new for the first row and replaces an existing file in the later ones. Tests
    // that compare whole folder listings make a folder of their own instead.
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void exactBytes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<ColorValue>>("pixels");
        QTest::addColumn<QByteArray>("expected");
        // The 40-byte info header (0x28) for one pixel: width and height 1, one plane, 0x18 or 24
        // bits per pixel. With the 14-byte file header before it the pixels start at 54, which is
        // the 0x36 in the rows below.
        const char* info1x1
            = "28000000 01000000 01000000 0100 1800 00000000 00000000 c40e0000 c40e0000 "
              "00000000 00000000";
        // File size 0x3a is 58: 54 of headers, three colour bytes and one of padding. ColorValue
        // has red in its low byte while the file stores blue, green, red, so 0x000000FF becomes 00
        // 00 ff.
        QTest::addRow("1 x 1 red")
            << 1 << 1 << QList<ColorValue> { 0x000000FF }
            << Hex("424d 3a000000 0000 0000 36000000") + Hex(info1x1) + Hex("0000ff 00");
        // Two pixels take 6 bytes and 2 of padding, so the file has 54 + 2 * 8 = 70 bytes, or
        // 0x46. Four different colours make a swapped row, column or channel visible.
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
        PixelGrid g = Grid(width, height);
        // The list runs from the top row down, the opposite of the order in the file: in the 2 x 2
        // row, i = 2 lands at x = 0, y = 1, and that pixel is the first one written.
        for (int i = 0; i < pixels.size(); ++i)
            g.setPixel(i % width, i / width, pixels[i]);
        const QString file = path(QStringLiteral("exact.bmp"));
        SaveBitmap(g, Native(file));
        QCOMPARE(ReadAll(file).toHex(' '), expected.toHex(' '));
    }

    void sizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("fileSize");
        // Each size is 54 + height * (3 * width + padding), where the padding brings a row up to a
        // multiple of 4. That makes it width % 4: 5 pixels give 15 + 1 = 16 bytes and a file of
        // 70. Widths 3 and 4 both give 12-byte rows, hence the same size of 66.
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
        // The seed comes from the size alone, so a row gets the same pixels in each run and a
        // failure can be repeated.
        QRandomGenerator rng(quint32(width * 31 + height));
        PixelGrid g = Grid(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                g.setPixel(x, y, rng.generate()); // the high byte is not the file's
        QCOMPARE(RowPadding(width), padding);

        const QString file = path(QStringLiteral("size.bmp"));
        SaveBitmap(g, Native(file));
        const QByteArray bytes = ReadAll(file);
        // Has to stay ahead of the reads below: once the length is known to be right, the offsets
        // computed for the header field and the padding lie inside the array.
        QCOMPARE(bytes.size(), fileSize);
        QCOMPARE(Le32(bytes, 2), quint32(fileSize)); // bfSize is the file's length
        QVERIFY(Bytes(g) == bytes); // a sink gets exactly the file's bytes

        // Every padding byte is zero.
        const int rowBytes = 3 * width + padding;
        // For 5 x 1 a row has 16 bytes and its one padding byte is at 54 + 15 = 69, the last of
        // the 70 bytes.
        for (int r = 0; r < height; ++r)
            for (int p = 0; p < padding; ++p)
                QCOMPARE(int(bytes[54 + r * rowBytes + 3 * width + p]), 0);

        // Qt's reader, an independent decoder, sees the same picture.
        const QImage back(file, "BMP");
        // A file that Qt cannot decode gives a null image of size 0 x 0, so it fails here and not
        // in the pixel loop.
        QCOMPARE(back.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb q = back.pixel(x, y);
                // QRgb keeps red in the higher byte and ColorValue in the lowest, so the channels
                // are taken apart and packed again. The grid's side is masked because its high
                // byte is random and has no place in the file. Qt counts y from the top, so rows
                // stored in the wrong order would show up here as well.
                QCOMPARE(MakeColor(quint8(qRed(q)), quint8(qGreen(q)), quint8(qBlue(q))),
                    g.pixel(x, y) & 0x00FFFFFF);
            }
    }

    void highByteIsNeverWritten()
    {
        const QString file = path(QStringLiteral("high.bmp"));
        // From the low byte up this is red 33, green 22 and blue 11. The AA is above them and must
        // not turn up, least of all in the padding byte that follows the pixel.
        const PixelGrid grid = Grid(1, 1, { 0xAA112233 });
        SaveBitmap(grid, Native(file));
        QCOMPARE(ReadAll(file).mid(54).toHex(' '),
            QByteArray("11 22 33 00")); // blue, green, red, padding;
    }

    void savingTwiceGivesTheSameBytes()
    {
        const PixelGrid g = Grid(3, 2, { 1, 2, 3, 4, 5, 6 });
        const PixelGrid before = Grid(3, 2, { 1, 2, 3, 4, 5, 6 });
        SaveBitmap(g, Native(path(QStringLiteral("a.bmp"))));
        SaveBitmap(g, Native(path(QStringLiteral("b.bmp"))));
        SaveBitmap(g, Native(path(QStringLiteral("a.bmp"))));
        QCOMPARE(ReadAll(path(QStringLiteral("a.bmp"))), ReadAll(path(QStringLiteral("b.bmp"))));
        QVERIFY(g == before);
    }

    void sizeFailsBeforeAnyFile_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("kind");
        const int overflow = int(OutputFailure::Kind::Overflow);
        const int empty = int(OutputFailure::Kind::Empty);
        QTest::addRow("3 x width overflows") << 715827883 << 1 << overflow;
        QTest::addRow("row times height overflows") << 20000 << 40000 << overflow;
        QTest::addRow("54 + pixel bytes overflows")
            << 4 << 178956967 << overflow; // 12 * h = 2147483604, + 54 overflows
        QTest::addRow("0 x 0") << 0 << 0 << empty;
        QTest::addRow("0 x 3") << 0 << 3 << empty;
        QTest::addRow("3 x 0") << 3 << 0 << empty;
    }

    void sizeFailsBeforeAnyFile()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, kind);
        // The grid stands for pixels that do not exist: the writer must fail on the header
        // arithmetic, before it looks at a single pixel or at the disk.
        ColorValue nothing = 0;
        const ConstPixelView g(&nothing, { .width = width, .height = height });
        QTemporaryDir folder;
        const QString fresh = folder.filePath(QStringLiteral("new.bmp"));
        const QString existing = folder.filePath(QStringLiteral("old.bmp"));
        QVERIFY(WriteFile(existing, "old contents"));
        for (const QString& file : { fresh, existing }) {
            try {
                SaveBitmap(g, Native(file));
                QFAIL("no size error reported");
            } catch (const OutputFailure& e) {
                QCOMPARE(int(e.kind()), kind);
                QCOMPARE(e.name(), Native(file));
            }
        }
        QVERIFY_THROWS_EXCEPTION(OutputFailure, Bytes(g));
        QCOMPARE(ReadAll(existing), QByteArray("old contents"));
        QCOMPARE(Entries(folder.path()), QStringList { QStringLiteral("old.bmp") });
    }

    void largestFileThatFits()
    {
        // Only the headers are built, so no pixels of that size are needed. One more row would add
        // 12 bytes and give 2147483658, which is the overflow case of the test above. Bytes 2 to 5
        // hold the file size, low byte first.
        const auto h = BitmapHeaders(4, 178956966); // 54 + 12 * h = 2147483646
        QCOMPARE(quint32(h[2]) | quint32(h[3]) << 8 | quint32(h[4]) << 16 | quint32(h[5]) << 24,
            2147483646u);
    }

    // Where the bytes go: the file named, or the file at the end of the links, which stay links;
    // both kinds of temporary file, none left afterwards.
    void targets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("named");
        for (const bool named : { false, true }) {
            const char* how = named ? "named temporary" : "unnamed temporary";
            QTest::addRow("new name, %s", how) << "new.bmp"
                                               << "new.bmp" << named;
            QTest::addRow("existing file, %s", how) << "old.bmp"
                                                    << "old.bmp" << named;
            QTest::addRow("link into another folder, %s", how) << "link.bmp"
                                                               << "other/real.bmp" << named;
            QTest::addRow("chain of links, %s", how) << "chain.bmp"
                                                     << "other/real.bmp" << named;
            QTest::addRow("link through a linked folder, %s", how) << "otherlink/real.bmp"
                                                                   << "other/real.bmp" << named;
        }
    }

    void targets()
    {
        QFETCH(QString, target);
        QFETCH(QString, written);
        QFETCH(bool, named);
        QTemporaryDir folder;
        auto at = [&folder](const QString& name) { return folder.filePath(name); };
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("other")));
        QVERIFY(WriteFile(at(QStringLiteral("old.bmp")), QByteArray(500, 'o')));
        QVERIFY(WriteFile(at(QStringLiteral("other/real.bmp")), QByteArray(500, 'r')));
        // A relative link counts from the folder the link is in, an absolute one does not, and the
        // chain mixes both: chain.bmp leads to chain2.bmp by full path, then to link.bmp and on to
        // other/real.bmp by relative ones.
        QVERIFY(QFile::link(QStringLiteral("other/real.bmp"), at(QStringLiteral("link.bmp"))));
        QVERIFY(QFile::link(QStringLiteral("link.bmp"), at(QStringLiteral("chain2.bmp"))));
        QVERIFY(QFile::link(at(QStringLiteral("chain2.bmp")), at(QStringLiteral("chain.bmp"))));
        QVERIFY(QFile::link(QStringLiteral("other"), at(QStringLiteral("otherlink"))));
        // Taken before the save, then corrected below for the one entry that may change. Comparing
        // whole trees also catches a link replaced by a file or a leftover temporary file.
        QStringList expected = Tree(folder.path());

        const PixelGrid g = Grid(3, 2, { 1, 2, 3, 4, 5, 6 });
        QVERIFY_THROWS_NO_EXCEPTION(Save(
            g, at(target), named ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed));

        QCOMPARE(ReadAll(at(written)), Bytes(g));
        // Links still links, the written file at its new size, nothing else created.
        expected.removeIf([&written](const QString& e) { return e.startsWith(written + ": "); });
        // The 3 x 2 picture has 54 + 2 * 12 = 78 bytes against the 500 of the old file, so old
        // bytes left at the end would show in the size. For new.bmp there was no entry to remove
        // and this only adds one.
        expected << written + QStringLiteral(": file %1").arg(Bytes(g).size());
        expected.sort();
        QCOMPARE(Tree(folder.path()), expected);
    }

    // Refused before anything is written: the reason, and every file and link as it was.
    void refusedTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("system"); // the C library's text, in its locale's encoding
        QTest::addRow("link to nothing")
            << "dangling.bmp"
            << "it is a link to '%1/other/missing.bmp', which does not exist" << false;
        QTest::addRow("link to a link to nothing")
            << "dangling2.bmp"
            << "it is a link to '%1/other/missing.bmp', which does not exist" << false;
        QTest::addRow("missing folder") << "no/such/x.bmp"
                                        << "the folder '%1/no/such' does not exist" << false;
        QTest::addRow("missing folder, name ends in a slash")
            << "newdir/"
            << "the folder '%1/newdir' does not exist" << false;
        QTest::addRow("a folder") << "sub"
                                  << "Is a directory" << true;
        QTest::addRow("a folder, name ends in a slash") << "sub/"
                                                        << "Is a directory" << true;
        QTest::addRow("a file used as a folder") << "sub/keep.bmp/x.bmp"
                                                 << "Not a directory" << true;
        QTest::addRow("a socket")
            << "socket"
            << "it is a socket; only files, character devices and FIFOs are written" << false;
        QTest::addRow("a FIFO nobody reads") << "fifo"
                                             << "no process is reading the FIFO" << false;
        QTest::addRow("read-only file") << "locked.bmp"
                                        << "Permission denied" << true;
        QTest::addRow("link to a read-only file") << "lockedlink.bmp"
                                                  << "Permission denied" << true;
        QTest::addRow("name too long") << QString(300, QLatin1Char('n')) + QStringLiteral(".bmp")
                                       << "File name too long" << true;
        QTest::addRow("empty name") << QString() << "no file name given" << false;
    }

    void refusedTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QFETCH(bool, system);
        QTemporaryDir folder;
        auto at = [&folder](const QString& name) { return folder.filePath(name); };
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("other")));
        QVERIFY(WriteFile(at(QStringLiteral("sub/keep.bmp")), "keep me"));
        QVERIFY(QFile::link(at(QStringLiteral("other/missing.bmp")), at("dangling.bmp")));
        QVERIFY(QFile::link(QStringLiteral("dangling.bmp"), at("dangling2.bmp")));
        QVERIFY(WriteFile(at(QStringLiteral("locked.bmp")), "locked"));
        QVERIFY(::chmod(QFile::encodeName(at("locked.bmp")).constData(), 0444) == 0);
        QVERIFY(QFile::link(QStringLiteral("locked.bmp"), at("lockedlink.bmp")));
        QVERIFY(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0666) == 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(at("socket"));
        QVERIFY(socketPath.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
        QVERIFY(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        const QStringList before = Tree(folder.path());

        const QString full = target.isEmpty() ? QString() : at(target);
        try {
            const PixelGrid grid = Grid(2, 2);
            SaveBitmap(grid, Native(full));
            QFAIL("the save did not fail");
        } catch (const OutputFailure& e) {
            QCOMPARE(e.kind(), OutputFailure::Kind::Open);
            QCOMPARE(QString::fromUtf8(e.what()),
                reason.contains(QLatin1String("%1")) ? reason.arg(folder.path()) : reason);
            QCOMPARE(e.isSystemText(), system);
            QCOMPARE(e.name(), Native(full)); // as given, before any link is followed
        }
        ::close(sock);
        QCOMPARE(Tree(folder.path()), before);
        QCOMPARE(ReadAll(at(QStringLiteral("locked.bmp"))), QByteArray("locked"));
    }

    // A FIFO, or a link to a pipe as /dev/stdout is, gets the bytes a file would have; the node
    // and the link stay what they were.
    void streams_data()
    {
        QTest::addColumn<bool>("viaLink");
        QTest::addRow("FIFO with a reader") << false;
        QTest::addRow("link to a pipe, as /dev/stdout is") << true;
    }

    void streams()
    {
        QFETCH(bool, viaLink);
        QTemporaryDir folder;
        const QString target = folder.filePath(viaLink ? "stdout" : "fifo");
        int readEnd = -1;
        int writeEnd = -1; // held open until the save is done, so the reader waits for the data
        if (viaLink) {
            int ends[2];
            QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
            readEnd = ends[0];
            writeEnd = ends[1];
            // The link leads to a descriptor of this very process, so writeEnd must be open while
            // the save resolves it.
            QVERIFY(QFile::link(QStringLiteral("/proc/self/fd/%1").arg(writeEnd), target));
        } else {
            const QByteArray fifo = QFile::encodeName(target);
            QVERIFY(::mkfifo(fifo.constData(), 0666) == 0);
            // The reading end comes first and without blocking: a plain open would wait here for a
            // writer that this same thread is yet to open. Once a reader exists, opening the
            // writing end returns at once.
            readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(readEnd >= 0);
            writeEnd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
            QVERIFY(writeEnd >= 0);
            // Clears O_NONBLOCK again, so that the reader waits for data instead of getting EAGAIN
            // from an empty FIFO. The close-on-exec flag is kept separately and is not touched.
            QVERIFY(::fcntl(readEnd, F_SETFL, 0) == 0);
        }
        const QStringList before = Tree(folder.path());
        // Must be running before the save starts. The save blocks when the pipe is full, and
        // without someone emptying it the test would hang.
        BackgroundReader reader(readEnd);

        // 700 * 3 = 2100 bytes a row with no padding, so 1050054 bytes in all, while a Linux pipe
        // holds 64 KiB by default.
        const PixelGrid g = Grid(700, 500, { 0x112233, 0x445566 }); // more than a pipe holds
        QVERIFY_THROWS_NO_EXCEPTION(SaveBitmap(g, Native(target)));
        ::close(writeEnd);
        // The reader sees the end of the data only when the last writing descriptor is closed,
        // which is why writeEnd is closed before this waits for the result.
        QVERIFY(reader.finish() == Bytes(g));
        QCOMPARE(Tree(folder.path()), before);
    }

    // The replaced file keeps its permission bits but never setuid, setgid or sticky; a new file
    // gets 0666 less the umask.
    void modes_data()
    {
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<int>("after");
        // 0666 without the bits of 027 is 0640.
        QTest::addRow("new file, umask 027") << -1 << 0640;
        QTest::addRow("0640") << 0640 << 0640;
        // Tells keeping the mode from applying the umask: 027 would take away the read bit for
        // others and leave 0600.
        QTest::addRow("0604") << 0604 << 0604;
        QTest::addRow("setuid 04755") << 04755 << 0755;
        QTest::addRow("setgid 02775") << 02775 << 0775;
        QTest::addRow("sticky 01777") << 01777 << 0777;
        QTest::addRow("all three 07711") << 07711 << 0711;
    }

    void modes()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("画像 結果.bmp"));
        if (before >= 0) {
            QVERIFY(WriteFile(file, QByteArray(500, 'x'))); // longer than the new file
            QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(before)) == 0);
            // chmod can succeed and still drop a bit, as Linux does with setgid when the caller is
            // not in the file's group. Without this check the row would pass or fail for a file
            // that never had the mode it is about.
            if (ModeOf(file) != mode_t(before))
                QSKIP("this file system or user cannot set these bits");
        }
        // Set only after the old file has been prepared, so that it acts on the save alone. The
        // umask belongs to the whole process, hence it is put back before the comparisons, which
        // may leave the function.
        const mode_t oldMask = ::umask(027);
        const PixelGrid grid = Grid(1, 1, { 0x000000FF });
        SaveBitmap(grid, Native(file));
        ::umask(oldMask);
        QCOMPARE(ReadAll(file).size(), 58);
        QCOMPARE(int(ModeOf(file)), after);
        QCOMPARE(Entries(folder.path()), QStringList { QStringLiteral("画像 結果.bmp") });
    }

    void ownerAndGroupKept()
    {
        if (::geteuid() != 0)
            QSKIP("only root may give a file to another owner");
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("theirs.bmp"));
        const QByteArray name = QFile::encodeName(file);
        QVERIFY(WriteFile(file, "theirs"));
        // Plain numbers, so no such user or group needs to exist. They differ from each other so
        // that a swapped owner and group would be noticed.
        QVERIFY(::chown(name.constData(), 4321, 8765) == 0);
        QVERIFY(::chmod(name.constData(), 0640) == 0);
        const PixelGrid grid = Grid(2, 2);
        SaveBitmap(grid, Native(file));
        struct stat st
        {
        };
        QVERIFY(::stat(name.constData(), &st) == 0);
        QCOMPARE(int(st.st_uid), 4321);
        QCOMPARE(int(st.st_gid), 8765);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        const PixelGrid expected = Grid(2, 2);
        QCOMPARE(ReadAll(file), Bytes(expected));
    }

    // An output that is never committed (a failure in the middle of writing) leaves the target as
    // it was and nothing else.
    void dropLeavesNothing_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("named");
        QTest::addRow("new name, unnamed temporary") << false << false;
        QTest::addRow("new name, named temporary") << false << true;
        QTest::addRow("existing file, unnamed temporary") << true << false;
        QTest::addRow("existing file, named temporary") << true << true;
    }

    void dropLeavesNothing()
    {
        QFETCH(bool, existing);
        QFETCH(bool, named);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("out.bmp"));
        if (existing)
            QVERIFY(WriteFile(file, "old"));
        const QStringList before = Tree(folder.path());
        {
            // The inner block ends the life of out without a commit, just as an exception on the
            // way would.
            OutputFile out(Native(file),
                named ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed);
            out.write("partial", 7);
            // The named temporary file lies in the target's own folder and counts as one more
            // entry; the unnamed one has no directory entry at all. The target itself is not yet
            // created or changed at this point.
            QCOMPARE(Entries(folder.path()).size(), before.size() + (named ? 1 : 0));
        }
        QCOMPARE(Tree(folder.path()), before);
        if (existing)
            QCOMPARE(ReadAll(file), QByteArray("old"));
    }

    // Something that appears at a new name while the file is written: a file is replaced, as an
    // existing file would have been (the last one written wins, whatever the timing, also for two
    // names of one file in a batch); a link or a folder is left alone and the save fails.
    void nameTakenDuringTheWrite_data()
    {
        QTest::addColumn<QString>("appears");
        QTest::addColumn<bool>("named");
        QTest::addRow("file, unnamed temporary") << QStringLiteral("file") << false;
        QTest::addRow("file, named temporary") << QStringLiteral("file") << true;
        QTest::addRow("link, unnamed temporary") << QStringLiteral("link") << false;
        QTest::addRow("link, named temporary") << QStringLiteral("link") << true;
        QTest::addRow("folder, unnamed temporary") << QStringLiteral("folder") << false;
        QTest::addRow("folder, named temporary") << QStringLiteral("folder") << true;
    }

    void nameTakenDuringTheWrite()
    {
        QFETCH(QString, appears);
        QFETCH(bool, named);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("out.bmp"));
        const QString other = folder.filePath(QStringLiteral("other"));
        OutputFile out(
            Native(file), named ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed);
        out.write("new", 3);
        if (appears == QLatin1String("file"))
            QVERIFY(WriteFile(file, "meanwhile"));
        else if (appears == QLatin1String("link")) {
            QVERIFY(WriteFile(other, "target"));
            QVERIFY(::symlink("other", QFile::encodeName(file).constData()) == 0);
        } else
            QVERIFY(QDir().mkdir(file));
        QStringList before = Tree(folder.path()); // without the named temporary file, which goes
        before.erase(std::remove_if(before.begin(), before.end(),
                         [](const QString& e) { return e.contains(QLatin1String(".rakune-")); }),
            before.end());
        if (appears == QLatin1String("file")) {
            out.commit();
            QCOMPARE(ReadAll(file), QByteArray("new"));
            QCOMPARE(Entries(folder.path()), QStringList { QStringLiteral("out.bmp") });
        } else {
            try {
                out.commit();
                QFAIL("the commit did not fail");
            } catch (const OutputFailure& e) {
                QCOMPARE(e.name(), Native(file));
            }
            QCOMPARE(Tree(folder.path()), before);
            if (appears == QLatin1String("link"))
                QCOMPARE(ReadAll(other), QByteArray("target"));
        }
    }

    // A process stopped in the middle of a save: the unnamed temporary file goes with it even
    // under SIGKILL; the named one is removed on SIGINT, SIGTERM and SIGHUP, after which the
    // process still ends by that signal.
    void interruptedSaveLeavesNothing_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("signal");
        // SIGKILL cannot be caught, so no handler could remove a named file. It is paired with the
        // unnamed one only, which the kernel frees with its last descriptor.
        QTest::addRow("unnamed, SIGKILL") << false << int(SIGKILL);
        QTest::addRow("named, SIGINT") << true << int(SIGINT);
        QTest::addRow("named, SIGTERM") << true << int(SIGTERM);
        QTest::addRow("named, SIGHUP") << true << int(SIGHUP);
    }

    void interruptedSaveLeavesNothing()
    {
        QFETCH(bool, named);
        QFETCH(int, signal);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("out.bmp"));
        QVERIFY(WriteFile(file, "old"));
        const std::string target = Native(file);
        // Through this pipe the child reports that its partial output exists. Without it the
        // signal might arrive before there is anything to clean up.
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            for (const int s : { SIGINT, SIGTERM, SIGHUP })
                ::signal(s, SIG_DFL); // as a program starts; a test runner may ignore some
            // Has to follow the loop above, which would otherwise reset the handlers installed
            // here. It runs in the child only, so the test process keeps its own signal handling.
            InstallOutputSignalCleanup();
            try {
                OutputFile out(
                    target, named ? OutputFile::Temporary::Named : OutputFile::Temporary::Unnamed);
                out.write("partial", 7);
                // The child leaves by _exit: a return or a normal exit would carry on with the
                // parent's tests or run its cleanup, such as removing the temporary folder that
                // the parent is still using.
                if (::write(ready[1], "r", 1) != 1)
                    ::_exit(3);
                for (;;)
                    ::pause();
            } catch (...) {
                ::_exit(4);
            }
        }
        ::close(ready[1]);
        char c = 0;
        // The parent has closed its copy of the writing end, so a child that ends early gives end
        // of file here, a count of 0, and the test fails instead of waiting forever.
        QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(Entries(folder.path()).size(), named ? 2 : 1);
        ::kill(child, signal);
        int status = 0;
        // Waiting for the end of the child also makes sure that its cleanup is finished before the
        // folder is listed.
        QCOMPARE(::waitpid(child, &status, 0), child);
        // True only if the signal itself ended the process. A handler that cleaned up and then
        // called exit would fail here, although the folder looked right.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal);
        QCOMPARE(Entries(folder.path()), QStringList { QStringLiteral("out.bmp") });
        QCOMPARE(ReadAll(file), QByteArray("old"));
    }

    // A failed write names the output it was opened as (the link, not the device it leads to),
    // with the system's text; no mount needed.
    void writeFailureNamesTheOutput()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        QTemporaryDir folder;
        const QString link = folder.filePath(QStringLiteral("full.bmp"));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
        try {
            const PixelGrid grid = Grid(30, 20);
            SaveBitmap(grid, Native(link));
            QFAIL("the save did not fail");
        } catch (const OutputFailure& e) {
            QCOMPARE(e.kind(), OutputFailure::Kind::Write);
            QCOMPARE(e.errorNumber(), ENOSPC);
            QVERIFY(e.isSystemText());
            QCOMPARE(e.name(), Native(link));
        }
    }

    // A full disk and a read-only file system need a mount of their own.
    void fullOrReadOnlyFileSystem_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addRow("disk full") << false;
        QTest::addRow("read-only file system") << true;
    }

    void fullOrReadOnlyFileSystem()
    {
        QFETCH(bool, readOnly);
        SmallDisk disk;
        if (!disk.mount("size=256k"))
            QSKIP(kMountsSkipped);
        const QString file = disk.path(QStringLiteral("old.bmp"));
        QVERIFY(WriteFile(file, QByteArray(1000, 'o')));
        if (readOnly)
            QVERIFY(disk.remountReadOnly());
        // 300 × 300 is 270 kB: more than the disk holds.
        try {
            const PixelGrid grid = Grid(300, 300);
            SaveBitmap(grid, Native(file));
            QFAIL("the save did not fail");
        } catch (const OutputFailure& e) {
            QCOMPARE(e.errorNumber(), readOnly ? EROFS : ENOSPC);
            QVERIFY(e.isSystemText());
            QCOMPARE(e.name(), Native(file));
            QCOMPARE(QString::fromUtf8(e.what()),
                readOnly ? "Read-only file system" : "No space left on device");
        }
        QCOMPARE(ReadAll(file), QByteArray(1000, 'o'));
        QCOMPARE(Entries(disk.path()), QStringList { QStringLiteral("old.bmp") });
    }

    // Device nodes as /dev has them, made on a tmpfs of the test's own: a character device is
    // written into and stays the same node; a block device is refused.
    void deviceNodes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("error"); // empty: written
        QTest::addRow("null (1:3)") << int(S_IFCHR) << 1 << 3 << QString();
        // This device can be opened but fails each write with ENOSPC, so the row covers an error
        // that comes up after the target has been accepted.
        QTest::addRow("full (1:7)") << int(S_IFCHR) << 1 << 7 << "No space left on device";
        QTest::addRow("block device (7:0)")
            << int(S_IFBLK) << 7 << 0
            << "it is a block device; only files, character devices and FIFOs are written";
    }

    void deviceNodes()
    {
        QFETCH(int, type);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, error);
        SmallDisk disk;
        if (!disk.mount("size=64k"))
            QSKIP(kMountsSkipped);
        const QString node = disk.path(QStringLiteral("node"));
        QVERIFY(::mknod(QFile::encodeName(node).constData(), mode_t(type) | 0666,
                    makedev(unsigned(major), unsigned(minor)))
            == 0);
        QVERIFY(QFile::link(QStringLiteral("node"), disk.path(QStringLiteral("link"))));
        const QStringList before = Tree(disk.path());
        for (const QString& target : { node, disk.path(QStringLiteral("link")) }) {
            try {
                const PixelGrid grid = Grid(30, 20);
                SaveBitmap(grid, Native(target));
                QVERIFY2(error.isEmpty(), qPrintable(target));
            } catch (const OutputFailure& e) {
                QCOMPARE(QString::fromUtf8(e.what()), error);
                QCOMPARE(e.name(), Native(target));
            }
            QCOMPARE(Tree(disk.path()), before);
        }
    }
};

int main(int argc, char* argv[])
{
    // Before any thread exists, so that the whole process enters the namespace.
    if (qEnvironmentVariableIntValue("RAKUNE_TEST_MOUNTS") == 1 && ::geteuid() == 0) {
        // The order matters: only after unshare has succeeded may the mounts be made private, or
        // the change would hit the system's own namespace. The second step is needed because a new
        // namespace still shares mount events with the old one where the mounts were marked
        // shared, and a tmpfs made here would appear outside.
        g_mounts = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // A failure is reported but does not end the run: g_mounts stays false, the mount tests
        // are skipped and the others go on as usual.
        if (!g_mounts)
            std::perror("tst_bitmapwriter: no mount namespace of its own");
    }
    QCoreApplication app(argc, argv);
    TestBitmapWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bitmapwriter.moc"
