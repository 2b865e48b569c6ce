// SPDX-License-Identifier: MIT
// Bad input and failing disks through the real commands of the desktop program (offscreen,
// scripted dialogs): every crafted bad picture through the load command, pictures too large for
// the memory, saves that fail, pictures one pixel tall or wide, and a drop during a load. Each
// trial and its outcome is listed at the end of the run (and in robust-trials.txt among the test
// artifacts).

#include "core/passes/outlinepicture.h"
#include "decode/picturememory.h"
#include "tests/support/badpictures.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Clicks the main window's own buttons with the dialog answers queued beforehand, then compares
// the program's state, windows and files with what the trial expects. A trial that must fail takes
// a Snapshot before the click and hands it to verifyUnchanged afterwards, while verifyMessage
// checks the last dialog shown. A trial that must succeed saves the result and reads the file back
// through ReadBack, so the pixels pass through a second reader. The fixture's window, state and
// dialogs are shared by the helpers, with init opening the program and cleanup closing it around
// each data row. Outcomes gather in trials_ until cleanupTestCase prints them.
Q_DECLARE_METATYPE(badpic::Outcome)

using Kind = ScriptedDialogs::Kind;
using textpic::Pic;
using textpic::Text;

using namespace testfiles;

namespace {

// 0xAARRGGBB as a ColorValue 0x00BBGGRR.
ColorValue FromRgb(QRgb p) { return (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16; }

// The saved file as Qt's reader sees it, as a surface.
PictureSurface ReadBack(const QString& file)
{
    // RGB32 gives a single layout whatever the file's depth. A file that Qt cannot read gives a
    // null image and so a surface of 0 × 0, which then shows up in the caller's comparison.
    const QImage image = QImage(file).convertToFormat(QImage::Format_RGB32);
    PictureSurface s(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Red and blue trade places and the alpha byte falls away: 0xFF112233 becomes
            // 0x00332211.
            s.setPixel(x, y, FromRgb(p));
        }
    return s;
}

// A small tmpfs of its own (only with RAKUNE_TEST_MOUNTS=1 as root, in the test's own mount
// namespace), unmounted again at the end of the test.
class SmallDisk
{
public:
    // False means that no disk is there, either because mounts are not allowed or because the
    // command failed; the caller then skips its row.
    bool mount(const QString& size)
    {
        if (!uitest::MountsAllowed() || !point_.isValid())
            return false;
        // execute gives the exit code, or a negative number when the command cannot start or
        // crashes, so comparing with 0 covers each kind of failure.
        mounted_ = QProcess::execute(QStringLiteral("mount"),
                       { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=") + size, QStringLiteral("tmpfs"), point_.path() })
            == 0;
        return mounted_;
    }
    bool remountReadOnly()
    {
        return QProcess::execute(QStringLiteral("mount"),
                   { QStringLiteral("-o"), QStringLiteral("remount,ro"), point_.path() })
            == 0;
    }
    // The body runs before point_ is destroyed, so the disk is off the folder by the time
    // QTemporaryDir removes it. As a destructor it also runs when a QVERIFY or QSKIP leaves the
    // test early.
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), { point_.path() });
    }
    QString path() const { return point_.path(); }

private:
    QTemporaryDir point_;
    bool mounted_ = false;
};

// The whole look of the program that a failed command must leave as it was.
struct Snapshot
{
    ColorValue background = 0, swatch = 0, edge = 0;
    // One digit each for load, start and save, 1 meaning enabled: 100 after a failed load, 110
    // after a load, 111 after a run.
    QString buttons;
    bool previewShown = false, rakuneShown = false;
    // A default QRect is not valid, which is how verifyUnchanged tells that the source window did
    // not exist yet.
    QRect previewPlace, rakunePlace;
    QByteArray picSrc, picDest, buffer;
    QSize srcSize, destSize;
    std::int32_t width = 0, height = 0;
    QString rakuneCaption, mainCaption;
    // Compares all the members, so a new field joins the check by itself but must also be filled
    // in snapshot(), or it compares equal at its default.
    bool operator==(const Snapshot&) const = default;
};

} // namespace

