// SPDX-License-Identifier: MIT
// The desktop program's start, as a desktop and a shell meet it: `rakune FILE` from a file
// manager or a terminal under a real X server with a window manager (openbox), --help, --version,
// usage errors and a missing display as exit statuses, and Qt's own texts in the user's language.

#include "tests/support/uitest.h"
#include "ui/startup.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

using uitest::RunTool;

namespace {

const QString kProgram = QStringLiteral(RAKUNE_PROGRAM);

// The title the window manager shows (_NET_WM_NAME, as xprop prints it).
QString TitleOf(const QString& id)
{
    const QString out = RunTool(QStringLiteral("xprop"), { "-id", id, "_NET_WM_NAME" });
    const qsizetype start = out.indexOf(QLatin1Char('"'));
    const qsizetype end = out.lastIndexOf(QLatin1Char('"'));
    return start >= 0 && end > start ? out.mid(start + 1, end - start - 1) : QString();
}

// The first shown window of process `pid` whose title is exactly `title`; "" if there is none.
// (xdotool's own title patterns do not match Japanese reliably.)
QString WindowOf(qint64 pid, const QString& title)
{
    const QString ids = RunTool(QStringLiteral("xdotool"),
        { "search", "--onlyvisible", "--pid", QString::number(pid), "--name", "." });
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (TitleOf(id) == title)
            return id;
    return {};
}

// Keys to the window `id`, activated through the window manager.
void Press(const QString& id, const QString& keys)
{
    RunTool(QStringLiteral("xdotool"), { "windowactivate", "--sync", id });
    RunTool(QStringLiteral("xdotool"), { "key", "--clearmodifiers", keys });
}

// Asks the window manager to close window `id`, as its close button and alt+F4 do
// (_NET_CLOSE_WINDOW; it then sends the window WM_DELETE_WINDOW). Keys are not used for this: an
// alt+F4 typed while the window manager still settles a window that has just appeared was lost in
// about one run in seven on two busy cores, and the same key a moment later closed the window.
void CloseThroughWindowManager(const QString& id)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t* c = x11->connection();
    const QByteArray name("_NET_CLOSE_WINDOW");
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    QVERIFY(atom);
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id.toUInt();
    message.type = atom->atom;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a tool acting for the user
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// A window's client area on the screen and its frame's top-left corner (the client's corner less
// the frame extents the window manager announces).
struct Placement
{
    QRect client;
    QPoint frame;
};

Placement PlacementOf(const QString& id)
{
    // xwininfo: "  Absolute upper-left X:  280" ... "  Width: 240"
    QHash<QString, int> v;
    for (const QString& line :
        RunTool(QStringLiteral("xwininfo"), { "-id", id }).split(QLatin1Char('\n')))
        v.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(),
            line.section(QLatin1Char(':'), 1).trimmed().toInt());
    Placement p;
    p.client = QRect(v.value("Absolute upper-left X"), v.value("Absolute upper-left Y"),
        v.value("Width"), v.value("Height"));
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList extents
        = RunTool(QStringLiteral("xprop"), { "-id", id, "_NET_FRAME_EXTENTS" })
              .section(QLatin1Char('='), 1)
              .split(QLatin1Char(','));
    const int left = extents.size() == 4 ? extents[0].trimmed().toInt() : 0;
    const int top = extents.size() == 4 ? extents[2].trimmed().toInt() : 0;
    p.frame = p.client.topLeft() - QPoint(left, top);
    return p;
}

// The display width of a line in a terminal: East Asian wide characters take two columns.
int Columns(const QString& line)
{
    int columns = 0;
    for (const QChar c : line)
        columns += c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF ? 2 : 1;
    return columns;
}

// The display a child process gets. "Beside Wayland": WAYLAND_DISPLAY names a compositor (one
// that is not there) as well, as in a Wayland session with XWayland.
enum class DisplayKind {
    None,
    Present,
    Unreachable,
    UnknownPlatform,
    BesideWayland, // the test's X server
    UnreachableBesideWayland,
    UnknownPlatformBesideWayland, // and the test's X server
};

const QString kNoCompositor = QStringLiteral("rakune-test-no-compositor");

// The child's environment: the test's own, with the display as the row wants it.
QProcessEnvironment EnvironmentWith(DisplayKind display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString x = env.value(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    switch (display) {
    case DisplayKind::None:
        break;
    case DisplayKind::Present:
        env = QProcessEnvironment::systemEnvironment();
        break;
    case DisplayKind::UnreachableBesideWayland:
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), kNoCompositor);
        Q_FALLTHROUGH();
    case DisplayKind::Unreachable:
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
        break;
    case DisplayKind::UnknownPlatformBesideWayland:
        env.insert(QStringLiteral("DISPLAY"), x);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), kNoCompositor);
        Q_FALLTHROUGH();
    case DisplayKind::UnknownPlatform:
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform"));
        break;
    case DisplayKind::BesideWayland:
        env.insert(QStringLiteral("DISPLAY"), x);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), kNoCompositor);
        break;
    }
    return env;
}

