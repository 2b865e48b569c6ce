// SPDX-License-Identifier: MIT
// rakune-cli as a shell user meets it: --version, --help, colours, output formats by name,
// standard input and output in a pipeline, write errors on standard output, closed standard
// descriptors, the file size limit and broken pipes, the manual pages and the bash completion.

#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace textpic;
using testfiles::ProgramResult;
using testfiles::ReadAll;
using testfiles::RunProgram;
using testfiles::RunRakuneCli;

namespace {

const QString kCompletion = QStringLiteral(RAKUNE_SOURCE_DIR "/resources/completion/rakune-cli");
// The pages as CMake made them from their templates.
const QString kManualFolder = QStringLiteral(RAKUNE_MANUAL_DIR);

// A 16 × 16 sprite: transparent around an opaque blue block at (5, 5)-(10, 10) with a red pixel.
QImage Sprite()
{
    // Straight ARGB keeps alpha 0 apart from any colour, so the corners are really transparent and
    // not white.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    // The bounds stop at 11, which gives a 6 × 6 block with five clear pixels on each side. An
    // outline one pixel wide therefore has room, and (5, 4), just above the block's corner, is a
    // place where it must show.
    for (int y = 5; y < 11; ++y)
        for (int x = 5; x < 11; ++x)
            image.setPixel(x, y, qRgb(20, 40, 200));
    // Mirroring a 16 pixel wide picture maps 5..10 onto itself, so the block alone could not show
    // a flip. The red pixel would move from 7 to 8 and give it away.
    image.setPixel(7, 7, qRgb(255, 0, 0));
    return image;
}

// Decodes from memory, so the format is found from the content and no file name can hint at it.
// Bytes that cannot be read give a null image, which the callers' comparisons of size or format
// then catch.
QImage Decoded(const QByteArray& bytes, QByteArray* format = nullptr)
{
    QBuffer buffer;
    // The data has to be set while the buffer is closed; QBuffer ignores setData() once it is
    // open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before read(): the reader looks at the start of the data for it, and reading moves
    // past that.
    if (format)
        *format = reader.format();
    // One common pixel format makes == depend on the pixels and not on how each reader stores
    // them. Normalised() needs it too: in an indexed image, a pixel value of 0 would be a palette
    // index.
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

// The pixels with every fully transparent one as 0, whatever colour it hides.
QImage Normalised(QImage image)
{
    // The image came by value, so these writes detach it and leave the caller's copy as it was.
    // For example 0x00FFFFFF and 0x00102030 both become 0, while a pixel with any opacity keeps
    // its colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 0)
                image.setPixel(x, y, 0);
    return image;
}

// Asks the Qt of the test process, whose answer depends on the installed plugins. The names are
// lower case, so callers must lower the case of a suffix first.
bool CanWrite(const QByteArray& format)
{
    return QImageWriter::supportedImageFormats().contains(format);
}

// Runs the completion function on the words, the last one being completed.
QStringList Completions(const QStringList& words, const QString& workingDir)
{
    // With bash -c, the argument after the script becomes $0, here the completion file. Each word
    // is put in single quotes so that "=" and an empty word stay elements of their own; a word
    // must not contain a single quote itself.
    QString script = QStringLiteral("source \"$0\"; COMP_WORDS=(");
    for (const QString& word : words)
        script += QLatin1Char('\'') + word + QStringLiteral("' ");
    // COMP_CWORD counts from 0, so four words give 3, the last one. With no candidates printf
    // still prints one empty line, which the split below drops, so the result is an empty list.
    script += QStringLiteral("); COMP_CWORD=%1; _rakune_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
                  .arg(words.size() - 1);
    const auto r = RunProgram(
        QStringLiteral("bash"), { QStringLiteral("-c"), script, kCompletion }, workingDir);
    // A failing script is only logged here, to explain the mismatch; the comparison in the calling
    // test is what decides.
    if (r.exitCode != 0 || !r.err.isEmpty())
        qWarning("completion: %d %s", r.exitCode, qPrintable(r.err));
    // Sorted because the order of the candidates is not under test. Lists expected by callers have
    // to be in sorted order as well.
    QStringList found = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    found.sort();
    return found;
}

// The long options that --help lists, in its order.
QStringList HelpOptions()
{
    const QString help = RunRakuneCli({ QStringLiteral("--help") }).out;
    // Matches the option column alone: two spaces, then "-h, " or four spaces, then the name. "
    // -h, --help" gives "help" and "      --version" gives "version", while an option named inside
    // a description or an example is passed over. A change to the indentation of --help has to be
    // followed here.
    static const QRegularExpression option(
        QStringLiteral("^  (?:-\\w, |    )--([a-z-]+)"), QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = option.globalMatch(help); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

// Runs rakune-cli with its standard output a pipe whose reader is gone before it starts, and
// SIGPIPE at its default action, as a shell pipeline gives it once the reader (head -c 10) has
// ended: the exit status (-1 when a signal ended it) and standard error.
QPair<int, QString> RunIntoClosedPipe(const QStringList& args)
{
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return { -2, QString() };
    ::close(out[0]);
    std::vector<QByteArray> bytes { QByteArray(RAKUNE_CLI) };
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    argv.reserve(bytes.size() + 1);
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, qsizetype(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(text) };
}

// A legacy locale of our own, made by localedef where the test can write (no system change),
// loaded in this process to see what the C library says there: the folder for LOCPATH, else
// empty with the reason to skip in `skip`.
QString MadeLocale(const QByteArray& locale, const QByteArray& charset, QString* skip)
{
    static QTemporaryDir locales;
    const QString made = locales.filePath(QString::fromLatin1(locale));
    if (!QFile::exists(made)
        && QProcess::execute(QStringLiteral("localedef"),
               { QStringLiteral("-i"), QString::fromLatin1(locale.left(locale.indexOf('.'))),
                   QStringLiteral("-f"), QString::fromLatin1(charset), made })
            != 0) {
        *skip = QStringLiteral("localedef cannot make the locale here (Debian's locales package)");
        return QString();
    }
    const QByteArray before = ::setlocale(LC_ALL, nullptr);
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    const bool loads = ::setlocale(LC_ALL, locale.constData()) != nullptr;
    const QString missing = QString::fromUtf8(std::strerror(ENOENT));
    ::setlocale(LC_ALL, before.constData());
    qunsetenv("LOCPATH");
    if (!loads)
        *skip = QStringLiteral("the locale made by localedef does not load");
    else if (missing == QLatin1String("No such file or directory"))
        *skip
            = QStringLiteral("the C library has no Japanese texts here (Debian's locales package)");
    return skip->isEmpty() ? locales.path() : QString();
}

} // namespace

class TestCliShell : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString sprite() const { return path(QStringLiteral("sprite.png")); }

private slots:
    // Qt Test calls this before the other tests and their _data functions, and runs none of them
    // if it fails, so they can rely on the sprite and the references.
    void initTestCase()
    {
        QVERIFY(Sprite().save(sprite()));
        // The references: the exact BMP and the PNG with transparency.
        QCOMPARE(RunRakuneCli({ QStringLiteral("-o"), path(QStringLiteral("ref.bmp")), sprite() })
                     .exitCode,
            0);
        QCOMPARE(RunRakuneCli({ QStringLiteral("-o"), path(QStringLiteral("ref.png")), sprite() })
                     .exitCode,
            0);
        // ref.tiff exists only where Qt has a TIFF writer; pipeline() takes its absence as the
        // reason to skip.
        if (CanWrite("tiff"))
            QCOMPARE(
                RunRakuneCli({ QStringLiteral("-o"), path(QStringLiteral("ref.tiff")), sprite() })
                    .exitCode,
                0);
    }

    void version()
    {
        const auto r = RunRakuneCli({ QStringLiteral("--version") });
        QCOMPARE(r.exitCode, 0);
        // The first comparison ties the text to the version the build defines, the second to a
        // fixed number, so a new version needs a change here as well.
        QCOMPARE(r.out, QStringLiteral("rakune-cli " RAKUNE_VERSION "\n"));
        QCOMPARE(r.out, QStringLiteral("rakune-cli 1.0\n"));
        QCOMPARE(r.err, QString());
    }

    void helpReadsLikeAGnuTool()
    {
        const auto r = RunRakuneCli({ QStringLiteral("--help") });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("Usage: rakune-cli [OPTION]... INPUT..."));
        // Limits each line to 80 characters, the width of a classic terminal.
        for (const QString& line : lines)
            QVERIFY2(line.size() <= 80,
                qPrintable(QStringLiteral("%1 columns: %2").arg(line.size()).arg(line)));
        // The list holds whole lines, so a heading has to stand alone on its line to be found.
        for (const char* heading : { "Output:", "Outline:", "Shapes and background:",
                 "Files and progress:", "Information:", "Examples:", "Exit status:" })
            QVERIFY2(lines.contains(QLatin1String(heading)), heading);
        // The spaces are part of the check: they pin the columns from which HelpOptions() reads
        // the names.
        QVERIFY(r.out.contains(QLatin1String("  -h, --help ")));
        QVERIFY(r.out.contains(QLatin1String("      --version ")));
        QVERIFY(r.out.contains(QLatin1String("      --list-formats ")));
    }

    // Parsing and --help come from one table; the manual and the completion follow it.
    void manualAndCompletionNameEveryOption()
    {
        const QStringList options = HelpOptions();
        QVERIFY(options.size() >= 19);
        const QString manual = QString::fromUtf8(ReadAll(kManualFolder + "/rakune-cli.1"));
        const QString completion = QString::fromUtf8(ReadAll(kCompletion));
        // The list may be built in pieces (`_rakune_cli_options+='...'`).
        static const QRegularExpression listed(QStringLiteral("_rakune_cli_options\\+?='([^']*)'"));
        QString words;
        for (const QRegularExpressionMatch& m : listed.globalMatch(completion))
            words += m.captured(1) + QLatin1Char(' ');
        QStringList completed
            = words.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                  .filter(QRegularExpression(QStringLiteral("^--")));
        for (QString& c : completed)
            c = c.mid(2);
        for (const QString& option : options) {
            QString escaped = option;
            escaped.replace(QLatin1Char('-'), QLatin1String("\\-"));
            QVERIFY2(manual.contains(QLatin1String("\\-\\-") + escaped), qPrintable(option));
        }
        QStringList sortedOptions = options;
        sortedOptions.sort();
        completed.sort();
        QCOMPARE(completed, sortedOptions);
    }

    // The parser built from the table takes the usual spellings.
    void argumentForms_data()
    {
        // OUT, SPRITE and -DASHED stand for names that argumentForms() fills in. Each row has to
        // produce the bytes of ref.bmp, which was made without options, so the options used here
        // must not alter the picture: black has to be the default edge colour.
        QTest::addColumn<QStringList>("args");
        QTest::addRow("--output=PATH") << QStringList { "--output=OUT", "SPRITE" };
        QTest::addRow("-o PATH") << QStringList { "-o", "OUT", "SPRITE" };
        QTest::addRow("-oPATH") << QStringList { "-oOUT", "SPRITE" };
        QTest::addRow("-j2 -q") << QStringList { "-j2", "-q", "-o", "OUT", "SPRITE" };
        QTest::addRow("--edge-color=black")
            << QStringList { "--edge-color=black", "-o", "OUT", "SPRITE" };
        QTest::addRow("-- then a name starting with -")
            << QStringList { "-o", "OUT", "--", "-DASHED" };
    }

    void argumentForms()
    {
        QFETCH(QStringList, args);
        const QString out = path(QStringLiteral("form.bmp"));
        // The rows share one output name; a file left by the row before would hide a run that
        // wrote nothing.
        QFile::remove(out);
        // The copy is made by the first row and kept for the others.
        const QString dashed = path(QStringLiteral("-dashed.png"));
        QVERIFY(QFile::exists(dashed) || QFile::copy(sprite(), dashed));
        // Replaces inside words, so "-oOUT" becomes -o with the path attached. The dashed name
        // stays relative, as a full path would start with "/" and not test what "--" is for; this
        // is why the program runs in the folder.
        for (QString& a : args)
            a.replace(QLatin1String("OUT"), out)
                .replace(QLatin1String("SPRITE"), sprite())
                .replace(QLatin1String("-DASHED"), QStringLiteral("-dashed.png"));
        const auto r = RunRakuneCli(args, dir_.path());
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(ReadAll(out), ReadAll(path(QStringLiteral("ref.bmp"))));
    }

    void colors_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("expected");
        // Most rows look at (5, 4), transparent in the sprite and directly above the block, so
        // what is found there is the outline's colour. The background rows look at (5, 5), the
        // block's own corner.
        QTest::addColumn<QPoint>("at");
        const QString e = QStringLiteral("--edge-color");
        QTest::addRow("#rgb") << e << "#f00" << qRgb(255, 0, 0) << QPoint(5, 4);
        QTest::addRow("#rrggbb, upper case") << e << "#00FF00" << qRgb(0, 255, 0) << QPoint(5, 4);
        QTest::addRow("rrggbb without #")
            << e << "1020ff" << qRgb(0x10, 0x20, 0xff) << QPoint(5, 4);
        QTest::addRow("rgb without #") << e << "0f0" << qRgb(0, 255, 0) << QPoint(5, 4);
        // Each short digit is doubled: a, 5, C give aa, 55, cc.
        QTest::addRow("#rgb, mixed case") << e << "#a5C" << qRgb(0xaa, 0x55, 0xcc) << QPoint(5, 4);
        QTest::addRow("SVG name") << e << "darkorange" << qRgb(255, 140, 0) << QPoint(5, 4);
        QTest::addRow("SVG name, mixed case") << e << "NavY" << qRgb(0, 0, 128) << QPoint(5, 4);
        // With eight digits the alpha comes first. ff is opaque and accepted; badColors() has the
        // same form with 80, which is refused.
        QTest::addRow("#ffrrggbb, opaque")
            << e << "#ff102030" << qRgb(0x10, 0x20, 0x30) << QPoint(5, 4);
        // Three digits for each channel, brought down to eight bits: fff gives 255, 000 gives 0
        // and 800 gives 128.
        QTest::addRow("#rrrgggbbb") << e << "#fff000800" << qRgb(255, 0, 128) << QPoint(5, 4);
        QTest::addRow("#rrrrggggbbbb") << e << "#ffff00008080" << qRgb(255, 0, 128) << QPoint(5, 4);
        QTest::addRow("-e short") << QStringLiteral("-e") << "teal" << qRgb(0, 128, 128)
                                  << QPoint(5, 4);
        // The same parser picks the background: with the block's colour the white around it is
        // the shape, and the block's own border pixels are outlined.
        QTest::addRow("--background without #")
            << QStringLiteral("--background") << "1428c8" << qRgb(0, 0, 0) << QPoint(5, 5);
        QTest::addRow("--background by name, no outline on white")
            << QStringLiteral("--background") << "white" << qRgb(20, 40, 200) << QPoint(5, 5);
    }

    void colors()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        QFETCH(QRgb, expected);
        QFETCH(QPoint, at);
        const QString out = path(QStringLiteral("color.bmp"));
        const auto r = RunRakuneCli({ option, text, QStringLiteral("-o"), out, sprite() });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        // A 24-bit BMP has no alpha, so pixel() returns it as opaque, the same as the qRgb()
        // values in the table.
        const QImage written(out);
        QCOMPARE(written.pixel(at), expected);
    }

