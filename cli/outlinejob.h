// SPDX-License-Identifier: MIT
#pragma once

#include "cli/outputformat.h"
#include "core/outlinerequest.h"
#include "decode/gifframes.h"
#include "decode/plainbitmap.h"
#include "export/outputfile.h"

#include <QFile>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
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

// --frames: every frame of an animated GIF, outlined alike, into an animated GIF (the default),
// numbered frames in a folder or one sheet (cli/framesjob.h).
struct FramesRequest
{
    bool all = false; // --frames
    std::int32_t sheetColumns = 0; // --sheet: frames a row of the one sheet; 0: no sheet
    bool intoFolder = false; // NAME-0001.EXT … in the output's folder
};

// What to outline and how (core/outlinerequest.h), and the one thing of the command line's own:
// the output format.
struct OutlineOptions
{
    OutlineRequest request;
    FramesRequest frames;
    std::optional<OutputFormat> format; // unset: by the output name's extension, else BMP
    OutputFile::Sync sync = OutputFile::Sync::Durable; // --no-sync: None
    bool smooth = false; // --smooth: the path of an SVG simplified (export/svgwriter.h)
};

// `options.format`, else the format the output name's extension names, else BMP.
OutputFormat FormatFor(const QString& output, const OutlineOptions& options);

// The input name that stands for standard input.
inline const QString kStandardInputName = QStringLiteral("-");

// Progress texts as the passes produce them (UTF-8), one call per row or column.
using ProgressSink = std::function<void(std::string_view)>;

// The ways a file goes through RunPlan(), each with the memory it takes at its peak, so that a
// batch can admit a file by its header before it decodes it. A route's figure is stated beside
// the route's code in cli/outlinejob.cpp, and tests/tst_cli_memory.cpp runs each route in a fresh
// process and compares the figure with the peak it really reaches.
enum class OutlineRoute {
    Plain, // the quick reader of plain BMP files (decode/plainbitmap.h), passes in place, BMP out
    Decoded, // Qt's reader into the surface, passes in place, BMP out
    Composed, // Qt's reader, the outline composed from the source's pixels, any format out
    Traced, // Qt's reader, the border of shapes and outline traced, a path format (SVG) out
    Frames, // every frame of a GIF (giflib), each composed as the composed route does
};

// One file's plan, made once before the file is read (PlanFile) and then run as it is (RunPlan):
// the names, the request, the route and output format, the picture's size from one look at its
// header, and the memory the route takes for it (as bytes a pixel of the picture that is written,
// grown by the margin, plus a fixed part). The input stays open from the look at its header to
// the read, so that what was planned for is what is read.
struct FilePlan
{
    QString input; // "-": standard input
    QString output; // "-": standard output
    OutlineRequest request;
    bool progress = false; // progress texts are asked for
    OutlineRoute route = OutlineRoute::Plain;
    OutputFormat format = OutputFormat::Bmp;
    OutputFile::Sync sync = OutputFile::Sync::Durable;
    bool smooth = false; // a path format's path simplified
    std::int32_t margin = 0; // by which the result is larger on every side (GrownMargin)
    QSize size; // by the header; invalid when it does not tell (always for standard input)
    std::int64_t bytesPerPixel = 0;
    std::uint64_t fixedBytes = 0;
    std::optional<std::uint64_t> memory; // for `size`; nullopt: not told, or beyond counting

    // The input as the look at its header opened it (OpenPictureFile of decode/picturefile.h);
    // null for standard input and for a file that could not be opened, whose reason is kept for
    // the run to report.
    std::unique_ptr<QFile> file;
    QString openError;
    std::optional<PlainBitmapHeader> plain; // the file is a plain BMP (decode/plainbitmap.h)
    // The plain route in bands of rows (cli/plainstream.h), with no picture in memory: without
    // progress texts, where the bands take less than the picture.
    bool streamed = false;

    // The frames route: what to write, and the animation as its scan found it (null with the
    // reason in `openError` when the file is no GIF that can be read).
    FramesRequest frames;
    std::unique_ptr<GifFrames> animation;
};

// The plan for `input` ("-": standard input) into `output`, from the options and the file's
// header: a plain BMP's read without an image plugin, any other file's through the picture
// formats, which tell the format Qt's reader decodes it to; `progress`: progress texts are asked
// for, which keeps the source beside the result in the in-place routes. A file that changes
// between the plan and the read may still be read another way.
FilePlan PlanFile(
    const QString& input, const QString& output, const OutlineOptions& options, bool progress);
// "plain", "decoded", "composed", "traced": the route's name in messages.
QString RouteName(OutlineRoute route);
// The plan as -v says it: "route R, format F, memory about N MB for W × H" (", memory not told
// by the header" or ", memory beyond counting for W × H" instead of the figure where so).
QString PlanLine(const FilePlan& plan);
// Why the plan can never fit `budget` bytes: "not enough memory: needs about N MB for W × H; M MB
// available"; empty when it may (also when the header does not tell).
QString MemoryRefusal(const FilePlan& plan, std::optional<std::uint64_t> budget);

// Runs `plan` (once: it reads the input the plan holds). Returns false with a reason in `error`
// when the input cannot be read or the output written; standard input is read to its end before
// decoding; a failed output leaves no file behind and an existing file at the output as it was.
// The output goes under the output policy of export/outputfile.h ("-" is standard output); it is
// opened, and the output format's size limits checked, before the outline is computed.
//
// With `uncommitted` given, a file output (not a stream) is left written but not committed, in
// `*uncommitted`, for the caller to finish with CommitOutput() while it does other work; until
// then nothing is at the output that was not there before.
bool RunPlan(FilePlan& plan, const ProgressSink& progress, QString* error,
    std::optional<OutputFile>* uncommitted = nullptr);
// Commits what RunPlan() left in `*uncommitted`. Returns false with the message RunPlan() would
// have given when the commit fails; the target is then as it was.
bool CommitOutput(OutputFile& out, QString* error);

// The memory rakune-cli counts on, in bytes: the figure a test gives in the environment variable
// RAKUNE_TEST_AVAILABLE_MEMORY when it is set, else AvailableMemory().
std::optional<std::uint64_t> CommandLineMemory();
