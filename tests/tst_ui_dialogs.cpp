// SPDX-License-Identifier: MIT
// The commands with Qt's own dialogs and message boxes, driven as a user would (offscreen).

#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

using uitest::TypeAndAccept;
using uitest::WhenModal;

namespace {

// Drives the load, save and colour commands through Qt's own dialogs and checks both what a dialog
// offers and what the program makes of the answer. A click on a command button returns only once
// its modal dialog has gone, so a test first arms WhenModal with a callback that reads the dialog
// and answers it. The callbacks store what they see in local variables, which are compared after
// the click. The window, the working state and the temporary folder come from the fixture, opened
// by init() and closed by cleanup() around each test.
QStringList ComboTexts(QFileDialog* fd)
{
    QStringList texts;
    auto* combo = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    for (int i = 0; combo && i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The files the dialog lists in `folder` under its current filter, once it has read the folder.
QStringList Listed(QFileDialog* fd, const QString& folder, int expectedCount)
{
    auto* model = fd->findChild<QFileSystemModel*>();
    QStringList names;
    // QFileSystemModel reads a folder in the background, so the listing is polled, at most 200
    // times 10 ms apart. Only the count ends the wait early: a listing left from the previous
    // filter would pass if it had the same length, so successive calls need different counts, as
    // 2, 4 and 1 in openDialog(). After the last attempt the names found so far are returned, for
    // the caller's comparison to show.
    for (int attempt = 0; attempt < 200; ++attempt) {
        names.clear();
        // Looked up again on each pass, since a plain QModelIndex must not be kept while events
        // may change the model.
        const QModelIndex root = model->index(folder);
        for (int i = 0; i < model->rowCount(root); ++i)
            names << model->index(i, 0, root).data().toString();
        if (names.size() == expectedCount)
            break;
        QTest::qWait(10);
    }
    // The order is case-sensitive, so "PHOTO.JPG" comes before "noext" in the expected lists.
    names.sort();
    return names;
}

} // namespace

class UiDialogs : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    // Loads `file` through the real open dialog; `inspect` sees the dialog first.
    void loadThroughDialog(
        const QString& file, const std::function<void(QFileDialog*)>& inspect = {})
    {
        bool shown = false;
        WhenModal<QFileDialog>([&, file, inspect](QFileDialog* fd) {
            shown = true;
            if (inspect)
                inspect(fd);
            TypeAndAccept(fd, file);
        });
        frm->cmdLoad->click();
        QVERIFY(shown);
    }

private slots:
    // Qt Test calls this before each test function and each data row, and skips the test if it
    // fails.
    void init() { QVERIFY(open(Dialogs::Qt)); }
    void cleanup() { QVERIFY(close(nullptr)); }

    void openDialog()
    {
        // The upper-case suffix shows that the filters ignore case. "noext" holds a picture but
        // has no suffix, and "notes.txt" is empty, so these two are listed only under the filter
        // for all files. The pictures differ in their top left pixel, which tells later which one
        // was loaded.
        QVERIFY(uitest::ImageOf(textpic::Pic({ "g..", ".#." })).save(path("PHOTO.JPG"), "JPEG"));
        QVERIFY(uitest::ImageOf(textpic::Pic({ "e..", ".#." })).save(path("picture.bmp"), "BMP"));
        QVERIFY(uitest::ImageOf(textpic::Pic({ "b..", ".#." })).save(path("noext"), "PNG"));
        QFile notes(path("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        QStringList descriptions, supported, all, jpeg;
        int selected = -1;
        loadThroughDialog(path("picture.bmp"), [&](QFileDialog* fd) {
            descriptions = ComboTexts(fd);
            selected = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentIndex();
            fd->setDirectory(dir->path());
            supported = Listed(fd, dir->path(), 2);
            fd->selectNameFilter(fd->nameFilters().at(0));
            all = Listed(fd, dir->path(), 4);
            fd->selectNameFilter(fd->nameFilters().at(3));
            jpeg = Listed(fd, dir->path(), 1);
            fd->selectNameFilter(fd->nameFilters().at(1));
        });

        QCOMPARE(descriptions,
            QStringList({ "すべてのファイル (*.*)", "対応する全ての画像ファイル",
                "ビットマップ ファイル (*.bmp)", "JPEG ファイル(*.jpg,*.jpeg)",
                "GIFファイル(*.gif)", "アイコン ファイル(*.ico)", "カーソル ファイル(*.cur)",
                "ランレングス圧縮 ファイル(*.rle)" }));
        QCOMPARE(selected, 1);
        QCOMPARE(supported, QStringList({ "PHOTO.JPG", "picture.bmp" }));
        QCOMPARE(all, QStringList({ "PHOTO.JPG", "noext", "notes.txt", "picture.bmp" }));
        QCOMPARE(jpeg, QStringList({ "PHOTO.JPG" }));
        QVERIFY(frm->frmPreview()->isVisible());
        // The background colour follows the top left pixel of the picture: "e" in picture.bmp,
        // where the other two start with "g" and "b".
        QCOMPARE(state.BackgroundColor, textpic::kEdge);
        QCOMPARE(frm->cmnDlg.FileName, path("picture.bmp"));
        QVERIFY(frm->cmdRakune->isEnabled());
    }

    void loadFailureMessage()
    {
        QString title, text, informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton*> buttons;
        WhenModal<QFileDialog>([&](QFileDialog* fd) {
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                title = box->windowTitle();
                text = box->text();
                informative = box->informativeText();
                icon = box->icon();
                buttons = box->buttons();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            TypeAndAccept(fd, path("no such picture.bmp"));
        });
        frm->cmdLoad->click();

        QCOMPARE(title, QStringLiteral("ラクネ"));
        QCOMPARE(text, QStringLiteral("画像の読み込みに失敗しました。"));
        QCOMPARE(informative,
            QStringLiteral("ファイル: %1\n理由: ファイルが見つかりません")
                .arg(path("no such picture.bmp")));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(buttons.size(), 1);
        QVERIFY(!frm->cmdRakune->isEnabled());
        QVERIFY(frm->frmPreview() && !frm->frmPreview()->isVisible());
    }

    // The save dialog opens with the last chosen path, asks no question of its own, and the
    // program's question comes with Yes as the default.
    void saveOverExisting()
    {
        const QString picture = path("picture.bmp");
        QVERIFY(uitest::ImageOf(textpic::Pic({ "...", ".#." })).save(picture, "BMP"));
        loadThroughDialog(picture);
        frm->cmdRakune->click();
        QVERIFY(frm->cmdSave->isEnabled());
        const QString target = path("既存.bmp");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 100 bytes, which is longer than the 78 bytes of the saved picture, so the size check at
        // the end also shows that no old content remains.
        old.write(QByteArray(100, 'x'));
        old.close();

        QStringList descriptions, initial;
        QString title, text;
        QMessageBox::StandardButtons buttons;
        bool yesIsDefault = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenModal<QFileDialog>([&](QFileDialog* fd) {
            descriptions = ComboTexts(fd);
            initial = fd->selectedFiles();
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                title = box->windowTitle();
                text = box->text();
                buttons = box->standardButtons();
                yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
                icon = box->icon();
                QTest::keyClick(box, Qt::Key_Return); // the default button
            });
            TypeAndAccept(fd, target);
        });
        frm->cmdSave->click();

        QCOMPARE(descriptions,
            QStringList({ "すべてのファイル (*.*)", "ビットマップ ファイル (*.bmp)" }));
        QCOMPARE(initial, QStringList { picture });
        QCOMPARE(title, QStringLiteral("上書きしますか？"));
        QCOMPARE(text,
            target + QStringLiteral("\n このファイルは既に存在しています。\n\n上書きしますか？"));
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(yesIsDefault);
        QCOMPARE(icon, QMessageBox::Warning);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // A header of 54 bytes and two rows of 24-bit pixels: 3 pixels take 9 bytes, padded to 12,
        // which makes 78 in total.
        QCOMPARE(written.size(), 54 + 2 * 12);
        QCOMPARE(frm->windowTitle(), QStringLiteral("ラクネ ver.1.0"));
    }

    void colourDialog_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addRow("OK") << false;
        QTest::addRow("Cancel") << true;
    }

