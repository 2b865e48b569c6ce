// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include "cli/colornames.h"
#include "cli/imageoutput.h"
#include "core/boundarypath.h"
#include "core/outlineextras.h"
#include "decode/filename.h"
#include "decode/systemtext.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kHelpColumn = 27; // where the option descriptions start in --help
// The right margin for wrapped text. An option's description starts at column 27, which leaves it
// 80 - 27 = 53 columns; the example lines in HelpText() are not wrapped to it.
constexpr int kHelpWidth = 80;
// The most that --jobs accepts. The least is 1, so a 0 in CommandLine::jobs can only mean that the
// option was not given.
constexpr int kMaxJobs = 1024;

// One option: its names, its argument (empty for a flag), the group it is listed under in
// --help, its description, and what it does with its value. A handler returns the usage error,
// or an empty text.
struct Option
{
    // Registered with the parser and printed in --help. Handlers that report errors repeat the
    // name as a literal, so a renamed option needs its handler changed too.
    QString longName;
    QString shortName;
    // ParserOption() decides by this text whether the parser expects a value, and --help prints it
    // after the '='.
    QString argument;
    // HelpText() prints a heading whenever this differs from the option before, so the options of
    // one group must stay next to each other in the table.
    QString group;
    QString help;
    std::function<QString(CommandLine&, const QString&)> handle;
};

// Returns the empty text that stands for "no error", so that a flag's handler is a single return
// statement.
QString Flag(bool& field)
{
    field = true;
    return {};
}

// A whole number within [low, high] into `field`.
QString WholeNumber(const QString& option, const QString& text, int low, int high, int& field)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= low && value <= high) {
        field = value;
        return {};
    }
    return QStringLiteral("--%1 wants a whole number from %2 to %3, not %4")
        .arg(option)
        .arg(low)
        .arg(high)
        .arg(QuotedName(text));
}

