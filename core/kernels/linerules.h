// SPDX-License-Identifier: MIT
#pragma once

// The row kernels written once over a vector type V of ColorValue lanes (Lanes4: 16 bytes,
// Lanes8: 32 bytes); sse2.cpp and avx2.cpp instantiate them for their instruction set.
//
// Only for those two files. Everything here is in an unnamed namespace and uses nothing but
// builtins, so that each file gets code of its own compiled with its own flags: a function
// shared between them (an inline function or a template of the standard library, say) could end
// up as the AVX2 copy in the SSE2 kernels.

#include "core/colorvalue.h"

#include <cstdint>
#include <cstring>

namespace {

using Lanes4 = ColorValue __attribute__((vector_size(16)));
using Lanes8 = ColorValue __attribute__((vector_size(32)));

template <class V> constexpr int kLanes = int(sizeof(V) / sizeof(ColorValue));

[[gnu::always_inline]] inline std::int32_t Min(std::int32_t a, std::int32_t b)
{
    return a < b ? a : b;
}
[[gnu::always_inline]] inline std::int32_t Max(std::int32_t a, std::int32_t b)
{
    return a < b ? b : a;
}

// The edge rule along a line, for one pixel: c stays unless it is background with a
// non-background neighbour p or n.
[[gnu::always_inline]] inline ColorValue EdgeRule(
    ColorValue p, ColorValue c, ColorValue n, ColorValue b, ColorValue e)
{
    if (c != b)
        return c;
    if (n != b || p != b)
        return e;
    return c;
}

template <class V> [[gnu::always_inline]] inline V Load(const ColorValue* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V> [[gnu::always_inline]] inline void Store(ColorValue* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class V> [[gnu::always_inline]] inline V Splat(ColorValue c)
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

template <class V> [[gnu::always_inline]] inline V EdgeRuleLanes(V p, V c, V n, V b, V e)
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
using Float4 = float __attribute__((vector_size(16)));
[[gnu::always_inline]] inline unsigned LaneBits(Lanes4 m)
{
    return unsigned(__builtin_ia32_movmskps(reinterpret_cast<Float4>(m)));
}
[[gnu::always_inline]] inline unsigned LaneBits(Lanes8 m)
{
    const Lanes4 lo = __builtin_shufflevector(m, m, 0, 1, 2, 3);
    const Lanes4 hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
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
    const std::int32_t lo = Min(Max(x0, 1), x1);
    const std::int32_t hi = Min(x1, width - 1);
    std::int32_t x = x0;
    for (; x < lo; ++x)
        one(x);
    for (; x + kLanes<V> <= hi; x += kLanes<V>)
        lanes(x);
    for (; x < x1; ++x)
        one(x);
}

template <class V>
void HorizontalRow(const ColorValue* source, ColorValue* result, ColorValue* buffer,
    std::int32_t x0, std::int32_t x1, std::int32_t width, ColorValue b, ColorValue e)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    Sweep<V>(
        x0, x1, width,
        [&](std::int32_t x) {
            const ColorValue p = x == 0 ? b : source[x - 1];
            const ColorValue n = x == width - 1 ? b : source[x + 1];
            const ColorValue r = EdgeRule(p, source[x], n, b, e);
            result[x] = r;
            buffer[x] = r;
        },
        [&](std::int32_t x) {
            const V r = EdgeRuleLanes(
                Load<V>(source + x - 1), Load<V>(source + x), Load<V>(source + x + 1), bv, ev);
            Store(result + x, r);
            Store(buffer + x, r);
        });
}

template <class V>
void VerticalRow(ColorValue* above, ColorValue* row, const ColorValue* below, ColorValue* buffer,
    std::int32_t x0, std::int32_t x1, ColorValue b, ColorValue e)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    std::int32_t x = x0;
    for (; x + kLanes<V> <= x1; x += kLanes<V>) {
        const V c = Load<V>(row + x);
        const V r = EdgeRuleLanes(Load<V>(above + x), c, Load<V>(below + x), bv, ev);
        Store(above + x, c);
        Store(row + x, r);
        Store(buffer + x, r);
    }
    for (; x < x1; ++x) {
        const ColorValue c = row[x];
        const ColorValue r = EdgeRule(above[x], c, below[x], b, e);
        above[x] = c;
        row[x] = r;
        buffer[x] = r;
    }
}

// Where a pixel may be cleared by the corner rule: r (the result so far) is the edge colour, the
// source s differs from it, and the four source neighbours are background.
template <class V>
[[gnu::always_inline]] inline V CornerLanes(V r, V up, V s, V down, V left, V right, V b, V e)
{
    return V(r == e) & V(s != r) & V(up == b) & V(down == b) & V(left == b) & V(right == b);
}

template <class V>
bool CornerRow(ColorValue* result, ColorValue* buffer, const ColorValue* sourceAbove,
    const ColorValue* source, const ColorValue* sourceBelow, std::int32_t x0, std::int32_t x1,
    std::int32_t width, ColorValue b, ColorValue e, std::int32_t& first, std::int32_t& last)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    bool cleared = false;
    auto note = [&](std::int32_t x) {
        first = Min(first, x);
        last = Max(last, x);
        cleared = true;
    };
    Sweep<V>(
        x0, x1, width,
        [&](std::int32_t x) {
            const ColorValue r = result[x];
            if (r != e || source[x] == r)
                return;
            const ColorValue left = x == 0 ? b : source[x - 1];
            const ColorValue right = x == width - 1 ? b : source[x + 1];
            if (sourceAbove[x] == b && sourceBelow[x] == b && left == b && right == b) {
                result[x] = b;
                buffer[x] = b;
                note(x);
            }
        },
        [&](std::int32_t x) {
            const V r = Load<V>(result + x);
            const V m = CornerLanes(r, Load<V>(sourceAbove + x), Load<V>(source + x),
                Load<V>(sourceBelow + x), Load<V>(source + x - 1), Load<V>(source + x + 1), bv, ev);
            if (!Any(m))
                return;
            Store(result + x, Select(m, bv, r));
            Store(buffer + x, Select(m, bv, Load<V>(buffer + x)));
            const unsigned bits = LaneBits(m);
            note(x + __builtin_ctz(bits));
            note(x + 31 - __builtin_clz(bits));
        });
    return cleared;
}

