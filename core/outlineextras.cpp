// SPDX-License-Identifier: MIT
#include "core/outlineextras.h"

#include "core/distancetransform.h"
#include "core/progressnumbers.h"
#include "core/rowbands.h"
#include "core/shading.h"
#include "core/usablethreads.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

using Distance = std::uint16_t;

// Below this many pixels per thread, starting a thread costs more than it saves.
constexpr std::size_t kPixelsPerThread = std::size_t(1) << 18;

// Builds a shape mask from colours or alpha values, derives an outline mask from it by distance,
// and paints that mask into an output buffer. ShapesByColor or ShapesByAlpha supplies the shapes;
// TraceOutline pads them if asked, gives source pixels distance 0, has DistanceSweeps fill in the
// rest and keeps the distances from 1 to the thickness. OutlineFromResult gets the same kind of
// mask by comparing two pictures instead. ComposeOutline takes either mask and relies on its
// margin to map result pixels back to source pixels.
bool NearColor(ColorValue a, ColorValue b, std::int32_t tolerance)
{
    return std::abs(int(RedOf(a)) - int(RedOf(b))) <= tolerance
        && std::abs(int(GreenOf(a)) - int(GreenOf(b))) <= tolerance
        && std::abs(int(BlueOf(a)) - int(BlueOf(b))) <= tolerance;
}

// The sum is formed in 64 bits so that it can be checked before narrowing: 2147483600 with a
// margin of 30 gives 2147483660, which exceeds 2147483647 and throws.
std::int32_t GrownSize(std::int32_t size, std::int32_t margin)
{
    const std::int64_t grown = std::int64_t(size) + 2 * std::int64_t(margin);
    if (grown > std::numeric_limits<std::int32_t>::max())
        throw std::length_error("the grown picture is too large");
    return std::int32_t(grown);
}

// Steps from the nearest source pixel, saturated at `far`: the classic two-sweep distance
// transform, exact for the city-block (4 neighbours) and chessboard (8 neighbours) distances. In
// the forward sweep each pixel looks at the neighbours already final from above and the left, in
// the backward sweep at those from below and the right. `outsideIsSource` puts a ring of source
// pixels round the grid (inside placement: the outside is background).
void DistanceSweeps(std::vector<Distance>& d, std::int32_t width, std::int32_t height,
    bool eightNeighbours, bool outsideIsSource, Distance far, const OutlineProgress& progress)
{
    // With 0 out here, border cells relax to 1; with `far`, the step is clamped back to `far` and
    // changes nothing.
    const std::uint32_t beyond = outsideIsSource ? 0u : std::uint32_t(far);
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return beyond;
        return d[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    };
    // The sum is 32 bits wide and clamped before it is stored: at `far` = 65535 a 16-bit sum would
    // wrap to 0 and turn the cell into a source.
    auto relax = [far](Distance& cell, std::uint32_t neighbour) {
        const std::uint32_t via = std::min<std::uint32_t>(neighbour + 1, far);
        if (via < cell)
            cell = Distance(via);
    };
    for (std::int32_t y = 0; y < height; ++y) {
        if (progress)
            progress(HorizontalProgress(y, height));
        Distance* row = d.data() + std::size_t(y) * std::size_t(width);
        for (std::int32_t x = 0; x < width; ++x) {
            Distance& cell = row[x];
            if (cell == 0)
                continue;
            relax(cell, at(x - 1, y));
            relax(cell, at(x, y - 1));
            if (eightNeighbours) {
                relax(cell, at(x - 1, y - 1));
                // The upper right neighbour is already available because the whole row above is
                // done; in the last column it falls back to `beyond`.
                relax(cell, at(x + 1, y - 1));
            }
        }
    }
    // Runs on the forward results, in exactly reversed order. One row of five with its source at x
    // = 3 and `far` = 3 is 3 3 3 0 1 after the forward sweep and 3 2 1 0 1 after this one.
    for (std::int32_t y = height - 1; y >= 0; --y) {
        // Rows are counted from the bottom, so the percentage goes on rising from 50 where the
        // forward sweep left off.
        if (progress)
            progress(VerticalProgress(height - 1 - y, height));
        Distance* row = d.data() + std::size_t(y) * std::size_t(width);
        for (std::int32_t x = width - 1; x >= 0; --x) {
            Distance& cell = row[x];
            if (cell == 0)
                continue;
            relax(cell, at(x + 1, y));
            relax(cell, at(x, y + 1));
            if (eightNeighbours) {
                relax(cell, at(x + 1, y + 1));
                relax(cell, at(x - 1, y + 1));
            }
        }
    }
}

