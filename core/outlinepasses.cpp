#include "core/outlinepasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The passes do their pixel work in whole rows (the vertical and corner passes too: a block of
// columns is swept row by row, which keeps the memory access sequential) between two real
// event-processing points, with the colours read once per block. Near a real point they go pixel
// by pixel, so that the point sees exactly the pixels of the plain order. Within one call of
// RunOutlinePasses the horizontal pass also marks where the two later passes will change pixels
// (ChangeMasks), so that those touch only the marked ones. The row kernels are written with
// vector types; an AVX2 version is picked at run time where the processor has it.

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using Color = ColorValue;

// ---- Row kernels --------------------------------------------------------------------------------

// The edge rule along a line, for one pixel: c stays unless it is background with a
// non-background neighbour p or n.
inline Color EdgeRule(Color p, Color c, Color n, Color b, Color e)
{
    if (c != b)
        return c;
    if (n != b || p != b)
        return e;
    return c;
}

template <class V> constexpr int kLanes = int(sizeof(V) / sizeof(Color));

template <class V> [[gnu::always_inline]] inline V Load(const Color* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V> [[gnu::always_inline]] inline void Store(Color* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class V> [[gnu::always_inline]] inline V Splat(Color c)
{
    V v;
    for (int i = 0; i < kLanes<V>; ++i)
        v[i] = c;
    return v;
}

// Lane mask (all ones or zero) selecting a where m is set, b elsewhere.
template <class V> [[gnu::always_inline]] inline V Select(V m, V a, V b)
{
    return (m & a) | (~m & b);
}

template <class V> [[gnu::always_inline]] inline V EdgeRuleV(V p, V c, V n, V b, V e)
{
    const V m = V(c == b) & (V(p != b) | V(n != b));
    return Select(m, e, c);
}

// Bit i set where lane i of the mask m is set.
template <class V> [[gnu::always_inline]] inline unsigned LaneBits(V m)
{
    unsigned bits = 0;
    for (int i = 0; i < kLanes<V>; ++i)
        bits |= unsigned(m[i] & 1u) << i;
    return bits;
}
#if defined(__x86_64__) || defined(__i386__)
using F4 = float __attribute__((vector_size(16)));
[[gnu::always_inline]] inline unsigned LaneBits(Color __attribute__((vector_size(16))) m)
{
    return unsigned(__builtin_ia32_movmskps(reinterpret_cast<F4>(m)));
}
[[gnu::always_inline]] inline unsigned LaneBits(Color __attribute__((vector_size(32))) m)
{
    using Half = Color __attribute__((vector_size(16)));
    const Half lo = __builtin_shufflevector(m, m, 0, 1, 2, 3);
    const Half hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
    return LaneBits(lo) | LaneBits(hi) << 4;
}
#endif

template <class V> [[gnu::always_inline]] inline bool Any(V m) { return LaneBits(m) != 0; }

// Visits x0 <= x < x1 of a row of `width` pixels: `one(x)` for the pixels at the row's ends and the
// leftovers, `lanes(x)` for runs of kLanes pixels that have both horizontal neighbours inside.
template <class V, class One, class Lanes>
[[gnu::always_inline]] inline void Sweep(
    std::int32_t x0, std::int32_t x1, std::int32_t width, One one, Lanes lanes)
{
    const std::int32_t lo = std::min(std::max(x0, 1), x1);
    const std::int32_t hi = std::min(x1, width - 1);
    std::int32_t x = x0;
    for (; x < lo; ++x)
        one(x);
    for (; x + kLanes<V> <= hi; x += kLanes<V>)
        lanes(x);
    for (; x < x1; ++x)
        one(x);
}

// Horizontal rule for x0 <= x < x1 of source row s into out and out2.
template <class V>
[[gnu::always_inline]] inline void HorizontalRowT(const Color* s, Color* out, Color* out2,
    std::int32_t x0, std::int32_t x1, std::int32_t width, Color b, Color e)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    Sweep<V>(
        x0, x1, width,
        [&](std::int32_t x) {
            const Color p = x == 0 ? b : s[x - 1];
            const Color n = x == width - 1 ? b : s[x + 1];
            const Color r = EdgeRule(p, s[x], n, b, e);
            out[x] = r;
            out2[x] = r;
        },
        [&](std::int32_t x) {
            const V r = EdgeRuleV(Load<V>(s + x - 1), Load<V>(s + x), Load<V>(s + x + 1), bv, ev);
            Store(out + x, r);
            Store(out2 + x, r);
        });
}

// Vertical rule in place for x0 <= x < x1: prev holds the original row above (and receives this
// row's original), row is overwritten with the result, next is the original row below.
template <class V>
[[gnu::always_inline]] inline void VerticalRowT(Color* prev, Color* row, const Color* next,
    Color* out2, std::int32_t x0, std::int32_t x1, Color b, Color e)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    std::int32_t x = x0;
    for (; x + kLanes<V> <= x1; x += kLanes<V>) {
        const V c = Load<V>(row + x);
        const V r = EdgeRuleV(Load<V>(prev + x), c, Load<V>(next + x), bv, ev);
        Store(prev + x, c);
        Store(row + x, r);
        Store(out2 + x, r);
    }
    for (; x < x1; ++x) {
        const Color c = row[x];
        const Color r = EdgeRule(prev[x], c, next[x], b, e);
        prev[x] = c;
        row[x] = r;
        out2[x] = r;
    }
}