// A store that goes to memory past the caches, for results much larger than the caches: it saves
// reading each cache line in before it is overwritten. `p` is aligned to sizeof(V). Such stores
// are weakly ordered: StreamFence() orders them before the stores that follow.
template <class V> [[gnu::always_inline]] inline void StoreStream(ColorValue* p, V v)
{
#if defined(__clang__)
    // clang has none of GCC's movntdq builtins (the fuzz build, fuzz/README.md, uses clang).
    __builtin_nontemporal_store(v, reinterpret_cast<V*>(p));
#elif defined(__x86_64__) || defined(__i386__)
    if constexpr (sizeof(V) == 16) {
        using Long2 = long long __attribute__((vector_size(16)));
        __builtin_ia32_movntdq(reinterpret_cast<Long2*>(p), reinterpret_cast<Long2>(v));
    } else {
#if defined(__AVX__)
        using Long4 = long long __attribute__((vector_size(32)));
        __builtin_ia32_movntdq256(reinterpret_cast<Long4*>(p), reinterpret_cast<Long4>(v));
#else
        Store(p, v);
#endif
    }
#else
    Store(p, v);
#endif
}

[[gnu::always_inline]] inline void StreamFence()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_sfence();
#endif
}

// Lane masks: all ones where a pixel is background. With `stream` the whole vectors go to memory
// past the caches where the result (and the buffer, unless it is the result's own memory) are
// aligned to a vector; the pixels before the first aligned one go one by one.
template <class V, bool removeCorners, bool stream>
[[gnu::always_inline]] inline void SingleSweepRowFor(const ColorValue* s0, const ColorValue* s1,
    const ColorValue* s2, ColorValue* result, ColorValue* buffer, std::int32_t width, ColorValue b,
    ColorValue e)
{
    const V bv = Splat<V>(b), ev = Splat<V>(e);
    auto isB
        = [&](const ColorValue* row, std::int32_t x) { return x < 0 || x >= width || row[x] == b; };
    auto one = [&](std::int32_t x) {
        const ColorValue c = s1[x];
        const bool vertical = s0[x] == b && s2[x] == b
            && (removeCorners
                || (isB(s0, x - 1) && isB(s0, x + 1) && isB(s2, x - 1) && isB(s2, x + 1)));
        const bool quietAround = vertical && isB(s1, x - 1) && isB(s1, x + 1);
        result[x] = buffer[x] = c == b && !quietAround ? e : c;
    };
    auto lanes = [&](std::int32_t x) {
        const V c = Load<V>(s1 + x);
        V vertical = V(Load<V>(s0 + x) == bv) & V(Load<V>(s2 + x) == bv);
        if (!removeCorners)
            vertical &= V(Load<V>(s0 + x - 1) == bv) & V(Load<V>(s0 + x + 1) == bv)
                & V(Load<V>(s2 + x - 1) == bv) & V(Load<V>(s2 + x + 1) == bv);
        const V quietAround
            = vertical & V(Load<V>(s1 + x - 1) == bv) & V(Load<V>(s1 + x + 1) == bv);
        return (V(c == bv) & ~quietAround) ? ev : c;
    };
    if constexpr (!stream) {
        Sweep<V>(0, width, width, one, [&](std::int32_t x) {
            const V r = lanes(x);
            Store(result + x, r);
            if (buffer != result)
                Store(buffer + x, r);
        });
    } else {
        constexpr auto kAlign = sizeof(V);
        const bool shared = buffer == result;
        const bool together = shared
            || (reinterpret_cast<std::uintptr_t>(buffer) - reinterpret_cast<std::uintptr_t>(result))
                    % kAlign
                == 0;
        // The first x >= 1 at which result + x is aligned (pixels are aligned to their size).
        const auto misaligned = reinterpret_cast<std::uintptr_t>(result) % kAlign;
        std::int32_t start = std::int32_t(((kAlign - misaligned) % kAlign) / sizeof(ColorValue));
        if (start == 0)
            start = kLanes<V>;
        const std::int32_t hi = width - 1;
        std::int32_t x = 0;
        for (; x < Min(start, width); ++x)
            one(x);
        for (; x + kLanes<V> <= hi; x += kLanes<V>) {
            const V r = lanes(x);
            StoreStream(result + x, r);
            if (shared)
                continue;
            if (together)
                StoreStream(buffer + x, r);
            else
                Store(buffer + x, r);
        }
        for (; x < width; ++x)
            one(x);
        StreamFence();
    }
}