    void badColors_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        const QString e = QStringLiteral("-e");
        QTest::addRow("unknown name") << e << "reddish";
        QTest::addRow("five digits") << e << "#12345";
        QTest::addRow("four digits without #") << e << "ff00";
        QTest::addRow("not hex") << e << "#gg0000";
        // Qt knows this name as a colour, so looking it up is not enough: it has to be refused for
        // its alpha.
        QTest::addRow("transparent") << e << "transparent";
        QTest::addRow("half transparent") << e << "#80ff0000";
        QTest::addRow("CSS function") << e << "rgb(255,0,0)";
        QTest::addRow("empty") << e << "";
        QTest::addRow("background") << QStringLiteral("--background") << "#1234";
    }

    void badColors()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        const QString out = path(QStringLiteral("badcolor.bmp"));
        const auto r = RunRakuneCli({ option, text, QStringLiteral("-o"), out, sprite() });
        // 2 is the status for a wrong command line, as against 1 for a run that failed on its
        // files; formatFailures() and standardInput() tell the two apart in the same way.
        QCOMPARE(r.exitCode, 2);
        // The message lists the forms.
        for (const char* form : { "#rgb", "#rrggbb", "colour name" })
            QVERIFY2(r.err.contains(QLatin1String(form)), qPrintable(r.err));
        // No other test writes this name, so a file here could only come from a refused colour.
        QVERIFY(!QFile::exists(out));
    }

    // The format follows the output name; every format gets the BMP's pixels or, where it keeps
    // transparency, the PNG's, exactly (JPEG and the black-and-white formats: their format and
    // size).
    void formatsByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format"); // as Qt's reader recognises the written bytes
        QTest::addColumn<QString>("same"); // the reference it equals: "bmp", "png" or none
        QTest::addRow("png") << "out.png" << QByteArray("png") << "png";
        QTest::addRow("PNG in upper case") << "OUT.PNG" << QByteArray("png") << "png";
        QTest::addRow("jpg") << "out.jpg" << QByteArray("jpeg") << "";
        QTest::addRow("jpeg") << "out.jpeg" << QByteArray("jpeg") << "";
        QTest::addRow("ppm") << "out.ppm" << QByteArray("ppm") << "bmp";
        QTest::addRow("pbm") << "out.pbm" << QByteArray("pbm") << "";
        QTest::addRow("pgm") << "out.pgm" << QByteArray("pgm") << "";
        QTest::addRow("xbm") << "out.xbm" << QByteArray("xbm") << "";
        QTest::addRow("xpm") << "out.xpm" << QByteArray("xpm") << "png";
        QTest::addRow("ico") << "out.ico" << QByteArray("ico") << "png";
        // Cursors share the icon format's layout and its reader, hence "ico" for a .cur file.
        QTest::addRow("cur") << "out.cur" << QByteArray("ico") << "png";
        QTest::addRow("webp, lossless") << "out.webp" << QByteArray("webp") << "png";
        QTest::addRow("tiff") << "out.tiff" << QByteArray("tiff") << "png";
        QTest::addRow("tif") << "out.tif" << QByteArray("tiff") << "png";
        QTest::addRow("icns") << "out.icns" << QByteArray("icns") << "png";
        QTest::addRow("wbmp") << "out.wbmp" << QByteArray("wbmp") << "";
        QTest::addRow("bmp") << "out.bmp" << QByteArray("bmp") << "bmp";
        QTest::addRow("no extension: bmp") << "out" << QByteArray("bmp") << "bmp";
    }

    void formatsByName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QString, same);
        // Lower case because Qt lists its formats that way: OUT.PNG has to be looked up as "png".
        // A name without a suffix needs no lookup, since it is expected to give BMP.
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (!suffix.isEmpty() && !CanWrite(suffix.toLatin1()))
            QSKIP("Qt cannot write this format here (qt6-image-formats-plugins missing)");
        const QString out = path(name);
        const auto r = RunRakuneCli({ QStringLiteral("-o"), out, sprite() });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QByteArray seen;
        const QImage written = Decoded(ReadAll(out), &seen);
        QCOMPARE(seen, format);
        QCOMPARE(written.size(), QSize(16, 16));
        // BMP is also compared byte for byte, which covers the header and the row padding that
        // decoded pixels do not show.
        if (format == "bmp")
            QCOMPARE(ReadAll(out), ReadAll(path(QStringLiteral("ref.bmp"))));
        if (!same.isEmpty()) {
            const QImage reference = Decoded(ReadAll(path(QStringLiteral("ref.") + same)));
            QCOMPARE(Normalised(written), Normalised(reference));
        }
        // The tests run in the order they are declared, and formatFailures() later checks that
        // out.jpg does not exist.
        QFile::remove(out);
    }

    // Here "message" is a piece of the error text and "output" the file that must not appear.
    // Without -o that is the name made from the input, as in sprite-outline.gif. The ICO row is
    // sure to be too large: an outline 130 thick around the 6 pixel block spans 6 + 2 × 130 = 266,
    // over the limit of 256.
    void formatFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("output");
        QTest::addRow("unknown extension") << QStringList { "-o", "out.gif" } << 2 << "--format"
                                           << "out.gif";
        QTest::addRow("unknown --format") << QStringList { "--format", "gif" } << 2 << "jpeg"
                                          << "sprite-outline.gif";
        QTest::addRow("--format against the name")
            << QStringList { "--format", "png", "-o", "out.jpg" } << 2 << "out.jpg"
            << "out.jpg";
        // ICO would scale a larger picture down: refused before anything is written.
        QTest::addRow("too large for ICO")
            << QStringList { "--grow", "--thickness", "130", "-o", "big.ico" } << 1 << "256 × 256"
            << "big.ico";
        // formatsByName() writes the sprite as ICNS at 16 × 16; --grow takes it off that size.
        QTest::addRow("ICNS wants a square of its sizes")
            << QStringList { "--grow", "-o", "odd.icns" } << 1 << "ICNS"
            << "odd.icns";
    }

    void formatFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, output);
        if (output.endsWith(QLatin1String(".icns")) && !CanWrite("icns"))
            QSKIP("no ICNS writer here");
        // The dot tells file names from options and values: "out.jpg" becomes a path in the
        // folder, while "png" and "130" stay as they are.
        for (QString& a : args)
            if (a.contains(QLatin1Char('.')))
                a = path(a);
        const auto r = RunRakuneCli(args + QStringList { sprite() });
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFile::exists(path(output)));
    }

    // --format decides where the extension means nothing to the program. An extension it knows and
    // that disagrees is refused instead, as a row of formatFailures() shows.
    void formatOverridesAnUnknownName()
    {
        const QString out = path(QStringLiteral("result.img"));
        const auto r = RunRakuneCli({ QStringLiteral("--format"), QStringLiteral("JPG"),
            QStringLiteral("-o"), out, sprite() });
        QCOMPARE(r.exitCode, 0);
        QByteArray seen;
        // Called for the format alone; the pixels are not compared because JPEG is lossy.
        Decoded(ReadAll(out), &seen);
        QCOMPARE(seen, QByteArray("jpeg"));
        // jpg and jpeg are one format.
        QCOMPARE(
            RunRakuneCli({ QStringLiteral("--format"), QStringLiteral("jpg"), QStringLiteral("-o"),
                             path(QStringLiteral("same.jpeg")), sprite() })
                .exitCode,
            0);
    }

    void listFormats()
    {
        const auto r = RunRakuneCli({ QStringLiteral("--list-formats") });
        QCOMPARE(r.exitCode, 0);
        QStringList listed;
        for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            listed.append(line.section(QLatin1Char(' '), 0, 0));
        // The program's own writers, and Qt's.
        QStringList expected = { QStringLiteral("bmp"), QStringLiteral("svg") };
        for (const QByteArray& f : QImageWriter::supportedImageFormats())
            expected.append(QString::fromLatin1(f));
        expected.sort();
        expected.removeDuplicates();
        QCOMPARE(listed, expected);
        QVERIFY(r.out.contains(QLatin1String("bmp     24-bit BMP, exact")));
        QVERIFY(
            r.out.contains(QLatin1String("svg     the border of shapes and outline as vector")));
    }

    void standardInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The sprite can be read here because initTestCase() has run before any table is built.
        const QByteArray png = ReadAll(sprite());
        QTest::addRow("- with -o") << QStringList { "-o", "in.bmp", "-" } << png << 0 << "";
        QTest::addRow("- twice") << QStringList { "-o", "in.bmp", "-", "-" } << png << 2
                                 << "only once";
        // Standard input has no name from which an output name could be made, so -o is required.
        QTest::addRow("- without -o") << QStringList { "-" } << png << 2 << "-o FILE";
        QTest::addRow("- with another input")
            << QStringList { "-o", "in.bmp", "-", "SPRITE" } << png << 2 << "no other input";
        // From here on the command line is right and the data is not, hence 1 and not 2.
        QTest::addRow("empty") << QStringList { "-o", "in.bmp", "-" } << QByteArray() << 1
                               << "standard input is empty";
        QTest::addRow("not a picture") << QStringList { "-o", "in.bmp", "-" }
                                       << QByteArray("plain text\n") << 1 << "standard input: ";
    }

    void standardInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString out = path(QStringLiteral("in.bmp"));
        QFile::remove(out);
        // Compares whole words, so "-" and "-o" pass through unchanged.
        for (QString& a : args)
            a = a == QLatin1String("in.bmp") ? out : a == QLatin1String("SPRITE") ? sprite() : a;
        const auto r = RunRakuneCli(args, QString(), input);
        QCOMPARE(r.exitCode, exitCode);
        // The row that succeeds has an empty message, which any text contains; its check is the
        // comparison with ref.bmp.
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        if (exitCode == 0)
            QCOMPARE(ReadAll(out), ReadAll(path(QStringLiteral("ref.bmp"))));
        else
            QVERIFY(!QFile::exists(out));
    }

    // A real shell pipeline: cat a.png | rakune-cli -o - - | cmp - expected.
    void pipeline_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("expected");
        QTest::addRow("BMP") << ""
                             << "ref.bmp";
        QTest::addRow("PNG") << "--format png"
                             << "ref.png";
        // TIFF goes back to fill in offsets, which a pipe cannot.
        QTest::addRow("TIFF") << "--format tiff"
                              << "ref.tiff";
    }

    void pipeline()
    {
        QFETCH(QString, options);
        QFETCH(QString, expected);
        if (!QFile::exists(path(expected)))
            QSKIP("no TIFF writer here");
        // sh gets the program as $0, the sprite as $1 and the reference as $2. The options are put
        // into the script unquoted so that "--format png" splits into two words. In "-o - -" the
        // first dash is the output and the second the input.
        const QString script
            = QStringLiteral("cat \"$1\" | \"$0\" %1 -o - - | cmp - \"$2\"").arg(options);
        const auto r = RunProgram(QStringLiteral("sh"),
            { QStringLiteral("-c"), script, QStringLiteral(RAKUNE_CLI), sprite(), path(expected) });
        // The status of a pipeline is that of its last command, here cmp. Trouble in rakune-cli
        // shows as text on standard error or as bytes that differ, so both streams have to be
        // empty too.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QString());
        QCOMPARE(r.exitCode, 0);
    }

    // A failed write to standard output fails the run, as in GNU tools.
    void standardOutputErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("--help") << QStringList { "--help" };
        QTest::addRow("--version") << QStringList { "--version" };
        QTest::addRow("--list-formats") << QStringList { "--list-formats" };
        // The progress goes to standard output while the picture goes to a file, so it is the
        // progress that meets the full device.
        QTest::addRow("--progress") << QStringList { "--progress", "-o", "progress.bmp" };
    }

    void standardOutputErrors()
    {
        QFETCH(QStringList, args);
        // A Linux device on which each write fails with "No space left on device".
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("no /dev/full here");
        for (QString& a : args)
            if (a.endsWith(QLatin1String(".bmp")))
                a = path(a);
        if (args.contains(QStringLiteral("--progress")))
            args.append(sprite());
        // "$@" passes the arguments on with their word boundaries. The redirection covers standard
        // output alone, so the error message still arrives in r.err.
        const auto r = RunProgram(QStringLiteral("sh"),
            QStringList { QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" > /dev/full"),
                QStringLiteral(RAKUNE_CLI) }
                + args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QLatin1String("rakune-cli: write error")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QLatin1String("No space left on device")), qPrintable(r.err));
    }

    // The C library's words (strerror) come in the encoding of its locale and are decoded by it;
    // every other text, a name quoted in a message included, is UTF-8. Standard output is
    // /dev/full, which only the --version row writes to.
    void messagesUnderLegacyLocale_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        struct Locale
        {
            QByteArray name;
            const char* tag;
            QString notFolder; // strerror(ENOTDIR) there
            QString full; // strerror(ENOSPC)
        };
        const Locale locales[] = {
            { "C", "", QStringLiteral("Not a directory"),
                QStringLiteral("No space left on device") },
            { "ja_JP.eucJP", ", EUC-JP locale", QStringLiteral("ディレクトリではありません"),
                QStringLiteral("デバイスに空き領域がありません") },
        };
        for (const Locale& l : locales) {
            QTest::addRow("the system's text after a Japanese name%s", l.tag)
                << l.name << QStringList { "-o", "ラクネ.bmp/x.bmp", "in.png" }
                << "rakune-cli: 'in.png': cannot write 'ラクネ.bmp/x.bmp': " + l.notFolder;
            // "é" is C3 A9 in UTF-8, a kanji in EUC-JP: decoded by the locale, it would change.
            QTest::addRow("the program's words with a name that is EUC-JP too%s", l.tag)
                << l.name << QStringList { "-o", "café/x.bmp", "in.png" }
                << "rakune-cli: 'in.png': cannot write 'café/x.bmp': the folder 'café' does not "
                   "exist";
            QTest::addRow("a write error on standard output%s", l.tag)
                << l.name << QStringList { "--version" } << "rakune-cli: write error: " + l.full;
        }
    }

    void messagesUnderLegacyLocale()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("no /dev/full here");
        QStringList environment { QStringLiteral("LC_ALL=") + QString::fromLatin1(locale) };
        if (locale != "C") {
            QString skip;
            const QString folder = MadeLocale(locale, "EUC-JP", &skip);
            if (folder.isEmpty())
                QSKIP(qPrintable(skip));
            environment << QStringLiteral("LOCPATH=") + folder;
        }
        QTemporaryDir work;
        QVERIFY(QFile::copy(sprite(), work.filePath(QStringLiteral("in.png"))));
        QVERIFY(testfiles::WriteFile(
            work.filePath(QStringLiteral("ラクネ.bmp")), "a file, not a folder"));
        // LANGUAGE would choose the C library's texts over the locale.
        const auto r = RunProgram(QStringLiteral("sh"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("exec env -u LANGUAGE \"$@\" > /dev/full"), QStringLiteral("sh") }
                + environment + QStringList { QStringLiteral(RAKUNE_CLI) } + args,
            work.path());
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, message + QLatin1Char('\n'));
    }

    // Standard descriptors closed at start stay closed as far as the program can tell, and no
    // file takes their place: the output file holds exactly the picture, never the progress.
    void closedStandardDescriptors_data()
    {
        QTest::addColumn<QString>("redirections");
        QTest::addColumn<QStringList>("args"); // OUT: the output file, which exists beforehand
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addRow("input and output closed, progress on standard output")
            << "<&- >&-" << QStringList { "--progress", "-o", "OUT", "SPRITE" } << 1
            << "rakune-cli: write error: Bad file descriptor";
        QTest::addRow("all three closed")
            << "<&- >&- 2>&-" << QStringList { "-o", "OUT", "SPRITE" } << 0 << "";
        QTest::addRow("input closed, standard input as the input")
            << "<&-" << QStringList { "-o", "OUT", "-" } << 1
            << "standard input: cannot read picture: Bad file descriptor";
    }

    void closedStandardDescriptors()
    {
        QFETCH(QString, redirections);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // A plain BMP takes the run that opens the fewest files on its way, where the output file
        // would be the first to take a free standard descriptor; 400 rows make more progress text
        // than standard output holds back.
        const QString input = folder.filePath(QStringLiteral("in.bmp"));
        QVERIFY(Sprite().scaled(400, 400).convertToFormat(QImage::Format_RGB32).save(input, "BMP"));
        const QString reference = folder.filePath(QStringLiteral("ref.bmp"));
        QCOMPARE(RunRakuneCli({ QStringLiteral("-o"), reference, input }).exitCode, 0);
        const QString out = folder.filePath(QStringLiteral("out.bmp"));
        QVERIFY(testfiles::WriteFile(out, "old"));
        for (QString& a : args)
            a = a == QLatin1String("OUT") ? out : a == QLatin1String("SPRITE") ? input : a;
        // Standard error of the shell goes on where the program's is closed. bash, as dash keeps
        // descriptors of its own in the way.
        const auto r = RunProgram(QStringLiteral("bash"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("\"$0\" \"$@\" %1; echo \"exit $?\" >&2").arg(redirections),
                QStringLiteral(RAKUNE_CLI) }
                + args);
        QVERIFY2(r.err.endsWith(QStringLiteral("exit %1\n").arg(exitCode)), qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(ReadAll(out),
            exitCode == 0 || args.contains(QStringLiteral("--progress")) ? ReadAll(reference)
                                                                         : QByteArray("old"));
        QCOMPARE(testfiles::Entries(folder.path()),
            QStringList({ QStringLiteral("in.bmp"), QStringLiteral("out.bmp"),
                QStringLiteral("ref.bmp") }));
    }

    // Past the file size limit a file fails with its message and the batch goes on.
    void fileSizeLimit()
    {
        QTemporaryDir folder;
        QImage noise(300, 300, QImage::Format_RGB32); // a BMP of 270 kB
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb(x, y, x ^ y));
        const QString big = folder.filePath(QStringLiteral("big.png"));
        QVERIFY(noise.save(big));
        const QString outputs = folder.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkdir(outputs));
        // 16 blocks of 512 bytes: the sprite's BMP fits, the big one does not.
        const auto r = RunProgram(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("ulimit -f 16; exec \"$0\" \"$@\""),
                QStringLiteral(RAKUNE_CLI), QStringLiteral("-o"), outputs + QLatin1Char('/'), big,
                sprite() });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(
            r.err.contains(
                QStringLiteral("cannot write '%1/big-outline.bmp': File too large").arg(outputs)),
            qPrintable(r.err));
        QCOMPARE(testfiles::Entries(outputs), QStringList { QStringLiteral("sprite-outline.bmp") });
        QCOMPARE(ReadAll(outputs + QStringLiteral("/sprite-outline.bmp")),
            ReadAll(path(QStringLiteral("ref.bmp"))));
    }

    // A pipe whose reader has gone is a write error with its message and exit status 1, never
    // death by SIGPIPE; the output file of a run with --progress is written all the same.
    void brokenPipe_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addRow("the picture to standard output")
            << QStringList { "-o", "-", "SPRITE" } << "cannot write standard output: Broken pipe";
        QTest::addRow("--progress") << QStringList { "--progress", "-o", "OUT", "SPRITE" }
                                    << "rakune-cli: write error: Broken pipe";
        QTest::addRow("--help") << QStringList { "--help" }
                                << "rakune-cli: write error: Broken pipe";
    }

    void brokenPipe()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString out = folder.filePath(QStringLiteral("out.bmp"));
        for (QString& a : args)
            a = a == QLatin1String("OUT") ? out : a == QLatin1String("SPRITE") ? sprite() : a;
        const auto [exitCode, err] = RunIntoClosedPipe(args);
        QCOMPARE(exitCode, 1);
        QVERIFY2(err.contains(message), qPrintable(err));
        if (args.contains(QStringLiteral("--progress")))
            QCOMPARE(ReadAll(out), ReadAll(path(QStringLiteral("ref.bmp"))));
    }

    // A command run again in the same folder gives the same files: the first run's outputs are
    // not outlined again but replaced, both runs exit 0, and with -v each file left out is said
    // once. Each row: the options of both runs.
    void repeatedRunGivesTheSameFiles_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addRow("BMP beside the inputs") << QString();
        QTest::addRow("PNG beside the inputs") << QStringLiteral("--format png");
        QTest::addRow("verbose") << QStringLiteral("-v");
        QTest::addRow("verbose, one job") << QStringLiteral("-v -j 1");
    }

    void repeatedRunGivesTheSameFiles()
    {
        QFETCH(QString, options);
        QTemporaryDir dir;
        QImage other = Sprite();
        other.setPixel(1, 1, qRgb(0, 200, 0));
        QVERIFY(Sprite().save(dir.filePath(QStringLiteral("a.png"))));
        QVERIFY(other.save(dir.filePath(QStringLiteral("b.bmp"))));
        QVERIFY(other.convertToFormat(QImage::Format_RGB32)
                    .save(dir.filePath(QStringLiteral("c d.gif.bmp"))));
        const QString command = QStringLiteral("exec \"$0\" %1 *").arg(options);
        auto files = [&dir] {
            QMap<QString, QByteArray> all;
            for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
                all.insert(name, ReadAll(dir.filePath(name)));
            return all;
        };
        const ProgramResult first = RunProgram(QStringLiteral("sh"),
            { QStringLiteral("-c"), command, QStringLiteral(RAKUNE_CLI) }, dir.path());
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const QMap<QString, QByteArray> once = files();
        QCOMPARE(once.size(), 6);
        for (const QString& name : once.keys())
            QVERIFY2(!name.contains(QLatin1String("-outline-outline")), qPrintable(name));
        const ProgramResult second = RunProgram(QStringLiteral("sh"),
            { QStringLiteral("-c"), command, QStringLiteral(RAKUNE_CLI) }, dir.path());
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QVERIFY(files() == once);
        const bool verbose = options.contains(QLatin1String("-v"));
        const QString extension = options.contains(QLatin1String("png")) ? "png" : "bmp";
        for (const QString& input :
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c d.gif") }) {
            const QString skipped = QStringLiteral("rakune-cli: '%1-outline.%2': skipped: it is "
                                                   "the output of '%1.")
                                        .arg(input, extension);
            QCOMPARE(first.err.count(skipped), 0);
            QCOMPARE(second.err.count(skipped), verbose ? 1 : 0);
        }
        QCOMPARE(second.err.count(QLatin1String("skipped")), verbose ? 3 : 0);
        // Each file's plan, as -v says it: one line a file, in the second run too.
        QCOMPARE(second.err.count(QRegularExpression(
                     QStringLiteral("\\.(png|bmp)'?: route (plain|decoded|composed), format "
                                    "(bmp|png), memory about \\d+ MB for 16 × 16\n"))),
            verbose ? 3 : 0);
    }

    void manualPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("mentions");
        QTest::addRow("rakune-cli.1")
            << "rakune-cli.1"
            << QStringList { "RAKUNE-CLI(1)", "rakune-cli [OPTION]... INPUT...", "EXIT STATUS" };
        QTest::addRow("rakune.1") << "rakune.1"
                                  << QStringList { "RAKUNE(1)", "rakune [OPTION]... [FILE]",
                                         "-h, --help", "--version", "PICTURE WINDOWS",
                                         "Ctrl++ (or Ctrl+=), Ctrl+wheel up", "OUTLINE SETTINGS",
                                         "EXIT STATUS" };
    }

    void manualPages()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, mentions);
        const QString file = kManualFolder + QLatin1Char('/') + page;
        // Both tools are needed: groff checks the source of the page, man shows it as a reader
        // gets it.
        if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
            QSKIP("groff or man missing (packages groff-base, man-db)");
        // -ww turns on the warnings and -z drops the formatted text, so what is left to print is
        // complaints.
        const auto groff = RunProgram(QStringLiteral("groff"),
            { QStringLiteral("-ww"), QStringLiteral("-mandoc"), QStringLiteral("-z"), file });
        QCOMPARE(groff.err, QString());
        QCOMPARE(groff.exitCode, 0);
        const auto man = RunProgram(
            QStringLiteral("man"), { QStringLiteral("--warnings"), QStringLiteral("-l"), file });
        QCOMPARE(man.err, QString());
        QCOMPARE(man.exitCode, 0);
        // man wraps lines and pads them with spaces. Collapsing each run of white space to one
        // space lets a phrase be found even where a line break falls inside it.
        const QString text = man.out.simplified();
        for (const QString& m : mentions)
            QVERIFY2(text.contains(m), qPrintable(m));
    }

    // The manual's FORMATS section is made from the same rows as --list-formats: every format
    // this system writes has its paragraph there, led by its names and its description.
    void manualListsTheOutputFormats()
    {
        const QString page = QString::fromUtf8(ReadAll(kManualFolder + "/rakune-cli.1"));
        const qsizetype start = page.indexOf(QLatin1String("\n.SH FORMATS\n"));
        QVERIFY(start >= 0);
        const qsizetype end = page.indexOf(QLatin1String("\n.SH "), start + 1);
        QVERIFY(!page.contains(QLatin1String("@RAKUNE_MAN_OUTPUT_FORMATS@")));
        // ".TP", the names, the description: one paragraph a format.
        QMap<QString, QString> paragraphs;
        const QStringList lines = page.mid(start, end - start).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
            if (lines[i] != QLatin1String(".TP"))
                continue;
            static const QRegularExpression names(
                QStringLiteral("^\\.BR? (\\S+)(?: \", \" (\\S+))?$"));
            const QRegularExpressionMatch m = names.match(lines[i + 1]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i + 1]));
            QString text = lines[i + 2];
            text.remove(QLatin1String("\\&"));
            paragraphs.insert(m.captured(1), text);
            if (m.hasCaptured(2))
                paragraphs.insert(m.captured(2), QStringLiteral("the same as ") + m.captured(1));
        }
        const auto r = RunRakuneCli({ QStringLiteral("--list-formats") });
        QCOMPARE(r.exitCode, 0);
        const QStringList listed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(listed.size() >= 10);
        for (const QString& line : listed) {
            const QString name = line.section(QLatin1Char(' '), 0, 0);
            QString description = line.mid(8);
            QVERIFY2(paragraphs.contains(name), qPrintable(name));
            if (!description.startsWith(QLatin1String("the same as ")))
                description = description.left(1).toUpper() + description.mid(1) + '.';
            QVERIFY2(paragraphs.value(name).startsWith(description),
                qPrintable(name + QStringLiteral(": ") + paragraphs.value(name)));
        }
    }

    // Completions() calls the function by its name, so this is where its registration for the
    // command is checked. The line is bash's own rendering; an option added to the complete
    // command would change it.
    void completionLoads()
    {
        const auto r = RunProgram(QStringLiteral("bash"),
            { QStringLiteral("-c"), QStringLiteral("source \"$0\" && complete -p rakune-cli"),
                kCompletion });
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("complete -F _rakune_cli rakune-cli\n"));
    }

    void completes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("a long option")
            << QStringList { "rakune-cli", "--edge-c" } << QStringList { "--edge-color" };
        QTest::addRow("options by prefix") << QStringList { "rakune-cli", "--al" }
                                           << QStringList { "--alpha", "--alpha-threshold" };
        QTest::addRow("a colour name after -e") << QStringList { "rakune-cli", "-e", "darkor" }
                                                << QStringList { "darkorange", "darkorchid" };
        QTest::addRow("a colour name after --background=") << QStringList { "rakune-cli",
            "--background", "=", "lime" } << QStringList { "lime", "limegreen" };
        QTest::addRow("a colour name in upper case") << QStringList { "rakune-cli", "--edge-color",
            "NAV" } << QStringList { "navajowhite", "navy" };
        QTest::addRow("a format, asked of the program") << QStringList { RAKUNE_CLI, "--format",
            "p" } << QStringList { "pbm", "pgm", "png", "ppm" };
        QTest::addRow("a file name")
            << QStringList { "rakune-cli", "spr" } << QStringList { "sprite.png" };
        QTest::addRow("a file name after -o")
            << QStringList { "rakune-cli", "-o", "ref.p" } << QStringList { "ref.png" };
        QTest::addRow("shade after -e")
            << QStringList { "rakune-cli", "-e", "sha" } << QStringList { "shade" };
        QTest::addRow("a shape") << QStringList { "rakune-cli", "--shape", "" }
                                 << QStringList { "diamond", "round", "square" };
        QTest::addRow("nothing for a number")
            << QStringList { "rakune-cli", "--thickness", "" } << QStringList {};
    }

    void completes()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        QCOMPARE(Completions(words, dir_.path()), expected);
    }

    // The completion offers the colour names Qt's parser knows, the opaque ones (and after -e
    // shade too).
    void completionKnowsQtsColourNames()
    {
        QStringList names = QColor::colorNames();
        names.removeAll(QStringLiteral("transparent"));
        names.sort();
        QCOMPARE(
            Completions({ QStringLiteral("rakune-cli"), QStringLiteral("--background"), QString() },
                dir_.path()),
            names);
    }
};

// QImage and QColor work without a QGuiApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCliShell)
#include "tst_cli_shell.moc"
