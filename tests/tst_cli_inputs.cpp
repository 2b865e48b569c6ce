// SPDX-License-Identifier: MIT
// rakune-cli and the files it reads: the picture formats loaded only where a file needs them,
// inputs that are not regular files, deterministic decoding across processes, names that are not
// UTF-8, names in messages and option errors, admission by memory, too few threads, and Qt's
// warnings reported with the file they belong to.

#include "core/quotedname.h"
#include "tests/support/badpictures.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace testfiles;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray err; // the bytes as written, names included
};

// rakune-cli with `args` as raw bytes (so names need not be UTF-8) and extra environment.
Run RunCli(const QList<QByteArray>& args, const QString& workingDir,
    const QStringList& environment = {}, const QStringList& wrapper = {},
    const QByteArray& program = RAKUNE_CLI)
{
    // QProcess would encode the arguments through UTF-8; bash gets them as bytes instead.
    QByteArray quoted = "exec";
    for (const QString& w : wrapper)
        quoted += " '" + QFile::encodeName(w) + "'";
    quoted += " '" + program + "'";
    for (const QByteArray& a : args) {
        quoted += " $'";
        for (char c : a)
            quoted += "\\x" + QByteArray::number(quint8(c), 16).rightJustified(2, '0');
        quoted += "'";
    }
    QProcess p;
    p.setWorkingDirectory(workingDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& e : environment)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), { QStringLiteral("-c"), QString::fromLatin1(quoted) });
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError() };
}

// A child that runs as nobody (root is not bound by the limits these tests need) may not reach
// the build folder (a clone in a private folder): it runs a copy in a hidden folder of the test's
// own folder, which the test opens to everyone, with the picture-formats module beside it as in
// the build tree.
QByteArray ProgramFor(const QStringList& wrapper, const QString& folder)
{
    if (wrapper.isEmpty() || wrapper.first() != QLatin1String("setpriv"))
        return RAKUNE_CLI;
    const QString copies = QDir(folder).filePath(QStringLiteral(".rakune-cli-for-nobody"));
    const QString copy = QDir(copies).filePath(QStringLiteral("rakune-cli"));
    if (!QFile::exists(copy)) {
        constexpr auto kOpen = QFileDevice::Permissions(0x7755);
        QDir().mkpath(copies);
        QFile::setPermissions(copies, kOpen);
        const QString module = QDir(copies).filePath(QStringLiteral("rakune-formats.so"));
        QFile::copy(QStringLiteral(RAKUNE_FORMATS_MODULE), module);
        QFile::setPermissions(module, kOpen);
        QFile::copy(QStringLiteral(RAKUNE_CLI), copy);
        QFile::setPermissions(copy, kOpen);
    }
    return QFile::encodeName(copy);
}

// Opens a test's folder to the child that runs as nobody the way /tmp is open: sticky, so that
// the picture-formats module of ProgramFor() stays where rakune-cli trusts it.
bool OpenToEveryone(const QString& folder)
{
    return ::chmod(QFile::encodeName(folder).constData(), 01777) == 0;
}

bool WriteRaw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

bool Exists(const QByteArray& path)
{
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0;
}

// A side × side PNG with a shape in it.
QByteArray Png(int side) { return badpic::Encoded(badpic::Sample(side, side), "PNG"); }

// A PNG whose header says width × height, with no pixel data worth the name.
QByteArray HeaderOnlyPng(quint32 width, quint32 height)
{
    auto be32 = [](QByteArray& b, quint32 v) {
        for (int i = 3; i >= 0; --i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto chunk = [&be32](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray out;
        be32(out, quint32(data.size()));
        out += body;
        be32(out, badpic::Crc32(body));
        return out;
    };
    QByteArray ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr += QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit grey
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr)
        + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
}

// A PNG chunk: length, type, data, CRC.
QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    for (int i = 3; i >= 0; --i)
        out.append(char((quint32(data.size()) >> (8 * i)) & 0xFF));
    const QByteArray body = QByteArray(type, 4) + data;
    const quint32 crc = badpic::Crc32(body);
    out += body;
    for (int i = 3; i >= 0; --i)
        out.append(char((crc >> (8 * i)) & 0xFF));
    return out;
}

// A good side × side PNG with an ICC profile chunk whose profile is too short, which libpng
// warns about and skips.
QByteArray PngWithBadProfile(int side)
{
    const QByteArray png = Png(side);
    const QByteArray profile = qCompress(QByteArray(200, '\0')).mid(4); // the zlib stream
    const qsizetype afterHeader = 8 + 12 + 13; // signature, then IHDR
    return png.left(afterHeader) + PngChunk("iCCP", QByteArray("bad\0\0", 5) + profile)
        + png.mid(afterHeader);
}

// A 4 × 2 RGB TIFF with a tag that libtiff does not know, which it warns about.
QByteArray TiffWithUnknownTag()
{
    auto le16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&le16](QByteArray& b, quint32 v) {
        le16(b, v & 0xFFFF);
        le16(b, v >> 16);
    };
    const QByteArray pixels = QByteArray("\x80\x40\x20", 3).repeated(8);
    QByteArray tiff("II*\0", 4);
    le32(tiff, quint32(8 + pixels.size())); // the directory after the pixels
    tiff += pixels;
    const quint32 entries[][3] = { { 256, 3, 4 }, { 257, 3, 2 }, { 258, 3, 8 }, { 259, 3, 1 },
        { 262, 3, 2 }, { 273, 4, 8 }, { 277, 3, 3 }, { 278, 3, 2 },
        { 279, 4, quint32(pixels.size()) }, { 65000, 3, 7 } };
    le16(tiff, std::size(entries));
    for (const auto& e : entries) {
        le16(tiff, e[0]);
        le16(tiff, e[1]);
        le32(tiff, 1);
        le32(tiff, e[2]); // a SHORT sits in the low half
    }
    le32(tiff, 0);
    return tiff;
}

} // namespace