    void colourDialog()
    {
        QFETCH(bool, cancel);
        // Red is in the lowest byte: 0x00336699 is red 0x99, green 0x66, blue 0x33, and pure red
        // is 0x000000FF.
        state.EdgeColor = 0x00336699;
        QColor preset;
        WhenModal<QColorDialog>([&](QColorDialog* cd) {
            preset = cd->currentColor();
            cd->setCurrentColor(QColor(255, 0, 0));
            // The colour has already been changed in the dialog here, so the Cancel row shows that
            // a choice is dropped, not merely that none was made.
            if (cancel)
                cd->reject();
            else
                QTest::mouseClick(cd->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
        });
        frm->cmdFCChange->click();

        QCOMPARE(preset, QColor(0x99, 0x66, 0x33));
        const ColorValue expected = cancel ? 0x00336699 : 0x000000FF;
        QCOMPARE(state.EdgeColor, expected);
        QCOMPARE(frm->picRakuneColor->backColor(), expected);
    }

    // Closing the main window while the colour dialog that a click during the run opened is
    // shown: the dialog goes, the run stops, nothing is left on screen.
    void closeWithColourDialogOpenDuringRun()
    {
        const QString picture = path("big.bmp");
        QVERIFY(uitest::ShapesPicture(60, 40).save(picture, "BMP"));
        loadThroughDialog(picture);
        frm->setEventBudget({ 1, std::chrono::microseconds(0) });
        QSignalSpy unloaded(frm.get(), &FrmMain::unloaded);
        bool fired = false, dialogShown = false;
        // The load has already created the result window, so its title can be watched before the
        // run starts.
        connect(frm->frmRakune(), &QWidget::windowTitleChanged, [&](const QString& t) {
            if (!fired && t.startsWith(QStringLiteral("ラクネ中... 20%"))) {
                fired = true;
                WhenModal<QColorDialog>([&](QColorDialog*) {
                    dialogShown = true;
                    frm->close();
                });
                // Queued, so that the click is handled when the run next processes events and not
                // inside the title change. `fired` keeps later titles from queuing another one.
                QMetaObject::invokeMethod(
                    frm->cmdBCChange, &QPushButton::click, Qt::QueuedConnection);
            }
        });

        frm->cmdRakune->click();

        // Without this check a run that ended before the dialog opened would pass for one that was
        // stopped.
        QVERIFY(fired && dialogShown);
        QCOMPARE(unloaded.count(), 1);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(state.BackgroundColor, kWhite);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + w->metaObject()->className()));
    }
};

RAKUNE_UI_TEST_MAIN(UiDialogs)
#include "tst_ui_dialogs.moc"
