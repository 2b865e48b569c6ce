// SPDX-License-Identifier: MIT
#include "export/outputfile.h"

#include "core/quotedname.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Failures below name no file: the public members give them the output's name.
[[noreturn]] void Fail(OutputFailure::Kind kind, int e) { throw OutputFailure(kind, e); }

[[noreturn]] void Refuse(const std::string& why, int e)
{
    throw OutputFailure(OutputFailure::Kind::Open, why, e);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int kSlots = 1024;
struct Slot
{
    std::atomic<int> state { 0 };
    const char* name = nullptr;
};
static_assert(std::atomic<int>::is_always_lock_free);

// The syncs of one folder, shared by the outputs that are committed into it at the same time (a
// batch): a sync that starts after a file's name is in place makes that name durable, so a commit
// waits for the sync that is running only when its name came too late for it, and then one sync
// serves every commit that came meanwhile instead of each issuing its own after the others. Each
// commit takes a ticket once its name is in place; a sync covers the tickets taken before it
// started.
struct FolderSync
{
    std::uint64_t tickets = 0; // taken
    std::uint64_t synced = 0; // the tickets up to this one are covered by a finished sync
    bool running = false;
    // The tickets (from, to] that a failed sync covered, with its errno.
    struct Failure
    {
        std::uint64_t from, to;
        int error;
    };
    std::vector<Failure> failures;
};

// Process-wide: the signal handler that removes pending temporary files sees only what the
// process holds, a folder's leftovers are looked for once a process, and commits into one folder
// from any thread share its syncs.
struct ProcessWide
{
    // Names of temporary files that exist under a name, for the signal handler to remove. A slot
    // is free (0), being filled (1), in use (2) or being removed by the handler (3); both sides
    // claim a slot by compare-and-swap, so the handler never reads a name that is being written
    // or freed. `creating` counts threads between creating such a file and registering it: the
    // handler waits for them (they run on other threads, with these signals blocked, so they
    // finish), and once `terminating` is set no new one starts.
    Slot slots[kSlots];
    std::atomic<int> creating { 0 };
    std::atomic<bool> terminating { false };
    // The folders this process (`owner`: not a forked child) has looked at for leftovers.
    std::mutex lookedAtMutex;
    std::set<std::pair<dev_t, ino_t>> lookedAt;
    pid_t owner = 0;
    std::mutex folderSyncMutex;
    std::condition_variable folderSynced;
    std::map<std::pair<dev_t, ino_t>, FolderSync> folderSyncs;
};
ProcessWide processWide;

int RegisterName(const char* name)
{
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (processWide.slots[i].state.compare_exchange_strong(expected, 1)) {
            processWide.slots[i].name = name;
            processWide.slots[i].state.store(2);
            return i;
        }
    }
    return -1; // more pending files than slots: this one is only removed on failure
}

void UnregisterName(int slot)
{
    if (slot < 0)
        return;
    int expected = 2;
    processWide.slots[slot].state.compare_exchange_strong(expected, 0);
}

extern "C" void RemovePendingAndRaise(int signal)
{
    processWide.terminating.store(true);
    while (processWide.creating.load() != 0) {
        const timespec pause { 0, 1000000 };
        ::nanosleep(&pause, nullptr);
    }
    for (Slot& slot : processWide.slots) {
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 3))
            ::unlink(slot.name);
    }
    // SA_RESETHAND has restored the default action: the signal, blocked while this runs, ends
    // the process as soon as the handler returns.
    ::raise(signal);
}

