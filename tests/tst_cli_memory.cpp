// SPDX-License-Identifier: MIT
// rakune-cli under real memory limits: the same files written for every number of jobs under an
// address space limit (ulimit -v) and in a memory cgroup whose limit is set on the group above
// the process's own, and standard input read no further than its picture's header allows; and
// the memory figure of each route against the peak a fresh process really reaches on it.

#include "tests/support/badpictures.h"
#include "tests/support/gifbuilder.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <unistd.h>

using namespace testfiles;

namespace {

QString Quoted(const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); }

struct Run
{
    int exitCode = -1; // -1: killed (the OOM killer) or hung
    QString err;
};

// `script` by sh in `folder`; "$CLI" is rakune-cli.
Run Shell(const QString& script, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CLI"), QStringLiteral(RAKUNE_CLI));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("sh"), { QStringLiteral("-c"), script });
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardError()) };
}

// The peak resident memory of rakune-cli with `arguments` (words without spaces) in `folder`,
// in KiB, standard output discarded; -1 when it did not exit with 0.
qint64 PeakKib(const QString& arguments, const QString& folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("peak.txt"));
    QFile::remove(file);
    const Run run
        = Shell(QStringLiteral("exec %1 %2 \"$CLI\" %3 > /dev/null")
                    .arg(Quoted(QStringLiteral(RAKUNE_TEST_PEAK)), Quoted(file), arguments),
            folder);
    bool ok = false;
    const qint64 kib = ReadAll(file).trimmed().toLongLong(&ok);
    return run.exitCode == 0 && ok ? kib : -1;
}

// A 24-bit BMP with a few shapes, as the quick reader takes it.
QByteArray Bmp(int width, int height, int seed)
{
    QImage image = badpic::Sample(width, height).convertToFormat(QImage::Format_RGB888);
    for (int i = 0; i < 5; ++i)
        image.setPixel((seed * 37 + i * 101) % width, (seed * 53 + i * 67) % height, 0x123456);
    return badpic::Encoded(image, "BMP");
}