// Where a pixel may be cleared by the corner rule: r (the result so far) is the edge colour, the
// source differs from it, and the four source neighbours are background.
template <class V>
[[gnu::always_inline]] inline V CornerMaskV(V r, V up, V s, V down, V left, V right, V b, V e)
{
    return V(r == e) & V(s != r) & V(up == b) & V(down == b) & V(left == b) & V(right == b);
}

// Corner rule for x0 <= x < x1 of result row d (and out2). Extends [first, last] by the columns
// cleared; true when any pixel was cleared.
template <class V>
[[gnu::always_inline]] inline bool CornerRowT(Color* d, Color* out2, const Color* up,
    const Color* s, const Color* down, std::int32_t x0, std::int32_t x1, std::int32_t width,
    Color b, Color e, std::int32_t& first, std::int32_t& last)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    bool cleared = false;
    auto note = [&](std::int32_t x) {
        first = std::min(first, x);
        last = std::max(last, x);
        cleared = true;
    };
    Sweep<V>(
        x0, x1, width,
        [&](std::int32_t x) {
            const Color r = d[x];
            if (r != e || s[x] == r)
                return;
            const Color left = x == 0 ? b : s[x - 1];
            const Color right = x == width - 1 ? b : s[x + 1];
            if (up[x] == b && down[x] == b && left == b && right == b) {
                d[x] = b;
                out2[x] = b;
                note(x);
            }
        },
        [&](std::int32_t x) {
            const V r = Load<V>(d + x);
            const V m = CornerMaskV(r, Load<V>(up + x), Load<V>(s + x), Load<V>(down + x),
                Load<V>(s + x - 1), Load<V>(s + x + 1), bv, ev);
            if (!Any(m))
                return;
            Store(d + x, Select(m, bv, r));
            Store(out2 + x, Select(m, bv, Load<V>(out2 + x)));
            const unsigned bits = LaneBits(m);
            note(x + __builtin_ctz(bits));
            note(x + 31 - __builtin_clz(bits));
        });
    return cleared;
}

// All passes at once, colours unchanged throughout. With them fixed, a source background pixel
// ends up in the edge colour exactly when a neighbour (8 of them; with corner removal the 4
// direct ones) is not background, and every other pixel keeps its source colour (an edge colour
// equal to the background included). Lane masks: all ones where a pixel is background.

// One result row y from the source rows s0 (above), s1 (y) and s2 (below).
template <class V, bool corners>
[[gnu::always_inline]] inline void FusedRowT(const Color* s0, const Color* s1, const Color* s2,
    Color* d, Color* out2, std::int32_t width, Color b, Color e)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    auto isB = [&](const Color* row, std::int32_t x) { return x < 0 || x >= width || row[x] == b; };
    Sweep<V>(
        0, width, width,
        [&](std::int32_t x) {
            const Color c = s1[x];
            const bool vertical = s0[x] == b && s2[x] == b
                && (corners
                    || (isB(s0, x - 1) && isB(s0, x + 1) && isB(s2, x - 1) && isB(s2, x + 1)));
            const bool quietAround = vertical && isB(s1, x - 1) && isB(s1, x + 1);
            d[x] = out2[x] = c == b && !quietAround ? e : c;
        },
        [&](std::int32_t x) {
            const V c = Load<V>(s1 + x);
            V vertical = V(Load<V>(s0 + x) == bv) & V(Load<V>(s2 + x) == bv);
            if (!corners)
                vertical &= V(Load<V>(s0 + x - 1) == bv) & V(Load<V>(s0 + x + 1) == bv)
                    & V(Load<V>(s2 + x - 1) == bv) & V(Load<V>(s2 + x + 1) == bv);
            const V quietAround
                = vertical & V(Load<V>(s1 + x - 1) == bv) & V(Load<V>(s1 + x + 1) == bv);
            const V r = (V(c == bv) & ~quietAround) ? ev : c;
            Store(d + x, r);
            Store(out2 + x, r);
        });
}

// Bit x of bits (64 to a word) set where row[x] is the background b, for x < width; the bits past
// the end of the last word are set too (outside the picture counts as background). `word(p, b)`
// gives the bits of the 64 pixels from p.
template <class Word>
[[gnu::always_inline]] inline void BackgroundBitsT(
    const Color* row, std::int32_t width, Color b, std::uint64_t* bits, Word word)
{
    std::int32_t x = 0;
    for (; x + 64 <= width; x += 64)
        bits[x >> 6] = word(row + x, b);
    if (x < width) {
        std::uint64_t last = ~std::uint64_t(0);
        for (std::int32_t i = 0; x + i < width; ++i)
            if (row[x + i] != b)
                last &= ~(std::uint64_t(1) << i);
        bits[x >> 6] = last;
    }
}

