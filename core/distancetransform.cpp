// SPDX-License-Identifier: MIT
#include "core/distancetransform.h"

#include "core/largealloc.h"
#include "core/rowbands.h"
#include "core/usablethreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// Columns go to the threads in whole blocks this wide, so that no two threads write the same
// cache line.
constexpr std::int32_t kColumnBlock = 64;
// Below this many cells per thread, starting a thread costs more than it saves.
constexpr std::uint64_t kCellsPerThread = std::uint64_t(1) << 18;
// Distances down a column are saturated at the radius + 1: beyond the radius a column can only
// give squared distances above radius², so the exact figure is not needed. Up to this radius
// one byte holds them, in the outline's own memory; above it, two bytes in a buffer of their own.
constexpr std::int32_t kByteRadius = 254;

template <class Distance> struct Grid
{
    const std::uint8_t* cells;
    std::int32_t width;
    std::int32_t height;
    bool inside;
    std::uint32_t cap; // radius + 1
    Distance* down; // the column distances, width × height; may be the cells themselves

    std::size_t at(std::int32_t x, std::int32_t y) const
    {
        return std::size_t(y) * std::size_t(width) + std::size_t(x);
    }
    bool source(std::size_t i) const { return (cells[i] != 0) != inside; }
};

// The vertical distance of each cell of columns [x0, x1) to the nearest source in its column,
// saturated at the cap: a sweep down and one up, row by row, so that memory is read in order.
// Each cell of the cells is read before the same cell of `down` is written, so the two may be
// one buffer.
template <class Distance>
void ColumnPass(const Grid<Distance>& grid, std::int32_t x0, std::int32_t x1)
{
    // Beyond the top and bottom rows: a source with inside placement, nothing otherwise.
    const std::uint32_t beyond = grid.inside ? 0 : grid.cap;
    const std::uint32_t cap = grid.cap;
    const std::uint8_t background = grid.inside ? 1 : 0; // the cells value that is no source
    const auto width = std::size_t(grid.width);
    for (std::int32_t y = 0; y < grid.height; ++y) {
        const std::uint8_t* cells = grid.cells + grid.at(0, y);
        Distance* row = grid.down + grid.at(0, y);
        if (y == 0) {
            for (std::int32_t x = x0; x < x1; ++x)
                row[x] = Distance(
                    (cells[x] != 0) == (background != 0) ? std::min(beyond + 1, cap) : 0);
            continue;
        }
        const Distance* above = row - width;
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::uint32_t via = std::min<std::uint32_t>(above[x] + 1u, cap);
            row[x] = Distance((cells[x] != 0) == (background != 0) ? via : 0);
        }
    }
    for (std::int32_t y = grid.height - 1; y >= 0; --y) {
        Distance* row = grid.down + grid.at(0, y);
        if (y == grid.height - 1) {
            const std::uint32_t via = std::min(beyond + 1, cap);
            for (std::int32_t x = x0; x < x1; ++x)
                row[x] = Distance(std::min<std::uint32_t>(row[x], via));
            continue;
        }
        const Distance* below = row + width;
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::uint32_t via = std::min<std::uint32_t>(below[x] + 1u, cap);
            row[x] = Distance(std::min<std::uint32_t>(row[x], via));
        }
    }
}

struct Release
{
    std::size_t bytes;
    void operator()(void* p) const noexcept { ReleaseZeroed(p, bytes); }
};

template <class Distance> struct RowScratch
{
    std::vector<Distance>
        heights; // the row's column distances, since the outline may overwrite them
    std::vector<std::int32_t> column; // the parabolas of the lower envelope, by their column
    std::vector<std::int32_t> start; // where each one starts to be the lowest
};

// The largest whole h with h² <= v (v >= 0, below 2^53).
std::int64_t WholeRoot(std::int64_t v)
{
    auto h = std::int64_t(std::sqrt(double(v)));
    while (h * h > v)
        --h;
    while ((h + 1) * (h + 1) <= v)
        ++h;
    return h;
}

// For each column distance g up to the cap, how far along the row a column of that distance
// reaches: the largest whole r with r² + g² <= radius², and −1 (no cell) for the cap itself.
std::vector<std::int32_t> Reaches(std::int32_t radius)
{
    const std::int64_t radius2 = std::int64_t(radius) * radius;
    std::vector<std::int32_t> reach(std::size_t(radius) + 2, -1);
    for (std::int64_t g = 0; g <= radius; ++g)
        reach[std::size_t(g)] = std::int32_t(WholeRoot(radius2 - g * g));
    return reach;
}

