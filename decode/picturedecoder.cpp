// SPDX-License-Identifier: MIT
#include "decode/picturedecoder.h"

#include "core/largealloc.h"
#include "decode/filename.h"
#include "decode/plainbitmap.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Qt refuses images above 128 MB by default, less than an ordinary 6000 × 6000 photo needs.
// Allow pictures of a few hundred megapixels; the surface and the result double that.
constexpr int kAllocationLimitMb = 2048;

// Enough of a GIF's start to reach its first frame's descriptor behind a full global colour table
// and the usual extensions.
constexpr qint64 kGifHeaderPeek = 64 * 1024;
// Enough of a file's start for the other readers' headers (a JPEG's size comes after its EXIF
// data, which may hold a thumbnail).
constexpr qint64 kHeaderPeek = 256 * 1024;

// Some decoders leave pixels unwritten and report success: the BMP reader skips them on RLE delta
// escapes and a missing end-of-bitmap, and stops early in a truncated file. They decode into the
// image they are given when its size and format fit, so hand them one that is already zero (colour
// index 0, or black): skipped pixels then come out the same on every load instead of as whatever
// the memory held. Only within the reader's allocation limit, which the reader enforces itself.
QImage ZeroFilledTarget(QImageReader& reader)
{
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!size.isValid() || size.isEmpty() || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
        return {};
    // Zeroed memory that costs no pass of its own over the picture.
    struct Block
    {
        void* memory;
        std::size_t bytes;
    };
    Block* block = nullptr;
    try {
        block = new Block { nullptr, std::size_t(bytes) };
        block->memory = AllocateZeroed(block->bytes);
    } catch (const std::bad_alloc&) {
        delete block;
        return {};
    }
    QImage target(
        static_cast<uchar*>(block->memory), size.width(), size.height(), bytesPerLine, format,
        [](void* info) {
            auto* b = static_cast<Block*>(info);
            ReleaseZeroed(b->memory, b->bytes);
            delete b;
        },
        block);
    if (target.isNull()) {
        ReleaseZeroed(block->memory, block->bytes);
        delete block;
    }
    return target;
}

// An opaque 0xAARRGGBB as a ColorValue 0x00BBGGRR.
inline ColorValue FromOpaque(QRgb p)
{
    return (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
}

// A premultiplied pixel over the backdrop: c + b * (255 - a) / 255, rounded.
inline ColorValue OverBackdrop(QRgb p, ColorValue backdrop)
{
    const unsigned a = unsigned(qAlpha(p));
    if (a == 255)
        return FromOpaque(p);
    const unsigned k = 255 - a;
    auto over = [k](unsigned c, unsigned b) { return std::uint8_t(c + (b * k + 127) / 255); };
    return MakeColor(over(unsigned(qRed(p)), RedOf(backdrop)),
        over(unsigned(qGreen(p)), GreenOf(backdrop)), over(unsigned(qBlue(p)), BlueOf(backdrop)));
}

void OpaqueRow(const QRgb* in, ColorValue* out, int width)
{
    using V = std::uint32_t __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        V p;
        std::memcpy(&p, in + x, sizeof p);
        const V c = (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
        std::memcpy(out + x, &c, sizeof c);
    }
    for (; x < width; ++x)
        out[x] = FromOpaque(in[x]);
}

// A colour table as ColorValues, or empty when some pixel indexes past its end (those the
// general conversion handles).
std::vector<ColorValue> IndexedTable(const QImage& image, ColorValue backdrop)
{
    const QList<QRgb> colors = image.colorTable();
    if (colors.size() < 256) {
        uchar highest = 0;
        for (int y = 0; y < image.height(); ++y) {
            const uchar* in = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                highest = std::max(highest, in[x]);
        }
        if (highest >= colors.size())
            return {};
    }
    std::vector<ColorValue> table(256, 0);
    for (qsizetype i = 0; i < colors.size() && i < 256; ++i)
        table[std::size_t(i)] = OverBackdrop(qPremultiply(colors[i]), backdrop);
    return table;
}

// One row of `format` (one of those with a direct conversion) into ColorValues; `out` may be the
// row itself for the 32-bit formats.
void ConvertRow(QImage::Format format, const uchar* line, ColorValue* out, int width,
    const std::vector<ColorValue>& table, ColorValue backdrop)
{
    const auto* in = reinterpret_cast<const QRgb*>(line);
    switch (format) {
    case QImage::Format_RGB32:
        OpaqueRow(in, out, width);
        break;
    case QImage::Format_ARGB32:
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            out[x] = qAlpha(p) == 255 ? FromOpaque(p) : OverBackdrop(qPremultiply(p), backdrop);
        }
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        for (int x = 0; x < width; ++x)
            out[x] = table[line[x]];
        break;
    default: // premultiplied ARGB
        for (int x = 0; x < width; ++x)
            out[x] = OverBackdrop(in[x], backdrop);
        break;
    }
}