// Qt's button texts as a dialog of the running application shows them.
QString CancelText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

} // namespace

class UiStartup : public QObject
{
    Q_OBJECT

    QProcess windowManager;
    QTemporaryDir dir;
    QTranslator* translator = nullptr;

    // openbox, started for the tests that need window placement; stays until the end.
    bool ensureWindowManager()
    {
        if (windowManager.state() == QProcess::Running)
            return true;
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        windowManager.start(QStringLiteral("openbox"), {});
        if (!windowManager.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) {
            if (RunTool(QStringLiteral("xprop"), { "-root", "_NET_SUPPORTING_WM_CHECK" })
                    .contains(QLatin1String("window id")))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void cleanupTestCase()
    {
        if (windowManager.state() == QProcess::Running) {
            windowManager.terminate();
            windowManager.waitForFinished(5000);
        }
    }

    void cleanup()
    {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
            translator = nullptr;
        }
    }

    // Everything that ends before a window could open: with or without a display, never by a
    // signal, each with its exit status and its texts on the right stream.
    void exits_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<DisplayKind>("display");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // the start of standard output
        QTest::addColumn<QString>("err"); // the start of standard error
        QTest::addColumn<int>("errLines");

        const QString usage = QStringLiteral("Usage: rakune [OPTION]... [FILE]\n");
        const QString version = QStringLiteral("rakune 1.0\n");
        const QString noDisplay = QStringLiteral("rakune: no display to show the windows on (");
        QTest::addRow("--help without a display")
            << QStringList { "--help" } << DisplayKind::None << 0 << usage << QString() << 0;
        QTest::addRow("-h without a display")
            << QStringList { "-h" } << DisplayKind::None << 0 << usage << QString() << 0;
        QTest::addRow("--help before an unknown option")
            << QStringList { "--help", "--bogus" } << DisplayKind::None << 0 << usage << QString()
            << 0;
        QTest::addRow("--version without a display")
            << QStringList { "--version" } << DisplayKind::None << 0 << version << QString() << 0;
        QTest::addRow("--version with a display")
            << QStringList { "--version" } << DisplayKind::Present << 0 << version << QString()
            << 0;
        QTest::addRow("--version after a file")
            << QStringList { "a.png", "--version" } << DisplayKind::None << 0 << version
            << QString() << 0;
        QTest::addRow("no display") << QStringList {} << DisplayKind::None << 1 << QString()
                                    << noDisplay + QStringLiteral("DISPLAY is not set)") << 1;
        QTest::addRow("no display, with a file")
            << QStringList { "a.png" } << DisplayKind::None << 1 << QString() << noDisplay << 1;
        QTest::addRow("a display that does not answer")
            << QStringList {} << DisplayKind::Unreachable << 1 << QString()
            << noDisplay + QStringLiteral("DISPLAY=:4711 could not be opened)") << 1;
        QTest::addRow("an unknown Qt platform")
            << QStringList {} << DisplayKind::UnknownPlatform << 1 << QString() << noDisplay << 1;
        // The platform the user chose is taken even where an X server answers.
        QTest::addRow("an unknown Qt platform beside X and Wayland")
            << QStringList {} << DisplayKind::UnknownPlatformBesideWayland << 1 << QString()
            << noDisplay
                + QStringLiteral("Qt's platform 'nosuchplatform' from QT_QPA_PLATFORM did not "
                                 "start)")
            << 1;
        // Without an X server Qt chooses, and neither display opens.
        QTest::addRow("neither display answers")
            << QStringList {} << DisplayKind::UnreachableBesideWayland << 1 << QString()
            << noDisplay
                + QStringLiteral("DISPLAY=:4711, WAYLAND_DISPLAY=%1 could not be opened)")
                      .arg(kNoCompositor)
            << 1;
        const QString tryHelp = QStringLiteral("Try 'rakune --help' for more information.\n");
        QTest::addRow("unknown option")
            << QStringList { "--bogus" } << DisplayKind::None << 2 << QString()
            << QStringLiteral("rakune: unknown option '--bogus'\n") + tryHelp << 2;
        QTest::addRow("unknown short option")
            << QStringList { "-x", "a.png" } << DisplayKind::Present << 2 << QString()
            << QStringLiteral("rakune: unknown option '-x'\n") + tryHelp << 2;
        QTest::addRow("Qt's own option is not taken")
            << QStringList { "-platform", "offscreen" } << DisplayKind::Present << 2 << QString()
            << QStringLiteral("rakune: unknown option '-platform'\n") << 2;
        QTest::addRow("two files")
            << QStringList { "a.png", "b.png" } << DisplayKind::Present << 2 << QString()
            << QStringLiteral("rakune: one FILE at most, not 2\n") + tryHelp << 2;
        QTest::addRow("standard input")
            << QStringList { "-" } << DisplayKind::Present << 2 << QString()
            << QStringLiteral("rakune: '-' (standard input) is not read here") << 2;
        QTest::addRow("an empty file name") << QStringList { "" } << DisplayKind::Present << 2
                                            << QString() << QStringLiteral("rakune: empty") << 2;
    }

