// SPDX-License-Identifier: MIT
// The desktop program on a real X server (xvfb-run) with a window manager (openbox): what the
// screen shows, what the window manager sees, and a whole session from start-up to the saved file.

#include "core/passes/outlinepicture.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/imagewindow.h"
#include "ui/modrakune.h"
#include "ui/outlinesettings.h"

#include <QClipboard>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <memory>

using testfiles::ReadAll;
using uitest::RunTool;
using uitest::TypeAndAccept;
using uitest::WhenModal;

namespace {

// The title the window manager sees (_NET_WM_NAME), as xprop prints it.
QString WindowManagerTitle(const QWidget& w)
{
    const QString out = RunTool(QStringLiteral("xprop"),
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

// The whole screen as the X server shows it (what `import -window root` takes), kept as a test
// artefact under `name`.
void SaveScreenshot(const QString& name)
{
    const QString artefacts = qEnvironmentVariable("RAKUNE_TEST_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(artefacts);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(artefacts).filePath(name));
}

// Where the X server has the window's client area (xwininfo's absolute upper-left corner and
// size).
QRect ClientRectOnScreen(const QWidget& w)
{
    const QString out = RunTool(
        QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(w.winId()) });
    const auto field = [&out](const char* name) {
        const qsizetype at = out.indexOf(QLatin1String(name));
        return at < 0
            ? -1
            : out.mid(at + qsizetype(qstrlen(name))).section('\n', 0, 0).trimmed().toInt();
    };
    return { field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
        field("Height:") };
}

QPoint ClientOnScreen(const QWidget& w) { return ClientRectOnScreen(w).topLeft(); }

// Where the X server has the window manager's frame around the window: the client's area grown by
// the frame extents the window manager announces (_NET_FRAME_EXTENTS: left, right, top, bottom).
QRect FrameRectOnScreen(const QWidget& w)
{
    const QString out = RunTool(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(w.winId()),
            QStringLiteral("_NET_FRAME_EXTENTS") });
    const QStringList extents = out.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (extents.size() != 4)
        return {};
    return ClientRectOnScreen(w).marginsAdded(QMargins(extents[0].trimmed().toInt(),
        extents[2].trimmed().toInt(), extents[1].trimmed().toInt(), extents[3].trimmed().toInt()));
}

QPoint FrameOnScreen(const QWidget& w)
{
    const QRect frame = FrameRectOnScreen(w);
    return frame.isNull() ? QPoint(-1, -1) : frame.topLeft();
}

// Turns the wheel over the window's picture by `notches` (negative: towards the end).
void Wheel(ImageWindow& w, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* viewport = w.findChild<QScrollArea*>()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
        Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

// Alt+F4 from the keyboard to the window, which the window manager turns into a close request.
void WindowManagerClose(const QWidget& w)
{
    const QString id = QString::number(w.winId());
    RunTool(QStringLiteral("xdotool"), { "windowactivate", "--sync", id });
    RunTool(QStringLiteral("xdotool"), { "key", "--clearmodifiers", "alt+F4" });
}

} // namespace

class UiDesktop : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    QProcess windowManager;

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
            RunTool(QStringLiteral("xprop"), { "-root", "_NET_SUPPORTING_WM_CHECK" })
                .contains(QLatin1String("window id")),
            10000);
    }

    void cleanupTestCase()
    {
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }

    void init() { QVERIFY(open(Dialogs::Qt)); }
    void cleanup() { QVERIFY(close(nullptr)); }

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

    // A right click on the main window opens its menu; the settings dialog opens over the main
    // window, titled as the program's texts say; kept as a test artefact.
    void settingsDialogOverTheMainWindow()
    {
        QTest::qWait(300); // let the window manager settle
        const QString id = QString::number(frm->winId());
        RunTool(
            QStringLiteral("xdotool"), { "mousemove", "--window", id, "200", "20", "click", "3" });
        QTRY_VERIFY_WITH_TIMEOUT(frm->mnuMain->isVisible(), 10000);
        QVERIFY(frm->actSettings->isEnabled());
        frm->mnuMain->close();

        frm->actSettings->trigger();
        OutlineSettingsDialog* d = frm->settingsDialog();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowExposed(d, 10000));
        QTest::qWait(300);
        SaveScreenshot(QStringLiteral("settings-dialog.png"));
        QCOMPARE(WindowManagerTitle(*d), QStringLiteral("輪郭の設定"));
        const QRect dialog = FrameRectOnScreen(*d);
        const QRect main = ClientRectOnScreen(*frm);
        QVERIFY2(dialog.contains(main.center()),
            qPrintable(QStringLiteral("dialog %1,%2 %3x%4, main window's middle %5,%6")
                           .arg(dialog.x())
                           .arg(dialog.y())
                           .arg(dialog.width())
                           .arg(dialog.height())
                           .arg(main.center().x())
                           .arg(main.center().y())));
        QVERIFY(d->screen()->geometry().contains(dialog));
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(!frm->settingsDialog());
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
        QVERIFY(DecodePicture(picture, uitest::WindowBackground(), src));
        const PixelGrid alone = OutlinePicture(src, { src.getPixel(0, 0), 0x000000FF, true });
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

    // A photo far larger than the screen (6000 × 4000 on 1280 × 1024), and a wide and a tall
    // picture: the two picture windows share the screen around the main window, one on each side
    // of it or side by side below or above it, whichever shows more of the picture, the same size
    // and covering neither each other nor the main window; they scroll to the picture's last pixel
    // with the wheel and Shift+wheel, in step, and zooming keeps them in step too. A picture that
    // fits stays at the design's places and size.
    void largePictureOnASmallScreen_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("arrangement");
        QTest::addColumn<double>("covers"); // the least share of the screen the two frames take
        const QPoint centred(519, 421); // the main window's frame is 242 × 181
        QTest::addRow("main window near the top left: below it")
            << QPoint(10, 10) << QSize(6000, 4000) << "below" << 0.75;
        QTest::addRow("main window low on the right: above it")
            << QPoint(1000, 800) << QSize(6000, 4000) << "above" << 0.75;
        QTest::addRow("main window centred: on its sides")
            << centred << QSize(6000, 4000) << "sides" << 0.75;
        QTest::addRow("main window centred, a wide picture: below it")
            << centred << QSize(6000, 300) << "below" << 0.0;
        QTest::addRow("main window centred, a tall picture: on its sides")
            << centred << QSize(500, 4000) << "sides" << 0.0;
        QTest::addRow("main window centred, a picture that fits: as designed")
            << centred << QSize(200, 150) << "design" << 0.0;
    }

    void largePictureOnASmallScreen()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(QSize, size);
        QFETCH(QString, arrangement);
        QFETCH(double, covers);
        frm->move(mainAt);
        QTRY_COMPARE(frm->frameGeometry().topLeft(), mainAt);
        // Qt takes the move at once and the window manager acts on it later, while the picture
        // windows are fitted to the main window as Qt knows it: wait until that is where the X
        // server has it, frame and client, or the source window (placed at the load) and the
        // result window (at the start) can be fitted to different places or frames, limited
        // differently, and scroll to different ends.
        QTRY_COMPARE(FrameOnScreen(*frm), mainAt);
        QTRY_COMPARE(frm->geometry().topLeft(), ClientOnScreen(*frm));
        const QPoint last(size.width() - 1, size.height() - 1);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setPixel(std::min(1000, last.x() - 50), std::min(1000, last.y() - 50), qRgb(0, 0, 0));
        for (int y = last.y() - 39; y <= last.y(); ++y)
            for (int x = last.x() - 39; x <= last.x(); ++x)
                image.setPixel(x, y, qRgb(0, 0, 255));
        image.setPixel(last, qRgb(255, 0, 0));
        const QString picture = dir->filePath(QStringLiteral("photo.bmp"));
        QVERIFY(image.save(picture, "BMP"));

        QVERIFY(frm->loadFile(picture));
        ImageWindow* preview = frm->frmPreview();
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        QVERIFY(frm->cmdSave->isEnabled());
        ImageWindow* rakune = frm->frmRakune();
        QVERIFY(QTest::qWaitForWindowExposed(rakune));
        for (ImageWindow* w : { preview, rakune }) // the window manager's frames and placement
            QTRY_COMPARE(ClientOnScreen(*w), w->geometry().topLeft());

        const QRect screen = frm->screen()->availableGeometry();
        const QRect mainFrame = frm->frameGeometry();
        const auto frameOf = [](const ImageWindow& w) { return FrameRectOnScreen(w); };
        for (ImageWindow* w : { preview, rakune }) {
            QVERIFY2(screen.contains(frameOf(*w)), qPrintable(w->objectName()));
            QVERIFY2(!frameOf(*w).intersects(mainFrame), qPrintable(w->objectName()));
            QVERIFY(w->width() <= size.width() + w->scrollBarExtent());
            QVERIFY(w->height() <= size.height() + w->scrollBarExtent());
        }
        // The two windows in the arrangement of the row, as the X server has them.
        const auto arranged = [&] {
            const QRect source = frameOf(*preview);
            const QRect result = frameOf(*rakune);
            if (preview->size() != rakune->size() || source.intersects(result))
                return false;
            if (arrangement == QLatin1String("sides"))
                return source.right() < mainFrame.left() && result.left() > mainFrame.right();
            const bool below = arrangement == QLatin1String("below");
            for (const QRect& r : { source, result })
                if (below ? r.top() <= mainFrame.bottom() : r.bottom() >= mainFrame.top())
                    return false;
            return source.right() < result.left();
        };
        if (arrangement == QLatin1String("design")) {
            QCOMPARE(FrameOnScreen(*preview), mainFrame.topLeft() + QPoint(20, 200));
            QCOMPARE(FrameOnScreen(*rakune), mainFrame.topLeft() + QPoint(70, 250));
            QCOMPARE(preview->size(), size);
            QCOMPARE(rakune->size(), size);
        } else {
            QVERIFY(arranged());
            const QRect source = frameOf(*preview);
            const double share = double(source.width()) * source.height() * 2
                / (double(screen.width()) * screen.height());
            QVERIFY2(share >= covers, qPrintable(QString::number(share)));
        }
        QCOMPARE(WindowManagerTitle(*preview), QStringLiteral("元画像"));
        QCOMPARE(WindowManagerTitle(*rakune), QStringLiteral("処理後画像"));
        const QString tag = QString::fromUtf8(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^a-z]+")), "-");
        SaveScreenshot(QStringLiteral("large-picture-%1.png").arg(tag));

        for (int i = 0; i < 500 && rakune->scrollPosition() != rakune->scrollRange(); ++i) {
            Wheel(*rakune, -1);
            Wheel(*rakune, -1, Qt::ShiftModifier);
        }
        QCOMPARE(rakune->scrollPosition(), rakune->scrollRange());
        QCOMPARE(preview->scrollPosition(), rakune->scrollPosition());
        QTest::qWait(200);
        const QRect viewport = rakune->findChild<QScrollArea*>()->viewport()->geometry();
        const QPoint lastShown
            = QPoint(std::min(viewport.right(), last.x()), std::min(viewport.bottom(), last.y()));
        SaveScreenshot(QStringLiteral("large-picture-%1-scrolled.png").arg(tag));
        for (ImageWindow* w : { preview, rakune }) {
            w->raise(); // the X server shows the window on top what covers it
            QTest::qWait(200);
            const QImage shown = OnScreen(*w);
            QCOMPARE(shown.pixel(lastShown), qRgb(255, 0, 0));
            QCOMPARE(shown.pixel(lastShown - QPoint(1, 1)), qRgb(0, 0, 255));
        }

        // Ctrl+wheel zooms both windows; the result window's picture stays the picture.
        QByteArray before = testfiles::Pixels(rakune->box().surface());
        Wheel(*rakune, 1, Qt::ControlModifier);
        QCOMPARE(frm->zoom(), (Zoom { 2, 1 }));
        QCOMPARE(preview->box().zoom(), frm->zoom());
        QCOMPARE(rakune->box().zoom(), frm->zoom());
        QCOMPARE(preview->scrollPosition(), rakune->scrollPosition());
        QCOMPARE(rakune->box().boxSize(), size);
        QCOMPARE(testfiles::Pixels(rakune->box().surface()), before);
        for (ImageWindow* w : { preview, rakune })
            QVERIFY(screen.contains(w->frameGeometry()));
        if (arrangement != QLatin1String("design"))
            QTRY_VERIFY(arranged()); // the same arrangement at every zoom

        // A picture that fits, after it: the design's sizes and places exactly, by the frame.
        rakune->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rakune));
        QTest::keyClick(rakune, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(frm->zoom(), Zoom());
        frm->move(QPoint(10, 10));
        QTRY_COMPARE(frm->frameGeometry().topLeft(), QPoint(10, 10));
        const QString small = dir->filePath(QStringLiteral("small.png"));
        QVERIFY(uitest::ShapesPicture(90, 60).save(small, "PNG"));
        QVERIFY(frm->loadFile(small));
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        QTest::qWait(300);
        const QPoint corner = frm->frameGeometry().topLeft();
        // Where the X server has the frames: Qt learns of a frame shown again only later.
        QTRY_COMPARE(FrameOnScreen(*preview), corner + QPoint(20, 200));
        QTRY_COMPARE(FrameOnScreen(*rakune), corner + QPoint(70, 250));
        QCOMPARE(ClientOnScreen(*rakune), rakune->geometry().topLeft());
        QCOMPARE(preview->size(), QSize(90, 60));
        QCOMPARE(rakune->size(), QSize(90, 60));
    }

    // The result window whose frame, as the window manager draws it, ends on the screen's last
    // row or column is as designed; one pixel more and the pair shares the screen instead.
    void fitsByTheRealFrame_data()
    {
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("past");
        QTest::addRow("bottom: on the last row") << true << 0;
        QTest::addRow("bottom: one row past") << true << 1;
        QTest::addRow("right: on the last column") << false << 0;
        QTest::addRow("right: one column past") << false << 1;
    }

    void fitsByTheRealFrame()
    {
        QFETCH(bool, down);
        QFETCH(int, past);
        frm->move(QPoint(10, 300));
        QTRY_COMPARE(frm->frameGeometry().topLeft(), QPoint(10, 300));
        const QRect screen = frm->screen()->availableGeometry();
        const QRect mainFrame = frm->frameGeometry();
        const QMargins frame(frm->geometry().x() - mainFrame.x(),
            frm->geometry().y() - mainFrame.y(), mainFrame.right() - frm->geometry().right(),
            mainFrame.bottom() - frm->geometry().bottom());
        QVERIFY(!frame.isNull()); // the window manager frames the windows
        const QPoint resultFrame = mainFrame.topLeft() + QPoint(70, 250);
        QSize size(100, 120);
        if (down)
            size.setHeight(
                screen.bottom() + 1 - resultFrame.y() - frame.top() - frame.bottom() + past);
        else
            size.setWidth(
                screen.right() + 1 - resultFrame.x() - frame.left() - frame.right() + past);
        QVERIFY(frm->loadImage(uitest::ShapesPicture(size.width(), size.height())));
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        ImageWindow* rakune = frm->frmRakune();
        QVERIFY(QTest::qWaitForWindowExposed(rakune));
        ImageWindow* preview = frm->frmPreview();
        for (ImageWindow* w : { preview, rakune }) {
            QTRY_COMPARE(ClientOnScreen(*w), w->geometry().topLeft());
            QVERIFY(screen.contains(w->frameGeometry()));
        }
        if (past == 0) {
            QTRY_COMPARE(FrameOnScreen(*rakune), resultFrame);
            QCOMPARE(rakune->geometry().topLeft(), resultFrame + QPoint(frame.left(), frame.top()));
            QCOMPARE(FrameOnScreen(*preview), mainFrame.topLeft() + QPoint(20, 200));
            QCOMPARE(rakune->size(), size);
            QCOMPARE(rakune->scrollRange(), QPoint());
        } else {
            // The pair no longer fits: both windows share the room below the main window (the
            // widest free room here), side by side, the same size.
            const QRect source = FrameRectOnScreen(*preview);
            const QRect result = FrameRectOnScreen(*rakune);
            QCOMPARE(preview->size(), rakune->size());
            QVERIFY(source.top() > mainFrame.bottom() && result.top() > mainFrame.bottom());
            QVERIFY(source.right() < result.left());
            // Down, all of the picture fits there; across, it scrolls.
            QCOMPARE(rakune->scrollRange().y(), 0);
            QCOMPARE(rakune->scrollRange().x() > 0, !down);
        }
    }

    // Every load and every run puts the windows' frames exactly where the design has them, also
    // when a picture of another size comes after a run (the result window is hidden by the load,
    // and the window manager has taken its frame away by then).
    void placedAfterAnotherSize_data()
    {
        QTest::addColumn<bool>("byPaste");
        QTest::addRow("by the dialog") << false;
        QTest::addRow("by paste") << true;
    }

    void placedAfterAnotherSize()
    {
        QFETCH(bool, byPaste);
        frm->move(QPoint(100, 60));
        QTRY_COMPARE(frm->frameGeometry().topLeft(), QPoint(100, 60));
        const QSize sizes[] = { { 90, 60 }, { 40, 130 }, { 211, 35 }, { 90, 60 } };
        for (const QSize size : sizes) {
            const QImage picture = uitest::ShapesPicture(size.width(), size.height());
            if (byPaste) {
                QGuiApplication::clipboard()->setImage(picture);
                frm->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(frm.get()));
                QTest::keyClick(frm.get(), Qt::Key_V, Qt::ControlModifier);
            } else {
                const QString file = dir->filePath(QStringLiteral("p%1.png").arg(size.width()));
                QVERIFY(picture.save(file, "PNG"));
                WhenModal<QFileDialog>([&](QFileDialog* fd) { TypeAndAccept(fd, file); });
                QTest::mouseClick(frm->cmdLoad, Qt::LeftButton);
            }
            QTRY_COMPARE(frm->frmPreview()->box().boxSize(), size);
            QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
            QVERIFY(frm->cmdSave->isEnabled());
            for (ImageWindow* w : { frm->frmPreview(), frm->frmRakune() }) {
                const QPoint offset = w == frm->frmPreview() ? QPoint(20, 200) : QPoint(70, 250);
                QTRY_COMPARE(FrameOnScreen(*w) - FrameOnScreen(*frm), offset);
                QCOMPARE(w->size(), size);
                QTRY_COMPARE(ClientOnScreen(*w), w->geometry().topLeft()); // Qt knows it too
            }
        }
    }

    // A 16 × 16 sprite zoomed with the keys in either window: the windows grow with the picture
    // and show it at whole factors, nearest neighbour, and back.
    void zoomWithTheKeys()
    {
        QImage sprite = uitest::ShapesPicture(16, 16);
        const QString picture = dir->filePath(QStringLiteral("sprite.png"));
        QVERIFY(sprite.save(picture, "PNG"));
        QVERIFY(frm->loadFile(picture));
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        ImageWindow* preview = frm->frmPreview();
        ImageWindow* rakune = frm->frmRakune();
        QVERIFY(QTest::qWaitForWindowExposed(rakune));
        const QImage result = uitest::ImageOf(rakune->box().surface());

        preview->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(preview));
        QTest::keyClick(preview, Qt::Key_Plus, Qt::ControlModifier);
        rakune->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rakune));
        QTest::keyClick(rakune, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(frm->zoom(), (Zoom { 3, 1 }));
        QTest::qWait(200);
        for (ImageWindow* w : { preview, rakune })
            QCOMPARE(w->size(), QSize(48, 48));
        QCOMPARE(OnScreen(*preview), sprite.scaled(48, 48).convertToFormat(QImage::Format_RGB32));
        QCOMPARE(OnScreen(*rakune), result.scaled(48, 48));
        SaveScreenshot(QStringLiteral("sprite-zoomed.png"));

        QTest::keyClick(rakune, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(frm->zoom(), Zoom());
        QTest::keyClick(rakune, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(frm->zoom(), (Zoom { 1, 2 }));
        QTest::qWait(200);
        QCOMPARE(rakune->box().size(), QSize(8, 8));
        const QImage half = OnScreen(*rakune).copy(0, 0, 8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(half.pixel(x, y), result.pixel(2 * x, 2 * y));
        QCOMPARE(WindowManagerTitle(*rakune), QStringLiteral("処理後画像"));
    }

    // The user drags the result window to a free place above the main window and zooms in: it
    // stays there while it fits on the screen and then moves only as far as it must; the source
    // window, still where the program put it, stays at its place below the main window.
    void zoomKeepsTheUsersPlace()
    {
        frm->move(QPoint(600, 500));
        QTRY_COMPARE(frm->frameGeometry().topLeft(), QPoint(600, 500));
        QVERIFY(frm->loadImage(uitest::ShapesPicture(200, 150)));
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        ImageWindow* preview = frm->frmPreview();
        ImageWindow* rakune = frm->frmRakune();
        QVERIFY(QTest::qWaitForWindowExposed(rakune));
        const QPoint sourcePlace = frm->frameGeometry().topLeft() + QPoint(20, 200);
        QTRY_COMPARE(preview->frameGeometry().topLeft(), sourcePlace);
        rakune->move(QPoint(200, 50));
        QTRY_COMPARE(rakune->frameGeometry().topLeft(), QPoint(200, 50));
        const QRect screen = frm->screen()->availableGeometry();
        const int frameWidth = rakune->frameGeometry().width() - rakune->width();

        rakune->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rakune));
        for (const int factor : { 2, 3, 4, 6 }) {
            QTest::keyClick(rakune, Qt::Key_Plus, Qt::ControlModifier);
            QCOMPARE(frm->zoom(), (Zoom { factor, 1 }));
            const QSize size(200 * factor, 150 * factor);
            QCOMPARE(rakune->size(), size);
            // At 6 × the frame would pass the screen's right edge: it moves left just that far.
            const int x = std::min(200, screen.right() + 1 - size.width() - frameWidth);
            QTRY_COMPARE(FrameOnScreen(*rakune), QPoint(x, 50));
            QTRY_COMPARE(ClientOnScreen(*rakune), rakune->geometry().topLeft());
            QCOMPARE(FrameOnScreen(*preview), sourcePlace);
            for (ImageWindow* w : { preview, rakune })
                QVERIFY(screen.contains(w->frameGeometry()));
        }
        QVERIFY(rakune->frameGeometry().left() < 200); // the last step did move it

        // The next run places it by the design again.
        QTest::keyClick(rakune, Qt::Key_0, Qt::ControlModifier);
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        QTRY_COMPARE(
            rakune->frameGeometry().topLeft(), frm->frameGeometry().topLeft() + QPoint(70, 250));
    }

    // The picture windows ask for no minimise, maximise or menu (Motif hints: move only, border
    // and title), and openbox then allows neither minimising nor maximising them (a minimise
    // request is refused); the title bar
    // stays, with the close button that no window manager lets a window refuse. The screenshot of
    // both title bars is kept as a test artefact.
    void pictureWindowButtons()
    {
        QVERIFY(frm->loadImage(uitest::ShapesPicture(200, 60)));
        QTest::mouseClick(frm->cmdRakune, Qt::LeftButton);
        for (ImageWindow* w : { frm->frmPreview(), frm->frmRakune() }) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QString id = QString::number(w->winId());
            const QString motif
                = RunTool(QStringLiteral("xprop"), { "-id", id, "_MOTIF_WM_HINTS" });
            QVERIFY2(motif.contains(QLatin1String("= 0x3, 0x4, 0xa, 0x0, 0x0")), qPrintable(motif));
            QString allowed;
            QTRY_VERIFY((allowed
                = RunTool(QStringLiteral("xprop"), { "-id", id, "_NET_WM_ALLOWED_ACTIONS" }))
                            .contains(QLatin1String("_NET_WM_ACTION_MOVE")));
            for (const char* action : { "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                     "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE" })
                QVERIFY2(!allowed.contains(QLatin1String(action)), qPrintable(allowed));
            QCOMPARE(WindowManagerTitle(*w), w->windowTitle());
            // A title bar, once Qt has read the frame the window manager put around the window.
            QTRY_VERIFY(w->frameGeometry().height() - w->height() > 10);
            // What a minimise button or a keyboard binding would ask (WM_CHANGE_STATE) is refused.
            RunTool(QStringLiteral("xdotool"), { "windowminimize", id });
            QTest::qWait(300);
            QVERIFY(RunTool(QStringLiteral("xprop"), { "-id", id, "WM_STATE" })
                        .contains(QLatin1String("Normal")));
            QVERIFY(!(w->windowState() & Qt::WindowMinimized));
        }
        QTest::qWait(200);
        SaveScreenshot(QStringLiteral("picture-window-buttons.png"));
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
            id = RunTool(QStringLiteral("xdotool"),
                { "search", "--pid", QString::number(program.processId()), "--name",
                    "^ラクネ ver.1.0$" })
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        }
        QVERIFY2(!id.isEmpty(), "the main window did not appear");
        RunTool(QStringLiteral("xdotool"), { "windowactivate", "--sync", id });
        RunTool(QStringLiteral("xdotool"), { "key", "--clearmodifiers", "alt+F4" });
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
