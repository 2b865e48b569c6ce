// SPDX-License-Identifier: MIT
// Drag and drop onto the main window and the source window, and the clipboard: the dropped or
// pasted file (or pasted picture) is loaded as the load command loads the file the open dialog
// returns, and nothing happens while cmdLoad is disabled or for anything but one local file or a
// picture; Ctrl+C in the result window copies the result.

#include "tests/support/textpicture.h"
#include "tests/support/uitest.h"
#include "ui/commondialog.h"
#include "ui/frmmain.h"
#include "ui/imagewindow.h"
#include "ui/modrakune.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace textpic;

namespace {

// Answers every message box with OK and remembers it; any file or colour dialog is a failure.
class MessageRecorder final : public DialogBackend
{
public:
    bool fileDialog(const FileRequest&, FileAnswer&) override
    {
        unexpected = true;
        return false;
    }
    bool colorDialog(const ColorRequest&, ColorValue&) override
    {
        unexpected = true;
        return false;
    }
    MessageAnswer messageBox(const MessageRequest& request) override
    {
        messages.append(request.title + QLatin1Char('|') + request.text);
        return MessageAnswer::Ok;
    }
    QStringList messages;
    bool unexpected = false;
};

} // namespace

class TestUiDrop : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QString good_, other_, broken_;