bool IsWord32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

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
        for (;;) {
            const int introducer = byte(at++);
            if (introducer == '!') {
                const int label = byte(at++);
                if (label == 0xF9 && byte(at) >= 4) {
                    transparent = (byte(at + 1) & 1) ? byte(at + 4) : -1;
                } else if (label == 0xF9) {
                    return; // a control block too short to tell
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

    // How many pixels the frame's LZW data gives, counted the way the reader decodes it.
    std::int64_t lzwPixelCount(qsizetype at) const
    {
        const int minimum = byte(at++);
        if (minimum < 0 || minimum > kMaxLzwBits)
            return 0;
        const int clear = 1 << minimum;
        const int end = clear + 1;
        int codeSize = minimum + 1;
        int maxCodeSize = 2 * clear;
        int maxCode = clear + 2;
        std::vector<std::int32_t> length(std::size_t(1) << kMaxLzwBits, 0);
        for (int i = 0; i < clear; ++i)
            length[std::size_t(i)] = 1;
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
                        if (code >= clear)
                            return count + 1; // the reader's table is undefined from here on
                        ++count;
                        oldCode = code;
                        needFirst = false;
                        continue;
                    }
                    const std::int32_t got = code >= maxCode ? length[std::size_t(oldCode)] + 1
                                                             : length[std::size_t(code)];
                    if (got <= 0)
                        return count; // a code the reader rejects
                    count += got;
                    if (maxCode < (1 << kMaxLzwBits)) {
                        length[std::size_t(maxCode)] = length[std::size_t(oldCode)] + 1;
                        ++maxCode;
                        if (maxCode >= maxCodeSize && maxCodeSize < (1 << kMaxLzwBits)) {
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

bool IsGif(QIODevice& device) { return device.peek(4) == QByteArrayLiteral("GIF8"); }

} // namespace

void RaiseReaderAllocationLimit()
{
    if (QImageReader::allocationLimit() < kAllocationLimitMb)
        QImageReader::setAllocationLimit(kAllocationLimitMb);
}

namespace {

// Reads the first image from `device` into `image`. With `into`, a picture of 32 bits per pixel is
// decoded straight into the (zeroed) memory of that surface when the reader allows it.
bool ReadImage(
    QIODevice& device, QImage& image, QString* error, PictureSurface* into, QSize* seen = nullptr)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    RaiseReaderAllocationLimit();

    // A GIF is read into memory first: its first frame is checked against its bytes afterwards.
    QByteArray gifBytes;
    QBuffer gifBuffer;
    QIODevice* source = &device;
    if (IsGif(device)) {
        gifBytes = device.readAll();
        gifBuffer.setBuffer(&gifBytes);
        gifBuffer.open(QIODevice::ReadOnly);
        source = &gifBuffer;
    }
    {
        QImageReader reader(source);
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        if (seen && size.isValid())
            *seen = size;
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        if (into && IsWord32(reader.imageFormat()) && size.isValid() && !size.isEmpty()
            && bytes <= qint64(QImageReader::allocationLimit()) * 1024 * 1024) {
            into->resizeForOverwrite(size.width(), size.height()); // fresh, so zero
            image = QImage(reinterpret_cast<uchar*>(into->data()), size.width(), size.height(),
                qsizetype(into->bytesPerLine()), reader.imageFormat());
        } else {
            image = ZeroFilledTarget(reader);
        }
        if (!reader.read(&image) || image.isNull()) {
            const QString why = reader.errorString();
            image = QImage();
            return fail(why.isEmpty() ? QStringLiteral("not a picture Qt can read") : why);
        }
    }
    if (!gifBytes.isEmpty())
        GifFirstFrame(gifBytes).fix(image);
    return true;
}

// The kind of a file that is not a regular file, for the refusal.
QString NotRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a picture file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a pipe (FIFO), not a picture file");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket, not a picture file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a picture file");
    return QStringLiteral("is not a regular file");
}

} // namespace

// One pass from the decoded rows into the surface for the usual formats; anything else goes
// through Qt's conversion to premultiplied ARGB first. The results are the same either way.
void ImageToSurface(const QImage& decoded, ColorValue backdrop, PictureSurface& surface)
{
    const int width = decoded.width();
    const int height = decoded.height();
    QImage converted;
    const QImage* image = &decoded;
    std::vector<ColorValue> table;
    QImage::Format format = decoded.format();
    if (format == QImage::Format_Indexed8) {
        table = IndexedTable(decoded, backdrop);
    } else if (format == QImage::Format_Grayscale8) {
        table.resize(256);
        for (unsigned g = 0; g < 256; ++g)
            table[g] = MakeColor(std::uint8_t(g), std::uint8_t(g), std::uint8_t(g));
    }
    const bool direct = IsWord32(format) || !table.empty();
    if (!direct) {
        converted = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image = &converted;
        format = QImage::Format_ARGB32_Premultiplied;
    }

    PictureSurface result;
    result.resizeForOverwrite(width, height);
    for (int y = 0; y < height; ++y)
        ConvertRow(format, image->constScanLine(y), result.row(y), width, table, backdrop);
    surface.takePicture(std::move(result));
}

bool OpenPictureFile(const QString& path, QFile& file, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (path.startsWith(QLatin1Char(':')) && QResource(path).isValid()) {
        file.setFileName(path); // built into the program
        return file.open(QIODevice::ReadOnly) || fail(file.errorString());
    }
    // Opened without waiting (a FIFO without a writer would block the open, a device may block
    // the first read), then checked on the descriptor itself, so that what is checked is what is
    // read: only a regular file is read.
    const QByteArray name = EncodeFileName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return fail(QStringLiteral("file not found"));
        // A socket cannot be opened at all (ENXIO); name it for what it is.
        struct stat st = {};
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(NotRegularReason(st.st_mode));
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        const QString why = S_ISREG(st.st_mode) || st.st_mode == 0
            ? QString::fromLocal8Bit(std::strerror(e))
            : NotRegularReason(st.st_mode);
        ::close(fd);
        return fail(why);
    }
    // A regular file never blocks; reads go on in the ordinary mode.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

QSize PictureHeaderSize(const QString& path)
{
    QFile file;
    if (!OpenPictureFile(path, file, nullptr))
        return {};
    return PictureHeaderSize(file);
}

QSize PictureHeaderSize(QIODevice& device)
{
    if (IsGif(device)) {
        // Qt's GIF reader does not tell its size before decoding.
        const QSize size = GifFirstFrame(device.peek(kGifHeaderPeek)).size();
        if (size.isValid())
            return size;
    }
    QSize size;
    if (device.isSequential()) {
        // What is read from a pipe is gone: ask about a copy of its start instead.
        QByteArray start = device.peek(kHeaderPeek);
        QBuffer buffer(&start);
        buffer.open(QIODevice::ReadOnly);
        size = QImageReader(&buffer).size();
    } else {
        const qint64 at = device.pos();
        size = QImageReader(&device).size();
        device.seek(at);
    }
    return size.isValid() && !size.isEmpty() ? size : QSize();
}

bool ReadPictureImage(QIODevice& device, QImage& image, QString* error)
{
    return ReadImage(device, image, error, nullptr);
}

bool ReadPictureImage(const QString& path, QImage& image, QString* error)
{
    QFile file;
    if (!OpenPictureFile(path, file, error))
        return false;
    return ReadImage(file, image, error, nullptr);
}

bool DecodePicture(QIODevice& device, ColorValue backdrop, PictureSurface& surface, QString* error)
{
    PictureSurface result;
    QImage image;
    QSize size;
    try {
        if (!ReadImage(device, image, error, &result, &size))
            return false;
        const bool inPlace = !result.isNull()
            && image.constBits() == reinterpret_cast<const uchar*>(result.data())
            && image.width() == result.width() && image.height() == result.height()
            && std::size_t(image.bytesPerLine()) == result.bytesPerLine()
            && IsWord32(image.format());
        if (inPlace) {
            // Decoded into the surface: convert each row where it is.
            for (int y = 0; y < result.height(); ++y)
                ConvertRow(image.format(), reinterpret_cast<const uchar*>(result.row(y)),
                    result.row(y), result.width(), {}, backdrop);
            image = QImage();
            surface.takePicture(std::move(result));
        } else {
            ImageToSurface(image, backdrop, surface);
        }
    } catch (const std::bad_alloc&) {
        if (error) {
            if (!image.isNull())
                size = image.size();
            *error = size.isValid() ? QStringLiteral("not enough memory for a %1 × %2 picture")
                                          .arg(size.width())
                                          .arg(size.height())
                                    : QStringLiteral("not enough memory for this picture");
        }
        return false;
    }
    return true;
}

bool DecodePicture(
    const QString& path, ColorValue backdrop, PictureSurface& surface, QString* error)
{
    // Uncompressed 24- and 32-bit BMP straight into the surface; anything else through Qt.
    {
        const int limit = QImageReader::allocationLimit();
        if (ReadPlainBitmap(path, surface, limit == 0 ? 0 : std::max(limit, kAllocationLimitMb)))
            return true;
    }

    QFile file;
    if (!OpenPictureFile(path, file, error))
        return false;
    return DecodePicture(file, backdrop, surface, error);
}
