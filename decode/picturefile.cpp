// SPDX-License-Identifier: MIT
#include "decode/picturefile.h"

#include "decode/filename.h"
#include "decode/plainbitmap.h"
#include "decode/systemtext.h"

#include <QFile>
#include <QResource>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind of a file that is not a regular file, for the refusal.
QString NotRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a picture file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a pipe (FIFO), not a picture file");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket, not a picture file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a picture file");
    return QStringLiteral("is not a regular file");
}

} // namespace

bool OpenPictureFile(const QString& path, QFile& file, QString* error, ReadFailure* failure)
{
    if (failure)
        *failure = {};
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    auto failBySystem = [&fail, failure](int e) {
        if (failure)
            *failure = { ReadFailure::Source::System, e };
        return fail(SystemErrorText(e));
    };
    if (path.startsWith(QLatin1Char(':')) && QResource(path).isValid()) {
        file.setFileName(path); // built into the program
        return file.open(QIODevice::ReadOnly) || fail(file.errorString());
    }
    // Opened without waiting (a FIFO without a writer would block the open, a device may block
    // the first read), then checked on the descriptor itself, so that what is checked is what is
    // read: only a regular file is read.
    const QByteArray name = EncodeFileName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return fail(QStringLiteral("file not found"));
        // A socket cannot be opened at all (ENXIO); name it for what it is.
        struct stat st = {};
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(NotRegularReason(st.st_mode));
        return failBySystem(e);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(fd);
        if (S_ISREG(st.st_mode) || st.st_mode == 0)
            return failBySystem(e);
        return fail(NotRegularReason(st.st_mode));
    }
    // A regular file never blocks; reads go on in the ordinary mode.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

QSize PictureFileHeaderSize(const QString& path, const std::function<QSize(QIODevice&)>& others)
{
    const QSize plain = PlainBitmapSize(path);
    if (plain.isValid())
        return plain;
    QFile file;
    if (!OpenPictureFile(path, file, nullptr))
        return {};
    return others(file);
}
