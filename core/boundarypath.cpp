// SPDX-License-Identifier: MIT
#include "core/boundarypath.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// The four directions, each turn to the right the next one (on screen, y down).
enum Direction : int { East, South, West, North };
constexpr std::int64_t kStepX[] = { 1, 0, -1, 0 };
constexpr std::int64_t kStepY[] = { 0, 1, 0, -1 };
// Seen from a corner, the pixel ahead on the right and the one ahead on the left of a direction,
// as offsets from the corner's own pixel (the one below and to the right of it).
constexpr std::int64_t kAheadRightX[] = { 0, -1, -1, 0 };
constexpr std::int64_t kAheadRightY[] = { 0, 0, -1, -1 };
constexpr std::int64_t kAheadLeftX[] = { 0, 0, -1, -1 };
constexpr std::int64_t kAheadLeftY[] = { -1, 0, 0, -1 };

int TurnRight(int d) { return (d + 1) % 4; }
int TurnLeft(int d) { return (d + 3) % 4; }

struct Region
{
    const std::uint8_t* pixels;
    std::int64_t width;
    std::int64_t height;

    bool inside(std::int64_t x, std::int64_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && pixels[y * width + x] != 0;
    }
};

// Follows the loop whose first edge runs east along the top of pixel (x, y), marking each
// eastward edge it takes in `followed` (one bit a pixel: the edge along its top).
void FollowLoop(const Region& region, std::int64_t x, std::int64_t y, std::vector<bool>& followed,
    BorderLoop& loop)
{
    loop.clear();
    loop.push_back({ x, y });
    std::int64_t cx = x;
    std::int64_t cy = y;
    int d = East;
    for (;;) {
        if (d == East)
            followed[std::size_t(cy * region.width + cx)] = true;
        cx += kStepX[d];
        cy += kStepY[d];
        const bool right = region.inside(cx + kAheadRightX[d], cy + kAheadRightY[d]);
        const bool left = region.inside(cx + kAheadLeftX[d], cy + kAheadLeftY[d]);
        // Ahead-right outside: the region ends here, turn round its corner; this is also the
        // rule where two region pixels meet only at the corner (ahead-left inside), which keeps
        // each to its own loop.
        const int next = !right ? TurnRight(d) : left ? TurnLeft(d) : d;
        // Back at the first edge: a loop takes each edge once, and only one eastward edge
        // leaves the first corner, however often the loop passes through it.
        if (cx == x && cy == y && next == East)
            return;
        if (next != d)
            loop.push_back({ cx, cy });
        d = next;
    }
}

struct Point
{
    double x;
    double y;
};

// The distance of `p` from the segment a-b (from a, where the two coincide).
double SegmentDistance(Point p, Point a, Point b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0;
    if (length2 > 0)
        t = std::fmax(0.0, std::fmin(1.0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

} // namespace

void TraceBorder(const std::uint8_t* region, std::int32_t width, std::int32_t height,
    const std::function<void(const BorderLoop&)>& each)
{
    const Region r { region, width, height };
    std::vector<bool> followed(std::size_t(width) * std::size_t(height), false);
    BorderLoop loop;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            // Every loop has an eastward edge (the top of an outer border, the bottom of a hole),
            // and the first one met in this order is where the loop starts, at a corner.
            if (!r.inside(x, y) || r.inside(x, y - 1) || followed[std::size_t(y * width + x)])
                continue;
            FollowLoop(r, x, y, followed, loop);
            each(loop);
        }
    }
}

std::vector<PathPoint> SmoothLoop(const BorderLoop& loop, double tolerance)
{
    // The exact border in half pixels: each corner, then the points half a pixel along its edge
    // from either end (one point for an edge a pixel long). Only those points may be kept; the
    // corners are what the kept lines are held to.
    struct Mark
    {
        PathPoint at;
        bool candidate;
    };
    std::vector<Mark> marks;
    const std::size_t n = loop.size();
    marks.reserve(3 * n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const PathPoint a { 2 * loop[i].x, 2 * loop[i].y };
        const PathPoint b { 2 * loop[(i + 1) % n].x, 2 * loop[(i + 1) % n].y };
        const std::int64_t ux = (b.x > a.x) - (b.x < a.x);
        const std::int64_t uy = (b.y > a.y) - (b.y < a.y);
        marks.push_back({ a, false });
        const PathPoint first { a.x + ux, a.y + uy };
        const PathPoint last { b.x - ux, b.y - uy };
        marks.push_back({ first, true });
        if (!(last == first))
            marks.push_back({ last, true });
    }
    // Start and end at the first candidate, so the loop is one open chain.
    std::vector<Mark> chain(marks.begin() + 1, marks.end());
    chain.push_back(marks[0]);
    chain.push_back(marks[1]);
    const std::size_t last = chain.size() - 1;
    auto point = [&chain](std::size_t i) {
        return Point { double(chain[i].at.x), double(chain[i].at.y) };
    };
    const double limit = 2 * tolerance; // in half pixels

    std::vector<bool> keep(chain.size(), false);
    keep[0] = true;
    keep[last] = true;
    // Split the closed loop at the candidate farthest from the start first: a line from the start
    // back to itself says nothing about direction.
    std::size_t far = 0;
    double farthest = -1;
    for (std::size_t i = 1; i < last; ++i) {
        const double d = std::hypot(point(i).x - point(0).x, point(i).y - point(0).y);
        if (chain[i].candidate && d > farthest) {
            farthest = d;
            far = i;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (far > 0) {
        keep[far] = true;
        spans.emplace_back(0, far);
        spans.emplace_back(far, last);
    }
    while (!spans.empty()) {
        const auto [from, to] = spans.back();
        spans.pop_back();
        double worst = 0;
        std::size_t at = from;
        for (std::size_t i = from + 1; i < to; ++i) {
            const double d = SegmentDistance(point(i), point(from), point(to));
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        if (worst <= limit)
            continue;
        // A corner too far away splits at a candidate beside it; both neighbours of a corner are
        // candidates, and they cannot both be the span's ends, since the cut of one corner is
        // within a third of a pixel of it.
        std::size_t split = at;
        if (!chain[at].candidate)
            split = at + 1 < to ? at + 1 : at - 1;
        keep[split] = true;
        spans.emplace_back(from, split);
        spans.emplace_back(split, to);
    }
    std::vector<PathPoint> smooth;
    for (std::size_t i = 0; i < last; ++i)
        if (keep[i])
            smooth.push_back(chain[i].at);
    return smooth;
}
