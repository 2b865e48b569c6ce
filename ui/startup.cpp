// SPDX-License-Identifier: MIT
#include "ui/startup.h"

#include "decode/filename.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#ifndef RAKUNE_VERSION
#error "RAKUNE_VERSION must be defined by the build"
#endif

namespace startup {

namespace {

// Turns the command line into one CommandLine, builds the console texts, and covers the start of
// Qt. The text functions only return strings; Write sends them out and reports failure.
// DisplayGuard swaps in HoldMessage, which collects messages in heldMessages under heldMutex until
// release() hands them to previousHandler, or ends the process on a fatal one.
// InstallQtTranslations needs an existing application object to own the translator.
const QString kProgram = QStringLiteral("rakune");

} // namespace

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << DecodeFileName(QByteArray(argv[i]));
    return arguments;
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine result;
    const auto usageError = [](const QString& message) {
        CommandLine error;
        error.action = CommandLine::Action::UsageError;
        error.message = message;
        return error;
    };
    QStringList files;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options
            && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            result.action = CommandLine::Action::Help;
            return result;
        } else if (options && argument == QLatin1String("--version")) {
            result.action = CommandLine::Action::Version;
            return result;
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            return usageError(QStringLiteral("unknown option '%1'").arg(QtFileName(argument)));
        } else if (argument == QLatin1String("-")) {
            return usageError(
                QStringLiteral("'-' (standard input) is not read here; give a file name"));
        } else if (argument.isEmpty()) {
            return usageError(QStringLiteral("empty file name"));
        } else {
            files << argument;
        }
    }
    if (files.size() > 1)
        return usageError(QStringLiteral("one FILE at most, not %1").arg(files.size()));
    if (!files.isEmpty())
        result.file = files.first();
    return result;
}

QString HelpText()
{
    // One line per row of the table below; 80 columns at most.
    return QStringLiteral(
        "Usage: rakune [OPTION]... [FILE]\n"
        "Start ラクネ, the desktop program that draws a one-pixel outline around the\n"
        "shapes in a picture. With FILE, that picture is loaded once the main window\n"
        "is shown, as the load command (元画像の読み込み) loads the file chosen in its\n"
        "dialog; a file that cannot be read gets the same message.\n"
        "\n"
        "Options:\n"
        "  -h, --help     display this help and exit\n"
        "      --version  output version information and exit\n"
        "  --             end of the options: the next argument is FILE even when it\n"
        "                 starts with '-'\n"
        "\n"
        "FILE may be in any format that Qt's image reader reads on this system (BMP,\n"
        "ICO, CUR, GIF, JPEG, PNG, PBM/PGM/PPM, XBM, XPM, and more with Qt's image\n"
        "format plugins); of a file with several images the first is taken.\n"
        "\n"
        "The program needs a display: an X server named by DISPLAY (or a platform\n"
        "chosen with QT_QPA_PLATFORM). Qt's own dialogs and buttons follow the\n"
        "user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); the program's own\n"
        "texts are Japanese. Without a display, rakune-cli draws the same outline.\n"
        "\n"
        "Examples:\n"
        "  rakune                 start with no picture\n"
        "  rakune sprite.png      start and load sprite.png\n"
        "  rakune -- -odd-.gif    load a file whose name starts with '-'\n"
        "\n"
        "Exit status:\n"
        "  0  the main window was closed (or --help, --version)\n"
        "  1  no display to show the windows on, or standard output failed\n"
        "  2  usage error (an unknown option, more than one FILE)\n");
}

// RAKUNE_VERSION has to be a string literal, because it is joined with its neighbours at compile
// time.
QString VersionText() { return kProgram + QStringLiteral(" " RAKUNE_VERSION "\n"); }

QString UsageErrorText(const QString& message)
{
    // Both values go in with one arg() call, so a "%1" that the user typed into `message` is not
    // replaced in turn.
    return QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(kProgram, message);
}

bool Write(std::FILE* stream, const QString& text)
{
    // The length to compare is that of the UTF-8 bytes, not of the QString: one kana takes three
    // bytes.
    const QByteArray bytes = text.toUtf8();
    const bool written
        = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    // fwrite may only have filled the buffer, so a full disk can first show in fflush. It stands
    // first so that it runs even after a short write; ferror also catches an earlier failure on
    // the stream.
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

QString NoDisplayText(const QString& reason)
{
    return QStringLiteral("%1: no display to show the windows on (%2); start it in a graphical "
                          "session, or use rakune-cli\n")
        .arg(kProgram, reason);
}

// One non-empty variable is enough to go on and try; a variable set to an empty value counts as
// not set.
QString MissingDisplay()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        if (!qEnvironmentVariableIsEmpty(name))
            return {};
    return QStringLiteral("DISPLAY is not set");
}

