#pragma once

// Small file and memory helpers shared by the tests.

#include "core/picturesurface.h"
#include "core/pixelgrid.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testfiles {

// The whole file, or an empty array when it cannot be read.
QByteArray ReadAll(const QString& path);
// Creates or replaces the file with exactly `bytes`.
bool WriteFile(const QString& path, const QByteArray& bytes);
// Every entry of a folder, hidden ones (the writer's temporary files) included, sorted.
QStringList Entries(const QString& folder);

// A program run to its end: exit code (-1 when it crashed or hung), standard output and error.
struct ProgramResult
{
    int exitCode = -1;
    QString out;
    QString err;
};
ProgramResult RunProgram(const QString& program, const QStringList& args,
    const QString& workingDir = QString(), int timeoutMs = 120000);

// Leaves freed heap memory full of `value`, so that a pixel nobody wrote comes out different the
// next time.
void DirtyHeap(unsigned char value);

// The raw pixel memory, for byte-exact comparisons.
QByteArray Pixels(const PictureSurface& s);
QByteArray Pixels(ConstPixelView g);

} // namespace testfiles