class TestCliInputs : public QObject
{
    Q_OBJECT

private slots:
    // QtGui and the picture formats are loaded only for the files that need them, from where
    // the program is (beside it, or where an install puts them) and from nowhere else; without
    // them a plain BMP is still outlined and every other file fails with the reason.
    void pictureFormatsModule_data()
    {
        QTest::addColumn<QString>("module"); // where the copy's module is: beside, installed, none
        QTest::addColumn<QByteArrayList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("loadsGui");
        // In standard error; %1: the module's path, %2: its folder, %3: the folder above that.
        QTest::addColumn<QByteArray>("error");
        // What is changed once the module is in place: "WHAT MODE" (octal), "WHAT nobody" (its
        // owner) or "WHAT link" (moved and linked to); WHAT is the module, its folder or the
        // folder above that.
        QTest::addColumn<QStringList>("changes");
        const QByteArray cannot
            = "cannot load the picture formats ('%1': cannot open shared object";
        QTest::addRow("plain BMP") << "beside" << QByteArrayList { "-o", "out.bmp", "in.bmp" } << 0
                                   << false << QByteArray() << QStringList();
        QTest::addRow("plain BMP, hex colours")
            << "beside"
            << QByteArrayList { "-e", "f00", "--background=#ffffff", "-o", "out.bmp", "in.bmp" }
            << 0 << false << QByteArray() << QStringList();
        QTest::addRow("PNG") << "beside" << QByteArrayList { "-o", "out.bmp", "in.png" } << 0
                             << true << QByteArray() << QStringList();
        QTest::addRow("PNG, installed layout")
            << "installed" << QByteArrayList { "-o", "out.bmp", "in.png" } << 0 << true
            << QByteArray() << QStringList();
        QTest::addRow("plain BMP, colour names")
            << "beside"
            << QByteArrayList { "-e", "red", "--background", "Navy", "-o", "out.bmp", "in.bmp" }
            << 0 << false << QByteArray() << QStringList();
        QTest::addRow("no module: plain BMP")
            << "none" << QByteArrayList { "-o", "out.bmp", "in.bmp" } << 0 << false << QByteArray()
            << QStringList();
        QTest::addRow("no module: PNG in")
            << "none" << QByteArrayList { "-o", "out.bmp", "in.png" } << 1 << false
            << "'in.png': cannot read picture: " + cannot << QStringList();
        // A plain BMP into a PNG: the quick reader and the program's own PNG writer alone.
        QTest::addRow("no module: PNG out")
            << "none" << QByteArrayList { "-o", "out.png", "in.bmp" } << 0 << false << QByteArray()
            << QStringList();
        QTest::addRow("no module: JPEG out")
            << "none" << QByteArrayList { "-o", "out.jpg", "in.bmp" } << 1 << false
            << "cannot write 'out.jpg': " + cannot << QStringList();
        QTest::addRow("no module: folder")
            << "none" << QByteArrayList { "-r", "-o", ".", "pictures" } << 1 << false
            << "'pictures': " + cannot << QStringList();
        QTest::addRow("no module: colour name")
            << "none" << QByteArrayList { "-e", "navy", "-o", "out.bmp", "in.bmp" } << 0 << false
            << QByteArray() << QStringList();
        QTest::addRow("no module: refused colour name")
            << "none" << QByteArrayList { "-e", "navyish", "-o", "out.bmp", "in.bmp" } << 2 << false
            << QByteArray("--edge-color wants an opaque colour: ") << QStringList();
        // Only from places that root or the user alone can change: the module, its folder and
        // every folder above it (a sticky one as /tmp may be open to all).
        const QByteArrayList png { "-o", "out.bmp", "in.png" };
        const QByteArray refused
            = "'in.png': cannot read picture: cannot load the picture formats ('%1': ";
        QTest::addRow("module of another user")
            << "installed" << png << 1 << false
            << refused + "it belongs to another user (uid 65534))"
            << QStringList { "module nobody" };
        QTest::addRow("group-writable module")
            << "installed" << png << 1 << false << refused + "it is writable by others)"
            << QStringList { "module 0775" };
        QTest::addRow("world-writable module beside the program")
            << "beside" << png << 1 << false << refused + "it is writable by others)"
            << QStringList { "module 0757" };
        QTest::addRow("module a symbolic link")
            << "installed" << png << 1 << false << refused + "it is a symbolic link)"
            << QStringList { "module link" };
        QTest::addRow("group-writable module folder")
            << "installed" << png << 1 << false
            << refused + "the folder '%2' is writable by others)" << QStringList { "folder 0775" };
        QTest::addRow("world-writable program folder")
            << "beside" << png << 1 << false << refused + "the folder '%2' is writable by others)"
            << QStringList { "folder 0777" };
        QTest::addRow("world-writable folder above, not sticky")
            << "installed" << png << 1 << false
            << refused + "the folder '%3' is writable by others)" << QStringList { "above 0777" };
        QTest::addRow("world-writable sticky folder above")
            << "installed" << png << 0 << true << QByteArray() << QStringList { "above 01777" };
        QTest::addRow("sticky folder above, module folder of another user")
            << "installed" << png << 1 << false
            << refused + "the folder '%2' belongs to another user (uid 65534))"
            << QStringList { "above 01777", "folder nobody" };
    }