template <class V> std::uint64_t BackgroundWord(const Color* p, Color b)
{
    const V bv = Splat<V>(b);
    std::uint64_t word = 0;
    for (int i = 0; i < 64; i += kLanes<V>)
        word |= std::uint64_t(LaneBits(V(Load<V>(p + i) == bv))) << i;
    return word;
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the comparisons packed down to bytes, one byte mask per 16 (32) pixels.
std::uint64_t BackgroundWordSse2(const Color* p, Color b)
{
    const __m128i bv = _mm_set1_epi32(int(b));
    auto eq = [&](int i) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), bv);
    };
    std::uint64_t word = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i bytes = _mm_packs_epi16(
            _mm_packs_epi32(eq(i), eq(i + 4)), _mm_packs_epi32(eq(i + 8), eq(i + 12)));
        word |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(bytes)) & 0xFFFF) << i;
    }
    return word;
}

__attribute__((target("avx2"))) std::uint64_t BackgroundWordAvx2(const Color* p, Color b)
{
    const __m256i bv = _mm256_set1_epi32(int(b));
#define RAKUNE_EQ(i)                                                                               \
    _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (i))), bv)
    // (A lambda would not get the avx2 target.) The packs work within 128-bit halves: put the
    // 4-byte groups back in pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::uint64_t word = 0;
    for (int i = 0; i < 64; i += 32) {
        const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(RAKUNE_EQ(i), RAKUNE_EQ(i + 8)),
            _mm256_packs_epi32(RAKUNE_EQ(i + 16), RAKUNE_EQ(i + 24)));
        word |= std::uint64_t(
                    std::uint32_t(_mm256_movemask_epi8(_mm256_permutevar8x32_epi32(bytes, order))))
            << i;
    }
#undef RAKUNE_EQ
    return word;
}

void BackgroundBitsSse2(const Color* row, std::int32_t width, Color b, std::uint64_t* bits)
{
    BackgroundBitsT(row, width, b, bits, BackgroundWordSse2);
}

__attribute__((target("avx2"))) void BackgroundBitsAvx2(
    const Color* row, std::int32_t width, Color b, std::uint64_t* bits)
{
    BackgroundBitsT(row, width, b, bits, BackgroundWordAvx2);
}
#else
void BackgroundBitsSse2(const Color* row, std::int32_t width, Color b, std::uint64_t* bits)
{
    BackgroundBitsT(row, width, b, bits, BackgroundWord<Color __attribute__((vector_size(16)))>);
}
#endif

using V4 = Color __attribute__((vector_size(16)));
using V8 = Color __attribute__((vector_size(32)));

struct Kernels
{
    void (*horizontalRow)(
        const Color*, Color*, Color*, std::int32_t, std::int32_t, std::int32_t, Color, Color);
    void (*verticalRow)(
        Color*, Color*, const Color*, Color*, std::int32_t, std::int32_t, Color, Color);
    bool (*cornerRow)(Color*, Color*, const Color*, const Color*, const Color*, std::int32_t,
        std::int32_t, std::int32_t, Color, Color, std::int32_t&, std::int32_t&);
    void (*fusedRow)(
        const Color*, const Color*, const Color*, Color*, Color*, std::int32_t, Color, Color, bool);
    void (*backgroundBits)(const Color*, std::int32_t, Color, std::uint64_t*);
};

#define RAKUNE_KERNELS(SUFFIX, V, TARGET)                                                          \
    TARGET void HorizontalRow##SUFFIX(const Color* s, Color* out, Color* out2, std::int32_t x0,    \
        std::int32_t x1, std::int32_t width, Color b, Color e)                                     \
    {                                                                                              \
        HorizontalRowT<V>(s, out, out2, x0, x1, width, b, e);                                      \
    }                                                                                              \
    TARGET void VerticalRow##SUFFIX(Color* prev, Color* row, const Color* next, Color* out2,       \
        std::int32_t x0, std::int32_t x1, Color b, Color e)                                        \
    {                                                                                              \
        VerticalRowT<V>(prev, row, next, out2, x0, x1, b, e);                                      \
    }                                                                                              \
    TARGET bool CornerRow##SUFFIX(Color* d, Color* out2, const Color* up, const Color* s,          \
        const Color* down, std::int32_t x0, std::int32_t x1, std::int32_t width, Color b, Color e, \
        std::int32_t& first, std::int32_t& last)                                                   \
    {                                                                                              \
        return CornerRowT<V>(d, out2, up, s, down, x0, x1, width, b, e, first, last);              \
    }                                                                                              \
    TARGET void FusedRow##SUFFIX(const Color* s0, const Color* s1, const Color* s2, Color* d,      \
        Color* out2, std::int32_t width, Color b, Color e, bool corners)                           \
    {                                                                                              \
        if (corners)                                                                               \
            FusedRowT<V, true>(s0, s1, s2, d, out2, width, b, e);                                  \
        else                                                                                       \
            FusedRowT<V, false>(s0, s1, s2, d, out2, width, b, e);                                 \
    }                                                                                              \
    constexpr Kernels kKernels##SUFFIX = { HorizontalRow##SUFFIX, VerticalRow##SUFFIX,             \
        CornerRow##SUFFIX, FusedRow##SUFFIX, BackgroundBits##SUFFIX };