class UiRobust : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    QTemporaryDir casesDir_;
    // initTestCase writes these cases into casesDir_ and badPicture_data turns the same list into
    // rows, so a row's name is a file in that folder.
    QList<badpic::Case> cases_ = badpic::AllCases();
    QStringList trials_;

    // Brings the program to the state with a finished result. A failed QVERIFY returns only from
    // this helper; the calling test goes on, already marked as failed.
    void loadAndRun(const QString& file)
    {
        load(file);
        QVERIFY(frm->cmdRakune->isEnabled());
        frm->cmdRakune->click();
        QVERIFY(frm->cmdSave->isEnabled());
    }

    // Fields of a window that has not been created keep their defaults, so a window appearing
    // between two snapshots makes them differ.
    Snapshot snapshot() const
    {
        Snapshot s;
        s.background = state.BackgroundColor;
        s.swatch = frm->picBackColor->backColor();
        s.edge = state.EdgeColor;
        s.buttons = buttons();
        if (ImageWindow* w = frm->frmPreview()) {
            s.previewShown = w->isVisible();
            s.previewPlace = w->frameGeometry();
            s.picSrc = Pixels(w->box().surface());
            s.srcSize = w->box().size();
        }
        if (ImageWindow* w = frm->frmRakune()) {
            s.rakuneShown = w->isVisible();
            s.rakunePlace = w->frameGeometry();
            s.picDest = Pixels(w->box().surface());
            s.destSize = w->box().size();
            s.rakuneCaption = w->windowTitle();
        }
        s.buffer = Pixels(state.PixelBuffer);
        s.width = state.ImageWidth;
        s.height = state.ImageHeight;
        s.mainCaption = frm->windowTitle();
        return s;
    }

    // Everything as in `before` but the buttons. A failed first load leaves the source window
    // created, hidden, with an empty picSrc of its first size.
    void verifyUnchanged(const Snapshot& before, const QString& buttons)
    {
        // The buttons are passed in because they may rightly differ: a failed load after a
        // finished run goes from 111 to 100.
        Snapshot expected = before;
        expected.buttons = buttons;
        const Snapshot after = snapshot();
        // Only for a source window that was created by the failed load itself. Its place and size
        // are taken over from the new snapshot, as there is no earlier value to compare with; its
        // visibility and pixels are still compared.
        if (!before.previewPlace.isValid() && frm->frmPreview()) {
            QVERIFY(!frm->frmPreview()->isVisible());
            QVERIFY(frm->frmPreview()->box().surface().isNull());
            QCOMPARE(after.srcSize, QSize(153, 113));
            expected.previewPlace = after.previewPlace;
            expected.srcSize = after.srcSize;
        }
        // These three are part of the last comparison too, but QCOMPARE prints both values,
        // whereas the comparison of the whole only says that something differs.
        QCOMPARE(after.buttons, expected.buttons);
        QCOMPARE(after.background, expected.background);
        QCOMPARE(after.swatch, expected.swatch);
        QVERIFY(after == expected);
    }

    void record(const QString& outcome)
    {
        // The three-argument arg fills all the places in one pass, so percent signs in an outcome,
        // such as the captions from thinPicture, are not taken for places. A test without data
        // rows has a null tag and leaves the middle column blank.
        trials_ << QStringLiteral("%1 | %2 | %3")
                       .arg(QLatin1String(QTest::currentTestFunction()),
                           QString::fromUtf8(QTest::currentDataTag()), outcome);
    }

    // Looks only at the last prompt, so a file dialog or an overwrite question may come before the
    // message, but nothing may come after it.
    void verifyMessage(const QString& text)
    {
        QVERIFY(!dialogs->asked().isEmpty());
        const ScriptedDialogs::Prompt& last = dialogs->last();
        QCOMPARE(last.kind, Kind::Message);
        QCOMPARE(last.message.title, QStringLiteral("ラクネ"));
        QCOMPARE(last.message.text, text);
        QCOMPARE(last.message.buttons, MessageRequest::Buttons::Ok);
        QVERIFY(last.message.warningIcon);
    }