// Creating a named temporary file and registering its name happen as one step for the handler:
// this thread blocks the handled signals, and the handler waits for the step to finish.
class CreatingNamedFile
{
public:
    CreatingNamedFile()
    {
        sigset_t handled;
        sigemptyset(&handled);
        for (const int s : { SIGINT, SIGTERM, SIGHUP })
            sigaddset(&handled, s);
        ::pthread_sigmask(SIG_BLOCK, &handled, &previous_);
        processWide.creating.fetch_add(1);
        if (processWide.terminating.load()) {
            release();
            Fail(OutputFailure::Kind::Write, EINTR);
        }
    }
    ~CreatingNamedFile() { release(); }
    CreatingNamedFile(const CreatingNamedFile&) = delete;
    CreatingNamedFile& operator=(const CreatingNamedFile&) = delete;

private:
    void release()
    {
        if (released_)
            return;
        released_ = true;
        processWide.creating.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    sigset_t previous_ {};
    bool released_ = false;
};

// The hidden name of a temporary file: ".rakune-PID-XXXXXXXX.tmp", the writer's process id and a
// random part. Returns the process id that `name` is exactly of that form for, else 0.
pid_t WriterOf(const char* name)
{
    constexpr std::size_t kPrefix = sizeof ".rakune-" - 1;
    if (std::strncmp(name, ".rakune-", kPrefix) != 0)
        return 0;
    const char* p = name + kPrefix;
    if (*p < '1' || *p > '9')
        return 0;
    long long pid = 0;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 10)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (pid > INT_MAX || *p++ != '-')
        return 0;
    for (int i = 0; i < 8; ++i, ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
            return 0;
    return std::strcmp(p, ".tmp") == 0 ? pid_t(pid) : 0;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether this process has not looked at the folder `dir` for leftovers yet. Reading a folder of
// 10,000 files takes about 2 ms on ext4: once a save, a batch of 10,000 files into one folder took
// three to eight times as long.
bool FirstLookAt(int dir)
{
    struct stat st
    {
    };
    if (::fstat(dir, &st) != 0)
        return false;
    const std::lock_guard<std::mutex> hold(processWide.lookedAtMutex);
    if (processWide.owner != ::getpid()) { // a forked child is a process of its own
        processWide.lookedAt.clear();
        processWide.owner = ::getpid();
    }
    return processWide.lookedAt.emplace(st.st_dev, st.st_ino).second;
}

// Removes from `folder` the temporary files that writers killed between naming a file and
// renaming it (or while writing a named one) left behind, at the first save of this process into
// that folder. A file is its writer's as long as the writer lives or holds its lock (taken before
// the name appears): only a regular file of exactly the hidden form, of this process's user,
// whose process is gone and which nobody has locked is removed. No link is followed. Best effort:
// a folder that cannot be read is left as it is.
void RemoveLeftovers(const std::string& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    if (!FirstLookAt(dir)) {
        ::close(dir);
        return;
    }
    DIR* entries = ::fdopendir(dir);
    if (!entries) {
        ::close(dir);
        return;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        const char* name = entry->d_name;
        const pid_t writer = WriterOf(name);
        if (writer == 0)
            continue;
        struct stat seen
        {
        };
        if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)
            || seen.st_uid != user)
            continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(dir, name, O_RDONLY | kFlags);
        if (fd < 0) // a replaced file's mode may give its owner writing alone
            fd = ::openat(dir, name, O_WRONLY | kFlags);
        if (fd < 0)
            continue;
        struct stat opened
        {
        };
        struct stat still
        {
        };
        if (::fstat(fd, &opened) == 0 && SameFile(opened, seen)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dir, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(still, seen))
            ::unlinkat(dir, name, 0);
        ::close(fd);
    }
    ::closedir(entries);
}

// Gives `*name` a hidden name in `folder` that `make` creates (returning 0, or an errno value;
// EEXIST tries another name) and registers it. Short, so that it fits wherever the target's name
// fits. `*name` stays in place while it is registered.
void CreateHidden(const std::string& folder, int (*make)(const char*, void*), void* context,
    std::string* name, int* slot)
{
    const unsigned pid = unsigned(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned value = 0;
        if (::getrandom(&value, sizeof value, 0) != sizeof value)
            value = pid * 2654435761u ^ unsigned(::time(nullptr)) ^ unsigned(attempt);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%u-%08x", pid, value);
        *name = folder + "/.rakune-" + suffix + ".tmp";
        CreatingNamedFile step;
        const int e = make(name->c_str(), context);
        if (e == EEXIST)
            continue;
        if (e != 0) {
            name->clear();
            Fail(OutputFailure::Kind::Open, e);
        }
        *slot = RegisterName(name->c_str());
        return;
    }
    name->clear();
    Fail(OutputFailure::Kind::Open, EEXIST);
}

