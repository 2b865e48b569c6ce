// SPDX-License-Identifier: MIT
#pragma once

#include "core/workingstate.h"
#include "decode/picturefile.h"
#include "ui/commondialog.h"
#include "ui/desktophost.h"
#include "ui/desktopmodel.h"
#include "ui/imagewindow.h"
#include "ui/outlinesettings.h"
#include "ui/picturebox.h"
#include "ui/texts.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class HeldInput;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

// The main window: the five command buttons, the two colour swatches, the corner-removal check
// box, the logo strip and the credit line. Each command is the slot of its button. The pictures
// and the command in progress are the model's (DesktopModel); the buttons show what it allows.
//
// Re-entrancy: the start command processes window events while the passes run (DesktopHost), and
// the load command once after decoding (the user's input left queued). Handlers therefore run
// nested inside them. During a run cmdLoad, cmdRakune and cmdSave are disabled, so only the
// colour commands and the check box can act; they change only the colours (read afresh by the
// passes) and the swatches. Decoding a picture, writing the result file and sizing the result
// picture for a new picture run on a worker thread while the command processes window events but
// leaves the user's input queued (RunBesideEvents), so a click made meanwhile is handled after
// the command (for the start command, at the first event round of the passes), and so is
// cmdLoad's, which the design leaves enabled while a load decodes; when such a step fails, that
// input is held back while the modal failure message is up and handled after it (HeldInput). A
// click made on a button while it was disabled does nothing, also when it comes out of the queue
// after the button is enabled. Closing the window during such a step lets the step finish (a file
// is written whole); the command then ends without touching its windows. Closing the window is the
// other thing that can happen inside a run: the shutdown step only hides the picture windows and
// marks the window unloaded, the run then stops at its next event round (RunAbandoned) and nothing
// is destroyed before the run has unwound. A picture file dropped onto the windows, or pasted, is
// refused while a load or a run is in progress, so a drop or a paste inside their event rounds
// never starts a load nested inside them. Zooming and scrolling the picture windows may happen
// inside a run: they change how the pictures are shown, never the pixels, PixelBuffer or the
// captions. Copying the result waits for a completed run (it is what the save command saves). The
// picture windows' commands (their keys and menus) are enabled by setPictureCommands alone, afresh
// at every step of a command, at its end, at every zoom and whenever the clipboard changes: paste
// and copy are disabled while a command is in progress, and each command checks again when it
// acts. The load, start and save commands ask the model too, not their buttons: a call that
// comes while the model does not allow the command (a program's call queued into a wait) does
// nothing. The save's writer holds the result (DesktopModel::holdResult) until it has returned,
// and no run starts while it is held.
//
// The window's menu (right click anywhere on it) opens the outline settings (thickness, shape and
// the rest of the command line's extras; ui/outlinesettings.h) in a dialog modal to the whole
// program, or brings them back to their defaults. The model keeps them until the program ends.
// With every setting at its default the start command is the one above; with any other it draws
// the requested outline from the mask-based variants (core/passes/requestedoutline.h), with the
// colours as they are when it starts: they are not read again while it runs, so a colour changed
// meanwhile applies to the next run. The menu is disabled during a run, whose settings are fixed.
// A load made while the alpha rule is set keeps the picture's own alpha beside it (the picture is
// composited over the window's background as always); a run by that rule of a picture loaded
// without it is refused with a message that asks for the picture to be loaded again.
//
// The menu also saves what the save command does not (saveCutPath, saveFrames), each asking for
// a file name and for leave to overwrite as the save command does, and writing durably through the
// output policy (export/outputfile.h) beside the event rounds, with the save's caption and failure
// message: the cut path of the last completed run as SVG, the same file rakune-cli --svg writes
// for that picture and the run's settings (its colours and corner rule as they were when it
// began); and, for a GIF of more than one frame loaded from a file, every frame of that file
// outlined by the main window's colours, corner rule and outline settings as they are now, as the
// animated GIF rakune-cli --frames writes (frames/outlinedframes.h); the first frame stays the one
// shown. They are saves to the model (DesktopModel::Command::Saving): enabled only while nothing
// is in progress, and while one writes, the load, start and save commands and the menu wait.
class FrmMain : public QWidget
{
    Q_OBJECT
public:
    // Creates the window and its controls with their texts and initial states, hidden and not yet
    // laid out (modRakune's Main does that). `state` must outlive the window.
    explicit FrmMain(WorkingState& state);
    ~FrmMain() override;

