// SPDX-License-Identifier: MIT
#include "ui/imagewindow.h"

#include "ui/colorbridge.h"
#include "ui/texts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb)
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace {

// Pixels one wheel notch scrolls per line the desktop asks for.
constexpr int kLineStep = 20;

void Scroll(QScrollBar* bar, int angle)
{
    bar->setValue(bar->value() - angle * QApplication::wheelScrollLines() * kLineStep / 120);
}

#if QT_CONFIG(xcb)

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The bytes of a window property of any type (empty when it is not there).
QByteArray Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QByteArray bytes;
    if (reply)
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
}

// The name the running window manager gives itself (_NET_SUPPORTING_WM_CHECK, _NET_WM_NAME).
QByteArray WindowManagerName(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return {};
    const QByteArray check = Property(c, screen->root, Atom(c, "_NET_SUPPORTING_WM_CHECK"));
    if (check.size() != sizeof(xcb_window_t))
        return {};
    xcb_window_t wm;
    std::memcpy(&wm, check.constData(), sizeof wm);
    return Property(c, wm, Atom(c, "_NET_WM_NAME"));
}

// Asks an X11 window manager for a title and a border, and for moving the window, nothing more:
// Qt asks for moving and resizing and leaves the decorations to the window manager, which then
// draws minimise and maximise buttons on a window that can do neither. Openbox reads the Motif
// hints only for the whole title bar and draws minimise and maximise on every window that is not
// a toolbar or a menu: there the window says it is a toolbar first (openbox takes the first type
// it knows), with the utility type after it. Elsewhere it stays a utility window, since other
// window managers take the title bar off a toolbar, and the result window's title shows the run's
// progress. No window manager lets a window refuse the close button; closeEvent refuses the close.
void AskForNoButtons(QWidget& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const auto id = xcb_window_t(window.winId());

    // flags (functions, decorations), functions (move), decorations (border, title), input mode,
    // status.
    const std::uint32_t motif[5] = { 1 | 2, 4, 2 | 8, 0, 0 };
    const xcb_atom_t motifHints = Atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motifHints, motifHints, 32, 5, motif);

    if (WindowManagerName(c) == "Openbox") {
        const xcb_atom_t types[]
            = { Atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), Atom(c, "_NET_WM_WINDOW_TYPE_UTILITY") };
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Atom(c, "_NET_WM_WINDOW_TYPE"),
            XCB_ATOM_ATOM, 32, 2, types);
    }
    xcb_flush(c);
}

#else

void AskForNoButtons(QWidget&) { }

#endif

} // namespace

ImageWindow::ImageWindow(const QString& windowName, const QString& caption, const QString& boxName,
    QSize clientSize, QSize boxSize, PictureCommand clipboard)
    : QWidget(nullptr,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , view_(new QScrollArea(this))
    , box_(new PictureBox)
    , menu_(new QMenu(this))
{
    setObjectName(windowName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_QuitOnClose, false);

    // The scroll area is invisible while the box fits: no frame, and the window's own background
    // around a box smaller than the client area.
    view_->setFrameShape(QFrame::NoFrame);
    view_->setWidgetResizable(false);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->viewport()->setBackgroundRole(QPalette::Window);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->horizontalScrollBar()->setSingleStep(kLineStep);
    view_->verticalScrollBar()->setSingleStep(kLineStep);
    view_->viewport()->installEventFilter(this);
    view_->setWidget(box_);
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

    const auto centre = [this] {
        return QPoint(view_->viewport()->width() / 2, view_->viewport()->height() / 2);
    };
    menu_->setObjectName(QStringLiteral("pictureMenu"));
    // Ctrl++ also as Ctrl+= (the same key without Shift on most layouts); the menu shows the
    // first. Each sequence once: a sequence bound twice would be ambiguous and do nothing.
    connect(addCommand(PictureCommand::ZoomIn, "zoomIn", texts::kZoomIn,
                { QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) }),
        &QAction::triggered, this, [this, centre] { emit zoomRequested(1, centre()); });
    connect(addCommand(PictureCommand::ZoomOut, "zoomOut", texts::kZoomOut,
                { QKeySequence(Qt::CTRL | Qt::Key_Minus) }),
        &QAction::triggered, this, [this, centre] { emit zoomRequested(-1, centre()); });
    connect(addCommand(PictureCommand::ActualSize, "actualSize", texts::kActualSize,
                { QKeySequence(Qt::CTRL | Qt::Key_0) }),
        &QAction::triggered, this, &ImageWindow::zoomResetRequested);
    menu_->addSeparator();
    if (clipboard == PictureCommand::Copy)
        connect(addCommand(PictureCommand::Copy, "copy", texts::kCopy,
                    QKeySequence::keyBindings(QKeySequence::Copy)),
            &QAction::triggered, this, &ImageWindow::copyRequested);
    else
        connect(addCommand(PictureCommand::Paste, "paste", texts::kPaste,
                    QKeySequence::keyBindings(QKeySequence::Paste)),
            &QAction::triggered, this, &ImageWindow::pasteRequested);

    // Before the window is first shown: window managers read these when they take a window on.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        AskForNoButtons(*this);
}

QAction* ImageWindow::addCommand(
    PictureCommand which, const char* name, const QString& text, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    // Context menus leave the keys out where the desktop says so; these are how the keys are
    // found.
    action->setShortcutVisibleInContextMenu(true);
    addAction(action); // the keys, anywhere in the window
    menu_->addAction(action);
    commands_[std::size_t(which)] = action;
    return action;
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

void ImageWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // popup(), not exec(): exec() would run an event loop of its own, inside the event round of a
    // run if the click came there, and hold the run until the menu closes.
    menu_->popup(event->globalPos());
    event->accept();
}

void ImageWindow::hideEvent(QHideEvent* event)
{
    // A menu does not outlive its window on the screen (a load hides the result window).
    menu_->hide();
    QWidget::hideEvent(event);
}

void ImageWindow::showRestored()
{
    // A window minimised and then hidden would be mapped minimised again (Qt keeps the state).
    const bool minimised = windowState() & Qt::WindowMinimized;
    if (minimised)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    if (minimised)
        raise();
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
