// The desktop program on a real X server (xvfb-run) with a window manager (openbox): what the
// screen shows, what the window manager sees, and a whole session from start-up to the saved file.

#include "core/passes/outlinepicture.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

using uitest::WhenModal;

namespace {

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The title the window manager sees (_NET_WM_NAME), as xprop prints it.
QString WindowManagerTitle(const QWidget& w)
{
    const QString out = Run(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(w.winId()), QStringLiteral("_NET_WM_NAME") });
    const qsizetype start = out.indexOf(QLatin1Char('"'));
    const qsizetype end = out.lastIndexOf(QLatin1Char('"'));
    return start >= 0 && end > start ? out.mid(start + 1, end - start - 1) : out;
}

// What the X server shows of a window's client area.
QImage OnScreen(QWidget& w)
{
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TypeAndAccept(QFileDialog* fd, const QString& path)
{
    auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->clear();
    QTest::keyClicks(edit, path);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Alt+F4 from the keyboard to the window, which the window manager turns into a close request.
void WindowManagerClose(const QWidget& w)
{
    const QString id = QString::number(w.winId());
    Run(QStringLiteral("xdotool"), { "windowactivate", "--sync", id });
    Run(QStringLiteral("xdotool"), { "key", "--clearmodifiers", "alt+F4" });
}

} // namespace

class UiDesktop : public QObject
{
    Q_OBJECT

    QProcess windowManager;
    std::unique_ptr<QTemporaryDir> dir;
    WorkingState state;
    std::unique_ptr<FrmMain> frm;

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
            "needs a real X server: run under xvfb-run");
        for (const char* tool : { "openbox", "xprop", "xdotool" })
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
        windowManager.start(QStringLiteral("openbox"), {});
        QVERIFY(windowManager.waitForStarted());
        // Ready once it has announced itself on the root window.
        QTRY_VERIFY_WITH_TIMEOUT(
            Run(QStringLiteral("xprop"), { "-root", "_NET_SUPPORTING_WM_CHECK" })
                .contains(QLatin1String("window id")),
            10000);
    }

    void cleanupTestCase()
    {
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        frm = modRakune::Main(state);
        QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    }

    void cleanup()
    {
        frm.reset();
        dir.reset();
    }

    // The main window right after start-up, as a person sees it; kept as a test artefact.
    void startUpScreenshot()
    {
        QTest::qWait(300); // let the window manager settle and the window paint
        const QImage shot = OnScreen(*frm);
        const QString artefacts = qEnvironmentVariable("RAKUNE_TEST_ARTIFACTS", QDir::tempPath());
        QDir().mkpath(artefacts);
        QVERIFY(shot.save(QDir(artefacts).filePath(QStringLiteral("mainwindow-startup.png"))));

        const int dpr = int(frm->devicePixelRatio());
        QCOMPARE(shot.size(), QSize(240, 160) * dpr);
        const QRgb face = frm->palette().color(QPalette::Button).rgb();
        const QRect strip(QPoint(8, 104) * dpr, QSize(127, 25) * dpr);
        int faceCount = 0, logoCount = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x) {
                const QRgb p = shot.pixel(x, y);
                QVERIFY2(p != qRgb(255, 0, 255), "magenta left in the logo strip");
                (p == face ? faceCount : logoCount)++;
            }
        QVERIFY(faceCount > 0);
        QVERIFY(logoCount > 0);
        QCOMPARE(WindowManagerTitle(*frm), QStringLiteral("ラクネ ver.1.0"));
    }

    // Start-up, load a picture through the open dialog, run, save through the save dialog; the
    // file is the one the engine and the writer make of that picture on their own.
    void endToEnd()
    {
        const QString picture = dir->filePath(QStringLiteral("shapes.png"));
        const QImage source = uitest::ShapesPicture(90, 60);
        QVERIFY(source.save(picture, "PNG"));
        const QString output = dir->filePath(QStringLiteral("shapes-outline.bmp"));

        WhenModal<QFileDialog>([&](QFileDialog* fd) { TypeAndAccept(fd, picture); });
        QTest::mouseClick(frm->cmdLoad, Qt::LeftButton);
        ImageWindow* preview = frm->frmPreview();
        QVERIFY(preview && QTest::qWaitForWindowExposed(preview));
        QTest::qWait(200);
        QCOMPARE(preview->size(), QSize(90, 60));
        QCOMPARE(OnScreen(*preview), source.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(WindowManagerTitle(*preview), QStringLiteral("元画像"));

        WhenModal<QColorDialog>([](QColorDialog* cd) {
            cd->setCurrentColor(QColor(255, 0, 0));
            QTest::mouseClick(
                cd->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(frm->cmdFCChange, Qt::LeftButton);
        QCOMPARE(state.EdgeColor, ColorValue(0x000000FF));
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        ImageWindow* rakune = frm->frmRakune();
        QVERIFY(rakune && QTest::qWaitForWindowExposed(rakune));
        QTest::qWait(200);
        QCOMPARE(rakune->windowTitle(), QStringLiteral("処理後画像"));
        QCOMPARE(WindowManagerTitle(*rakune), QStringLiteral("処理後画像"));
        QCOMPARE(OnScreen(*rakune), uitest::ImageOf(rakune->box().surface()));

        WhenModal<QFileDialog>([&](QFileDialog* fd) { TypeAndAccept(fd, output); });
        QTest::mouseClick(frm->cmdSave, Qt::LeftButton);
        QCOMPARE(frm->windowTitle(), QStringLiteral("ラクネ ver.1.0"));

        // The same picture through the engine and the writer alone.
        PictureSurface src;
        QVERIFY(
            DecodePicture(picture, FromQColor(QApplication::palette().color(QPalette::Base)), src));
        // (The writer takes the working state.)
        WorkingState alone;
        alone.ImageWidth = src.width();
        alone.ImageHeight = src.height();
        alone.PixelBuffer
            = ResultPixels(OutlinePicture(src, { src.getPixel(0, 0), 0x000000FF, true }));
        const QString reference = dir->filePath(QStringLiteral("reference.bmp"));
        SaveBitmap(alone, QFile::encodeName(reference).toStdString());
        QCOMPARE(ReadAll(output), ReadAll(reference));
        QVERIFY(ReadAll(output) != QByteArray());
    }

    // Alt+F4 on a picture window is refused; on the main window it closes everything.
    void windowManagerClose()
    {
        const QString picture = dir->filePath(QStringLiteral("p.png"));
        QVERIFY(uitest::ShapesPicture(40, 30).save(picture, "PNG"));
        WhenModal<QFileDialog>([&](QFileDialog* fd) { TypeAndAccept(fd, picture); });
        QTest::mouseClick(frm->cmdLoad, Qt::LeftButton);
        ImageWindow* preview = frm->frmPreview();
        QVERIFY(preview && QTest::qWaitForWindowExposed(preview));

        WindowManagerClose(*preview);
        QTest::qWait(500);
        QVERIFY(preview->isVisible());

        WindowManagerClose(*frm);
        QTRY_VERIFY(frm->isUnloaded());
        QTRY_VERIFY(!preview->isVisible());
    }

    // The program itself: started, closed by the window manager, ends with status 0.
    void programEndsWhenClosed()
    {
        frm.reset();
        QProcess program;
        program.start(QStringLiteral(RAKUNE_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QString id;
        for (int i = 0; i < 100 && id.isEmpty(); ++i) {
            QTest::qWait(100);
            id = Run(QStringLiteral("xdotool"),
                { "search", "--pid", QString::number(program.processId()), "--name",
                    "^ラクネ ver.1.0$" })
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        }
        QVERIFY2(!id.isEmpty(), "the main window did not appear");
        Run(QStringLiteral("xdotool"), { "windowactivate", "--sync", id });
        Run(QStringLiteral("xdotool"), { "key", "--clearmodifiers", "alt+F4" });
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // Closing the main window in the middle of a run ends the event loop with status 0.
    void eventLoopEndsWhenClosedDuringRun()
    {
        frm.reset();
        const QString picture = dir->filePath(QStringLiteral("big.png"));
        QVERIFY(uitest::ShapesPicture(400, 300).save(picture, "PNG"));
        bool closedDuringRun = false;
        // Drives the program once its main window is on screen (the event loop is running).
        QTimer driver;
        driver.setInterval(20);
        connect(&driver, &QTimer::timeout, [&] {
            FrmMain* main = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<FrmMain*>(w); f && f->isVisible())
                    main = f;
            if (!main)
                return;
            driver.stop();
            WhenModal<QFileDialog>([&](QFileDialog* fd) { TypeAndAccept(fd, picture); });
            QTest::mouseClick(main->cmdLoad, Qt::LeftButton);
            QVERIFY(main->cmdRakune->isEnabled());
            // A picture this small is done between two event rounds of the normal budget: make
            // every point a real one, so that the close lands in the middle of the run.
            main->setEventBudget({ 1, std::chrono::microseconds(0) });
            connect(
                main->frmRakune(), &QWidget::windowTitleChanged, main, [&, main](const QString& t) {
                    if (t.startsWith(QStringLiteral("ラクネ中... 30%")) && !closedDuringRun) {
                        closedDuringRun = true;
                        QTimer::singleShot(0, main, [main] { main->close(); });
                    }
                });
            QTest::mouseClick(main->cmdRakune, Qt::LeftButton);
        });
        driver.start();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(60000);

        const int code = modRakune::Run();

        QCOMPARE(code, 0);
        QVERIFY(closedDuringRun);
    }
};

RAKUNE_UI_TEST_MAIN(UiDesktop)
#include "tst_ui_desktop.moc"
