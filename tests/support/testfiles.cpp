#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstring>
#include <memory>
#include <vector>

namespace testfiles {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

ProgramResult RunProgram(
    const QString& program, const QStringList& args, const QString& workingDir, int timeoutMs)
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        qWarning("%s did not finish", qPrintable(program));
        p.kill();
        p.waitForFinished();
    }
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

void DirtyHeap(unsigned char value)
{
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    for (std::size_t size = 16; size <= 256 * 1024; size *= 2)
        for (int i = 0; i < 8; ++i) {
            blocks.emplace_back(new unsigned char[size]);
            std::memset(blocks.back().get(), value, size);
        }
}

QByteArray Pixels(const PictureSurface& s)
{
    return QByteArray(
        reinterpret_cast<const char*>(s.data()), qsizetype(s.bytesPerLine()) * s.height());
}

QByteArray Pixels(ConstPixelView g)
{
    return QByteArray(
        reinterpret_cast<const char*>(g.data()), qsizetype(g.pixelCount() * sizeof(ColorValue)));
}

} // namespace testfiles