// Inside placement recolours shape pixels: each keeps its own colour, darkened.
void ShadeOwnColours(OutlineMask& mask)
{
    for (std::size_t i = 0; i < mask.outline.size(); ++i)
        if (mask.outline[i])
            mask.nearest[i] = std::uint32_t(i);
}

// The neighbours a step looks at, in the order that decides between equally dark ones: the four
// direct ones, then the diagonals.
constexpr std::int32_t kStepX[] = { 0, -1, 1, 0, -1, 1, -1, 1 };
constexpr std::int32_t kStepY[] = { -1, 0, 0, 1, -1, -1, 1, 1 };

// The shape pixel each outline pixel of a step outline (outside placement) takes its colour
// from: steps in order, each pixel the darkest of what its neighbours one step nearer took
// (the shape pixels themselves at the start). `d` holds each pixel's steps from the shapes.
void ShadeSteps(const std::vector<Distance>& d, const OutlineMask& mask, std::int32_t thickness,
    bool eightNeighbours, const ColorValue* colors, std::vector<std::uint32_t>& nearest)
{
    const std::int32_t width = mask.width;
    const std::int32_t height = mask.height;
    const auto sourceWidth = std::size_t(width - 2 * mask.margin);
    auto colorOf = [&](std::uint32_t cell) {
        const std::size_t x = cell % std::uint32_t(width) - std::uint32_t(mask.margin);
        const std::size_t y = cell / std::uint32_t(width) - std::uint32_t(mask.margin);
        return colors[y * sourceWidth + x];
    };
    for (std::size_t i = 0; i < d.size(); ++i)
        if (d[i] == 0)
            nearest[i] = std::uint32_t(i);

    auto shade = [&](std::uint32_t i) {
        const std::int32_t x = std::int32_t(i % std::uint32_t(width));
        const std::int32_t y = std::int32_t(i / std::uint32_t(width));
        const std::uint32_t before = d[i] - 1u;
        bool found = false;
        std::uint32_t darkest = 0;
        for (int k = 0; k < (eightNeighbours ? 8 : 4); ++k) {
            const std::int32_t nx = x + kStepX[k];
            const std::int32_t ny = y + kStepY[k];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                continue;
            const std::size_t j = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
            if (d[j] != before)
                continue;
            const std::uint32_t luminance = Luminance(colorOf(nearest[j]));
            if (!found || luminance < darkest) {
                found = true;
                darkest = luminance;
                nearest[i] = nearest[j];
            }
        }
    };
    if (thickness == 1) {
        for (std::size_t i = 0; i < d.size(); ++i)
            if (d[i] == 1)
                shade(std::uint32_t(i));
        return;
    }
    // The outline pixels step by step (a counting sort by their distance), so that each step
    // reads the step before it finished.
    std::vector<std::uint32_t> first(std::size_t(thickness) + 2, 0);
    for (const Distance v : d)
        if (v != 0 && v <= thickness)
            ++first[v + 1u];
    for (std::size_t k = 1; k < first.size(); ++k)
        first[k] += first[k - 1];
    std::vector<std::uint32_t> order(first.back());
    for (std::size_t i = 0; i < d.size(); ++i)
        if (d[i] != 0 && d[i] <= thickness)
            order[first[d[i]]++] = std::uint32_t(i);
    for (const std::uint32_t i : order)
        shade(i);
}

// `work` on bands of `rows` rows of a picture of `pixels` pixels, on the threads of
// core/rowbands.h where the picture is large enough to share. `work` must not throw.
void InBands(std::int32_t rows, std::size_t pixels,
    const std::function<void(std::int32_t first, std::int32_t end)>& work)
{
    const BandThreadsLease lease(int(std::clamp<std::size_t>(
        pixels / kPixelsPerThread, 1, std::max<std::size_t>(UsableThreads(), 1))));
    RunInBands(rows, lease.threads(), work);
}

} // namespace

