// SPDX-License-Identifier: MIT
#include "ui/commondialog.h"

#include "decode/filename.h"
#include "ui/colorbridge.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace {

// A dialog waits for the user: no busy cursor over it, also when it opens inside a command's wait
// (a press of a button by an accessibility tool, or a program's call, is handled there).
class NoBusyCursor
{
public:
    NoBusyCursor()
        : covered_(QGuiApplication::overrideCursor() != nullptr)
    {
        if (covered_)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NoBusyCursor()
    {
        if (covered_)
            QGuiApplication::restoreOverrideCursor();
    }
    NoBusyCursor(const NoBusyCursor&) = delete;
    NoBusyCursor& operator=(const NoBusyCursor&) = delete;

private:
    bool covered_;
};

} // namespace

// Two layers show the dialogs. CommonDialog keeps the caller's properties, packs them into a
// request for the current backend and copies the answer back only after an OK. QtDialogs builds
// each dialog on the stack, runs it modally and turns the result into plain values. A filter text
// is split into pairs in the first layer, and each pair becomes a Qt name filter in the second.
// Because exec() runs an event loop of its own, abandon() can arrive while a dialog is open, so
// the Show calls test the flag both before and after it.
QList<FilterPair> ParseFilter(const QString& filter)
{
    QStringList parts = filter.split(QLatin1Char('|'));
    // "d1|" splits into "d1" and an empty piece; without this step that piece would count as the
    // pattern of d1. An empty filter text ends as an empty list the same way.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QList<FilterPair> pairs;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        pairs.append({ parts[i], parts[i + 1] });
    return pairs;
}

// Description "Pictures" with pattern "*.bmp; *.jpg" becomes "Pictures (*.bmp *.jpg)".
QString QtNameFilter(const FilterPair& pair)
{
    QStringList patterns;
    for (const QString& p : pair.pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString wildcard = p.trimmed();
        // On the original platform "*.*" matches every name, also one without a dot.
        patterns.append(wildcard == QLatin1String("*.*") ? QStringLiteral("*") : wildcard);
    }
    // An empty pattern lists every file instead of leaving the parentheses empty.
    if (patterns.isEmpty())
        patterns.append(QStringLiteral("*"));
    return pair.description + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
        + QLatin1Char(')');
}

// backend_ is set from qtDialogs_, so qtDialogs_ must stay declared before it in the class.
CommonDialog::CommonDialog(QWidget* owner)
    : qtDialogs_(std::make_unique<QtDialogs>(owner))
    , backend_(qtDialogs_.get())
{ }

CommonDialog::~CommonDialog() = default;

void CommonDialog::setBackend(DialogBackend* backend)
{
    backend_ = backend ? backend : qtDialogs_.get();
}

DialogOutcome CommonDialog::ShowOpen() { return showFile(FileRequest::Mode::Open); }

DialogOutcome CommonDialog::ShowSave() { return showFile(FileRequest::Mode::Save); }

DialogOutcome CommonDialog::showFile(FileRequest::Mode mode)
{
    if (abandoned_)
        return DialogOutcome::Cancelled;
    FileRequest request;
    request.mode = mode;
    request.filters = ParseFilter(Filter);
    request.filterIndex = FilterIndex;
    request.flags = Flags;
    request.initialName = FileName;
    FileAnswer answer;
    const NoBusyCursor cursor;
    const bool chosen = backend_->fileDialog(request, answer);
    // A dialog closed because the program ends counts as cancelled, whatever it answered.
    if (!chosen || abandoned_)
        return DialogOutcome::Cancelled;
    FileName = answer.path;
    FilterIndex = std::int16_t(answer.filterIndex);
    return DialogOutcome::Chosen;
}

DialogOutcome CommonDialog::ShowColor()
{
    if (abandoned_)
        return DialogOutcome::Cancelled;
    ColorValue chosen = Color;
    const NoBusyCursor cursor;
    const bool ok = backend_->colorDialog({ Color, Flags }, chosen);
    if (!ok || abandoned_)
        return DialogOutcome::Cancelled;
    Color = chosen;
    return DialogOutcome::Chosen;
}

MessageAnswer CommonDialog::MsgBox(const MessageRequest& request)
{
    if (abandoned_)
        return request.buttons == MessageRequest::Buttons::YesNo ? MessageAnswer::No
                                                                 : MessageAnswer::Ok;
    const NoBusyCursor cursor;
    return backend_->messageBox(request);
}

void CommonDialog::abandon()
{
    if (abandoned_)
        return;
    // Set before the dialogs are told to close, so a waiting Show call finds it once its dialog
    // returns.
    abandoned_ = true;
    backend_->abandon();
}

// Qt dialogs

QtDialogs::QtDialogs(QWidget* owner)
    : owner_(owner)
{ }

bool QtDialogs::fileDialog(const FileRequest& request, FileAnswer& answer)
{
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(request.mode == FileRequest::Mode::Save ? QFileDialog::AcceptSave
                                                                 : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (request.mode == FileRequest::Mode::Save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The Qt dialog has no read-only check box, so kFileFlagHideReadOnly needs nothing more.

    QStringList nameFilters;
    for (const FilterPair& pair : request.filters)
        nameFilters.append(QtNameFilter(pair));
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        const int index = request.filterIndex >= 1 && request.filterIndex <= nameFilters.size()
            ? request.filterIndex
            : 1;
        dialog.selectNameFilter(nameFilters[index - 1]);
    }
    if (!request.initialName.isEmpty())
        dialog.selectFile(QtFileName(request.initialName));

    open_.append(&dialog);
    const int result = dialog.exec();
    open_.removeAll(&dialog);
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    answer.path = FileNameFromQt(dialog.selectedFiles().constFirst());
    answer.filterIndex = int(nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex < 1)
        answer.filterIndex = request.filterIndex;
    return true;
}

bool QtDialogs::colorDialog(const ColorRequest& request, ColorValue& answer)
{
    QColorDialog dialog(owner_);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // The custom colours (kColorFlagFullOpen) are how the Qt dialog always opens.
    if (request.flags & kColorFlagInitial)
        dialog.setCurrentColor(ToQColor(request.color));
    open_.append(&dialog);
    const int result = dialog.exec();
    open_.removeAll(&dialog);
    if (result != QDialog::Accepted)
        return false;
    const QColor c
        = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    // The answer is written only once a valid colour is there.
    if (!c.isValid())
        return false;
    answer = FromQColor(c);
    return true;
}

MessageAnswer QtDialogs::messageBox(const MessageRequest& request)
{
    const bool question = request.buttons == MessageRequest::Buttons::YesNo;
    QMessageBox box(request.warningIcon ? QMessageBox::Warning : QMessageBox::NoIcon, request.title,
        request.text, question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner_);
    box.setTextFormat(Qt::PlainText); // a path with '<' in it is shown as it is
    if (!request.detail.isEmpty())
        box.setInformativeText(request.detail);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    if (question)
        box.setEscapeButton(QMessageBox::No);
    open_.append(&box);
    const int result = box.exec();
    open_.removeAll(&box);
    if (!question)
        return MessageAnswer::Ok;
    // Anything but Yes, including a rejection by abandon(), counts as No.
    return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

void QtDialogs::abandon()
{
    // Works on a copy, since handlers run by reject() could change open_; a dialog already
    // destroyed reads as null.
    const auto open = open_;
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog)
            dialog->reject();
    }
}
