// SPDX-License-Identifier: MIT
#include "core/outlineextras.h"

#include "core/distancetransform.h"
#include "core/progressnumbers.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

using Distance = std::uint16_t;

bool NearColor(ColorValue a, ColorValue b, std::int32_t tolerance)
{
    return std::abs(int(RedOf(a)) - int(RedOf(b))) <= tolerance
        && std::abs(int(GreenOf(a)) - int(GreenOf(b))) <= tolerance
        && std::abs(int(BlueOf(a)) - int(BlueOf(b))) <= tolerance;
}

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
    const std::uint32_t beyond = outsideIsSource ? 0u : std::uint32_t(far);
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return beyond;
        return d[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    };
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
                relax(cell, at(x + 1, y - 1));
            }
        }
    }
    for (std::int32_t y = height - 1; y >= 0; --y) {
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

} // namespace

std::vector<std::uint8_t> ShapesByColor(
    const PictureSurface& picture, ColorValue background, std::int32_t tolerance)
{
    std::vector<std::uint8_t> shapes(std::size_t(picture.width()) * std::size_t(picture.height()));
    std::size_t i = 0;
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const ColorValue* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x, ++i)
            shapes[i]
                = tolerance == 0 ? row[x] != background : !NearColor(row[x], background, tolerance);
    }
    return shapes;
}

std::vector<std::uint8_t> ShapesByAlpha(
    const std::vector<std::uint8_t>& alpha, std::int32_t threshold)
{
    std::vector<std::uint8_t> shapes(alpha.size());
    for (std::size_t i = 0; i < alpha.size(); ++i)
        shapes[i] = std::int32_t(alpha[i]) > threshold;
    return shapes;
}

OutlineMask TraceOutline(const std::vector<std::uint8_t>& shapes, std::int32_t width,
    std::int32_t height, const OutlineRule& rule, const OutlineProgress& progress)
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
    std::vector<std::uint8_t> grown;
    const std::vector<std::uint8_t>* cells = &shapes;
    if (mask.margin > 0) {
        grown.assign(count, 0);
        for (std::int32_t y = 0; y < height; ++y)
            std::copy_n(shapes.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width)), width,
                grown.begin()
                    + std::ptrdiff_t(std::size_t(y + mask.margin) * std::size_t(mask.width)
                        + std::size_t(mask.margin)));
        cells = &grown;
    }

    mask.outline.resize(count);
    if (rule.round && thickness > 1) {
        RoundOutline(cells->data(), mask.width, mask.height, thickness, rule.inside,
            mask.outline.data(), nullptr, progress);
        return mask;
    }

    // Sources are the shapes (outside placement) or the background (inside placement). Within
    // distance 1 lie the 4 direct neighbours: a round outline of thickness 1 is one step with
    // corner removal.
    const bool eightNeighbours = !rule.round && !rule.removeCorners;
    const auto far = Distance(thickness + 1);
    std::vector<Distance> d(count);
    for (std::size_t i = 0; i < count; ++i)
        d[i] = ((*cells)[i] != 0) != rule.inside ? 0 : far;
    DistanceSweeps(d, mask.width, mask.height, eightNeighbours, rule.inside, far, progress);

    for (std::size_t i = 0; i < count; ++i)
        mask.outline[i] = d[i] != 0 && d[i] <= thickness;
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
        for (std::int32_t x = 0; x < mask.width; ++x, ++i)
            mask.outline[i] = before[x] != after[x];
    }
    return mask;
}

void ComposeOutline(const OutlineMask& mask, const std::uint32_t* source, std::size_t sourceStride,
    const OutlinePaint& paint, std::uint32_t* out, std::size_t outStride)
{
    const std::int32_t m = mask.margin;
    for (std::int32_t y = 0; y < mask.height; ++y) {
        const std::uint8_t* outline
            = mask.outline.data() + std::size_t(y) * std::size_t(mask.width);
        std::uint32_t* dest = out + std::size_t(y) * outStride;
        const bool sourceRow = y >= m && y < mask.height - m;
        const std::uint32_t* src = sourceRow ? source + std::size_t(y - m) * sourceStride : nullptr;
        for (std::int32_t x = 0; x < mask.width; ++x) {
            if (outline[x])
                dest[x] = paint.edge;
            else if (paint.outlineOnly || !sourceRow || x < m || x >= mask.width - m)
                dest[x] = paint.background;
            else
                dest[x] = src[x - m];
        }
    }
}
