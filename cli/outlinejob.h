#pragma once

#include "core/colorvalue.h"

#include <QString>
#include <functional>
#include <optional>
#include <string_view>

// One picture file outlined into one 24-bit BMP file: decode (transparent pixels over white),
// the outline passes, the writer. The same steps the desktop program takes, without windows.
struct OutlineOptions
{
    std::optional<ColorValue> background; // unset: the colour of pixel (0, 0)
    ColorValue edge = kBlack;
    bool removeCorners = true;
};

// Progress texts as the passes produce them (UTF-8), one call per row or column.
using ProgressSink = std::function<void(std::string_view)>;

// Returns false with a reason in `error` when the input cannot be read or the output written;
// a failed output leaves no file behind and an existing file at `output` as it was.
bool OutlineFile(const QString& input, const QString& output, const OutlineOptions& options,
    const ProgressSink& progress, QString* error);

// "#RRGGBB" (hex digits in either case) to a ColorValue.
std::optional<ColorValue> ParseHexColor(const QString& text);