RAKUNE_KERNELS(Sse2, V4, )
#if defined(__x86_64__) || defined(__i386__)
RAKUNE_KERNELS(Avx2, V8, __attribute__((target("avx2"))))
#endif

// RAKUNE_ENGINE_ISA=sse2 in the environment keeps the baseline kernels (for testing them).
const Kernels& PickKernels()
{
#if defined(__x86_64__) || defined(__i386__)
    const char* isa = std::getenv("RAKUNE_ENGINE_ISA");
    if (__builtin_cpu_supports("avx2") && !(isa && std::strcmp(isa, "sse2") == 0))
        return kKernelsAvx2;
#endif
    return kKernelsSse2;
}

const Kernels& K()
{
    static const Kernels& kernels = PickKernels();
    return kernels;
}

// ---- Event-processing points --------------------------------------------------------------------

// The points left in one pass, and how many of the next ones the host has granted as quiet.
// The host is asked for the points left in the pass, so that a grant never reaches into a pass
// whose points cost differently (the one ask for a whole call of RunOutlinePasses aside).
//
// It also keeps watch on the background colour: backgroundSteady() says whether every real point
// so far has left state.BackgroundColor as it was when the points began.
class Points
{
public:
    Points(PassHost& host, std::uint64_t total, const WorkingState& state)
        : host_(host)
        , left_(total)
        , state_(state)
        , background_(state.BackgroundColor)
    { }
    PassHost& host() { return host_; }
    bool backgroundSteady() const { return steady_; }

    // A pass of `count` points begins, each standing for about `cost` pixels of work.
    void beginPass(OutlinePass pass, std::uint64_t count, std::uint64_t cost)
    {
        left_ = std::max(count, granted_);
        announce(pass, cost);
    }
    // Tells the host which pass the next points belong to, unless it was told already.
    void announce(OutlinePass pass, std::uint64_t cost)
    {
        if (told_ && *told_ == pass)
            return;
        told_ = pass;
        host_.beginPass(pass, cost);
    }

    // How many of the next `count` points are quiet (asks the host when no grant is left).
    std::uint64_t quiet(std::uint64_t count)
    {
        if (granted_ == 0 && left_ > 0)
            granted_ = std::min(host_.takeQuietPoints(left_), left_);
        return std::min(granted_, count);
    }
    // Passes n quiet points (n <= quiet(...)).
    void skip(std::uint64_t n)
    {
        granted_ -= n;
        left_ -= n;
    }
    // Passes one point: true when it was quiet; false means the caller makes the real call now.
    bool skipOne()
    {
        if (quiet(1) == 0)
            return false;
        skip(1);
        return true;
    }
    void real()
    {
        --left_;
        host_.processEvents();
        steady_ = steady_ && state_.BackgroundColor == background_;
    }

private:
    PassHost& host_;
    std::uint64_t left_;
    std::uint64_t granted_ = 0;
    const WorkingState& state_;
    Color background_;
    bool steady_ = true;
    std::optional<OutlinePass> told_;
};

// Where the vertical and the corner pass will change pixels, worked out by the horizontal pass
// while it streams the rows anyway: one bit per pixel.
//
// The masks hold for a run in which the background colour stays the one it had when the run
// began (Points::backgroundSteady()). The edge colour may change at any point. Then
// - the vertical pass changes exactly the pixels of the vertical mask: with the background fixed,
//   its rule paints a pixel when the horizontal result there is background and the one above or
//   below is not, whatever the edge colour; every other pixel keeps its horizontal result, which
//   PixelBuffer holds already;
// - the corner pass clears only pixels of the corner mask: a source pixel that is not background
//   keeps its colour through both line passes (so the result there equals the source), and one
//   whose eight neighbours are all background is never painted. Such a pixel is cleared when its
//   result is the edge colour of that moment and that colour is not the background.
// So these passes touch only the marked pixels. Once the background has changed, they fall back
// on reading every pixel.
//
// Layout: a 64-bit word holds 64 columns of one row, and the words of one band of 64 columns
// follow each other from the top row down, so that a block of columns reads its mask in order.
class ChangeMasks
{
public:
    // The masks live in `storage`, which grows when it is too small.
    ChangeMasks(
        std::int32_t width, std::int32_t height, bool corners, decltype(OutlineScratch::words)& storage)
        : bands_((std::size_t(width) + 63) / 64)
        , height_(std::size_t(height))
    {
        const std::size_t mask = bands_ * height_;
        storage.resize(std::max(storage.size(), mask * (corners ? 2 : 1) + bands_ * kStaged * 2));
        vertical_ = storage.data();
        corner_ = corners ? vertical_ + mask : nullptr;
        stage_ = vertical_ + mask * (corners ? 2 : 1);
    }
    std::size_t bands() const { return bands_; }
    bool corners() const { return corner_ != nullptr; }

