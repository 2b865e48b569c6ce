// SPDX-License-Identifier: MIT
// Preloaded into a program under test (LD_PRELOAD): fsync() of a regular file whose size is
// RAKUNE_TEST_FAIL_FSYNC_SIZE bytes fails with EIO, as a disk that fails at the sync would; with
// RAKUNE_TEST_FAIL_FOLDER_FSYNC set, so does every fsync() of a folder, after a pause of that many
// milliseconds (so that the commits of several threads meet at it); every other fsync() is the
// system's own.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    const char* size = std::getenv("RAKUNE_TEST_FAIL_FSYNC_SIZE");
    const char* folder = std::getenv("RAKUNE_TEST_FAIL_FOLDER_FSYNC");
    struct stat st
    {
    };
    if (size && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && st.st_size == std::strtoll(size, nullptr, 10)) {
        errno = EIO;
        return -1;
    }
    if (folder && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        const long ms = std::strtol(folder, nullptr, 10);
        const timespec pause { ms / 1000, (ms % 1000) * 1000000 };
        ::nanosleep(&pause, nullptr);
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}
