// SPDX-License-Identifier: MIT
#include "cli/framesjob.h"

#include "cli/imageoutput.h"
#include "core/outlineextras.h"
#include "core/passes/requestedoutline.h"
#include "decode/filename.h"
#include "decode/picturememory.h"
#include "export/bitmapwriter.h"
#include "frames/outlinedframes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// The memory of the frames route, in bytes a pixel of the screen (grown by the margin): the
// canvas and the rectangle saved for disposal 3 (4 each), the frame's surface over white and the
// passes' result (4 each) with their working memory (up to 2) and the mask (1), the composed
// frame (4), and, for a frame of more than 256 colours in a GIF, its channels and indices (4).
constexpr std::int64_t kFramesBytesPerPixel = 28;
// 21.2 measured into a GIF, 25.6 into PNG frames with the picture formats (24 frames of
// 1600 × 1200, every other one with disposal 3, by tests/tst_cli_memory.cpp). Beside them: the
// threads' stacks and giflib's tables for a GIF; the picture formats (QtGui and what it loads)
// for numbered frames and sheets.
constexpr std::uint64_t kGifFixedBytes = std::uint64_t(3) << 20;
constexpr std::uint64_t kFormatsFixedBytes = std::uint64_t(12) << 20;
// The sheet itself, and its copy into the format's pixels (Qt's PNG writer, or the BMP's grid).
constexpr std::uint64_t kSheetBytesPerPixel = 8;
enum class FramesOut { Gif, Folder, Sheet };

FramesOut OutputOf(const FilePlan& plan)
{
    if (plan.frames.sheetColumns > 0)
        return FramesOut::Sheet;
    return plan.frames.intoFolder ? FramesOut::Folder : FramesOut::Gif;
}

QString Dimensions(std::int64_t width, std::int64_t height)
{
    return QStringLiteral("%1 × %2").arg(width).arg(height);
}

// The sheet's columns and rows for the plan's animation.
std::pair<std::int64_t, std::int64_t> SheetCells(const FilePlan& plan)
{
    const std::int64_t count = plan.animation->frameCount();
    const std::int64_t columns = std::min<std::int64_t>(plan.frames.sheetColumns, count);
    return { columns, (count + columns - 1) / columns };
}

// Where the frames go: one GIF, one file per frame, or the sheet.
class FrameSink
{
public:
    FrameSink(FilePlan& plan, std::int32_t width, std::int32_t height)
        : plan_(plan)
        , kind_(OutputOf(plan))
        , width_(width)
        , height_(height)
    {
        const std::int32_t count = plan.animation->frameCount();
        switch (kind_) {
        case FramesOut::Gif: {
            if (width > kMaxGifSide || height > kMaxGifSide)
                Refuse(QStringLiteral("a GIF holds at most %1 pixels a side").arg(kMaxGifSide));
            out_.emplace(OpenOutput(plan.output, plan.sync));
            break;
        }
        case FramesOut::Folder:
            Check(width, height);
            // Every name is checked before the first frame is written.
            for (std::int32_t i = 0; i < count; ++i)
                OpenOutput(FrameFileName(plan.input, plan.output, i, count), plan.sync).drop();
            break;
        case FramesOut::Sheet: {
            const auto [columns, rows] = SheetCells(plan);
            const std::int64_t sheetWidth = columns * width, sheetHeight = rows * height;
            if (std::uint64_t(sheetWidth) * std::uint64_t(sheetHeight) > kMaxOutlinePixels)
                Refuse(QStringLiteral("a %1 sheet is too large")
                           .arg(Dimensions(sheetWidth, sheetHeight)));
            Check(sheetWidth, sheetHeight);
            out_.emplace(OpenOutput(plan.output, plan.sync));
            columns_ = std::int32_t(columns);
            sheet_.assign(std::size_t(sheetWidth) * std::size_t(sheetHeight), 0);
            break;
        }
        }
    }

    // Whether the frames are composed with their alpha (else over the background colour).
    bool keepsAlpha() const { return kind_ == FramesOut::Gif || plan_.format.keepsTransparency(); }

