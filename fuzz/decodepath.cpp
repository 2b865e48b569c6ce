// SPDX-License-Identifier: MIT
#include "fuzz/decodepath.h"

#include "decode/picturedecoder.h"
#include "decode/picturememory.h"
#include "decode/plainbitmap.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The memory the check is told the process has (RAKUNE_FUZZ_MEMORY_MB overrides it). At the
// desktop program's 8 bytes a pixel for loading, 256 MB is 32 megapixels (a 128 MB decoded
// image): such a picture and the copies the steps make of it stay well inside the fuzzer's
// -rss_limit_mb (fuzz/run gives 4096 MB), and its decode stays within seconds under the
// sanitizers, while a header that asks for more is refused the way the programs refuse it on a
// machine without the memory. Rows wider than 67,108,863 pixels (beyond QImage's conversions)
// need 1024 or more. A file whose header says little and whose decode then takes a lot still
// gets through: that is a finding (an out-of-memory report), not noise.
constexpr std::uint64_t kFuzzMemoryMb = 256;

// Process-wide: the fuzzer calls SetUpDecodePath() once and RunDecodePath() for each input as plain
// functions, so what the one hands the other lives as long as the process.
struct ProcessWide
{
    int argc = 1; // QCoreApplication keeps references to both
    char name[12] = "rakune-fuzz";
    char* argv[2] = { name, nullptr };
    std::unique_ptr<QTemporaryDir> scratch;
    QString inputPath;
    std::uint64_t memoryBytes = 0; // what the memory check is told the process has
};
ProcessWide processWide;

[[noreturn]] void Broken(const char* rule, const QString& detail = {})
{
    std::fprintf(
        stderr, "decode path: %s%s%s\n", rule, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

QString SizeText(qint64 width, qint64 height)
{
    return QStringLiteral("%1 × %2").arg(width).arg(height);
}

bool SamePixels(const PictureSurface& a, const PictureSurface& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (std::int32_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), a.bytesPerLine()) != 0)
            return false;
    return true;
}

// A refused size, as the programs refuse it; empty when it fits or the header does not tell.
QString MemoryRefusal(QSize size)
{
    if (size.isValid()
        && !FitsInMemory(size.width(), size.height(), kLoadBytesPerPixel, processWide.memoryBytes))
        return NotEnoughMemoryFor(size.width(), size.height());
    return {};
}

} // namespace

bool SetUpDecodePath()
{
    if (!QCoreApplication::instance())
        new QCoreApplication(processWide.argc, processWide.argv); // lives as long as the process
    // A memory-backed folder when there is one: the input is written once per run. A process
    // that faults leaves its folder behind, so fuzz/run gives one of its own to remove.
    QString base = qEnvironmentVariable("RAKUNE_FUZZ_SCRATCH");
    if (base.isEmpty())
        base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                         : QDir::tempPath();
    processWide.scratch
        = std::make_unique<QTemporaryDir>(base + QStringLiteral("/rakune-fuzz-XXXXXX"));
    if (!processWide.scratch->isValid()) {
        std::fprintf(stderr, "cannot make a scratch folder in %s\n", qPrintable(base));
        return false;
    }
    // The quick reader only takes files named *.bmp; every other reader ignores the name.
    processWide.inputPath = processWide.scratch->filePath(QStringLiteral("input.bmp"));
    bool set = false;
    const int memoryMb = qEnvironmentVariableIntValue("RAKUNE_FUZZ_MEMORY_MB", &set);
    processWide.memoryBytes = (set && memoryMb > 0 ? std::uint64_t(memoryMb) : kFuzzMemoryMb) << 20;
    // Qt's readers warn on standard error about most broken files; millions of those lines would
    // only slow the fuzzer down. Fatal messages still end the process.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::abort();
        }
    });
    RaiseReaderAllocationLimit();
    return true;
}

