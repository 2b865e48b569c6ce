// SPDX-License-Identifier: MIT
#pragma once

#include "core/runmemory.h"

#include <QString>
#include <cstdint>
#include <optional>

// How much memory a picture needs and how much the system can give, so that both programs refuse
// a picture that cannot be held before they allocate for it (Linux grants large allocations it
// cannot back and ends the process later).

// Bytes per pixel of the desktop program, measured on its own steps (peak over the step, rounded
// up; the command line states the figure of each of its routes beside that route's code):
// loading: the decoded image (at most 4) and the source surface (4);
constexpr std::int64_t kLoadBytesPerPixel = 8;
// a run: the passes' own figure for a PixelBuffer that shares the result surface's pixels (the
// surface and the passes' working memory).
constexpr std::int64_t kRunBytesPerPixel = RunBytesPerPixel(true);

// Memory the process can still get without swapping or being killed, in bytes: the least of
// MemAvailable (/proc/meminfo); what is left under the memory limit of each cgroup the process is
// in and of every group above it (cgroup v2's memory.max, cgroup v1's memory.limit_in_bytes and
// hierarchical_memory_limit), a group's inactive file pages counted as free, as the kernel
// reclaims them first; and what is left under the address space limit (RLIMIT_AS). nullopt when
// none of them can be told, and then nothing is refused up front. Read afresh on every call from a
// few small kernel files (the mounts once): about 30 microseconds, as the reading of cgroup v2
// alone took before.
std::optional<std::uint64_t> AvailableMemory();
// What is left under RLIMIT_AS alone (nullopt: no limit), for what takes address space without
// memory: thread stacks and malloc's per-thread arenas are reserved whole and touched little.
std::optional<std::uint64_t> AddressSpaceLeft();

// width × height × bytesPerPixel, or nullopt when a factor is negative or the product overflows.
std::optional<std::uint64_t> PictureBytes(
    std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel);

// True unless width × height pixels of `bytesPerPixel` bytes each are known not to fit the
// `available` memory (what AvailableMemory() says, or a test's figure; nullopt: unknown) plus
// `released` bytes that the caller frees before it allocates.
bool FitsInMemory(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
    std::optional<std::uint64_t> available, std::uint64_t released = 0);

// The reason both programs give for a picture they cannot hold: "not enough memory for a
// W × H picture".
QString NotEnoughMemoryFor(std::int64_t width, std::int64_t height);