    // The masks of row y from the background bits (see BackgroundBitsT) of the source rows s0,
    // s1, s2 and the horizontal results h0, h1, h2 of the rows y - 1, y and y + 1. Called for
    // the rows in order, each once.
    void make(std::int32_t y, const std::uint64_t* s0, const std::uint64_t* s1,
        const std::uint64_t* s2, const std::uint64_t* h0, const std::uint64_t* h1,
        const std::uint64_t* h2)
    {
        const auto row = std::size_t(y);
        if (bands_ == 0)
            return;
        // The words of a few rows are gathered band by band, then go to their bands a cache
        // line at a time.
        const std::size_t staged = row % kStaged;
        std::uint64_t* stageV = stage_;
        std::uint64_t* stageC = stageV + bands_ * kStaged;
        for (std::size_t i = 0; i < bands_; ++i)
            stageV[i * kStaged + staged] = h1[i] & ~(h0[i] & h2[i]);
        if (corner_)
            makeCorner(stageC + staged, s0, s1, s2);
        if (staged + 1 == kStaged || row + 1 == height_) {
            const std::size_t first = row - staged, count = staged + 1;
            auto flush = [&](std::uint64_t* to, const std::uint64_t* from) {
                if (count == kStaged) {
                    std::memcpy(to, from, kStaged * sizeof(std::uint64_t));
                    return;
                }
                for (std::size_t r = 0; r < count; ++r)
                    to[r] = from[r];
            };
            for (std::size_t i = 0; i < bands_; ++i) {
                flush(vertical_ + i * height_ + first, stageV + i * kStaged);
                if (corner_)
                    flush(corner_ + i * height_ + first, stageC + i * kStaged);
            }
        }
    }

    // fn(x, y) for every marked pixel of the columns x0 <= x < x1.
    template <class Fn> void forVertical(std::int32_t x0, std::int32_t x1, Fn fn) const
    {
        forEach(vertical_, x0, x1, fn);
    }
    template <class Fn> void forCorner(std::int32_t x0, std::int32_t x1, Fn fn) const
    {
        forEach(corner_, x0, x1, fn);
    }

private:
    static constexpr std::size_t kStaged = 8;

    // The corner words of one row into out[band * kStaged].
    void makeCorner(std::uint64_t* out, const std::uint64_t* s0, const std::uint64_t* s1,
        const std::uint64_t* s2) const
    {
        // Word i with the bits of the left (x - 1) and the right (x + 1) neighbours; the words
        // before the first and after the last are all background.
        const std::uint64_t all = ~std::uint64_t(0);
        auto left = [&](const std::uint64_t* bits, std::size_t i) {
            return bits[i] << 1 | (i > 0 ? bits[i - 1] : all) >> 63;
        };
        auto right = [&](const std::uint64_t* bits, std::size_t i, std::uint64_t next) {
            return bits[i] >> 1 | next << 63;
        };
        auto word = [&](std::size_t i, std::uint64_t next0, std::uint64_t next1,
                        std::uint64_t next2) {
            const std::uint64_t direct = s1[i] & s0[i] & s2[i] & left(s1, i) & right(s1, i, next1);
            const std::uint64_t diagonal
                = ~(left(s0, i) & right(s0, i, next0) & left(s2, i) & right(s2, i, next2));
            out[i * kStaged] = direct & diagonal;
        };
        const std::size_t last = bands_ - 1;
        for (std::size_t i = 0; i < last; ++i)
            word(i, s0[i + 1], s1[i + 1], s2[i + 1]);
        word(last, all, all, all);
    }

    template <class Fn>
    void forEach(const std::uint64_t* bits, std::int32_t x0, std::int32_t x1, Fn fn) const
    {
        if (x0 >= x1)
            return;
        const std::int32_t first = x0 >> 6, last = (x1 - 1) >> 6;
        for (std::int32_t band = first; band <= last; ++band) {
            std::uint64_t keep = ~std::uint64_t(0);
            if (band == first)
                keep &= ~std::uint64_t(0) << (x0 & 63);
            if (band == last && (x1 & 63) != 0)
                keep &= ~std::uint64_t(0) >> (64 - (x1 & 63));
            const std::uint64_t* words = bits + std::size_t(band) * height_;
            for (std::size_t y = 0; y < height_; ++y)
                for (std::uint64_t word = words[y] & keep; word != 0; word &= word - 1)
                    fn(band * 64 + __builtin_ctzll(word), std::int32_t(y));
        }
    }

    std::size_t bands_, height_;
    // Every word is written by make() before it is read.
    std::uint64_t *vertical_, *corner_, *stage_;
};

// Sets the caption of row or column `index` unless it is the one set last.
class Caption
{
public:
    using Number = std::int32_t (*)(std::int32_t, std::int32_t);
    Caption(PassHost& host, std::string_view prefix, Number number, std::int32_t count)
        : host_(host)
        , prefix_(prefix)
        , number_(number)
        , count_(count)
    { }
    void show(std::int32_t index)
    {
        if (index == shown_)
            return;
        shown_ = index;
        host_.setCaption(ProgressText(prefix_, number_(index, count_)));
    }

private:
    PassHost& host_;
    std::string_view prefix_;
    Number number_;
    std::int32_t count_;
    std::int32_t shown_ = -1;
};