template <class V>
void SingleSweepRow(const ColorValue* sourceAbove, const ColorValue* source,
    const ColorValue* sourceBelow, ColorValue* result, ColorValue* buffer, std::int32_t width,
    ColorValue b, ColorValue e, bool removeCorners, bool stream)
{
    if (removeCorners && stream)
        SingleSweepRowFor<V, true, true>(
            sourceAbove, source, sourceBelow, result, buffer, width, b, e);
    else if (removeCorners)
        SingleSweepRowFor<V, true, false>(
            sourceAbove, source, sourceBelow, result, buffer, width, b, e);
    else if (stream)
        SingleSweepRowFor<V, false, true>(
            sourceAbove, source, sourceBelow, result, buffer, width, b, e);
    else
        SingleSweepRowFor<V, false, false>(
            sourceAbove, source, sourceBelow, result, buffer, width, b, e);
}

// The background bits of a row, 64 pixels at a time by `word(p, b)` (the bits of the 64 pixels
// from p), the last word bit by bit.
template <std::uint64_t (*Word)(const ColorValue*, ColorValue)>
void BackgroundBits(const ColorValue* row, std::int32_t width, ColorValue b, std::uint64_t* bits)
{
    std::int32_t x = 0;
    for (; x + 64 <= width; x += 64)
        bits[x >> 6] = Word(row + x, b);
    if (x < width) {
        std::uint64_t last = ~std::uint64_t(0);
        for (std::int32_t i = 0; x + i < width; ++i)
            if (row[x + i] != b)
                last &= ~(std::uint64_t(1) << i);
        bits[x >> 6] = last;
    }
}

// The bits of 64 pixels with the vector type alone.
template <class V> std::uint64_t BackgroundWord(const ColorValue* p, ColorValue b)
{
    const V bv = Splat<V>(b);
    std::uint64_t word = 0;
    for (int i = 0; i < 64; i += kLanes<V>)
        word |= std::uint64_t(LaneBits(V(Load<V>(p + i) == bv))) << i;
    return word;
}

} // namespace