// Follows the links of `path` to what they end at. Returns the path of the last link's target
// (the path itself when it is no link) and its lstat in `st`; errno in `*error` when that target
// cannot be looked at (ENOENT: a link to nothing).
//
// With `endOwner`, the owner of the file the chain leads to, a link is followed only when it
// belongs to this process's user, to root or to that owner, the rule the kernel applies to links
// in sticky folders (fs.protected_symlinks), here in every folder and at every link of the chain:
// a link that another user planted does not lead the writer into a file of its choosing.
// Throws OutputFailure(Open) for such a link.
std::string FollowLinks(
    const std::string& path, struct stat* st, int* error, const uid_t* endOwner = nullptr)
{
    std::string p = path;
    *error = 0;
    for (int hop = 0;; ++hop) {
        if (::lstat(p.c_str(), st) != 0) {
            *error = errno;
            return p;
        }
        if (!S_ISLNK(st->st_mode))
            return p;
        if (endOwner && st->st_uid != ::geteuid() && st->st_uid != 0 && st->st_uid != *endOwner)
            Refuse("it is a link owned by another user (uid " + std::to_string(st->st_uid)
                    + "); not following it",
                EACCES);
        if (hop == 40) {
            *error = ELOOP;
            return p;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0 || std::size_t(n) == target.size()) {
            *error = n < 0 ? errno : ENAMETOOLONG;
            return p;
        }
        target.resize(std::size_t(n));
        p = !target.empty() && target[0] == '/' ? target : FolderOf(p).append("/").append(target);
    }
}

// Gives the unnamed file behind `fd` the name `name`, through its /proc link where /proc is mounted
// (any user may), else with AT_EMPTY_PATH (which needs CAP_DAC_READ_SEARCH). 0 or an errno value.
int LinkUnnamed(int fd, const char* name)
{
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int e = errno;
    if (e != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return e;
    return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

bool CanLinkUnnamed(int fd)
{
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::access(proc, F_OK) == 0 || ::geteuid() == 0;
}

// fsync of the folder open on `dir`, shared with the commits into it that run at the same time
// (FolderSync). 0 or the errno of the sync that covered this commit.
int SyncFolderShared(int dir)
{
    struct stat st
    {
    };
    if (::fstat(dir, &st) != 0)
        return ::fsync(dir) == 0 ? 0 : errno;
    std::unique_lock hold(processWide.folderSyncMutex);
    FolderSync& folder = processWide.folderSyncs[{ st.st_dev, st.st_ino }];
    const std::uint64_t ticket = ++folder.tickets;
    for (;;) {
        if (folder.synced >= ticket) {
            for (const FolderSync::Failure& f : folder.failures)
                if (ticket > f.from && ticket <= f.to)
                    return f.error;
            return 0;
        }
        if (folder.running) {
            processWide.folderSynced.wait(hold);
            continue;
        }
        folder.running = true;
        const std::uint64_t from = folder.synced;
        const std::uint64_t to = folder.tickets;
        hold.unlock();
        const int e = ::fsync(dir) == 0 ? 0 : errno;
        hold.lock();
        folder.running = false;
        folder.synced = to;
        if (e != 0)
            folder.failures.push_back({ from, to, e });
        processWide.folderSynced.notify_all();
    }
}

void SyncFolder(const std::string& folder)
{
    // A folder that may be written but not read cannot be opened to be synced; the file is in
    // place all the same.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    const int e = SyncFolderShared(dir);
    ::close(dir);
    // Some file systems cannot sync a folder at all; that is not a failure of this file.
    if (e != 0 && e != EINVAL)
        Fail(OutputFailure::Kind::Write, e);
}

} // namespace

int WriteFully(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            const int e = errno;
            if (e == EINTR)
                continue;
            if (e == EAGAIN) { // a descriptor someone else made non-blocking (standard output)
                pollfd wait { fd, POLLOUT, 0 };
                ::poll(&wait, 1, -1);
                continue;
            }
            return e;
        }
        p += n;
        size -= std::size_t(n);
    }
    return 0;
}

OutputFile::OutputFile(const std::string& path, Temporary temporary, Sync sync)
    : name_(path)
    , sync_(sync)
{
    try {
        open(path, temporary);
    } catch (const OutputFailure& e) {
        throw OutputFailure(e, path);
    }
}