MaskBuffer ShapesByColor(
    const PictureSurface& picture, ColorValue background, std::int32_t tolerance)
{
    const std::int32_t width = picture.width();
    MaskBuffer shapes(std::size_t(width) * std::size_t(picture.height()));
    InBands(picture.height(), shapes.size(), [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y) {
            const ColorValue* row = picture.row(y);
            std::uint8_t* cells = shapes.data() + std::size_t(y) * std::size_t(width);
            for (std::int32_t x = 0; x < width; ++x)
                cells[x] = tolerance == 0 ? row[x] != background
                                          : !NearColor(row[x], background, tolerance);
        }
    });
    return shapes;
}

MaskBuffer ShapesByAlpha(const std::vector<std::uint8_t>& alpha, std::int32_t threshold)
{
    MaskBuffer shapes(alpha.size());
    for (std::size_t i = 0; i < alpha.size(); ++i)
        shapes[i] = std::int32_t(alpha[i]) > threshold;
    return shapes;
}

OutlineMask TraceOutline(MaskBuffer shapes, std::int32_t width, std::int32_t height,
    const OutlineRule& rule, const OutlineProgress& progress)
{
    const std::int32_t thickness = std::clamp(rule.thickness, 1, kMaxThickness);
    OutlineMask mask;
    mask.margin = rule.grow ? thickness : 0;
    mask.width = GrownSize(width, mask.margin);
    mask.height = GrownSize(height, mask.margin);
    const std::size_t count = std::size_t(mask.width) * std::size_t(mask.height);
    if (rule.grow && std::uint64_t(count) > kMaxOutlinePixels)
        throw std::length_error("the grown picture is too large");

    // The grown margin is background; a source pixel keeps its place shifted by the margin.
    if (mask.margin > 0) {
        MaskBuffer grown(count);
        for (std::int32_t y = 0; y < height; ++y)
            std::copy_n(shapes.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width)), width,
                grown.begin()
                    + std::ptrdiff_t(std::size_t(y + mask.margin) * std::size_t(mask.width)
                        + std::size_t(mask.margin)));
        shapes.swap(grown);
    }

    const bool shaded = rule.shadeColors != nullptr;
    // The shape pixel each pixel takes its colour from is held as a 32-bit index.
    if (shaded && std::uint64_t(count) > UINT32_MAX)
        throw std::length_error("the picture is too large for a shaded outline");
    if (shaded)
        mask.nearest.resize(count);
    if (rule.round && thickness > 1) {
        // The outline over the cells, which the row pass no longer reads, unless it looks for
        // the nearest shape pixels in them: a fresh buffer costs more than the transform.
        const bool apart = shaded && !rule.inside;
        if (apart)
            mask.outline.resize(count);
        else
            mask.outline.swap(shapes);
        const std::uint8_t* cells = apart ? shapes.data() : mask.outline.data();
        RoundOutline(cells, mask.width, mask.height, thickness, rule.inside, mask.outline.data(),
            apart ? mask.nearest.data() : nullptr, progress);
        if (shaded && rule.inside)
            ShadeOwnColours(mask);
        return mask;
    }

    // Sources are the shapes (outside placement) or the background (inside placement). Within
    // distance 1 lie the 4 direct neighbours: a round outline of thickness 1 is one step with
    // corner removal.
    const bool eightNeighbours = !rule.round && !rule.removeCorners;
    const auto far = Distance(thickness + 1);
    std::vector<Distance> d(count);
    for (std::size_t i = 0; i < count; ++i)
        d[i] = (shapes[i] != 0) != rule.inside ? 0 : far;
    DistanceSweeps(d, mask.width, mask.height, eightNeighbours, rule.inside, far, progress);

    // The outline over the cells, which are no longer read.
    mask.outline.swap(shapes);
    for (std::size_t i = 0; i < count; ++i)
        mask.outline[i] = d[i] != 0 && d[i] <= thickness;
    if (shaded && rule.inside)
        ShadeOwnColours(mask);
    else if (shaded)
        ShadeSteps(d, mask, thickness, eightNeighbours, rule.shadeColors, mask.nearest);
    return mask;
}

