// SPDX-License-Identifier: MIT
// The main window's menu saves beside the save command: the last run's cut path as SVG and every
// frame of an animated GIF, each the very bytes rakune-cli writes for the same picture and
// settings; their dialogs and questions as the save's, their failures told as the save's, and
// the entries enabled only when there is something to save and nothing in progress.
#include "core/outlineextras.h"
#include "tests/support/gifbuilder.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/texts.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace textpic;
using testfiles::RunRakuneCli;

namespace {

// A colour as the command line reads it.
QString Hex(ColorValue c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

QByteArray Contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Settings of a row: the dialog's fields and the main window's corner box, and the same as
// options of rakune-cli.
struct Settings
{
    int thickness = 1;
    bool round = false;
    bool grow = false;
    bool inside = false;
    bool keepCorners = false;
    bool alpha = false;

    OutlineSettings outline() const
    {
        OutlineSettings s;
        s.values.thickness = thickness;
        s.values.shape = round ? OutlineShape::Round : OutlineShape::Steps;
        s.values.grow = grow;
        s.values.inside = inside;
        s.values.background.byAlpha = alpha;
        return s;
    }

    QStringList options() const
    {
        QStringList o;
        if (thickness != 1)
            o << "--thickness" << QString::number(thickness);
        if (round)
            o << "--shape"
              << "round";
        if (grow)
            o << "--grow";
        if (inside)
            o << "--inside";
        if (keepCorners)
            o << "--keep-corners";
        if (alpha)
            o << "--alpha";
        return o;
    }
};

} // namespace
Q_DECLARE_METATYPE(Settings)

class UiMenuSaves : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    // The main window as a row wants it: the edge colour, the corner box, the settings.
    void apply(const Settings& s, ColorValue edge)
    {
        dialogs->chooseColor(edge);
        frm->cmdFCChange->click();
        frm->chkKadotori->setChecked(!s.keepCorners);
        frm->modelForTesting().setOutlineSettings(s.outline());
    }

    // The entries' enabled states as the menu shows them when it opens: cut path, smooth, frames.
    QString entries()
    {
        emit frm->customContextMenuRequested(QPoint(5, 5));
        frm->mnuMain->hide();
        QString s;
        for (const QAction* a : { frm->actCutPath, frm->actCutPathSmooth, frm->actFrames })
            s += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }

    // An animation of three frames whose shapes move and change colour, with transparency in the
    // second frame.
    QString writeAnimation(const QString& name, int frames = 3)
    {
        using namespace giftest;
        Animation a { 9, 7, { 0xFFFFFF, 0x102040, 0x00FF00, 0x0000FF }, 0, {} };
        Frame first = FrameOf(0, 0,
            { ".........", ".##......", ".##......", ".........", "......g..", ".........",
                "........." });
        first.delay = 7;
        first.disposal = 1;
        Frame second = FrameOf(3, 2, { "bgbb", "bggb", "bbbb" });
        second.transparent = 3;
        second.disposal = 2;
        second.delay = 3;
        Frame third = FrameOf(1, 1, { "###..", "#.#..", "###.g" });
        third.delay = 50;
        a.frames = { first, second, third };
        a.frames.resize(std::size_t(frames));
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(BuildGif(a)) < 0)
            qWarning("could not write %s", qPrintable(f.fileName()));
        return f.fileName();
    }

