// SPDX-License-Identifier: MIT
#include "decode/plainbitmap.h"

#include "core/rowbands.h"
#include "core/usablethreads.h"
#include "decode/filename.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
constexpr std::size_t kHeaders = kFileHeader + kInfoHeader;
// Qt's BMP reader refuses pictures of more pixels than this.
constexpr std::uint64_t kMostPixels = std::uint64_t(16384) * 16384;
// Bytes a conversion step may read past a row's last pixel (the chunk buffer has them spare).
constexpr std::size_t kSlack = 16;
// Threads for a large picture: one per core, at most this many, each with a million pixels or more.
constexpr int kMostThreads = 8;
constexpr std::uint64_t kPixelsPerThread = std::uint64_t(1) << 20;

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    { }
    ~Descriptor() { reset(-1); }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly `size` bytes at `offset`; false when the file ends early or cannot be read.
bool ReadAt(int fd, std::uint8_t* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
        offset += off_t(n);
    }
    return true;
}

// One stored row (blue, green, red[, unused]) into ColorValues 0x00BBGGRR.
void RowPlain(const std::uint8_t* in, int bytesPerPixel, std::int32_t from, std::int32_t width,
    ColorValue* out)
{
    for (std::int32_t x = from; x < width; ++x) {
        const std::uint8_t* p = in + std::size_t(x) * std::size_t(bytesPerPixel);
        out[x] = MakeColor(p[2], p[1], p[0]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step by one byte shuffle; a step reads 16 bytes, which the chunk's slack covers
// past the last row.
__attribute__((target("ssse3"))) void RowSsse3(
    const std::uint8_t* in, int bytesPerPixel, std::int32_t width, ColorValue* out)
{
    const __m128i order = bytesPerPixel == 3
        ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
        : _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const std::size_t step = 4 * std::size_t(bytesPerPixel);
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4, in += step) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(v, order));
    }
    RowPlain(in - std::size_t(x) * std::size_t(bytesPerPixel), bytesPerPixel, x, width, out);
}
#endif

void ConvertRow(const std::uint8_t* in, int bytesPerPixel, std::int32_t width, ColorValue* out)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        RowSsse3(in, bytesPerPixel, width, out);
        return;
    }
#endif
    RowPlain(in, bytesPerPixel, 0, width, out);
}

// Where the stored rows are and how they map onto the picture.
struct RowSource
{
    int fd;
    std::uint32_t dataOffset;
    std::size_t stride;
    int bytesPerPixel;
    std::int32_t width, height;
    bool bottomUp;
};

// Stored rows [begin, end) into `picture`, about a megabyte of the file at a time. The chunk is
// no larger than the band: a small picture's reads would otherwise fault in (and zero) a megabyte
// they never use, most of a sprite's page faults.
bool ReadBand(const RowSource& src, std::int32_t begin, std::int32_t end, PictureSurface& picture)
{
    const std::size_t rowsPerChunk = std::clamp<std::size_t>(
        (std::size_t(1) << 20) / src.stride, 1, std::size_t(std::max(end - begin, 1)));
    std::vector<std::uint8_t> chunk(rowsPerChunk * src.stride + kSlack);
    for (std::int32_t first = begin; first < end;) {
        const auto rows
            = std::int32_t(std::min<std::size_t>(rowsPerChunk, std::size_t(end - first)));
        if (!ReadAt(src.fd, chunk.data(), std::size_t(rows) * src.stride,
                off_t(src.dataOffset) + off_t(std::size_t(first) * src.stride)))
            return false;
        for (std::int32_t i = 0; i < rows; ++i) {
            const std::int32_t stored = first + i;
            const std::int32_t y = src.bottomUp ? src.height - 1 - stored : stored;
            ConvertRow(chunk.data() + std::size_t(i) * src.stride, src.bytesPerPixel, src.width,
                picture.row(y));
        }
        first += rows;
    }
    return true;
}

