// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The first frame of a GIF as Qt's reader lays it out, read from the file's own bytes.
//
// Qt's GIF reader (6.4) starts the first frame by filling the whole logical screen with the colour
// of the transparent index (when the frame has one) or of the screen's background index, unless
// the frame covers the screen. It looks that colour up in the frame's local colour table when the
// frame has one, but at that point the local table has been allocated and not yet read: the
// uncovered part of the screen (and any part of the frame its data never reaches) comes out as
// whatever the heap held. Without a local table the same lookup goes to the global table and is
// well defined. fix() refills exactly the pixels that the reader's fill left standing
// with the colour the reader itself uses in that well-defined case, i.e. what the same file
// decodes to with its local table removed, so every decode gives the same bytes and agrees with
// the no-local-table twin. The pixels the frame's data writes are left as Qt decoded them.
// (Internal to decode/: the decoder uses it for every GIF it reads.)
class GifFirstFrame
{
public:
    explicit GifFirstFrame(const QByteArray& bytes)
        : data_(reinterpret_cast<const uchar*>(bytes.constData()))
        , size_(bytes.size())
    {
        parse();
    }

    // Refills the pixels of `image` (as decoded by Qt from the same bytes) that nobody wrote.
    void fix(QImage& image) const
    {
        if (!needsFix_ || image.width() != screenWidth_ || image.height() != screenHeight_
            || (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32))
            return;
        const std::vector<int> ends = writtenEnds(image.height());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const int from = std::clamp(left_, 0, image.width());
            const int to = std::clamp(ends[std::size_t(y)], from, image.width());
            std::fill(line, line + from, fill_);
            std::fill(line + to, line + image.width(), fill_);
        }
    }

    // The picture size the reader gives (its logical screen after its own corrections); invalid
    // when the bytes do not get as far as the first frame.
    QSize size() const { return sizeKnown_ ? QSize(screenWidth_, screenHeight_) : QSize(); }

