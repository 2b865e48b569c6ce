// SPDX-License-Identifier: MIT
#include "core/largealloc.h"

#include "core/rowbands.h"
#include "core/usablethreads.h"

#include <algorithm>
#include <cerrno>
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

// Prefaulting pays from a few MiB a thread on.
constexpr std::size_t kPrefaultBytesPerThread = std::size_t(8) << 20;
constexpr int kMostPrefaultThreads = 8;

} // namespace

void* AllocateZeroed(std::size_t bytes)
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
        const std::size_t head = ((start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1)) - start;
        char* const base = static_cast<char*>(raw);
        if (head > 0)
            munmap(raw, head);
        if (const std::size_t tail = kHugePage - head; tail > 0)
            munmap(base + head + length, tail);
        void* block = base + head;
#if defined(MADV_NOHUGEPAGE)
        madvise(block, length, MADV_NOHUGEPAGE); // advice: where it is not taken, all still works
#endif
        return block;
    }
#endif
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

void PrefaultInParallel(void* p, std::size_t bytes) noexcept
{
#if defined(__linux__)
    if (!p || !OwnMapping(bytes))
        return;
    const std::size_t length = MappedLength(bytes);
    const auto chunks = std::int32_t(length / kHugePage);
    const BandThreadsLease lease(int(std::min<std::size_t>(
        { std::size_t(kMostPrefaultThreads), UsableThreads(), bytes / kPrefaultBytesPerThread })));
    if (lease.threads() <= 1)
        return;
    auto* base = static_cast<unsigned char*>(p);
    RunInBands(
        chunks, lease.threads(),
        [base](std::int32_t first, std::int32_t end) {
            unsigned char* from = base + std::size_t(first) * kHugePage;
            const std::size_t size = std::size_t(end - first) * kHugePage;
#if defined(MADV_POPULATE_WRITE)
            if (madvise(from, size, MADV_POPULATE_WRITE) == 0 || errno != EINVAL)
                return; // done, or no memory now: the writer meets that itself
#endif
            // Without the request: a write to each page, of the zero it holds.
            for (std::size_t at = 0; at < size; at += 4096)
                reinterpret_cast<volatile unsigned char*>(from)[at] = 0;
        },
        {}, 2);
#else
    (void)p;
    (void)bytes;
#endif
}