// 16 pictures of 1000 × 1000 (4 MB each by the plain route's figure) and, between them, two of
// 8000 × 6000 as PNG (241 MB by the decoded route's: more than any of the limits below leaves).
constexpr int kFiles = 18;
QString InputName(int i)
{
    return QStringLiteral("p%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 9 == 4 ? "png" : "bmp");
}

bool WriteInputs(const QString& folder)
{
    const QByteArray big = badpic::Encoded(badpic::Sample(8000, 6000), "PNG");
    if (!QDir(folder).mkdir(QStringLiteral("in")))
        return false;
    for (int i = 0; i < kFiles; ++i)
        if (!WriteFile(QDir(folder).filePath(QStringLiteral("in/") + InputName(i)),
                i % 9 == 4 ? big : Bmp(1000, 1000, i)))
            return false;
    return true;
}

// Every file in out/ by name, with its bytes.
QMap<QString, QByteArray> Outputs(const QString& folder)
{
    QMap<QString, QByteArray> written;
    const QDir out(QDir(folder).filePath(QStringLiteral("out")));
    for (const QString& name : out.entryList(QDir::Files | QDir::Hidden))
        written.insert(name, ReadAll(out.filePath(name)));
    return written;
}

QString Inputs()
{
    QStringList names;
    for (int i = 0; i < kFiles; ++i)
        names << QStringLiteral("in/") + InputName(i);
    return names.join(QLatin1Char(' '));
}

// A memory cgroup the test may make: a group with the limit and, inside it, the group the
// program runs in, so that only a limit above the process's own group binds it.
class LimitedGroup
{
public:
    explicit LimitedGroup(std::uint64_t limit)
    {
        if (::geteuid() != 0)
            return;
        const QString name = QStringLiteral("rakune-test-%1").arg(::getpid());
        // cgroup v1: a child of this process's own memory group.
        const QString v1 = QStringLiteral("/sys/fs/cgroup/memory");
        if (QFile::exists(v1 + QStringLiteral("/memory.limit_in_bytes"))) {
            QString own;
            for (const QByteArray& line : ReadAll(QStringLiteral("/proc/self/cgroup")).split('\n'))
                if (line.contains(":memory:"))
                    own = QString::fromUtf8(line.mid(line.indexOf(":memory:") + 8));
            top_ = QDir::cleanPath(v1 + own + QLatin1Char('/') + name);
            if (make(QStringLiteral("memory.limit_in_bytes"), limit))
                return;
        }
        // cgroup v2: where the root hands the memory controller down.
        for (const QString& root :
            { QStringLiteral("/sys/fs/cgroup"), QStringLiteral("/sys/fs/cgroup/unified") }) {
            if (!ReadAll(root + QStringLiteral("/cgroup.subtree_control")).contains("memory"))
                continue;
            top_ = root + QLatin1Char('/') + name;
            if (make(QStringLiteral("memory.max"), limit, true))
                return;
        }
        top_.clear();
    }
    ~LimitedGroup()
    {
        // A group empties once its last process has gone, a moment after it exited.
        for (int attempt = 0; attempt < 50 && !top_.isEmpty(); ++attempt) {
            QDir().rmdir(inner());
            if (QDir().rmdir(top_))
                return;
            QTest::qWait(100);
        }
    }
    LimitedGroup(const LimitedGroup&) = delete;
    LimitedGroup& operator=(const LimitedGroup&) = delete;

    bool made() const { return !top_.isEmpty(); }
    // A shell command that moves the shell into the inner group.
    QString enter() const
    {
        return QStringLiteral("echo $$ > %1 && ").arg(Quoted(inner() + "/cgroup.procs"));
    }

private:
    QString inner() const { return top_ + QStringLiteral("/inner"); }

    bool make(const QString& limitFile, std::uint64_t limit, bool handDown = false)
    {
        if (!QDir().mkdir(top_))
            return false;
        QFile file(top_ + QLatin1Char('/') + limitFile);
        QFile down(top_ + QStringLiteral("/cgroup.subtree_control"));
        const bool ok = file.open(QIODevice::WriteOnly)
            && file.write(QByteArray::number(quint64(limit))) > 0 && file.flush()
            && (!handDown
                || (down.open(QIODevice::WriteOnly) && down.write("+memory") > 0 && down.flush()))
            && QDir().mkdir(inner());
        if (!ok) {
            QDir().rmdir(inner());
            QDir().rmdir(top_);
        }
        return ok;
    }

    QString top_;
};

} // namespace

class TestCliMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        QVERIFY(WriteInputs(folder_.path()));
        QDir(folder_.path()).mkdir(QStringLiteral("out"));
        const Run run
            = Shell(QStringLiteral("exec \"$CLI\" -q -o out ") + Inputs(), folder_.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        reference_ = Outputs(folder_.path());
        QCOMPARE(reference_.size(), kFiles);
    }

    // Under each limit the 16 small files are written (one of them fits many times over), the two
    // large ones are refused before they are read, and the files and messages do not change with
    // the number of jobs: the jobs' threads and malloc arenas (under ulimit -v) and a limit of the
    // group above the process's own (in a cgroup) are counted.
    void jobsDoNotChangeWhatIsWritten_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addRow("ulimit -v 200000") << QStringLiteral("ulimit -v 200000");
        QTest::addRow("memory cgroup of 40 MB") << QStringLiteral("cgroup");
    }

    void jobsDoNotChangeWhatIsWritten()
    {
        QFETCH(QString, limit);
        std::optional<LimitedGroup> group;
        QString prefix;
        if (UnderAddressSanitizer())
            QSKIP(
                "AddressSanitizer reserves terabytes of address space and holds freed memory back: "
                "neither limit can be met under it");
        if (limit == QLatin1String("cgroup")) {
            group.emplace(40u << 20);
            if (!group->made())
                QSKIP("needs root and a memory cgroup controller this test may make groups in");
            prefix = group->enter();
        } else {
            prefix = limit + QStringLiteral("; ");
        }
        QString firstErr;
        for (const char* jobs : { "1", "2", "8", "15" }) {
            QDir(folder_.filePath(QStringLiteral("out"))).removeRecursively();
            QDir(folder_.path()).mkdir(QStringLiteral("out"));
            const Run run = Shell(
                prefix + QStringLiteral("exec \"$CLI\" -q -j %1 -o out ").arg(jobs) + Inputs(),
                folder_.path());
            QVERIFY2(run.exitCode == 1,
                qPrintable(
                    QStringLiteral("-j %1: exit %2: %3").arg(jobs).arg(run.exitCode).arg(run.err)));
            const QMap<QString, QByteArray> written = Outputs(folder_.path());
            QStringList missing;
            for (int i = 0; i < kFiles; ++i) {
                const QString name
                    = QStringLiteral("p%1-outline.bmp").arg(i, 2, 10, QLatin1Char('0'));
                if ((i % 9 == 4) == written.contains(name))
                    missing << name;
                else if (written.contains(name))
                    QVERIFY2(written.value(name) == reference_.value(name), qPrintable(name));
            }
            QVERIFY2(missing.isEmpty(),
                qPrintable(QStringLiteral("-j %1: wrong for %2: %3")
                               .arg(jobs, missing.join(QLatin1Char(' ')), run.err)));
            QCOMPARE(written.size(), kFiles - 2);
            QCOMPARE(run.err.count(QStringLiteral("not enough memory: needs about 241 MB for "
                                                  "8000 × 6000")),
                2);
            // The figure available is taken when the run starts and may differ by a megabyte.
            const QString err
                = QString(run.err).replace(QRegularExpression(QStringLiteral("\\d+ MB available")),
                    QStringLiteral("N MB available"));
            if (firstErr.isNull())
                firstErr = err;
            QCOMPARE(err, firstErr);
        }
    }

    // Standard input is read only as far as its picture can reach: an endless stream after a
    // small picture's header, one without any header, and one in less memory than it takes end
    // with the cause, and nothing is written.
    void standardInputIsBounded_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::addRow("endless stream after a 40 × 30 picture")
            << QStringLiteral("(cat small.bmp; yes) | \"$CLI\" -o out.bmp -")
            << QStringLiteral("rakune-cli: standard input: cannot read picture: more than the 64 "
                              "MB that its header allows for a 40 × 30 picture\n");
        QTest::addRow("endless stream without a header")
            << QStringLiteral("yes | \"$CLI\" -o out.bmp -")
            << QStringLiteral("rakune-cli: standard input: cannot read picture: no picture size "
                              "in the first 64 MB of standard input\n");
        QTest::addRow("more than the memory available")
            << QStringLiteral(
                   "(cat small.bmp; yes) | (ulimit -v 120000; exec \"$CLI\" -o out.bmp -)")
            << QStringLiteral("rakune-cli: standard input: cannot read picture: not enough memory "
                              "to read standard input (");
    }

    void standardInputIsBounded()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        if (script.contains(QLatin1String("ulimit")) && UnderAddressSanitizer())
            QSKIP(
                "an address-space limit cannot be combined with AddressSanitizer's shadow memory");
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("small.bmp")), Bmp(40, 30, 1)));
        const Run run = Shell(script, dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.bmp"))));
    }

    // Each route's memory figure, as -v states it, is at least the peak that a fresh process
    // reaches on a 4000 × 3000 picture above the peak of `rakune-cli --version` (what the process
    // holds before any file), so that a batch never admits more than fits; and at most 1.5 times
    // that peak plus 8 MB, so that no file is refused that would fit. The factor leaves room for
    // the figures rounded up to whole bytes a pixel and to the worst of the pictures a figure
    // stands for (9 for 8.3 on the plain route with progress texts, 5 for 4.6 for a PNG that Qt
    // decodes into the surface; the plain route's bands without them, as many as the most threads
    // a run may have need); the 8 MB, for the fixed parts measured on a 16 × 16 picture (1 to
    // 10 MB), which vary a little with the threads and the libraries a run loads.
    void routeFiguresCoverTheirPeaks_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("route");
        QTest::addRow("plain BMP") << "-o out.bmp big.bmp"
                                   << "plain";
        QTest::addRow("plain BMP with progress texts") << "--progress -o out.bmp big.bmp"
                                                       << "plain";
        QTest::addRow("PNG, decoded into the surface") << "-o out.bmp big.png"
                                                       << "decoded";
        QTest::addRow("GIF, decoded beside the surface") << "-o out.bmp big.gif"
                                                         << "decoded";
        QTest::addRow("GIF with progress texts") << "--progress -o out.bmp big.gif"
                                                 << "decoded";
        QTest::addRow("16 bits a channel, decoded and converted") << "-o out.bmp deep.png"
                                                                  << "decoded";
        QTest::addRow("thickness into BMP") << "--thickness 3 -o out.bmp big.bmp"
                                            << "composed";
        QTest::addRow("round into BMP") << "--shape round --thickness 8 -o out.bmp big.bmp"
                                        << "composed";
        QTest::addRow("shaded, thickness 3, into BMP")
            << "-e shade --thickness 3 -o out.bmp big.bmp"
            << "composed";
        QTest::addRow("alpha into BMP") << "--alpha -o out.bmp big.png"
                                        << "composed";
        QTest::addRow("PNG") << "-o out.png big.bmp"
                             << "composed";
        QTest::addRow("opaque PNG into PNG") << "-o out.png big.png"
                                             << "composed";
        QTest::addRow("thickness into PNG") << "--thickness 3 -o out.png big.png"
                                            << "composed";
        QTest::addRow("grown into PNG") << "--grow -o out.png big.png"
                                        << "composed";
        QTest::addRow("PNG with an alpha channel into PNG") << "-o out.png alpha.png"
                                                            << "composed";
        QTest::addRow("JPEG into PNG") << "-o out.png big.jpg"
                                       << "composed";
        QTest::addRow("16 bits a channel into PNG") << "-o out.png deep.png"
                                                    << "composed";
        QTest::addRow("JPEG") << "-o out.jpg big.bmp"
                              << "composed";
        QTest::addRow("alpha into JPEG") << "--alpha -o out.jpg big.png"
                                         << "composed";
        QTest::addRow("TIFF") << "-o out.tiff big.png"
                              << "composed";
        QTest::addRow("WebP") << "-o out.webp big.png"
                              << "composed";
        QTest::addRow("SVG from a plain BMP") << "-o out.svg big.bmp"
                                              << "traced";
        QTest::addRow("SVG") << "-o out.svg big.png"
                             << "traced";
        QTest::addRow("SVG, smooth, thickness 3") << "--smooth --thickness 3 -o out.svg big.png"
                                                  << "traced";
        QTest::addRow("alpha into SVG") << "--alpha -o out.svg big.png"
                                        << "traced";
        QTest::addRow("every frame into a GIF") << "--frames -o out.gif walk.gif"
                                                << "frames";
        QTest::addRow("every frame into numbered PNG frames") << "--frames -o frames/ walk.gif"
                                                              << "frames";
        QTest::addRow("every frame into a sheet") << "--frames --sheet 4 -o sheet.png small.gif"
                                                  << "frames";
    }

    void routeFiguresCoverTheirPeaks()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, route);
        if (UnderAddressSanitizer())
            QSKIP("AddressSanitizer's shadow memory and quarantine are not the program's peak");
        const QString folder = route == QLatin1String("frames") ? animations() : bigPictures();
        QVERIFY(!folder.isEmpty());
        const Run told
            = Shell(QStringLiteral("exec \"$CLI\" -v %1 > /dev/null").arg(arguments), folder);
        if (told.exitCode != 0 && told.err.contains(QLatin1String("cannot tell the format")))
            QSKIP("this system has no writer for the format (qt6-image-formats-plugins)");
        QVERIFY2(told.exitCode == 0, qPrintable(told.err));
        const QRegularExpressionMatch figure = QRegularExpression(
            QStringLiteral("route (\\w+), format \\w+, memory about (\\d+) MB"))
                                                   .match(told.err);
        QVERIFY2(figure.hasMatch(), qPrintable(told.err));
        QCOMPARE(figure.captured(1), route);
        const qint64 stated = figure.captured(2).toLongLong() * 1024; // KiB
        const qint64 idle = PeakKib(QStringLiteral("--version"), folder);
        const qint64 peak = PeakKib(arguments, folder);
        QVERIFY(idle > 0 && peak > 0);
        const qint64 reached = peak - idle;
        const QString figures = QStringLiteral("stated %1 MB, reached %2 MB (%3 - %4)")
                                    .arg(stated / 1024)
                                    .arg(double(reached) / 1024, 0, 'f', 1)
                                    .arg(double(peak) / 1024, 0, 'f', 1)
                                    .arg(double(idle) / 1024, 0, 'f', 1);
        qInfo("%s", qPrintable(figures));
        QVERIFY2(stated >= reached, qPrintable(figures));
        QVERIFY2(stated <= reached * 3 / 2 + 8 * 1024, qPrintable(figures));
    }

    // Frames stream: outlining every frame of a long animation into a GIF takes no more than
    // eight frames' worth of memory, however many frames there are.
    void framesStreamInAFewFrames()
    {
        if (UnderAddressSanitizer())
            QSKIP("AddressSanitizer's shadow memory and quarantine are not the program's peak");
        const QString folder = animations();
        QVERIFY(!folder.isEmpty());
        const qint64 idle = PeakKib(QStringLiteral("--version"), folder);
        const qint64 peak = PeakKib(QStringLiteral("--frames -o out.gif walk.gif"), folder);
        QVERIFY(idle > 0 && peak > 0);
        const qint64 frameKib = qint64(kWalkWidth) * kWalkHeight * 4 / 1024;
        const QString figures = QStringLiteral("reached %1 MB for %2 frames of %3 MB")
                                    .arg(double(peak - idle) / 1024, 0, 'f', 1)
                                    .arg(kWalkFrames)
                                    .arg(double(frameKib) / 1024, 0, 'f', 1);
        qInfo("%s", qPrintable(figures));
        QVERIFY2(peak - idle <= 8 * frameKib, qPrintable(figures));
    }

    // The plain route's figure lets a 12-megapixel BMP through where 100 MB are free: in a memory
    // cgroup of that size it is outlined, to the same bytes as without a limit.
    void plainBitmapFitsInAHundredMegabytes()
    {
        if (UnderAddressSanitizer())
            QSKIP("AddressSanitizer needs far more memory than the program");
        const QString folder = bigPictures();
        QVERIFY(!folder.isEmpty());
        LimitedGroup group(100u << 20);
        if (!group.made())
            QSKIP("needs root and a memory cgroup controller this test may make groups in");
        const Run free = Shell(QStringLiteral("exec \"$CLI\" -o free.bmp big.bmp"), folder);
        QVERIFY2(free.exitCode == 0, qPrintable(free.err));
        const Run limited
            = Shell(group.enter() + QStringLiteral("exec \"$CLI\" -o limited.bmp big.bmp"), folder);
        QVERIFY2(limited.exitCode == 0, qPrintable(limited.err));
        QVERIFY(ReadAll(QDir(folder).filePath(QStringLiteral("limited.bmp")))
            == ReadAll(QDir(folder).filePath(QStringLiteral("free.bmp"))));
    }

