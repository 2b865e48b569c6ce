// SPDX-License-Identifier: MIT
#pragma once

#include "core/outlinerequest.h"
#include "core/picturesurface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The settings of the outline beyond the main window's own controls: thickness, shape, shaded
// edge, growth, inside, outline only, tolerance and the alpha rule, as the command line has them.
// The colours and the corner rule stay the main window's (its swatches and chkKadotori); the
// dialog that edits them is ui/outlinesettings.h. Their defaults are OutlineRequest's: with every
// setting at its default the start command draws the program's plain outline.
struct OutlineSettings
{
    OutlineRequest values; // only the fields named by Apply() are used

    // Copies the settings into `request`, leaving its colours and corner rule alone.
    void Apply(OutlineRequest& request) const;
    // Whether any setting differs from its default.
    bool Changed() const;
};

// What the desktop program holds beside the working state: the source and the result picture, the
// command in progress and whether the result belongs to the picture loaded now. The buttons and the
// picture windows' commands show what it says (FrmMain::setCommands, setPictureCommands); nothing
// reads a widget's state back as data. It holds no widget: the picture boxes show its two surfaces
// (PictureBox::showSurface), which live as long as the model, also past the windows.
//
// Re-entrancy: the commands process window events while they run, so the model is asked from
// handlers nested inside a command (a drop, a paste, a colour click, a queued call of a slot). The
// questions below answer for that moment: a command in progress keeps the others from starting,
// and a result held by a save (holdResult) keeps the start command from changing it.
class DesktopModel
{
public:
    enum class Command {
        None,
        Loading, // the open dialog, the decoding and the showing of a picture
        Running, // the start command: the result is sized and drawn
        Saving, // the save dialog, the question and the writing of the result
    };

    DesktopModel();

    // picSrc's and picDest's pictures; the boxes show these very surfaces.
    PictureSurface& source() { return *source_; }
    const PictureSurface& source() const { return *source_; }
    PictureSurface& result() { return *result_; }
    const PictureSurface& result() const { return *result_; }
    const std::shared_ptr<PictureSurface>& sharedSource() const { return source_; }
    const std::shared_ptr<PictureSurface>& sharedResult() const { return result_; }

    // Marks `command` in progress for as long as the scope lives (or until end()); the command
    // that was in progress before comes back then (the load command's own load nests in it). The
    // `ended` function runs each time a scope ends, with the earlier command back in place.
    class Scope
    {
    public:
        ~Scope() { end(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        void end();

    private:
        friend class DesktopModel;
        Scope(DesktopModel& model, Command command, std::function<void()> ended);
        DesktopModel* model_;
        Command previous_;
        std::function<void()> ended_;
    };
    [[nodiscard]] Scope begin(Command command, std::function<void()> ended = {});
    Command command() const { return command_; }
    bool idle() const { return command_ == Command::None; }

    // The main window has closed: the program is ending and no command starts any more.
    void end() { ending_ = true; }
    bool ending() const { return ending_; }

    // A load has begun: the picture shown so far is no longer one to outline, and the result (of
    // that picture) no longer one to save.
    void pictureLeaving();
    // A picture was loaded into source(): it may be outlined.
    void pictureLoaded() { pictureReady_ = true; }
    // The start command has begun to change the result (false), or has completed it (true).
    void setResultComplete(bool complete) { resultComplete_ = complete; }
    bool hasResult() const { return resultComplete_; }

    // The result, kept alive and unchanged for as long as the handle lives (on any thread: the
    // save's writer holds it): while it is held the start command may not act.
    std::shared_ptr<const PictureSurface> holdResult();
    bool resultHeld() const { return !held_.expired(); }

    // Which commands may act now. cmdLoad stays usable while a picture loads (a click then starts
    // the next load once this one has ended); cmdRakune and cmdSave only with a picture, or a
    // result, and no run or save in progress.
    bool mayLoad() const;
    bool mayStart() const;
    bool maySave() const;
    // A picture may come in now (a drop, a paste, a program's loadFile): nothing in progress.
    bool takesPicture() const { return !ending_ && idle() && mayLoad(); }
    // The result may go to the clipboard: what the save command would save.
    bool mayCopyResult() const { return !ending_ && maySave(); }

    // The outline settings (OutlineSettings above), kept for as long as the program runs; the
    // start command reads them when a run begins, so a run's settings are fixed.
    const OutlineSettings& outlineSettings() const { return settings_; }
    void setOutlineSettings(const OutlineSettings& settings) { settings_ = settings; }
    // The settings may change now: not during a run, nor once the program is ending.
    bool maySetOutline() const { return !ending_ && command_ != Command::Running; }

    // The source's own alpha, one byte a pixel row after row, kept by a load made while the alpha
    // rule was set (the picture itself is composited over the window's background); empty when
    // the picture shown was loaded without it.
    const std::vector<std::uint8_t>& sourceAlpha() const { return sourceAlpha_; }
    void setSourceAlpha(std::vector<std::uint8_t> alpha) { sourceAlpha_ = std::move(alpha); }

private:
    struct Hold
    {
        std::shared_ptr<PictureSurface> result;
    };

    std::shared_ptr<PictureSurface> source_;
    std::shared_ptr<PictureSurface> result_;
    std::weak_ptr<Hold> held_;
    Command command_ = Command::None;
    bool pictureReady_ = false;
    bool resultComplete_ = false;
    bool ending_ = false;
    OutlineSettings settings_;
    std::vector<std::uint8_t> sourceAlpha_;
};
