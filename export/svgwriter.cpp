// SPDX-License-Identifier: MIT
#include "export/svgwriter.h"

#include "core/boundarypath.h"
#include "export/outputfile.h"

#include <charconv>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

// The text of the file, handed to the sink in pieces as it grows.
class SvgText
{
public:
    explicit SvgText(const ByteSink& sink)
        : sink_(sink)
    {
        text_.reserve(kPieceBytes + 4096);
    }

    SvgText& operator<<(std::string_view words)
    {
        text_ += words;
        return *this;
    }
    SvgText& operator<<(char c)
    {
        text_ += c;
        return *this;
    }
    // A whole number in plain digits: std::to_chars knows no locale.
    SvgText& number(std::int64_t value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text_.append(digits, end);
        return *this;
    }
    // A number given in halves: "12" or "12.5".
    SvgText& half(std::int64_t halves)
    {
        number(halves / 2);
        if (halves % 2 != 0)
            text_ += ".5";
        return *this;
    }
    // Hands the text so far to the sink once a piece is full (or with `all`, whatever is there).
    void flush(bool all = false)
    {
        if (text_.size() < (all ? 1 : kPieceBytes))
            return;
        sink_(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size());
        text_.clear();
    }

private:
    const ByteSink& sink_;
    std::string text_;
};

void HexByte(SvgText& text, std::uint8_t value)
{
    constexpr char kDigits[] = "0123456789abcdef";
    text << kDigits[value >> 4] << kDigits[value & 15];
}

// The exact loop: corners alternate between the ends of horizontal and vertical edges, the first
// edge horizontal and the closing one vertical.
void ExactLoop(SvgText& text, const BorderLoop& loop)
{
    text << 'M';
    text.number(loop[0].x) << ' ';
    text.number(loop[0].y);
    for (std::size_t i = 1; i < loop.size(); ++i) {
        if (i % 2 == 1)
            (text << 'H').number(loop[i].x);
        else
            (text << 'V').number(loop[i].y);
    }
    text << "Z\n";
}

void SmoothPath(SvgText& text, const std::vector<PathPoint>& points)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        text << (i == 0 ? 'M' : i == 1 ? 'L' : ' ');
        text.half(points[i].x) << ' ';
        text.half(points[i].y);
    }
    text << "Z\n";
}

} // namespace

void WriteOutlineSvg(const std::uint8_t* region, std::int32_t width, std::int32_t height,
    const SvgSettings& settings, const ByteSink& sink)
{
    SvgText text(sink);
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    text.number(width) << "px\" height=\"";
    text.number(height) << "px\" viewBox=\"0 0 ";
    text.number(width) << ' ';
    text.number(height) << "\">\n<path fill=\"#";
    HexByte(text, RedOf(settings.fill));
    HexByte(text, GreenOf(settings.fill));
    HexByte(text, BlueOf(settings.fill));
    text << "\" fill-rule=\"evenodd\" d=\"\n";
    TraceBorder(region, width, height, [&](const BorderLoop& loop) {
        if (settings.smooth)
            SmoothPath(text, SmoothLoop(loop));
        else
            ExactLoop(text, loop);
        text.flush();
    });
    text << "\"/>\n</svg>\n";
    text.flush(true);
}

void WriteOutlineSvg(const std::uint8_t* region, std::int32_t width, std::int32_t height,
    const SvgSettings& settings, OutputFile& out)
{
    WriteOutlineSvg(region, width, height, settings,
        [&out](const std::uint8_t* data, std::size_t size) { out.write(data, size); });
}