private slots:
    void initTestCase() { QVERIFY(badpic::WriteAll(casesDir_.path(), cases_)); }

    void init() { QVERIFY(open()); }

    void cleanup()
    {
        QString why;
        const bool finished = close(&why);
        if (QTest::currentTestFailed())
            record(QStringLiteral("FAILED"));
        QVERIFY2(finished, qPrintable(why));
    }

    void cleanupTestCase()
    {
        const QString table = QStringLiteral("test | case | outcome\n") + trials_.join('\n');
        qInfo("Trials:\n%s", qPrintable(table));
        // Without the variable the table is only printed and no file is written.
        const QByteArray artifacts = qgetenv("RAKUNE_TEST_ARTIFACTS");
        if (!artifacts.isEmpty())
            WriteFile(QDir(QString::fromLocal8Bit(artifacts)).filePath("robust-trials.txt"),
                table.toUtf8() + '\n');
    }

    // Bad pictures through the load command: the failure message with everything as before, or a
    // well-defined picture that runs and saves to the same bytes every time.

    void badPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<badpic::Outcome>("outcome");
        QTest::addColumn<bool>("earlier");
        // Each case comes twice, once in a program that has loaded nothing and once over a
        // finished result, since a failed load has different things to preserve in the two.
        for (bool earlier : { false, true }) {
            const char* when = earlier ? "after a load and a run" : "first attempt";
            for (const auto& c : cases_)
                QTest::addRow("%s, %s", qPrintable(c.what), when) << c.name << c.outcome << earlier;
            // The null name marks this row for badPicture, which then writes a good picture of its
            // own and removes it from the dialog's callback.
            QTest::addRow("file removed between the dialog and the decode, %s", when)
                << QString() << badpic::Outcome::Fails << earlier;
        }
    }

    void badPicture()
    {
        QFETCH(QString, name);
        QFETCH(badpic::Outcome, outcome);
        QFETCH(bool, earlier);
        if (earlier) {
            state.EdgeColor = textpic::kEdge;
            loadAndRun(writePicture("earlier.bmp", Pic({ "g...", ".#..", "...." })));
        }
        const bool removed = name.isEmpty();
        const QString file
            = removed ? writePicture("removed.bmp", Pic({ "b.", ".#" })) : casesDir_.filePath(name);
        // Taken after the earlier run and before the dialog is scripted, so the bad load is all
        // that lies between the two snapshots.
        const Snapshot before = snapshot();

        dialogs->choose(Kind::Open, file, [removed, file] {
            if (removed)
                QVERIFY(QFile::remove(file));
        });
        // Queued before the click, because the click returns only after its dialogs are done. Rows
        // that should load queue no answer, as no message is expected.
        if (outcome == badpic::Outcome::Fails)
            dialogs->answer(MessageAnswer::Ok);
        // Fills freed memory with a known byte. Pixels that the decoder left unset would carry
        // 0xA5 in the first file and 0x5A in the second, and the comparison of the two files would
        // show it.
        DirtyHeap(0xA5);
        frm->cmdLoad->click();

        if (outcome == badpic::Outcome::Fails) {
            verifyMessage(QStringLiteral("画像の読み込みに失敗しました。"));
            verifyUnchanged(before, QStringLiteral("100")); // start waits for the next load
            if (!earlier)
                QVERIFY(picSrc().isNull());
            QCOMPARE(frm->frmPreview()->isVisible(), earlier);
            record(QStringLiteral("load failure message, nothing changed"));
            return;
        }

        // The file dialog being the last prompt means that neither a failure message nor a
        // question followed it.
        QVERIFY2(dialogs->asked().last().kind == Kind::Open, "a message box was shown");
        QCOMPARE(buttons(), QStringLiteral("110"));
        QVERIFY(frm->frmPreview()->isVisible());
        QVERIFY(!picSrc().isNull());
        // The load takes the background colour from the top left pixel, so this holds for whatever
        // the damaged file decoded to.
        QCOMPARE(state.BackgroundColor, picSrc().getPixel(0, 0));
        const QSize size(picSrc().width(), picSrc().height());
        frm->cmdRakune->click();
        QCOMPARE(buttons(), QStringLiteral("111"));
        const QString first = path("first.bmp");
        save(first);
        QCOMPARE(ReadBack(first).width(), size.width());
        // Compares the saved file with the picture on screen; there is no expected picture for a
        // damaged file, only the demand that the two agree.
        QCOMPARE(Text(ReadBack(first)), Text(picDest()));

        // The same again, with other garbage in the freed memory: the same file.
        DirtyHeap(0x5A);
        loadAndRun(file);
        const QString second = path("second.bmp");
        save(second);
        QCOMPARE(ReadAll(second), ReadAll(first));
        record(QStringLiteral("loads %1 × %2, runs, saves the same bytes twice")
                   .arg(size.width())
                   .arg(size.height()));
    }

    // Pictures too large for the memory: refused before anything is allocated, with a message;
    // the buttons come back and nothing else changes.

    void tooLargeForMemory_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("earlier");
        QTest::addRow("load, first attempt") << "load" << false;
        QTest::addRow("load, after a load and a run") << "load" << true;
        QTest::addRow("run, first run") << "run" << false;
        QTest::addRow("run, after a run on a smaller picture") << "run" << true;
    }

    void tooLargeForMemory()
    {
        QFETCH(QString, step);
        QFETCH(bool, earlier);
        state.EdgeColor = textpic::kEdge;
        if (earlier)
            loadAndRun(writePicture("small.bmp", Pic({ "g..", ".#." })));
        // 64 × 64 needs 32 kB to load and 32 kB more to run.
        const QString big = path("big.bmp");
        QVERIFY(uitest::ShapesPicture(64, 64).save(big, "BMP"));
        if (step == "run") {
            dialogs->choose(Kind::Open, big);
            frm->cmdLoad->click();
            QCOMPARE(buttons(), QStringLiteral("110"));
        }
        const Snapshot before = snapshot();
        frm->setAvailableMemoryForTesting(16 * 1024);

        if (step == "load")
            dialogs->choose(Kind::Open, big);
        dialogs->answer(MessageAnswer::Ok);
        if (step == "load")
            frm->cmdLoad->click();
        else
            frm->cmdRakune->click();

        verifyMessage(step == "load" ? QStringLiteral("画像の読み込みに失敗しました。")
                                     : QStringLiteral("画像の処理に失敗しました。"));
        // The reason beneath: the size, and for a run what it needs (rounded up to whole MB).
        QCOMPARE(dialogs->last().message.detail,
            step == "load"
                ? QStringLiteral("ファイル: %1\n理由: メモリが足りません (64 × 64 の画像)").arg(big)
                : QStringLiteral("理由: メモリが足りません (64 × 64 の画像に約 1 MB 必要です)"));
        verifyUnchanged(before, step == "load" ? QStringLiteral("100") : QStringLiteral("110"));
        record(QStringLiteral("%1 failure message, buttons back, nothing else changed")
                   .arg(step == "load" ? QStringLiteral("load") : QStringLiteral("run")));

        // With the memory back, the same picture goes through.
        frm->setAvailableMemoryForTesting(std::nullopt);
        if (step == "load") {
            dialogs->choose(Kind::Open, big);
            frm->cmdLoad->click();
        }
        frm->cmdRakune->click();
        QCOMPARE(buttons(), QStringLiteral("111"));
        QCOMPARE(state.ImageWidth, 64);
    }

    // The result's memory cannot be had although the check let the run start (the system
    // promised more than it gives): the run fails with a message, no result is kept.
    void allocationFailsDuringRun()
    {
        if (UnderAddressSanitizer())
            QSKIP(
                "an address-space limit cannot be combined with AddressSanitizer's shadow memory");
        const QString file = path("p.bmp");
        QVERIFY(uitest::ShapesPicture(3000, 3000).save(file, "BMP"));
        dialogs->choose(Kind::Open, file);
        frm->cmdLoad->click();
        QCOMPARE(buttons(), QStringLiteral("110"));
        dialogs->answer(MessageAnswer::Ok);

        // Room for small allocations, not for a 36 MB picture.
        rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_AS, &old) == 0);
        QByteArray status = ReadAll(QStringLiteral("/proc/self/status"));
        const qsizetype at = status.indexOf("VmSize:");
        QVERIFY(at >= 0);
        const quint64 used = status.mid(at + 7, status.indexOf('\n', at) - at - 7)
                                 .trimmed()
                                 .split(' ')[0]
                                 .toULongLong()
            * 1024;
        rlimit tight = old;
        tight.rlim_cur = used + 24 * 1024 * 1024;
        QVERIFY(::setrlimit(RLIMIT_AS, &tight) == 0);
        // The promise: the check before the run sees plenty (the limit alone would refuse it).
        frm->setAvailableMemoryForTesting(std::uint64_t(1) << 40);
        frm->cmdRakune->click();
        QVERIFY(::setrlimit(RLIMIT_AS, &old) == 0);

        verifyMessage(QStringLiteral("画像の処理に失敗しました。"));
        QCOMPARE(dialogs->last().message.detail,
            QStringLiteral("理由: メモリが足りません (3000 × 3000 の画像)"));
        QCOMPARE(buttons(), QStringLiteral("110"));
        QCOMPARE(state.ImageWidth, 0);
        QVERIFY(state.PixelBuffer.empty());
        QCOMPARE(frm->frmRakune()->windowTitle(), QStringLiteral("処理後画像"));
        record(QStringLiteral("run failure message, load and start back, save disabled"));
    }

    // Saves that fail: the message, the caption back, the buttons back, the old file as it was,
    // no temporary file left.

    void saveFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("full disk") << "full";
        QTest::addRow("read-only folder (file system)") << "read-only fs";
        QTest::addRow("a folder as the target") << "folder";
        QTest::addRow("read-only existing file") << "read-only file";
        QTest::addRow("name longer than the file system allows") << "long name";
        QTest::addRow("empty name") << "empty";
    }

    void saveFailure()
    {
        QFETCH(QString, kind);
        state.EdgeColor = textpic::kEdge;
        // 200 × 200 is 120 kB as a file: more than the small disk holds.
        const QString picture = path("p.bmp");
        QVERIFY(uitest::ShapesPicture(200, 200).save(picture, "BMP"));
        loadAndRun(picture);

        // Declared outside the branches so that the disk stays mounted until the end of the test,
        // through the checks of its contents.
        SmallDisk disk;
        QString folder = dir->path();
        QString target;
        // Says both that the save dialog is followed by an overwrite question and that the old
        // bytes must survive.
        bool existing = false;
        const QByteArray old(1000, 'o');
        if (kind == "full" || kind == "read-only fs") {
            if (!disk.mount(QStringLiteral("64k")))
                QSKIP("mounts a small tmpfs: set RAKUNE_TEST_MOUNTS=1 and run as root");
            folder = disk.path();
            target = QDir(folder).filePath("old.bmp");
            QVERIFY(WriteFile(target, old));
            existing = true;
            // Only after old.bmp is written, which would no longer be possible on a read-only
            // disk.
            if (kind == "read-only fs")
                QVERIFY(disk.remountReadOnly());
        } else if (kind == "folder") {
            target = path("folder");
            QVERIFY(QDir(folder).mkdir("folder"));
        } else if (kind == "read-only file") {
            target = path("locked.bmp");
            QVERIFY(WriteFile(target, old));
            // Only the file loses its write permission; the folder stays writable, and the save
            // must fail all the same.
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
            existing = true;
        } else if (kind == "long name") {
            // 304 characters, above the 255 bytes that common Linux file systems allow for one
            // name.
            target = path(QString(300, QLatin1Char('n')) + QStringLiteral(".bmp"));
        }
        // Listed once the target is prepared, so any difference after the save is something the
        // save left behind or took away.
        const QStringList entries = Entries(folder);

        dialogs->choose(Kind::Save, target);
        // Answers are queued in the order of the prompts: the file name, then Yes to overwriting
        // where a file exists, then Ok to the failure message.
        if (existing)
            dialogs->answer(MessageAnswer::Yes);
        dialogs->answer(MessageAnswer::Ok);
        QStringList titles;
        // Connected just before the click, so the list holds the captions of this save and none
        // from the load or the run.
        connect(frm.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
        frm->cmdSave->click();

        verifyMessage(QStringLiteral("画像の保存に失敗しました。"));
        QCOMPARE(titles, QStringList({ "ファイルの保存中...", "ラクネ ver.1.0" }));
        QCOMPARE(frm->windowTitle(), QStringLiteral("ラクネ ver.1.0"));
        QCOMPARE(buttons(), QStringLiteral("111"));
        QCOMPARE(Entries(folder), entries);
        if (existing)
            QCOMPARE(ReadAll(target), old);
        record(
            QStringLiteral("save failure message, caption and buttons back, %1")
                .arg(existing ? QStringLiteral("old file unchanged") : QStringLiteral("no file")));

        // The same result still saves where there is room.
        const QString good = path("good.bmp");
        // The failed save must not have used up or damaged the result; saving it elsewhere and
        // reading it back shows that it is still whole.
        save(good);
        QCOMPARE(Text(ReadBack(good)), Text(picDest()));
    }

    // Pictures one pixel tall or wide: the pixel work and the captions (a fraction counts as 0
    // where the picture has a single row or column).

    void thinPicture_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("corners");
        QTest::addColumn<QStringList>("captions");
        const QString done = QStringLiteral("処理後画像");
        // The numbers fit rows filling the first half and columns the second: a single row gives
        // 0%, then x / 3 of the second half gives 50, 66, 83 and 100, fractions cut off. Corner
        // removal counts x / 3 over the whole range.
        QTest::addRow("one pixel tall, 4 wide")
            << QStringList { "g.#." } << true
            << QStringList { "ラクネ中... 0%", "ラクネ中... 50%", "ラクネ中... 66%",
                   "ラクネ中... 83%", "ラクネ中... 100%", "角取り中... 0%", "角取り中... 33%",
                   "角取り中... 66%", "角取り中... 100%", done };
        // Three rows give y / 2 of the first half: 0, 25 and 50. The single column gives 50%
        // again, which is not listed twice because Qt sends no signal for an unchanged title.
        QTest::addRow("one pixel wide, 3 tall")
            << QStringList { "g", "#", "." } << true
            << QStringList { "ラクネ中... 0%", "ラクネ中... 25%", "ラクネ中... 50%",
                   "角取り中... 0%", done };
        QTest::addRow("one pixel wide, 3 tall, no corner removal")
            << QStringList { "g", "#", "." } << false
            << QStringList { "ラクネ中... 0%", "ラクネ中... 25%", "ラクネ中... 50%", done };
        QTest::addRow("1 × 1") << QStringList { "g" } << true
                               << QStringList { "ラクネ中... 0%", "ラクネ中... 50%",
                                      "角取り中... 0%", done };
    }

    void thinPicture()
    {
        QFETCH(QStringList, rows);
        QFETCH(bool, corners);
        QFETCH(QStringList, captions);
        // Each string is a row and each character a pixel, so the first string sets the width for
        // all the rows.
        PictureSurface source(std::int32_t(rows.first().size()), std::int32_t(rows.size()));
        for (int y = 0; y < rows.size(); ++y)
            for (int x = 0; x < rows[y].size(); ++x)
                source.setPixel(x, y, textpic::ColorOf(rows[y][x].toLatin1()));
        dialogs->choose(Kind::Open, writePicture("thin.bmp", source));
        frm->cmdLoad->click();
        // Set before the run, which must use the same edge colour as the expected picture below.
        state.EdgeColor = textpic::kEdge;
        frm->chkKadotori->setChecked(corners);
        QStringList titles;
        connect(
            frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });

        frm->cmdRakune->click();

        QCOMPARE(titles, captions);
        QCOMPARE(buttons(), QStringLiteral("111"));
        // Calls the outline pass directly, with the top left pixel as background just as the load
        // picks it, so the program's windows and commands are checked against the bare algorithm.
        const PictureSurface expected(
            OutlinePicture(source, { source.getPixel(0, 0), textpic::kEdge, corners }));
        QCOMPARE(Text(picDest()), Text(expected));
        QCOMPARE(Text(state.PixelBuffer), Text(expected));

        const QString out = path("out.bmp");
        save(out);
        // A 24-bit BMP pads each row to a multiple of 4 bytes: 4 pixels take 12, while 1 pixel
        // takes 3 and is padded to 4. With the 54 bytes of headers, both the 4 × 1 and the 1 × 3
        // picture make 66.
        const qint64 row = (3 * source.width() + 3) / 4 * 4;
        QCOMPARE(QFileInfo(out).size(), 54 + row * source.height());
        QCOMPARE(Text(ReadBack(out)), Text(expected));
        record(
            QStringLiteral("runs and saves, captions %1").arg(titles.join(QStringLiteral(", "))));
    }

    // A file dropped while the load command processes events after decoding is refused: it
    // would start a second load inside the first.
    void dropDuringLoad()
    {
        const QString first = writePicture("first.bmp", Pic({ "g..", ".#." }));
        const QString second = writePicture("second.bmp", Pic({ "b...", "..#." }));
        // tried tells a refused drop from one that was never attempted, as dropped is false in
        // both cases.
        bool dropped = false, tried = false;
        // The callback runs while the dialog is being answered, too early for the drop itself. It
        // only queues the drop, which waits until the load processes events.
        dialogs->choose(Kind::Open, first, [&] {
            // Runs in the load's own event round after the decode.
            QMetaObject::invokeMethod(
                frm.get(),
                [&] {
                    tried = true;
                    dropped = uitest::Drop(frm.get(), { QUrl::fromLocalFile(second) });
                },
                Qt::QueuedConnection);
        });
        frm->cmdLoad->click();

        // Also shows that the queued call ran before the click returned, and so inside the load.
        QVERIFY(tried);
        QVERIFY(!dropped);
        QCOMPARE(Text(picSrc()), Text(Pic({ "g..", ".#." })));
        QCOMPARE(state.BackgroundColor, textpic::kGreen);
        QCOMPARE(buttons(), QStringLiteral("110"));

        // Once the load is done, a drop loads again.
        QVERIFY(uitest::Drop(frm->frmPreview(), { QUrl::fromLocalFile(second) }));
        QCOMPARE(Text(picSrc()), Text(Pic({ "b...", "..#." })));
        record(QStringLiteral("drop during the load refused; a drop afterwards loads"));
    }
};

RAKUNE_UI_TEST_MAIN(UiRobust)
#include "tst_ui_robust.moc"