// The shade factor of "shade" or "shade:F" (any case): nullopt for any other text, an empty
// factor for an F that is not a number from 0 to 1.
std::optional<std::optional<double>> Shade(const QString& text)
{
    static const QLatin1String word("shade");
    if (text.compare(word, Qt::CaseInsensitive) == 0)
        return std::optional<double>(0.5);
    if (!text.startsWith(word + QLatin1Char(':'), Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const double factor = text.mid(word.size() + 1).toDouble(&ok);
    if (!ok || !(factor >= 0 && factor <= 1))
        return std::optional<double>();
    return std::optional<double>(factor);
}

QString Color(const QString& option, const QString& text, ColorValue& field)
{
    if (const auto c = ParseColor(text)) {
        field = *c;
        return {};
    }
    return QStringLiteral("--%1 wants an opaque colour: #rgb, #rrggbb (the # may be left out), "
                          "#rrrgggbbb, #rrrrggggbbbb or a colour name such as red or navy; "
                          "not %2")
        .arg(option, QuotedName(text));
}

const std::vector<Option>& Options()
{
    static const QString output = QStringLiteral("Output:");
    static const QString outline = QStringLiteral("Outline:");
    static const QString shapes = QStringLiteral("Shapes and background:");
    static const QString animation = QStringLiteral("Animation:");
    static const QString files = QStringLiteral("Files and progress:");
    static const QString info = QStringLiteral("Information:");
    static const std::vector<Option> options = {
        { "output", "o", "PATH", output,
            "the output file (one input; - is standard output) or an existing folder; default: "
            "NAME-outline.bmp beside each INPUT",
            [](CommandLine& l, const QString& v) {
                l.output = v;
                l.outputGiven = true;
                return v.isEmpty() ? QStringLiteral("--output wants a path") : QString();
            } },
        { "format", "", "FORMAT", output,
            "the output format (default: by the output name's extension, else bmp); see "
            "--list-formats",
            [](CommandLine& l, const QString& v) {
                l.outline.format = FindOutputFormat(v);
                if (!l.outline.format)
                    return QStringLiteral("--format wants one of %1; not %2")
                        .arg(QString::fromLatin1(WritableFormatNames().join(", ")), QuotedName(v));
                l.request.extension = v.toLower();
                return QString();
            } },
        { "svg", "", "", output,
            "write the outer border of the shapes and their outline as SVG paths in pixel units "
            "(the same as --format svg, or an output name ending in .svg)",
            [](CommandLine& l, const QString&) { return Flag(l.svg); } },
        { "smooth", "", "", output,
            QStringLiteral("with SVG output: a simplified path that stays within %1 pixels of the "
                           "exact border, so that no pixel centre changes side")
                .arg(kSmoothTolerance),
            [](CommandLine& l, const QString&) { return Flag(l.outline.smooth); } },
        { "list-formats", "", "", output, "list the output formats and exit",
            [](CommandLine& l, const QString&) {
                l.action = CommandLine::Action::ListFormats;
                return QString();
            } },
        { "edge-color", "e", "COLOR", outline,
            "the edge colour (default black), or shade[:F]: each outline pixel takes the colour "
            "of the darkest shape pixel it touches (the nearest one further out), darkened by F "
            "(0-1, default 0.5) in linear light",
            [](CommandLine& l, const QString& v) {
                if (const auto shade = Shade(v)) {
                    if (!*shade)
                        return QStringLiteral(
                            "--edge-color shade:F wants a factor F from 0 to 1, not %1")
                            .arg(QuotedName(v));
                    l.outline.request.shade = **shade;
                    return QString();
                }
                return Color(QStringLiteral("edge-color"), v, l.outline.request.edge);
            } },
        { "keep-corners", "", "", outline,
            "no corner removal: pixels touching a shape only diagonally are outlined too",
            [](CommandLine& l, const QString&) {
                l.outline.request.removeCorners = false;
                return QString();
            } },
        { "thickness", "", "N", outline,
            QStringLiteral("an outline N pixels thick (1-%1, default 1): N outline steps, each by "
                           "the corner rule, or by distance with --shape round")
                .arg(kMaxThickness),
            [](CommandLine& l, const QString& v) {
                return WholeNumber(
                    QStringLiteral("thickness"), v, 1, kMaxThickness, l.outline.request.thickness);
            } },
        { "shape", "", "SHAPE", outline,
            "how a thick outline grows: round (every pixel within distance N of a shape), "
            "square (steps with corners kept, as --keep-corners) or diamond (steps with corner "
            "removal, the default)",
            [](CommandLine& l, const QString& v) {
                l.shape = v.toLower();
                if (l.shape == QLatin1String("round") || l.shape == QLatin1String("square")
                    || l.shape == QLatin1String("diamond"))
                    return QString();
                return QStringLiteral("--shape wants round, square or diamond; not %1")
                    .arg(QuotedName(v));
            } },
        { "grow", "", "", outline,
            "enlarge the picture by the thickness on every side first, so that shapes at the "
            "border get a full outline",
            [](CommandLine& l, const QString&) { return Flag(l.outline.request.grow); } },
        { "inside", "", "", outline,
            "recolour the shapes' own border pixels instead of the background around them",
            [](CommandLine& l, const QString&) { return Flag(l.outline.request.inside); } },
        { "outline-only", "", "", outline,
            "only the outline on the background (transparent where the format allows)",
            [](CommandLine& l, const QString&) { return Flag(l.outline.request.outlineOnly); } },
        { "background", "", "COLOR", shapes,
            "the background colour instead of the colour of pixel (0, 0)",
            [](CommandLine& l, const QString& v) {
                ColorValue c = kWhite;
                QString why = Color(QStringLiteral("background"), v, c);
                l.outline.request.background.color = c;
                return why;
            } },
        { "tolerance", "", "N", shapes,
            "a pixel is background when every channel is within N (0-255, default 0) of the "
            "background colour",
            [](CommandLine& l, const QString& v) {
                l.toleranceGiven = true;
                return WholeNumber(
                    QStringLiteral("tolerance"), v, 0, 255, l.outline.request.background.tolerance);
            } },
        { "alpha", "", "", shapes,
            "transparent pixels are the background, whatever colour they hide; shapes are the "
            "opaque pixels",
            [](CommandLine& l, const QString&) {
                return Flag(l.outline.request.background.byAlpha);
            } },
        { "alpha-threshold", "", "N", shapes,
            "with --alpha: pixels with an alpha up to N (0-255, default 0) are background too",
            [](CommandLine& l, const QString& v) {
                l.alphaThresholdGiven = true;
                return WholeNumber(QStringLiteral("alpha-threshold"), v, 0, 255,
                    l.outline.request.background.alphaThreshold);
            } },
        { "frames", "", "", animation,
            "every frame of an animated GIF INPUT, outlined alike, into an animated GIF with its "
            "delays and loop count (default NAME-outline.gif), numbered frames in a folder "
            "(-o DIR/: DIR/NAME-0001.png ...) or one sheet (--sheet)",
            [](CommandLine& l, const QString&) { return Flag(l.outline.frames.all); } },
        { "sheet", "", "COLUMNS", animation,
            "with --frames: one picture of all frames, COLUMNS a row, left to right and top to "
            "bottom (default NAME-outline.png)",
            [](CommandLine& l, const QString& v) {
                return WholeNumber(QStringLiteral("sheet"), v, 1, GifFrames::kMaxFrames,
                    l.outline.frames.sheetColumns);
            } },
        { "recursive", "r", "", files,
            "folder inputs: every picture in them and their subfolders; with --output the "
            "subfolders are mirrored there",
            [](CommandLine& l, const QString&) { return Flag(l.request.recursive); } },
        { "jobs", "j", "N", files,
            QStringLiteral("outline N files at a time (default: one per processor core, %1 here)")
                .arg(QThread::idealThreadCount()),
            [](CommandLine& l, const QString& v) {
                return WholeNumber(QStringLiteral("jobs"), v, 1, kMaxJobs, l.jobs);
            } },
        { "no-sync", "", "", files,
            "do not wait for each output to reach the disk: still written whole and renamed "
            "over the old file, but a crash or power loss may leave the old file, none, or an "
            "empty or partly written one under the name",
            [](CommandLine& l, const QString&) {
                l.outline.sync = OutputFile::Sync::None;
                return QString();
            } },
        { "quiet", "q", "", files,
            "with several files, no progress bar or lines and no summary; errors are still "
            "printed",
            [](CommandLine& l, const QString&) { return Flag(l.quiet); } },
        { "progress", "", "", files, "print each progress text, one per line, to standard output",
            [](CommandLine& l, const QString&) { return Flag(l.progress); } },
        { "verbose", "v", "", files,
            "say each file's route, output format and memory figure, and each input left out "
            "as an output of the same run, on standard error",
            [](CommandLine& l, const QString&) { return Flag(l.verbose); } },
        { "help", "h", "", info, "display this help and exit",
            [](CommandLine& l, const QString&) {
                l.action = CommandLine::Action::Help;
                return QString();
            } },
        { "version", "", "", info, "output version information and exit",
            [](CommandLine& l, const QString&) {
                l.action = CommandLine::Action::Version;
                return QString();
            } },
    };
    return options;
}

// Turns a table entry into the parser's form. The parser's own help is not used, as HelpText()
// lays out the page from the same table.
QCommandLineOption ParserOption(const Option& o)
{
    QStringList names;
    // QCommandLineOption does not accept an empty name, so a missing short name has to be left out
    // of the list.
    if (!o.shortName.isEmpty())
        names.append(o.shortName);
    names.append(o.longName);
    // A value name is what makes the parser expect a value; without one the option is a flag.
    return o.argument.isEmpty() ? QCommandLineOption(names)
                                : QCommandLineOption(names, o.help, o.argument);
}

// What GNU tools say about the first argument that QCommandLineParser refused, read by the
// parser's own rules (long options after --, clusters of short ones after -, a value in the rest
// of the cluster, after = or in the next argument, nothing after a lone --); empty when none is
// found. An argument such as -dash.png that looks like a file name (it exists, or it has a dot)
// gets the two ways to name it as an input.
QString OptionError(const QStringList& arguments)
{
    auto find = [](auto same) {
        const auto& all = Options();
        const auto at = std::find_if(all.begin(), all.end(), same);
        return at == all.end() ? nullptr : &*at;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--"))
            return {};
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype assign = arg.indexOf(QLatin1Char('='));
            const QString name = arg.mid(2, assign < 0 ? -1 : assign - 2);
            const Option* o = find([&name](const Option& x) { return x.longName == name; });
            if (!o)
                return QStringLiteral("unrecognized option %1").arg(QuotedName(arg));
            if (o->argument.isEmpty() && assign >= 0)
                return QStringLiteral("option %1 doesn't allow an argument")
                    .arg(QuotedName(QStringLiteral("--") + name));
            if (!o->argument.isEmpty() && assign < 0 && ++i == arguments.size())
                return QStringLiteral("option %1 requires an argument").arg(QuotedName(arg));
            continue;
        }
        if (!arg.startsWith(QLatin1Char('-')) || arg.size() == 1)
            continue;
        for (qsizetype pos = 1; pos < arg.size(); ++pos) {
            // One character, which a character beyond U+FFFF takes two places for.
            const QString letter
                = arg.mid(pos, arg[pos].isHighSurrogate() && pos + 1 < arg.size() ? 2 : 1);
            const Option* o = find([&letter](const Option& x) { return x.shortName == letter; });
            if (!o) {
                QString why = QStringLiteral("invalid option -- %1").arg(QuotedName(letter));
                struct stat st = {};
                if (arg.contains(QLatin1Char('.'))
                    || ::lstat(EncodeFileName(arg).constData(), &st) == 0)
                    why += QStringLiteral(
                        "\nTo outline the file %1, write rakune-cli -- %1 or rakune-cli %2.")
                               .arg(QuotedName(arg), QuotedName(QStringLiteral("./") + arg));
                return why;
            }
            if (o->argument.isEmpty())
                continue;
            if (pos + letter.size() == arg.size() && ++i == arguments.size())
                return QStringLiteral("option requires an argument -- %1").arg(QuotedName(letter));
            break;
        }
    }
    return {};
}

// The checks of --frames: GIF files in, and which of its three outputs (an animated GIF, numbered
// frames in a folder, a sheet) the output names, with its format.
QString CheckFrames(CommandLine& line)
{
    OutlineOptions& o = line.outline;
    for (const QString& in : line.request.inputs) {
        if (in == kStandardInputName)
            return QStringLiteral("--frames reads GIF files, not standard input");
        if (line.request.recursive && IsFolder(in))
            return QStringLiteral("--frames takes GIF files, not folders: %1").arg(QuotedName(in));
        if (QFileInfo(in).suffix().toLower() != QLatin1String("gif"))
            return QStringLiteral("--frames reads animated GIFs only; %1 is not a .gif file "
                                  "(the other formats are read as one picture without --frames)")
                .arg(QuotedName(in));
    }
    const QString& path = line.output;
    if (o.frames.sheetColumns > 0) {
        // One picture: PNG unless the name or --format says otherwise.
        if (!o.format)
            line.request.extension = QStringLiteral("png");
        if (!o.format
            && (!line.outputGiven || path == kStandardOutputName || IsFolder(path)
                || QFileInfo(path).suffix().isEmpty()))
            o.format = OutputFormat::Png;
        return {};
    }
    if (line.outputGiven && path != kStandardOutputName
        && (path.endsWith(QLatin1Char('/')) || IsFolder(path))) {
        if (!IsFolder(path) && ::mkdir(EncodeFileName(path).constData(), 0777) != 0)
            return QStringLiteral("cannot make the folder %1 for the frames: %2")
                .arg(QuotedName(path), SystemErrorText(errno));
        o.frames.intoFolder = true;
        if (!o.format) {
            o.format = OutputFormat::Png;
            line.request.extension = QStringLiteral("png");
        }
        return {};
    }
    if (o.format)
        return QStringLiteral("--frames writes an animated GIF here; --format names the format of "
                              "numbered frames (-o DIR/) or of a sheet (--sheet)");
    const QString suffix = path == kStandardOutputName ? QString() : QFileInfo(path).suffix();
    if (line.outputGiven && !suffix.isEmpty() && suffix.toLower() != QLatin1String("gif"))
        return QStringLiteral("--frames writes an animated GIF (.gif), numbered frames into a "
                              "folder (-o DIR/) or a sheet (--sheet COLUMNS); not %1")
            .arg(QuotedName(path));
    o.format = OutputFormat { QByteArrayLiteral("gif") };
    line.request.extension = QStringLiteral("gif");
    return {};
}

// The checks that concern several options and the inputs, after every handler ran.
QString CheckTogether(CommandLine& line)
{
    OutlineOptions& o = line.outline;
    const BackgroundRule& rule = o.request.background;
    if (line.alphaThresholdGiven && !rule.byAlpha)
        return QStringLiteral("--alpha-threshold goes with --alpha");
    if (rule.byAlpha && (rule.color || line.toleranceGiven))
        return QStringLiteral("--alpha decides the background by transparency; it does not go "
                              "with %1")
            .arg(rule.color ? QStringLiteral("--background") : QStringLiteral("--tolerance"));

    // --keep-corners is the square shape; the other two shapes have no corners to keep.
    OutlineRequest& request = o.request;
    if (!line.shape.isEmpty() && line.shape != QLatin1String("square") && !request.removeCorners)
        return QStringLiteral("--shape %1 does not go with --keep-corners, which is --shape square")
            .arg(line.shape);
    if (line.shape == QLatin1String("square"))
        request.removeCorners = false;
    if (line.shape == QLatin1String("round"))
        request.shape = OutlineShape::Round;

    const QStringList& inputs = line.request.inputs;
    if (inputs.isEmpty())
        return QStringLiteral("no input file given");
    const bool fromStandardInput = inputs.contains(kStandardInputName);
    if (inputs.count(kStandardInputName) > 1)
        return QStringLiteral("standard input (-) can be read only once");
    if (fromStandardInput && (inputs.size() > 1 || !line.outputGiven))
        return QStringLiteral(
            "a picture from standard input (-) needs an output name: -o FILE, or -o - for "
            "standard output, and no other input");

    if (o.frames.sheetColumns > 0 && !o.frames.all)
        return QStringLiteral("--sheet goes with --frames");
    if (o.frames.all) {
        QString why = CheckFrames(line);
        if (!why.isEmpty())
            return why;
    }

    if (line.outputGiven) {
        const QString& path = line.output;
        bool folderInput = false;
        for (const QString& in : inputs)
            folderInput = folderInput || (line.request.recursive && IsFolder(in));
        if (path == kStandardOutputName) {
            if (inputs.size() > 1 || folderInput)
                return QStringLiteral(
                    "-o - writes one picture to standard output; it takes one input file");
            if (line.progress)
                return QStringLiteral(
                    "--progress prints to standard output, which -o - fills with the picture");
            line.request.outputFile = path;
        } else if (IsFolder(path))
            line.request.outputFolder = path;
        else if (inputs.size() > 1)
            return QStringLiteral("with several inputs, --output must be an existing folder: %1")
                .arg(QuotedName(path));
        else if (folderInput)
            return QStringLiteral("with a folder input, --output must be an existing folder: %1")
                .arg(QuotedName(path));
        else
            line.request.outputFile = path;
    }

    // The format of a named output file: by --format or by the name's extension, never a
    // format that the name says is another.
    const QString& file = line.request.outputFile;
    const QString suffix = file == kStandardOutputName ? QString() : QFileInfo(file).suffix();
    // (An animated GIF is the frames' own writer's: the picture formats are not asked.)
    const bool animatedGif = o.frames.all && o.format && o.format->name == "gif";
    const std::optional<OutputFormat> byName
        = animatedGif ? std::nullopt : FindOutputFormat(suffix);
    if (line.svg) {
        if (o.frames.all)
            return QStringLiteral("--svg does not go with --frames");
        if (o.format && *o.format != OutputFormat::Svg)
            return QStringLiteral("--svg writes SVG; it does not go with --format %1")
                .arg(line.request.extension);
        if (!file.isEmpty() && byName && *byName != OutputFormat::Svg)
            return QStringLiteral("--svg does not match the output name %1").arg(QuotedName(file));
        o.format = OutputFormat::Svg;
        line.request.extension = QStringLiteral("svg");
    }
    if (!file.isEmpty() && !suffix.isEmpty() && !byName && !o.format)
        return QStringLiteral("cannot tell the format of %1 from its extension; name it with "
                              "--format (see --list-formats)")
            .arg(QuotedName(file));
    if (o.format && byName && *byName != *o.format)
        return QStringLiteral("--format %1 does not match the output name %2")
            .arg(line.request.extension, QuotedName(file));
    if (!o.format)
        o.format = !file.isEmpty() && byName ? *byName : OutputFormat::Bmp;
    if (o.frames.all && o.format->isPath())
        return QStringLiteral("--frames writes pictures, not SVG paths");
    if (o.smooth && !o.format->isPath())
        return QStringLiteral("--smooth simplifies an SVG path: it goes with --svg, --format svg "
                              "or an output name ending in .svg");
    if (line.jobs == 0)
        line.jobs = QThread::idealThreadCount();
    return {};
}

// `text` wrapped into lines of at most `width` columns, each but the first indented by `indent`.
QStringList Wrapped(const QString& text, int indent, int firstColumn, int width)
{
    // The returned lines hold no indentation themselves. `indent` only counts towards the width,
    // and the caller puts the spaces in when it joins the lines.
    QStringList lines;
    QString line;
    // The first line may start further right than the others, after text that the caller has
    // already placed.
    int column = firstColumn;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Counts the joining space too. With a width of 80 and column 75, a word of 4 letters
        // needs 5 and just fits, while one of 5 letters goes to the next line.
        const int needed = int(word.size()) + (line.isEmpty() ? 0 : 1);
        // A word longer than the whole width still gets a line of its own: an empty line is never
        // closed, so the word is neither split nor preceded by a blank line.
        if (!line.isEmpty() && column + needed > width) {
            lines.append(line);
            line.clear();
            column = indent;
        }
        if (!line.isEmpty()) {
            line += QLatin1Char(' ');
            ++column;
        }
        line += word;
        column += int(word.size());
    }
    // Appended even when empty, so the list has at least one line for any text.
    lines.append(line);
    return lines;
}

