// SPDX-License-Identifier: MIT
// Start-up, the main window, the picture windows and shutdown (offscreen).
//
// Also registered with QT_FONT_DPI=120 and =192: RAKUNE_EXPECT_TWIPS and RAKUNE_EXPECT_DPR then
// say what the program must make of that screen.

#include "tests/support/scripteddialogs.h"
#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/imagewindow.h"
#include "ui/modrakune.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

using Kind = ScriptedDialogs::Kind;

// Checks the main window from start-up to shutdown: its controls, fonts and logo strip, how
// picture boxes paint and zoom, where the picture windows go, and what is left after closing.
// init() opens a window through the fixture for each test and cleanup() closes it. The painting
// tests build their own boxes and collect paint events with PaintSpy, waiting for one batch before
// they clear the region and cause the next. Tests that load a picture answer the dialog from a
// script, which they must detach again before it goes out of scope. Environment variables carry
// the values expected at other screen scales.
char* toString(const Zoom& z)
{
    return QTest::toString(QStringLiteral("%1/%2").arg(z.up).arg(z.down));
}

namespace {

// A variable that is unset or not a number gives the fallback, while an explicit 0 is returned as
// 0.
int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Shows `window` frameless at 300 x 200 with only its left 100 columns on the primary screen.
void ShowPartlyOffScreen(QWidget& window)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Without a frame, move() places the picture area itself, so the visible columns can be
    // counted exactly. The flags are set before show() because changing them hides a window.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.resize(300, 200);
    // right() is the last column on the screen, not the one after it: on a screen 800 wide it is
    // 799, the window starts at 700, and columns 700 to 799 show its first 100.
    window.move(screen.right() - 99, screen.top());
    window.show();
}

} // namespace

// Collects the region of every paint event of the widgets it watches.
struct PaintSpy : QObject
{
    // The region stays with the caller, who empties it between steps and must keep it alive as
    // long as the spy is installed.
    explicit PaintSpy(QRegion& region)
        : region_(region)
    { }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            region_ += static_cast<QPaintEvent*>(e)->region();
        // The event is passed on, so the watched widget still paints as usual.
        return false;
    }
    QRegion& region_;
};

class UiMainWindow : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    QWidget* control(const QString& name) const { return frm->findChild<QWidget*>(name); }

