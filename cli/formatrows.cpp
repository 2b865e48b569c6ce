// SPDX-License-Identifier: MIT
#include "cli/formatrows.h"

const FormatRow* FindFormatRow(std::string_view name)
{
    for (const FormatRow& row : kFormatRows)
        if (name == row.name || (!row.alias.empty() && name == row.alias))
            return &row;
    return nullptr;
}

const FormatRow& OtherFormatRow()
{
    static constexpr FormatRow other { .name = "" };
    return other;
}

namespace {

std::string Settings(const WriterSettings& writer)
{
    std::string words;
    auto add = [&words](const std::string& word) { words += (words.empty() ? "" : ", ") + word; };
    if (writer.quality >= 0)
        add("quality " + std::to_string(writer.quality));
    if (writer.compression >= 0)
        add("compression " + std::to_string(writer.compression));
    if (!writer.subType.empty())
        add("subtype " + std::string(writer.subType));
    if (writer.optimizedWrite)
        add("optimized");
    if (writer.progressiveScanWrite)
        add("progressive");
    return words;
}

} // namespace

std::string FormatDescription(const FormatRow& row)
{
    std::string text(row.nature);
    if (row.path)
        return text;
    const std::string settings = Settings(row.writer);
    if (!settings.empty())
        text += text.empty() ? settings : " (" + settings + ")";
    if (!text.empty())
        text += ", ";
    switch (row.alpha) {
    case FormatAlpha::OverWhite:
        text += "over white";
        break;
    case FormatAlpha::Kept:
        text += "keeps transparency";
        break;
    case FormatAlpha::FullyTransparentOnly:
        text += "keeps fully transparent pixels";
        break;
    }
    if (&row == &kFormatRows[0])
        text += " (the default)";
    return text;
}

std::string_view FileLimitWords(FileLimit limit)
{
    switch (limit) {
    case FileLimit::None:
        break;
    case FileLimit::BmpFile:
        return "at most 2 GiB in one file";
    case FileLimit::TiffFile:
        return "at most 4 GiB, 4 bytes a pixel";
    case FileLimit::IcnsSquares:
        return "only squares of 16, 32, 64, 128, 256, 512 or 1024 pixels";
    case FileLimit::WbmpSides:
        return "Qt's WBMP writer stores a width or height that is a multiple of 128 wrongly";
    }
    return {};
}

std::string FormatLimitWords(const FormatRow& row)
{
    std::string words;
    if (row.mostSide > 0)
        words = "at most " + std::to_string(row.mostSide) + " pixels a side";
    // The messages say why a given size is refused; here the rule itself is said.
    const std::string file = row.fileLimit == FileLimit::WbmpSides
        ? "no width or height that is a multiple of 128, which Qt's WBMP writer stores wrongly"
        : std::string(FileLimitWords(row.fileLimit));
    if (!file.empty())
        words += (words.empty() ? "" : "; ") + file;
    return words;
}
