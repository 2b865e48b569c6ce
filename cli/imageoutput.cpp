// SPDX-License-Identifier: MIT
#include "cli/imageoutput.h"

#include "decode/filename.h"
#include "export/bitmapwriter.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace {

// The policy's descriptor as the device Qt's image writer writes into. It keeps the errno of a
// failed write, which the image writer itself reduces to "Unknown error". Files may be seeked
// (some formats go back to fill in offsets); streams are sequential.
class OutputDevice final : public QIODevice
{
public:
    explicit OutputDevice(OutputFile& out)
        : out_(out)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return out_.target() == OutputFile::Target::Stream; }
    // How far the file reaches: writers that seek from the end (TIFF) need it.
    qint64 size() const override { return isSequential() ? 0 : end_; }
    int errorNumber() const { return errno_; }
    const QString& failure() const { return failure_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        try {
            if (!isSequential() && pos() != written_) {
                if (::lseek(out_.descriptor(), off_t(pos()), SEEK_SET) < 0) {
                    const int e = errno;
                    throw OutputError(OutputError::Kind::Write, ErrorText(e), e);
                }
            }
            out_.write(data, std::size_t(size));
            written_ = pos() + size;
            end_ = std::max(end_, written_);
            return size;
        } catch (const OutputError& e) {
            errno_ = e.errorNumber();
            failure_ = QString::fromLocal8Bit(e.what());
            setErrorString(failure_);
            return -1;
        }
    }

private:
    OutputFile& out_;
    qint64 written_ = 0; // where the descriptor's offset is
    qint64 end_ = 0; // the furthest byte written
    int errno_ = 0;
    QString failure_;
};

} // namespace

QString OutputLabel(const QString& output)
{
    return output == kStandardOutputName ? QStringLiteral("standard output") : output;
}

OutputFile OpenOutput(const QString& output)
{
    if (output == kStandardOutputName)
        return OutputFile::StandardOutput();
    return OutputFile(EncodeFileName(output).toStdString());
}

QString FormatLimit(const QByteArray& format, qint64 width, qint64 height)
{
    const QByteArray f = format.toLower();
    if (f == "png") {
        constexpr qint64 kPngMax = 1000000;
        if (width > kPngMax || height > kPngMax)
            return QStringLiteral("a PNG holds at most 1,000,000 rows and 1,000,000 columns; "
                                  "this result is %1 × %2")
                .arg(width)
                .arg(height);
    } else if (f == "bmp") {
        if (width > INT32_MAX || height > INT32_MAX)
            return QStringLiteral("picture too large for a BMP file");
        try {
            BitmapHeaders(std::int32_t(width), std::int32_t(height));
        } catch (const BitmapError& e) {
            return QString::fromLocal8Bit(e.what());
        }
    }
    return QString();
}

bool WriteImage(
    const QImage& image, const QByteArray& format, OutputFile& out, QString* error, bool commit)
{
    // A stream cannot seek, which some writers need (TIFF writes its directory at the end and
    // goes back to point at it): for a stream the file is made in memory first.
    const bool stream = out.target() == OutputFile::Target::Stream;
    QBuffer memory;
    OutputDevice device(out);
    if (stream)
        memory.open(QIODevice::WriteOnly);
    QImageWriter writer(stream ? static_cast<QIODevice*>(&memory) : &device, format);
    if (format == "webp")
        writer.setQuality(100); // lossless: Qt's WebP writer is lossy below 100
    if (!writer.write(image)) {
        *error = device.errorNumber() != 0 ? device.failure() : writer.errorString();
        out.drop();
        return false;
    }
    try {
        if (stream)
            out.write(memory.data().constData(), std::size_t(memory.data().size()));
        if (commit || stream)
            out.commit();
    } catch (const OutputError& e) {
        *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool SaveImage(const QImage& image, const QByteArray& format, const QString& path, QString* error)
{
    QString why;
    try {
        OutputFile out = OpenOutput(path);
        if (WriteImage(image, format, out, &why))
            return true;
    } catch (const OutputError& e) {
        why = QString::fromLocal8Bit(e.what());
    }
    *error = QStringLiteral("cannot write %1: %2").arg(OutputLabel(path), why);
    return false;
}
