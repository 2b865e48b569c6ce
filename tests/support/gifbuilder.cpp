// SPDX-License-Identifier: MIT
#include "tests/support/gifbuilder.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace giftest {

namespace {

int Append(GifFileType* gif, const GifByteType* data, int size)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
    return size;
}

ColorMapObject* MapOf(const std::vector<std::uint32_t>& colors)
{
    if (colors.empty())
        return nullptr;
    int size = 2;
    while (size < int(colors.size()))
        size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    for (int i = 0; i < size; ++i) {
        const std::uint32_t c = i < int(colors.size()) ? colors[std::size_t(i)] : 0;
        map->Colors[i] = { GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c) };
    }
    return map;
}

void Check(int result)
{
    if (result == GIF_ERROR)
        throw std::runtime_error("giflib could not encode the test GIF");
}

} // namespace

Frame FrameOf(std::int32_t left, std::int32_t top, const QStringList& rows, const char* letters)
{
    Frame f;
    f.left = left;
    f.top = top;
    f.height = std::int32_t(rows.size());
    f.width = rows.isEmpty() ? 0 : std::int32_t(rows.first().size());
    for (const QString& row : rows)
        for (const QChar c : row) {
            const char* at = std::strchr(letters, c.toLatin1());
            f.indices.push_back(std::uint8_t(at ? at - letters : 0));
        }
    return f;
}

QByteArray BuildGif(const Animation& a)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, Append, &error);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MapOf(a.globalColors);
    Check(EGifPutScreenDesc(gif, a.width, a.height, 8, 0, global));
    GifFreeMapObject(global);
    if (a.loopCount >= 0) {
        const GifByteType loops[3]
            = { 1, GifByteType(a.loopCount & 0xFF), GifByteType(a.loopCount >> 8) };
        Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
        Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
        Check(EGifPutExtensionBlock(gif, 3, loops));
        Check(EGifPutExtensionTrailer(gif));
    }
    for (const Frame& f : a.frames) {
        if (f.control) {
            GraphicsControlBlock control {};
            control.DisposalMode = f.disposal;
            control.DelayTime = f.delay;
            control.TransparentColor = f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent;
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension));
        }
        ColorMapObject* local = MapOf(f.localColors);
        // giflib forgets (without freeing) the last frame's local map when a frame has none.
        if (!local && gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        Check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local));
        GifFreeMapObject(local);
        std::vector<int> order;
        if (f.interlaced) {
            for (const auto& [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
                for (int y = start; y < f.height; y += step)
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (const int y : order) {
            std::vector<GifPixelType> row(f.indices.begin() + std::ptrdiff_t(y) * f.width,
                f.indices.begin() + std::ptrdiff_t(y + 1) * f.width);
            Check(EGifPutLine(gif, row.data(), f.width));
        }
    }
    Check(EGifCloseFile(gif, &error));
    return bytes;
}

qsizetype FrameDataOffset(const QByteArray& bytes, int index)
{
    auto byte = [&bytes](qsizetype at) { return at < bytes.size() ? int(uchar(bytes[at])) : -1; };
    qsizetype at = 13;
    if (byte(10) & 0x80)
        at += 3 * (2 << (byte(10) & 7));
    int frame = 0;
    while (at < bytes.size()) {
        const int introducer = byte(at++);
        if (introducer == 0x21) {
            ++at; // the label
            while (byte(at) > 0)
                at += 1 + byte(at);
            ++at;
        } else if (introducer == 0x2C) {
            const int flags = byte(at + 8);
            at += 9;
            if (flags & 0x80)
                at += 3 * (2 << (flags & 7));
            if (frame++ == index)
                return at;
            ++at; // the code size
            while (byte(at) > 0)
                at += 1 + byte(at);
            ++at;
        } else {
            return -1;
        }
    }
    return -1;
}

} // namespace giftest
