// SPDX-License-Identifier: MIT
#include "cli/imageoutput.h"

#include "decode/filename.h"
#include "decode/systemtext.h"

#include "cli/formatsloader.h"
#include "cli/outputformat.h"
#include "export/pngwriter.h"

#include <cerrno>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

// The OutputFile as the sink the picture formats encode into. A file target may be seeked (some
// formats go back to fill in offsets); a stream is written in order. The sink answers the picture
// formats with an errno and a text, as their table asks; the failure itself is kept for
// WriteImage() to throw once the encoder has returned.
struct OutputSink
{
    OutputFile& out;
    qint64 written = 0; // where the descriptor's offset is
    std::optional<OutputFailure> failure;

    static bool write(void* context, qint64 position, const char* data, qint64 size,
        int* errorNumber, QString* failure) noexcept
    {
        auto& self = *static_cast<OutputSink*>(context);
        try {
            try {
                const bool seekable = self.out.target() != OutputFile::Target::Stream;
                if (seekable && position != self.written
                    && ::lseek(self.out.descriptor(), off_t(position), SEEK_SET) < 0) {
                    const int e = errno;
                    throw OutputFailure(OutputFailure::Kind::Write, e, self.out.name());
                }
                self.out.write(data, std::size_t(size));
                self.written = position + size;
                return true;
            } catch (const OutputFailure& e) {
                self.failure.emplace(e);
            } catch (...) {
                self.failure.emplace(OutputFailure::Kind::Write, ENOMEM, self.out.name());
            }
            *errorNumber = self.failure->errorNumber();
            *failure = FailureReason(*self.failure);
        } catch (...) {
            *errorNumber = ENOMEM; // not even the failure could be kept
        }
        return false;
    }
};

} // namespace

QString FailureReason(const std::exception& e)
{
    return IsSystemText(e) ? SystemText(e.what()) : QString::fromUtf8(e.what());
}

QString OutputLabel(const QString& output)
{
    return output == kStandardOutputName ? QStringLiteral("standard output") : QuotedName(output);
}

QString CannotWrite(const OutputFailure& failure)
{
    const QString output = DecodeFileName(QByteArray::fromStdString(failure.name()));
    return QStringLiteral("cannot write %1: %2").arg(OutputLabel(output), FailureReason(failure));
}

OutputFile OpenOutput(const QString& output, OutputFile::Sync sync)
{
    if (output == kStandardOutputName)
        return OutputFile::StandardOutput();
    return OutputFile(EncodeFileName(output).toStdString(), OutputFile::Temporary::Unnamed, sync);
}

namespace {

// A failure in the picture formats' own words (UTF-8, a system text in them already decoded).
[[noreturn]] void EncodingFailed(OutputFile& out, const QString& why)
{
    out.drop();
    throw OutputFailure(OutputFailure::Kind::Write, why.toStdString(), 0, out.name());
}

} // namespace

void WriteImage(const EncodePixels& pixels, const QByteArray& format, OutputFile& out, bool commit)
{
    // PNG by the program's own writer, quicker than Qt's and without the picture formats.
    if (format == "png") {
        try {
            WritePng(pixels.data, pixels.width, pixels.height, pixels.alpha, out);
        } catch (...) {
            out.drop();
            throw;
        }
        if (commit || out.target() == OutputFile::Target::Stream)
            out.commit();
        return;
    }
    const PictureFormats* formats = LoadedPictureFormats();
    if (!formats)
        EncodingFailed(out, PictureFormatsError());
    const bool stream = out.target() == OutputFile::Target::Stream;
    OutputSink output { out, 0, std::nullopt };
    const EncodeSink sink { &output, stream, &OutputSink::write };
    QString error;
    const WriterSettings& settings = OutputFormat { format }.row().writer;
    const FormatsResult result = formats->encode(pixels, format, settings, sink, &error);
    if (result == FormatsResult::NoMemory) {
        out.drop();
        throw std::bad_alloc();
    }
    if (result != FormatsResult::Done) {
        if (!output.failure)
            EncodingFailed(out, error);
        out.drop();
        throw *output.failure;
    }
    if (commit || stream)
        out.commit();
}

bool SaveImage(
    const EncodePixels& pixels, const QByteArray& format, const QString& path, QString* error)
{
    try {
        OutputFile out = OpenOutput(path);
        WriteImage(pixels, format, out);
        return true;
    } catch (const OutputFailure& e) {
        *error = CannotWrite(e);
    } catch (const std::bad_alloc&) {
        *error = CannotWrite(
            OutputFailure(OutputFailure::Kind::Write, ENOMEM, EncodeFileName(path).toStdString()));
    }
    return false;
}