    void pictureFormatsModule()
    {
        QFETCH(QString, module);
        QFETCH(QByteArrayList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, loadsGui);
        QFETCH(QByteArray, error);
        QFETCH(QStringList, changes);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("bin") && QDir(dir.path()).mkpath("work/pictures"));
        const QString program = dir.filePath("bin/rakune-cli");
        QVERIFY(QFile::copy(QStringLiteral(RAKUNE_CLI), program));
        QVERIFY(QFile::setPermissions(program, QFileDevice::Permissions(0x7700)));
        const QString installed = QDir::cleanPath(
            dir.filePath(QStringLiteral("bin/" RAKUNE_FORMATS_FROM_BINDIR "/rakune-formats.so")));
        const QString modulePath
            = module == "beside" ? dir.filePath("bin/rakune-formats.so") : installed;
        if (module != "none") {
            QVERIFY(QDir().mkpath(QFileInfo(modulePath).path()));
            QVERIFY(QFile::copy(QStringLiteral(RAKUNE_FORMATS_MODULE), modulePath));
        }
        const QString moduleFolder = QFileInfo(modulePath).path();
        const QString above = QFileInfo(moduleFolder).path();
        for (const QString& change : changes) {
            const QString what = change.section(' ', 0, 0);
            const QByteArray path = QFile::encodeName(what == "module" ? modulePath
                    : what == "folder"                                 ? moduleFolder
                                                                       : above);
            const QString how = change.section(' ', 1);
            if (how == "nobody") {
                if (::geteuid() != 0)
                    QSKIP("giving a file to another user needs root");
                QVERIFY(::chown(path.constData(), 65534, gid_t(-1)) == 0);
            } else if (how == "link") {
                QVERIFY(::rename(path.constData(), (path + ".real").constData()) == 0);
                QVERIFY(::symlink((path + ".real").constData(), path.constData()) == 0);
            } else {
                QVERIFY(::chmod(path.constData(), mode_t(how.toUInt(nullptr, 8))) == 0);
            }
        }
        const QString work = dir.filePath("work");
        const QImage picture = badpic::Sample(24, 16);
        QVERIFY(WriteFile(dir.filePath("work/in.bmp"), badpic::Encoded(picture, "BMP")));
        QVERIFY(WriteFile(dir.filePath("work/in.png"), badpic::Encoded(picture, "PNG")));
        QVERIFY(WriteFile(dir.filePath("work/pictures/a.png"), badpic::Encoded(picture, "PNG")));

