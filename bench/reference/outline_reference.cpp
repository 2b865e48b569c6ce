// SPDX-License-Identifier: MIT
// outline_reference [--keep-corners] [--no-sync] [-e #RRGGBB] -o OUT IN.bmp
// (OUT ending in "/" is a folder that receives the file under the input's name)
//
// The yardstick of the whole-process benchmark: the job of `rakune-cli -o OUT IN.bmp` done by a
// plain program of its own, for an uncompressed 24-bit BMP. It shares no code with the program it
// measures: its own reader, one fused loop (AVX2 where the processor has it, plain C++ otherwise)
// and its own writer, which syncs the data to disk before renaming the new file over OUT, as the
// program's writer does (with --no-sync it renames without the sync, as rakune-cli --no-sync).
//
// The rule: the background is the colour of the top-left pixel; a background pixel becomes the
// edge colour (default black) when one of its four direct neighbours is not background, or with
// --keep-corners one of its eight neighbours; every other pixel keeps its colour. Outside the
// picture counts as background. The output is a 24-bit bottom-up BI_RGB file with a 40-byte
// header and 3780 pixels per metre, byte for byte what rakune-cli writes for the same input.
//
// Two picture-sized buffers: the input file and the output file. The loop holds three rows of the
// input unpacked to 32 bits (the row above, the row itself and the row below), each with a
// background pixel on either side, and writes each result row straight into the output file's
// bytes.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "outline_reference: %s\n", what.c_str());
    std::exit(1);
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// A buffer of bytes that is not zeroed first (every byte the program uses is written).
struct Bytes
{
    std::uint8_t* data = nullptr;
    explicit Bytes(std::size_t size)
        : data(static_cast<std::uint8_t*>(std::malloc(size)))
    {
        if (!data)
            Fail("out of memory");
    }
    ~Bytes() { std::free(data); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
};

// One picture row, unpacked: 32 bits a pixel (blue in bits 0-7, green 8-15, red 16-23), with
// position 0 and positions width + 1 onwards the background.
struct Row
{
    std::vector<std::uint32_t> pixels;
};

constexpr std::size_t kSlack = 16; // room for whole-vector steps past a row's end

// Scalar versions.
void UnpackPlain(const std::uint8_t* in, std::int32_t from, std::int32_t width, std::uint32_t* out)
{
    for (std::int32_t x = from; x < width; ++x) {
        const std::uint8_t* p = in + 3 * std::size_t(x);
        out[x] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    }
}

void OutlinePlain(const std::uint32_t* up, const std::uint32_t* mid, const std::uint32_t* down,
    std::int32_t from, std::int32_t width, std::uint32_t bg, std::uint32_t edge, bool corners,
    std::uint8_t* out)
{
    // Positions are shifted by one: pixel x is at index x + 1.
    for (std::int32_t x = from; x < width; ++x) {
        const std::size_t i = std::size_t(x) + 1;
        std::uint32_t c = mid[i];
        if (c == bg) {
            bool touches = mid[i - 1] != bg || mid[i + 1] != bg || up[i] != bg || down[i] != bg;
            if (!corners)
                touches = touches || up[i - 1] != bg || up[i + 1] != bg || down[i - 1] != bg
                    || down[i + 1] != bg;
            if (touches)
                c = edge;
        }
        std::uint8_t* o = out + 3 * std::size_t(x);
        o[0] = std::uint8_t(c);
        o[1] = std::uint8_t(c >> 8);
        o[2] = std::uint8_t(c >> 16);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Load8(const std::uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight pixels a step: two 12-byte groups, one per 128-bit lane, spread to four words each.
__attribute__((target("avx2"))) std::int32_t UnpackAvx2(
    const std::uint8_t* in, std::int32_t width, std::uint32_t* out)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
        1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    std::int32_t x = 0;
    // Each step reads 28 bytes from 3x: stop where that would leave the row's pixels plus its
    // padding; the file buffer has kSlack bytes after the last row.
    for (; x + 8 <= width; x += 8) {
        const std::uint8_t* p = in + 3 * std::size_t(x);
        const __m256i v = _mm256_loadu2_m128i(
            reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(v, spread));
    }
    return x;
}

__attribute__((target("avx2"))) std::int32_t OutlineAvx2(const std::uint32_t* up,
    const std::uint32_t* mid, const std::uint32_t* down, std::int32_t width, std::uint32_t bg,
    std::uint32_t edge, bool corners, std::uint8_t* out)
{
    const __m256i b = _mm256_set1_epi32(int(bg));
    const __m256i e = _mm256_set1_epi32(int(edge));
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::int32_t x = 0;
    // Each step stores 28 bytes from 3x (the last 4 belong to the next step): stop while that
    // stays inside the row's pixels, since the rows around it are finished already.
    for (; x + 10 <= width; x += 8) {
        const std::uint32_t* m = mid + x + 1;
        const std::uint32_t* u = up + x + 1;
        const std::uint32_t* d = down + x + 1;
        const __m256i c = Load8(m);
        __m256i allBg = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(Load8(m - 1), b),
                                             _mm256_cmpeq_epi32(Load8(m + 1), b)),
            _mm256_and_si256(_mm256_cmpeq_epi32(Load8(u), b), _mm256_cmpeq_epi32(Load8(d), b)));
        if (!corners)
            allBg = _mm256_and_si256(allBg,
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(Load8(u - 1), b),
                                     _mm256_cmpeq_epi32(Load8(u + 1), b)),
                    _mm256_and_si256(
                        _mm256_cmpeq_epi32(Load8(d - 1), b), _mm256_cmpeq_epi32(Load8(d + 1), b))));
        // An edge where the pixel is background and not all its neighbours are.
        const __m256i isEdge = _mm256_andnot_si256(allBg, _mm256_cmpeq_epi32(c, b));
        const __m256i r = _mm256_shuffle_epi8(_mm256_blendv_epi8(c, e, isEdge), pack);
        std::uint8_t* o = out + 3 * std::size_t(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(r, 1));
    }
    return x;
}
#endif