// All rows. A large picture is read in bands on several threads: the copy out of the page cache,
// the first touch of the surface's fresh memory and the conversion then share the cores. Reads
// side by side (a batch) share them too (core/rowbands.h).
bool ReadRows(const RowSource& src, PictureSurface& picture)
{
    const std::uint64_t pixels = std::uint64_t(src.width) * std::uint64_t(src.height);
    const BandThreadsLease lease(
        int(std::min<std::uint64_t>({ std::uint64_t(std::min(int(UsableThreads()), kMostThreads)),
            pixels / kPixelsPerThread, std::uint64_t(src.height) })));
    std::atomic<bool> ok { true };
    // One band a thread: each band reads its rows through a chunk buffer of its own.
    RunInBands(
        src.height, lease.threads(),
        [&](std::int32_t begin, std::int32_t end) {
            try {
                if (!ReadBand(src, begin, end, picture))
                    ok = false;
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        },
        {}, 1);
    return ok;
}

// Qt picks its reader by the name's suffix before the content; with *.bmp and "BM" it is the
// BMP reader whatever else is installed.
bool PlainName(const QString& path)
{
    return path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
}

// The headers of the regular file open on `fd`; nullopt for every file the quick reader declines
// by its kind, headers or length.
std::optional<PlainBitmapHeader> ReadHeaders(int fd)
{
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::uint8_t h[kHeaders];
    if (!ReadAt(fd, h, kHeaders, 0))
        return std::nullopt;

    PlainBitmapHeader header;
    header.dataOffset = Get32(h + 10);
    const std::uint32_t infoSize = Get32(h + 14);
    header.width = std::int32_t(Get32(h + 18));
    const auto rawHeight = std::int32_t(Get32(h + 22));
    const std::uint16_t planes = Get16(h + 26);
    const std::uint16_t bits = Get16(h + 28);
    const std::uint32_t compression = Get32(h + 30);
    if (h[0] != 'B' || h[1] != 'M' || infoSize != kInfoHeader || planes != 1
        || (bits != 24 && bits != 32) || compression != 0 || header.width <= 0 || rawHeight == 0
        || rawHeight == INT32_MIN || header.dataOffset < kHeaders)
        return std::nullopt;
    header.bottomUp = rawHeight > 0;
    header.height = header.bottomUp ? rawHeight : -rawHeight;
    if (std::uint64_t(header.width) * std::uint64_t(header.height) > kMostPixels
        || !WithinReadLimits(header.width, header.height))
        return std::nullopt;
    header.bytesPerPixel = bits / 8;
    header.stride = (std::size_t(header.width) * std::size_t(bits) + 31) / 32 * 4;
    // A file cut short goes to Qt, which decides what its missing rows become.
    if (std::uint64_t(header.dataOffset)
            + std::uint64_t(header.stride) * std::uint64_t(header.height)
        > std::uint64_t(st.st_size))
        return std::nullopt;
    return header;
}

// Opens `path` and reads its headers; nullopt (and nothing open) for every file the quick
// reader declines by its name, kind, headers or length.
std::optional<PlainBitmapHeader> OpenPlain(const QString& path, Descriptor& file)
{
    if (!PlainName(path))
        return std::nullopt;
    // Not blocking on a pipe or device; only regular files are taken.
    file.reset(
        ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    std::optional<PlainBitmapHeader> header = ReadHeaders(file.get());
    if (!header)
        file.reset(-1);
    return header;
}
} // namespace

QString TooLargeToRead(std::int64_t width, std::int64_t height)
{
    QStringList most;
    if (width > kMaxPictureWidth)
        most << QStringLiteral("%1 pixels a row").arg(kMaxPictureWidth);
    if (height > kMaxPictureHeight)
        most << QStringLiteral("%1 rows").arg(kMaxPictureHeight);
    return QStringLiteral("a %1 × %2 picture is too large to read (at most %3)")
        .arg(width)
        .arg(height)
        .arg(most.join(QStringLiteral(" and ")));
}

QSize PlainBitmapSize(const QString& path)
{
    Descriptor file(-1);
    const std::optional<PlainBitmapHeader> header = OpenPlain(path, file);
    return header ? header->size() : QSize();
}

std::optional<PlainBitmapHeader> ProbePlainBitmap(const QString& path, int fd)
{
    if (!PlainName(path))
        return std::nullopt;
    return ReadHeaders(fd);
}

bool ReadPlainBitmap(const QString& path, PictureSurface& surface, int allocationLimitMb)
{
    Descriptor file(-1);
    const std::optional<PlainBitmapHeader> header = OpenPlain(path, file);
    return header && ReadPlainBitmap(file.get(), *header, surface, allocationLimitMb);
}

bool ReadPlainBitmap(
    int fd, const PlainBitmapHeader& header, PictureSurface& surface, int allocationLimitMb)
{
    const std::int32_t width = header.width;
    const std::int32_t height = header.height;
    if (!PlainBitmapWithinLimit(header, allocationLimitMb))
        return false;

    try {
        PictureSurface result;
        result.resizeForOverwrite(width, height);
        const RowSource source { fd, header.dataOffset, header.stride, header.bytesPerPixel, width,
            height, header.bottomUp };
        if (!ReadRows(source, result))
            return false; // shorter than it said a moment ago
        surface.takePicture(std::move(result));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool PlainBitmapWithinLimit(const PlainBitmapHeader& header, int allocationLimitMb)
{
    return allocationLimitMb <= 0
        || std::uint64_t(header.width) * std::uint64_t(header.height) * 4 + (std::uint64_t(1) << 20)
        <= std::uint64_t(allocationLimitMb) << 20;
}

std::size_t PlainRowsScratchBytes(const PlainBitmapHeader& header, std::int32_t rows)
{
    return std::size_t(std::max(rows, 0)) * header.stride + kSlack;
}

bool ReadPlainRows(int fd, const PlainBitmapHeader& header, std::int32_t first, std::int32_t rows,
    ColorValue* out, std::size_t outStride, std::uint8_t* scratch)
{
    if (first < 0 || rows < 0 || rows > header.height - first)
        return false;
    // The picture rows are stored rows [first, first + rows) top-down, and
    // [height - first - rows, height - first) bottom-up: one stretch of the file either way.
    const std::int32_t stored = header.bottomUp ? header.height - first - rows : first;
    if (!ReadAt(fd, scratch, std::size_t(rows) * header.stride,
            off_t(header.dataOffset) + off_t(std::size_t(stored) * header.stride)))
        return false;
    for (std::int32_t i = 0; i < rows; ++i) {
        const std::int32_t y = header.bottomUp ? rows - 1 - i : i;
        ConvertRow(scratch + std::size_t(i) * header.stride, header.bytesPerPixel, header.width,
            out + std::size_t(y) * outStride);
    }
    return true;
}