    void exits()
    {
        QFETCH(QStringList, args);
        QFETCH(DisplayKind, display);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, errLines);

        QProcess p;
        p.setProcessEnvironment(EnvironmentWith(display));
        p.setWorkingDirectory(dir.path());
        p.start(kProgram, args);
        QVERIFY(p.waitForFinished(20000));
        const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
        QCOMPARE(stdErr.count(QLatin1Char('\n')), errLines);
        if (stdOut.startsWith(QLatin1String("Usage:")))
            for (const QString& line : stdOut.split(QLatin1Char('\n')))
                QVERIFY2(Columns(line) <= 80, qPrintable(line));
    }

    // `rakune FILE`, as a file manager starts it: the file, given relative to the working
    // folder, is loaded once the main window is up, exactly as the load command loads it: the
    // source window with its title and size at its place beside the main window, and start
    // enabled (clicking it opens the result window of the same size).
    void loadsTheFileGiven()
    {
        QVERIFY2(ensureWindowManager(), "needs an X server with openbox: run under xvfb-run");
        QVERIFY(uitest::ShapesPicture(90, 60).save(dir.filePath(QStringLiteral("shapes.png"))));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.start(kProgram, { QStringLiteral("shapes.png") });
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();

        QString mainId, previewId;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(mainId = WindowOf(pid, QStringLiteral("ラクネ ver.1.0"))).isEmpty()
                && !(previewId = WindowOf(pid, QStringLiteral("元画像"))).isEmpty(),
            15000);
        QTest::qWait(300); // the window manager's last moves
        const Placement main = PlacementOf(mainId);
        const Placement preview = PlacementOf(previewId);
        QCOMPARE(preview.client.size(), QSize(90, 60));
        QCOMPARE(preview.frame - main.frame, QPoint(20, 200));
        QCOMPARE(WindowOf(pid, QStringLiteral("処理後画像")), QString());

        // ラクネ開始 (cmdRakune at 8, 40, 129 × 25 of the main window) is enabled.
        RunTool(QStringLiteral("xdotool"),
            { "mousemove", "--window", mainId, "72", "52", "click", "1" });
        QString resultId;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(resultId = WindowOf(pid, QStringLiteral("処理後画像"))).isEmpty(), 15000);
        QCOMPARE(PlacementOf(resultId).client.size(), QSize(90, 60));

        CloseThroughWindowManager(mainId);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // Started in a Wayland session that has XWayland (WAYLAND_DISPLAY and DISPLAY both set), the
    // program runs on the X server, where it can place its windows, and says nothing about Qt's
    // platforms.
    void runsOnXBesideWayland()
    {
        QVERIFY2(ensureWindowManager(), "needs an X server with openbox: run under xvfb-run");
        QProcess program;
        program.setProcessEnvironment(EnvironmentWith(DisplayKind::BesideWayland));
        program.setWorkingDirectory(dir.path());
        program.start(kProgram, {});
        QVERIFY(program.waitForStarted());
        QString mainId;
        // Only an xcb client's window is on the X server.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(mainId = WindowOf(program.processId(), QStringLiteral("ラクネ ver.1.0"))).isEmpty()
                || program.state() != QProcess::Running,
            15000);
        QVERIFY2(!mainId.isEmpty(), program.readAllStandardError().constData());
        CloseThroughWindowManager(mainId);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), QString());
    }

    // The platform the program asks Qt for: xcb where the X server answers, whatever else is set;
    // nothing (Qt's own choice) where the user chose or no X server answers.
    void preferredPlatform_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; "-" for unset
        QTest::addColumn<QString>("preferred");
        const QString x = qEnvironmentVariable("DISPLAY");
        const QString number = x.mid(x.lastIndexOf(QLatin1Char(':')) + 1).section('.', 0, 0);
        QTest::addRow("the test's X server") << x << "-"
                                             << "xcb";
        QTest::addRow("its number with a screen") << ":" + number + ".0"
                                                  << "-"
                                                  << "xcb";
        QTest::addRow("its unix form") << "unix:" + number << "-"
                                       << "xcb";
        QTest::addRow("the unix protocol") << "unix/:" + number << "-"
                                           << "xcb";
        QTest::addRow("the user chose xcb") << x << "xcb"
                                            << "";
        QTest::addRow("the user chose offscreen") << x << "offscreen"
                                                  << "";
        QTest::addRow("the user chose Qt's default") << x << ""
                                                     << "";
        QTest::addRow("no server at that number") << ":4711"
                                                  << "-"
                                                  << "";
        QTest::addRow("no display") << ""
                                    << "-"
                                    << "";
        QTest::addRow("no number") << ":"
                                   << "-"
                                   << "";
        QTest::addRow("not a number") << ":x"
                                      << "-"
                                      << "";
        QTest::addRow("no colon") << number << "-"
                                  << "";
        QTest::addRow("an unknown protocol") << "decnet/:" + number << "-"
                                             << "";
    }

    void preferredPlatform()
    {
        QFETCH(QString, display);
        QFETCH(QString, platform);
        QFETCH(QString, preferred);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the test's X server: run under xvfb-run");
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
        const bool hadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
        qputenv("DISPLAY", display.toLocal8Bit());
        if (platform == QLatin1String("-"))
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
        const QString answer = startup::PreferredPlatform();
        qputenv("DISPLAY", savedDisplay);
        if (hadPlatform)
            qputenv("QT_QPA_PLATFORM", savedPlatform);
        else
            qunsetenv("QT_QPA_PLATFORM");
        QCOMPARE(answer, preferred);
    }

    // A FILE that cannot be loaded gets the load command's failure message; no source window
    // opens, and the program goes on (closing it ends it with status 0).
    void failedLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("missing file") << QStringLiteral("missing.png") << QByteArray();
        QTest::addRow("not a picture") << QStringLiteral("notes.png") << QByteArray("plain text");
        QTest::addRow("named like an option after --") << QStringLiteral("-x.gif") << QByteArray();
    }

    void failedLoad()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QVERIFY2(ensureWindowManager(), "needs an X server with openbox: run under xvfb-run");
        if (!content.isEmpty()) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.start(kProgram, { QStringLiteral("--"), name });
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();

        QString boxId;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(boxId = WindowOf(pid, QStringLiteral("ラクネ"))).isEmpty(), 15000);
        QCOMPARE(WindowOf(pid, QStringLiteral("元画像")), QString());
        Press(boxId, QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(WindowOf(pid, QStringLiteral("ラクネ")), QString(), 10000);
        const QString mainId = WindowOf(pid, QStringLiteral("ラクネ ver.1.0"));
        QVERIFY(!mainId.isEmpty());
        QCOMPARE(program.state(), QProcess::Running);

        CloseThroughWindowManager(mainId);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // Qt's own texts follow the locale once its translations are installed; the windows stay
    // left to right even for a language written right to left.
    void qtTranslations_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("lookIn");
        QTest::addRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan)
                                  << QStringLiteral("キャンセル") << QStringLiteral("アドレス:");
        QTest::addRow("German") << QLocale(QLocale::German, QLocale::Germany)
                                << QStringLiteral("Abbrechen") << QStringLiteral("Suchen in:");
        QTest::addRow("Arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << QStringLiteral("ألغِ")
                                << QString();
    }

    void qtTranslations()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, cancel);
        QFETCH(QString, lookIn);
        QCOMPARE(CancelText(), QStringLiteral("Cancel"));
        translator = startup::InstallQtTranslations(locale);
        QVERIFY2(translator, qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::processEvents(); // the LanguageChange that would turn the layout
        QCOMPARE(CancelText(), cancel);
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        if (!lookIn.isEmpty()) {
            QFileDialog dialog(nullptr, QString(), dir.path());
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
            QVERIFY(label);
            QCOMPARE(label->text(), lookIn);
        }
    }

    // Under the locale the environment gives (the ui_startup_* tests set LANG or LC_ALL; the
    // locale itself need not be generated), the translations the program installs at start-up.
    void systemLocaleTranslations()
    {
        const QString expected = qEnvironmentVariable("RAKUNE_EXPECT_QT_LANGUAGE");
        if (expected.isEmpty())
            QSKIP("run by the ui_startup_<locale> tests, which set the locale");
        translator = startup::InstallQtTranslations(QLocale::system());
        if (expected == QLatin1String("ja")) {
            QCOMPARE(QLocale::system().language(), QLocale::Japanese);
            QVERIFY(translator);
            QCOMPARE(CancelText(), QStringLiteral("キャンセル"));
            QMessageBox box(
                QMessageBox::Warning, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
            QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
        } else {
            QCOMPARE(CancelText(), QStringLiteral("Cancel"));
        }
    }
};

RAKUNE_UI_TEST_MAIN(UiStartup)
#include "tst_ui_startup.moc"