QString Paragraph(const QString& text)
{
    return Wrapped(text, 0, 0, kHelpWidth).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

std::optional<ColorValue> ParseColor(const QString& text)
{
    static const QRegularExpression bareHex(QStringLiteral("^([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$"));
    if (bareHex.match(text).hasMatch())
        return ColorFromString(QString(QLatin1Char('#') + text));
    return ColorFromString(text);
}

QString ParseCommandLine(const QStringList& arguments, CommandLine& line)
{
    QCommandLineParser parser;
    std::vector<QCommandLineOption> parserOptions;
    for (const Option& o : Options()) {
        parserOptions.push_back(ParserOption(o));
        parser.addOption(parserOptions.back());
    }
    if (!parser.parse(arguments)) {
        const QString why = OptionError(arguments);
        return why.isEmpty() ? parser.errorText() : why;
    }
    // Every handler runs; --help, --version and --list-formats win over a bad value elsewhere.
    QString firstError;
    for (std::size_t i = 0; i < Options().size(); ++i) {
        if (!parser.isSet(parserOptions[i]))
            continue;
        const QString why = Options()[i].handle(line, parser.value(parserOptions[i]));
        if (firstError.isEmpty())
            firstError = why;
    }
    if (line.action != CommandLine::Action::Run)
        return {};
    if (!firstError.isEmpty())
        return firstError;
    line.request.inputs = parser.positionalArguments();
    return CheckTogether(line);
}

QString HelpText()
{
    QString help = QStringLiteral("Usage: rakune-cli [OPTION]... INPUT...\n");
    help += Paragraph(QStringLiteral(
        "Draw a one-pixel outline around the shapes in each picture INPUT and write it as a "
        "24-bit BMP, or in another format by the output name or --format."));
    help += QLatin1Char('\n');
    help += Paragraph(QStringLiteral(
        "The background is the colour of the top-left pixel; every background pixel touching a "
        "shape (with corner removal, the default: along a row or column) takes the edge colour. "
        "Transparent pixels count as white. With none of --alpha, --tolerance, --thickness, "
        "--grow, --inside, --outline-only, --shape round and --edge-color shade the result is "
        "exactly the desktop program's. INPUT - "
        "reads the picture from standard input; it then needs -o. After --, every "
        "argument is an INPUT."));

    QString group;
    for (const Option& o : Options()) {
        if (o.group != group) {
            group = o.group;
            help += QLatin1Char('\n') + group + QLatin1Char('\n');
        }
        QString names = o.shortName.isEmpty() ? QStringLiteral("      --")
                                              : QStringLiteral("  -%1, --").arg(o.shortName);
        names += o.longName;
        if (!o.argument.isEmpty())
            names += QLatin1Char('=') + o.argument;
        if (names.size() + 2 > kHelpColumn) {
            help += names + QLatin1Char('\n');
            names.clear();
        }
        names = names.leftJustified(kHelpColumn, QLatin1Char(' '));
        const QStringList lines = Wrapped(o.help, kHelpColumn, kHelpColumn, kHelpWidth);
        help += names + lines.join(QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' ')))
            + QLatin1Char('\n');
    }

    help += QLatin1Char('\n');
    help += Paragraph(QStringLiteral(
        "COLOR is #rgb or #rrggbb in hex digits (the # may be left out, as a shell takes it for a "
        "comment at the start of a word), #rrrgggbbb, #rrrrggggbbbb, or a colour name such as "
        "red, navy or darkorange (the SVG colour names)."));
    help += QLatin1Char('\n');
    help += Paragraph(QStringLiteral("FORMAT is %1: --list-formats shows what this system writes. "
                                     "Formats with transparency keep the source's alpha.")
                          .arg(HelpFormatNames()));

    struct Example
    {
        const char* command;
        const char* what;
    };
    static const Example examples[] = {
        { "rakune-cli sprite.png", "writes sprite-outline.bmp there" },
        { "rakune-cli -e red -o out.bmp in.gif", "red outline into out.bmp" },
        { "rakune-cli -o out.webp sprite.png", "WebP by its name, alpha kept" },
        { "rakune-cli --format png icon.ico", "writes icon-outline.png" },
        { "rakune-cli -o - - < in.png > out.bmp", "standard input to standard output" },
        { "rakune-cli --keep-corners -o outdir/ *.png", "one output per input in outdir" },
        { "rakune-cli --background 00ff00 key.bmp", "green is the background" },
        { "rakune-cli --progress big.bmp", "prints the progress texts" },
        { "rakune-cli --alpha -o out.png sprite.png", "transparency is the background" },
        { "rakune-cli --alpha --alpha-threshold 32 soft.png", "faint pixels are background" },
        { "rakune-cli --thickness 3 --grow logo.png", "3 pixels thick, canvas 3 larger" },
        { "rakune-cli --shape round --thickness 8 a.png", "round, 8 pixels wide" },
        { "rakune-cli -e shade:0.3 --thickness 2 a.png", "shapes' own colours, darker" },
        { "rakune-cli --tolerance 12 scan.jpg", "near-white noise is background" },
        { "rakune-cli --inside -e black tile.png", "recolours the shapes' border" },
        { "rakune-cli --outline-only -o out.png a.png", "only the outline, on transparency" },
        { "rakune-cli --alpha --thickness 8 --grow --svg a.png", "a cutting path, a-outline.svg" },
        { "rakune-cli --smooth -o cut.svg sticker.png", "the path simplified" },
        { "rakune-cli -r -j 8 -o out/ sprites/", "sprites/ and below into out/" },
        { "rakune-cli -q -o out/ *.gif", "no progress bar, no summary" },
    };
    help += QStringLiteral("\nExamples:\n");
    constexpr int kExampleColumn = 46;
    for (const Example& e : examples) {
        QString line = QStringLiteral("  ") + QLatin1String(e.command);
        if (line.size() + 2 > kExampleColumn)
            line += QLatin1Char('\n') + QString(kExampleColumn, QLatin1Char(' '));
        else
            line = line.leftJustified(kExampleColumn, QLatin1Char(' '));
        help += line + QLatin1String(e.what) + QLatin1Char('\n');
    }

    help += QStringLiteral("\nExit status:\n"
                           "  0  every input was written\n"
                           "  1  some input failed (the others are written), or standard output "
                           "could\n"
                           "     not be written\n"
                           "  2  usage error\n");
    return help;
}

// RAKUNE_VERSION has to be a string literal, as QStringLiteral takes nothing else; main() gives
// the same macro to QCoreApplication.
QString VersionText()
{
    return QStringLiteral("rakune-cli %1\n").arg(QStringLiteral(RAKUNE_VERSION));
}

QString FormatListText()
{
    QString list;
    for (const QByteArray& name : WritableFormatNames()) {
        // Dereferenced unchecked, which relies on FindOutputFormat() knowing every name that
        // WritableFormatNames() returns.
        const OutputFormat format = *FindOutputFormat(QString::fromLatin1(name));
        QString line = QString::fromLatin1(name).leftJustified(8, QLatin1Char(' '));
        // A name that differs from its format's own name is an alias, and the line points to that
        // name instead of repeating the description.
        if (format.name != name)
            line += QStringLiteral("the same as %1").arg(QString::fromLatin1(format.name));
        else
            line += format.description();
        list += line + QLatin1Char('\n');
    }
    return list;
}
