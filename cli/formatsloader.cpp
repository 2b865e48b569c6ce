// SPDX-License-Identifier: MIT
#include "cli/formatsloader.h"

#include "decode/filename.h"
#include "decode/systemtext.h"

#include <QDir>
#include <QList>
#include <atomic>
#include <climits>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RAKUNE_FORMATS_FROM_BINDIR
#error "RAKUNE_FORMATS_FROM_BINDIR: the module's folder relative to the installed executable's"
#endif

namespace {

// Finds the module, opens it, checks its version and hands its function table to callers. Both
// accessors run the same once-only load, so either may be called first and later calls reuse its
// result, failure included. The load leaves either a table or an error text. A table handed in by
// the program takes precedence in both accessors and keeps them from starting a load.
constexpr char kModuleName[] = "rakune-formats.so";

// Process-wide: the module is loaded into the process once, on the first need of any thread, and
// stays; a program that runs the command line's code in its own process hands its table in
// instead, for the whole process.
struct ProcessWide
{
    std::atomic<const PictureFormats*> handedIn { nullptr };
    std::once_flag loadOnce;
    const PictureFormats* loaded = nullptr;
    QString loadError;
};
ProcessWide processWide;

// The folder the running executable is in, from the kernel rather than from argv[0].
QByteArray ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminating zero and cuts a long path silently, so a completely filled
    // buffer counts as failure.
    if (n <= 0 || std::size_t(n) >= sizeof path)
        return {};
    const QByteArray program(path, qsizetype(n));
    return program.left(program.lastIndexOf('/'));
}

// Whether `owner` may have put code here: root, or the user the process runs as (with its real
// and effective uid the same; a process that runs with another user's rights trusts root alone).
bool TrustedOwner(uid_t owner)
{
    return owner == 0 || (owner == ::getuid() && owner == ::geteuid());
}

bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The module at the absolute `path`, opened and checked on its descriptor: every folder from "/"
// down, opened one within the other without following links, and the module itself belong to
// root or the user; none but a sticky folder (as /tmp) above the module's own is writable by
// others. Checking the open descriptors, not the names, leaves no moment for a name to be
// swapped between the check and the load. The descriptor, or -1 with the reason in `why`.
int OpenTrusted(const QByteArray& path, QString* why)
{
    const QList<QByteArray> parts = path.mid(1).split('/');
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    QByteArray at = "/";
    for (qsizetype i = 0; folder >= 0 && i < parts.size(); ++i) {
        const bool module = i + 1 == parts.size();
        struct stat parent = {};
        if (::fstat(folder, &parent) != 0) {
            *why = SystemErrorText(errno);
            break;
        }
        const QString shown = DecodeFileName(at);
        if (!TrustedOwner(parent.st_uid)) {
            *why = QStringLiteral("the folder %1 belongs to another user (uid %2)")
                       .arg(QuotedName(shown))
                       .arg(parent.st_uid);
            break;
        }
        // A sticky folder lets others add names but not replace the ones of root or the
        // user, which the next step checks; the module's own folder must be theirs alone.
        if (WritableByOthers(parent) && (module || (parent.st_mode & S_ISVTX) == 0)) {
            *why = QStringLiteral("the folder %1 is writable by others").arg(QuotedName(shown));
            break;
        }
        const int next = ::openat(folder, parts[i].constData(),
            module ? O_RDONLY | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        ::close(folder);
        folder = -1;
        if (next < 0) {
            *why = openError == ELOOP ? QStringLiteral("it is a symbolic link")
                                      : QStringLiteral("cannot open shared object file: %1")
                                            .arg(SystemErrorText(openError));
            break;
        }
        at = i == 0 ? at + parts[i] : at + '/' + parts[i];
        struct stat st = {};
        if (::fstat(next, &st) != 0) {
            *why = SystemErrorText(errno);
            ::close(next);
            break;
        }
        if (!module && S_ISLNK(st.st_mode))
            *why = QStringLiteral("the folder %1 is a symbolic link")
                       .arg(QuotedName(DecodeFileName(at)));
        else if (!module && !S_ISDIR(st.st_mode))
            *why = QStringLiteral("%1 is not a folder").arg(QuotedName(DecodeFileName(at)));
        else if (module && !S_ISREG(st.st_mode))
            *why = QStringLiteral("it is not a regular file");
        else if (module && !TrustedOwner(st.st_uid))
            *why = QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
        else if (module && WritableByOthers(st))
            *why = QStringLiteral("it is writable by others");
        if (!why->isEmpty()) {
            ::close(next);
            break;
        }
        if (module)
            return next;
        folder = next;
    }
    if (folder >= 0)
        ::close(folder);
    if (why->isEmpty())
        *why = SystemErrorText(errno);
    return -1;
}

void Load()
{
    const QByteArray folder = ProgramFolder();
    if (folder.isEmpty()) {
        processWide.loadError
            = QStringLiteral("cannot load the picture formats (%1: cannot tell where the "
                             "program is)")
                  .arg(QuotedName(QStringLiteral("/proc/self/exe")));
        return;
    }
    const QByteArray beside = folder + '/' + kModuleName;
    // The folder comes from the kernel with every link resolved, so its ".." is what the name
    // says and the path may be cleaned as text.
    const QByteArray installed = EncodeFileName(QDir::cleanPath(
        DecodeFileName(folder + '/' + RAKUNE_FORMATS_FROM_BINDIR + '/' + kModuleName)));
    struct stat st = {};
    const QByteArray path = ::lstat(beside.constData(), &st) == 0 ? beside : installed;
    auto fail = [&path](const QString& why) {
        const QString name = DecodeFileName(path);
        processWide.loadError
            = QStringLiteral("cannot load the picture formats (%1)")
                  .arg(QuotedName(name)
                      + (why.startsWith(name) ? why.mid(name.size()) : QStringLiteral(": ") + why));
    };
    QString untrusted;
    const int descriptor = OpenTrusted(path, &untrusted);
    if (descriptor < 0) {
        fail(untrusted);
        return;
    }
    // Loaded through the checked descriptor, so what is loaded is the file that was checked;
    // kept loaded for the rest of the process: Qt's plugins and handlers live in it. Its functions
    // are bound when first called: binding all of them and those of the forty libraries QtGui
    // brings took about a fifth of a short PNG run, for the few a run calls. A library of another
    // version still fails here, as the versions of its symbols are checked on loading.
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(descriptor);
    void* module = ::dlopen(opened.constData(), RTLD_LAZY | RTLD_LOCAL);
    ::close(descriptor);
    if (!module) {
        // dlerror() names the descriptor's path; the module's own name says more.
        QString reason = SystemText(::dlerror());
        if (reason.startsWith(QString::fromLatin1(opened + ": ")))
            reason = reason.mid(opened.size() + 2);
        fail(reason);
        return;
    }
    using Entry = const PictureFormats* (*)(int);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, RAKUNE_PICTURE_FORMATS_ENTRY));
    if (!entry) {
        fail(SystemText(::dlerror()));
        return;
    }
    const PictureFormats* formats = entry(kPictureFormatsVersion);
    if (!formats || formats->version != kPictureFormatsVersion) {
        fail(QStringLiteral("a module of another build of the program"));
        return;
    }
    formats->prepare();
    processWide.loaded = formats;
}

} // namespace

const PictureFormats* LoadedPictureFormats()
{
    if (const PictureFormats* formats = processWide.handedIn.load(std::memory_order_acquire))
        return formats;
    std::call_once(processWide.loadOnce, Load);
    return processWide.loaded;
}

QString PictureFormatsError()
{
    if (processWide.handedIn.load(std::memory_order_acquire))
        return {};
    std::call_once(processWide.loadOnce, Load);
    return processWide.loadError;
}

void UsePictureFormats(const PictureFormats& formats)
{
    formats.prepare();
    processWide.handedIn.store(&formats, std::memory_order_release);
}