bool HasAvx2()
{
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::uint32_t ParseColor(const char* text)
{
    // #RRGGBB, returned in the unpacked order (blue in the low byte).
    if (std::strlen(text) != 7 || text[0] != '#')
        Fail("-e wants #RRGGBB");
    char* end = nullptr;
    const unsigned long v = std::strtoul(text + 1, &end, 16);
    if (*end != '\0')
        Fail("-e wants #RRGGBB");
    return std::uint32_t(v & 0xFFFFFF);
}

void ReadWhole(const char* path, std::uint8_t* data, std::size_t size, int fd)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(std::string("cannot read ") + path);
        done += std::size_t(n);
    }
}

void WriteWhole(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(std::string("cannot write: ") + std::strerror(errno));
        data += n;
        size -= std::size_t(n);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    bool corners = true;
    bool sync = true;
    std::uint32_t edge = 0;
    const char* output = nullptr;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep-corners")
            corners = false;
        else if (a == "--no-sync")
            sync = false;
        else if (a == "-e" && i + 1 < argc)
            edge = ParseColor(argv[++i]);
        else if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (!input && !a.empty() && a[0] != '-')
            input = argv[i];
        else
            Fail(
                "usage: outline_reference [--keep-corners] [--no-sync] [-e #RRGGBB] -o OUT IN.bmp");
    }
    if (!input || !output)
        Fail("usage: outline_reference [--keep-corners] [--no-sync] [-e #RRGGBB] -o OUT IN.bmp");
    // OUT ending in a slash is a folder: the output takes the input's name there (for xargs).
    std::string outputPath = output;
    if (outputPath.back() == '/') {
        const std::string in = input;
        const auto s = in.find_last_of('/');
        outputPath += s == std::string::npos ? in : in.substr(s + 1);
    }
    output = outputPath.c_str();

    // The input, whole.
    const int in = ::open(input, O_RDONLY | O_CLOEXEC);
    struct stat st
    {
    };
    if (in < 0 || ::fstat(in, &st) != 0)
        Fail(std::string("cannot open ") + input);
    const std::size_t fileSize = std::size_t(st.st_size);
    if (fileSize < 54)
        Fail("not a BMP file");
    Bytes file(fileSize + kSlack);
    ReadWhole(input, file.data, fileSize, in);
    ::close(in);
    std::memset(file.data + fileSize, 0, kSlack);

    const std::uint8_t* h = file.data;
    const std::int32_t width = std::int32_t(Get32(h + 18));
    const std::int32_t rawHeight = std::int32_t(Get32(h + 22));
    const std::uint32_t offset = Get32(h + 10);
    if (h[0] != 'B' || h[1] != 'M' || Get32(h + 14) < 40 || Get16(h + 26) != 1
        || Get16(h + 28) != 24 || Get32(h + 30) != 0 || width <= 0 || rawHeight == 0
        || rawHeight == INT32_MIN || offset < 54)
        Fail("only uncompressed 24-bit BMP files are taken");
    const bool bottomUp = rawHeight > 0;
    const std::int32_t height = bottomUp ? rawHeight : -rawHeight;
    const std::size_t stride = (3 * std::size_t(width) + 3) & ~std::size_t(3);
    if (std::size_t(offset) + stride * std::size_t(height) > fileSize)
        Fail("the file is cut short");
    const std::uint8_t* pixels = file.data + offset;
    auto fileRow = [&](std::int32_t y) {
        return pixels + stride * std::size_t(bottomUp ? height - 1 - y : y);
    };

    // The output: headers, then rows bottom-up; the loop fills every pixel and padding byte.
    const std::size_t outSize = 54 + stride * std::size_t(height);
    if (outSize > 0x7FFFFFFF)
        Fail("picture too large for a BMP file");
    Bytes out(outSize);
    std::uint8_t* o = out.data;
    std::memset(o, 0, 54);
    o[0] = 'B';
    o[1] = 'M';
    Put32(o + 2, std::uint32_t(outSize));
    Put32(o + 10, 54);
    Put32(o + 14, 40);
    Put32(o + 18, std::uint32_t(width));
    Put32(o + 22, std::uint32_t(height));
    Put16(o + 26, 1);
    Put16(o + 28, 24);
    Put32(o + 38, 3780);
    Put32(o + 42, 3780);

    const std::uint8_t* topLeft = fileRow(0);
    const std::uint32_t bg = std::uint32_t(topLeft[0]) | std::uint32_t(topLeft[1]) << 8
        | std::uint32_t(topLeft[2]) << 16;
    const bool avx2 = HasAvx2();

    // Three rows in turn, each width + 2 pixels plus room for a whole vector at the end.
    const std::size_t rowLength = std::size_t(width) + 2 + kSlack;
    Row rows[3];
    for (Row& r : rows)
        r.pixels.assign(rowLength, bg);
    const std::vector<std::uint32_t> outside(rowLength, bg);
    auto unpack = [&](std::int32_t y, Row& r) {
        const std::uint8_t* src = fileRow(y);
        std::uint32_t* dst = r.pixels.data() + 1;
        std::int32_t x = 0;
#if defined(__x86_64__)
        if (avx2)
            x = UnpackAvx2(src, width, dst);
#endif
        UnpackPlain(src, x, width, dst);
        std::fill(r.pixels.begin() + 1 + width, r.pixels.end(), bg);
    };
    unpack(0, rows[0]);
    if (height > 1)
        unpack(1, rows[1]);
    const std::size_t pad = stride - 3 * std::size_t(width);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t* up = y > 0 ? rows[(y + 2) % 3].pixels.data() : outside.data();
        const std::uint32_t* mid = rows[y % 3].pixels.data();
        const std::uint32_t* down
            = y + 1 < height ? rows[(y + 1) % 3].pixels.data() : outside.data();
        std::uint8_t* dst = out.data + 54 + stride * std::size_t(height - 1 - y);
        std::int32_t x = 0;
#if defined(__x86_64__)
        if (avx2)
            x = OutlineAvx2(up, mid, down, width, bg, edge, corners, dst);
#endif
        OutlinePlain(up, mid, down, x, width, bg, edge, corners, dst);
        std::memset(dst + 3 * std::size_t(width), 0, pad);
        // The row two below this one comes into the slot of the row above.
        if (y + 2 < height)
            unpack(y + 2, rows[(y + 2) % 3]);
    }

    // A new file beside OUT, synced (unless --no-sync), then renamed over it.
    const std::string target = output;
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    const std::string temp = folder + ".reference-" + std::to_string(getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail("cannot create " + temp + ": " + std::strerror(errno));
    WriteWhole(fd, out.data, outSize);
    if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0 || std::rename(temp.c_str(), output) != 0) {
        ::unlink(temp.c_str());
        Fail(std::string("cannot write ") + output + ": " + std::strerror(errno));
    }
    return 0;
}