QString RunDecodePath(const QByteArray& bytes)
{
    {
        QFile file(processWide.inputPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size() || !file.flush())
            Broken("cannot write the input file", processWide.inputPath);
    }

    // The memory check, on both probes: the path's (the quick reader's headers, then Qt's) and
    // the device's (standard input, the formats module).
    const QSize pathSize = PictureHeaderSize(processWide.inputPath);
    QByteArray data = bytes;
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    const QSize deviceSize = PictureHeaderSize(device);
    if (device.pos() != 0)
        Broken("the header probe moved the device", QString::number(device.pos()));
    for (const QSize size : { pathSize, deviceSize }) {
        const QString refusal = MemoryRefusal(size);
        if (!refusal.isEmpty())
            return QStringLiteral("refused by the memory check: ") + refusal;
    }

    PictureSurface decoded;
    QString decodeError;
    const bool decodedOk = DecodePicture(device, kWhite, decoded, &decodeError);
    if (decodedOk && decoded.isNull())
        Broken("DecodePicture succeeded with no picture");
    if (!decodedOk && decodeError.isEmpty())
        Broken("DecodePicture failed without a reason");

    // The check above is the programs' only guard before they allocate: a picture too large for
    // it must have been refused by it, not decoded.
    if (decodedOk && !MemoryRefusal(QSize(decoded.width(), decoded.height())).isEmpty())
        Broken("the header probe did not give the size of a picture the memory check refuses",
            SizeText(decoded.width(), decoded.height()) + QStringLiteral(", probes gave ")
                + SizeText(pathSize.width(), pathSize.height()) + QStringLiteral(" and ")
                + SizeText(deviceSize.width(), deviceSize.height()));

    QString result = decodedOk
        ? QStringLiteral("picture ") + SizeText(decoded.width(), decoded.height())
        : QStringLiteral("fails: ") + decodeError;
    {
        QBuffer again(&data);
        again.open(QIODevice::ReadOnly);
        QImage image;
        QString readError;
        const bool readOk = ReadPictureImage(again, image, &readError);
        if (readOk && image.isNull())
            Broken("ReadPictureImage succeeded with a null image");
        if (!readOk && readError.isEmpty())
            Broken("ReadPictureImage failed without a reason");
        if (readOk != decodedOk)
            Broken("DecodePicture and ReadPictureImage disagree", readOk ? decodeError : readError);
        if (readOk) {
            if (image.width() != decoded.width() || image.height() != decoded.height())
                Broken(
                    "ReadPictureImage gave another size", SizeText(image.width(), image.height()));
            // The command line's composed path: the surface over white, then the alpha.
            {
                PictureSurface source;
                ImageToSurface(image, kWhite, source);
                if (source.width() != image.width() || source.height() != image.height())
                    Broken("ImageToSurface gave another size");
            }
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            if (!argb.isNull() && argb.size() != image.size())
                Broken("the ARGB32 conversion gave another size");
        }
    }

    // The quick PNG reader gives exactly what Qt's PNG reader gives, or leaves the file to it.
    {
        QBuffer quick(&data);
        quick.open(QIODevice::ReadOnly);
        PictureSurface surface;
        std::unique_ptr<std::uint32_t[]> argb;
        if (ReadQuickPng(quick, kWhite, surface, &argb)) {
            QBuffer again(&data);
            again.open(QIODevice::ReadOnly);
            QImageReader reader(&again, "png");
            const QImage image = reader.read();
            if (image.isNull())
                Broken(
                    "the quick PNG reader took a file Qt's reader refuses", reader.errorString());
            PictureSurface qt;
            ImageToSurface(image, kWhite, qt);
            if (!SamePixels(surface, qt))
                Broken("the quick PNG reader and Qt's reader give other pixels",
                    SizeText(surface.width(), surface.height()));
            const QImage qtArgb = image.convertToFormat(QImage::Format_ARGB32);
            // No words beside the surface for a file without alpha: Qt's are then the surface's
            // colours, every one opaque.
            std::unique_ptr<std::uint32_t[]> opaque;
            if (!argb) {
                const std::size_t pixels
                    = std::size_t(surface.width()) * std::size_t(surface.height());
                opaque.reset(new std::uint32_t[pixels]);
                for (std::size_t i = 0; i < pixels; ++i)
                    opaque[i] = OpaqueArgb(surface.data()[i]);
            }
            const std::uint32_t* words = argb ? argb.get() : opaque.get();
            for (int y = 0; y < qtArgb.height(); ++y)
                if (std::memcmp(qtArgb.constScanLine(y),
                        words + std::size_t(y) * std::size_t(qtArgb.width()),
                        std::size_t(qtArgb.width()) * 4)
                    != 0)
                    Broken("the quick PNG reader and Qt's reader give other ARGB pixels",
                        QStringLiteral("row %1").arg(y));
            result += QStringLiteral(" (quick PNG reader)");
        } else if (quick.pos() != 0) {
            Broken("the quick PNG reader left a file it did not take moved",
                QString::number(quick.pos()));
        }
    }

    PictureSurface plain;
    if (ReadPlainBitmap(
            processWide.inputPath, plain, QuickReaderLimitMb(QImageReader::allocationLimit()))) {
        if (!decodedOk)
            Broken("the quick BMP reader took a file Qt's reader refuses", decodeError);
        if (!SamePixels(plain, decoded))
            Broken("the quick BMP reader and Qt's reader give other pixels",
                SizeText(plain.width(), plain.height()));
        const QSize headerSize = PlainBitmapSize(processWide.inputPath);
        if (headerSize != QSize(plain.width(), plain.height()))
            Broken("PlainBitmapSize does not give the size the quick reader read",
                SizeText(headerSize.width(), headerSize.height()));
        result += QStringLiteral(" (quick BMP reader)");
    }
    return result;
}