// Expects one of the variables tested in MissingDisplay() to be set. QT_QPA_PLATFORM is looked at
// first because it chooses the platform; otherwise DISPLAY=:0 gives "DISPLAY=:0 could not be
// opened".
QString DisplayFailure()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return QStringLiteral("Qt's platform '%1' from QT_QPA_PLATFORM did not start")
            .arg(qEnvironmentVariable("QT_QPA_PLATFORM"));
    QStringList named;
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY" })
        if (!qEnvironmentVariableIsEmpty(name))
            named << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
    return QStringLiteral("%1 could not be opened").arg(named.join(QLatin1String(", ")));
}

namespace {

// Opens and closes a stream socket to `address`; true when something accepted the connection
// within `waitMs`.
bool Answers(int family, const sockaddr* address, socklen_t length, int waitMs)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool connected = ::connect(fd, address, length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&p, 1, waitMs) == 1
            && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return connected;
}

bool LocalSocketAnswers(const QByteArray& path, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and is as long as the length says.
    const std::size_t skip = abstract ? 1 : 0;
    if (std::size_t(path.size()) + skip >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + skip, path.constData(), std::size_t(path.size()));
    const auto length = socklen_t(
        offsetof(sockaddr_un, sun_path) + skip + std::size_t(path.size()) + (abstract ? 0 : 1));
    return Answers(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, 1000);
}

bool TcpAnswers(const QByteArray& host, int port)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool answers = false;
    for (const addrinfo* a = found; a && !answers; a = a->ai_next)
        answers = Answers(a->ai_family, a->ai_addr, a->ai_addrlen, 1000);
    ::freeaddrinfo(found);
    return answers;
}

} // namespace

bool XServerReachable(const QString& display)
{
    // [protocol/][host]:number[.screen]
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = display.left(colon);
    QString protocol;
    if (const qsizetype slash = host.indexOf(QLatin1Char('/')); slash >= 0) {
        protocol = host.left(slash);
        host = host.mid(slash + 1);
    }
    const QString number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0);
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok || n < 0 || n > 59535 || number.startsWith(QLatin1Char('+')))
        return false;
    const bool local = protocol == QLatin1String("unix")
        || (protocol.isEmpty() && (host.isEmpty() || host == QLatin1String("unix")));
    if (local) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
        return LocalSocketAnswers(path, true) || LocalSocketAnswers(path, false);
    }
    if (!protocol.isEmpty() && protocol != QLatin1String("tcp") && protocol != QLatin1String("inet")
        && protocol != QLatin1String("inet6"))
        return false;
    return TcpAnswers(host.toLocal8Bit(), 6000 + n);
}

QString PreferredPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return {};
    const QString display = qEnvironmentVariable("DISPLAY");
    return !display.isEmpty() && XServerReachable(display) ? QStringLiteral("xcb") : QString();
}

namespace {

// Owns copies of the category and text, since the context's pointers need not outlive the handler
// call.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Process-wide: the guard's state, which Qt's message handler (a plain function, for the whole
// process) reaches; Qt's threads may log while the application starts.
struct ProcessWide
{
    std::mutex heldMutex;
    QtMessageHandler previousHandler = nullptr;
    std::optional<std::vector<HeldMessage>> heldMessages;
};
ProcessWide processWide;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The platform plugin did not start: Qt would abort right after this message.
        Write(stderr, NoDisplayText(DisplayFailure()));
        std::_Exit(1);
    }
    const std::lock_guard lock(processWide.heldMutex);
    if (processWide.heldMessages)
        processWide.heldMessages->push_back({ type, QByteArray(context.category), text });
}

} // namespace

DisplayGuard::DisplayGuard()
{
    const std::lock_guard lock(processWide.heldMutex);
    processWide.heldMessages.emplace();
    processWide.previousHandler = qInstallMessageHandler(HoldMessage);
}

DisplayGuard::~DisplayGuard() { release(); }

void DisplayGuard::release()
{
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(processWide.heldMutex);
        if (!processWide.heldMessages)
            return;
        qInstallMessageHandler(processWide.previousHandler);
        held = std::move(*processWide.heldMessages);
        processWide.heldMessages.reset();
    }
    // qInstallMessageHandler answers Qt's default handler when none was installed before.
    for (const HeldMessage& m : held)
        processWide.previousHandler(
            m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
}

// The layout direction is set even when no catalogue loads and nullptr is returned.
QTranslator* InstallQtTranslations(const QLocale& locale)
{
    // Qt turns every window right to left when a loaded catalogue says its language is written
    // so; the windows of this program keep their fixed left-to-right layout.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // Until the load succeeds the unique_ptr owns the translator and frees it on the early return;
    // afterwards the application is its parent, and release() only gives up the second claim.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    translator->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator.get());
    return translator.release();
}

} // namespace startup