void OutputFile::open(const std::string& path, Temporary temporary)
{
    if (path.empty())
        Refuse("no file name given", ENOENT);

    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        if (e != ENOENT)
            Fail(OutputFailure::Kind::Open, e);
        int linkError = 0;
        struct stat end
        {
        };
        const std::string last = FollowLinks(path, &end, &linkError);
        if (last != path)
            Refuse("it is a link to " + QuoteNameBytes(last) + ", which does not exist", ENOENT);
        const std::string folder = FolderOf(path);
        struct stat f
        {
        };
        if (::stat(folder.c_str(), &f) != 0) {
            const int fe = errno;
            if (fe == ENOENT)
                Refuse("the folder " + QuoteNameBytes(folder) + " does not exist", ENOENT);
            Fail(OutputFailure::Kind::Open, fe);
        }
        if (!S_ISDIR(f.st_mode))
            Fail(OutputFailure::Kind::Open, ENOTDIR);
        target_ = Target::NewFile;
        path_ = path;
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        // Only the links are looked at: the end of /dev/stdout's chain is a pipe or a terminal
        // that /proc names, not always by a path.
        int linkError = 0;
        struct stat end
        {
        };
        FollowLinks(path, &end, &linkError, &st.st_uid);
        // Without O_NONBLOCK, opening a FIFO waits until some process opens it for reading.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (e == ENXIO && S_ISFIFO(st.st_mode))
                Refuse("no process is reading the FIFO", e);
            Fail(OutputFailure::Kind::Open, e);
        }
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) != 0 || !SameFile(opened, st)) {
            ::close(fd);
            Refuse("it changed while it was opened", EAGAIN);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        target_ = Target::Stream;
        path_ = path;
        fd_ = fd;
        return;
    } else if (S_ISREG(st.st_mode)) {
        int linkError = 0;
        struct stat end
        {
        };
        path_ = FollowLinks(path, &end, &linkError, &st.st_uid);
        // /proc's links to open files name a file that may since have been removed or renamed.
        if (linkError != 0 || !SameFile(end, st))
            Refuse("the file the link points to cannot be found by its name", ENOENT);
        // Renaming over a file that may not be written needs only a writable folder; give the
        // answer writing the file in place would give. A file without any write permission is
        // read-only for everybody, root included.
        if ((st.st_mode & 0222) == 0)
            Fail(OutputFailure::Kind::Open, EACCES);
        if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0)
            Fail(OutputFailure::Kind::Open, errno);
        target_ = Target::ReplacedFile;
    } else if (S_ISDIR(st.st_mode)) {
        Fail(OutputFailure::Kind::Open, EISDIR);
    } else {
        const char* what = S_ISSOCK(st.st_mode) ? "a socket"
            : S_ISBLK(st.st_mode)               ? "a block device"
                                                : "not a regular file";
        Refuse(
            std::string("it is ") + what + "; only files, character devices and FIFOs are written",
            EINVAL);
    }
    if (NameOf(path_).empty())
        Fail(OutputFailure::Kind::Open, EISDIR);

    const std::string folder = FolderOf(path_);
    RemoveLeftovers(folder);
    if (temporary == Temporary::Unnamed)
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    else
        errno = EOPNOTSUPP;
    if (fd_ >= 0 && !CanLinkUnnamed(fd_)) {
        ::close(fd_);
        fd_ = -1;
        errno = EOPNOTSUPP;
    }
    if (fd_ >= 0) {
        unnamed_ = true;
        // Held until the file is named and closed, so that a cleaner in another process (one
        // that does not see this process alive) leaves its hidden name alone.
        ::flock(fd_, LOCK_EX | LOCK_NB);
    } else {
        const int e = errno;
        // File systems without unnamed files say so in one of these ways.
        if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL && e != ENOSYS)
            Fail(OutputFailure::Kind::Open, e);
        CreateHidden(
            folder,
            [](const char* name, void* fd) {
                const int created = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (created < 0)
                    return errno;
                // Until the lock is taken, the process id in the name keeps cleaners away.
                ::flock(created, LOCK_EX | LOCK_NB);
                *static_cast<int*>(fd) = created;
                return 0;
            },
            &fd_, &temp_, &tempSlot_);
    }

    if (target_ == Target::ReplacedFile) {
        try {
            // The owner first: a change of owner clears setuid and setgid, which are dropped
            // anyway, and the mode then holds for the right owner. Only root may give a file away;
            // others may still keep the group when they belong to it.
            if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
                const int e = errno;
                if (e != EPERM && e != EINVAL)
                    Fail(OutputFailure::Kind::Open, e);
                ::fchown(fd_, uid_t(-1), st.st_gid);
            }
            if (::fchmod(fd_, st.st_mode & 0777) != 0 && errno != EPERM)
                Fail(OutputFailure::Kind::Open, errno);
        } catch (...) {
            drop();
            throw;
        }
    }
}

