// SPDX-License-Identifier: MIT
#include "export/gifwriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

struct GifWriter::Sink
{
    OutputFile& out;
    std::optional<OutputFailure> failure;
};

namespace {

int WriteBytes(GifFileType* gif, const GifByteType* data, int size)
{
    auto& sink = *static_cast<GifWriter::Sink*>(gif->UserData);
    if (sink.failure)
        return 0;
    try {
        sink.out.write(data, std::size_t(size));
        return size;
    } catch (const OutputFailure& e) {
        sink.failure.emplace(e);
    } catch (...) {
        sink.failure.emplace(OutputFailure::Kind::Write, ENOMEM, sink.out.name());
    }
    return 0;
}

GifFileType* Gif(void* gif) { return static_cast<GifFileType*>(gif); }

// The colours of a frame and their indices: an open-addressed table of at most kMaxColors opaque
// 0xAARRGGBB words (never 0, which marks a free slot).
class ColorTable
{
public:
    static constexpr int kMaxColors = 256;

    void clear()
    {
        keys_.fill(0);
        count_ = 0;
    }
    // The index of `color`, or -1.
    int find(std::uint32_t color) const
    {
        for (std::size_t at = Hash(color);; at = (at + 1) & kMask) {
            if (keys_[at] == color)
                return values_[at];
            if (keys_[at] == 0)
                return -1;
        }
    }
    // Adds `color` with `index`; false when the table is full.
    bool add(std::uint32_t color, int index)
    {
        if (count_ == kMaxColors)
            return false;
        std::size_t at = Hash(color);
        while (keys_[at] != 0 && keys_[at] != color)
            at = (at + 1) & kMask;
        if (keys_[at] == 0)
            ++count_;
        keys_[at] = color;
        values_[at] = std::uint8_t(index);
        return true;
    }
    int count() const { return count_; }

private:
    static constexpr std::size_t kSlots = 1024; // four times the colours: short probes
    static constexpr std::size_t kMask = kSlots - 1;
    static std::size_t Hash(std::uint32_t c) { return (c * 2654435761u) >> 22; }

    std::array<std::uint32_t, kSlots> keys_ {};
    std::array<std::uint8_t, kSlots> values_ {};
    int count_ = 0;
};

// A giflib colour map of `colors` (padded to a power of two, as GIF wants).
ColorMapObject* MakeMap(const std::vector<std::uint32_t>& colors)
{
    int size = 2;
    while (size < int(colors.size()))
        size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (!map)
        throw std::bad_alloc();
    for (int i = 0; i < size; ++i) {
        const std::uint32_t c = i < int(colors.size()) ? colors[std::size_t(i)] : 0;
        map->Colors[i] = { GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c) };
    }
    return map;
}

struct MapDeleter
{
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using MapPointer = std::unique_ptr<ColorMapObject, MapDeleter>;

} // namespace

GifWriter::GifWriter(OutputFile& out, std::int32_t width, std::int32_t height,
    const std::vector<std::uint32_t>& globalColors, std::int32_t loopCount)
    : sink_(new Sink { out, std::nullopt })
    , width_(width)
    , height_(height)
    , row_(std::size_t(width))
{
    int error = 0;
    GifFileType* gif = EGifOpen(sink_.get(), WriteBytes, &error);
    if (!gif)
        throw std::bad_alloc();
    gif_ = gif;
    EGifSetGifVersion(gif, true);
    // Only distinct colours count; the first index of a colour is the one frames use.
    ColorTable seen;
    for (const std::uint32_t c : globalColors) {
        const std::uint32_t opaque = c | 0xFF000000u;
        if (global_.size() < 256 && seen.find(opaque) < 0) {
            seen.add(opaque, int(global_.size()));
            global_.push_back(opaque);
        }
    }
    if (global_.size() < 256) {
        globalTransparent_ = int(global_.size());
        global_.push_back(0xFF000000u);
    }
    const MapPointer map(MakeMap(global_));
    auto check = [this](int result) {
        if (result == GIF_ERROR) {
            if (sink_->failure)
                throw *sink_->failure;
            throw OutputFailure(
                OutputFailure::Kind::Write, GifErrorString(Gif(gif_)->Error), 0, sink_->out.name());
        }
    };
    check(EGifPutScreenDesc(gif, width, height, 8, 0, map.get()));
    if (loopCount >= 0) {
        const GifByteType loops[3]
            = { 1, GifByteType(loopCount & 0xFF), GifByteType(loopCount >> 8 & 0xFF) };
        check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
        check(EGifPutExtensionBlock(gif, 3, loops));
        check(EGifPutExtensionTrailer(gif));
    }
}

GifWriter::~GifWriter()
{
    if (gif_) {
        // Nothing more reaches the output: the sink refuses once it is marked failed.
        if (!sink_->failure)
            sink_->failure.emplace(OutputFailure::Kind::Write, "unfinished", 0, sink_->out.name());
        int error = 0;
        EGifCloseFile(Gif(gif_), &error);
    }
}

