// SPDX-License-Identifier: MIT
#include "decode/gifframes.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

struct GifFrames::Source
{
    int fd = -1;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t offset = 0; // where giflib reads next
};

namespace {

// giflib's read function: as many bytes as asked for, fewer only at the end of the bytes or on a
// read error, which giflib takes for the file ending early.
int ReadBytes(GifFileType* gif, GifByteType* into, int wanted)
{
    auto& source = *static_cast<GifFrames::Source*>(gif->UserData);
    if (wanted <= 0)
        return 0;
    if (source.fd < 0) {
        const std::size_t left
            = source.offset < source.size ? source.size - std::size_t(source.offset) : 0;
        const std::size_t n = std::min(left, std::size_t(wanted));
        std::memcpy(into, source.data + source.offset, n);
        source.offset += n;
        return int(n);
    }
    int done = 0;
    while (done < wanted) {
        const ssize_t got
            = ::pread(source.fd, into + done, std::size_t(wanted - done), off_t(source.offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += int(got);
        source.offset += std::uint64_t(got);
    }
    return done;
}

GifFileType* Gif(void* gif) { return static_cast<GifFileType*>(gif); }

std::string Frame(std::int32_t index) { return "frame " + std::to_string(index + 1); }

// Whether giflib has read every byte there is: a failure there is the file ending early, whatever
// record giflib was reading.
bool AtEnd(const GifFrames::Source& source)
{
    if (source.fd < 0)
        return source.offset >= source.size;
    struct stat st = {};
    return ::fstat(source.fd, &st) == 0 && std::uint64_t(st.st_size) <= source.offset;
}

// giflib's error in the program's words.
std::string ErrorText(int error, const std::string& where, const GifFrames::Source& source)
{
    if (error != D_GIF_ERR_NOT_GIF_FILE && AtEnd(source))
        return "the file ends early (" + where + ")";
    switch (error) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
        return "the file ends early (" + where + ")";
    case D_GIF_ERR_NOT_GIF_FILE:
        return "not a GIF file";
    case D_GIF_ERR_NO_SCRN_DSCR:
    case D_GIF_ERR_NO_IMAG_DSCR:
    case D_GIF_ERR_WRONG_RECORD:
        return "the file is damaged (" + where + ")";
    case D_GIF_ERR_IMAGE_DEFECT:
    case D_GIF_ERR_DATA_TOO_BIG:
        return "the image data of " + where + " is damaged";
    case D_GIF_ERR_NOT_ENOUGH_MEM:
        return "not enough memory (" + where + ")";
    default:
        break;
    }
    const char* text = GifErrorString(error);
    return std::string(text ? text : "unknown GIF error") + " (" + where + ")";
}

std::string Dimensions(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + " × " + std::to_string(height);
}

// The NETSCAPE2.0 (or ANIMEXTS1.0) application block's loop count, from its first sub-block
// after the name; -1 when the block is another application's.
int LoopCountOf(const GifByteType* name, const GifByteType* data)
{
    if (name[0] != 11
        || (std::memcmp(name + 1, "NETSCAPE2.0", 11) != 0
            && std::memcmp(name + 1, "ANIMEXTS1.0", 11) != 0))
        return -1;
    if (!data || data[0] < 3 || data[1] != 1)
        return -1;
    return data[2] | data[3] << 8;
}

} // namespace

GifFrames::GifFrames(int fd)
    : source_(std::make_unique<Source>())
{
    source_->fd = fd;
}

GifFrames::GifFrames(const unsigned char* data, std::size_t size)
    : source_(std::make_unique<Source>())
{
    source_->data = data;
    source_->size = size;
}

GifFrames::~GifFrames() { close(); }

bool GifFrames::HasSignature(const unsigned char* start, std::size_t size)
{
    return size >= 6
        && (std::memcmp(start, "GIF87a", 6) == 0 || std::memcmp(start, "GIF89a", 6) == 0);
}

void GifFrames::close()
{
    if (gif_) {
        int error = 0;
        DGifCloseFile(Gif(gif_), &error);
        gif_ = nullptr;
    }
}

bool GifFrames::open(std::string* why)
{
    close();
    source_->offset = 0;
    int error = 0;
    GifFileType* gif = DGifOpen(source_.get(), ReadBytes, &error);
    if (!gif) {
        *why = ErrorText(error, "in its header", *source_);
        return false;
    }
    gif_ = gif;
    return true;
}

bool GifFrames::scan(std::uint64_t maxPixels, std::string* why)
{
    if (!open(why))
        return false;
    GifFileType* gif = Gif(gif_);
    width_ = gif->SWidth;
    height_ = gif->SHeight;
    if (width_ <= 0 || height_ <= 0) {
        *why = "the GIF's screen has no pixels (" + Dimensions(width_, height_) + ")";
        return false;
    }
    if (std::uint64_t(width_) * std::uint64_t(height_) > maxPixels) {
        *why = "a " + Dimensions(width_, height_) + " animation is too large for this outline";
        return false;
    }
    global_.clear();
    if (const ColorMapObject* map = gif->SColorMap)
        for (int i = 0; i < map->ColorCount; ++i)
            global_.push_back(0xFF000000u | std::uint32_t(map->Colors[i].Red) << 16
                | std::uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue);
    frameCount_ = 0;
    loopCount_ = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        const std::string where = frameCount_ == 0 ? std::string("before the first frame")
                                                   : "after " + Frame(frameCount_ - 1);
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            *why = ErrorText(gif->Error, where, *source_);
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                *why = ErrorText(gif->Error, where, *source_);
                return false;
            }
            // A copy of the name block: giflib reuses its buffer for the next sub-block.
            GifByteType name[12] = {};
            if (block)
                std::memcpy(name, block, std::min<std::size_t>(sizeof name, block[0] + 1u));
            bool first = true;
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    *why = ErrorText(gif->Error, where, *source_);
                    return false;
                }
                if (code == APPLICATION_EXT_FUNC_CODE && first && name[0] != 0) {
                    const int loops = LoopCountOf(name, block);
                    if (loops >= 0)
                        loopCount_ = loops;
                }
                first = false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) {
            *why = "the file is damaged (" + where + ")";
            return false;
        }
        const std::string frame = Frame(frameCount_);
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            *why = ErrorText(gif->Error, frame, *source_);
            return false;
        }
        const GifImageDesc& d = gif->Image;
        const bool hasMap = d.ColorMap != nullptr || gif->SColorMap != nullptr;
        const std::int64_t left = d.Left, top = d.Top, w = d.Width, h = d.Height;
        // giflib keeps a record of every frame it has read; none is needed here.
        GifFreeSavedImages(gif);
        gif->ImageCount = 0;
        if (!hasMap) {
            *why = frame + " has no colour map (none of its own and no global one)";
            return false;
        }
        if (w <= 0 || h <= 0) {
            *why = frame + " has no pixels (" + Dimensions(w, h) + ")";
            return false;
        }
        if (left >= width_ || top >= height_) {
            *why = frame + " (" + Dimensions(w, h) + " at " + std::to_string(left) + ", "
                + std::to_string(top) + ") lies wholly outside the " + Dimensions(width_, height_)
                + " screen";
            return false;
        }
        // The pixel data, skipped undecoded.
        int codeSize = 0;
        GifByteType* code = nullptr;
        if (DGifGetCode(gif, &codeSize, &code) == GIF_ERROR) {
            *why = ErrorText(gif->Error, frame, *source_);
            return false;
        }
        while (code) {
            if (DGifGetCodeNext(gif, &code) == GIF_ERROR) {
                *why = ErrorText(gif->Error, frame, *source_);
                return false;
            }
        }
        if (++frameCount_ > kMaxFrames) {
            *why = "more than " + std::to_string(kMaxFrames) + " frames";
            return false;
        }
    }
    if (frameCount_ == 0) {
        *why = "the GIF has no frames";
        return false;
    }
    // The decoding pass.
    if (!open(why))
        return false;
    canvas_.assign(std::size_t(width_) * std::size_t(height_), 0);
    composed_ = 0;
    disposal_ = 0;
    return true;
}

