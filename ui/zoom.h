// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QSize>
#include <algorithm>
#include <cstdint>

// How a picture window shows its picture: `up` screen pixels per picture pixel, or one screen
// pixel per `down` picture pixels (one of the two is 1), nearest neighbour either way: a whole
// factor up repeats each picture pixel, a halving down shows the top-left pixel of each block.
struct Zoom
{
    int up = 1;
    int down = 1;

    bool operator==(const Zoom&) const = default;
    bool isOne() const { return up == 1 && down == 1; }

    // The zoom `steps` steps further along the steps (1/16 … 1/2, 1, 2, 3, 4, 6 … 32): positive
    // in, negative out, staying at the ends.
    Zoom stepped(int steps) const;

    // Screen pixels for `picture` picture pixels (a partly shown block counts whole).
    std::int64_t toScreen(std::int64_t picture) const { return (picture * up + down - 1) / down; }
    // The picture pixel that screen pixel `screen` shows.
    std::int64_t toPicture(std::int64_t screen) const { return screen * down / up; }

    QSize toScreen(QSize picture) const
    {
        return { int(toScreen(picture.width())), int(toScreen(picture.height())) };
    }
    // The screen pixels that show any of the picture pixels in `picture`.
    QRect toScreen(const QRect& picture) const
    {
        if (picture.isEmpty())
            return {};
        const std::int64_t x0 = std::int64_t(picture.left()) * up / down;
        const std::int64_t y0 = std::int64_t(picture.top()) * up / down;
        return QRect(int(x0), int(y0), int(toScreen(std::int64_t(picture.right()) + 1) - x0),
            int(toScreen(std::int64_t(picture.bottom()) + 1) - y0));
    }
};