private:
    static constexpr QRgb kTransparent = 0x00FFFFFF; // the reader's "no colour"
    static constexpr int kMaxLzwBits = 12;

    int byte(qsizetype at) const { return at < size_ ? data_[at] : -1; }
    int word(qsizetype at) const { return at + 1 < size_ ? data_[at] | data_[at + 1] << 8 : -1; }

    // Skips data sub-blocks from `at`; returns the position after the terminator or -1.
    qsizetype skipBlocks(qsizetype at) const
    {
        while (at < size_) {
            const int n = data_[at];
            at += 1 + n;
            if (n == 0)
                return at;
        }
        return -1;
    }

    void parse()
    {
        if (size_ < 13 || std::memcmp(data_, "GIF8", 4) != 0)
            return;
        int screenWidth = word(6), screenHeight = word(8);
        const int flags = byte(10);
        const bool globalMap = (flags & 0x80) != 0;
        const int globalCount = 2 << (flags & 7);
        const int background = globalMap ? byte(11) : -1;
        qsizetype at = 13;
        std::vector<QRgb> global;
        if (globalMap) {
            if (at + 3 * globalCount > size_)
                return;
            global.resize(std::size_t(globalCount) + 1, kTransparent);
            for (int i = 0; i < globalCount; ++i, at += 3)
                global[std::size_t(i)] = qRgb(data_[at], data_[at + 1], data_[at + 2]);
        }
        int transparent = -1;
        // The reader keeps the bytes of a block in a small buffer that it does not clear between
        // blocks: a control block shorter than usual takes its flags and transparent index from
        // what the logical screen, the global colour table or an earlier block left there. That
        // buffer as the reader fills it (-1: never written).
        int held[16];
        std::fill(std::begin(held), std::end(held), -1);
        auto keep = [&](qsizetype from, int count) {
            for (int k = 0; k < count; ++k)
                held[k] = byte(from + k);
        };
        keep(6, 7); // the screen descriptor
        if (globalMap)
            keep(at - 3, 3); // each colour of the global table in turn: the last one stays
        for (;;) {
            const int introducer = byte(at++);
            if (introducer == '!') {
                const int label = byte(at++);
                if (label == 0xF9 || label == 0xFF) {
                    const int size = byte(at);
                    if (size < 0)
                        return;
                    // The block's size byte and as much of the block as the reader keeps.
                    if (label == 0xF9) {
                        keep(at, std::min(size + 1, 5));
                        transparent = (held[1] & 1) ? held[4] : -1;
                    } else {
                        keep(at, std::min(size + 1, 11));
                        bool netscape = true;
                        for (int k = 0; k < 8; ++k)
                            netscape = netscape && held[1 + k] == "NETSCAPE"[k];
                        // Its first data block goes into the buffer too.
                        const qsizetype next = at + 1 + size;
                        if (netscape && byte(next) > 0)
                            keep(next + 1, std::min(byte(next), 3));
                    }
                    // The reader takes this first block whole, even one of no bytes, and only
                    // then looks for the terminator.
                    at += 1 + size;
                }
                at = skipBlocks(at);
                if (at < 0)
                    return;
                continue;
            }
            if (introducer != ',')
                return; // the end, or something the reader stops at
            break;
        }
        if (at + 9 > size_)
            return;
        left_ = word(at);
        const int top = word(at + 2);
        width_ = word(at + 4);
        const int height = word(at + 6);
        const int frameFlags = byte(at + 8);
        at += 9;
        // The reader's corrections of the logical screen, in its order.
        if (screenWidth / 10 > std::max(width_, 16384))
            screenWidth = -1;
        if (screenHeight / 10 > std::max(height, 16384))
            screenHeight = -1;
        if (screenWidth <= 0)
            screenWidth = left_ + width_;
        if (screenHeight <= 0)
            screenHeight = top + height;
        screenWidth_ = screenWidth;
        screenHeight_ = screenHeight;
        sizeKnown_ = true;

        const bool localMap = (frameFlags & 0x80) != 0;
        const bool covers
            = left_ == 0 && top == 0 && width_ >= screenWidth && height >= screenHeight;
        if (!localMap || covers || (transparent < 0 && background < 0))
            return; // filled from the global table, or not at all (the memory is zeroed then)
        const int localCount = 2 << (frameFlags & 7);
        at += 3 * qsizetype(localCount);

        // The colour the reader looks up in the global table when the frame has no local one.
        auto color = [&](int index) {
            if (index > globalCount)
                return kTransparent;
            const QRgb c = global.empty() ? 0 : global[std::size_t(index)];
            return index == transparent ? c & kTransparent : c;
        };
        fill_ = transparent >= 0 ? color(transparent) : color(background);
        top_ = top;
        height_ = height;
        interlaced_ = (frameFlags & 0x40) != 0;
        transparent_ = transparent;
        pixels_ = lzwPixelCount(at);
        needsFix_ = true;
    }

    // How many pixels the frame's LZW data gives, counted the way the reader decodes it: the same
    // code table (4096 entries; a code past it, or past the entries defined so far, is one the
    // reader stops at), the same stack limit and the same stops, so that a corrupt stream ends
    // where the reader's writing ends. Every code is bounded before it indexes the table.
    std::int64_t lzwPixelCount(qsizetype at) const
    {
        const int minimum = byte(at++);
        if (minimum < 0 || minimum > kMaxLzwBits)
            return 0;
        constexpr int kTableSize = 1 << kMaxLzwBits;
        constexpr std::int64_t kStackSize = 2 * kTableSize; // the reader's stack limit
        const int clear = 1 << minimum;
        const int end = clear + 1;
        int codeSize = minimum + 1;
        int maxCodeSize = 2 * clear;
        int maxCode = clear + 2;
        // Each code's prefix code, as the reader's table holds it; entries from clear + 2 up to
        // maxCode are defined, the reader never looks at the others.
        std::vector<int> prefix(kTableSize, 0);
        bool needFirst = true;
        int oldCode = 0;
        std::int64_t count = 0;
        std::uint64_t accum = 0;
        int bits = 0;
        while (at < size_) {
            const int n = data_[at++];
            if (n == 0)
                break;
            for (int k = 0; k < n && at < size_; ++k, ++at) {
                accum |= std::uint64_t(data_[at]) << bits;
                bits += 8;
                while (bits >= codeSize) {
                    const int code = int(accum & ((1u << codeSize) - 1));
                    accum >>= codeSize;
                    bits -= codeSize;
                    if (code == clear) {
                        if (!needFirst) {
                            codeSize = minimum + 1;
                            maxCodeSize = 2 * clear;
                            maxCode = clear + 2;
                        }
                        needFirst = true;
                        continue;
                    }
                    if (code == end)
                        return count;
                    if (needFirst) {
                        ++count; // any code, as the reader takes it
                        oldCode = code;
                        needFirst = false;
                        continue;
                    }
                    // The reader's walk down the prefixes; it writes the pixels only once the
                    // walk has ended well.
                    std::int64_t pushed = 0;
                    int walk = code;
                    if (walk >= maxCode) {
                        ++pushed;
                        walk = oldCode;
                    }
                    while (walk >= clear + 2) {
                        if (walk >= maxCode)
                            return count;
                        ++pushed;
                        const int next = prefix[std::size_t(walk)];
                        if (next == walk || pushed >= kStackSize)
                            return count;
                        walk = next;
                    }
                    count += pushed + 1;
                    if (maxCode < kTableSize) {
                        prefix[std::size_t(maxCode)] = oldCode;
                        ++maxCode;
                        if (maxCode >= maxCodeSize && maxCodeSize < kTableSize) {
                            maxCodeSize *= 2;
                            ++codeSize;
                        }
                    }
                    oldCode = code;
                }
            }
        }
        return count;
    }

    // For every row of the screen, the end of the run of pixels from left_ that the frame's
    // data writes (left_ itself: none), following the reader's row order and, for interlaced
    // frames without transparency, its copying of each row into the rows below.
    std::vector<int> writtenEnds(int imageHeight) const
    {
        std::vector<int> ends(std::size_t(screenHeight_), left_);
        if (width_ <= 0 || left_ >= screenWidth_)
            return ends;
        const int right = std::max(0, std::min(left_ + width_, screenWidth_) - 1);
        const int bottom = std::max(0, std::min(top_ + height_, screenHeight_) - 1);
        const int rowEnd = right + 1;
        const std::int64_t rows = pixels_ / width_;
        const int partial = int(pixels_ % width_);
        int y = top_;
        int pass = interlaced_ ? 1 : 0;
        auto mark = [&](int row, int end) {
            if (row >= 0 && row < screenHeight_ && row < imageHeight)
                ends[std::size_t(row)] = std::max(ends[std::size_t(row)], end);
        };
        for (std::int64_t r = 0; r < rows && y < screenHeight_; ++r) {
            mark(y, rowEnd);
            // The reader's next row.
            auto copyDown = [&](int most) {
                if (transparent_ >= 0)
                    return;
                for (int i = 1; i <= std::min(most, bottom - y); ++i)
                    mark(y + i, rowEnd);
            };
            switch (pass) {
            case 0:
                ++y;
                break;
            case 1:
                copyDown(7);
                y += 8;
                if (y > bottom) {
                    pass = 2;
                    y = top_ + 4;
                    if (y > bottom) {
                        pass = 3;
                        y = top_ + 2;
                        if (y > bottom) {
                            pass = 0;
                            y = top_ + 1;
                        }
                    }
                }
                break;
            case 2:
                copyDown(3);
                y += 8;
                if (y > bottom) {
                    pass = 3;
                    y = top_ + 2;
                    if (y > bottom) {
                        pass = 4;
                        y = top_ + 1;
                    }
                }
                break;
            case 3:
                copyDown(1);
                y += 4;
                if (y > bottom) {
                    pass = 4;
                    y = top_ + 1;
                }
                break;
            default:
                y += 2;
                break;
            }
        }
        if (partial > 0 && y < screenHeight_)
            mark(y, std::min(left_ + partial, rowEnd));
        return ends;
    }

    const uchar* data_;
    qsizetype size_;
    bool sizeKnown_ = false;
    bool needsFix_ = false;
    int screenWidth_ = 0, screenHeight_ = 0;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool interlaced_ = false;
    int transparent_ = -1;
    QRgb fill_ = 0;
    std::int64_t pixels_ = 0;
};