OutputFile OutputFile::StandardOutput()
{
    OutputFile out;
    out.target_ = Target::Stream;
    out.name_.assign(1, '-'); // as the command line names it
    out.path_ = out.name_;
    out.fd_ = STDOUT_FILENO;
    out.ownsDescriptor_ = false;
    return out;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(other.target_)
    , name_(std::move(other.name_))
    , path_(std::move(other.path_))
    , fd_(std::exchange(other.fd_, -1))
    , ownsDescriptor_(other.ownsDescriptor_)
    , sync_(other.sync_)
    , unnamed_(other.unnamed_)
    , tempSlot_(std::exchange(other.tempSlot_, -1))
    , written_(other.written_)
    , flushed_(other.flushed_)
{
    // The registry holds a pointer to the name's characters, which a move of a short string
    // would not keep in place.
    if (!other.temp_.empty()) {
        if (tempSlot_ >= 0) {
            UnregisterName(tempSlot_);
            temp_ = other.temp_;
            tempSlot_ = RegisterName(temp_.c_str());
        } else {
            temp_ = other.temp_;
        }
        other.temp_.clear();
    }
}

OutputFile::~OutputFile() { drop(); }

void OutputFile::write(const void* data, std::size_t size)
{
    if (const int e = WriteFully(fd_, data, size))
        throw OutputFailure(OutputFailure::Kind::Write, e, name_);
    written_ += size;
    // Start the disk on what has been written while the rest is still being made, a few
    // megabytes at a time. Only a hint: the sync at commit() is what makes the file durable, so a
    // file system that cannot do this loses nothing.
    constexpr std::uint64_t kWriteBackStep = std::uint64_t(8) << 20;
    if (target_ != Target::Stream && sync_ == Sync::Durable
        && written_ - flushed_ >= kWriteBackStep) {
        ::sync_file_range(
            fd_, off64_t(flushed_), off64_t(written_ - flushed_), SYNC_FILE_RANGE_WRITE);
        flushed_ = written_;
    }
}

void OutputFile::commit()
{
    if (fd_ < 0)
        throw OutputFailure(OutputFailure::Kind::Write, EBADF, name_);
    if (target_ == Target::Stream) {
        const int fd = std::exchange(fd_, -1);
        if (ownsDescriptor_ && ::close(fd) != 0 && errno != EINTR) {
            const int e = errno;
            throw OutputFailure(OutputFailure::Kind::Write, e, name_);
        }
        return;
    }
    try {
        if (sync_ == Sync::Durable && ::fsync(fd_) != 0)
            Fail(OutputFailure::Kind::Write, errno);
        // Never rename over something that became a folder, a device or a link meanwhile.
        struct stat now
        {
        };
        if (target_ == Target::ReplacedFile && ::lstat(path_.c_str(), &now) == 0
            && !S_ISREG(now.st_mode))
            Refuse("it changed while it was written", EAGAIN);

        bool linked = false;
        if (unnamed_ && target_ == Target::NewFile) {
            const int e = LinkUnnamed(fd_, path_.c_str());
            linked = e == 0;
            // A file of that name that appeared while this one was written (another program, or
            // two names of one file in a batch) is replaced like any existing file, so that the
            // last one written wins whatever the timing; anything else there is left alone.
            if (e == EEXIST) {
                if (::lstat(path_.c_str(), &now) != 0 || !S_ISREG(now.st_mode))
                    Refuse("it changed while it was written", EEXIST);
            } else if (e != 0) {
                Fail(e == ENAMETOOLONG ? OutputFailure::Kind::Open : OutputFailure::Kind::Write, e);
            }
        }
        if (!linked) {
            if (unnamed_) {
                int fd = fd_;
                CreateHidden(
                    FolderOf(path_),
                    [](const char* name, void* d) {
                        return LinkUnnamed(*static_cast<int*>(d), name);
                    },
                    &fd, &temp_, &tempSlot_);
            }
            if (::lstat(path_.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
                Refuse("it changed while it was written", EEXIST);
            if (::rename(temp_.c_str(), path_.c_str()) != 0) {
                const int e = errno;
                Fail(e == ENAMETOOLONG ? OutputFailure::Kind::Open : OutputFailure::Kind::Write, e);
            }
            UnregisterName(std::exchange(tempSlot_, -1));
            temp_.clear();
        }
        ::close(std::exchange(fd_, -1));
        if (sync_ == Sync::Durable)
            SyncFolder(FolderOf(path_));
    } catch (const OutputFailure& e) {
        drop();
        throw OutputFailure(e, name_);
    } catch (...) {
        drop();
        throw;
    }
}

void OutputFile::drop() noexcept
{
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        UnregisterName(std::exchange(tempSlot_, -1));
        temp_.clear();
    }
    if (fd_ >= 0 && ownsDescriptor_)
        ::close(fd_);
    fd_ = -1;
}

void InstallOutputSignalCleanup()
{
    for (const int s : { SIGINT, SIGTERM, SIGHUP }) {
        struct sigaction old
        {
        };
        if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = RemovePendingAndRaise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(s, &action, nullptr);
    }
}
