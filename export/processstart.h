// SPDX-License-Identifier: MIT
#pragma once

// What both programs do first in main(), before Qt, a thread or any file is opened. POSIX only,
// no Qt.

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that the next file the
// process opens (Qt's event descriptor, an output file) never gets the number of standard input,
// output or error and receives what was meant for them. Each is opened the other way round
// (standard input for writing, the other two for reading), so that using it still fails with
// EBADF as the closed descriptor did: a run whose standard output was closed still reports that
// its text did not get out. Returns 0, or the errno of an open that failed.
int ReserveStandardDescriptors() noexcept;

// Ignores SIGXFSZ and SIGPIPE, so that a write past the file size limit (`ulimit -f`) fails with
// EFBIG and a write into a pipe that nobody reads (a FIFO chosen as the output, standard output
// piped into `head`) fails with EPIPE: that file's error, reported as such, instead of the end of
// the process and, in the desktop program, of the result not yet saved. Ignored signals stay
// ignored in the programs the process starts.
void IgnoreWriteSignals() noexcept;
