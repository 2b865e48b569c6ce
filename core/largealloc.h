// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <new>

// Zeroed memory for picture-sized buffers.
//
// Blocks of 2 MiB and more come from their own mapping, aligned to 2 MiB (so that a parallel
// prefault splits them evenly), and are given back to the system as soon as they are freed;
// smaller ones come from calloc. Either way the memory is zero.
//
// Every own mapping asks for ordinary 4 KiB pages, even where the system would give 2 MiB pages
// unasked: right after another program has freed a lot of memory, fresh 2 MiB pages are slow to
// come by on the machines measured (the system zeroes each in one go, sometimes at several times
// the usual cost), which made one run in two or three of a 12000 × 9000 picture up to twice as
// slow as the others, and a buffer first touched a little at a time between two event rounds
// would pay milliseconds at once. 4 KiB pages cost about the same on the median and the same on
// every run.
//
// AllocateZeroed throws std::bad_alloc when the memory cannot be had; ReleaseZeroed takes the
// pointer and the byte count that AllocateZeroed was given.
void* AllocateZeroed(std::size_t bytes);
void ReleaseZeroed(void* p, std::size_t bytes) noexcept;

// Has the system put the pages of a block from AllocateZeroed in place now, on several threads,
// for a writer that would otherwise fault them in one after another (a decoder filling rows in
// order): the system then zeroes them side by side instead. The block stays zero. Threads are
// shared with other work in bands (core/rowbands.h); where none can be had, or the block is small,
// nothing happens and the writer faults the pages in as it goes.
void PrefaultInParallel(void* p, std::size_t bytes) noexcept;

// An allocator over AllocateZeroed, for std::vector. `Zeroed` = true leaves an element made
// without a value as it is (zero in fresh memory), so growing a vector costs no pass of its own;
// the vector must then never grow into room it used before (shrink by swapping with an empty one).
template <class T, bool Zeroed = false> struct LargeAllocator
{
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U, Zeroed>&) { }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocateZeroed(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { ReleaseZeroed(p, n * sizeof(T)); }
    template <class U> struct rebind
    {
        using other = LargeAllocator<U, Zeroed>;
    };
    template <class... Args> void construct(T* p, Args&&... args)
    {
        if constexpr (Zeroed && sizeof...(Args) == 0)
            (void)p;
        else
            ::new (static_cast<void*>(p)) T(static_cast<Args&&>(args)...);
    }
    bool operator==(const LargeAllocator&) const = default;
};