    // Frame `index` as 0xAARRGGBB words (opaque when !keepsAlpha()), for the numbered frames and
    // the sheet.
    void add(std::int32_t index, const std::uint32_t* argb)
    {
        switch (kind_) {
        case FramesOut::Gif: // written by WriteOutlinedGif
            break;
        case FramesOut::Folder: {
            const QString name
                = FrameFileName(plan_.input, plan_.output, index, plan_.animation->frameCount());
            Write(argb, width_, height_, name);
            written_.push_back(name);
            break;
        }
        case FramesOut::Sheet: {
            const std::size_t stride = std::size_t(columns_) * std::size_t(width_);
            const std::size_t x = std::size_t(index % columns_) * std::size_t(width_);
            const std::size_t y = std::size_t(index / columns_) * std::size_t(height_);
            for (std::int32_t row = 0; row < height_; ++row)
                std::copy_n(argb + std::size_t(row) * std::size_t(width_), width_,
                    sheet_.data() + (y + std::size_t(row)) * stride + x);
            break;
        }
        }
    }

    // The GIF's output, opened and checked; null for the other kinds.
    OutputFile* gif() { return kind_ == FramesOut::Gif ? &*out_ : nullptr; }

    // Once every frame is in: the sheet written (empty cells `empty`).
    void finish(std::uint32_t empty)
    {
        if (kind_ == FramesOut::Sheet) {
            const std::int32_t count = plan_.animation->frameCount();
            const std::size_t stride = std::size_t(columns_) * std::size_t(width_);
            for (std::int32_t i = count; i % columns_ != 0; ++i)
                for (std::int32_t row = 0; row < height_; ++row)
                    std::fill_n(sheet_.data()
                            + (std::size_t(i / columns_) * std::size_t(height_) + std::size_t(row))
                                * stride
                            + std::size_t(i % columns_) * std::size_t(width_),
                        width_, empty);
            const std::int32_t rows = (count + columns_ - 1) / columns_;
            Encode(sheet_.data(), columns_ * width_, rows * height_, *out_);
        }
    }

    // After a failure: the numbered frames already written are removed.
    void removeWritten() noexcept
    {
        for (const QString& name : written_)
            ::unlink(EncodeFileName(name).constData());
        written_.clear();
    }

private:
    [[noreturn]] void Refuse(const QString& why) const
    {
        throw OutputFailure(OutputFailure::Kind::Open, why.toStdString(), 0,
            EncodeFileName(plan_.output).toStdString());
    }

    void Check(std::int64_t width, std::int64_t height) const
    {
        const QString limit = plan_.format.sizeLimit(width, height);
        if (!limit.isEmpty())
            Refuse(limit);
    }

    void Write(const std::uint32_t* argb, std::int32_t width, std::int32_t height,
        const QString& name) const
    {
        OutputFile out = OpenOutput(name, plan_.sync);
        Encode(argb, width, height, out);
    }

    // The pixels into `out` in the plan's format, committed.
    void Encode(
        const std::uint32_t* argb, std::int32_t width, std::int32_t height, OutputFile& out) const
    {
        if (plan_.format == OutputFormat::Bmp) {
            PixelGrid grid({ .width = width, .height = height });
            const std::size_t pixels = std::size_t(width) * std::size_t(height);
            for (std::size_t i = 0; i < pixels; ++i)
                grid.data()[i] = MakeColor(
                    std::uint8_t(argb[i] >> 16), std::uint8_t(argb[i] >> 8), std::uint8_t(argb[i]));
            WriteBitmap(grid, out);
            out.commit();
            return;
        }
        WriteImage({ argb, width, height, keepsAlpha() }, plan_.format.name, out);
    }

    FilePlan& plan_;
    FramesOut kind_;
    std::int32_t width_ = 0, height_ = 0;
    std::optional<OutputFile> out_;
    std::int32_t columns_ = 1;
    std::vector<std::uint32_t> sheet_;
    std::vector<QString> written_;
};