void GifFrames::dispose()
{
    if (drawn_.width <= 0 || drawn_.height <= 0)
        return;
    for (std::int32_t y = 0; y < drawn_.height; ++y) {
        std::uint32_t* row = canvas_.data() + std::size_t(drawn_.y + y) * std::size_t(width_)
            + std::size_t(drawn_.x);
        if (disposal_ == DISPOSE_BACKGROUND)
            std::fill(row, row + drawn_.width, 0u);
        else if (disposal_ == DISPOSE_PREVIOUS)
            std::copy_n(
                saved_.data() + std::size_t(y) * std::size_t(drawn_.width), drawn_.width, row);
    }
}

bool GifFrames::next(std::string* why)
{
    GifFileType* gif = Gif(gif_);
    if (composed_ > 0)
        dispose();
    const std::string frame = Frame(composed_);
    GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR };
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            *why = ErrorText(gif->Error, frame, *source_);
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type != EXTENSION_RECORD_TYPE) {
            // The file changed since scan().
            *why = "the file is damaged (" + frame + ")";
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            *why = ErrorText(gif->Error, frame, *source_);
            return false;
        }
        // The last control block before a frame is the frame's.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            DGifExtensionToGCB(block[0], block + 1, &control);
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                *why = ErrorText(gif->Error, frame, *source_);
                return false;
            }
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        *why = ErrorText(gif->Error, frame, *source_);
        return false;
    }
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0 || d.Left >= width_ || d.Top >= height_) {
        *why = "the file is damaged (" + frame + ")";
        return false;
    }
    const std::int32_t frameWidth = d.Width, frameHeight = d.Height;
    drawn_ = { d.Left, d.Top, std::min(frameWidth, width_ - d.Left),
        std::min(frameHeight, height_ - d.Top) };
    disposal_ = control.DisposalMode;
    delay_ = control.DelayTime;
    if (disposal_ == DISPOSE_PREVIOUS) {
        saved_.resize(std::size_t(drawn_.width) * std::size_t(drawn_.height));
        for (std::int32_t y = 0; y < drawn_.height; ++y)
            std::copy_n(canvas_.data() + std::size_t(drawn_.y + y) * std::size_t(width_)
                    + std::size_t(drawn_.x),
                drawn_.width, saved_.data() + std::size_t(y) * std::size_t(drawn_.width));
    }
    std::uint32_t colors[256];
    const int count = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < count; ++i)
        colors[i] = 0xFF000000u | std::uint32_t(map->Colors[i].Red) << 16
            | std::uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue;
    const int transparent = control.TransparentColor;
    row_.resize(std::size_t(frameWidth));
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1.
    static constexpr std::int32_t kStart[] = { 0, 4, 2, 1 };
    static constexpr std::int32_t kStep[] = { 8, 8, 4, 2 };
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::int32_t start = d.Interlace ? kStart[pass] : 0;
        const std::int32_t step = d.Interlace ? kStep[pass] : 1;
        for (std::int32_t y = start; y < frameHeight; y += step) {
            if (DGifGetLine(gif, row_.data(), frameWidth) == GIF_ERROR) {
                *why = ErrorText(gif->Error, frame, *source_);
                return false;
            }
            if (y >= drawn_.height)
                continue;
            std::uint32_t* out = canvas_.data() + std::size_t(drawn_.y + y) * std::size_t(width_)
                + std::size_t(drawn_.x);
            for (std::int32_t x = 0; x < drawn_.width; ++x) {
                const int index = row_[std::size_t(x)];
                if (index != transparent && index < count)
                    out[x] = colors[index];
            }
        }
    }
    ++composed_;
    return true;
}
