// SPDX-License-Identifier: MIT
#include "core/passes/progress.h"

std::string ProgressText(std::string_view prefix, std::int32_t number)
{
    std::string text(prefix);
    text += ' ';
    text += std::to_string(number);
    text += '%';
    return text;
}
