// SPDX-License-Identifier: MIT
#pragma once

#include "ui/picturebox.h"

#include <QWidget>
#include <array>
#include <optional>

class QAction;
class QMenu;
class QScrollArea;

// The commands of a picture window, on its keys and in its menu (right click).
enum class PictureCommand { ZoomIn, ZoomOut, ActualSize, Copy, Paste };

// A picture window (frmPreview, frmRakune): a fixed tool window without close, minimise or
// maximise button and without a taskbar entry, whose picture box sits at the top-left corner of the
// client area. On X11 it asks the window manager for a title and a border and for moving, nothing
// more (Qt alone would leave minimise and maximise to the window manager). The main window
// creates, fills, fits, places, shows and hides it. A close request from the window manager (no
// window manager lets a window refuse the close button, and Alt+F4 reaches the window) is
// refused: the window closes only through unload(), when the main window closes.
//
// A client area smaller than the picture box scrolls it (scroll bars, the wheel, Shift+wheel
// across). The window asks for zoom (Ctrl+wheel, Ctrl++, Ctrl+-, Ctrl+0), copy and paste with
// signals; the main window decides and applies them to both picture windows, so that they stay at
// the same zoom and scroll position. Everything here runs also from inside the event rounds of a
// run; none of it touches the pixels.
//
// The commands other than the wheel are actions (command()): each carries its keys and is an entry
// of the window's menu, so the keys and the menu ask the same way. The main window sets whether
// each is enabled; a disabled one does nothing from its keys or its entry. The menu is shown
// without an event loop of its own (a right click inside a run's event round does not hold the
// run), and an entry acts on the user's click, which waits like any input while a command's work
// runs beside the event rounds.
class ImageWindow : public QWidget
{
    Q_OBJECT
public:
    // `clientSize` and `boxSize` are the sizes at creation, in pixels. `clipboard` is the one
    // clipboard command the window has (Copy or Paste) besides the zoom commands.
    ImageWindow(const QString& windowName, const QString& caption, const QString& boxName,
        QSize clientSize, QSize boxSize, PictureCommand clipboard);

    PictureBox& box() { return *box_; }
    const PictureBox& box() const { return *box_; }

    // The action of `which`, or nullptr for the clipboard command the window does not have.
    QAction* command(PictureCommand which) const { return commands_[std::size_t(which)]; }

    // Makes the client area exactly `size` pixels; the user cannot resize it.
    void setClientSize(QSize size);
    // The room scroll bars take across (a client area that scrolls one way is given that much more
    // the other way, where there is room, so that it need not scroll both ways).
    int scrollBarExtent() const;

    // The top-left pixel of the box shown at the client area's top-left corner (screen pixels).
    QPoint scrollPosition() const;
    void setScrollPosition(QPoint at);
    // The largest scroll position, for the client area as it is.
    QPoint scrollRange() const;

    // Shows the window, also where the user has minimised it (it is then restored and raised):
    // the load and start commands show their picture.
    void showRestored();

    // Where the program last put the client area's corner (screen pixels), for as long as the
    // window is still there: the program places it by the design, the user may move it elsewhere,
    // and a window the user has moved is no longer placed by the design until the next load or
    // run. wherePlaced() forgets the place once the window has left it. `how`: at the design's
    // place, or the window's slot of the two that share the screen around the main window.
    enum class Placement { Design, Sides, Below, Above };
    void notePlaced(QPoint clientCorner, Placement how)
    {
        placed_ = clientCorner;
        placedHow_ = how;
    }
    std::optional<QPoint> wherePlaced()
    {
        if (placed_ && *placed_ != geometry().topLeft())
            placed_.reset();
        return placed_;
    }
    Placement placedHow() const { return placedHow_; }

    // Closes the window for good (the main window is closing).
    void unload();
    bool isUnloaded() const { return unloaded_; }

signals:
    // `steps` zoom steps in (positive) or out; `anchor` is the client point that should keep
    // showing the same picture pixel.
    void zoomRequested(int steps, QPoint anchor);
    void zoomResetRequested();
    void scrolled(QPoint at);
    void copyRequested();
    void pasteRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addCommand(PictureCommand which, const char* name, const QString& text,
        const QList<QKeySequence>& keys);

    QScrollArea* view_;
    PictureBox* box_;
    QMenu* menu_;
    std::array<QAction*, 5> commands_ {};
    bool unloaded_ = false;
    std::optional<QPoint> placed_;
    Placement placedHow_ = Placement::Design;
    int pendingZoomAngle_ = 0; // of Ctrl+wheel, short of a whole notch
};