// A block of columns narrower than the picture starts a short run of memory in every row, too
// short for the processor to fetch ahead on its own: the column blocks ask for the rows a few
// steps ahead.
constexpr std::int32_t kAhead = 2;
inline void PrefetchSpan(const Color* p, std::int32_t count, bool write)
{
    const auto* bytes = reinterpret_cast<const char*>(p);
    const auto size = std::size_t(count) * sizeof(Color);
    for (std::size_t i = 0; i < size; i += 64) {
        if (write)
            __builtin_prefetch(bytes + i, 1);
        else
            __builtin_prefetch(bytes + i, 0);
    }
}

std::int32_t Floor(double v) { return std::int32_t(std::floor(v)); }

void Horizontal(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    Points& points, ChangeMasks* masks)
{
    const std::int32_t height = state.ImageHeight;
    const std::int32_t width = state.ImageWidth;
    const Kernels& k = K();
    Caption caption(points.host(), kOutlinePrefix, HorizontalProgress, height);
    points.beginPass(OutlinePass::Horizontal, HorizontalPoints(width, height), 1);
    const std::uint64_t perRow = std::uint64_t(width) + 1;
    auto realPoint = [&](std::int32_t y) {
        caption.show(y);
        points.real();
    };
    // The masks of a row need the horizontal results of its neighbours: row y's are made when
    // row y + 1 is done, from the background bits of the rows y - 1 .. y + 1 (kept in slots
    // row % 3; all ones outside the picture). Not worth making once the background has changed.
    const std::size_t words = masks ? masks->bands() : 0;
    std::vector<std::uint64_t> bitRows(words * 7, ~std::uint64_t(0));
    const std::uint64_t* outside = bitRows.data() + 6 * words;
    auto sBits = [&](std::int32_t y) { return bitRows.data() + std::size_t(y % 3) * words; };
    auto hBits = [&](std::int32_t y) { return bitRows.data() + std::size_t(3 + y % 3) * words; };
    auto makeMasks = [&](std::int32_t y) {
        const bool top = y == 0, bottom = y + 1 == height;
        masks->make(y, top ? outside : sBits(y - 1), sBits(y), bottom ? outside : sBits(y + 1),
            top ? outside : hBits(y - 1), hBits(y), bottom ? outside : hBits(y + 1));
    };
    auto rowDone = [&](std::int32_t y) {
        if (!masks || !points.backgroundSteady())
            return;
        const Color b = state.BackgroundColor;
        if (masks->corners())
            k.backgroundBits(picSrc.row(y), width, b, sBits(y));
        k.backgroundBits(picDest.row(y), width, b, hBits(y));
        if (y > 0)
            makeMasks(y - 1);
        if (y + 1 == height)
            makeMasks(y);
    };
    for (std::int32_t y = 0; y < height;) {
        // Whole rows whose points are all quiet.
        const auto rows = std::int32_t(points.quiet(std::uint64_t(height - y) * perRow) / perRow);
        if (rows > 0) {
            const Color b = state.BackgroundColor, e = state.EdgeColor;
            for (std::int32_t j = y; j < y + rows; ++j) {
                k.horizontalRow(
                    picSrc.row(j), picDest.row(j), state.PixelBuffer.row(j), 0, width, width, b, e);
                rowDone(j);
            }
            points.skip(std::uint64_t(rows) * perRow);
            picDest.markChanged({ 0, y, width, rows });
            picDest.refresh();
            y += rows;
            continue;
        }
        // One row up to and across the real points in it.
        if (!points.skipOne())
            realPoint(y);
        for (std::int32_t x = 0; x < width;) {
            const auto quiet = std::int32_t(points.quiet(std::uint64_t(width - x)));
            const bool toEnd = quiet == width - x;
            const std::int32_t end = toEnd ? width : x + quiet + 1;
            k.horizontalRow(picSrc.row(y), picDest.row(y), state.PixelBuffer.row(y), x, end, width,
                state.BackgroundColor, state.EdgeColor);
            picDest.markChanged({ x, y, end - x, 1 });
            points.skip(std::uint64_t(quiet));
            if (!toEnd)
                realPoint(y);
            x = end;
        }
        picDest.refresh();
        rowDone(y);
        ++y;
    }
    if (height > 0)
        caption.show(height - 1);
}

