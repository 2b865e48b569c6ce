// SPDX-License-Identifier: MIT
#include "export/processstart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int ReserveStandardDescriptors() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one: every lower one is open by now.
        const int opened = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (opened < 0)
            return errno;
        if (opened != fd) { // only if another thread raced us; take the number explicitly
            const int moved = ::dup2(opened, fd);
            const int e = errno;
            ::close(opened);
            if (moved < 0)
                return e;
        }
    }
    return 0;
}

void IgnoreWriteSignals() noexcept
{
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}