private slots:
    void initTestCase()
    {
        good_ = dir_.filePath(QStringLiteral("good.png"));
        other_ = dir_.filePath(QStringLiteral("other.bmp"));
        broken_ = dir_.filePath(QStringLiteral("broken.png"));
        QVERIFY(uitest::ImageOf(Pic({ "g...", ".#..", "...." })).save(good_));
        QVERIFY(uitest::ImageOf(Pic({ "b.", "#." })).save(other_));
        QFile f(broken_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }

    void dropLoadsLikeTheLoadCommand_data()
    {
        QTest::addColumn<bool>("ontoSource"); // else onto the main window
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loads");
        QTest::addRow("picture onto the main window") << false << QStringLiteral("good") << true;
        QTest::addRow("picture onto the source window") << true << QStringLiteral("good") << true;
        QTest::addRow("broken file onto the main window")
            << false << QStringLiteral("broken") << false;
        QTest::addRow("broken file onto the source window")
            << true << QStringLiteral("broken") << false;
    }

    void dropLoadsLikeTheLoadCommand()
    {
        QFETCH(bool, ontoSource);
        QFETCH(QString, file);
        QFETCH(bool, loads);
        WorkingState state;
        const std::unique_ptr<FrmMain> main = modRakune::Main(state);
        MessageRecorder dialogs;
        main->cmnDlg.setBackend(&dialogs);
        // A first picture through a drop, so that the source window exists; then the save button
        // as a finished run leaves it.
        QVERIFY(uitest::Drop(main.get(), { QUrl::fromLocalFile(other_) }));
        QVERIFY(main->frmPreview() && main->frmPreview()->isVisible());
        main->cmdSave->setEnabled(true);

        const QString path = file == QLatin1String("good") ? good_ : broken_;
        QWidget* target = ontoSource ? static_cast<QWidget*>(main->frmPreview()) : main.get();
        QVERIFY(uitest::Drop(target, { QUrl::fromLocalFile(path) }));
        QVERIFY(!dialogs.unexpected);
        QCOMPARE(main->cmnDlg.FileName, path);
        QVERIFY(!main->cmdSave->isEnabled());
        QCOMPARE(main->cmdRakune->isEnabled(), loads);
        QVERIFY(main->cmdLoad->isEnabled());
        const PictureSurface& shown = main->frmPreview()->box().surface();
        if (loads) {
            QVERIFY(dialogs.messages.isEmpty());
            QCOMPARE(Text(shown), Text(Pic({ "g...", ".#..", "...." })));
            QCOMPARE(state.BackgroundColor, kGreen);
        } else {
            QCOMPARE(dialogs.messages,
                QStringList { texts::kAppTitle + QLatin1Char('|') + texts::kLoadFailed });
            QCOMPARE(Text(shown), Text(Pic({ "b.", "#." }))); // untouched, as by the command
        }
        main->cmnDlg.setBackend(nullptr);
    }

    // A file manager offers Copy and Move (proposing Move with some modifiers): the drop copies.
    void dropsCopy_data()
    {
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("loads");
        QTest::addRow("copy or move") << int(Qt::CopyAction | Qt::MoveAction) << true;
        QTest::addRow("copy, move or link")
            << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << true;
        QTest::addRow("move only") << int(Qt::MoveAction) << false;
    }

    void dropsCopy()
    {
        QFETCH(int, actions);
        QFETCH(bool, loads);
        WorkingState state;
        const std::unique_ptr<FrmMain> main = modRakune::Main(state);
        Qt::DropAction chosen = Qt::IgnoreAction;
        QCOMPARE(uitest::Drop(
                     main.get(), { QUrl::fromLocalFile(good_) }, Qt::DropActions(actions), &chosen),
            loads);
        if (loads)
            QCOMPARE(chosen, Qt::CopyAction);
        QCOMPARE(main->cmdRakune->isEnabled(), loads);
    }

    // Ctrl+V in the main or the source window: a copied file or a picture, as a drop.
    void pasteLoadsLikeADrop_data()
    {
        QTest::addColumn<bool>("intoSource");
        QTest::addColumn<bool>("asFile"); // else the picture itself
        QTest::addRow("file into the main window") << false << true;
        QTest::addRow("picture into the main window") << false << false;
        QTest::addRow("picture into the source window") << true << false;
    }

    void pasteLoadsLikeADrop()
    {
        QFETCH(bool, intoSource);
        QFETCH(bool, asFile);
        WorkingState state;
        const std::unique_ptr<FrmMain> main = modRakune::Main(state);
        MessageRecorder dialogs;
        main->cmnDlg.setBackend(&dialogs);
        QVERIFY(main->loadFile(other_)); // the source window exists
        main->cmnDlg.FileName.clear();

        auto* data = new QMimeData;
        if (asFile)
            data->setUrls({ QUrl::fromLocalFile(good_) });
        else
            data->setImageData(uitest::ImageOf(Pic({ "g...", ".#..", "...." })));
        QGuiApplication::clipboard()->setMimeData(data);
        QWidget* into = intoSource ? static_cast<QWidget*>(main->frmPreview()) : main.get();
        into->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(into));
        QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);

        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(Text(main->frmPreview()->box().surface()), Text(Pic({ "g...", ".#..", "...." })));
        QCOMPARE(state.BackgroundColor, kGreen);
        QVERIFY(main->cmdRakune->isEnabled());
        QCOMPARE(main->cmnDlg.FileName, asFile ? good_ : QString());

        // Refused during a run or a save.
        data = new QMimeData;
        data->setImageData(uitest::ImageOf(Pic({ "b.", "#." })));
        QGuiApplication::clipboard()->setMimeData(data);
        for (const auto command :
            { DesktopModel::Command::Running, DesktopModel::Command::Saving }) {
            const auto inProgress = main->modelForTesting().begin(command);
            main->cmdLoad->setEnabled(false); // as the command would show it
            QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(
                Text(main->frmPreview()->box().surface()), Text(Pic({ "g...", ".#..", "...." })));
        }
        main->cmnDlg.setBackend(nullptr);
    }

    // Ctrl+C in the result window copies the result of a completed run, exactly.
    void copyTheResult()
    {
        WorkingState state;
        const std::unique_ptr<FrmMain> main = modRakune::Main(state);
        QVERIFY(main->loadFile(good_));
        QGuiApplication::clipboard()->clear();
        main->cmdRakune->click();
        ImageWindow* rakune = main->frmRakune();
        rakune->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rakune));
        QTest::keyClick(rakune, Qt::Key_C, Qt::ControlModifier);
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(
            copied.convertToFormat(QImage::Format_RGB32), uitest::ImageOf(rakune->box().surface()));
    }

    void dropsThatAreIgnored_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("loadDisabled"); // as during a run
        QTest::addRow("while cmdLoad is disabled") << QList<QUrl> { QUrl() } << true;
        QTest::addRow("two files") << QList<QUrl> { QUrl(), QUrl() } << false;
        QTest::addRow("not a local file")
            << QList<QUrl> { QUrl(QStringLiteral("https://example.invalid/a.png")) } << false;
    }

    void dropsThatAreIgnored()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, loadDisabled);
        for (QUrl& url : urls)
            if (url.isEmpty())
                url = QUrl::fromLocalFile(good_);
        WorkingState state;
        const std::unique_ptr<FrmMain> main = modRakune::Main(state);
        MessageRecorder dialogs;
        main->cmnDlg.setBackend(&dialogs);
        // A run in progress, as its buttons show it.
        const std::unique_ptr<DesktopModel::Scope> running(loadDisabled
                ? new DesktopModel::Scope(
                    main->modelForTesting().begin(DesktopModel::Command::Running))
                : nullptr);
        main->cmdLoad->setEnabled(!loadDisabled);
        main->cmdSave->setEnabled(true);
        QVERIFY(!uitest::Drop(main.get(), urls));
        QVERIFY(main->frmPreview() == nullptr || !main->frmPreview()->isVisible());
        QVERIFY(main->cmdSave->isEnabled());
        QVERIFY(!main->cmdRakune->isEnabled());
        QVERIFY(main->cmnDlg.FileName.isEmpty());
        QVERIFY(dialogs.messages.isEmpty());
        main->cmnDlg.setBackend(nullptr);
    }
};

QTEST_MAIN(TestUiDrop)
#include "tst_ui_drop.moc"