// Every frame outlined into `sink`'s outputs. Throws OutputFailure, std::length_error and
// std::bad_alloc; false with the reason when a frame cannot be decoded.
bool OutlineFrames(FilePlan& plan, const ProgressSink& progress, QString* error)
{
    GifFrames& frames = *plan.animation;
    OutlineRequest request = plan.request;
    const std::int32_t margin = plan.margin;
    const std::int32_t width = frames.width() + 2 * margin, height = frames.height() + 2 * margin;
    FrameSink sink(plan, width, height);
    std::string why;
    if (OutputFile* gif = sink.gif()) {
        // The same bytes as the desktop's every-frame save (frames/outlinedframes.h).
        const auto quantised = [](std::int32_t index) {
            qWarning("frame %d has more than 256 colours with the outline; quantised to 256",
                int(index + 1));
        };
        if (!WriteOutlinedGif(frames, request, *gif, progress, quantised, &why)) {
            *error = QStringLiteral("cannot read picture: %1").arg(QString::fromStdString(why));
            return false;
        }
        gif->commit();
        return true;
    }
    try {
        const auto add = [&sink](std::int32_t index, const std::uint32_t* argb, std::int32_t) {
            sink.add(index, argb);
        };
        if (!OutlineEveryFrame(frames, request, sink.keepsAlpha(), progress, add, &why)) {
            *error = QStringLiteral("cannot read picture: %1").arg(QString::fromStdString(why));
            sink.removeWritten();
            return false;
        }
        const std::uint32_t empty
            = sink.keepsAlpha() ? 0 : OpaqueArgb(request.background.color.value_or(kWhite));
        sink.finish(empty);
    } catch (...) {
        sink.removeWritten();
        throw;
    }
    return true;
}

} // namespace

QString FrameFileName(
    const QString& input, const QString& output, std::int32_t index, std::int32_t count)
{
    const int digits = std::max(4, int(QString::number(count).size()));
    return QDir(QFileInfo(output).path())
        .filePath(QStringLiteral("%1-%2.%3")
                      .arg(QFileInfo(input).completeBaseName())
                      .arg(index + 1, digits, 10, QLatin1Char('0'))
                      .arg(QFileInfo(output).suffix()));
}

void PlanFrames(FilePlan& plan)
{
    plan.fixedBytes = OutputOf(plan) == FramesOut::Gif ? kGifFixedBytes : kFormatsFixedBytes;
    plan.bytesPerPixel = kFramesBytesPerPixel;
    if (!plan.file)
        return;
    unsigned char start[6] = {};
    if (::pread(plan.file->handle(), start, sizeof start, 0) != sizeof start
        || !GifFrames::HasSignature(start, sizeof start)) {
        plan.openError = QStringLiteral("not a GIF file (--frames reads animated GIFs only)");
        return;
    }
    auto animation = std::make_unique<GifFrames>(plan.file->handle());
    std::string why;
    if (!animation->scan(kMaxOutlinePixels, &why)) {
        plan.openError = QString::fromStdString(why);
        return;
    }
    plan.size = QSize(animation->width(), animation->height());
    plan.animation = std::move(animation);
    if (OutputOf(plan) == FramesOut::Sheet) {
        const auto [columns, rows] = SheetCells(plan);
        const std::uint64_t sheet = std::uint64_t(columns * (plan.size.width() + 2 * plan.margin))
            * std::uint64_t(rows * (plan.size.height() + 2 * plan.margin));
        plan.fixedBytes += std::min<std::uint64_t>(sheet, UINT64_MAX / 16) * kSheetBytesPerPixel;
    }
}

bool RunFrames(FilePlan& plan, const ProgressSink& progress, QString* error)
{
    if (!plan.animation) {
        *error = QStringLiteral("cannot read picture: %1").arg(plan.openError);
        return false;
    }
    try {
        return OutlineFrames(plan, progress, error);
    } catch (const std::length_error&) {
        *error = QStringLiteral("a %1 picture is too large for this outline")
                     .arg(Dimensions(plan.size.width(), plan.size.height()));
    } catch (const std::bad_alloc&) {
        *error = NotEnoughMemoryFor(plan.size.width(), plan.size.height());
    }
    return false;
}
