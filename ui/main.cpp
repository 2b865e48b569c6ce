// SPDX-License-Identifier: MIT
// The desktop program: `rakune [OPTION]... [FILE]` (see startup::HelpText).

#include "decode/filename.h"
#include "decode/systemtext.h"
#include "export/processstart.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"
#include "ui/startup.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Loads `file` once the main window is on the screen and the event loop runs, as a click on the
// load button could at the earliest: the window manager has placed the main window by then, and
// the picture windows are placed relative to it. Main processes events once before it shows the
// window, so the window is looked for until it is exposed.
void LoadWhenShown(const QString& file)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, file] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* main = qobject_cast<FrmMain*>(window);
            if (!main)
                continue;
            const bool shown = main->windowHandle() && main->windowHandle()->isExposed();
            if (shown || main->isUnloaded()) {
                poll->stop();
                poll->deleteLater();
                if (shown && !main->isUnloaded())
                    main->loadFile(file);
            }
            return;
        }
    });
    poll->start();
}

} // namespace

int main(int argc, char* argv[])
{
    // Before Qt or any file takes a descriptor: a closed standard descriptor must not become a
    // saved file. A save past `ulimit -f` or into a FIFO whose reader has gone is that save's
    // error, not the end of the program and of the result not yet saved.
    if (const int e = ReserveStandardDescriptors()) {
        std::fprintf(stderr, "rakune: cannot open /dev/null: %s\n", std::strerror(e));
        return 1;
    }
    IgnoreWriteSignals();
    const startup::CommandLine commandLine
        = startup::ParseCommandLine(startup::Arguments(argc, argv));
    switch (commandLine.action) {
    case startup::CommandLine::Action::Help:
    case startup::CommandLine::Action::Version: {
        const bool help = commandLine.action == startup::CommandLine::Action::Help;
        if (startup::Write(stdout, help ? startup::HelpText() : startup::VersionText()))
            return 0;
        // As GNU tools do: the text did not get out (a full disk, a closed pipe).
        startup::Write(stderr,
            QStringLiteral("rakune: write error on standard output: %1\n")
                .arg(SystemErrorText(errno)));
        return 1;
    }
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
    const QString file
        = commandLine.file.isEmpty() ? QString() : AbsoluteFileName(commandLine.file);

    modRakune::PrepareApplication();
    // Qt sees none of the arguments: a FILE named like one of Qt's own options stays a FILE. The
    // one it gets is the platform, when the user chose none: an X server if there is one.
    QByteArray platform = startup::PreferredPlatform().toLatin1();
    char platformOption[] = "-platform";
    std::vector<char*> qtArgv { argv[0] };
    if (!platform.isEmpty())
        qtArgv.insert(qtArgv.end(), { platformOption, platform.data() });
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArgv.size()) - 1;
    startup::DisplayGuard guard;
    QApplication app(qtArgc, qtArgv.data());
    guard.release();
    startup::InstallQtTranslations(QLocale::system());

    if (!file.isEmpty())
        LoadWhenShown(file);
    return modRakune::Run();
}
