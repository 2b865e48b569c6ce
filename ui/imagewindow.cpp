// SPDX-License-Identifier: MIT
#include "ui/imagewindow.h"

#include "ui/colorbridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QWheelEvent>

namespace {

// Pixels one wheel notch scrolls per line the desktop asks for.
constexpr int kLineStep = 20;

// A positive angle lowers the bar's value, moving the view towards the top or left. QScrollBar
// clamps the result to its range, so overshooting at either end is harmless.
void Scroll(QScrollBar* bar, int angle)
{
    // Multiplying before dividing keeps small angles alive: with 3 lines per notch, an angle of
    // 120 gives 60 pixels and one of 15 still gives 7, where 15 / 120 first would give 0.
    bar->setValue(bar->value() - angle * QApplication::wheelScrollLines() * kLineStep / 120);
}

} // namespace

ImageWindow::ImageWindow(const QString& windowName, const QString& caption, const QString& boxName,
    QSize clientSize, QSize boxSize)
    : QWidget(nullptr,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , view_(new QScrollArea(this))
    , box_(new PictureBox)
{
    setObjectName(windowName);
    setWindowTitle(caption);
    // Closing this window must not count towards Qt's quit on the last closed window.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The scroll area is invisible while the box fits: no frame, and the window's own background
    // around a box smaller than the client area.
    view_->setFrameShape(QFrame::NoFrame);
    // The box keeps its own size; its excess over the viewport becomes the scroll range.
    view_->setWidgetResizable(false);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->viewport()->setBackgroundRole(QPalette::Window);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->horizontalScrollBar()->setSingleStep(kLineStep);
    view_->verticalScrollBar()->setSingleStep(kLineStep);
    // A filter installed later runs earlier, so eventFilter sees the wheel before the scroll
    // area's own handling.
    view_->viewport()->installEventFilter(this);
    view_->setWidget(box_);
    // Emitted for setScrollPosition as well as for user scrolling, but not when the value stays
    // equal, so two windows that mirror each other settle.
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
        [this] { emit scrolled(scrollPosition()); });
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
        [this] { emit scrolled(scrollPosition()); });
    setClientSize(clientSize);

    const QPalette palette = QApplication::palette();
    box_->setObjectName(boxName);
    box_->setBackColor(FromQColor(palette.color(QPalette::Base)));
    box_->move(0, 0);
    box_->setBoxSize(boxSize.width(), boxSize.height());

    // Evaluated at each key press, so the anchor follows the current viewport: 312 by 213 gives
    // (156, 106).
    const auto centre = [this] {
        return QPoint(view_->viewport()->width() / 2, view_->viewport()->height() / 2);
    };
    // Ctrl++ also as Ctrl+= (the same key without Shift on most layouts). Each sequence once: a
    // sequence bound twice would be ambiguous and do nothing.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) })
        connect(new QShortcut(keys, this), &QShortcut::activated, this,
            [this, centre] { emit zoomRequested(1, centre()); });
    for (const QKeySequence& keys : { QKeySequence(Qt::CTRL | Qt::Key_Minus) })
        connect(new QShortcut(keys, this), &QShortcut::activated, this,
            [this, centre] { emit zoomRequested(-1, centre()); });
    // A QShortcut has window context by default, so these keys act only while this window is
    // active.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this), &QShortcut::activated, this,
        &ImageWindow::zoomResetRequested);
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this,
        &ImageWindow::copyRequested);
    connect(new QShortcut(QKeySequence::Paste, this), &QShortcut::activated, this,
        &ImageWindow::pasteRequested);
}

void ImageWindow::setClientSize(QSize size)
{
    setFixedSize(size);
    // A hidden widget gets its resize event only once it is shown, so the view is sized here as
    // well as in resizeEvent.
    view_->setGeometry(rect());
}

int ImageWindow::scrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
}

QPoint ImageWindow::scrollPosition() const
{
    return { view_->horizontalScrollBar()->value(), view_->verticalScrollBar()->value() };
}

// Out-of-range coordinates are clamped. When both change, scrolled is emitted twice, first with
// the new x and the old y.
void ImageWindow::setScrollPosition(QPoint at)
{
    view_->horizontalScrollBar()->setValue(at.x());
    view_->verticalScrollBar()->setValue(at.y());
}

// A direction in which the box fits gives 0.
QPoint ImageWindow::scrollRange() const
{
    return { view_->horizontalScrollBar()->maximum(), view_->verticalScrollBar()->maximum() };
}

void ImageWindow::resizeEvent(QResizeEvent* event)
{
    view_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool ImageWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint angle = wheel->angleDelta();
        if (wheel->modifiers() & Qt::ControlModifier) {
            // One step per notch; a fine-grained wheel adds up to whole notches.
            pendingZoomAngle_ += angle.y();
            // Division truncates towards zero and the remainder keeps its sign: three events of 50
            // give one step and leave 30, and -150 gives -1 and leaves -30.
            const int steps = pendingZoomAngle_ / 120;
            pendingZoomAngle_ -= steps * 120;
            if (steps != 0)
                emit zoomRequested(steps, wheel->position().toPoint());
        } else if (wheel->modifiers() & Qt::ShiftModifier) {
            // The horizontal angle stands in when the event carries no vertical one.
            Scroll(view_->horizontalScrollBar(), angle.y() != 0 ? angle.y() : angle.x());
        } else {
            Scroll(view_->horizontalScrollBar(), angle.x());
            Scroll(view_->verticalScrollBar(), angle.y());
        }
        // Handled even when no whole notch was reached; returning true keeps the scroll area from
        // scrolling a second time.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ImageWindow::unload()
{
    // Set before close(), which calls closeEvent before it returns and would otherwise be refused.
    unloaded_ = true;
    close();
}

void ImageWindow::closeEvent(QCloseEvent* event)
{
    // Accepting hides the window without deleting it, as WA_DeleteOnClose is not set here.
    if (unloaded_)
        event->accept();
    else
        event->ignore();
}
