// SPDX-License-Identifier: MIT
#pragma once

// Small file and memory helpers shared by the tests.

#include "core/picturesurface.h"
#include "core/pixelgrid.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <thread>

namespace testfiles {

// The whole file, or an empty array when it cannot be read.
QByteArray ReadAll(const QString& path);
// Creates or replaces the file with exactly `bytes`.
bool WriteFile(const QString& path, const QByteArray& bytes);
// Every entry of a folder, hidden ones (the writer's temporary files) included, sorted.
QStringList Entries(const QString& folder);

// Every entry below `folder`, one line each: "NAME: file SIZE", "NAME: link -> TARGET", "NAME:
// fifo", "NAME: char 1:3", "SUB/NAME: ...", sorted. A leftover temporary file, a link replaced by a
// file or a device replaced by anything shows here.
QStringList Tree(const QString& folder);

// Reads a descriptor to its end on a thread of its own, then closes it: the far end of a FIFO or
// pipe that the code under test writes into.
class BackgroundReader
{
public:
    explicit BackgroundReader(int fd);
    ~BackgroundReader();
    BackgroundReader(const BackgroundReader&) = delete;
    BackgroundReader& operator=(const BackgroundReader&) = delete;
    // Waits for the end of the data (every writer closed) and returns all of it.
    QByteArray finish();

private:
    QByteArray bytes_;
    std::thread thread_;
};

// A program run to its end: exit code (-1 when it crashed or hung), standard output and error.
struct ProgramResult
{
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray outBytes; // standard output as it came, for pictures written there
};
// Standard input gets `input` and then its end.
ProgramResult RunProgram(const QString& program, const QStringList& args,
    const QString& workingDir = QString(), int timeoutMs = 120000,
    const QByteArray& input = QByteArray());

#ifdef RAKUNE_CLI
// rakune-cli, for the test programs whose build names it in RAKUNE_CLI.
inline ProgramResult RunRakuneCli(const QStringList& args, const QString& workingDir = QString(),
    const QByteArray& input = QByteArray())
{
    return RunProgram(QStringLiteral(RAKUNE_CLI), args, workingDir, 120000, input);
}
#endif

// Whether this test program (built like the programs it tests) runs under AddressSanitizer, which
// reserves terabytes of address space and so cannot run under `ulimit -v`.
constexpr bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// Leaves freed heap memory full of `value`, so that a pixel nobody wrote comes out different the
// next time.
void DirtyHeap(unsigned char value);

// The environment variables ("NAME=value") that make a fresh process's allocator fill every block
// it hands out with `fill`: glibc's MALLOC_PERTURB_ with the per-thread cache off (whose blocks it
// would skip), and AddressSanitizer's own fill for the sanitizer build (added to the ASAN_OPTIONS
// of this process).
QStringList HeapFillEnvironment(int fill);

// The raw pixel memory, for byte-exact comparisons.
QByteArray Pixels(const PictureSurface& s);
QByteArray Pixels(ConstPixelView g);

} // namespace testfiles
