// SPDX-License-Identifier: MIT
#pragma once

#include "cli/outputformat.h"
#include "core/outlinerequest.h"
#include "export/outputfile.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// One picture file outlined into one file: decode (transparent pixels over white), the outline
// passes, the writer. The same steps the desktop program takes, without windows.
//
// With any of the extra options set (see OutlineRequest::UsesExtras), the outline comes from the
// mask-based variants of core/outlineextras.h instead of the passes; without them the passes run
// exactly as in the desktop program. The output is the 24-bit BMP of the writer, or any other
// format of cli/outputformat.h. A format that keeps transparency (PNG, WebP, …) gets the source's
// alpha: the outline opaque in the edge colour, every other pixel as it was in the source (colour
// and alpha), the grown margin background (OutlineRequest::PickBackgroundArgb: transparent by the
// alpha rule, else a copy of pixel (0, 0) or the given colour), with `outlineOnly` everything but
// the outline transparent. In a BMP and every format without transparency (JPEG, PPM, …),
// transparent pixels are composited over white and the background of `outlineOnly` and of the
// margin is the background colour (OutlineRequest::PickBackground: white by the alpha rule); such
// formats other than BMP get exactly the BMP's pixels through Qt's image writer.

// What to outline and how (core/outlinerequest.h), and the one thing of the command line's own:
// the output format.
struct OutlineOptions
{
    OutlineRequest request;
    std::optional<OutputFormat> format; // unset: by the output name's extension, else BMP
};

// `options.format`, else the format the output name's extension names, else BMP.
OutputFormat FormatFor(const QString& output, const OutlineOptions& options);

// The input name that stands for standard input.
inline const QString kStandardInputName = QStringLiteral("-");

// Progress texts as the passes produce them (UTF-8), one call per row or column.
using ProgressSink = std::function<void(std::string_view)>;

// The ways a file goes through OutlineFile(), each with the memory it takes at its peak, so that a
// batch can admit a file by its header before it decodes it. A route's figure is stated beside
// the route's code in cli/outlinejob.cpp, and tests/tst_cli_memory.cpp runs each route in a fresh
// process and compares the figure with the peak it really reaches.
enum class OutlineRoute {
    Plain, // the quick reader of plain BMP files (decode/plainbitmap.h), passes in place, BMP out
    Decoded, // Qt's reader into the surface, passes in place, BMP out
    Composed, // Qt's reader, the outline composed from the source's pixels, any format out
};

// What outlining one file takes: its route and output format, and its memory as bytes a pixel of
// the picture that is written (grown by the margin) plus a fixed part.
struct OutlinePlan
{
    OutlineRoute route = OutlineRoute::Plain;
    OutputFormat format = OutputFormat::Bmp;
    std::int64_t bytesPerPixel = 0;
    std::uint64_t fixedBytes = 0;
};

// The route OutlineFile() takes for `input` ("-": standard input) into `output`, from the options
// and the file's header: a plain BMP's read without an image plugin, any other file's through
// the picture formats, which tell the format Qt's reader decodes it to; `progress`: progress texts
// are asked for, which keeps the source beside the result in the in-place routes. A file that
// changes between the plan and the read may still take another route.
OutlinePlan PlanOutline(
    const QString& input, const QString& output, const OutlineOptions& options, bool progress);
// "plain", "decoded", "composed": the route's name in messages.
QString RouteName(OutlineRoute route);

// Returns false with a reason in `error` when the input cannot be read or the output written;
// `input` "-" reads the picture from standard input (to its end, before decoding); a failed output
// leaves no file behind and an existing file at `output` as it was. `output` goes under the output
// policy of export/outputfile.h ("-" is standard output); it is opened, and the output format's
// size limits checked, before the outline is computed.
//
// With `uncommitted` given, a file output (not a stream) is left written but not committed, in
// `*uncommitted`, for the caller to finish with CommitOutput() while it does other work; until
// then nothing is at `output` that was not there before.
bool OutlineFile(const QString& input, const QString& output, const OutlineOptions& options,
    const ProgressSink& progress, QString* error, std::optional<OutputFile>* uncommitted = nullptr);
// Commits what OutlineFile() left in `*uncommitted`. Returns false with the message OutlineFile()
// would have given when the commit fails; the target is then as it was.
bool CommitOutput(OutputFile& out, QString* error);

// The memory rakune-cli counts on, in bytes: the figure a test gives in the environment variable
// RAKUNE_TEST_AVAILABLE_MEMORY when it is set, else AvailableMemory().
std::optional<std::uint64_t> CommandLineMemory();
