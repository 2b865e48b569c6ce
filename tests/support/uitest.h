// SPDX-License-Identifier: MIT
#pragma once

// Shared pieces of the desktop program's tests.

#include "core/picturesurface.h"
#include "core/workingstate.h"
#include "tests/support/scripteddialogs.h"
#include "ui/colorbridge.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

class QFileDialog;

// Like QTEST_MAIN, with the program's own settings made before the application exists.
#define RAKUNE_UI_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        uitest::EnterTestMountNamespace();                                                         \
        modRakune::PrepareApplication();                                                           \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

namespace uitest {

// Tests that mount file systems run only when asked for (RAKUNE_TEST_MOUNTS=1, as root), and then
// in a mount namespace of the process's own, entered here before any thread exists: nothing they
// mount is seen outside the test. True when such tests may mount.
bool EnterTestMountNamespace();
bool MountsAllowed();

// Runs f(dialog) once a modal D is visible and exposed. Driving a Qt file dialog before its
// window is exposed breaks it, so wait for both.
template <class D, class F> void WhenModal(F f, int timeoutMs = 10000)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, f, timeoutMs] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        const bool ready
            = d && d->isVisible() && d->windowHandle() && d->windowHandle()->isExposed();
        if (ready || clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            if (ready)
                f(d);
            else
                qWarning("no modal %s appeared", D::staticMetaObject.className());
        }
    });
    timer->start();
}

// Drags `urls` onto `target` and drops them there, as a file manager would, offering `actions`.
// True when the window accepted both the drag and the drop; `chosen` gets the action it took.
bool Drop(QWidget* target, const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction,
    Qt::DropAction* chosen = nullptr);

// Runs an X tool (xprop, xdotool, xwininfo) to its end, at most ten seconds; its standard output,
// "" when it did not finish. The tool runs in a UTF-8 locale whatever the test's own: in the C
// locale, a container's usual one, xprop prints the Japanese titles as octal escapes.
QString RunTool(const QString& program, const QStringList& args);

// A QImage copy of a surface (RGB32), for saving pictures and comparing with Qt's reader.
QImage ImageOf(const PictureSurface& surface);

// A picture with a few shapes on a white background, `width` × `height`.
QImage ShapesPicture(int width, int height);

// Types `path` into the file-name field of a Qt file dialog and presses Return, as a user who has
// clicked into the field would (the list's own selection is dropped first).
void TypeAndAccept(QFileDialog* fd, const QString& path);

// The window system's background colour of the picture boxes (transparent pixels load as it).
ColorValue WindowBackground();

// The one set-up of the desktop program's tests: a fresh folder and the main window started as
// the program starts it, with its dialogs either scripted (`dialogs`) or Qt's own. A test class
// derives from it, calls open() in init() and close() in cleanup().
class MainWindowFixture
{
protected:
    enum class Dialogs { Scripted, Qt };

    // Starts the main window and waits until it is shown. With scripted dialogs every event
    // point of a run processes events, so a click queued during a run lands at a known point.
    bool open(Dialogs which = Dialogs::Scripted);
    // Closes the window and removes the folder; false (with the reason in `why`) when a scripted
    // prompt went unanswered or came unscripted.
    bool close(QString* why);

    QString path(const QString& name) const { return dir->filePath(name); }
    // Writes a text picture into the folder (a 24-bit BMP unless another format is named).
    QString writePicture(
        const QString& name, const PictureSurface& picture, const char* format = "BMP") const;

    // The commands through their buttons, with scripted answers.
    void load(const QString& file);
    void save(const QString& file);

    // The enabled states of cmdLoad, cmdRakune and cmdSave, e.g. "110".
    QString buttons() const;
    PictureSurface& picSrc() { return frm->frmPreview()->box().surface(); }
    PictureSurface& picDest() { return frm->frmRakune()->box().surface(); }

    WorkingState state;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FrmMain> frm;
};

} // namespace uitest