private slots:
    // startUpState() depends on the colour set here: if the state already held white, its check of
    // EdgeColor would prove nothing.
    void init()
    {
        state.EdgeColor = 0x123456; // Main must reset it
        QVERIFY(open(Dialogs::Qt));
    }

    void cleanup() { QVERIFY(close(nullptr)); }

    // The label of the check box is seen whole: it ends inside the client area, after the box's
    // indicator and spacing, and the box keeps its placed rectangle.
    void checkBoxLabelWhole()
    {
        QCheckBox* box = frm->chkKadotori;
        QCOMPARE(box->geometry(), QRect(152, 108, 97, 20));
        const int text = box->fontMetrics().horizontalAdvance(box->text());
        qInfo("label %d px, room %d px", text, modRakune::CheckBoxLabelRoom(*box));
        // Set for screen scales at which the label is known not to fit. The failure is then
        // expected and the test goes on, but a label that does fit is reported as an unexpected
        // pass.
        if (EnvInt("RAKUNE_LABEL_CLIPPED", 0))
            QEXPECT_FAIL("", "at this screen scale the label is wider than the client area leaves",
                Continue);
        QVERIFY(text <= modRakune::CheckBoxLabelRoom(*box));
    }

    void screenScale()
    {
        // Twips per pixel are 1440 divided by the dpi: 15 at 96 dpi and 12 at 120 dpi. At 192 dpi
        // the result is 7.5, which the program holds as 8.
        const int twips = EnvInt("RAKUNE_EXPECT_TWIPS", 15);
        QCOMPARE(state.ScreenTwipsX, twips);
        QCOMPARE(state.ScreenTwipsY, twips);
        QCOMPARE(frm->devicePixelRatio(), qreal(EnvInt("RAKUNE_EXPECT_DPR", 1)));
        const int points = modRakune::ControlFontSize(twips);
        for (const char* name : { "cmdLoad", "cmdRakune", "cmdSave", "cmdBCChange", "cmdFCChange",
                 "Label1", "Label2", "Label3" })
            QCOMPARE(control(QLatin1String(name))->font().pointSize(), points);
        // The check box is the exception: it keeps the application's font for its class instead of
        // the computed size.
        QCOMPARE(frm->chkKadotori->font(), QApplication::font(frm->chkKadotori));
    }

    void fontSize_data()
    {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("points");
        // The rows fit 9 points at 15 twips, scaled in proportion and cut to whole points: 12
        // twips give 7.2 and so 7, and 8 twips give 4.8 and so 4.
        QTest::addRow("96 dpi") << 15 << 9;
        QTest::addRow("120 dpi") << 12 << 7;
        QTest::addRow("144 dpi") << 10 << 6;
        QTest::addRow("192 dpi (7.5 twips, rounded to 8)") << 8 << 4;
    }

    void fontSize()
    {
        QFETCH(int, twips);
        QFETCH(int, points);
        QCOMPARE(modRakune::ControlFontSize(twips), points);
    }

    void startUpState()
    {
        QCOMPARE(frm->windowTitle(), QStringLiteral("ラクネ ver.1.0"));
        QVERIFY(frm->isVisible());
        QCOMPARE(frm->size(), QSize(240, 160));
        // Minimum and maximum equal the size, so the user cannot resize the window.
        QCOMPARE(frm->minimumSize(), QSize(240, 160));
        QCOMPARE(frm->maximumSize(), QSize(240, 160));
        const Qt::WindowFlags flags = frm->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!frm->windowIcon().isNull());
        QCOMPARE(frm->windowIcon().availableSizes(), QList<QSize>({ QSize(16, 16) }));
        QCOMPARE(state.BackgroundColor, kWhite);
        QCOMPARE(state.EdgeColor, kWhite);
        QCOMPARE(frm->picBackColor->backColor(), kWhite);
        QCOMPARE(frm->picRakuneColor->backColor(), kWhite);
        QVERIFY(frm->chkKadotori->isChecked());
        // The picture windows do not exist until a load is attempted, so code that uses them at
        // start-up has to expect null.
        QVERIFY(!frm->frmPreview());
        QVERIFY(!frm->frmRakune());
        QVERIFY(!frm->picLogoSrc->isVisible());
        QVERIFY(!frm->picFormColor->isVisible());
        QVERIFY(frm->picShowLogo->isVisible());
        // Only the horizontal part is compared; the vertical alignment flags are masked out.
        QCOMPARE(frm->Label3->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QVERIFY(!frm->Label3->text().isEmpty());
        QCOMPARE(frm->Line1->geometry(), QRect(8, 136, 224, 1));
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("placed");
        QTest::addColumn<bool>("enabled");
        // The name is the object name that control() looks up. A rectangle of size 0 marks a label
        // that sizes itself, and an empty text on a label means that its text is not compared.
        QTest::addRow("cmdLoad") << "cmdLoad"
                                 << "元画像の読み込み" << QRect(8, 8, 129, 25) << true;
        QTest::addRow("cmdRakune") << "cmdRakune"
                                   << "ラクネ開始" << QRect(8, 40, 129, 25) << false;
        QTest::addRow("cmdSave") << "cmdSave"
                                 << "処理後画像の保存" << QRect(8, 72, 129, 25) << false;
        QTest::addRow("Label1") << "Label1"
                                << "背景色" << QRect(152, 8, 0, 0) << true;
        QTest::addRow("picBackColor") << "picBackColor"
                                      << "" << QRect(152, 24, 25, 25) << true;
        QTest::addRow("cmdBCChange") << "cmdBCChange"
                                     << "変更" << QRect(184, 24, 41, 25) << true;
        QTest::addRow("Label2") << "Label2"
                                << "ラクネ色" << QRect(152, 56, 0, 0) << true;
        QTest::addRow("picRakuneColor") << "picRakuneColor"
                                        << "" << QRect(152, 72, 25, 25) << true;
        QTest::addRow("cmdFCChange") << "cmdFCChange"
                                     << "変更" << QRect(184, 72, 41, 25) << true;
        QTest::addRow("chkKadotori") << "chkKadotori"
                                     << "角取りをする" << QRect(152, 108, 97, 20) << true;
        QTest::addRow("picShowLogo") << "picShowLogo"
                                     << "" << QRect(8, 104, 127, 25) << true;
        QTest::addRow("Label3") << "Label3"
                                << "" << QRect(0, 144, 233, 14) << true;
    }

    // Every control at its placed rectangle in pixels, whatever the screen scale. The colour
    // labels size themselves to their text from their placed corner (a size of 0 here).
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, placed);
        QFETCH(bool, enabled);
        QWidget* w = control(name);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->isEnabled(), enabled);
        if (placed.isEmpty()) {
            QCOMPARE(w->pos(), placed.topLeft());
            // The cast relies on the table: only the rows of Label1 and Label2, which are both
            // labels, have an empty rectangle.
            QCOMPARE(w->size(), static_cast<QLabel*>(w)->sizeHint());
        } else {
            QCOMPARE(w->geometry(), placed);
        }
        // The check box is a QAbstractButton too, so its text is compared in this branch. Label3
        // has no text in the table and is skipped here; startUpState() checks that it is not
        // empty.
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(button->text(), text);
        else if (auto* label = qobject_cast<QLabel*>(w); label && !text.isEmpty())
            QCOMPARE(label->text(), text);
    }

    void tabOrder()
    {
        QStringList order;
        QWidget* w = frm->cmdLoad;
        // The focus chain is a ring through all widgets of the window, including those that never
        // take the focus. The walk ends when it is back at cmdLoad, and only widgets reachable
        // with Tab are noted.
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != frm->cmdLoad);
        QCOMPARE(order,
            QStringList({ "cmdLoad", "cmdRakune", "cmdSave", "cmdBCChange", "cmdFCChange",
                "chkKadotori" }));
    }

    // The strip shows the button face where the mask is white and the logo where it is black:
    // compared with the logo file read on its own.
    void logoStrip()
    {
        QImage logo(QStringLiteral(RAKUNE_RESOURCES "/logo.bmp"));
        // The file holds two halves of 25 rows each: the logo on top and its mask below.
        QCOMPARE(logo.size(), QSize(127, 50));
        QCOMPARE(logo.format(), QImage::Format_Indexed8);
        logo = logo.convertToFormat(QImage::Format_RGB32);
        const QRgb face = frm->palette().color(QPalette::Button).rgb();
        const PictureSurface& strip = frm->picShowLogo->surface();
        QCOMPARE(strip.width(), 127);
        QCOMPARE(strip.height(), 25);
        int masked = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 127; ++x) {
                // The mask for row y is 25 rows further down, so strip row 0 is governed by file
                // row 25 and row 24 by file row 49.
                const QRgb mask = logo.pixel(x, y + 25);
                QVERIFY(mask == qRgb(255, 255, 255) || mask == qRgb(0, 0, 0));
                const bool transparent = mask == qRgb(255, 255, 255);
                // The logo half has to be magenta exactly where the mask is white. If the two
                // halves disagreed, magenta could show on the strip or part of the logo could be
                // lost.
                QCOMPARE(transparent, logo.pixel(x, y) == qRgb(255, 0, 255));
                masked += transparent;
                const QRgb expected = transparent ? face : logo.pixel(x, y);
                const ColorValue c = strip.getPixel(x, y);
                QCOMPARE(qRgb(RedOf(c), GreenOf(c), BlueOf(c)), expected);
            }
        // Both kinds of pixel must occur, or one side of the comparison above would never have
        // been tried.
        QVERIFY(masked > 0 && masked < 127 * 25);
        // And that is what the window shows (each pixel as dpr × dpr device pixels).
        const QImage shown = frm->grab(frm->picShowLogo->geometry()).toImage();
        const int dpr = int(shown.devicePixelRatio());
        for (int y = 0; y < 25 * dpr; ++y)
            for (int x = 0; x < 127 * dpr; ++x) {
                const ColorValue c = strip.getPixel(x / dpr, y / dpr);
                QCOMPARE(shown.pixel(x, y), qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
            }
    }

    // A picture box shows the surface's own memory opaque and with its colours, also into a
    // target that has an alpha channel; a refresh repaints only what changed.
    void pictureBoxShowsSurface_data()
    {
        QTest::addColumn<bool>("translucentTarget");
        QTest::addRow("opaque window") << false;
        QTest::addRow("target with alpha") << true;
    }

    void pictureBoxShowsSurface()
    {
        QFETCH(bool, translucentTarget);
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground, translucentTarget);
        auto* box = new PictureBox(&window);
        box->setBackColor(textpic::kGreen);
        // Larger than the 4 x 2 picture on purpose: the two columns and the row left over must
        // show the back colour.
        box->setBoxSize(6, 3);
        box->surface().takePicture(textpic::Pic({ "e#b.", "k.g#" }));
        window.resize(6, 3);
        // The format keeps the alpha channel, so the comparison with alpha 255 below also catches
        // pixels that came out translucent.
        const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int dpr = int(shown.devicePixelRatio());
        for (int y = 0; y < 3 * dpr; ++y)
            for (int x = 0; x < 6 * dpr; ++x) {
                const ColorValue c = x < 4 * dpr && y < 2 * dpr
                    ? box->surface().getPixel(x / dpr, y / dpr)
                    : textpic::kGreen;
                QCOMPARE(shown.pixel(x, y), qRgba(RedOf(c), GreenOf(c), BlueOf(c), 255));
            }
    }

    void refreshRepaintsChangedRect()
    {
        PictureBox box;
        box.surface().resize(50, 40, kWhite);
        box.setBoxSize(50, 40);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QRegion painted;
        PaintSpy spy(painted);
        box.installEventFilter(&spy);
        // Flushes the change that resize() recorded; otherwise the next refresh would repaint the
        // whole box and hide the rectangle under test.
        box.surface().refresh(); // what resize() left pending
        QTRY_VERIFY(!painted.isEmpty()); // (at most a frame time later)
        painted = QRegion();
        for (int x = 10; x < 30; ++x)
            box.surface().setPixel(x, 7, 0);
        box.surface().refresh();
        QTRY_VERIFY(!painted.isEmpty());
        // Columns 10 to 29 of row 7 were set, which is a rectangle 20 wide and 1 high. This is
        // checked before the grabs below, since they make the box paint again.
        QCOMPARE(painted.boundingRect(), QRect(10, 7, 20, 1));
        // The grabbed image starts at column 10 of the box, so this samples the changed row, and
        // the next line the untouched row beneath it.
        QCOMPARE(box.grab(QRect(10, 7, 20, 1)).toImage().pixel(5, 0), qRgb(0, 0, 0));
        QCOMPARE(box.grab(QRect(10, 8, 20, 1)).toImage().pixel(5, 0), qRgb(255, 255, 255));
    }

    // A picture larger than the screen: a refresh repaints only what is on a screen, and the rest
    // when the window moves to where it can be seen.
    void refreshWaitsForOffScreenParts()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget window;
        auto* box = new PictureBox(&window);
        box->surface().resize(300, 200, kWhite);
        box->fitToPicture();
        ShowPartlyOffScreen(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QRegion painted;
        PaintSpy spy(painted);
        box->installEventFilter(&spy);
        // Gets the repaint from resize() out of the way, as in refreshRepaintsChangedRect().
        box->surface().refresh();
        QTRY_VERIFY(!painted.isEmpty());
        painted = QRegion();
        for (int x = 50; x < 250; ++x)
            box->surface().setPixel(x, 10, 0);
        box->surface().refresh();
        QTRY_VERIFY(!painted.isEmpty());
        // Columns 50 to 249 were changed but only 0 to 99 are on the screen, so the repaint covers
        // 50 to 99, a width of 50.
        QCOMPARE(painted.boundingRect(), QRect(50, 10, 50, 1));

        // Emptied before the move, so that what is collected next comes from the window coming
        // into view.
        painted = QRegion();
        window.move(screen.topLeft());
        QTRY_VERIFY(!painted.isEmpty());
        QVERIFY(painted.contains(QRect(100, 10, 150, 1)));
        QCOMPARE(box->grab(QRect(200, 10, 1, 1)).toImage().pixel(0, 0), qRgb(0, 0, 0));
    }

    // A window shown partly off the screens paints only what can be seen; once it is moved into
    // view the screen shows the whole picture.
    void shownOffScreenPaintedOnMove()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget window;
        auto* box = new PictureBox(&window);
        box->surface().resize(300, 200, kBlack);
        // Both marks lie beyond the 100 visible columns, the second in the very last corner, so
        // neither can have been painted before the move.
        box->surface().setPixel(120, 50, kWhite);
        box->surface().setPixel(299, 199, kWhite);
        box->fitToPicture();
        ShowPartlyOffScreen(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Lets the painting of the partly visible window finish first; the move then has to bring
        // in the rest.
        QCoreApplication::processEvents();

        window.move(screen.topLeft());
        // What the window system holds of the window, in device pixels (the offscreen platform's
        // grab covers the window's size in device pixels from the top-left).
        const auto shown = [&window] {
            QImage shot = window.screen()
                              ->grabWindow(window.winId())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
            shot.setDevicePixelRatio(1);
            return shot;
        };
        const qreal dpr = window.devicePixelRatio();
        // The grab only supplies an image of the right size and format. Every pixel is then
        // overwritten from the surface, with device pixels divided by the ratio: at 2, column 241
        // shows picture column 120.
        QImage expected = shown();
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                expected.setPixel(x, y,
                    box->surface().getPixel(int(x / dpr), int(y / dpr)) == kWhite
                        ? qRgb(255, 255, 255)
                        : qRgb(0, 0, 0));
        // Takes a new grab on each try, since the repaint follows the move with some delay.
        QTRY_COMPARE(shown(), expected);
    }

    // Where a picture window goes: as designed wherever its frame lies on the screen's available
    // area, else limited to it (with room for a scroll bar where it scrolls one way only), and
    // beside the main window when there is no room from the designed place.
    void pictureWindowPlacement_data()
    {
        QTest::addColumn<QRect>("mainFrame");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("lead");
        QTest::addColumn<QRect>("expected");
        const QRect top(10, 10, 242, 181);
        const QRect lowRight(1000, 800, 242, 181);
        // `place` is the corner of the frame and `expected` the client area inside it. The frame
        // adds 1 pixel at the left and 20 at the top, so (30, 210) becomes (31, 230).
        QTest::addRow("fits: as designed") << top << QPoint(30, 210) << QSize(300, 200)
                                           << QPoint(50, 50) << QRect(31, 230, 300, 200);
        // With the frame, 1 + 1278 + 1 fills the width of 1280 and 230 + 793 + 1 the height of
        // 1024; one pixel more would not fit.
        QTest::addRow("fits to the last pixel")
            << top << QPoint(0, 210) << QSize(1278, 793) << QPoint() << QRect(1, 230, 1278, 793);
        // From column 31 there is room for 1280 - 31 - 1 = 1248 pixels. The height of 100 fits,
        // but grows by 15 so that the horizontal scroll bar does not cover the picture.
        QTest::addRow("wider than the screen: scrolls across, one bar")
            << top << QPoint(30, 210) << QSize(6000, 100) << QPoint() << QRect(31, 230, 1248, 115);
        // The lead is kept free at the right and bottom: 1248 - 50 = 1198 and 1024 - 230 - 1 - 50
        // = 743. The result window of the next row, 50 further each way and without a lead, gets
        // the same size.
        QTest::addRow("larger both ways, leaving room for the result window")
            << top << QPoint(30, 210) << QSize(6000, 4000) << QPoint(50, 50)
            << QRect(31, 230, 1198, 743);
        QTest::addRow("larger both ways, the result window")
            << top << QPoint(80, 260) << QSize(6000, 4000) << QPoint() << QRect(81, 280, 1198, 743);
        // Below the main window only a few rows would remain, so the window moves to the left of
        // it. The frame must end at column 1000: 1000 - 1 - 1 - 50 = 948 wide, and 1024 - 20 - 1 -
        // 50 = 953 high.
        QTest::addRow("no room below the main window: the source window beside it")
            << lowRight << QPoint(1020, 1000) << QSize(6000, 4000) << QPoint(50, 50)
            << QRect(1, 20, 948, 953);
        QTest::addRow("no room below the main window: the result window beside it")
            << lowRight << QPoint(1070, 1050) << QSize(6000, 4000) << QPoint()
            << QRect(51, 70, 948, 953);
    }

    void pictureWindowPlacement()
    {
        QFETCH(QRect, mainFrame);
        QFETCH(QPoint, place);
        QFETCH(QSize, client);
        QFETCH(QPoint, lead);
        QFETCH(QRect, expected);
        const QRect available(0, 0, 1280, 1024);
        const QMargins frame(1, 20, 1, 1);
        const QRect area = modRakune::PictureWindowPlacement(
            available, mainFrame, place, client, frame, 15, lead);
        QCOMPARE(area, expected);
        QVERIFY(available.contains(area.marginsAdded(frame)));
        // Holds for every row: whatever its size, a picture window with its frame leaves the main
        // window uncovered.
        QVERIFY(!area.marginsAdded(frame).intersects(mainFrame));
    }

    // The frame's four margins each count once, on their own side, with `place` the frame's corner:
    // a frame that ends on the screen's edge is as designed, one pixel further it is not.
    void pictureWindowPlacementByMargin_data()
    {
        QTest::addColumn<QRect>("mainFrame");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QPoint>("lead");
        QTest::addColumn<QRect>("expected");
        // The main window 20 px past the screen's left edge puts the source window's frame on it.
        const QRect pastLeft(-20, 10, 242, 181);
        const QRect top(10, 10, 242, 181);
        QTest::addRow("left: on the first column") << pastLeft << QPoint(0, 210) << QSize(1272, 200)
                                                   << QPoint(50, 50) << QRect(3, 230, 1272, 200);
        QTest::addRow("left: one column past, moved on whole")
            << QRect(-21, 10, 242, 181) << QPoint(-1, 210) << QSize(1272, 200) << QPoint()
            << QRect(3, 230, 1272, 200);
        QTest::addRow("top: on the first row") << top << QPoint(300, 0) << QSize(200, 997)
                                               << QPoint(50, 50) << QRect(303, 20, 200, 997);
        QTest::addRow("top: one row past, moved on whole")
            << top << QPoint(300, -1) << QSize(200, 997) << QPoint() << QRect(303, 20, 200, 997);
        QTest::addRow("right: on the last column")
            << top << QPoint(30, 210) << QSize(1242, 200) << QPoint() << QRect(33, 230, 1242, 200);
        QTest::addRow("right: one column past, scrolls across")
            << top << QPoint(30, 210) << QSize(1243, 200) << QPoint() << QRect(33, 230, 1242, 215);
        QTest::addRow("bottom: on the last row")
            << top << QPoint(30, 210) << QSize(200, 787) << QPoint() << QRect(33, 230, 200, 787);
        QTest::addRow("bottom: one row past, scrolls down")
            << top << QPoint(30, 210) << QSize(200, 788) << QPoint() << QRect(33, 230, 215, 787);
    }

    void pictureWindowPlacementByMargin()
    {
        QFETCH(QRect, mainFrame);
        QFETCH(QPoint, place);
        QFETCH(QSize, client);
        QFETCH(QPoint, lead);
        QFETCH(QRect, expected);
        const QRect available(0, 0, 1280, 1024);
        const QMargins frame(3, 20, 5, 7); // a different width on every side
        const QRect area = modRakune::PictureWindowPlacement(
            available, mainFrame, place, client, frame, 15, lead);
        QCOMPARE(area, expected);
        QVERIFY(available.contains(area.marginsAdded(frame)));
    }

    // Both picture windows for one picture: at the design's places while the pair fits there,
    // else sharing the screen around the main window in the arrangement that shows more of the
    // picture, the same size, covering neither each other nor the main window; with no room
    // around the main window, limited at the design's places as a single window is.
    void picturePairPlacement_data()
    {
        QTest::addColumn<QRect>("mainFrame");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QRect>("source");
        QTest::addColumn<QRect>("result");
        QTest::addColumn<bool>("shared");
        const QRect centred(519, 421, 242, 181);
        const QRect none; // limited at the design's places: PictureWindowPlacement's answer
        QTest::addRow("fits: as designed")
            << centred << QSize(300, 200) << QRect(540, 641, 300, 200) << QRect(590, 691, 300, 200)
            << false;
        QTest::addRow("the source fits, the result one row past: both share")
            << centred << QSize(300, 333) << QRect(218, 441, 300, 333) << QRect(762, 441, 300, 333)
            << true;
        QTest::addRow("6000 x 4000, centred: on the sides, the whole height")
            << centred << QSize(6000, 4000) << QRect(1, 20, 517, 1003) << QRect(762, 20, 517, 1003)
            << true;
        QTest::addRow("a wide picture: below, side by side")
            << centred << QSize(6000, 300) << QRect(1, 622, 638, 315) << QRect(641, 622, 638, 315)
            << true;
        QTest::addRow("a tall picture: on the sides")
            << centred << QSize(500, 4000) << QRect(3, 20, 515, 1003) << QRect(762, 20, 515, 1003)
            << true;
        QTest::addRow("main window off the centre: the narrower side's width for both")
            << QRect(300, 421, 242, 181) << QSize(6000, 4000) << QRect(1, 20, 298, 1003)
            << QRect(543, 20, 298, 1003) << true;
        QTest::addRow("main window low on the right: above, side by side")
            << QRect(1000, 800, 242, 181) << QSize(6000, 4000) << QRect(1, 20, 638, 779)
            << QRect(641, 20, 638, 779) << true;
        QTest::addRow("no room around the main window: limited at the design's places")
            << QRect(60, 60, 1160, 904) << QSize(6000, 4000) << none << none << false;
    }

    void picturePairPlacement()
    {
        QFETCH(QRect, mainFrame);
        QFETCH(QSize, client);
        QFETCH(QRect, source);
        QFETCH(QRect, result);
        QFETCH(bool, shared);
        const QRect available(0, 0, 1280, 1024);
        const QMargins frame(1, 20, 1, 1);
        const QPoint place = mainFrame.topLeft() + QPoint(20, 200);
        using modRakune::PictureWindow;
        const auto at = [&](PictureWindow which) {
            return modRakune::PicturePairPlacement(
                available, mainFrame, place, which, client, frame, 15);
        };
        const modRakune::PicturePlace s = at(PictureWindow::Source);
        const modRakune::PicturePlace r = at(PictureWindow::Result);
        if (source.isNull()) {
            source = modRakune::PictureWindowPlacement(
                available, mainFrame, place, client, frame, 15, QPoint(50, 50));
            result = modRakune::PictureWindowPlacement(
                available, mainFrame, place + QPoint(50, 50), client, frame, 15);
        }
        QCOMPARE(s.area, source);
        QCOMPARE(r.area, result);
        QCOMPARE(s.how != ImageWindow::Placement::Design, shared);
        QCOMPARE(r.how, s.how);
        if (shared) {
            const QRect sourceFrame = s.area.marginsAdded(frame);
            const QRect resultFrame = r.area.marginsAdded(frame);
            QVERIFY(available.contains(sourceFrame) && available.contains(resultFrame));
            QVERIFY(!sourceFrame.intersects(resultFrame));
            QVERIFY(!sourceFrame.intersects(mainFrame) && !resultFrame.intersects(mainFrame));
        }
    }

    // Zooming keeps the pair in its arrangement while that has room, though another would now
    // show more (a wide picture twice as tall would go on the sides).
    void sharedPlacementKeepsItsArrangement()
    {
        const QRect available(0, 0, 1280, 1024);
        const QRect mainFrame(519, 421, 242, 181);
        const QMargins frame(1, 20, 1, 1);
        using Placement = ImageWindow::Placement;
        const auto arrangement = [&](QSize client, std::optional<Placement> keep) {
            const auto places
                = modRakune::SharedPlacement(available, mainFrame, client, frame, 15, keep);
            return places ? places->arrangement : Placement::Design;
        };
        QCOMPARE(arrangement(QSize(6000, 300), std::nullopt), Placement::Below);
        QCOMPARE(arrangement(QSize(12000, 600), std::nullopt), Placement::Sides);
        QCOMPARE(arrangement(QSize(12000, 600), Placement::Below), Placement::Below);
        // Without room on the main window's left there are no sides to keep.
        QCOMPARE(modRakune::SharedPlacement(available, QRect(0, 421, 242, 181), QSize(12000, 600),
                     frame, 15, Placement::Sides)
                     ->arrangement,
            Placement::Below);
    }

    // A window the user has placed, fitted again to a zoomed picture: it stays while its frame
    // lies on the screen, else moves only as far as it must, and is limited where it is larger.
    void keptOnScreenPlacement_data()
    {
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QRect>("expected");
        QTest::addRow("fits where it is: stays")
            << QPoint(700, 80) << QSize(200, 150) << QRect(701, 100, 200, 150);
        QTest::addRow("fits to the last pixel: stays")
            << QPoint(1078, 803) << QSize(200, 200) << QRect(1079, 823, 200, 200);
        QTest::addRow("past the right edge: left as far as needed")
            << QPoint(1000, 80) << QSize(400, 150) << QRect(879, 100, 400, 150);
        QTest::addRow("past the bottom edge: up as far as needed")
            << QPoint(700, 900) << QSize(200, 300) << QRect(701, 723, 200, 300);
        QTest::addRow("partly past the left and top edges: onto the screen")
            << QPoint(-50, -5) << QSize(200, 150) << QRect(1, 20, 200, 150);
        QTest::addRow("wider than the screen: at its left edge, scrolls across")
            << QPoint(500, 80) << QSize(3000, 150) << QRect(1, 100, 1278, 165);
        QTest::addRow("larger both ways: the whole screen, scrolls")
            << QPoint(500, 300) << QSize(3000, 3000) << QRect(1, 20, 1278, 1003);
    }

    void keptOnScreenPlacement()
    {
        QFETCH(QPoint, place);
        QFETCH(QSize, client);
        QFETCH(QRect, expected);
        const QRect available(0, 0, 1280, 1024);
        const QMargins frame(1, 20, 1, 1);
        const QRect area = modRakune::KeptOnScreenPlacement(available, place, client, frame, 15);
        QCOMPARE(area, expected);
        QVERIFY(available.contains(area.marginsAdded(frame)));
    }

    void zoomSteps_data()
    {
        QTest::addColumn<Zoom>("from");
        QTest::addColumn<int>("steps");
        QTest::addColumn<Zoom>("expected");
        // A default Zoom is 1/1. Steps in raise the factor by one, the step out from 1 goes to one
        // half, and steps beyond 32 or 1/16 have no effect.
        QTest::addRow("1 in") << Zoom {} << 1 << Zoom { 2, 1 };
        QTest::addRow("2 in") << Zoom { 2, 1 } << 1 << Zoom { 3, 1 };
        QTest::addRow("1 out") << Zoom {} << -1 << Zoom { 1, 2 };
        QTest::addRow("1/2 in") << Zoom { 1, 2 } << 1 << Zoom {};
        QTest::addRow("stays at 32") << Zoom { 32, 1 } << 3 << Zoom { 32, 1 };
        QTest::addRow("stays at 1/16") << Zoom { 1, 16 } << -1 << Zoom { 1, 16 };
    }

    void zoomSteps()
    {
        QFETCH(Zoom, from);
        QFETCH(int, steps);
        QFETCH(Zoom, expected);
        QCOMPARE(from.stepped(steps), expected);
    }

    // A zoomed box shows each picture pixel at the factor, nearest neighbour, also for a picture
    // whose width is not a multiple of the halving; its box size stays the picture's.
    void zoomedPainting_data()
    {
        QTest::addColumn<Zoom>("zoom");
        QTest::addRow("3 x") << Zoom { 3, 1 };
        QTest::addRow("1/2") << Zoom { 1, 2 };
        QTest::addRow("1/4") << Zoom { 1, 4 };
    }

    void zoomedPainting()
    {
        QFETCH(Zoom, zoom);
        PictureBox box;
        // 7 x 5 is divisible by neither 2 nor 4, so the reduced sizes have to deal with a
        // remainder.
        box.surface().resize(7, 5, kWhite);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                box.surface().setPixel(
                    x, y, MakeColor(std::uint8_t(x * 30), std::uint8_t(y * 50), 7));
        box.fitToPicture();
        box.setZoom(zoom);
        QCOMPARE(box.boxSize(), QSize(7, 5));
        QCOMPARE(box.size(), zoom.toScreen(QSize(7, 5)));
        const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int dpr = int(shown.devicePixelRatio()); // device pixels per pixel
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x)
                QCOMPARE(shown.pixel(x * dpr, y * dpr),
                    ToQRgb(box.surface().getPixel(int(zoom.toPicture(x)), int(zoom.toPicture(y)))));
    }

    void pictureWindows()
    {
        QTemporaryDir folder;
        ScriptedDialogs script;
        frm->cmnDlg.setBackend(&script);
        const QString file = folder.filePath("p.png");
        QVERIFY(uitest::ImageOf(textpic::Pic({ "....", ".#..", "...." })).save(file));
        // The answer is queued before the click, which asks for the file at once.
        script.choose(Kind::Open, file);
        frm->cmdLoad->click();
        frm->cmdRakune->click();

        struct Expected
        {
            ImageWindow* window;
            const char* name;
            const char* caption;
            const char* box;
            bool icon;
        };
        // The table is built only after the load and the run, when both windows exist. The source
        // window has an icon and the result window has none.
        for (const Expected& e :
            { Expected { frm->frmPreview(), "frmPreview", "元画像", "picSrc", true },
                Expected { frm->frmRakune(), "frmRakune", "処理後画像", "picDest", false } }) {
            ImageWindow* w = e.window;
            QVERIFY(w && w->isVisible());
            QCOMPARE(w->objectName(), QLatin1String(e.name));
            QCOMPARE(w->windowTitle(), QString::fromUtf8(e.caption));
            QCOMPARE(w->box().objectName(), QLatin1String(e.box));
            const Qt::WindowFlags flags = w->windowFlags();
            QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
            // A tool window with none of these hints offers no button that could close, shrink or
            // enlarge it.
            QVERIFY(!(flags
                & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                    | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
            // Minimum and maximum both equal the 4 x 3 picture, which fixes the size of the
            // window.
            QCOMPARE(w->minimumSize(), QSize(4, 3));
            QCOMPARE(w->maximumSize(), QSize(4, 3));
            QCOMPARE(
                w->box().backColor(), FromQColor(QApplication::palette().color(QPalette::Base)));
            if (e.icon) {
                QList<QSize> sizes = w->windowIcon().availableSizes();
                // Sorted by width because the order in which an icon lists its sizes is not
                // something to rely on.
                std::sort(sizes.begin(), sizes.end(),
                    [](QSize a, QSize b) { return a.width() < b.width(); });
                QCOMPARE(sizes, QList<QSize>({ QSize(16, 16), QSize(32, 32) }));
            } else {
                QVERIFY(w->windowIcon().isNull());
            }
            // A close request from the window manager is refused.
            QVERIFY(!w->close());
            QVERIFY(w->isVisible());
        }
        // The script is local to this test while the window lives on until cleanup(), so the
        // pointer to it is taken back first.
        frm->cmnDlg.setBackend(nullptr);
        QString why;
        QVERIFY2(script.finished(&why), qPrintable(why));
    }

    // A picture window that the user has minimised is shown again, not minimised, by the next
    // load (the source window) and the next run (the result window), also after a load has hidden
    // the minimised result window.
    void minimisedWindowsShownAgain()
    {
        QTemporaryDir folder;
        ScriptedDialogs script;
        frm->cmnDlg.setBackend(&script);
        const QString file = folder.filePath("p.bmp");
        QVERIFY(uitest::ImageOf(textpic::Pic({ "...", ".#." })).save(file));
        script.choose(Kind::Open, file);
        frm->cmdLoad->click();
        frm->cmdRakune->click();
        ImageWindow* preview = frm->frmPreview();
        ImageWindow* rakune = frm->frmRakune();
        for (ImageWindow* w : { preview, rakune }) {
            w->showMinimized();
            QVERIFY(w->windowState() & Qt::WindowMinimized);
        }

        QVERIFY(frm->loadFile(file));
        QVERIFY(preview->isVisible());
        QVERIFY(!(preview->windowState() & Qt::WindowMinimized));
        QVERIFY(!rakune->isVisible());
        frm->cmdRakune->click();
        QVERIFY(rakune->isVisible());
        QVERIFY(!(rakune->windowState() & Qt::WindowMinimized));
        frm->cmnDlg.setBackend(nullptr);
        QString why;
        QVERIFY2(script.finished(&why), qPrintable(why));
    }

    void shutdownRightAfterStartUp()
    {
        QSignalSpy unloaded(frm.get(), &FrmMain::unloaded);
        QVERIFY(frm->close());
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(!frm->frmPreview());
        QVERIFY(!frm->frmRakune());
        QVERIFY(!QApplication::topLevelWidgets().empty());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    void shutdownAfterLoadAndRun()
    {
        QTemporaryDir folder;
        ScriptedDialogs script;
        frm->cmnDlg.setBackend(&script);
        const QString file = folder.filePath("p.bmp");
        QVERIFY(uitest::ImageOf(textpic::Pic({ "...", ".#." })).save(file));
        script.choose(Kind::Open, file);
        frm->cmdLoad->click();
        frm->cmdRakune->click();
        QSignalSpy unloaded(frm.get(), &FrmMain::unloaded);

        QVERIFY(frm->close());

        QCOMPARE(unloaded.count(), 1);
        // The picture windows are hidden and marked as unloaded but not deleted, so they can still
        // be asked for their state after the main window has closed.
        QVERIFY(frm->frmPreview()->isUnloaded() && !frm->frmPreview()->isVisible());
        QVERIFY(frm->frmRakune()->isUnloaded() && !frm->frmRakune()->isVisible());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        frm->cmnDlg.setBackend(nullptr);
        QString why;
        QVERIFY2(script.finished(&why), qPrintable(why));
    }
};

RAKUNE_UI_TEST_MAIN(UiMainWindow)
#include "tst_ui_mainwindow.moc"
