// SPDX-License-Identifier: MIT
// The AVX2 kernels: 32-byte vectors. This file alone is compiled with -mavx2 (core/CMakeLists.txt);
// MachineKernels() uses it only on a processor that has AVX2.

#include "core/kernels/linerules.h"
#include "core/kernels/rowkernels.h"

#include <immintrin.h>

namespace {

// The comparisons packed down to bytes, one byte mask per 32 pixels.
std::uint64_t BackgroundWordAvx2(const ColorValue* p, ColorValue b)
{
    const __m256i bv = _mm256_set1_epi32(int(b));
    auto eq = [&](int i) {
        return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), bv);
    };
    // The packs work within 128-bit halves: put the 4-byte groups back in pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::uint64_t word = 0;
    for (int i = 0; i < 64; i += 32) {
        const __m256i bytes = _mm256_packs_epi16(
            _mm256_packs_epi32(eq(i), eq(i + 8)), _mm256_packs_epi32(eq(i + 16), eq(i + 24)));
        word |= std::uint64_t(
                    std::uint32_t(_mm256_movemask_epi8(_mm256_permutevar8x32_epi32(bytes, order))))
            << i;
    }
    return word;
}

} // namespace

const RowKernels kAvx2Kernels = {
    .horizontalRow = HorizontalRow<Lanes8>,
    .verticalRow = VerticalRow<Lanes8>,
    .cornerRow = CornerRow<Lanes8>,
    .singleSweepRow = SingleSweepRow<Lanes8>,
    .backgroundBits = BackgroundBits<BackgroundWordAvx2>,
};