void Vertical(WorkingState& state, PictureSurface& picDest, Points& points, ChangeMasks* masks)
{
    const std::int32_t width = state.ImageWidth;
    const std::int32_t height = state.ImageHeight;
    const Kernels& k = K();
    Caption caption(points.host(), kOutlinePrefix, VerticalProgress, width);
    points.beginPass(OutlinePass::Vertical, VerticalPoints(width, height), 1);
    const std::uint64_t perColumn = std::uint64_t(height) + 1;
    auto realPoint = [&](std::int32_t x) {
        caption.show(x);
        points.real();
    };
    const auto columnCount = std::size_t(width);
    std::vector<Color> prev(columnCount), outside(columnCount);
    // Columns x0 .. x1 - 1 in one sweep, row by row (their points are passed already).
    auto block = [&](std::int32_t x0, std::int32_t x1) {
        const Color b = state.BackgroundColor, e = state.EdgeColor;
        const std::int32_t columns = x1 - x0;
        if (masks && points.backgroundSteady()) {
            masks->forVertical(x0, x1, [&](std::int32_t i, std::int32_t y) {
                picDest.row(y)[i] = e;
                state.PixelBuffer.row(y)[i] = e;
            });
        } else {
            std::fill(prev.begin() + x0, prev.begin() + x1, b);
            std::fill(outside.begin() + x0, outside.begin() + x1, b);
            for (std::int32_t y = 0; y < height; ++y) {
                if (y + kAhead + 1 < height) {
                    PrefetchSpan(picDest.row(y + kAhead + 1) + x0, columns, false);
                    PrefetchSpan(state.PixelBuffer.row(y + kAhead) + x0, columns, true);
                }
                const Color* next = y + 1 < height ? picDest.row(y + 1) : outside.data();
                k.verticalRow(
                    prev.data(), picDest.row(y), next, state.PixelBuffer.row(y), x0, x1, b, e);
            }
        }
        picDest.markChanged({ x0, 0, columns, height });
        picDest.refresh();
    };
    for (std::int32_t x = 0; x < width;) {
        // Whole columns whose points are all quiet.
        const auto columns
            = std::int32_t(points.quiet(std::uint64_t(width - x) * perColumn) / perColumn);
        if (columns > 0) {
            points.skip(std::uint64_t(columns) * perColumn);
            block(x, x + columns);
            x += columns;
            continue;
        }
        if (!points.skipOne())
            realPoint(x);
        // After the point that starts it, the column goes with the next ones when the points
        // that follow are quiet.
        const std::uint64_t after
            = points.quiet(std::uint64_t(height) + std::uint64_t(width - x - 1) * perColumn);
        if (after >= std::uint64_t(height)) {
            const auto more = std::int32_t((after - std::uint64_t(height)) / perColumn);
            points.skip(std::uint64_t(height) + std::uint64_t(more) * perColumn);
            block(x, x + 1 + more);
            x += 1 + more;
            continue;
        }
        // Otherwise pixel by pixel, across the real points in it.
        Color p = state.BackgroundColor;
        Color c = height > 0 ? picDest.getPixel(x, 0) : 0;
        for (std::int32_t y = 0; y < height;) {
            const auto quiet = std::int32_t(points.quiet(std::uint64_t(height - y)));
            const bool toEnd = quiet == height - y;
            const std::int32_t end = toEnd ? height : y + quiet + 1;
            const Color b = state.BackgroundColor, e = state.EdgeColor;
            for (std::int32_t j = y; j < end; ++j) {
                const Color n = j == height - 1 ? b : picDest.row(j + 1)[x];
                const Color r = EdgeRule(p, c, n, b, e);
                picDest.row(j)[x] = r;
                state.PixelBuffer.at(j, x) = r;
                p = c;
                c = n;
            }
            picDest.markChanged({ x, y, 1, end - y });
            points.skip(std::uint64_t(quiet));
            if (!toEnd)
                realPoint(x);
            y = end;
        }
        picDest.refresh();
        ++x;
    }
    if (width > 0)
        caption.show(width - 1);
}

void Corner(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    Points& points, ChangeMasks* masks)
{
    const std::int32_t width = state.ImageWidth;
    const std::int32_t height = state.ImageHeight;
    const Kernels& k = K();
    Caption caption(points.host(), kCornerPrefix, CornerProgress, width);
    points.beginPass(
        OutlinePass::Corner, CornerPoints(width, height), std::uint64_t(std::max(height, 1)));
    const auto columnCount = std::size_t(width);
    std::vector<Color> outside(columnCount);
    for (std::int32_t x = 0; x < width;) {
        // Columns x .. x1 - 1 go in one sweep: those whose points are quiet, or a real point at x
        // and the quiet ones after it.
        std::int32_t x1 = x + std::int32_t(points.quiet(std::uint64_t(width - x)));
        points.skip(std::uint64_t(x1 - x));
        if (x1 == x) {
            caption.show(x);
            points.real();
            x1 = x + 1 + std::int32_t(points.quiet(std::uint64_t(width - x - 1)));
            points.skip(std::uint64_t(x1 - x - 1));
        }
        const Color b = state.BackgroundColor, e = state.EdgeColor;
        std::int32_t first = INT32_MAX, last = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
        auto cleared = [&](std::int32_t y) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        };
        if (masks && masks->corners() && points.backgroundSteady()) {
            if (e != b)
                masks->forCorner(x, x1, [&](std::int32_t i, std::int32_t y) {
                    Color* d = picDest.row(y);
                    if (d[i] != e)
                        return;
                    d[i] = b;
                    state.PixelBuffer.row(y)[i] = b;
                    first = std::min(first, i);
                    last = std::max(last, i);
                    cleared(y);
                });
        } else {
            std::fill(outside.begin() + x, outside.begin() + x1, b);
            for (std::int32_t y = 0; y < height; ++y) {
                const Color* up = y > 0 ? picSrc.row(y - 1) : outside.data();
                const Color* down = y + 1 < height ? picSrc.row(y + 1) : outside.data();
                if (k.cornerRow(picDest.row(y), state.PixelBuffer.row(y), up, picSrc.row(y), down,
                        x, x1, width, b, e, first, last))
                    cleared(y);
            }
        }
        if (first <= last)
            picDest.markChanged({ first, top, last - first + 1, bottom - top + 1 });
        picDest.refresh();
        x = x1;
    }
    if (width > 0)
        caption.show(width - 1);
}

