#include "export/bitmapwriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

[[noreturn]] void Overflow()
{
    throw BitmapError(BitmapError::Kind::Overflow, "picture too large for a BMP file");
}

std::int32_t Mul(std::int32_t a, std::int32_t b)
{
    std::int32_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        Overflow();
    return r;
}

std::int32_t Add(std::int32_t a, std::int32_t b)
{
    std::int32_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        Overflow();
    return r;
}

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::int32_t value)
{
    const auto v = std::uint32_t(value);
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw BitmapError(BitmapError::Kind::Write, std::strerror(errno), errno);
        }
        data += n;
        size -= std::size_t(n);
    }
}

// One row of pixels as the file stores them: blue, green, red, three bytes a pixel.
void PackRowPlain(const ColorValue* src, std::int32_t width, std::uint8_t* out)
{
    for (std::int32_t x = 0; x < width; ++x) {
        const ColorValue c = src[x];
        out[0] = BlueOf(c);
        out[1] = GreenOf(c);
        out[2] = RedOf(c);
        out += 3;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step, reordered by one byte shuffle. Each step stores 16 bytes of which the last
// 4 fall on the next two pixels, which the following step or the plain tail then writes; so the
// vector steps stop two pixels before the end and nothing past the row's pixels is touched.
__attribute__((target("ssse3"))) void PackRowSsse3(
    const ColorValue* src, std::int32_t width, std::uint8_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
        out += 12;
    }
    PackRowPlain(src + x, width - x, out);
}
#endif

using PackRow = void (*)(const ColorValue*, std::int32_t, std::uint8_t*);

PackRow PickPackRow()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3"))
        return PackRowSsse3;
#endif
    return PackRowPlain;
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    { }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::int32_t RowPadding(const WorkingState& state)
{
    const std::int32_t t = Mul(3, state.ImageWidth);
    const std::int32_t r = 4 - t % 4;
    return r == 4 ? 0 : r;
}

std::array<std::uint8_t, kPixelDataOffset> BitmapHeaders(const WorkingState& state)
{
    const std::int32_t pad = RowPadding(state);
    const std::int32_t rowBytes = Add(Mul(3, state.ImageWidth), pad);
    const std::int32_t fileSize = Add(kPixelDataOffset, Mul(state.ImageHeight, rowBytes));

    std::array<std::uint8_t, kPixelDataOffset> h {};
    std::uint8_t* f = h.data();
    Put16(f + 0, 0x4D42); // "BM"
    Put32(f + 2, fileSize);
    Put16(f + 6, 0);
    Put16(f + 8, 0);
    Put32(f + 10, kPixelDataOffset);

    std::uint8_t* i = h.data() + kFileHeaderSize;
    Put32(i + 0, kInfoHeaderSize);
    Put32(i + 4, state.ImageWidth);
    Put32(i + 8, state.ImageHeight); // positive: rows stored bottom-up
    Put16(i + 12, 1); // planes
    Put16(i + 14, 24); // bits per pixel
    Put32(i + 16, 0); // BI_RGB
    Put32(i + 20, 0); // biSizeImage, allowed to be 0 for BI_RGB
    Put32(i + 24, kPixelsPerMetre);
    Put32(i + 28, kPixelsPerMetre);
    Put32(i + 32, 0);
    Put32(i + 36, 0);
    return h;
}

void WriteBitmap(const WorkingState& state, int fd)
{
    const auto headers = BitmapHeaders(state);
    WriteAll(fd, headers.data(), headers.size());

    const std::int32_t width = state.ImageWidth;
    const std::size_t rowBytes
        = std::size_t(3) * std::size_t(width) + std::size_t(RowPadding(state));
    // Rows are gathered into a buffer of about a megabyte and written in large pieces.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, (std::size_t(1) << 20) / rowBytes);
    std::vector<std::uint8_t> chunk(rowsPerChunk * rowBytes, 0);
    std::size_t filled = 0;
    static const PackRow packRow = PickPackRow();
    for (std::int32_t y = state.ImageHeight - 1; y >= 0; --y) {
        packRow(state.PixelBuffer.row(y), width, chunk.data() + filled);
        // The padding bytes of the chunk stay zero from its allocation.
        filled += rowBytes;
        if (filled == chunk.size() || y == 0) {
            WriteAll(fd, chunk.data(), filled);
            filled = 0;
        }
    }
}

void SaveBitmap(const WorkingState& state, const std::string& path)
{
    if (path.empty())
        throw BitmapError(BitmapError::Kind::Open, "no file name given", ENOENT);
    BitmapHeaders(state); // size checks before anything touches the disk

    struct stat existing
    {
    };
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        throw BitmapError(BitmapError::Kind::Open, std::strerror(EISDIR), EISDIR);
    if (replacing) {
        // Renaming over a file we may not write to would succeed in a writable folder; give the
        // answer writing the file in place would give. A file without any write permission is
        // read-only for everybody, root included.
        int refused = (existing.st_mode & 0222) == 0 ? EACCES : 0;
        if (!refused && ::access(path.c_str(), W_OK) != 0)
            refused = errno;
        if (refused)
            throw BitmapError(BitmapError::Kind::Open, std::strerror(refused), refused);
    }
    if (NameOf(path).empty())
        throw BitmapError(BitmapError::Kind::Open, std::strerror(EISDIR), EISDIR);

    const std::string folder = FolderOf(path);
    std::random_device entropy;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", unsigned(entropy()));
        // Hidden and short, so that a name near the file system's length limit still fits.
        temp = folder + "/.rakune-" + suffix + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int e = errno;
            throw BitmapError(BitmapError::Kind::Open, std::strerror(e), e);
        }
    }
    if (fd < 0)
        throw BitmapError(BitmapError::Kind::Open, "no temporary file name available", EEXIST);

    FileDescriptor file(fd);
    try {
        if (replacing)
            ::fchmod(file.get(), existing.st_mode & 07777);
        WriteBitmap(state, file.get());
        if (::fsync(file.get()) != 0)
            throw BitmapError(BitmapError::Kind::Write, std::strerror(errno), errno);
        if (::close(file.release()) != 0)
            throw BitmapError(BitmapError::Kind::Write, std::strerror(errno), errno);
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            const int e = errno;
            throw BitmapError(
                e == ENAMETOOLONG ? BitmapError::Kind::Open : BitmapError::Kind::Write,
                std::strerror(e), e);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}
