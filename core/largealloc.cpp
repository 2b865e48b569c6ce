// SPDX-License-Identifier: MIT
#include "core/largealloc.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer watches heap blocks only: everything stays on the heap under it.
constexpr bool kOwnMappings = false;
#elif defined(__linux__)
constexpr bool kOwnMappings = true;
#else
constexpr bool kOwnMappings = false;
#endif

bool OwnMapping(std::size_t bytes) { return kOwnMappings && bytes >= kHugePage; }

std::size_t MappedLength(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

} // namespace

void* AllocateZeroed(std::size_t bytes, Pages pages)
{
#if defined(__linux__)
    if (OwnMapping(bytes)) {
        if (bytes > std::size_t(-1) - 2 * kHugePage)
            throw std::bad_alloc();
        // Map one huge page more than needed and cut the ends off, so the block starts on a huge
        // page boundary.
        const std::size_t length = MappedLength(bytes);
        void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        if (aligned > start)
            munmap(raw, aligned - start);
        if (const std::size_t tail = start + kHugePage - aligned; tail > 0)
            munmap(reinterpret_cast<void*>(aligned + length), tail);
        void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
        if (pages == Pages::Huge)
            madvise(block, length, MADV_HUGEPAGE); // a request: without huge pages all still works
#endif
        return block;
    }
#endif
    (void)pages;
    if (bytes == 0)
        bytes = 1;
    if (void* p = std::calloc(1, bytes))
        return p;
    throw std::bad_alloc();
}

void ReleaseZeroed(void* p, std::size_t bytes) noexcept
{
    if (!p)
        return;
#if defined(__linux__)
    if (OwnMapping(bytes)) {
        munmap(p, MappedLength(bytes));
        return;
    }
#endif
    std::free(p);
}
