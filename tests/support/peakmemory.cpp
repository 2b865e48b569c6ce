// SPDX-License-Identifier: MIT
// rakune-test-peak FILE PROGRAM ARGUMENT...: runs PROGRAM and writes its peak resident memory in
// KiB into FILE when it exits with 0. A test cannot measure this itself: a child forked from the
// test starts with the test's own peak, which exec keeps; this small process forks a child that
// starts small.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rakune-test-peak FILE PROGRAM ARGUMENT...\n");
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage = {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    return std::fclose(out) == 0 ? 0 : 1;
}