// Row y without the nearest shape pixels: a cell is within the radius when some column i of the
// row reaches it, |x − i| <= reach(down(i)) (with inside placement the columns just beyond the
// borders too, at distance 0), so the outline is a union of intervals, one per column. A column
// left of x reaches it when its interval ends at or past x, one right of it when its interval
// starts at or before x: a running maximum from the left and a running minimum from the right,
// two steps a cell whatever the radius.
template <class Distance>
void RowUnion(const Grid<Distance>& grid, std::int32_t radius, const std::int32_t* reach,
    const Distance* heights, std::uint8_t* out)
{
    const std::int32_t width = grid.width;
    std::int64_t ends = grid.inside ? std::int64_t(radius) - 1 : -1;
    for (std::int32_t x = 0; x < width; ++x) {
        ends = std::max<std::int64_t>(ends, std::int64_t(x) + reach[heights[x]]);
        out[x] = ends >= x;
    }
    std::int64_t starts = grid.inside ? std::int64_t(width) - radius : std::int64_t(width);
    for (std::int32_t x = width - 1; x >= 0; --x) {
        starts = std::min<std::int64_t>(starts, std::int64_t(x) - reach[heights[x]]);
        // The cells at distance 0 are the sources themselves.
        out[x] = std::uint8_t((out[x] | (starts <= x)) & (heights[x] != 0));
    }
}

// Row y with the nearest shape pixels (outside placement): the squared distance of each cell to
// the nearest source is the lowest of the parabolas (x − i)² + down(i)² of the row's columns i
// (Meijster, Roerdink and Hesselink's linear-time scan). Columns whose distance is saturated are
// left out: they cannot come within the radius. A tie keeps the parabola further left, at every
// step: a parabola is dropped only where the new one is strictly lower, and a new one starts one
// past the last cell where the old one is lower or equal.
//
// Each parabola is the lowest over an interval of the row, and within the radius over the part
// of it its reach covers: the row costs its columns within reach and a fill, whatever the radius.
template <class Distance>
void RowNearest(const Grid<Distance>& grid, std::int32_t y, const std::int32_t* reach,
    const Distance* heights, RowScratch<Distance>& scratch, std::uint8_t* out,
    std::uint32_t* nearest)
{
    const std::int32_t width = grid.width;
    auto value = [heights](std::int64_t x, std::int64_t i) {
        const std::int64_t dx = x - i;
        const std::int64_t dy = heights[i];
        return dx * dx + dy * dy;
    };
    std::int32_t* column = scratch.column.data();
    std::int32_t* start = scratch.start.data();
    std::int32_t q = -1;
    for (std::int32_t u = 0; u < width; ++u) {
        if (heights[u] >= grid.cap)
            continue;
        while (q >= 0 && value(start[q], column[q]) > value(start[q], u))
            --q;
        if (q < 0) {
            q = 0;
            column[0] = u;
            start[0] = 0;
            continue;
        }
        // The last cell where column[q] is lower or equal; never negative here, since column[q]
        // is at most u's value at start[q] >= 0.
        const std::int64_t i = column[q];
        const std::int64_t gi = heights[i];
        const std::int64_t gu = heights[u];
        // Of equal heights (inside a shape, every column is 0) the two meet halfway: no
        // division, which would cost more than the rest of the scan.
        const std::int64_t end = gu == gi
            ? (u + i) / 2
            : (std::int64_t(u) * u - i * i + gu * gu - gi * gi) / (2 * (std::int64_t(u) - i));
        if (end + 1 < width) {
            ++q;
            column[q] = u;
            start[q] = std::int32_t(end + 1);
        }
    }

    std::memset(out, 0, scratch.heights.size()); // one a column
    std::uint32_t* row = nearest + grid.at(0, y);
    std::int64_t end = width;
    for (; q >= 0; --q) {
        const std::int64_t c = column[q];
        const Distance g = heights[c];
        const std::int64_t from = std::max<std::int64_t>(start[q], c - reach[g]);
        const std::int64_t to = std::min<std::int64_t>(end, c + reach[g] + 1);
        end = start[q];
        if (from >= to)
            continue;
        std::memset(out + from, 1, std::size_t(to - from));
        // The one cell at distance 0 is the source itself.
        if (g == 0 && c >= from && c < to)
            out[c] = 0;
        // The column's nearest source is above or below by its distance; the upper one first.
        const auto cx = std::int32_t(c);
        const auto dy = std::int32_t(g);
        const std::int32_t sy = y - dy >= 0 && grid.source(grid.at(cx, y - dy)) ? y - dy : y + dy;
        const auto source = std::uint32_t(grid.at(cx, sy));
        for (std::int64_t x = from; x < to; ++x)
            if (out[x])
                row[x] = source;
    }
}

