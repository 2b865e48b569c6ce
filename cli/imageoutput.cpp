// SPDX-License-Identifier: MIT
#include "cli/imageoutput.h"

#include "decode/filename.h"

#include "cli/formatsloader.h"
#include "cli/outputformat.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The OutputFile as the sink the picture formats encode into. A file target may be seeked (some
// formats go back to fill in offsets); a stream is written in order.
struct OutputSink
{
    OutputFile& out;
    qint64 written = 0; // where the descriptor's offset is

    static bool write(void* context, qint64 position, const char* data, qint64 size,
        int* errorNumber, QString* failure) noexcept
    {
        auto& self = *static_cast<OutputSink*>(context);
        try {
            const bool seekable = self.out.target() != OutputFile::Target::Stream;
            if (seekable && position != self.written) {
                if (::lseek(self.out.descriptor(), off_t(position), SEEK_SET) < 0) {
                    const int e = errno;
                    throw OutputError(OutputError::Kind::Write, ErrorText(e), e);
                }
            }
            self.out.write(data, std::size_t(size));
            self.written = position + size;
            return true;
        } catch (const OutputError& e) {
            *errorNumber = e.errorNumber();
            *failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            *errorNumber = ENOMEM;
            *failure = QString::fromStdString(ErrorText(ENOMEM));
        }
        return false;
    }
};

} // namespace

QString OutputLabel(const QString& output)
{
    return output == kStandardOutputName ? QStringLiteral("standard output") : QuotedName(output);
}

OutputFile OpenOutput(const QString& output)
{
    if (output == kStandardOutputName)
        return OutputFile::StandardOutput();
    return OutputFile(EncodeFileName(output).toStdString());
}

FormatsResult WriteImage(const EncodePixels& pixels, const QByteArray& format, OutputFile& out,
    QString* error, bool commit)
{
    const PictureFormats* formats = LoadedPictureFormats();
    if (!formats) {
        *error = PictureFormatsError();
        out.drop();
        return FormatsResult::Failed;
    }
    const bool stream = out.target() == OutputFile::Target::Stream;
    OutputSink output { out };
    const EncodeSink sink { &output, stream, &OutputSink::write };
    const WriterSettings& settings = OutputFormat { format }.row().writer;
    const FormatsResult result = formats->encode(pixels, format, settings, sink, error);
    if (result != FormatsResult::Done) {
        out.drop();
        return result;
    }
    try {
        if (commit || stream)
            out.commit();
    } catch (const OutputError& e) {
        *error = QString::fromLocal8Bit(e.what());
        return FormatsResult::Failed;
    }
    return FormatsResult::Done;
}

bool SaveImage(
    const EncodePixels& pixels, const QByteArray& format, const QString& path, QString* error)
{
    QString why;
    try {
        OutputFile out = OpenOutput(path);
        const FormatsResult result = WriteImage(pixels, format, out, &why);
        if (result == FormatsResult::Done)
            return true;
        if (result == FormatsResult::NoMemory)
            why = QString::fromStdString(ErrorText(ENOMEM));
    } catch (const OutputError& e) {
        why = QString::fromLocal8Bit(e.what());
    }
    *error = QStringLiteral("cannot write %1: %2").arg(OutputLabel(path), why);
    return false;
}
