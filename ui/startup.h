// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

class QLocale;
class QTranslator;

// What the desktop program does before its main window: the command line, the check for a
// display and Qt's own translations. Everything here except InstallQtTranslations works before a
// QApplication exists, so that --help, --version and a usage error never need a display.
namespace startup {

struct CommandLine
{
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    QString file; // Run: the picture to load once the main window is shown; empty for none
    QString message; // UsageError: what is wrong, one line without the program's name
};

// The arguments after the program's name (argv[1] on) as file names: byte for byte, by
// DecodeFileName (decode/filename.h), so that a FILE whose name is not UTF-8 is the file it names.
QStringList Arguments(int argc, char* argv[]);

// The arguments after the program's name, GNU style: options and FILE in any order, "--" ends
// the options, the first --help or --version wins over what follows it, an unknown option or a
// second FILE is a usage error.
CommandLine ParseCommandLine(const QStringList& arguments);

// `rakune --help`: usage line, options, exit status; at most 80 columns.
QString HelpText();
// `rakune --version`: "rakune 1.0" and a newline.
QString VersionText();
// A usage error as the program prints it on standard error: "rakune: MESSAGE" and a pointer to
// --help, two lines.
QString UsageErrorText(const QString& message);

// Writes UTF-8 text to `stream` and flushes it; false when the text did not get out whole (a full
// disk, a closed pipe), which the caller reports through its exit status.
bool Write(std::FILE* stream, const QString& text);

// The one line printed when the program has no display to show its windows on.
QString NoDisplayText(const QString& reason);
// Why no window can be shown, when that is known without trying: no DISPLAY, no WAYLAND_DISPLAY
// and no QT_QPA_PLATFORM. Empty otherwise (a display that is named may still fail to open: see
// DisplayGuard).
QString MissingDisplay();
// Why opening the display that the environment names failed, for the one line.
QString DisplayFailure();

// Whether an X server answers at `display`, a value of DISPLAY (":0", ":1.0", "unix:0", "host:10",
// "tcp/host:0"): a connection to its socket is opened and closed again at once, without the X
// protocol's greeting. A local display is tried at its abstract and its file socket; a host is
// looked up and reached by TCP (port 6000 plus the display's number), waiting a second at most.
bool XServerReachable(const QString& display);

// The platform Qt is to start on when the user chose none (QT_QPA_PLATFORM unset): "xcb" whenever
// the X server that DISPLAY names answers, even when WAYLAND_DISPLAY names a Wayland compositor
// too (XWayland under GNOME), since a Wayland client cannot place its windows and the picture
// windows are placed beside the main window. Empty otherwise: Qt's own choice, under which a
// Wayland compositor places the windows where it likes.
QString PreferredPlatform();

// Lives around the construction of the QApplication. Qt ends the process with abort() and a
// screenful of text when its platform plugin cannot start (a display that is named but does not
// answer, an unknown QT_QPA_PLATFORM); while a guard exists, that becomes NoDisplayText on
// standard error and exit status 1. The messages Qt prints meanwhile are held back; release()
// passes them on to the previous message handler once the application is up.
class DisplayGuard
{
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;
    void release();
};

// Loads Qt's own translations (the "qtbase" catalogue, from Qt's translations folder) for
// `locale`'s user-interface languages and installs them on the running application, so Qt's
// dialogs and standard buttons speak the user's language; the program's own texts are Japanese
// literals and stay as they are. The windows stay laid out left to right whatever the language:
// their geometry and texts are fixed. Answers the installed translator (owned by the application)
// or nullptr when Qt has no translation for that locale.
QTranslator* InstallQtTranslations(const QLocale& locale);

} // namespace startup
