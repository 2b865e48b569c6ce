// SPDX-License-Identifier: MIT
#include "cli/outlinejob.h"

#include "cli/formatsloader.h"
#include "cli/framesjob.h"
#include "cli/imageoutput.h"
#include "cli/plainstream.h"
#include "core/distancetransform.h"
#include "core/outlineextras.h"
#include "core/passes/progress.h"
#include "core/passes/requestedoutline.h"
#include "decode/filename.h"
#include "decode/picturefile.h"
#include "decode/picturememory.h"
#include "decode/plainbitmap.h"
#include "export/bitmapwriter.h"
#include "export/pngwriter.h"
#include "export/svgwriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <utility>

OutputFormat FormatFor(const QString& output, const OutlineOptions& options)
{
    if (options.format)
        return *options.format;
    const QString suffix = QFileInfo(output).suffix();
    return FindOutputFormat(suffix).value_or(OutputFormat::Bmp);
}

namespace {

// Standard input is read whole before it is decoded (Qt's readers seek in it), but never
// without bound: once the first bytes tell the picture's size (PictureHeaderSize on what has come
// so far), no more than a file of that picture can hold: kMaxEncodedBytesPerPixel a pixel (16-bit
// RGBA stored uncompressed) and kEncodedExtraBytes for what a file holds beside its first picture
// (metadata, colour profiles, further frames). Always no more than the memory available.
constexpr std::uint64_t kMaxEncodedBytesPerPixel = 8;
constexpr std::uint64_t kEncodedExtraBytes = std::uint64_t(64) << 20;
// Where the header is looked for: from 64 KB on, again each time the bytes have doubled (a JPEG's
// size comes after its metadata); a stream that has not told a size by kEncodedExtraBytes is
// refused, as no reader would take it.
constexpr qsizetype kFirstProbeBytes = 64 * 1024;

QString Megabytes(std::uint64_t bytes) { return QString::number(bytes >> 20); }

// Whole megabytes (2^20 bytes) of a need, rounded up (what is available is rounded down), so
// that a refusal never shows a need that seems to fit.
QString MegabytesUp(std::uint64_t bytes)
{
    return QString::number((bytes >> 20) + ((bytes & 0xFFFFF) != 0));
}

// The picture size the header at the start of `bytes` gives; invalid while it does not tell.
QSize SizeFromStart(const PictureFormats& formats, const char* data, qsizetype size)
{
    QByteArray start = QByteArray::fromRawData(data, size);
    QBuffer buffer(&start);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return formats.headerSize(buffer, QString());
}

// Standard input whole, in a buffer the decoder may seek in as Qt's readers want to; false with
// the reason when it cannot be read, is empty, or is longer than allowed above.
bool ReadStandardInput(QByteArray& bytes, QString* why)
{
    const PictureFormats* formats = LoadedPictureFormats();
    if (!formats) {
        *why = PictureFormatsError();
        return false;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *why = in.errorString();
        return false;
    }
    const std::uint64_t available = CommandLineMemory().value_or(UINT64_MAX);
    const QString noMemory
        = QStringLiteral("not enough memory to read standard input (%1 MB available)")
              .arg(Megabytes(available));
    std::optional<std::uint64_t> allowed; // by the header, once it tells
    QSize size;
    qsizetype probeAt = kFirstProbeBytes;
    qsizetype read = 0;
    bytes.clear();
    for (;;) {
        if (read == bytes.size()) {
            const std::uint64_t limit = std::min({ available, allowed.value_or(UINT64_MAX),
                std::uint64_t(std::numeric_limits<qsizetype>::max() / 2) });
            if (std::uint64_t(read) >= limit) {
                // One byte more than allowed tells that there is more.
                char more = 0;
                if (in.read(&more, 1) == 0)
                    break;
                *why = allowed && *allowed <= available
                    ? QStringLiteral("more than the %1 MB that its header allows for a %2 × %3 "
                                     "picture")
                          .arg(Megabytes(*allowed))
                          .arg(size.width())
                          .arg(size.height())
                    : noMemory;
                return false;
            }
            const std::uint64_t grown = std::min<std::uint64_t>(
                limit, std::max<std::uint64_t>(2 * std::uint64_t(read), kFirstProbeBytes));
            try {
                bytes.resize(qsizetype(grown));
            } catch (const std::bad_alloc&) {
                *why = noMemory;
                return false;
            }
        }
        const qint64 got = in.read(bytes.data() + read, bytes.size() - read);
        if (got < 0) {
            *why = in.errorString();
            return false;
        }
        if (got == 0)
            break;
        read += qsizetype(got);
        if (!allowed && read >= probeAt) {
            size = SizeFromStart(*formats, bytes.constData(), read);
            const std::optional<std::uint64_t> pixels
                = PictureBytes(size.width(), size.height(), kMaxEncodedBytesPerPixel);
            if (size.isValid() && pixels) {
                allowed = *pixels + kEncodedExtraBytes;
            } else if (std::uint64_t(read) >= kEncodedExtraBytes) {
                *why = QStringLiteral("no picture size in the first %1 MB of standard input")
                           .arg(Megabytes(kEncodedExtraBytes));
                return false;
            }
            probeAt = 2 * read;
        }
    }
    bytes.truncate(read);
    if (bytes.isEmpty()) {
        *why = QStringLiteral("standard input is empty");
        return false;
    }
    return true;
}

// The input's file name for the picture formats, whose suffix may decide the format; standard
// input has none.
QString InputName(const QString& input) { return input == kStandardInputName ? QString() : input; }

// Qt's image size limit as the decoder meets it once the picture formats have raised it
// (decode/picturedecoder.h), for the quick BMP reader that decides without them: the limit of
// QT_IMAGEIO_MAXALLOC when that is set (which wins over the raised one; 0: none), else the
// raised one.
int ReaderLimitMb()
{
    bool set = false;
    const int limit = qEnvironmentVariableIntValue("QT_IMAGEIO_MAXALLOC", &set);
    return QuickReaderLimitMb(set ? limit : kReaderAllocationLimitMb);
}

// The memory of each route, in bytes a pixel and a fixed part, as the peak resident memory of
// rakune-cli above that of `rakune-cli --version` reaches it on a 4000 × 3000 picture (measured
// by tests/tst_cli_memory.cpp, which holds every figure between that peak and 1.5 times it).
//
// The plain route without progress texts holds no picture: the bands of cli/plainstream.h
// (StreamedRunBytes) and the fixed part below. Where it must hold the picture, the two in-place
// routes below hold one picture-sized surface, which the passes overwrite, and the passes' working
// memory (up to two bits a pixel, and the few rows the sweep needs twice): 4.2 measured on the
// plain route;
constexpr std::int64_t kInPlaceBytesPerPixel = 5;
// with progress texts, the passes' result beside the source (4 each) and their working memory:
// 8.3 measured.
constexpr std::int64_t kInPlaceWithProgressBytesPerPixel = 9;
// The decoded route holds, while the picture is read, the surface (4) and what Qt's reader holds
// beside it (DecodingBytesPerPixel of decode/picturedecoder.h): nothing for a 32-bit PNG or JPEG,
// which Qt decodes into the surface (4.6 measured), a GIF's own image (4: 7.5 measured), 16 bits
// a channel and its converted copy (12: 16.0 measured); where the header does not tell, a GIF's.
constexpr std::int64_t kSurfaceBytesPerPixel = 4;
constexpr std::int64_t kUntoldDecodingBytesPerPixel = 4;
// Beside the pixels: the worker threads' stacks and the writer's rows (1.3 MB measured on a
// 16 × 16 picture); the decoded routes load the picture formats too, QtGui and the libraries it
// brings (10 MB measured).
constexpr std::uint64_t kPlainFixedBytes = std::uint64_t(2) << 20;
constexpr std::uint64_t kFormatsFixedBytes = std::uint64_t(12) << 20;

// The composed route holds the source surface, the composed picture (4 each), the shapes and
// the mask (1 each): 9.3 measured with --thickness 3 into a BMP while that had a result of its
// own; while the picture is read, the surface and what Qt's reader holds beside it, an image of
// its own for every format (16.0 measured for 16 bits a channel into a PNG, with the alpha below);
constexpr std::int64_t kComposedBytesPerPixel = 10;
// composed over the source's own pixels (no margin, no --outline-only, and no transparency of the
// source to keep), the surface, the shapes (whose memory the mask then takes) and the distances (2)
// while the outline is traced: 7.2 measured with --thickness 3, 7.7 with --thickness 3 from a PNG
// into a PNG; round outlines hold distances of their own only when thick
// (core/distancetransform.h): 5.0 measured with --shape round --thickness 8; without extras, the
// passes over the surface as on the in-place routes (5.2 measured from a PNG into a PNG, 4.8 into
// a JPEG);
constexpr std::int64_t kComposedInPlaceBytesPerPixel = 8;
constexpr std::int64_t kStepDistanceBytesPerPixel = 2;
// with the source's own words beside the surface (--alpha, or a format with transparency from a
// file that may have some) 4 more: 13.1 measured into a PNG;
constexpr std::int64_t kSourceAlphaBytesPerPixel = 4;
// and what a format's encoder holds of its own (its row: libwebp's lossless coder 17, Qt's TIFF
// writer 2; the other encoders write row by row).
std::int64_t EncoderBytesPerPixel(const OutputFormat& format)
{
    return format.row().encoderBytesPerPixel;
}

// The traced route holds the source surface (4), the shapes and the region (1 each), the outline
// steps' distances (2) and a bit a pixel for the edges the tracer followed; the path itself is
// written loop by loop (8.3 measured from a PNG read straight into the surface, 12.1 with
// --alpha).
constexpr std::int64_t kTracedBytesPerPixel = 9;
// Shaded outlines hold the shape pixel each pixel takes its colour from (4), and thick step
// outlines their outline pixels in order of their step (up to 4 more): see TraceOutline.
std::int64_t ShadeBytesPerPixel(const OutlineRequest& request)
{
    if (!request.shade)
        return 0;
    const bool steps = request.shape == OutlineShape::Steps && request.thickness > 1;
    return steps && !request.inside ? 8 : 4;
}

// Whether the composed route asks the reader for the source's own alpha (which it gives only for
// a picture that has some: DecodedPicture of cli/pictureformats.h).
bool ReadsAlpha(const FilePlan& plan)
{
    return plan.request.background.byAlpha || plan.format.keepsTransparency();
}

// Whether a PNG's header (colour type, a tRNS chunk before the image data) allows a pixel that is
// not opaque; true for a file it cannot tell, read with pread so the descriptor stays where it is.
bool PngMayHaveAlpha(int fd)
{
    unsigned char head[8];
    auto be32 = [](const unsigned char* b) {
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8
            | std::uint32_t(b[3]);
    };
    off_t at = 8;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        if (::pread(fd, head, sizeof head, at) != ssize_t(sizeof head))
            return true;
        if (std::memcmp(head + 4, "IHDR", 4) == 0) {
            unsigned char ihdr[13];
            if (::pread(fd, ihdr, sizeof ihdr, at + 8) != ssize_t(sizeof ihdr))
                return true;
            if (ihdr[9] == 4 || ihdr[9] == 6) // grey or RGB with alpha
                return true;
        }
        if (std::memcmp(head + 4, "tRNS", 4) == 0)
            return true;
        if (std::memcmp(head + 4, "IDAT", 4) == 0)
            return false;
        at += off_t(12) + off_t(be32(head));
    }
    return true;
}