OutlineMask OutlineFromResult(ConstPixelView source, ConstPixelView result)
{
    OutlineMask mask;
    mask.width = source.width();
    mask.height = source.height();
    mask.outline.resize(std::size_t(mask.width) * std::size_t(mask.height));
    std::size_t i = 0;
    for (std::int32_t y = 0; y < mask.height; ++y) {
        const ColorValue* before = source.row(y);
        const ColorValue* after = result.row(y);
        // A pixel painted in the colour it already had cannot be told from an untouched one and
        // stays unmarked. The margin keeps its default 0, so both pictures share coordinates.
        for (std::int32_t x = 0; x < mask.width; ++x, ++i)
            mask.outline[i] = before[x] != after[x];
    }
    return mask;
}

namespace {

// Rows [first, end) of ComposeOutline's result; `table` darkens the shaded pixels.
void ComposeRows(const OutlineMask& mask, const std::uint32_t* source, std::size_t sourceStride,
    const OutlinePaint& paint, const std::array<std::uint8_t, 256>& table, std::uint32_t* out,
    std::size_t outStride, std::int32_t first, std::int32_t end)
{
    const std::int32_t m = mask.margin;
    const bool shade = paint.shade && !mask.nearest.empty();
    // The source word that a shaded outline pixel takes, darkened.
    auto shaded = [&](std::size_t i) {
        const std::uint32_t cell = mask.nearest[i];
        const std::size_t x = cell % std::uint32_t(mask.width) - std::uint32_t(m);
        const std::size_t y = cell / std::uint32_t(mask.width) - std::uint32_t(m);
        return Darken(source[y * sourceStride + x], table, paint.shadeTop);
    };
    // Over the source's own words only the outline pixels change: the rest is neither read nor
    // written, and runs of eight pixels without outline are passed over at once.
    const bool over = out == source && outStride == sourceStride && m == 0 && !paint.outlineOnly;
    for (std::int32_t y = first; y < end; ++y) {
        const std::uint8_t* outline
            = mask.outline.data() + std::size_t(y) * std::size_t(mask.width);
        std::uint32_t* dest = out + std::size_t(y) * outStride;
        if (over) {
            const std::size_t row = std::size_t(y) * std::size_t(mask.width);
            for (std::int32_t x = 0; x < mask.width;) {
                std::uint64_t eight = 1;
                if (x + 8 <= mask.width)
                    std::memcpy(&eight, outline + x, sizeof eight);
                if (eight == 0) {
                    x += 8;
                    continue;
                }
                for (const std::int32_t stop = std::min(x + 8, mask.width); x < stop; ++x)
                    if (outline[x])
                        dest[x] = shade ? shaded(row + std::size_t(x)) : paint.edge;
            }
            continue;
        }
        const bool sourceRow = y >= m && y < mask.height - m;
        const std::uint32_t* src = sourceRow ? source + std::size_t(y - m) * sourceStride : nullptr;
        for (std::int32_t x = 0; x < mask.width; ++x) {
            if (outline[x])
                dest[x] = shade ? shaded(std::size_t(y) * std::size_t(mask.width) + std::size_t(x))
                                : paint.edge;
            else if (paint.outlineOnly || !sourceRow || x < m || x >= mask.width - m)
                dest[x] = paint.background;
            else
                dest[x] = src[x - m];
        }
    }
}

} // namespace

void ComposeOutline(const OutlineMask& mask, const std::uint32_t* source, std::size_t sourceStride,
    const OutlinePaint& paint, std::uint32_t* out, std::size_t outStride)
{
    std::array<std::uint8_t, 256> table {};
    if (paint.shade && !mask.nearest.empty())
        table = DarkenTable(*paint.shade);
    InBands(mask.height, mask.outline.size(), [&](std::int32_t first, std::int32_t end) {
        ComposeRows(mask, source, sourceStride, paint, table, out, outStride, first, end);
    });
}
