// SPDX-License-Identifier: MIT
#include "core/distancetransform.h"

#include "core/rowbands.h"
#include "core/usablethreads.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace {

// Distances down a column, saturated at the radius + 1: beyond the radius a column can only
// give squared distances above radius², so the exact figure is not needed and two bytes hold it
// whatever the picture's height.
using Distance = std::uint16_t;

// Columns go to the threads in blocks this wide, so that each thread reads and writes whole cache
// lines of every row it walks down.
constexpr std::int32_t kColumnBlock = 64;
// Below this many cells per thread, starting a thread costs more than it saves.
constexpr std::uint64_t kCellsPerThread = std::uint64_t(1) << 18;

struct Grid
{
    const std::uint8_t* cells;
    std::int32_t width;
    std::int32_t height;
    bool inside;
    std::uint32_t cap; // radius + 1
    Distance* down; // the column distances, width × height

    std::size_t at(std::int32_t x, std::int32_t y) const
    {
        return std::size_t(y) * std::size_t(width) + std::size_t(x);
    }
    bool source(std::size_t i) const { return (cells[i] != 0) != inside; }
};

// The vertical distance of each cell of columns [x0, x1) to the nearest source in its column,
// saturated at the cap: a sweep down and one up, row by row, so that memory is read in order.
void ColumnPass(const Grid& grid, std::int32_t x0, std::int32_t x1)
{
    // Beyond the top and bottom rows: a source with inside placement, nothing otherwise.
    const std::uint32_t beyond = grid.inside ? 0 : grid.cap;
    for (std::int32_t y = 0; y < grid.height; ++y) {
        Distance* row = grid.down + grid.at(0, y);
        const Distance* above = y > 0 ? row - grid.width : nullptr;
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::uint32_t from = above ? above[x] : beyond;
            row[x] = grid.source(grid.at(x, y)) ? 0 : Distance(std::min(from + 1, grid.cap));
        }
    }
    for (std::int32_t y = grid.height - 1; y >= 0; --y) {
        Distance* row = grid.down + grid.at(0, y);
        const Distance* below = y + 1 < grid.height ? row + grid.width : nullptr;
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::uint32_t from = below ? below[x] : beyond;
            row[x] = Distance(std::min<std::uint32_t>(row[x], std::min(from + 1, grid.cap)));
        }
    }
}

struct RowScratch
{
    std::vector<std::int32_t> column; // the parabolas of the lower envelope, by their column
    std::vector<std::int32_t> start; // where each one starts to be the lowest
};

// Row y: the squared distance of each cell to the nearest source, as the lowest of the parabolas
// (x − i)² + down(i)² of the row's columns i (Meijster, Roerdink and Hesselink's linear-time
// scan), then the threshold. Columns whose distance is saturated are left out: they cannot come
// within the radius. A tie keeps the parabola further left, at every step: the scan below
// replaces one only where the new one is strictly lower, and a new one starts one past the
// last cell where the old one is lower or equal.
void RowPass(const Grid& grid, std::int64_t radius2, std::int32_t y, RowScratch& scratch,
    std::uint8_t* outline, std::uint32_t* nearest)
{
    const Distance* down = grid.down + grid.at(0, y);
    auto value = [down](std::int64_t x, std::int32_t i) {
        const std::int64_t dx = x - i;
        const std::int64_t dy = down[i];
        return dx * dx + dy * dy;
    };
    std::int32_t* column = scratch.column.data();
    std::int32_t* start = scratch.start.data();
    const std::int32_t width = grid.width;
    std::int32_t q = -1;
    for (std::int32_t u = 0; u < width; ++u) {
        if (down[u] >= grid.cap)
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
        const std::int64_t gi = down[i];
        const std::int64_t gu = down[u];
        const std::int64_t last
            = (std::int64_t(u) * u - i * i + gu * gu - gi * gi) / (2 * (std::int64_t(u) - i));
        if (last + 1 < width) {
            ++q;
            column[q] = u;
            start[q] = std::int32_t(last + 1);
        }
    }

    std::uint8_t* out = outline + grid.at(0, y);
    for (std::int32_t x = width - 1; x >= 0; --x) {
        std::int64_t d = q >= 0 ? value(x, column[q]) : std::numeric_limits<std::int64_t>::max();
        if (grid.inside) {
            // Beyond the left and right borders: sources straight across.
            const std::int64_t left = std::int64_t(x) + 1;
            const std::int64_t right = std::int64_t(width) - x;
            d = std::min({ d, left * left, right * right });
        }
        const bool in = d != 0 && d <= radius2;
        out[x] = in;
        if (in && nearest) {
            // The column's nearest source is above or below by its distance; the upper one
            // first.
            const std::int32_t cx = column[q];
            const std::int32_t dy = down[cx];
            const std::int32_t sy
                = y - dy >= 0 && grid.source(grid.at(cx, y - dy)) ? y - dy : y + dy;
            nearest[grid.at(x, y)] = std::uint32_t(grid.at(cx, sy));
        }
        if (q >= 0 && x == start[q])
            --q;
    }
}

} // namespace

void RoundOutline(const std::uint8_t* cells, std::int32_t width, std::int32_t height,
    std::int32_t radius, bool inside, std::uint8_t* outline, std::uint32_t* nearest,
    const std::function<void(std::int32_t percent)>& phase)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<Distance> down(std::size_t(width) * std::size_t(height));
    const Grid grid { cells, width, height, inside, std::uint32_t(radius) + 1, down.data() };
    if (inside)
        nearest = nullptr;

    const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
    const BandThreadsLease lease(int(std::clamp<std::uint64_t>(
        count / kCellsPerThread, 1, std::max<std::uint64_t>(UsableThreads(), 1))));
    const int threads = lease.threads();

    if (phase)
        phase(0);
    const std::int32_t blocks = (width + kColumnBlock - 1) / kColumnBlock;
    RunInBands(blocks, threads, [&grid](std::int32_t first, std::int32_t end) {
        ColumnPass(grid, first * kColumnBlock, std::min(grid.width, end * kColumnBlock));
    });

    if (phase)
        phase(50);
    const std::int64_t radius2 = std::int64_t(radius) * radius;
    std::atomic<bool> enough { true };
    RunInBands(height, threads, [&](std::int32_t first, std::int32_t end) {
        try {
            RowScratch scratch { std::vector<std::int32_t>(std::size_t(width)),
                std::vector<std::int32_t>(std::size_t(width)) };
            for (std::int32_t y = first; y < end; ++y)
                RowPass(grid, radius2, y, scratch, outline, nearest);
        } catch (const std::bad_alloc&) {
            enough = false;
        }
    });
    if (!enough)
        throw std::bad_alloc();
}