    WorkingState& state() { return state_; }
    const DesktopModel& model() const { return model_; }
    // Tests: puts the model in a state (a command in progress) without driving a command there.
    DesktopModel& modelForTesting() { return model_; }

    QPushButton* cmdLoad;
    QPushButton* cmdRakune;
    QPushButton* cmdSave;
    QLabel* Label1;
    PictureBox* picBackColor;
    QPushButton* cmdBCChange;
    QLabel* Label2;
    PictureBox* picRakuneColor;
    QPushButton* cmdFCChange;
    QCheckBox* chkKadotori;
    PictureBox* picLogoSrc;
    PictureBox* picFormColor;
    PictureBox* picShowLogo;
    QLabel* Label3;
    QFrame* Line1;
    CommonDialog cmnDlg;
    // The window's menu and its entries (object names mnuMain, actSettings, actDefaults).
    QMenu* mnuMain;
    QAction* actSettings;
    QAction* actDefaults;
    // The menu's saves (actCutPath, actCutPathSmooth, actFrames).
    QAction* actCutPath;
    QAction* actCutPathSmooth;
    QAction* actFrames;

    // The settings dialog while it is open, else nullptr.
    OutlineSettingsDialog* settingsDialog() const { return settingsDialog_; }

    // The picture windows; nullptr until first needed.
    ImageWindow* frmPreview() const { return frmPreview_.get(); }
    ImageWindow* frmRakune() const { return frmRakune_.get(); }

    // Loads the picture file at `path` as the load command does with the file its open dialog
    // returns: the picture in the source window, fitted, placed and shown, the result window
    // hidden, BackgroundColor from the top-left pixel, start enabled and save disabled; and the
    // path becomes the initial name of the next file dialog. On failure the load failure message
    // (with the decoder's reason beneath it), start and save disabled, the windows as they were.
    // Returns whether the picture was loaded. Refused (false, nothing changes) once the window has
    // closed, while cmdLoad is disabled (a run or a save is in progress) and while a load is in
    // progress. It processes window events while it decodes and once after decoding, so a load
    // never runs nested inside another.
    bool loadFile(const QString& path);

    // The same as loadFile for a picture that is already decoded (from the clipboard); the file
    // dialogs' initial name stays.
    bool loadImage(const QImage& image);

    // The zoom of both picture windows.
    Zoom zoom() const { return zoom_; }

    // How often a run really processes window events (tests make it every point).
    void setEventBudget(EventBudget budget) { budget_ = budget; }

    // True once the window has closed: the program is ending.
    bool isUnloaded() const { return model_.ending(); }