private slots:
    void init() { QVERIFY(open()); }

    void cleanup()
    {
        QString why;
        QVERIFY2(close(&why), qPrintable(why));
    }

    // The cut path of a run is the SVG rakune-cli --svg writes for the same picture, colours and
    // settings, exact or smoothed.
    void cutPathIsTheCommandLines_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<bool>("smooth");
        QTest::addRow("plain") << Settings {} << false;
        QTest::addRow("plain, smooth") << Settings {} << true;
        QTest::addRow("corners kept") << Settings { .keepCorners = true } << false;
        QTest::addRow("thick, round and grown, smooth")
            << Settings { .thickness = 3, .round = true, .grow = true } << true;
        QTest::addRow("inside") << Settings { .thickness = 2, .inside = true } << false;
    }

    void cutPathIsTheCommandLines()
    {
        QFETCH(Settings, settings);
        QFETCH(bool, smooth);
        // PNG: rakune-cli --svg of a BMP fails today ("Unsupported image format").
        const QString in = writePicture("shapes.png",
            Pic({ "...........", ".###....#..", ".#.#...###.", ".###....#..", "...........",
                "......##...", "......##..." }),
            "PNG");
        load(in);
        apply(settings, kBlue);
        QCOMPARE(entries(), QStringLiteral("000")); // no result yet, and a BMP
        frm->cmdRakune->click();
        QVERIFY(frm->model().hasResult());
        // Colours and settings changed after the run do not reach its cut path.
        frm->modelForTesting().setOutlineSettings({});
        dialogs->chooseColor(kGreen);
        frm->cmdFCChange->click();
        QCOMPARE(entries(), QStringLiteral("110"));

        const QString out = path("desk.svg");
        dialogs->choose(ScriptedDialogs::Kind::Save, out);
        QStringList titles;
        connect(frm.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
        (smooth ? frm->actCutPathSmooth : frm->actCutPath)->trigger();
        const FileRequest& asked = dialogs->last().file;
        QCOMPARE(asked.mode, FileRequest::Mode::Save);
        QCOMPARE(asked.filters, ParseFilter(texts::kCutPathFilter));
        QCOMPARE(asked.filterIndex, 2);
        QCOMPARE(titles, (QStringList { texts::kSaving, texts::kMainCaption }));
        QCOMPARE(buttons(), QStringLiteral("111"));

        const auto cli = RunRakuneCli(QStringList { "--svg", "-e", Hex(kBlue), "--background",
                                          Hex(kBack), "-o", path("cli.svg"), in }
            << (smooth ? QStringList { "--smooth" } : QStringList {}) << settings.options());
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.err));
        QCOMPARE(Contents(out), Contents(path("cli.svg")));
    }

    // Every frame of the loaded GIF is the animated GIF rakune-cli --frames writes for the same
    // file, colours and settings; the caption counts the frames and the picture shown stays.
    void framesAreTheCommandLines_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addRow("plain") << Settings {};
        QTest::addRow("corners kept") << Settings { .keepCorners = true };
        QTest::addRow("thick, round and grown")
            << Settings { .thickness = 2, .round = true, .grow = true };
        QTest::addRow("alpha") << Settings { .alpha = true };
    }

    void framesAreTheCommandLines()
    {
        QFETCH(Settings, settings);
        const QString in = writeAnimation("walk.gif");
        load(in);
        QCOMPARE(entries(), QStringLiteral("001"));
        const PictureSurface shown = picSrc();
        apply(settings, kBlue);

        const QString out = path("desk.gif");
        dialogs->choose(ScriptedDialogs::Kind::Save, out);
        QStringList titles;
        connect(frm.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
        frm->actFrames->trigger();
        QCOMPARE(dialogs->last().file.filters, ParseFilter(texts::kFramesFilter));
        QCOMPARE(titles.first(), texts::kSaving);
        QCOMPARE(titles.last(), texts::kMainCaption);
        QVERIFY2(titles.contains(texts::kSavingFrames.arg(3).arg(3)), qPrintable(titles.join('|')));
        QCOMPARE(Text(picSrc()), Text(shown));
        QCOMPARE(buttons(), QStringLiteral("110"));

        // The alpha rule picks no colour (the command line refuses one beside it).
        const QStringList background = settings.alpha
            ? QStringList {}
            : QStringList { "--background", Hex(state.BackgroundColor) };
        const auto cli
            = RunRakuneCli(QStringList { "--frames", "-e", Hex(kBlue), "-o", path("cli.gif"), in }
                << background << settings.options());
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.err));
        QCOMPARE(Contents(out), Contents(path("cli.gif")));
    }

    // Which files offer the frames: a GIF of one frame does not, nor a pasted picture; a failed
    // load takes the entry away.
    void framesOnlyForAnimations()
    {
        load(writeAnimation("one.gif", 1));
        QCOMPARE(entries(), QStringLiteral("000"));
        load(writeAnimation("walk.gif"));
        QCOMPARE(entries(), QStringLiteral("001"));
        QVERIFY(frm->loadImage(uitest::ImageOf(Pic({ "...", ".#.", "..." }))));
        QCOMPARE(entries(), QStringLiteral("000"));
        load(writeAnimation("walk.gif"));
        QFile broken(path("broken.gif"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("GIF89a") == 6);
        broken.close();
        dialogs->choose(ScriptedDialogs::Kind::Open, broken.fileName());
        dialogs->answer(MessageAnswer::Ok);
        frm->cmdLoad->click();
        QCOMPARE(dialogs->last().message.text, texts::kLoadFailed);
        QCOMPARE(entries(), QStringLiteral("000"));
    }

    // An existing file is replaced only when the user says yes, as the save command asks; a
    // failed write is told as a failed save and leaves nothing.
    void overwriteAndFailure_data()
    {
        QTest::addColumn<bool>("frames");
        QTest::addRow("cut path") << false;
        QTest::addRow("frames") << true;
    }

    void overwriteAndFailure()
    {
        QFETCH(bool, frames);
        load(frames ? writeAnimation("walk.gif")
                    : writePicture("a.bmp", Pic({ ".....", ".##..", "....." })));
        if (!frames)
            frm->cmdRakune->click();
        QAction* entry = frames ? frm->actFrames : frm->actCutPath;
        const QString out = path("out");
        QFile old(out);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();

        dialogs->choose(ScriptedDialogs::Kind::Save, out);
        dialogs->answer(MessageAnswer::No);
        entry->trigger();
        QCOMPARE(dialogs->last().message.title, texts::kOverwrite);
        QCOMPARE(dialogs->last().message.buttons, MessageRequest::Buttons::YesNo);
        QCOMPARE(Contents(out), QByteArray("old"));

        dialogs->choose(ScriptedDialogs::Kind::Save, out);
        dialogs->answer(MessageAnswer::Yes);
        entry->trigger();
        QVERIFY(Contents(out).startsWith(frames ? "GIF89a" : "<?xml"));

        const QString nowhere = path("missing/out");
        dialogs->choose(ScriptedDialogs::Kind::Save, nowhere);
        dialogs->answer(MessageAnswer::Ok);
        entry->trigger();
        QCOMPARE(dialogs->last().message.text, texts::kSaveFailed);
        QVERIFY2(dialogs->last().message.detail.contains(QStringLiteral("フォルダー")),
            qPrintable(dialogs->last().message.detail));
        QVERIFY(!QFile::exists(nowhere));
        QCOMPARE(frm->windowTitle(), texts::kMainCaption);
        QCOMPARE(buttons(), frames ? QStringLiteral("110") : QStringLiteral("111"));
    }

    // During a load, a run or a save the entries are disabled and do nothing (a queued call
    // asks no file name).
    void disabledWhileBusy_data()
    {
        QTest::addColumn<DesktopModel::Command>("command");
        QTest::addRow("load") << DesktopModel::Command::Loading;
        QTest::addRow("run") << DesktopModel::Command::Running;
        QTest::addRow("save") << DesktopModel::Command::Saving;
    }

    void disabledWhileBusy()
    {
        QFETCH(DesktopModel::Command, command);
        load(writeAnimation("walk.gif"));
        frm->cmdRakune->click();
        QCOMPARE(entries(), QStringLiteral("111"));
        {
            const auto busy = frm->modelForTesting().begin(command);
            QCOMPARE(entries(), QStringLiteral("000"));
            for (QAction* a : { frm->actCutPath, frm->actCutPathSmooth, frm->actFrames })
                a->trigger(); // an unscripted dialog would fail the test at cleanup
        }
        QCOMPARE(entries(), QStringLiteral("111"));
    }
};

RAKUNE_UI_TEST_MAIN(UiMenuSaves)
#include "tst_ui_menusaves.moc"
