// SPDX-License-Identifier: MIT
#include "ui/picturebox.h"

#include "ui/colorbridge.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The frame time, in ms: 30 repaints a second show a run's progress as smooth movement, and leave
// the time between them to the run.
constexpr qint64 kFrameMs = 33;

} // namespace

PictureBox::PictureBox(QWidget* parent)
    : QFrame(parent)
    , surface_(std::make_shared<PictureSurface>())
{
    setFrameStyle(QFrame::NoFrame);
    // Everything is painted here, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    watchSurface();
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &PictureBox::repaintDeferred);
}

PictureBox::~PictureBox()
{
    // A surface held elsewhere lives on: its refreshes must not reach a box that is gone.
    surface_->setRefreshHandler({});
}

void PictureBox::watchSurface()
{
    surface_->setRefreshHandler([this](const PictureSurface::Rect& r) {
        showChanged(zoom_.toScreen(QRect(r.x, r.y, r.width, r.height))
                        .translated(contentsRect().topLeft()));
    });
}

void PictureBox::showSurface(std::shared_ptr<PictureSurface> surface)
{
    if (!surface || surface == surface_)
        return;
    surface_->setRefreshHandler({});
    surface_ = std::move(surface);
    watchSurface();
    update();
}

QRect PictureBox::onScreen() const
{
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    QRegion screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens += screen->geometry();
    return (screens & QRect(origin, size())).boundingRect().translated(-origin);
}

void PictureBox::showChanged(const QRect& changed)
{
    if (changed.isEmpty())
        return;
    // Repaint what can be seen now; the rest waits for the window to move or be shown.
    watchWindow();
    const QRect visible = onScreen();
    if (!visible.contains(changed))
        offScreenChanges_ |= changed;
    const QRect now = changed & visible;
    if (now.isEmpty())
        return;
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : kFrameMs;
    if (since >= kFrameMs && !frameTimer_.isActive()) {
        update(now);
        return;
    }
    deferred_ |= now;
    if (!frameTimer_.isActive())
        frameTimer_.start(int(std::max<qint64>(kFrameMs - since, 1)));
}

void PictureBox::watchWindow()
{
    if (!watchedWindow_) {
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

void PictureBox::repaintDeferred() { update(std::exchange(deferred_, QRect())); }

bool PictureBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && !offScreenChanges_.isEmpty()) {
        if (event->type() == QEvent::Show) {
            offScreenChanges_ = QRect(); // its painting records again what it leaves out
        } else if (event->type() == QEvent::Move || event->type() == QEvent::ScreenChangeInternal) {
            const QRect visible = onScreen();
            update(offScreenChanges_ & visible);
            if (visible.contains(offScreenChanges_))
                offScreenChanges_ = QRect();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void PictureBox::setBackColor(ColorValue color)
{
    backColor_ = color;
    update();
}

void PictureBox::setBorder(bool single)
{
    if (single) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

void PictureBox::setBoxSize(int width, int height)
{
    boxSize_ = QSize(width, height);
    resize(zoom_.toScreen(boxSize_));
}

void PictureBox::fitToPicture()
{
    const QMargins m
        = contentsMargins() + QMargins(frameWidth(), frameWidth(), frameWidth(), frameWidth());
    setBoxSize(surface_->width() + m.left() + m.right(), surface_->height() + m.top() + m.bottom());
    update();
}

void PictureBox::setZoom(Zoom zoom)
{
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    if (!boxSize_.isValid())
        boxSize_ = size();
    resize(zoom_.toScreen(boxSize_));
    update();
}

namespace {

// The paint target the painter really draws into (the window's backing store, or a pixmap when
// the widget is grabbed).
bool TargetHasAlpha(QPainter& painter)
{
    const QPaintDevice* device
        = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!device)
        return false;
    if (device->devType() == QInternal::Image)
        return static_cast<const QImage*>(device)->hasAlphaChannel();
    if (device->devType() == QInternal::Pixmap)
        return static_cast<const QPixmap*>(device)->hasAlphaChannel();
    return false;
}

// Whether the painter draws into the backing store of the widget's window (not into a grab).
bool PaintsWindow(QPainter& painter, QWidget& widget)
{
    const QPaintDevice* device
        = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    QBackingStore* store = widget.window()->backingStore();
    return device && store && device == store->paintDevice();
}

} // namespace

// Only the painted rectangle is sampled from the surface (at most what a screen shows), into a
// piece of the same pixel layout that is then drawn like the surface itself.
void PictureBox::paintZoomed(QPainter& painter, const QRect& shown, const QPoint& origin)
{
    QImage piece(shown.size(), QImage::Format_RGBX8888);
    const QRect at = shown.translated(-origin);
    std::vector<int> columns(std::size_t(at.width()));
    for (int i = 0; i < at.width(); ++i)
        columns[std::size_t(i)] = int(zoom_.toPicture(at.left() + i));
    int lastRow = -1;
    for (int j = 0; j < at.height(); ++j) {
        const int y = int(zoom_.toPicture(at.top() + j));
        auto* out = reinterpret_cast<ColorValue*>(piece.scanLine(j));
        if (y == lastRow) {
            std::copy_n(
                reinterpret_cast<const ColorValue*>(piece.constScanLine(j - 1)), at.width(), out);
            continue;
        }
        lastRow = y;
        const ColorValue* in = surface_->row(y);
        for (int i = 0; i < at.width(); ++i)
            out[i] = in[columns[std::size_t(i)]];
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (TargetHasAlpha(painter))
        painter.drawImage(shown.topLeft(), piece.convertToFormat(QImage::Format_RGB32));
    else
        painter.drawImage(shown.topLeft(), piece);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    sincePaint_.start();
    QPainter painter(this);
    const QRect contents = contentsRect();
    QRect dirty = event->rect() & contents;
    if (PaintsWindow(painter, *this)) {
        // Into the window's own backing store, which the window system shows: what lies off the
        // screens is painted when the window moves to where it can be seen. (A grab paints all.)
        const QRect visible = onScreen();
        if (!visible.contains(dirty)) {
            watchWindow();
            offScreenChanges_ |= dirty;
            dirty &= visible;
        }
    }
    const QRect picture
        = QRect(contents.topLeft(), zoom_.toScreen(QSize(surface_->width(), surface_->height())))
        & contents;

    const QRegion background = QRegion(dirty).subtracted(picture);
    for (const QRect& r : background)
        painter.fillRect(r, ToQColor(backColor_));

    const QRect shown = dirty & picture;
    if (!shown.isEmpty() && !zoom_.isOne()) {
        paintZoomed(painter, shown, contents.topLeft());
    } else if (!shown.isEmpty()) {
        // The surface's memory is R, G, B, 0 per pixel: Format_RGBX8888 reads it in place. Drawn
        // onto an opaque target (a window's backing store, an opaque widget's grab) Qt treats the
        // fourth byte as opaque. A target with an alpha channel would take the zero byte as alpha
        // and show nothing, so there only the exposed rectangle is converted first.
        const QImage image = ImageView(*surface_);
        const QRect source = shown.translated(-contents.topLeft());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (TargetHasAlpha(painter))
            painter.drawImage(
                shown.topLeft(), image.copy(source).convertToFormat(QImage::Format_RGB32));
        else
            painter.drawImage(shown.topLeft(), image, source);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.end();
    if (frameStyle() != QFrame::NoFrame)
        QFrame::paintEvent(event);
}