// The three passes in one sweep, for a call in which every point is quiet.
void Fused(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    PassHost& host, bool removeCorners)
{
    const std::int32_t width = state.ImageWidth;
    const std::int32_t height = state.ImageHeight;
    const Kernels& k = K();
    const Color b = state.BackgroundColor, e = state.EdgeColor;
    // A background row stands in outside the picture.
    const std::vector<Color> outside(std::size_t(width), b);
    for (std::int32_t y = 0; y < height; ++y) {
        const Color* s0 = y > 0 ? picSrc.row(y - 1) : outside.data();
        const Color* s2 = y + 1 < height ? picSrc.row(y + 1) : outside.data();
        k.fusedRow(s0, picSrc.row(y), s2, picDest.row(y), state.PixelBuffer.row(y), width, b, e,
            removeCorners);
    }
    host.setCaption(ProgressText(kOutlinePrefix, HorizontalProgress(height - 1, height)));
    host.setCaption(ProgressText(kOutlinePrefix, VerticalProgress(width - 1, width)));
    if (removeCorners)
        host.setCaption(ProgressText(kCornerPrefix, CornerProgress(width - 1, width)));
    picDest.markChanged({ 0, 0, width, height });
    picDest.refresh();
}

} // namespace

std::int32_t HorizontalProgress(std::int32_t y, std::int32_t height)
{
    const double fraction = height > 1 ? double(y) / double(height - 1) : 0.0;
    return Floor(fraction / 2.0 * 100.0);
}

std::int32_t VerticalProgress(std::int32_t x, std::int32_t width)
{
    const double fraction = width > 1 ? double(x) / double(width - 1) : 0.0;
    return Floor((fraction / 2.0 + 0.5) * 100.0);
}

std::int32_t CornerProgress(std::int32_t x, std::int32_t width)
{
    const double fraction = width > 1 ? double(x) / double(width - 1) : 0.0;
    return Floor(fraction * 100.0);
}

std::string ProgressText(std::string_view prefix, std::int32_t number)
{
    std::string text(prefix);
    text += ' ';
    text += std::to_string(number);
    text += '%';
    return text;
}

std::uint64_t HorizontalPoints(std::int32_t width, std::int32_t height)
{
    return std::uint64_t(std::max(height, 0)) * (std::uint64_t(std::max(width, 0)) + 1);
}

std::uint64_t VerticalPoints(std::int32_t width, std::int32_t height)
{
    return std::uint64_t(std::max(width, 0)) * (std::uint64_t(std::max(height, 0)) + 1);
}

std::uint64_t CornerPoints(std::int32_t width, std::int32_t)
{
    return std::uint64_t(std::max(width, 0));
}

void HorizontalPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host)
{
    Points points(host, HorizontalPoints(state.ImageWidth, state.ImageHeight), state);
    Horizontal(state, picSrc, picDest, points, nullptr);
}

void VerticalPass(WorkingState& state, PictureSurface& picDest, PassHost& host)
{
    Points points(host, VerticalPoints(state.ImageWidth, state.ImageHeight), state);
    Vertical(state, picDest, points, nullptr);
}

void CornerPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host)
{
    Points points(host, CornerPoints(state.ImageWidth, state.ImageHeight), state);
    Corner(state, picSrc, picDest, points, nullptr);
}

void RunOutlinePasses(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    PassHost& host, bool removeCorners, OutlineScratch* scratch)
{
    const std::int32_t width = state.ImageWidth, height = state.ImageHeight;
    const std::uint64_t total = HorizontalPoints(width, height) + VerticalPoints(width, height)
        + (removeCorners ? CornerPoints(width, height) : 0);
    Points points(host, total, state);
    // The first ask, for all the points, is priced as the horizontal pass that comes first.
    points.announce(OutlinePass::Horizontal, 1);
    if (width > 0 && height > 0 && points.quiet(total) == total) {
        points.skip(total);
        Fused(state, picSrc, picDest, host, removeCorners);
        return;
    }
    // The masks cost up to two bits a pixel; without the memory for them the passes read every
    // pixel.
    OutlineScratch own;
    std::optional<ChangeMasks> masks;
    try {
        masks.emplace(width, height, removeCorners, (scratch ? *scratch : own).words);
    } catch (const std::bad_alloc&) {
        // (the passes go without)
    }
    ChangeMasks* m = masks ? &*masks : nullptr;
    Horizontal(state, picSrc, picDest, points, m);
    Vertical(state, picDest, points, m);
    if (removeCorners)
        Corner(state, picSrc, picDest, points, m);
}