std::int32_t GifWriter::addFrame(const std::uint32_t* argb, std::int32_t delay)
{
    GifFileType* gif = Gif(gif_);
    auto check = [this, gif](int result) {
        if (result == GIF_ERROR) {
            if (sink_->failure)
                throw *sink_->failure;
            throw OutputFailure(
                OutputFailure::Kind::Write, GifErrorString(gif->Error), 0, sink_->out.name());
        }
    };
    const std::size_t pixels = std::size_t(width_) * std::size_t(height_);
    // Which map: the global one when it holds every colour, else the frame's own colours, else
    // a quantised map.
    ColorTable table;
    for (std::size_t i = 0; i < global_.size(); ++i)
        if (int(i) != globalTransparent_)
            table.add(global_[i], int(i));
    bool transparency = false;
    bool inGlobal = true;
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < pixels && inGlobal; ++i) {
        const std::uint32_t c = argb[i];
        if ((c >> 24) == 0) {
            transparency = true;
            inGlobal = globalTransparent_ >= 0;
        } else if ((c | 0xFF000000u) != last) {
            last = c | 0xFF000000u;
            inGlobal = table.find(last) >= 0;
        }
    }
    std::vector<std::uint32_t> local;
    int transparent = globalTransparent_;
    std::int32_t quantisedFrom = 0;
    std::vector<GifByteType> quantised; // the whole frame's indices, when quantised
    if (!inGlobal) {
        table.clear();
        transparency = false;
        bool fits = true;
        last = 0;
        int colours = 0; // counted up to the first that does not fit
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint32_t c = argb[i];
            if ((c >> 24) == 0) {
                transparency = true;
                continue;
            }
            const std::uint32_t opaque = c | 0xFF000000u;
            if (opaque == last || !fits)
                continue;
            last = opaque;
            if (table.find(opaque) >= 0)
                continue;
            ++colours;
            if (!table.add(opaque, int(local.size())))
                fits = false;
            else
                local.push_back(opaque);
        }
        if (fits && transparency && local.size() == 256)
            fits = false;
        if (fits) {
            transparent = transparency ? int(local.size()) : -1;
            if (transparency)
                local.push_back(0xFF000000u);
        } else {
            // Too many colours for a GIF frame: quantised, transparency kept in a slot of its own.
            const int wanted = transparency ? 255 : 256;
            std::vector<GifByteType> red(pixels), green(pixels), blue(pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                red[i] = GifByteType(argb[i] >> 16);
                green[i] = GifByteType(argb[i] >> 8);
                blue[i] = GifByteType(argb[i]);
            }
            quantised.resize(pixels);
            std::vector<GifColorType> map(256);
            int size = wanted;
            if (GifQuantizeBuffer(unsigned(width_), unsigned(height_), &size, red.data(),
                    green.data(), blue.data(), quantised.data(), map.data())
                == GIF_ERROR)
                throw std::bad_alloc();
            local.clear();
            for (int i = 0; i < size; ++i)
                local.push_back(0xFF000000u | std::uint32_t(map[std::size_t(i)].Red) << 16
                    | std::uint32_t(map[std::size_t(i)].Green) << 8 | map[std::size_t(i)].Blue);
            transparent = transparency ? int(local.size()) : -1;
            if (transparency) {
                local.push_back(0xFF000000u);
                for (std::size_t i = 0; i < pixels; ++i)
                    if ((argb[i] >> 24) == 0)
                        quantised[i] = GifByteType(transparent);
            }
            quantisedFrom = std::max(colours, 257);
        }
    }
    GraphicsControlBlock control {};
    // Every frame is cleared before the next, whose transparent pixels then show transparency
    // rather than this frame; its opaque pixels cover the rest.
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.UserInputFlag = false;
    control.DelayTime = std::clamp(delay, 0, 0xFFFF);
    control.TransparentColor = transparency ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension));
    const MapPointer map(local.empty() ? nullptr : MakeMap(local));
    // giflib forgets (without freeing) the last frame's local map when a frame has none.
    if (!map && gif->Image.ColorMap) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    check(EGifPutImageDesc(gif, 0, 0, width_, height_, false, map.get()));
    for (std::int32_t y = 0; y < height_; ++y) {
        const std::uint32_t* in = argb + std::size_t(y) * std::size_t(width_);
        if (!quantised.empty()) {
            check(
                EGifPutLine(gif, quantised.data() + std::size_t(y) * std::size_t(width_), width_));
            continue;
        }
        last = 0;
        int index = 0;
        for (std::int32_t x = 0; x < width_; ++x) {
            const std::uint32_t c = in[x];
            if ((c >> 24) == 0) {
                row_[std::size_t(x)] = GifByteType(transparent);
                continue;
            }
            const std::uint32_t opaque = c | 0xFF000000u;
            if (opaque != last) {
                last = opaque;
                index = table.find(opaque);
            }
            row_[std::size_t(x)] = GifByteType(index);
        }
        check(EGifPutLine(gif, row_.data(), width_));
    }
    return quantisedFrom;
}

void GifWriter::finish()
{
    int error = 0;
    GifFileType* gif = Gif(gif_);
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        if (sink_->failure)
            throw *sink_->failure;
        throw OutputFailure(
            OutputFailure::Kind::Write, GifErrorString(error), 0, sink_->out.name());
    }
}