    // The steps that the commands run on a worker thread beside their event processing.
    enum class CommandWork {
        Decode, // the load command's decoding of the picture
        SizeResult, // the start command's sizing of picDest to a new picture
        Write, // the writing of the file: the save command's, and the menu's saves (with the
               // tracing or the outlining of the frames)
    };
    Q_ENUM(CommandWork)
    // Tests: called on the worker thread just before each such step (to queue a click there and
    // wait until it has been handled, say). It must not touch the windows or the working state.
    void setWorkHookForTesting(std::function<void(CommandWork)> hook)
    {
        workHook_ = std::move(hook);
    }
    // Tests: the commands take `bytes` as the memory available (AvailableMemory()); nullopt brings
    // back the system's figure.
    void setAvailableMemoryForTesting(std::optional<std::uint64_t> bytes)
    {
        memoryForTesting_ = bytes;
    }

signals:
    // The shutdown step is done: both picture windows are closed and nothing else is shown. The
    // program ends on this signal (a run in progress stops at its next event round first).
    void unloaded();

public slots:
    void cmdLoadClick();
    void cmdRakuneClick();
    void cmdSaveClick();
    void cmdBCChangeClick();
    void cmdFCChangeClick();
    // The menu's entries: the settings dialog (shown, not waited for: accepting it keeps its
    // settings), and the defaults back.
    void showOutlineSettings();
    void resetOutlineSettings();
    // The menu's saves: the last run's cut path as SVG (smoothed or exact), and every frame of the
    // loaded animated GIF.
    void saveCutPath(bool smooth);
    void saveFrames();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Picture files dropped onto this window or the source window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of the commands at which the command buttons change; setCommands gives the buttons
    // that step touches, in its order, the enabled state the model says now (the other controls
    // are never touched). What the model then says, for reference:
    enum class Commands {
        Loading, // start-up and the start of a load: cmdRakune, then cmdSave disabled
        Loaded, // a picture was loaded: cmdRakune enabled
        Running, // a run begins: cmdLoad, cmdRakune, cmdSave disabled
        RunEnded, // cmdLoad, cmdRakune enabled, then cmdSave as the run left a result or not
        Saving, // the save command begins: cmdRakune, cmdLoad, cmdSave disabled
        SaveEnded, // cmdRakune, cmdLoad, cmdSave enabled
    };
    void setCommands(Commands step);
    // Enables each command of the picture windows that would do something now: zoom short of its
    // limits, copy with a result to copy, paste while a picture may come in and the clipboard
    // holds one.
    void setPictureCommands();
    // The menu's entries as the model says: enabled, and whether the settings are changed.
    void setSettingsCommands();
    bool hasResultToCopy() const;
    // loadFile's steps, also for the load command's own chosen file.
    bool loadChosenFile(const QString& path);
    // The load command's steps from decoding on; `decode` fills the picture it is given or gives
    // the reason and where it came from. It runs on the worker thread: it must not touch the
    // windows. `file` names the picture in the failure message; empty for a pasted picture.
    bool loadPicture(const QString& file,
        const std::function<bool(PictureSurface& picSrc, QString& reason, ReadFailure& failure)>&
            decode);
    // Clipboard: the result picture out (Ctrl+C in the result window), a picture in (Ctrl+V in
    // this window or the source window, as a drop).
    void copyResult();
    void pastePicture();
    // Zoom (steps > 0 in, < 0 out, 0 back to 1) of both picture windows, keeping the picture pixel
    // at `anchor` of `from` in place; the windows are fitted again where they are.
    void zoomPictureWindows(ImageWindow& from, int steps, QPoint anchor);
    // The zoom those steps lead to, within what a widget can measure for the pictures shown.
    Zoom zoomAfter(int steps) const;
    void followScroll(const ImageWindow& from, QPoint at);
    void connectPictureWindow(ImageWindow& window);
    ImageWindow& loadPreview();
    ImageWindow& loadRakune();
    void unloadPictureWindows();
    void failureMessage(const QString& text, const QString& detail = {});
    // The menu's saves' shared steps: the save dialog with `filter` (its second pattern offered)
    // and the overwrite question as the save command asks them; false when nothing is to be
    // written. Then `write` beside the event rounds (`work` for the test hook) under the saving
    // caption, the input made meanwhile taken into `meanwhile` (kept until the command ends), and
    // its failure told as a failed save; false when the program is ending.
    bool askSaveName(const QString& filter, QString& path);
    // A menu's save from its start to its end: the name asked with `filter`, then what `prepare`
    // makes for that name written beside the event rounds (both as above).
    void saveFromMenu(
        const QString& filter, const std::function<std::function<void()>(const QString&)>& prepare);
    bool writeBesideEvents(const QString& path, CommandWork work,
        const std::function<void()>& write, std::optional<HeldInput>& meanwhile);
    // The request a run would make now: the colours, the corner rule and the outline settings.
    OutlineRequest currentRequest() const;

    WorkingState& state_;
    // Before the windows: their picture boxes show its pictures, which outlive them.
    DesktopModel model_;
    std::unique_ptr<ImageWindow> frmPreview_;
    std::unique_ptr<ImageWindow> frmRakune_;
    EventBudget budget_;
    PassSpeeds learnedSpeeds_; // the passes' speeds, carried from run to run
    OutlineScratch scratch_; // the passes' working memory, kept from run to run
    // A result picture that the load sized and cleared for the next start (ClearsResultAhead).
    struct ClearedResult
    {
        PictureSurface picture;
        ColorValue color = 0;
    };
    ClearedResult clearedResult_;
    std::function<void(CommandWork)> workHook_;
    std::optional<std::uint64_t> memoryForTesting_;
    Zoom zoom_;
    bool followingScroll_ = false;
    QPointer<OutlineSettingsDialog> settingsDialog_;
    // The request of the last completed run, for its cut path; the result it drew is the model's.
    OutlineRequest runRequest_;
    // The file of the picture shown when it is a GIF of more than one frame, else empty.
    QString animationFile_;
    // Whether the frames' progress may still show in the caption (it comes queued from the
    // writer's thread).
    bool framesProgress_ = false;
};
