// SPDX-License-Identifier: MIT
#pragma once

#include "core/passes/passhost.h"
#include "core/progressnumbers.h"

#include <cstdint>
#include <string>
#include <string_view>

// The progress texts of the passes: a prefix, one space, a whole number and "%".

inline constexpr std::string_view kOutlinePrefix = "ラクネ中...";
inline constexpr std::string_view kCornerPrefix = "角取り中...";

// The numbers are HorizontalProgress, VerticalProgress and CornerProgress (core/progressnumbers.h).
// prefix + " " + number + "%"
std::string ProgressText(std::string_view prefix, std::int32_t number);

// Sets the caption of one pass's row or column `index`, unless it is the one set last.
class ProgressCaption
{
public:
    using Number = std::int32_t (*)(std::int32_t index, std::int32_t count);
    ProgressCaption(PassHost& host, std::string_view prefix, Number number, std::int32_t count)
        : host_(host)
        , prefix_(prefix)
        , number_(number)
        , count_(count)
    { }
    void show(std::int32_t index)
    {
        if (index == shown_)
            return;
        shown_ = index;
        host_.setCaption(ProgressText(prefix_, number_(index, count_)));
    }

private:
    PassHost& host_;
    std::string_view prefix_;
    Number number_;
    std::int32_t count_;
    std::int32_t shown_ = -1;
};