// Whether the source may have pixels that are not opaque, by what the plan has seen of it: a plain
// BMP and a JPEG have none, a PNG says so in its header; any other file (and standard input) may.
bool MayHaveAlpha(const FilePlan& plan)
{
    if (plan.plain)
        return false;
    if (!plan.file)
        return true;
    static constexpr unsigned char kPng[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    static constexpr unsigned char kJpeg[3] = { 0xFF, 0xD8, 0xFF };
    unsigned char head[8];
    if (::pread(plan.file->handle(), head, sizeof head, 0) != ssize_t(sizeof head))
        return true;
    if (std::memcmp(head, kJpeg, sizeof kJpeg) == 0)
        return false;
    return std::memcmp(head, kPng, sizeof head) != 0 || PngMayHaveAlpha(plan.file->handle());
}

// Whether the composed route holds the source's own words beside the surface: for the alpha rule,
// and for a result with transparency from a source that may have some, or whose background
// --outline-only clears.
bool HoldsSourceWords(const FilePlan& plan)
{
    return plan.request.background.byAlpha
        || (plan.format.keepsTransparency() && (plan.request.outlineOnly || MayHaveAlpha(plan)));
}

// The route's figures for `plan` (its route and format set); `decoding`: what Qt's reader holds
// beside the surface by the header (DecodingBytesPerPixel; -1: not told).
void SetRouteMemory(FilePlan& plan, std::int64_t decoding)
{
    // The quick BMP reader reads straight into the surface.
    if (decoding < 0)
        decoding = plan.plain ? 0 : kUntoldDecodingBytesPerPixel;
    const std::int64_t passes
        = plan.progress ? kInPlaceWithProgressBytesPerPixel : kInPlaceBytesPerPixel;
    switch (plan.route) {
    case OutlineRoute::Plain:
        if (plan.streamed) {
            plan.bytesPerPixel = 0;
            plan.fixedBytes = kPlainFixedBytes + StreamedRunBytes(*plan.plain);
            return;
        }
        plan.bytesPerPixel = passes;
        plan.fixedBytes = kPlainFixedBytes;
        return;
    case OutlineRoute::Decoded:
        plan.bytesPerPixel = std::max(passes, kSurfaceBytesPerPixel + decoding);
        plan.fixedBytes = kFormatsFixedBytes;
        return;
    case OutlineRoute::Traced: {
        // With the alpha rule the source's words (4) and their alpha (1) beside the surface.
        const std::int64_t alpha
            = plan.request.background.byAlpha ? kSourceAlphaBytesPerPixel + 1 : 0;
        plan.bytesPerPixel
            = std::max(kTracedBytesPerPixel + alpha, kSurfaceBytesPerPixel + decoding + alpha);
        plan.fixedBytes = kFormatsFixedBytes;
        return;
    }
    case OutlineRoute::Frames: // its figures are beside its code (cli/framesjob.cpp)
        return;
    case OutlineRoute::Composed:
        break;
    }
    const bool words = HoldsSourceWords(plan);
    const bool inPlace = plan.margin == 0 && !plan.request.outlineOnly
        && !(words && plan.format.keepsTransparency());
    const std::int64_t outline = !inPlace ? kComposedBytesPerPixel
        : plan.request.UsesExtras()       ? kComposedInPlaceBytesPerPixel
                                          : passes;
    plan.bytesPerPixel
        = outline + EncoderBytesPerPixel(plan.format) + ShadeBytesPerPixel(plan.request);
    if (inPlace && plan.request.shape == OutlineShape::Round && plan.request.thickness > 1)
        plan.bytesPerPixel
            += RoundOutlineBytesPerCell(plan.request.thickness) - kStepDistanceBytesPerPixel;
    if (words)
        plan.bytesPerPixel += kSourceAlphaBytesPerPixel;
    const std::int64_t reading
        = kSurfaceBytesPerPixel + decoding + (words ? kSourceAlphaBytesPerPixel : 0);
    plan.bytesPerPixel = std::max(plan.bytesPerPixel, reading);
    plan.fixedBytes = kFormatsFixedBytes;
}

// The memory for the picture of the header's size, grown by the margin, by the route's figures.
std::optional<std::uint64_t> MemoryFor(const FilePlan& plan)
{
    std::int64_t margin = 2 * std::int64_t(plan.margin);
    // A grown picture beyond what the outline takes at all is refused by the outline itself,
    // with that reason; the picture as it is is what counts here then.
    if (std::uint64_t(plan.size.width() + margin) * std::uint64_t(plan.size.height() + margin)
        > kMaxOutlinePixels)
        margin = 0;
    const std::optional<std::uint64_t> need
        = PictureBytes(plan.size.width() + margin, plan.size.height() + margin, plan.bytesPerPixel);
    if (!need || *need > UINT64_MAX - plan.fixedBytes)
        return std::nullopt;
    return *need + plan.fixedBytes;
}

QString CannotReadPicture(const QString& why)
{
    return QStringLiteral("cannot read picture: %1").arg(why);
}

QString TooLargeForOutline(QSize size)
{
    return QStringLiteral("a %1 × %2 picture is too large for this outline")
        .arg(size.width())
        .arg(size.height());
}

// Whether the commit of `out` is left to the caller: only a file target's, when asked for.
bool Defers(const OutputFile& out, const std::optional<OutputFile>* uncommitted)
{
    return uncommitted && out.target() != OutputFile::Target::Stream;
}

// Where a run's progress texts, its error and its uncommitted output go.
struct RunTo
{
    const ProgressSink& progress;
    QString* error;
    std::optional<OutputFile>* uncommitted;
};

// Standard input's bytes, read whole before decoding (Qt's readers seek in it).
struct StandardInput
{
    QByteArray bytes;
    QBuffer buffer;
};

// The plan's input open for the picture formats: the file the plan opened, or standard input's
// bytes in `in`; null with the reason when it cannot be read.
QIODevice* PlannedInput(const FilePlan& plan, StandardInput& in, QString* why)
{
    if (plan.input == kStandardInputName) {
        if (!ReadStandardInput(in.bytes, why))
            return nullptr;
        in.buffer.setBuffer(&in.bytes);
        in.buffer.open(QIODevice::ReadOnly);
        return &in.buffer;
    }
    if (!plan.file)
        *why = plan.openError;
    return plan.file.get();
}

// The checks that can fail before the outline is computed: the format's size limits and the
// output itself (a missing folder, a refused target). The output stays open for the result.
// Throws OutputFailure.
OutputFile OpenChecked(const FilePlan& plan, qint64 width, qint64 height)
{
    const QString limit = plan.format.sizeLimit(width, height);
    if (!limit.isEmpty())
        throw OutputFailure(OutputFailure::Kind::Open, limit.toStdString(), 0,
            EncodeFileName(plan.output).toStdString());
    return OpenOutput(plan.output, plan.sync);
}

// The output committed, or handed to the caller.
void Finish(std::optional<OutputFile>& out, const RunTo& to)
{
    if (Defers(*out, to.uncommitted))
        to.uncommitted->emplace(std::move(*out));
    else
        out->commit();
}

// The BMP writer into the open output, then the output committed (or handed to the caller).
void WriteBmp(ConstPixelView grid, std::optional<OutputFile>& out, const RunTo& to)
{
    WriteBitmap(grid, *out);
    Finish(out, to);
}

// A composed result through Qt's image writer into the open output, then committed (or handed
// to the caller).
void WriteComposed(const FilePlan& plan, const EncodePixels& pixels, std::optional<OutputFile>& out,
    const RunTo& to)
{
    const bool defer = Defers(*out, to.uncommitted);
    WriteImage(pixels, plan.format.name, *out, !defer);
    if (defer)
        to.uncommitted->emplace(std::move(*out));
}

// The picture over white for the in-place routes: the plain BMP straight from the file the plan
// holds, anything else (and a plain BMP that changed since its header was read, or is beyond
// Qt's limit) through the picture formats, from the same open file.
bool ReadInPlace(const FilePlan& plan, PictureSurface& surface, QString* why)
{
    if (plan.plain && ReadPlainBitmap(plan.file->handle(), *plan.plain, surface, ReaderLimitMb()))
        return true;
    StandardInput in;
    QIODevice* device = PlannedInput(plan, in, why);
    if (!device)
        return false;
    const PictureFormats* formats = LoadedPictureFormats();
    if (!formats) {
        *why = PictureFormatsError();
        return false;
    }
    return formats->decode(*device, InputName(plan.input), kWhite, &surface, why)
        == FormatsResult::Done;
}

// Whether the plain route of `plan` streams its bands: without progress texts (which want the
// passes' own points), within Qt's limit (beyond it Qt's reader decides), and where the bands take
// less memory than the picture would.
bool Streams(const FilePlan& plan)
{
    if (plan.route != OutlineRoute::Plain || plan.progress || !plan.plain
        || !PlainBitmapWithinLimit(*plan.plain, ReaderLimitMb()))
        return false;
    const std::optional<std::uint64_t> picture
        = PictureBytes(plan.plain->width, plan.plain->height, kInPlaceBytesPerPixel);
    return picture && StreamedRunBytes(*plan.plain) < *picture;
}

// The plain and decoded routes: the outline over the source's own pixels, written as BMP; the plain
// route without a picture in memory where its plan streams. A failed output is thrown
// (OutputFailure) to RunPlan(), which reports it.
bool RunInPlace(const FilePlan& plan, const RunTo& to)
{
    if (plan.streamed) {
        std::optional<OutputFile> out(OpenChecked(plan, plan.plain->width, plan.plain->height));
        try {
            if (StreamPlainBitmap(plan.file->handle(), *plan.plain, plan.request, *out)) {
                Finish(out, to);
                return true;
            }
        } catch (const std::bad_alloc&) {
            *to.error = NotEnoughMemoryFor(plan.plain->width, plan.plain->height);
            return false;
        }
        // The file changed since its header was read: what was written goes, and the file is
        // read whole below, as any other would be.
        if (out->target() == OutputFile::Target::Stream) {
            *to.error = CannotReadPicture(QStringLiteral("it changed while it was read"));
            return false;
        }
    }
    PictureSurface source;
    QString why;
    if (!ReadInPlace(plan, source, &why)) {
        *to.error = CannotReadPicture(why);
        return false;
    }
    std::optional<OutputFile> out(OpenChecked(plan, source.width(), source.height()));
    try {
        // The outline over the source's own pixels: one picture-sized buffer for the whole run.
        OutlineInPlace(plan.request, source, to.progress);
        WriteBmp(std::as_const(source).pixels(), out, to);
    } catch (const std::bad_alloc&) {
        *to.error = NotEnoughMemoryFor(source.width(), source.height());
        return false;
    }
    return true;
}

// What the composed route does once the input is read: the output checked and opened for the
// picture's size (grown by the margin). The picture formats call it and may not be thrown
// through: a failure is kept, for the caller to throw once the read has stopped.
struct ComposedOpen
{
    const FilePlan& plan;
    QString* error;
    std::optional<OutputFile> out;
    std::optional<OutputFailure> failure;

    static bool proceed(void* context, QSize size) noexcept
    {
        auto& self = *static_cast<ComposedOpen*>(context);
        const qint64 margin = self.plan.margin;
        try {
            self.out.emplace(
                OpenChecked(self.plan, size.width() + 2 * margin, size.height() + 2 * margin));
        } catch (const OutputFailure& e) {
            try {
                self.failure.emplace(e);
            } catch (...) {
                *self.error = NotEnoughMemoryFor(size.width(), size.height());
            }
        } catch (...) {
            *self.error = NotEnoughMemoryFor(size.width(), size.height());
        }
        return self.out.has_value();
    }
};

// The source's own 0xAARRGGBB words for a picture without alpha, every one opaque, from the
// surface: for the alpha rule, and for a transparent background beside the outline.
std::unique_ptr<std::uint32_t[]> OpaqueWords(const PictureSurface& source)
{
    const std::size_t pixels = std::size_t(source.width()) * std::size_t(source.height());
    std::unique_ptr<std::uint32_t[]> words(new std::uint32_t[pixels]);
    std::transform(source.data(), source.data() + pixels, words.get(), OpaqueArgb);
    return words;
}

// Opaque composed pixels (ColorValues) into the open output: the BMP and PNG writers read them as
// they are; Qt's writers get them as opaque 0xAARRGGBB words, converted where they are, with the
// alpha the format keeps.
void WriteOpaque(const FilePlan& plan, std::uint32_t* pixels, std::int32_t width,
    std::int32_t height, std::optional<OutputFile>& out, const RunTo& to)
{
    if (plan.format == OutputFormat::Bmp) {
        WriteBmp(ConstPixelView(pixels, { .width = width, .height = height }), out, to);
        return;
    }
    if (plan.format.name == "png") {
        WritePngColors(pixels, width, height, *out);
        Finish(out, to);
        return;
    }
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::transform(pixels, pixels + count, pixels, OpaqueArgb);
    WriteComposed(plan, { pixels, width, height, plan.format.keepsTransparency() }, out, to);
}

// The outline of a read picture from the passes or from the mask-based variants, the result
// composed from the source's pixels and written into the open output.
bool OutlineComposed(
    const FilePlan& plan, DecodedPicture& picture, std::optional<OutputFile>& out, const RunTo& to)
{
    PictureSurface& source = picture.source;
    const OutlineRequest& request = plan.request;
    const bool transparent = plan.format.keepsTransparency();
    try {
        // A picture without alpha comes without words of its own (its pixels are the surface's);
        // the alpha rule reads them, and a transparent result's background beside an outline-only
        // outline is cleared from them.
        if (!picture.argb && (request.background.byAlpha || (transparent && request.outlineOnly)))
            picture.argb = OpaqueWords(source);
        const std::uint32_t* argb = picture.argb.get(); // with its own alpha
        const auto stride = std::size_t(source.width());
        if (transparent && argb) {
            const OutlineMask mask = RequestedOutline(request, source, argb, to.progress);
            const std::size_t pixels = std::size_t(mask.width) * std::size_t(mask.height);
            const OutlinePaint paint = ArgbPaint(request, argb[0]);
            std::unique_ptr<std::uint32_t[]> result(new std::uint32_t[pixels]);
            ComposeOutline(mask, argb, stride, paint, result.get(), std::size_t(mask.width));
            WriteComposed(plan, { result.get(), mask.width, mask.height, true }, out, to);
            return true;
        }
        // Opaque from here on: the result over the source's own pixels where it has the source's
        // size, so that no second picture-sized buffer is faulted in.
        if (!request.UsesExtras()) {
            OutlineInPlace(request, source, to.progress);
            WriteOpaque(plan, source.data(), source.width(), source.height(), out, to);
            return true;
        }
        const OutlineMask mask = RequestedOutline(request, source, argb, to.progress);
        const OutlinePaint paint = OpaquePaint(request, source);
        if (mask.margin == 0 && !request.outlineOnly) {
            ComposeOutline(mask, source.data(), stride, paint, source.data(), stride);
            WriteOpaque(plan, source.data(), source.width(), source.height(), out, to);
            return true;
        }
        // Every pixel of the grown result is composed: its memory need not be cleared first.
        PixelGrid grid;
        grid.recreateForOverwrite({ .width = mask.width, .height = mask.height });
        ComposeOutline(mask, source.data(), stride, paint, grid.data(), std::size_t(mask.width));
        WriteOpaque(plan, grid.data(), mask.width, mask.height, out, to);
        return true;
    } catch (const std::length_error&) {
        *to.error = TooLargeForOutline(picture.size);
    } catch (const std::bad_alloc&) {
        *to.error = NotEnoughMemoryFor(picture.size.width(), picture.size.height());
    }
    return false;
}

// The border of the shapes and their outline as a path into the open output, then committed (or
// handed to the caller).
bool OutlineTraced(
    const FilePlan& plan, DecodedPicture& picture, std::optional<OutputFile>& out, const RunTo& to)
{
    try {
        // The alpha rule on a picture without alpha: every pixel opaque.
        if (!picture.argb && plan.request.background.byAlpha)
            picture.argb = OpaqueWords(picture.source);
        const OutlineMask region
            = RequestedRegion(plan.request, picture.source, picture.argb.get(), to.progress);
        const SvgSettings settings { .smooth = plan.smooth, .fill = plan.request.edge };
        WriteOutlineSvg(region.outline.data(), region.width, region.height, settings, *out);
        if (Defers(*out, to.uncommitted))
            to.uncommitted->emplace(std::move(*out));
        else
            out->commit();
        return true;
    } catch (const std::length_error&) {
        *to.error = TooLargeForOutline(picture.size);
    } catch (const std::bad_alloc&) {
        *to.error = NotEnoughMemoryFor(picture.size.width(), picture.size.height());
    }
    return false;
}

// Everything but the in-place routes: the outline from the passes or from the mask-based
// variants, the result composed from the source's pixels and written as BMP or through the
// picture formats, or traced into a path. A failed output is thrown (OutputFailure) to
// RunPlan(), which reports it.
bool RunComposed(const FilePlan& plan, const RunTo& to)
{
    DecodedPicture picture;
    // A plain BMP goes through the quick reader, as on the in-place routes (the same pixels over
    // white, opaque, and no picture formats for a BMP result); one that it declines now, through
    // the picture formats.
    if (plan.plain
        && ReadPlainBitmap(plan.file->handle(), *plan.plain, picture.source, ReaderLimitMb())) {
        picture.size = QSize(picture.source.width(), picture.source.height());
        ComposedOpen open { plan, to.error, {}, {} };
        if (!ComposedOpen::proceed(&open, picture.size)) {
            if (open.failure)
                throw *open.failure;
            return false;
        }
        if (plan.route == OutlineRoute::Traced)
            return OutlineTraced(plan, picture, open.out, to);
        return OutlineComposed(plan, picture, open.out, to);
    }
    QString why;
    StandardInput in;
    QIODevice* device = PlannedInput(plan, in, &why);
    if (!device) {
        *to.error = CannotReadPicture(why);
        return false;
    }
    const PictureFormats* formats = LoadedPictureFormats();
    if (!formats) {
        *to.error = CannotReadPicture(PictureFormatsError());
        return false;
    }
    ComposedOpen open { plan, to.error, {}, {} };
    const FormatsResult read = formats->read(*device, InputName(plan.input), ReadsAlpha(plan),
        { &open, &ComposedOpen::proceed }, &picture, &why);
    switch (read) {
    case FormatsResult::Done:
        break;
    case FormatsResult::Failed:
        *to.error = CannotReadPicture(why);
        return false;
    case FormatsResult::Stopped:
        if (open.failure)
            throw *open.failure;
        return false;
    case FormatsResult::NoMemory:
        *to.error = NotEnoughMemoryFor(picture.size.width(), picture.size.height());
        return false;
    case FormatsResult::TooLarge:
        *to.error = TooLargeForOutline(picture.size);
        return false;
    }
    if (plan.route == OutlineRoute::Traced)
        return OutlineTraced(plan, picture, open.out, to);
    return OutlineComposed(plan, picture, open.out, to);
}

} // namespace

