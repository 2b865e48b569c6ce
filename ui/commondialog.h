// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QWidget;

// The one door to modal UI: the file-open, file-save and colour dialogs of cmnDlg and the message
// boxes of the commands. The commands talk to CommonDialog only; behind it sits a DialogBackend,
// the real Qt dialogs in the program and a scripted stand-in in the tests.

// Bits of CommonDialog::Flags.
// Before a file dialog: hide the read-only check box.
inline constexpr std::int32_t kFileFlagHideReadOnly = 4;
// Before the colour dialog: open with Color selected, and with the custom-colour part expanded.
inline constexpr std::int32_t kColorFlagInitial = 1;
inline constexpr std::int32_t kColorFlagFullOpen = 2;

// One pair of a Filter text: "description|pattern|". A pattern holds wildcards separated by ";".
struct FilterPair
{
    QString description;
    QString pattern;
    bool operator==(const FilterPair&) const = default;
};
// Splits "d1|p1|d2|p2|" into its pairs; a missing closing "|" is tolerated, a description
// without its pattern is dropped.
QList<FilterPair> ParseFilter(const QString& filter);

struct FileRequest
{
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    QList<FilterPair> filters;
    int filterIndex = 1; // counted from 1
    std::int32_t flags = 0;
    QString initialName; // the last chosen path, empty before the first choice
};

struct FileAnswer
{
    QString path;
    int filterIndex = 1; // the pair selected when the dialog closed
};

struct ColorRequest
{
    ColorValue color = kWhite;
    std::int32_t flags = 0; // kColorFlag... bits
};

struct MessageRequest
{
    enum class Buttons { Ok, YesNo };
    QString title;
    QString text; // plain text; lines separated by '\n'
    Buttons buttons = Buttons::Ok;
    bool warningIcon = true;
    QString detail; // shown beneath the text (e.g. the reason of a failure); empty for none
};
enum class MessageAnswer { Ok, Yes, No };

class DialogBackend
{
public:
    virtual ~DialogBackend() = default;
    // Each returns false on Cancel, on closing the dialog and on any failure of the dialog.
    virtual bool fileDialog(const FileRequest& request, FileAnswer& answer) = 0;
    virtual bool colorDialog(const ColorRequest& request, ColorValue& answer) = 0;
    // A message box always answers: closing a Yes/No box counts as No.
    virtual MessageAnswer messageBox(const MessageRequest& request) = 0;
    // Closes whatever the backend shows right now, as a Cancel (the program is ending).
    virtual void abandon() { }
};

// How a file or colour dialog ended: with a choice, or cancelled (Cancel, closing the dialog, a
// dialog the backend could not show, or the program ending while it was up).
enum class DialogOutcome { Chosen, Cancelled };

// cmnDlg: the properties keep their values between uses. FileName is empty until the first
// choice; after that each file dialog opens with the last path chosen in either of them. A Cancel
// always reaches the caller as the outcome Cancelled (there is no setting that would swallow it);
// an exception from a Show* is a real failure (out of memory, say), never a cancel.
class CommonDialog
{
public:
    explicit CommonDialog(QWidget* owner);
    ~CommonDialog();

    std::int32_t Flags = 0;
    QString Filter;
    std::int16_t FilterIndex = 0;
    QString FileName;
    ColorValue Color = 0;

    // Modal; on Chosen FileName or Color holds the choice, on Cancelled they are as they were.
    // No busy cursor is over a dialog or message box: an override cursor in force when one opens
    // (a command's wait) gives way to the arrow until it closes.
    [[nodiscard]] DialogOutcome ShowOpen();
    [[nodiscard]] DialogOutcome ShowSave();
    [[nodiscard]] DialogOutcome ShowColor();

    // The commands' message boxes go through the same door.
    MessageAnswer MsgBox(const MessageRequest& request);

    // Replaces the dialogs (tests); nullptr brings back the Qt dialogs. Not owned.
    void setBackend(DialogBackend* backend);
    DialogBackend& backend() const { return *backend_; }

    // The program is ending: closes an open dialog as a Cancel; every later Show* is cancelled and
    // every later message box is answered without being shown (Ok, or No for a question).
    void abandon();
    bool abandoned() const { return abandoned_; }

private:
    DialogOutcome showFile(FileRequest::Mode mode);

    std::unique_ptr<DialogBackend> qtDialogs_;
    DialogBackend* backend_;
    bool abandoned_ = false;
};

// Qt's own (non-native) dialogs, parented to `owner`.
//
// The file dialogs show each description exactly as given and filter the list by its patterns,
// case-insensitively, with "*.*" listing every file (also names without a dot). Open accepts a
// typed name of a file that does not exist (the decoder then reports it); Save asks no overwrite
// question of its own and adds no extension. Paths in and out are byte-exact names
// (decode/filename.h): the dialog is given and answers Qt's own form of a name, which is mapped
// back to the file it lists (FileNameFromQt).
class QtDialogs final : public DialogBackend
{
public:
    explicit QtDialogs(QWidget* owner);
    bool fileDialog(const FileRequest& request, FileAnswer& answer) override;
    bool colorDialog(const ColorRequest& request, ColorValue& answer) override;
    MessageAnswer messageBox(const MessageRequest& request) override;
    void abandon() override;

private:
    QPointer<QWidget> owner_;
    QList<QPointer<class QDialog>> open_;
};

// The Qt name filter for a pair: the description followed by a "(...)" that Qt reads the
// patterns from and hides (QFileDialog::HideNameFilterDetails).
QString QtNameFilter(const FilterPair& pair);
