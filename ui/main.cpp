// The desktop program: `rakune [OPTION]... [FILE]` (see startup::HelpText).

#include "ui/frmmain.h"
#include "ui/modrakune.h"
#include "ui/startup.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

// Runs `load` once the window is on the screen and the event loop runs, as a click on the load
// button at the earliest could: the window manager has placed the main window by then, and the
// picture windows are placed relative to it.
class WhenShown : public QObject
{
public:
    WhenShown(QWidget& window, std::function<void()> load)
        : QObject(&window)
        , window_(window)
        , load_(std::move(load))
    {
        window.windowHandle()->installEventFilter(this);
        check();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            check();
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        if (done_ || !window_.windowHandle()->isExposed())
            return;
        done_ = true;
        QMetaObject::invokeMethod(
            this, [this] { load_(); }, Qt::QueuedConnection);
    }

    QWidget& window_;
    std::function<void()> load_;
    bool done_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const startup::CommandLine commandLine = startup::ParseCommandLine(arguments);
    switch (commandLine.action) {
    case startup::CommandLine::Action::Help:
        return startup::Write(stdout, startup::HelpText()) ? 0 : 1;
    case startup::CommandLine::Action::Version:
        return startup::Write(stdout, startup::VersionText()) ? 0 : 1;
    case startup::CommandLine::Action::UsageError:
        startup::Write(stderr, startup::UsageErrorText(commandLine.message));
        return 2;
    case startup::CommandLine::Action::Run:
        break;
    }
    if (const QString missing = startup::MissingDisplay(); !missing.isEmpty()) {
        startup::Write(stderr, startup::NoDisplayText(missing));
        return 1;
    }
    // The picture's path as the open dialog would answer it: absolute, from where we were started.
    const QString file = commandLine.file.isEmpty()
        ? QString()
        : QDir::current().absoluteFilePath(commandLine.file);

    modRakune::PrepareApplication();
    // Qt sees none of the arguments: a FILE named like one of Qt's own options stays a FILE.
    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };
    startup::DisplayGuard guard;
    QApplication app(qtArgc, qtArgv);
    guard.release();
    startup::InstallQtTranslations(QLocale::system());

    if (!file.isEmpty())
        // Fires in the event loop, after Main has shown the main window.
        QTimer::singleShot(0, &app, [file] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* main = qobject_cast<FrmMain*>(window))
                    new WhenShown(*main, [main, file] {
                        if (!main->isUnloaded())
                            main->loadFile(file);
                    });
        });
    return modRakune::Run();
}