template <class Distance>
void Transform(const Grid<Distance>& grid, std::int32_t radius, int threads, std::uint8_t* outline,
    std::uint32_t* nearest, const std::function<void(std::int32_t percent)>& phase)
{
    const std::int32_t width = grid.width;
    if (phase)
        phase(0);
    const std::int32_t blocks = (width + kColumnBlock - 1) / kColumnBlock;
    // One band of columns a thread: each walks down rows of its own, as wide as can be.
    RunInBands(
        blocks, threads,
        [&grid](std::int32_t first, std::int32_t end) {
            ColumnPass(grid, first * kColumnBlock, std::min(grid.width, end * kColumnBlock));
        },
        {}, 1);

    if (phase)
        phase(50);
    const std::vector<std::int32_t> reach = Reaches(radius);
    std::atomic<bool> enough { true };
    RunInBands(grid.height, threads, [&](std::int32_t first, std::int32_t end) {
        try {
            RowScratch<Distance> scratch { std::vector<Distance>(std::size_t(width)), {}, {} };
            if (nearest) {
                scratch.column.resize(std::size_t(width));
                scratch.start.resize(std::size_t(width));
            }
            for (std::int32_t y = first; y < end; ++y) {
                std::uint8_t* out = outline + grid.at(0, y);
                std::memcpy(scratch.heights.data(), grid.down + grid.at(0, y),
                    std::size_t(width) * sizeof(Distance));
                if (nearest)
                    RowNearest(
                        grid, y, reach.data(), scratch.heights.data(), scratch, out, nearest);
                else
                    RowUnion(grid, radius, reach.data(), scratch.heights.data(), out);
            }
        } catch (const std::bad_alloc&) {
            enough = false;
        }
    });
    if (!enough)
        throw std::bad_alloc();
    if (phase)
        phase(100);
}

} // namespace

std::int32_t RoundOutlineBytesPerCell(std::int32_t radius)
{
    return radius <= kByteRadius ? 0 : std::int32_t(sizeof(std::uint16_t));
}

void RoundOutline(const std::uint8_t* cells, std::int32_t width, std::int32_t height,
    std::int32_t radius, bool inside, std::uint8_t* outline, std::uint32_t* nearest,
    const std::function<void(std::int32_t percent)>& phase)
{
    if (width <= 0 || height <= 0)
        return;
    if (inside)
        nearest = nullptr;
    const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
    const BandThreadsLease lease(int(std::clamp<std::uint64_t>(
        count / kCellsPerThread, 1, std::max<std::uint64_t>(UsableThreads(), 1))));
    const auto cap = std::uint32_t(radius) + 1;

    if (radius <= kByteRadius) {
        // The column distances in the outline's own bytes: each row pass reads its row before
        // it writes the outline there, and no second buffer is faulted in and given back.
        const Grid<std::uint8_t> grid { cells, width, height, inside, cap, outline };
        Transform(grid, radius, lease.threads(), outline, nearest, phase);
        return;
    }
    // Two bytes a cell in 2 MiB pages put in place side by side (core/largealloc.h): a fresh
    // buffer faulted in page by page costs more than both passes.
    const std::size_t bytes = std::size_t(count) * sizeof(std::uint16_t);
    const std::unique_ptr<void, Release> down(AllocateZeroed(bytes), Release { bytes });
    PrefaultInParallel(down.get(), bytes);
    const Grid<std::uint16_t> grid { cells, width, height, inside, cap,
        static_cast<std::uint16_t*>(down.get()) };
    Transform(grid, radius, lease.threads(), outline, nearest, phase);
}