private:
    // A folder with big.bmp, big.png, big.gif, big.jpg, alpha.png (an alpha channel, every pixel
    // opaque) and deep.png (16 bits a channel), one 4000 × 3000 picture in six files, made on first
    // use; empty when they cannot be written.
    QString bigPictures()
    {
        if (big_.isValid() && QFile::exists(big_.filePath(QStringLiteral("deep.png"))))
            return big_.path();
        const QImage picture = badpic::Sample(4000, 3000);
        badpic::GifFrame gif;
        gif.screenWidth = gif.width = picture.width();
        gif.screenHeight = gif.height = picture.height();
        gif.global = { qRgb(255, 255, 255), qRgb(10, 90, 200) };
        gif.pixels.resize(qsizetype(picture.width()) * picture.height());
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                gif.pixels[qsizetype(y) * picture.width() + x]
                    = char(picture.pixel(x, y) == qRgb(255, 255, 255) ? 0 : 1);
        const bool written = big_.isValid()
            && WriteFile(big_.filePath(QStringLiteral("big.bmp")), Bmp(4000, 3000, 1))
            && WriteFile(big_.filePath(QStringLiteral("big.png")), badpic::Encoded(picture, "PNG"))
            && WriteFile(big_.filePath(QStringLiteral("big.gif")), badpic::Gif(gif))
            && WriteFile(big_.filePath(QStringLiteral("big.jpg")), badpic::Encoded(picture, "JPEG"))
            && WriteFile(big_.filePath(QStringLiteral("alpha.png")),
                badpic::Encoded(picture.convertToFormat(QImage::Format_ARGB32), "PNG"))
            && WriteFile(big_.filePath(QStringLiteral("deep.png")),
                badpic::Encoded(picture.convertToFormat(QImage::Format_RGBX64), "PNG"));
        return written ? big_.path() : QString();
    }

    static constexpr int kWalkWidth = 1600, kWalkHeight = 1200, kWalkFrames = 24;

    // A shape walking across a white screen, one full frame a step.
    static QByteArray Walk(int width, int height, int frames)
    {
        giftest::Animation a { width, height, { 0xFFFFFF, 0x0A5AC8, 0x000000, 0x00FF00 }, 0, {} };
        for (int k = 0; k < frames; ++k) {
            giftest::Frame f;
            f.width = width;
            f.height = height;
            f.delay = 4;
            // Every other frame is restored after it: the rectangle it covers is kept beside
            // the canvas, as the route's figure counts.
            f.disposal = k % 2 == 0 ? 1 : 3;
            f.indices.assign(std::size_t(width) * std::size_t(height), 0);
            const int left = k * (width / 2) / frames, top = height / 4;
            for (int y = top; y < top + height / 2; ++y)
                for (int x = left; x < left + width / 3; ++x)
                    f.indices[std::size_t(y) * std::size_t(width) + std::size_t(x)]
                        = std::uint8_t(1 + (x / 16 + y / 16) % 3);
            a.frames.push_back(std::move(f));
        }
        return giftest::BuildGif(a);
    }

    // A folder with walk.gif (kWalkFrames frames of kWalkWidth × kWalkHeight) and small.gif (16
    // frames of 400 × 300, for a sheet), made on first use; empty when they cannot be written.
    QString animations()
    {
        if (animations_.isValid()
            && QFile::exists(animations_.filePath(QStringLiteral("small.gif"))))
            return animations_.path();
        const bool written = animations_.isValid()
            && WriteFile(animations_.filePath(QStringLiteral("walk.gif")),
                Walk(kWalkWidth, kWalkHeight, kWalkFrames))
            && WriteFile(animations_.filePath(QStringLiteral("small.gif")), Walk(400, 300, 16));
        return written ? animations_.path() : QString();
    }

    QTemporaryDir big_;
    QTemporaryDir animations_;
    QTemporaryDir folder_;
    QMap<QString, QByteArray> reference_;
};

QTEST_GUILESS_MAIN(TestCliMemory)
#include "tst_cli_memory.moc"
