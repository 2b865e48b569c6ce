// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <new>

// Zeroed memory for picture-sized buffers.
//
// A fresh buffer is zeroed by the system page by page as it is first touched, and with ordinary
// 4 KiB pages that first touch costs several times a pass over the same memory once it is in
// place. Blocks of 2 MiB and more therefore come from their own mapping, aligned to 2 MiB, and the
// large ones among them (64 MiB and more, pictures of 16 megapixels and up) ask for 2 MiB pages
// where the system offers them on request; smaller ones come from calloc. Either way the memory
// is zero.
//
// The first few 2 MiB pages a process touches can take milliseconds each, though, all at once.
// That is fine for a buffer filled in one go before any work starts (a picture being sized or
// decoded), not for one first touched a little at a time in the middle of a run, between two
// event rounds: such a buffer asks for Pages::Ordinary and pays for its first touch in small
// steps instead.
//
// AllocateZeroed throws std::bad_alloc when the memory cannot be had; ReleaseZeroed takes the
// pointer and the byte count that AllocateZeroed was given.
enum class Pages { Huge, Ordinary };
void* AllocateZeroed(std::size_t bytes, Pages pages = Pages::Huge);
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
template <class T, bool Zeroed = false, Pages Kind = Pages::Huge> struct LargeAllocator
{
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U, Zeroed, Kind>&) { }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocateZeroed(n * sizeof(T), Kind));
    }
    void deallocate(T* p, std::size_t n) noexcept { ReleaseZeroed(p, n * sizeof(T)); }
    template <class U> struct rebind
    {
        using other = LargeAllocator<U, Zeroed, Kind>;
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