        // A module in the working folder and on the library path does not count.
        QVERIFY(QFile::copy(
            QStringLiteral(RAKUNE_FORMATS_MODULE), dir.filePath("work/rakune-formats.so")));
        const Run run = RunCli(args, work,
            { QStringLiteral("LD_DEBUG=files"), QStringLiteral("LD_LIBRARY_PATH=") + work }, {},
            QFile::encodeName(program));
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err.contains("libQt6Gui"), loadsGui);
        if (!error.isEmpty())
            QVERIFY2(run.err.contains(QString::fromUtf8(error)
                                          .replace("%1", modulePath)
                                          .replace("%2", moduleFolder)
                                          .replace("%3", above)
                                          .toUtf8()),
                run.err.constData());
        if (exitCode == 0) {
            // The same file as the program in the build tree writes.
            QByteArrayList again = args;
            const qsizetype output = again.indexOf("-o") + 1;
            const QString written = QString::fromUtf8(again[output]);
            again[output] = "again-" + again[output];
            QCOMPARE(RunCli(again, work).exitCode, 0);
            QCOMPARE(ReadAll(dir.filePath("work/" + written)),
                ReadAll(dir.filePath("work/again-" + written)));
        }
    }

    // Not a regular file: refused at once with the reason, given as such or found by -r.
    void notRegularInput()
    {
        QTemporaryDir dir;
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600) == 0);
        const Run single = RunCli({ "pipe.png" }, dir.path());
        QCOMPARE(single.exitCode, 1);
        QVERIFY2(
            single.err.contains("'pipe.png': cannot read picture: is a pipe (FIFO), not a picture "
                                "file"),
            single.err.constData());

        QVERIFY(QDir(dir.path()).mkpath("folder"));
        QVERIFY(WriteFile(dir.filePath("folder/a.png"), Png(8)));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("folder/b.png")).constData(), 0600) == 0);
        const Run walked = RunCli({ "-r", "-q", "folder" }, dir.path());
        QCOMPARE(walked.exitCode, 1);
        QVERIFY2(walked.err.contains("'folder/b.png': cannot read picture: is a pipe (FIFO)"),
            walked.err.constData());
        QVERIFY(QFile::exists(dir.filePath("folder/a-outline.bmp")));
    }

    // The same file gives the same bytes in every process, where Qt's readers leave pixels
    // unwritten.
    void sameBytesEveryRun_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QString>("name");
        for (const badpic::Case& c : badpic::AllCases())
            if (c.name.startsWith(QLatin1String("gif-local-table"))
                || c.name == QLatin1String("cut-rows.bmp"))
                QTest::addRow("%s", qPrintable(c.what)) << c.bytes << c.name;
    }

    void sameBytesEveryRun()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(name), picture));
        QByteArray first;
        for (const char* output : { "1.bmp", "2.bmp", "3.bmp" }) {
            // Different heap sizes in each process move whatever an unwritten pixel would show.
            const Run run = RunCli({ "-o", output, QFile::encodeName(name) }, dir.path(),
                { QStringLiteral("MALLOC_PERTURB_=%1")
                        .arg(int(qstrlen(output)) * 37 + output[0]) });
            QCOMPARE(run.exitCode, 0);
            const QByteArray bytes = ReadAll(dir.filePath(QString::fromLatin1(output)));
            QVERIFY(!bytes.isEmpty());
            if (first.isEmpty())
                first = bytes;
            else
                QVERIFY(bytes == first);
        }
    }

    // Names that are not UTF-8 are used as the bytes they are, as a file and under -r.
    void namesNotUtf8()
    {
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path());
        QVERIFY(WriteRaw(base + "/\xff.png", Png(8)));
        const Run single = RunCli({ "\xff.png" }, dir.path());
        QVERIFY2(single.exitCode == 0, single.err.constData());
        QVERIFY(Exists(base + "/\xff-outline.bmp"));

        const Run missing = RunCli({ "\xfe.png" }, dir.path());
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("''$'\\376''.png': cannot read picture: file not found"),
            missing.err.constData());

        QVERIFY(::mkdir((base + "/in\xe9").constData(), 0755) == 0);
        QVERIFY(WriteRaw(base + "/in\xe9/\xff\xfe.png", Png(8)));
        QVERIFY(WriteRaw(base + "/in\xe9/ok.png", Png(8)));
        QVERIFY(QDir(dir.path()).mkpath("out"));
        const Run walked = RunCli({ "-r", "-o", "out", "in\xe9" }, dir.path());
        QVERIFY2(walked.exitCode == 0, walked.err.constData());
        QVERIFY2(walked.err.contains("2 of 2 files written"), walked.err.constData());
        QVERIFY(Exists(base + "/out/\xff\xfe-outline.bmp"));
        QVERIFY(Exists(base + "/out/ok-outline.bmp"));

        // An output folder and a PNG output named in such bytes.
        QVERIFY(::mkdir((base + "/out\xfd").constData(), 0755) == 0);
        const Run intoFolder = RunCli({ "-r", "-o", "out\xfd", "in\xe9" }, dir.path());
        QVERIFY2(intoFolder.exitCode == 0, intoFolder.err.constData());
        QVERIFY(Exists(base + "/out\xfd/\xff\xfe-outline.bmp"));
        const Run png = RunCli({ "-o", "\xfc.png", "\xff.png" }, dir.path());
        QVERIFY2(png.exitCode == 0, png.err.constData());
        QVERIFY(Exists(base + "/\xfc.png"));
    }

    // Every name in a message is one shell word for its bytes, quoted and escaped as GNU tools
    // quote names in their diagnostics: no escape sequence of a name reaches the terminal, and
    // a name with a space or a newline stays one name. Each row: a name (ending in a printable
    // character, so that a suffix goes inside its last quotes) and that name quoted.
    void namesInMessages_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("quoted");
        QTest::addRow("plain") << QByteArray("plain") << QByteArray("'plain'");
        QTest::addRow("space") << QByteArray("a b") << QByteArray("'a b'");
        QTest::addRow("quote") << QByteArray("it's") << QByteArray("'it'\\''s'");
        QTest::addRow("escape sequence")
            << QByteArray("a\033[31mb") << QByteArray("'a'$'\\033''[31mb'");
        QTest::addRow("newline") << QByteArray("one\ntwo") << QByteArray("'one'$'\\n''two'");
        QTest::addRow("byte that is not UTF-8") << QByteArray("a\xff"
                                                              "b")
                                                << QByteArray("'a'$'\\377''b'");
        QTest::addRow("Japanese") << QByteArray("ラクネ 画像") << QByteArray("'ラクネ 画像'");
        QTest::addRow("C1 control in UTF-8") << QByteArray("a\xc2\x9b"
                                                           "b")
                                             << QByteArray("'a'$'\\302\\233''b'");
        QTest::addRow("shell characters, kept inside the quotes")
            << QByteArray("$(x) `y` \\ \"z\"") << QByteArray("'$(x) `y` \\ \"z\"'");
    }

    void namesInMessages()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, quoted);
        // The quoted name with `before` after its opening quote and `after` before its closing one.
        auto around = [&quoted](const QByteArray& before, const QByteArray& after) {
            return "'" + before + quoted.mid(1, quoted.size() - 2) + after + "'";
        };
        const QByteArray input = around("", ".bmp");
        QTemporaryDir dir;
        const QByteArray base = QFile::encodeName(dir.path());

        // A missing input, and an option error naming the output.
        Run run = RunCli({ name + ".bmp" }, dir.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "rakune-cli: " + input + ": cannot read picture: file not found\n");
        run = RunCli({ "-o", name + ".bmp", "z.bmp", "y.bmp" }, dir.path());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err,
            "rakune-cli: with several inputs, --output must be an existing folder: " + input
                + "\nTry 'rakune-cli --help' for more information.\n");

        // The line of each written file. (QTemporaryDir cannot remove names that are not UTF-8.)
        const std::unique_ptr<void, std::function<void(void*)>> removeNamed(
            &dir, [&base, &name](void*) {
                ::unlink((base + "/" + name + ".bmp").constData());
                ::unlink((base + "/" + name + "-outline.bmp").constData());
            });
        QVERIFY(WriteRaw(base + "/" + name + ".bmp", Png(8)));
        QVERIFY(WriteRaw(base + "/z.bmp", Png(8)));
        run = RunCli({ name + ".bmp", "z.bmp" }, dir.path());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(
            run.err.startsWith("rakune-cli: [1/2] " + input + " -> " + around("./", "-outline.bmp")
                + "\nrakune-cli: [2/2] 'z.bmp' -> './z-outline.bmp'\nrakune-cli: 2 of 2 "),
            run.err.constData());

        // The input kept from being its own output.
        run = RunCli({ "-o", name + ".bmp", name + ".bmp" }, dir.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
            "rakune-cli: " + input + ": output " + input
                + " is an input file; not overwriting it\n");

        // The output policy's reasons name their paths too: a missing folder, a link to nothing.
        run = RunCli({ "-o", name + "/x.bmp", "z.bmp" }, dir.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
            "rakune-cli: 'z.bmp': cannot write " + around("", "/x.bmp") + ": the folder " + quoted
                + " does not exist\n");
        QVERIFY(::symlink((name + "/gone.bmp").constData(), (base + "/link.bmp").constData()) == 0);
        run = RunCli({ "-o", "link.bmp", "z.bmp" }, dir.path());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
            "rakune-cli: 'z.bmp': cannot write 'link.bmp': it is a link to "
                + around("./", "/gone.bmp") + ", which does not exist\n");
    }

    // The quoting read back by a shell gives the bytes of the name, for names that end or start
    // in what needs escaping too, and for escapes in a row.
    void quotedNameIsAShellWord_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("quoted");
        QTest::addRow("empty") << QByteArray() << QByteArray("''");
        QTest::addRow("starts with an escape")
            << QByteArray("\033x") << QByteArray("''$'\\033''x'");
        QTest::addRow("ends with an escape") << QByteArray("x\033") << QByteArray("'x'$'\\033'");
        QTest::addRow("escapes in a row") << QByteArray("a\t\r\x7f"
                                                        "b")
                                          << QByteArray("'a'$'\\t\\r\\177''b'");
        QTest::addRow("quotes only") << QByteArray("''") << QByteArray("''\\'''\\'''");
        QTest::addRow("UTF-8 cut short") << QByteArray("\xe3\x81") << QByteArray("''$'\\343\\201'");
        QTest::addRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("''$'\\300\\257'");
        QTest::addRow("no-break space stays") << QByteArray("a\xc2\xa0"
                                                            "b")
                                              << QByteArray("'a\xc2\xa0"
                                                            "b'");
    }

    void quotedNameIsAShellWord()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, quoted);
        const std::string got = QuoteNameBytes(name.toStdString());
        QCOMPARE(QByteArray::fromStdString(got), quoted);
        // The word goes to the shell as the bytes it is, on standard input.
        QProcess eval;
        eval.start(QStringLiteral("bash"),
            { QStringLiteral("-c"), QStringLiteral("eval \"printf %s $(cat)\"") });
        eval.write(QByteArray::fromStdString(got));
        eval.closeWriteChannel();
        QVERIFY(eval.waitForFinished(30000));
        QCOMPARE(eval.readAllStandardOutput(), name);
    }

    // An argument QCommandLineParser refuses gets what GNU tools say about it; one that names a
    // file gets the two ways to give it as an input, and both work.
    void unknownOptions_data()
    {
        QTest::addColumn<QByteArrayList>("args");
        QTest::addColumn<QByteArray>("message");
        const QByteArray hint = "To outline the file '-dash.png', write rakune-cli -- "
                                "'-dash.png' or rakune-cli './-dash.png'.\n";
        QTest::addRow("a file name starting with -")
            << QByteArrayList { "-dash.png" } << "rakune-cli: invalid option -- 'd'\n" + hint;
        QTest::addRow("an unknown letter after known ones") << QByteArrayList { "-qx",
            "a.png" } << QByteArray("rakune-cli: invalid option -- 'x'\n");
        QTest::addRow("a control character as the letter") << QByteArrayList { "-\033",
            "a.png" } << QByteArray("rakune-cli: invalid option -- ''$'\\033'\n");
        QTest::addRow("an unknown long option") << QByteArrayList { "--colour=red", "a.png" }
                                                << QByteArray("rakune-cli: unrecognized option "
                                                              "'--colour=red'\n");
        QTest::addRow("a value for a flag") << QByteArrayList { "--quiet=yes",
            "a.png" } << QByteArray("rakune-cli: option '--quiet' doesn't allow an argument\n");
        QTest::addRow("no value for a long option") << QByteArrayList { "a.png",
            "--output" } << QByteArray("rakune-cli: option '--output' requires an argument\n");
        QTest::addRow("no value for a short option in a cluster") << QByteArrayList { "a.png",
            "-qj" } << QByteArray("rakune-cli: option requires an argument -- 'j'\n");
        QTest::addRow("the value of -o is not an option, the next argument is")
            << QByteArrayList { "-o", "-x.bmp", "-k" }
            << QByteArray("rakune-cli: invalid option -- 'k'\n");
    }

    void unknownOptions()
    {
        QFETCH(QByteArrayList, args);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("-dash.png"), Png(8)));
        const Run run = RunCli(args, dir.path());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, message + "Try 'rakune-cli --help' for more information.\n");
        if (!message.contains("-dash.png"))
            return;
        for (const QByteArrayList& named :
            { QByteArrayList { "--", "-dash.png" }, QByteArrayList { "./-dash.png" } }) {
            QFile::remove(dir.filePath("-dash-outline.bmp"));
            const Run advised = RunCli(named, dir.path());
            QVERIFY2(advised.exitCode == 0, advised.err.constData());
            QVERIFY(QFile::exists(dir.filePath("-dash-outline.bmp")));
        }
    }

    // -r reports what it cannot take instead of leaving it out.
    void unreadableFolderReported()
    {
        QTemporaryDir dir;
        QVERIFY(OpenToEveryone(dir.path()));
        QVERIFY(QDir(dir.path()).mkpath("in/locked"));
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("in")).constData(), 0777) == 0);
        QVERIFY(WriteFile(dir.filePath("in/a.png"), Png(8)));
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("in/locked")).constData(), 0) == 0);
        // Root reads every folder: the child runs as nobody then.
        const QStringList asNobody = ::geteuid() == 0
            ? QStringList { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups") }
            : QStringList();
        const Run run = RunCli(
            { "-r", "-q", "in" }, dir.path(), {}, asNobody, ProgramFor(asNobody, dir.path()));
        ::chmod(QFile::encodeName(dir.filePath("in/locked")).constData(), 0755);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("'in/locked': cannot read the folder"), run.err.constData());
    }

    // A file that can never fit is refused before decoding, with its size in the message:
    // by the figure a test sets, and under a real address space limit.
    void memoryRefusalNamesTheSize_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("wrapper");
        QTest::addColumn<QByteArray>("available");
        QTest::addRow("test figure")
            << QStringList { QStringLiteral("RAKUNE_TEST_AVAILABLE_MEMORY=1000000000") }
            << QStringList() << QByteArray("; 953 MB available");
        QTest::addRow("RLIMIT_AS")
            << QStringList()
            << QStringList { QStringLiteral("prlimit"), QStringLiteral("--as=1000000000") }
            << QByteArray(" MB available");
    }

    void memoryRefusalNamesTheSize()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, wrapper);
        QFETCH(QByteArray, available);
        if (!wrapper.isEmpty() && UnderAddressSanitizer())
            QSKIP(
                "an address-space limit cannot be combined with AddressSanitizer's shadow memory");
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("huge.png"), HeaderOnlyPng(40000, 40000)));
        const Run run = RunCli({ "huge.png" }, dir.path(), environment, wrapper);
        QCOMPARE(run.exitCode, 1);
        // 40000 × 40000 × 5 bytes and 12 MB for a PNG that Qt's reader decodes into the picture
        QVERIFY2(
            run.err.startsWith("rakune-cli: 'huge.png': not enough memory: needs about 7642 MB "
                               "for 40000 × 40000; "),
            run.err.constData());
        QVERIFY2(run.err.trimmed().endsWith(available), run.err.constData());
        QVERIFY(!run.err.contains("0 × 0"));
        QVERIFY(!QFile::exists(dir.filePath("huge-outline.bmp")));
    }

    // Under a memory budget, files wait for memory instead of failing: the same files are
    // written, with the same bytes and messages, for every number of jobs.
    void jobsDoNotChangeWhatIsWritten()
    {
        QTemporaryDir dir;
        QList<QByteArray> inputs;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("p%1.png").arg(i);
            QVERIFY(WriteFile(dir.filePath(name), Png(i == 3 ? 2400 : 600 + 10 * i)));
            inputs << QFile::encodeName(name);
        }
        // 600² × 5 and 12 MB are about 14 MB: two fit at a time; 2400² (40 MB) never does.
        const QStringList budget { QStringLiteral("RAKUNE_TEST_AVAILABLE_MEMORY=40000000") };
        QByteArray firstErr;
        QList<QByteArray> firstFiles;
        for (const char* jobs : { "1", "3", "6" }) {
            for (int i = 0; i < 6; ++i)
                QFile::remove(dir.filePath(QStringLiteral("p%1-outline.bmp").arg(i)));
            const Run run
                = RunCli(QList<QByteArray> { "-q", "-j", jobs } + inputs, dir.path(), budget);
            QCOMPARE(run.exitCode, 1);
            QList<QByteArray> files;
            for (int i = 0; i < 6; ++i)
                files << ReadAll(dir.filePath(QStringLiteral("p%1-outline.bmp").arg(i)));
            QVERIFY(files[3].isEmpty());
            for (int i : { 0, 1, 2, 4, 5 })
                QVERIFY(!files[i].isEmpty());
            if (firstFiles.isEmpty()) {
                firstFiles = files;
                firstErr = run.err;
                QVERIFY2(run.err.contains("'p3.png': not enough memory: needs about 40 MB for "
                                          "2400 × 2400; 38 MB available"),
                    run.err.constData());
            } else {
                QCOMPARE(files, firstFiles);
                QCOMPARE(run.err, firstErr);
            }
        }
    }

    // When no more threads may be started, the run goes on with what it has and says so once;
    // a worker that cannot start a thread to commit its file commits it itself. The files are
    // the same as without a limit.
    void threadsThatCannotStart_data()
    {
        QTest::addColumn<int>("threads"); // allowed to the process, its main thread included
        QTest::addColumn<QByteArray>("notice");
        QTest::addRow("no worker") << 1 << QByteArray("rakune-cli: cannot start worker threads");
        QTest::addRow("one worker, no committer")
            << 2 << QByteArray("rakune-cli: could start only 1 of 4 worker threads");
        QTest::addRow("every worker, some committers") << 6 << QByteArray();
    }

    void threadsThatCannotStart()
    {
        QFETCH(int, threads);
        QFETCH(QByteArray, notice);
        QTemporaryDir dir;
        QVERIFY(OpenToEveryone(dir.path()));
        // Plain BMP files, which rakune-cli reads without the picture-formats module: in a user
        // namespace of its own (below) the system's folders belong to a user it does not know,
        // so it would rightly refuse that module.
        QList<QByteArray> inputs;
        for (int i = 0; i < 6; ++i) {
            QVERIFY(WriteFile(dir.filePath(QStringLiteral("t%1.bmp").arg(i)),
                badpic::Encoded(badpic::Sample(32 + i, 32 + i), "BMP")));
            inputs << QByteArray("t") + QByteArray::number(i) + ".bmp";
        }
        const QStringList noLeakCheck { QStringLiteral("ASAN_OPTIONS=detect_leaks=0") };
        const Run free = RunCli(QList<QByteArray> { "-q", "-j", "4" } + inputs, dir.path());
        QVERIFY2(free.exitCode == 0, free.err.constData());
        QList<QByteArray> expected;
        for (int i = 0; i < 6; ++i)
            expected << ReadAll(dir.filePath(QStringLiteral("t%1-outline.bmp").arg(i)));
        for (int i = 0; i < 6; ++i)
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("t%1-outline.bmp").arg(i))));

        // RLIMIT_NPROC does not bind root: the child runs as nobody then. It counts every
        // process of the user, so the child gets a user namespace of its own, where only its own
        // threads count (the other tests, the shell, the desktop, and under root the other
        // tests' processes run as nobody would fill it).
        const QStringList asNobody = ::geteuid() == 0
            ? QStringList { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups") }
            : QStringList();
        const QStringList ownNamespace = asNobody
            + QStringList { QStringLiteral("unshare"), QStringLiteral("--map-current-user") };
        // A shell and one child: two processes, which only a namespace's own count allows.
        const QStringList probe = ownNamespace
            + QStringList { QStringLiteral("prlimit"), QStringLiteral("--nproc=2"),
                  QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("(exit 0) && exit 0") };
        const bool own = QProcess::execute(probe.first(), probe.mid(1)) == 0;
        if (!own && ::geteuid() != 0)
            QSKIP("no user namespace here whose own processes alone the limit counts");
        // Without one, root's child runs as nobody among nobody's other processes, as before.
        const QStringList wrapper = (own ? ownNamespace : asNobody)
            + QStringList { QStringLiteral("prlimit"), QStringLiteral("--nproc=%1").arg(threads) };
        // (The leak checker of the sanitizer build needs a thread of its own at exit.)
        const Run run = RunCli(QList<QByteArray> { "-q", "-j", "4" } + inputs, dir.path(),
            noLeakCheck, wrapper, ProgramFor(wrapper, dir.path()));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.err.count("worker threads"), notice.isEmpty() ? 0 : 1);
        QVERIFY2(run.err.startsWith(notice), run.err.constData());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(ReadAll(dir.filePath(QStringLiteral("t%1-outline.bmp").arg(i))), expected[i]);
    }

    // Commits into one folder at the same time share its syncs; when such a shared sync fails,
    // every file whose name it was to make durable is reported failed, none as written.
    void failedFolderSyncFailsEveryFileItCovers()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
        QList<QByteArray> inputs { "-j", "6", "-o", "out/" };
        for (int i = 0; i < 6; ++i) {
            QVERIFY(WriteFile(dir.filePath(QStringLiteral("f%1.png").arg(i)), Png(30 + i)));
            inputs << QByteArray("f") + QByteArray::number(i) + ".png";
        }
        const QStringList environment { QStringLiteral("LD_PRELOAD=" RAKUNE_FAIL_FSYNC),
            QStringLiteral("RAKUNE_TEST_FAIL_FOLDER_FSYNC=300"),
            QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0") };
        const Run run = RunCli(inputs, dir.path(), environment);
        QCOMPARE(run.exitCode, 1);
        for (int i = 0; i < 6; ++i) {
            const QByteArray line = "rakune-cli: 'f" + QByteArray::number(i)
                + ".png': cannot write 'out/f" + QByteArray::number(i)
                + "-outline.bmp': Input/output error\n";
            QVERIFY2(run.err.contains(line), run.err.constData());
        }
        QVERIFY2(run.err.contains("rakune-cli: 0 of 6 files written"), run.err.constData());
    }

    // A file whose sync fails fails alone, where it stands in the report, whether it is
    // committed on the worker (-j 1) or beside the work on the next file (-j 4): no file and no
    // temporary file is left for it, and a file it would have replaced stays as it was.
    void failedSyncFailsThatFileAlone_data()
    {
        QTest::addColumn<bool>("replaces");
        QTest::addRow("new file") << false;
        QTest::addRow("replaced file") << true;
    }

    void failedSyncFailsThatFileAlone()
    {
        QFETCH(bool, replaces);
        QTemporaryDir dir;
        QList<QByteArray> inputs;
        for (int i = 0; i < 6; ++i) {
            QVERIFY(WriteFile(dir.filePath(QStringLiteral("s%1.png").arg(i)), Png(40 + i)));
            inputs << QByteArray("s") + QByteArray::number(i) + ".png";
        }
        const int side = 40 + 2; // s2.png's output: 24-bit rows padded to 4 bytes
        const QString failSize = QString::number(54 + side * ((3 * side + 3) / 4 * 4));
        const QStringList environment { QStringLiteral("LD_PRELOAD=" RAKUNE_FAIL_FSYNC),
            QStringLiteral("RAKUNE_TEST_FAIL_FSYNC_SIZE=") + failSize,
            QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0") };
        const QString failing = dir.filePath(QStringLiteral("s2-outline.bmp"));
        for (const char* jobs : { "1", "4" }) {
            for (int i = 0; i < 6; ++i)
                QFile::remove(dir.filePath(QStringLiteral("s%1-outline.bmp").arg(i)));
            if (replaces)
                QVERIFY(WriteFile(failing, "the old file"));
            const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            const Run run
                = RunCli(QList<QByteArray> { "-j", jobs } + inputs, dir.path(), environment);
            QCOMPARE(run.exitCode, 1);
            // The report without its closing line, which gives the time taken.
            QByteArray report = run.err;
            report.chop(report.size() - report.lastIndexOf("rakune-cli: 5 of 6 files written"));
            QByteArray expected;
            for (int i = 0; i < 6; ++i)
                expected += i == 2
                    ? "rakune-cli: 's2.png': cannot write './s2-outline.bmp': Input/output error\n"
                    : "rakune-cli: [" + QByteArray::number(i + 1) + "/6] 's" + QByteArray::number(i)
                        + ".png' -> './s" + QByteArray::number(i) + "-outline.bmp'\n";
            QCOMPARE(report, expected);
            if (replaces)
                QCOMPARE(ReadAll(failing), QByteArray("the old file"));
            else
                QVERIFY(!QFile::exists(failing));
            QStringList after = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            for (int i : { 0, 1, 3, 4, 5 })
                QVERIFY(after.removeOne(QStringLiteral("s%1-outline.bmp").arg(i)));
            QCOMPARE(after, before);
        }
    }

    // --no-sync never waits for the disk, so a sync that would fail cannot stop it, while a
    // default run still fails and leaves nothing; what --no-sync writes is byte for byte what a
    // synced run writes, through the BMP writer and through the picture formats alike.
    void noSyncSkipsTheSync_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("noSync");
        QTest::addRow("bmp, synced") << QByteArray("out.bmp") << false;
        QTest::addRow("bmp, --no-sync") << QByteArray("out.bmp") << true;
        QTest::addRow("png, synced") << QByteArray("out.png") << false;
        QTest::addRow("png, --no-sync") << QByteArray("out.png") << true;
    }

    void noSyncSkipsTheSync()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, noSync);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("in.png")), Png(37)));
        const Run synced = RunCli({ "-o", "ref-" + output, "in.png" }, dir.path());
        QVERIFY2(synced.exitCode == 0, synced.err.constData());
        const QByteArray expected = ReadAll(dir.filePath(QString::fromLatin1("ref-" + output)));
        QVERIFY(!expected.isEmpty());

        const QStringList environment { QStringLiteral("LD_PRELOAD=" RAKUNE_FAIL_FSYNC),
            QStringLiteral("RAKUNE_TEST_FAIL_FSYNC_SIZE=") + QString::number(expected.size()),
            QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0") };
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QList<QByteArray> args { "-o", output, "in.png" };
        if (noSync)
            args.prepend("--no-sync");
        const Run run = RunCli(args, dir.path(), environment);
        const QString written = dir.filePath(QString::fromLatin1(output));
        if (noSync) {
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QCOMPARE(ReadAll(written), expected);
        } else {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(output + "': Input/output error"), run.err.constData());
            QVERIFY(!QFile::exists(written));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
        }
    }

    // What libpng and libtiff say about a file (through Qt, or straight from the library) comes
    // with that file's name, also among many files on many threads.
    void libraryWarningsNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QByteArray>("warning");
        QTest::addRow("libpng: a bad profile")
            << "odd.png" << PngWithBadProfile(24) << QByteArray("libpng warning: iCCP: ");
        QTest::addRow("libtiff: an unknown tag")
            << "odd.tif" << TiffWithUnknownTag()
            << QByteArray("libtiff warning: TIFFReadDirectory: Unknown field with tag 65000");
    }

    void libraryWarningsNamed()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, warning);
        if (name.endsWith(".tif") && !QImageReader::supportedImageFormats().contains("tiff"))
            QSKIP("no TIFF reader here");
        QTemporaryDir dir;
        QList<QByteArray> inputs;
        for (int i = 0; i < 12; ++i) {
            const QString good = QStringLiteral("g%1.png").arg(i);
            QVERIFY(WriteFile(dir.filePath(good), Png(16 + i)));
            inputs << QFile::encodeName(good);
            if (i == 6) {
                QVERIFY(WriteFile(dir.filePath(name), picture));
                inputs << QFile::encodeName(name);
            }
        }
        for (const char* output : { "bmp", "tiff" }) {
            const Run run = RunCli(
                QList<QByteArray> { "-q", "-j", "8", "--format", output } + inputs, dir.path());
            QVERIFY2(run.exitCode == 0, run.err.constData());
            const QByteArray named = "rakune-cli: '" + QFile::encodeName(name) + "': warning: ";
            QVERIFY2(run.err.contains(named + warning), run.err.constData());
            for (const QByteArray& line : run.err.trimmed().split('\n'))
                QVERIFY2(line.startsWith(named), run.err.constData());
        }
    }

    // Qt's warnings come with the name of the file they are about, in the order of the inputs,
    // whatever the number of jobs.
    void warningsNamedInOrder()
    {
        QTemporaryDir dir;
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            badpic::Sample(64, 64).save(&buffer, "JPEG");
        }
        QList<QByteArray> inputs;
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("w%1.jpg").arg(i);
            // Every other one broken: its decoder warns.
            QVERIFY(WriteFile(dir.filePath(name), i % 2 ? jpeg.left(400) : jpeg));
            inputs << QFile::encodeName(name);
        }
        QByteArray first;
        for (const char* jobs : { "1", "5" }) {
            const Run run = RunCli(QList<QByteArray> { "-q", "-j", jobs } + inputs, dir.path());
            QCOMPARE(run.exitCode, 1);
            const QList<QByteArray> lines = run.err.trimmed().split('\n');
            QVERIFY(!lines.isEmpty());
            int last = -1;
            for (const QByteArray& line : lines) {
                QVERIFY2(line.startsWith("rakune-cli: 'w"), line.constData());
                const int index = line.at(14) - '0';
                QVERIFY2(index == 1 || index == 3, line.constData());
                QVERIFY(index >= last);
                last = index;
            }
            QVERIFY(run.err.contains("'w1.jpg': warning: "));
            if (first.isEmpty())
                first = run.err;
            else
                QCOMPARE(run.err, first);
        }
    }
};

QTEST_GUILESS_MAIN(TestCliInputs)
#include "tst_cli_inputs.moc"
