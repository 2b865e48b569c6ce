// SPDX-License-Identifier: MIT
#include "ui/modrakune.h"

#include "decode/filename.h"
#include "ui/commondialog.h"
#include "ui/frmmain.h"
#include "ui/imagewindow.h"
#include "ui/layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>

namespace modRakune {

void PrepareApplication()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // No application display name: Qt would append it to every window title.
}

int ControlFontSize(std::int32_t twipsX) { return int(std::floor(double(twipsX) / 15.0 * 9.0)); }

void PlaceControl(
    QWidget& control, std::int32_t width, std::int32_t height, std::int32_t top, std::int32_t left)
{
    control.resize(width, control.height());
    control.resize(width, height);
    control.move(control.x(), top);
    control.move(left, top);
}

namespace {

// A style that puts a check box's label closer to its box.
class LabelSpacingStyle final : public QProxyStyle
{
public:
    explicit LabelSpacingStyle(int spacing)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
        , spacing_(spacing)
    { }
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override
    {
        if (metric == PM_CheckBoxLabelSpacing)
            return spacing_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int spacing_;
};

std::int32_t CheckedProduct(std::int32_t a, std::int32_t b)
{
    std::int32_t product;
    if (__builtin_mul_overflow(a, b, &product))
        throw std::overflow_error("window offset out of range");
    return product;
}

void SetFont(QWidget& widget, int pointSize)
{
    QFont font = widget.font();
    font.setPointSize(pointSize);
    widget.setFont(font);
}

} // namespace

namespace {

// The window manager's frame around a window's client area: the window's own while the window
// manager frames it, else the main window's (the same window manager and theme draw both). A
// hidden window has no frame of its own: the window manager takes it away when the window is
// unmapped, and Qt then reports none.
QMargins FrameMargins(const QWidget& window, const QWidget& frmMain)
{
    const auto margins = [](const QWidget& w) {
        const QRect f = w.frameGeometry();
        const QRect g = w.geometry();
        return QMargins(
            g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    const QMargins own = margins(window);
    return own.isNull() || !window.isVisible() ? margins(frmMain) : own;
}

QRect AvailableArea(const QWidget& frmMain)
{
    const QScreen* screen = frmMain.screen() ? frmMain.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Gives the window the client area `area` (screen coordinates). The client's own corner is set,
// not the frame's: QWidget::move would add the frame Qt last knew of, which is none for a window
// that was hidden, and the frame would then land a frame's width off.
void PutImageWindow(ImageWindow& window, const QRect& area)
{
    window.setClientSize(area.size());
    window.setGeometry(area);
}

// The client area that fits `most` pixels, with room for the scroll bars it then needs.
QSize Limited(QSize client, QSize most, int scrollBar)
{
    QSize size = client;
    const bool across = size.width() > most.width();
    const bool down = size.height() > most.height();
    if (across)
        size.rheight() += scrollBar;
    if (down)
        size.rwidth() += scrollBar;
    return size.boundedTo(most);
}

void PlaceImageWindow(
    const QWidget& frmMain, ImageWindow& window, QSize client, QPoint place, QPoint lead)
{
    const QRect area = PictureWindowPlacement(AvailableArea(frmMain), frmMain.frameGeometry(),
        place, client, FrameMargins(window, frmMain), window.scrollBarExtent(), lead);
    PutImageWindow(window, area);
    window.notePlaced(area.topLeft(), ImageWindow::Placement::Design);
}

// The design's offset of the result window from the source window.
constexpr QPoint kPairOffset = layout::kRakuneOffset - layout::kPreviewOffset;

// How far the other window lies further right and down, for the limits of PictureWindowPlacement.
QPoint Lead(PictureWindow which) { return which == PictureWindow::Source ? kPairOffset : QPoint(); }

// The area of the picture that a client area `shown` of a picture of `client` pixels shows, less
// the scroll bars.
std::int64_t ShownArea(QSize client, QSize shown, int scrollBar)
{
    int width = shown.width();
    int height = shown.height();
    if (client.width() > width)
        height -= scrollBar;
    if (client.height() > height)
        width -= scrollBar;
    return std::int64_t(std::clamp(width, 0, client.width()))
        * std::clamp(height, 0, client.height());
}

} // namespace

void FitImageWindow(const WorkingState& state, const QWidget& frmMain, ImageWindow& window,
    const PictureBox& box, std::int32_t dx, std::int32_t dy)
{
    // In twips: outer := outer − client × factor + factor × box, and position := frmMain's
    // position + factor × offset. The factors are whole numbers of twips per screen pixel, so in
    // pixels that is: client := box, position := frmMain's + offset.
    const std::int32_t twipsX = CheckedProduct(state.ScreenTwipsX, dx);
    const std::int32_t twipsY = CheckedProduct(state.ScreenTwipsY, dy);
    const QPoint origin = frmMain.frameGeometry().topLeft();
    const QPoint place(
        origin.x() + twipsX / state.ScreenTwipsX, origin.y() + twipsY / state.ScreenTwipsY);
    const PictureWindow which
        = QPoint(dx, dy) == layout::kPreviewOffset ? PictureWindow::Source : PictureWindow::Result;
    const PicturePlace placed = PicturePairPlacement(AvailableArea(frmMain),
        frmMain.frameGeometry(), which == PictureWindow::Source ? place : place - kPairOffset,
        which, box.size(), FrameMargins(window, frmMain), window.scrollBarExtent());
    PutImageWindow(window, placed.area);
    window.notePlaced(placed.area.topLeft(), placed.how);
}

void RefitImageWindow(const QWidget& frmMain, ImageWindow& window, PictureWindow which)
{
    // The frame's corner from the client's: Qt's frame geometry lags behind the window manager
    // (no frame at all until it has reparented the window), the client's corner does not.
    const QMargins frame = FrameMargins(window, frmMain);
    const QPoint corner = window.geometry().topLeft() - QPoint(frame.left(), frame.top());
    if (window.wherePlaced()) {
        // A window in its slot of the shared screen keeps the arrangement, so that the two stay
        // the same size and scroll together at every zoom.
        if (window.placedHow() != ImageWindow::Placement::Design) {
            if (const auto shared = SharedPlacement(AvailableArea(frmMain), frmMain.frameGeometry(),
                    window.box().size(), frame, window.scrollBarExtent(), window.placedHow())) {
                const QRect area = shared->areas[which == PictureWindow::Source ? 0 : 1];
                PutImageWindow(window, area);
                window.notePlaced(area.topLeft(), shared->arrangement);
                return;
            }
        }
        PlaceImageWindow(frmMain, window, window.box().size(), corner, Lead(which));
        return;
    }
    const QRect area = KeptOnScreenPlacement(
        AvailableArea(frmMain), corner, window.box().size(), frame, window.scrollBarExtent());
    PutImageWindow(window, area); // still the user's place, not the design's
}

std::optional<SharedPlaces> SharedPlacement(const QRect& available, const QRect& mainFrame,
    QSize client, const QMargins& frame, int scrollBar, std::optional<ImageWindow::Placement> keep)
{
    if (available.isEmpty())
        return std::nullopt;
    // The free room on each side of the main window, as far as the screen reaches.
    const QRect left
        = QRect(available.topLeft(), QPoint(mainFrame.left() - 1, available.bottom())) & available;
    const QRect right
        = QRect(QPoint(mainFrame.right() + 1, available.top()), available.bottomRight())
        & available;
    const QRect above
        = QRect(available.topLeft(), QPoint(available.right(), mainFrame.top() - 1)) & available;
    const QRect below
        = QRect(QPoint(available.left(), mainFrame.bottom() + 1), available.bottomRight())
        & available;

    using Arrangement = ImageWindow::Placement;
    struct Candidate
    {
        Arrangement arrangement;
        QSize room; // the most one window's frame may take
    };
    const Candidate candidates[] = {
        { Arrangement::Sides,
            left.isEmpty() || right.isEmpty() ? QSize()
                                              : QSize(std::min(left.width(), right.width()),
                                                  std::min(left.height(), right.height())) },
        { Arrangement::Below,
            below.isEmpty() ? QSize() : QSize(below.width() / 2, below.height()) },
        { Arrangement::Above,
            above.isEmpty() ? QSize() : QSize(above.width() / 2, above.height()) },
    };
    const QSize usable(std::min(client.width(), 96), std::min(client.height(), 96));
    const Candidate* best = nullptr;
    QSize bestClient;
    std::int64_t bestShown = 0;
    for (const Candidate& c : candidates) {
        const QSize most = c.room.shrunkBy(frame);
        if (most.width() < usable.width() || most.height() < usable.height())
            continue;
        const QSize size = Limited(client, most, scrollBar);
        // The kept arrangement counts as showing everything while it has room.
        const std::int64_t shown = keep == c.arrangement ? std::numeric_limits<std::int64_t>::max()
                                                         : ShownArea(client, size, scrollBar);
        if (!best || shown > bestShown) {
            best = &c;
            bestClient = size;
            bestShown = shown;
        }
    }
    if (!best)
        return std::nullopt;

    const QSize outer = bestClient.grownBy(frame);
    const QPoint inset(frame.left(), frame.top());
    SharedPlaces places { {}, best->arrangement };
    std::array<QRect, 2>& areas = places.areas;
    if (best->arrangement == Arrangement::Sides) {
        // Level with the main window's top, as far as the screen lets the frames reach down.
        const int top = std::clamp(mainFrame.top(), available.top(),
            std::max(available.top(), available.bottom() + 1 - outer.height()));
        areas[0] = QRect(QPoint(left.right() + 1 - outer.width(), top) + inset, bestClient);
        areas[1] = QRect(QPoint(right.left(), top) + inset, bestClient);
    } else {
        const QRect& room = best->arrangement == Arrangement::Below ? below : above;
        const int top = best->arrangement == Arrangement::Below
            ? room.top()
            : room.bottom() + 1 - outer.height();
        const int centre = mainFrame.left() + mainFrame.width() / 2;
        const int first = std::clamp(centre - outer.width(), room.left(),
            std::max(room.left(), room.right() + 1 - 2 * outer.width()));
        areas[0] = QRect(QPoint(first, top) + inset, bestClient);
        areas[1] = QRect(QPoint(first + outer.width(), top) + inset, bestClient);
    }
    return places;
}

PicturePlace PicturePairPlacement(const QRect& available, const QRect& mainFrame,
    QPoint sourcePlace, PictureWindow which, QSize client, const QMargins& frame, int scrollBar)
{
    const std::size_t index = which == PictureWindow::Source ? 0 : 1;
    const QPoint places[] = { sourcePlace, sourcePlace + kPairOffset };
    const QSize outer = client.grownBy(frame);
    if (available.isEmpty()
        || (available.contains(QRect(places[0], outer))
            && available.contains(QRect(places[1], outer))))
        return { QRect(places[index] + QPoint(frame.left(), frame.top()), client),
            ImageWindow::Placement::Design };
    if (const auto shared = SharedPlacement(available, mainFrame, client, frame, scrollBar))
        return { shared->areas[index], shared->arrangement };
    // No room around the main window: limited at the design's place, as a single window would be.
    return { PictureWindowPlacement(
                 available, mainFrame, places[index], client, frame, scrollBar, Lead(which)),
        ImageWindow::Placement::Design };
}

QRect KeptOnScreenPlacement(
    const QRect& available, QPoint place, QSize client, const QMargins& frame, int scrollBar)
{
    const QPoint inset(frame.left(), frame.top());
    if (available.isEmpty())
        return QRect(place + inset, client);
    const QSize size = Limited(client, available.size().shrunkBy(frame), scrollBar);
    const QSize outer = size.grownBy(frame);
    // Left and up as far as the frame must go to end on the screen, but never past its start.
    const QPoint at(std::max(available.left(),
                        std::min(place.x(), available.left() + available.width() - outer.width())),
        std::max(available.top(),
            std::min(place.y(), available.top() + available.height() - outer.height())));
    return QRect(at + inset, size);
}

QRect PictureWindowPlacement(const QRect& available, const QRect& mainFrame, QPoint place,
    QSize client, const QMargins& frame, int scrollBar, QPoint lead)
{
    // `place` is already the frame's corner: the frame reaches the client's size plus its margins.
    const QRect designed(place, client.grownBy(frame));
    if (available.isEmpty() || available.contains(designed))
        return QRect(place + QPoint(frame.left(), frame.top()), client);

    // The client area that a frame within `room` can have, with room for the scroll bars it needs.
    const auto fitted = [&](const QRect& room) {
        return QRect(room.topLeft() + QPoint(frame.left(), frame.top()),
            Limited(client, room.marginsRemoved(frame).size(), scrollBar));
    };
    // Enough of the picture to be of use from the designed place, or from beside the main window.
    const QSize usable(std::min(client.width(), 96), std::min(client.height(), 96));
    const auto usableIn = [&](const QRect& room) {
        const QSize most = room.marginsRemoved(frame).size();
        return most.width() >= usable.width() && most.height() >= usable.height();
    };

    const QPoint onScreen(std::clamp(place.x(), available.left(), available.right()),
        std::clamp(place.y(), available.top(), available.bottom()));
    const QRect fromPlace = QRect(onScreen, available.bottomRight() - lead);
    if (usableIn(fromPlace) && !fromPlace.intersects(mainFrame))
        return fitted(fromPlace);

    const QRect beside[] = {
        QRect(QPoint(available.left(), mainFrame.bottom() + 1), available.bottomRight()),
        QRect(QPoint(mainFrame.right() + 1, available.top()), available.bottomRight()),
        QRect(available.topLeft(), QPoint(mainFrame.left() - 1, available.bottom())),
        QRect(available.topLeft(), QPoint(available.right(), mainFrame.top() - 1)),
    };
    QRect best;
    for (const QRect& room : beside) {
        const QRect r = room & available;
        if (!r.isEmpty()
            && std::int64_t(r.width()) * r.height() > std::int64_t(best.width()) * best.height())
            best = r;
    }
    if (best.isEmpty())
        best = available; // no room beside the main window at all
    // The pair keeps its offset there: the source window at the area's corner, the result window
    // as far from it as designed.
    const QPoint pairOffset = layout::kRakuneOffset - layout::kPreviewOffset - lead;
    return fitted(QRect(best.topLeft() + pairOffset, best.bottomRight() - lead));
}

int CheckBoxLabelRoom(const QCheckBox& box)
{
    const QWidget* client = box.parentWidget();
    const int right = std::min(box.x() + box.width(), client ? client->width() : box.width());
    const QStyle* style = box.style();
    return right - box.x() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box)
        - style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &box);
}

void FitCheckBoxLabel(QCheckBox& box)
{
    const int text = box.fontMetrics().horizontalAdvance(box.text());
    const int room = CheckBoxLabelRoom(box);
    if (text <= room)
        return;
    const int spacing = box.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &box);
    const int closer = spacing - (text - room);
    if (closer < 1)
        return; // even next to the box the label would not fit: leave the look alone
    auto* style = new LabelSpacingStyle(closer);
    style->setParent(&box);
    box.setStyle(style);
}

ColorValue PickColor(CommonDialog& dialog, ColorValue defaultColor)
{
    dialog.Flags = kColorFlagInitial | kColorFlagFullOpen;
    try {
        return dialog.ShowColor() == DialogOutcome::Chosen ? dialog.Color : defaultColor;
    } catch (const std::exception&) {
        return defaultColor; // a failure of the dialog keeps the colour, as a cancel does
    }
}

bool FileExists(QString& path)
{
    if (path.isEmpty())
        return false;
    if (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // By the name's bytes: QFileInfo asks about a name that is not UTF-8 with U+FFFD in it.
    const QByteArray name = EncodeFileName(path);
    struct stat st = {};
    if (::stat(name.constData(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    // A dangling link would be replaced too.
    return ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::unique_ptr<FrmMain> Main(WorkingState& state)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    state.resetToDefaults(
        TwipsPerPixel(screen->logicalDotsPerInchX()), TwipsPerPixel(screen->logicalDotsPerInchY()));
    const int fontSize = ControlFontSize(state.ScreenTwipsX);

    auto frm = std::make_unique<FrmMain>(state);
    frm->setFixedSize(layout::kClientSize);

    for (const layout::Placement& p : layout::kPlaced)
        PlaceControl(
            *frm->findChild<QWidget*>(QLatin1String(p.control), Qt::FindDirectChildrenOnly),
            p.rect.width(), p.rect.height(), p.rect.top(), p.rect.left());
    frm->Line1->setGeometry(QRect(layout::kLine1.p1(), QSize(layout::kLine1.dx(), 1)));
    FitCheckBoxLabel(*frm->chkKadotori);

    for (QWidget* w : { static_cast<QWidget*>(frm->cmdLoad), static_cast<QWidget*>(frm->cmdRakune),
             static_cast<QWidget*>(frm->cmdSave), static_cast<QWidget*>(frm->cmdBCChange),
             static_cast<QWidget*>(frm->cmdFCChange), static_cast<QWidget*>(frm->Label1),
             static_cast<QWidget*>(frm->Label2), static_cast<QWidget*>(frm->Label3) })
        SetFont(*w, fontSize);
    // The two colour labels size themselves to their text, keeping their top-left corner.
    frm->Label1->adjustSize();
    frm->Label2->adjustSize();

    // The logo strip: the button face where the mask is white, the logo where it is black.
    using Op = PictureSurface::RasterOp;
    PictureSurface& strip = frm->picShowLogo->surface();
    const PictureSurface& face = frm->picFormColor->surface();
    const PictureSurface& logo = frm->picLogoSrc->surface();
    const int w = layout::kLogoStrip.width();
    const int h = layout::kLogoStrip.height(); // the mask lies below the image
    strip.blockCopy(0, 0, w, h, face, 0, 0, Op::SrcCopy);
    strip.blockCopy(0, 0, w, h, logo, 0, h, Op::SrcErase);
    strip.blockCopy(0, 0, w, h, logo, 0, 0, Op::SrcInvert);
    strip.blockCopy(0, 0, w, h, logo, 0, h, Op::SrcErase);
    strip.blockCopy(0, 0, w, h, logo, 0, 0, Op::SrcInvert);
    strip.refresh();

    QCoreApplication::processEvents();
    frm->show();
    return frm;
}

int Run()
{
    WorkingState state; // the program's working state, alive as long as the program
    std::unique_ptr<FrmMain> frm = Main(state);
    // The main window is a normal window, the picture windows are tool windows that Qt would not
    // count; end explicitly once the shutdown step is done. A run in progress unwinds first.
    QObject::connect(frm.get(), &FrmMain::unloaded, qApp, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}

} // namespace modRakune