FilePlan PlanFile(
    const QString& input, const QString& output, const OutlineOptions& options, bool progress)
{
    FilePlan plan;
    plan.input = input;
    plan.output = output;
    plan.request = options.request;
    plan.progress = progress;
    plan.format = FormatFor(output, options);
    plan.sync = options.sync;
    plan.smooth = options.smooth;
    plan.margin = GrownMargin(options.request);
    if (options.frames.all) {
        // Every frame of a GIF: its own look at the file, which reads the animation's structure.
        plan.route = OutlineRoute::Frames;
        plan.frames = options.frames;
        if (!options.format)
            plan.format = OutputFormat { QByteArrayLiteral("gif") };
        plan.file = std::make_unique<QFile>();
        if (!OpenPictureFile(input, *plan.file, &plan.openError))
            plan.file.reset();
        PlanFrames(plan);
        if (plan.size.isValid())
            plan.memory = MemoryFor(plan);
        return plan;
    }
    // Every route but the composed one writes the BMP over the source's own pixels.
    const bool composes = options.request.UsesExtras() || plan.format != OutputFormat::Bmp;
    // The one look at the header, on the descriptor the read then uses: a plain BMP's headers by
    // the quick reader, which loads no image plugin; any other file's by the picture formats,
    // which also tell what their reader holds beside the surface. Standard input is not looked at
    // here: its bytes are read (and their header looked at) only when the file is run.
    std::int64_t decoding = -1;
    if (input != kStandardInputName) {
        plan.file = std::make_unique<QFile>();
        if (!OpenPictureFile(input, *plan.file, &plan.openError)) {
            plan.file.reset();
        } else {
            plan.plain = ProbePlainBitmap(input, plan.file->handle());
            if (plan.plain)
                plan.size = plan.plain->size();
            // The quick reader reads every plain BMP, whose pixels are opaque.
            if (!plan.plain) {
                if (const PictureFormats* formats = LoadedPictureFormats()) {
                    if (!plan.size.isValid())
                        plan.size = formats->headerSize(*plan.file, input);
                    decoding = formats->decodingBytesPerPixel(*plan.file, !composes);
                }
            }
        }
    }
    plan.route = plan.format.isPath() ? OutlineRoute::Traced
        : composes                    ? OutlineRoute::Composed
        : plan.plain                  ? OutlineRoute::Plain
                                      : OutlineRoute::Decoded;
    plan.streamed = Streams(plan);
    SetRouteMemory(plan, decoding);
    if (plan.size.isValid())
        plan.memory = MemoryFor(plan);
    return plan;
}

