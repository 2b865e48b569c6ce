// SPDX-License-Identifier: MIT
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace testfiles {

// Gives tests a plain view of files, child programs and raw memory. Tree() walks a folder through
// AddTree(), which lists names with Entries() and describes each with TypeOf(). BackgroundReader
// drains a descriptor on its own thread while the code under test writes, and RunProgram() runs a
// child and gathers its output. DirtyHeap() and the Pixels() overloads help to expose pixels that
// were left unwritten.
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

namespace {

QString TypeOf(const QString& path)
{
    struct stat st
    {
    };
    // lstat() looks at the link itself, so a link to a folder is reported as a link and AddTree()
    // does not descend into it; a link back to a parent cannot cause endless recursion.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("none");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link -> ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("%1 %2:%3")
            .arg(S_ISCHR(st.st_mode) ? "char" : "block")
            .arg(major(st.st_rdev))
            .arg(minor(st.st_rdev));
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("socket");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    return QStringLiteral("file %1").arg(qint64(st.st_size));
}

void AddTree(const QString& folder, const QString& prefix, QStringList* lines)
{
    for (const QString& name : Entries(folder)) {
        const QString full = QDir(folder).filePath(name);
        const QString type = TypeOf(full);
        *lines << prefix + name + QStringLiteral(": ") + type;
        if (type == QLatin1String("folder"))
            AddTree(full, prefix + name + QLatin1Char('/'), lines);
    }
}

} // namespace

QStringList Tree(const QString& folder)
{
    QStringList lines;
    AddTree(folder, QString(), &lines);
    lines.sort();
    return lines;
}

// bytes_ is declared before thread_, so it exists when the thread starts appending. Keep that
// order.
BackgroundReader::BackgroundReader(int fd)
    : thread_([this, fd] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes_.append(buffer, qsizetype(n));
        }
        ::close(fd);
    })
{ }

// Destroying a std::thread that is still joinable ends the process, so this waits if finish() was
// not called. It blocks until reading ends.
BackgroundReader::~BackgroundReader()
{
    if (thread_.joinable())
        thread_.join();
}

QByteArray BackgroundReader::finish()
{
    // After the join nothing else touches bytes_, so no lock is needed. A second call skips the
    // join and returns the same bytes.
    if (thread_.joinable())
        thread_.join();
    return bytes_;
}

ProgramResult RunProgram(const QString& program, const QStringList& args, const QString& workingDir,
    int timeoutMs, const QByteArray& input)
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (p.waitForStarted(timeoutMs)) {
        p.write(input);
        p.closeWriteChannel();
    }
    // The time limit applies to starting and to finishing separately. A killed program does not
    // count as a normal exit and so yields -1.
    if (!p.waitForFinished(timeoutMs)) {
        qWarning("%s did not finish", qPrintable(program));
        p.kill();
        p.waitForFinished();
    }
    const QByteArray out = p.readAllStandardOutput();
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(out),
        QString::fromUtf8(p.readAllStandardError()), out };
}

void DirtyHeap(unsigned char value)
{
    // Blocks are kept until the function returns, so none is reused for the next: 15 sizes from 16
    // bytes to 256 KiB, eight of each, about 4 MiB in all.
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    for (std::size_t size = 16; size <= 256 * 1024; size *= 2)
        for (int i = 0; i < 8; ++i) {
            blocks.emplace_back(new unsigned char[size]);
            std::memset(blocks.back().get(), value, size);
        }
}

QStringList HeapFillEnvironment(int fill)
{
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    return { QStringLiteral("MALLOC_PERTURB_=%1").arg(fill),
        QStringLiteral("GLIBC_TUNABLES=glibc.malloc.tcache_count=0"),
        QStringLiteral("ASAN_OPTIONS=%1malloc_fill_byte=%2:max_malloc_fill_size=268435456")
            .arg(asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
            .arg(fill) };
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
