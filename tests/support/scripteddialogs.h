// SPDX-License-Identifier: MIT
#pragma once

// A scripted stand-in for the program's dialogs and message boxes. A test queues the answers in the
// order the prompts will come; each prompt takes the next answer, is recorded in asked(), and may
// first run an action (e.g. close the main window while the colour dialog is open). A prompt that
// nobody scripted, or of another kind than scripted, fails the test and is answered with Cancel
// (No, OK). cleanup() should check finished().

#include "ui/commondialog.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class ScriptedDialogs final : public DialogBackend
{
public:
    enum class Kind { Open, Save, Color, Message };
    using Action = std::function<void()>;

    struct Prompt
    {
        Kind kind;
        FileRequest file; // Open, Save
        ColorRequest color; // Color
        MessageRequest message; // Message
    };

    void choose(Kind kind, const QString& path, Action before = {});
    void chooseColor(ColorValue color, Action before = {});
    void cancel(Kind kind, Action before = {});
    void answer(MessageAnswer answer, Action before = {});

    const QList<Prompt>& asked() const { return asked_; }
    const Prompt& last() const { return asked_.constLast(); }
    void clearAsked() { asked_.clear(); }
    int abandonCount() const { return abandoned_; }

    // Every scripted answer used and no unscripted prompt; otherwise a description of what went
    // wrong in `why`.
    bool finished(QString* why) const;

    bool fileDialog(const FileRequest& request, FileAnswer& answer) override;
    bool colorDialog(const ColorRequest& request, ColorValue& answer) override;
    MessageAnswer messageBox(const MessageRequest& request) override;
    void abandon() override { ++abandoned_; }

private:
    struct Step
    {
        Kind kind = Kind::Open;
        bool cancel = false;
        QString path;
        ColorValue color = 0;
        MessageAnswer answer = MessageAnswer::Ok;
        Action before;
    };
    // Takes the next step if it is of `kind` and runs its action; else records the failure.
    bool next(Kind kind, const QString& what, Step& step);

    QList<Step> steps_;
    QList<Prompt> asked_;
    QStringList unexpected_;
    int abandoned_ = 0;
};

const char* KindName(ScriptedDialogs::Kind kind);

// Qt's own dialogs (QtDialogs) for the kinds `real` names, the scripted ones for the rest: for a
// test that needs what only the real thing does, such as the names Qt's file dialog lists and
// answers, or a modal message box that blocks input to the other windows.
class PartlyRealDialogs final : public DialogBackend
{
public:
    enum class Real { Files, Messages };
    PartlyRealDialogs(QWidget* owner, DialogBackend& scripted, Real real)
        : qt_(owner)
        , scripted_(scripted)
        , real_(real)
    { }
    bool fileDialog(const FileRequest& request, FileAnswer& answer) override
    {
        return real_ == Real::Files ? qt_.fileDialog(request, answer)
                                    : scripted_.fileDialog(request, answer);
    }
    bool colorDialog(const ColorRequest& request, ColorValue& answer) override
    {
        return scripted_.colorDialog(request, answer);
    }
    MessageAnswer messageBox(const MessageRequest& request) override
    {
        return real_ == Real::Messages ? qt_.messageBox(request) : scripted_.messageBox(request);
    }
    void abandon() override { qt_.abandon(); }

private:
    QtDialogs qt_;
    DialogBackend& scripted_;
    Real real_;
};
