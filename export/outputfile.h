// SPDX-License-Identifier: MIT
#pragma once

#include "export/outputfailure.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The output policy: how every file the programs write reaches the path the user named, whatever
// the format. POSIX only, no Qt.
//
// What is at the path decides:
// - nothing: a new file (mode 0666 less the umask) that gets the name only once it is complete;
// - a regular file, named directly or through a chain of symbolic links: replaced by a complete
//   new file in the folder of that file itself, so every link stays a link. The new file keeps
//   the permission bits without setuid, setgid and sticky (mode & 0777), and the owner and group
//   where the process may set them (root; others keep their own). A file that may not be written
//   in place (no write bit at all, which stops root too, or no write access) is refused, as
//   writing into it would be, although the folder would allow the rename;
// - a character device or a FIFO (/dev/null, /dev/stdout on a terminal or a pipe): written into
//   as it is, never truncated, replaced or renamed over. A FIFO that no process reads is refused
//   at once ("no process is reading the FIFO") instead of waiting for one;
// - a symbolic link to nothing: refused, nothing is created; a folder, a socket, a block device:
//   refused.
// A link is followed only when it belongs to the process's user, to root or to the owner of the
// file it finally leads to (the kernel's rule for links in sticky folders, here for every folder
// and every link of a chain, whatever the target): a link another user planted is refused ("it is
// a link owned by another user (uid N); not following it").
//
// Temporary files: the new file is written unnamed (O_TMPFILE in the target's folder) and gets its
// name at commit(), so not even SIGKILL or a power loss leaves one behind. A file that replaces
// another is linked to a hidden ".rakune-PID-XXXXXXXX.tmp" name (the writer's process id) and
// renamed over the old one at once, a window of two system calls. On a file system without
// unnamed files the whole file is written under such a hidden name; InstallOutputSignalCleanup()
// removes those names when the process is interrupted. The writer holds an flock on the file from
// before its name appears, and the first save of a process into a folder removes what writers
// killed in that window left there: regular files of exactly that name, of the process's user,
// whose process is gone and which nobody has locked; nothing else, and no link is followed.
//
// Durability: the data is synced before the new name appears, and the folder is synced after.
// With Sync::None neither happens, nor the early write-back: the rename is still atomic (a reader
// sees the old file or the complete new one), but after a crash or power loss the name may be
// missing, or point at an empty or partly written file, as with tools that do not sync.
// Until commit() a file target is untouched; a stream target has received what was written.
//
// Failures are thrown as OutputFailure (export/outputfailure.h), about the name the output was
// opened with; its text is the cause alone ("Permission denied", "the folder 'out' does not
// exist", a path in it quoted by core/quotedname.h), for the caller to put after the file's name.

// Writes all `size` bytes to `fd`, through interrupted and partial writes (and waiting where the
// descriptor is non-blocking). Returns 0, or the errno of the write that failed.
int WriteFully(int fd, const void* data, std::size_t size);

class OutputFile
{
public:
    // What the bytes go into.
    enum class Target {
        NewFile, // a name that does not exist yet
        ReplacedFile, // an existing regular file, perhaps reached through links
        Stream, // a character device, a FIFO or standard output, written into directly
    };

    // How a file target is written before commit().
    enum class Temporary {
        Unnamed, // O_TMPFILE where the file system has it, else Named
        Named, // always the hidden named file, as file systems without unnamed files get it
    };

    // Whether commit() waits for the disk.
    enum class Sync {
        Durable, // the file synced before it is named, the folder after
        None, // renamed as well, but left to the kernel's write-back
    };

    // Opens `path` (native file-name bytes) under the policy. Throws OutputFailure(Open).
    explicit OutputFile(const std::string& path, Temporary temporary = Temporary::Unnamed,
        Sync sync = Sync::Durable);
    // The process's standard output (descriptor 1), written into as it is and left open.
    static OutputFile StandardOutput();

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Drops an output that was not committed: a file target stays as it was, no temporary file
    // remains.
    ~OutputFile();

    Target target() const { return target_; }
    // The name it was opened with ("-" for standard output), which its failures name.
    const std::string& name() const { return name_; }
    // The file that is written: `path` after its links, for file targets.
    const std::string& path() const { return path_; }
    // The descriptor to write into (blocking), for writers that want one of their own.
    int descriptor() const { return fd_; }

    // Writes all `size` bytes. Throws OutputFailure(Write). For a file target, every few megabytes
    // written are handed to the disk at once (write-back started, not waited for), so that the
    // sync at commit() finds little left to do.
    void write(const void* data, std::size_t size);
    // Makes what was written the file at the path (synced, named, the folder synced; with
    // Sync::None only named); for a
    // stream, only closes it. Throws OutputFailure(Write); the target is then as it was, unless
    // only the sync of the folder failed, after the new file took the name.
    void commit();
    // What the destructor does; also after a failed commit().
    void drop() noexcept;

private:
    OutputFile() = default;
    void open(const std::string& path, Temporary temporary);

    Target target_ = Target::Stream;
    std::string name_; // as given
    std::string path_; // the file itself, links followed
    int fd_ = -1;
    bool ownsDescriptor_ = true;
    Sync sync_ = Sync::Durable;
    bool unnamed_ = false; // O_TMPFILE; otherwise `temp_` names the file being written
    std::string temp_;
    int tempSlot_ = -1; // in the registry of names removed on interruption
    std::uint64_t written_ = 0; // bytes written so far
    std::uint64_t flushed_ = 0; // of those, the ones whose write-back has been started
};

// Removes the hidden temporary files of unfinished outputs when SIGINT, SIGTERM or SIGHUP stops
// the process, which then ends by that signal as it would have. Signals that are ignored stay
// ignored; signals that have a handler keep it. For programs; call once, before any output.
void InstallOutputSignalCleanup();