QString RouteName(OutlineRoute route)
{
    switch (route) {
    case OutlineRoute::Plain:
        return QStringLiteral("plain");
    case OutlineRoute::Decoded:
        return QStringLiteral("decoded");
    case OutlineRoute::Frames:
        return QStringLiteral("frames");
    case OutlineRoute::Composed:
        return QStringLiteral("composed");
    case OutlineRoute::Traced:
        break;
    }
    return QStringLiteral("traced");
}

QString PlanLine(const FilePlan& plan)
{
    QString line = QStringLiteral("route %1, format %2")
                       .arg(RouteName(plan.route), QString::fromLatin1(plan.format.name));
    if (!plan.size.isValid())
        return line + QStringLiteral(", memory not told by the header");
    return line
        + (plan.memory ? QStringLiteral(", memory about %1 MB for %2 × %3")
                             .arg(MegabytesUp(*plan.memory))
                             .arg(plan.size.width())
                             .arg(plan.size.height())
                       : QStringLiteral(", memory beyond counting for %1 × %2")
                             .arg(plan.size.width())
                             .arg(plan.size.height()));
}

QString MemoryRefusal(const FilePlan& plan, std::optional<std::uint64_t> budget)
{
    if (!plan.size.isValid() || !budget || (plan.memory && *plan.memory <= *budget))
        return {};
    return QStringLiteral("not enough memory: needs about %1 MB for %2 × %3; %4 MB available")
        .arg(plan.memory ? MegabytesUp(*plan.memory)
                         : QStringLiteral("more than %1").arg(Megabytes(*budget)))
        .arg(plan.size.width())
        .arg(plan.size.height())
        .arg(Megabytes(*budget));
}

bool RunPlan(FilePlan& plan, const ProgressSink& progress, QString* error,
    std::optional<OutputFile>* uncommitted)
{
    if (uncommitted)
        uncommitted->reset();
    const RunTo to { progress, error, uncommitted };
    // Every route's failed output is reported here, in one form.
    try {
        if (plan.route == OutlineRoute::Composed || plan.route == OutlineRoute::Traced)
            return RunComposed(plan, to);
        if (plan.route == OutlineRoute::Frames)
            return RunFrames(plan, progress, error);
        return RunInPlace(plan, to);
    } catch (const OutputFailure& e) {
        *error = CannotWrite(e);
        return false;
    }
}

bool CommitOutput(OutputFile& out, QString* error)
{
    try {
        out.commit();
        return true;
    } catch (const OutputFailure& e) {
        *error = CannotWrite(e);
        return false;
    }
}

std::optional<std::uint64_t> CommandLineMemory()
{
    bool ok = false;
    const std::uint64_t testing = qgetenv("RAKUNE_TEST_AVAILABLE_MEMORY").toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(std::min<std::uint64_t>(testing, INT64_MAX))
              : AvailableMemory();
}
