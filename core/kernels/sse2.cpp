// SPDX-License-Identifier: MIT
// The baseline kernels: 16-byte vectors, SSE2 on x86 (which every x86-64 processor has), plain
// vector code elsewhere. Compiled with the project's default flags.

#include "core/kernels/linerules.h"
#include "core/kernels/rowkernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The comparisons packed down to bytes, one byte mask per 16 pixels.
std::uint64_t BackgroundWordSse2(const ColorValue* p, ColorValue b)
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
#else
constexpr auto BackgroundWordSse2 = BackgroundWord<Lanes4>;
#endif

} // namespace

const RowKernels kSse2Kernels = {
    .horizontalRow = HorizontalRow<Lanes4>,
    .verticalRow = VerticalRow<Lanes4>,
    .cornerRow = CornerRow<Lanes4>,
    .singleSweepRow = SingleSweepRow<Lanes4>,
    .backgroundBits = BackgroundBits<BackgroundWordSse2>,
};
