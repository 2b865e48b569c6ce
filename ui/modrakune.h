// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/workingstate.h"
#include "ui/imagewindow.h"

#include <QMargins>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class CommonDialog;
class FrmMain;
class PictureBox;
class QCheckBox;
class QWidget;

// The procedures that several commands share, start-up, and the program's working state.
namespace modRakune {

// Settings that must be made before the QApplication exists: Qt's high-DPI scale factor rounded
// (a 120-DPI desktop then keeps one device pixel per pixel and reports 120 DPI; a 200 % desktop is
// scaled whole) and Qt's own dialogs instead of the desktop's.
void PrepareApplication();

// Start-up: sets the working state to its defaults with the screen's twips per pixel, creates the
// main window, lays it out in screen pixels, composes the logo strip and shows the window.
std::unique_ptr<FrmMain> Main(WorkingState& state);

// Starts the program on an existing QApplication: Main on the program's working state (one
// instance, held here as long as the program runs), then the event loop until the main window has
// closed. Returns the exit code.
int Run();

// The point size of the buttons' and labels' font: twipsX / 15 × 9, rounded down.
int ControlFontSize(std::int32_t twipsX);

// Sets the control's width, height, top and left (pixels of the window's client area).
void PlaceControl(
    QWidget& control, std::int32_t width, std::int32_t height, std::int32_t top, std::int32_t left);

// The width that the check box's label has inside the client area of the box's window, after its
// indicator and the spacing. FitCheckBoxLabel moves the label closer to the indicator (the box
// itself keeps its place and size) where that makes the label fit whole; where even that is not
// enough the box is left as it is.
int CheckBoxLabelRoom(const QCheckBox& box);
void FitCheckBoxLabel(QCheckBox& box);

// The two picture windows, in the order in which they share the screen.
enum class PictureWindow { Source, Result };

// Makes the window's client area exactly the picture box and puts the window dx, dy screen pixels
// right of and below the top-left corner of frmMain's frame. The offsets are converted with the
// working state's factors; an offset whose twips do not fit 32 bits throws std::overflow_error.
// The source window's offsets (layout::kPreviewOffset) mark the source window, any other the
// result window. Where the picture would not fit on the screen at both windows' design places the
// window takes its slot of the pair that shares the screen around the main window
// (PicturePairPlacement).
void FitImageWindow(const WorkingState& state, const QWidget& frmMain, ImageWindow& window,
    const PictureBox& box, std::int32_t dx, std::int32_t dy);
// Fits the window again to its (zoomed) box. A window still where the program placed it stays
// there: in its slot of the shared screen, in the same arrangement (SharedPlacement, around the
// main window where it is now), or at its place with the same limits as PictureWindowPlacement's;
// a window the user has moved stays where the user put it, unless it would then leave the screen
// (KeptOnScreenPlacement).
void RefitImageWindow(const QWidget& frmMain, ImageWindow& window, PictureWindow which);

// Where the two picture windows go when a picture of `client` pixels does not fit at the
// design's places: they share the free part of `available` around `mainFrame`, one on each side
// of the main window (Sides) or side by side below or above it, whichever shows more of the
// picture (the first of these on a tie), or the arrangement `keep` while it has room. Both get the
// same client area, with room for the scroll bars it needs, and their frames cover neither each
// other nor the main window: on the sides the pair takes the narrower side's room, so a main
// window off the centre gives both the smaller share, and the frames are level with the main
// window's top where they fit; below and above, the pair stays centred on the main window as far
// as the screen lets it. Where no arrangement shows a usable part (96 pixels each way, or the
// whole picture where it is smaller) there is none. `frame` and `scrollBar` as for
// PictureWindowPlacement.
struct SharedPlaces
{
    std::array<QRect, 2> areas; // the client areas in screen coordinates, the source window's first
    ImageWindow::Placement arrangement;
};
std::optional<SharedPlaces> SharedPlacement(const QRect& available, const QRect& mainFrame,
    QSize client, const QMargins& frame, int scrollBar,
    std::optional<ImageWindow::Placement> keep = std::nullopt);

// Where picture window `which` goes, for a picture of `client` pixels: the design puts the source
// window's frame at `sourcePlace` and the result window's 50 pixels further right and down
// (layout::kRakuneOffset − layout::kPreviewOffset). A picture fits when both frames then lie inside
// `available`, and both windows stay exactly there; one that does not fit has both share the
// screen (SharedPlacement), and where that finds no room the window is limited at its place as
// PictureWindowPlacement does. Deciding by the picture, not by the window, puts the source window
// (placed at the load) and the result window (at the start) in the same arrangement.
struct PicturePlace
{
    QRect area; // the client area in screen coordinates
    ImageWindow::Placement how = ImageWindow::Placement::Design;
};
PicturePlace PicturePairPlacement(const QRect& available, const QRect& mainFrame,
    QPoint sourcePlace, PictureWindow which, QSize client, const QMargins& frame, int scrollBar);

// Where a picture window that the user has placed goes when its client area becomes `client`:
// its frame stays at `place` (the frame's top-left) while it lies inside `available`; otherwise it
// moves only as far as it must to lie inside, and where the frame is larger than `available` it
// is limited to it there and its client area scrolls. The main window is not avoided: the user
// chose the place. `frame` and `scrollBar` as for PictureWindowPlacement; returns the client area
// in screen coordinates.
QRect KeptOnScreenPlacement(
    const QRect& available, QPoint place, QSize client, const QMargins& frame, int scrollBar);

// Where a picture window's frame goes. The design puts it at `place` (the frame's top-left) with a
// client area of `client`; that holds whenever the frame then lies inside `available` (the
// screen's available area). Otherwise the frame is limited to `available`, its client area
// scrolls, and it never covers `mainFrame` (the main window's frame): it stays at `place` (moved
// onto `available`) when a usable part of the picture can be shown from there, else it goes to
// the largest part of `available` beside the main window. The two picture windows are limited
// alike, so that they show the same part of the picture at the same scroll position: `lead` is how
// far the other window lies further right and down (the result window's offset from the source
// window's for the source window, none for the result window), and the frame leaves that much of
// `available` free. `frame` is the window manager's frame around the client area, `scrollBar` the
// room a scroll bar takes. Returns the client area in screen coordinates.
QRect PictureWindowPlacement(const QRect& available, const QRect& mainFrame, QPoint place,
    QSize client, const QMargins& frame, int scrollBar, QPoint lead = {});

// Runs the colour dialog of `dialog` (Flags 3, preset by the caller through Color) and answers the
// chosen colour, or `defaultColor` on Cancel or any failure.
ColorValue PickColor(CommonDialog& dialog, ColorValue defaultColor);

// True when something other than a folder exists at `path` (a byte-exact name), readable or not.
// An empty path is false without a probe; one trailing "\" or "/" is removed from the caller's
// text first. Never fails.
bool FileExists(QString& path);

} // namespace modRakune
