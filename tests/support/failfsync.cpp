// SPDX-License-Identifier: MIT
// Preloaded into a program under test (LD_PRELOAD): fsync() of a regular file whose size is
// RAKUNE_TEST_FAIL_FSYNC_SIZE bytes fails with EIO, as a disk that fails at the sync would; every
// other fsync() is the system's own.
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    const char* size = std::getenv("RAKUNE_TEST_FAIL_FSYNC_SIZE");
    struct stat st
    {
    };
    if (size && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && st.st_size == std::strtoll(size, nullptr, 10)) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}
