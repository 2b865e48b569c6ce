// rakune-cli: outlines picture files with the same engine and writer as the desktop program.

#include "cli/batchrun.h"
#include "cli/imageoutput.h"
#include "cli/outlinejob.h"
#include "core/outlineextras.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintError(const QString& text)
{
    std::fprintf(stderr, "rakune-cli: %s\n", qUtf8Printable(text));
}

int UsageError(const QString& text)
{
    PrintError(text);
    std::fprintf(stderr, "Try 'rakune-cli --help' for more information.\n");
    return kExitUsage;
}

QString Clock(double seconds)
{
    const auto s = qint64(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// What a run of several files shows on standard error besides the errors: on a terminal one
// progress bar line that is redrawn in place, otherwise one plain line per written file; then a
// summary. A single file shows nothing but its error, if any.
class BatchReport
{
public:
    BatchReport(const std::vector<BatchItem>& items, bool show)
        : items_(items)
        , show_(show && items.size() > 1)
        , terminal_(isatty(STDERR_FILENO) == 1)
    {
        clock_.start();
    }

    void advanced(std::size_t done, std::size_t failed)
    {
        done_ = done;
        failed_ = failed;
        if (!show_ || !terminal_)
            return;
        if (drawn_ && done != items_.size() && lastDraw_.isValid() && lastDraw_.elapsed() < 100)
            return;
        drawBar();
    }

    void finished(std::size_t index, const BatchOutcome& outcome)
    {
        const BatchItem& item = items_[index];
        if (outcome.ok) {
            ++written_;
            if (show_ && !terminal_)
                std::fprintf(stderr, "rakune-cli: [%zu/%zu] %s -> %s\n", index + 1, items_.size(),
                    qUtf8Printable(item.input), qUtf8Printable(item.output));
            return;
        }
        const bool bar = drawn_;
        clearBar();
        PrintError(QStringLiteral("%1: %2").arg(item.input, outcome.error));
        if (bar)
            drawBar();
    }

    void summary()
    {
        clearBar();
        if (!show_)
            return;
        const double seconds = double(clock_.nsecsElapsed()) / 1e9;
        std::fprintf(stderr,
            "rakune-cli: %zu of %zu files written, %zu failed (%.1f s, %.0f files/s)\n", written_,
            items_.size(), items_.size() - written_, seconds,
            seconds > 0 ? double(items_.size()) / seconds : 0.0);
    }

private:
    void drawBar()
    {
        constexpr int kWidth = 30;
        const std::size_t total = items_.size();
        const int filled = int(kWidth * done_ / total);
        QString eta = QStringLiteral("--:--");
        const double elapsed = double(clock_.nsecsElapsed()) / 1e9;
        if (done_ > 0)
            eta = Clock(elapsed * double(total - done_) / double(done_));
        const QString bar
            = QString(filled, QLatin1Char('#')) + QString(kWidth - filled, QLatin1Char('.'));
        std::fprintf(stderr, "\r[%s] %zu/%zu files, %zu failed, ETA %s\033[K", qUtf8Printable(bar),
            done_, total, failed_, qUtf8Printable(eta));
        std::fflush(stderr);
        drawn_ = true;
        lastDraw_.start();
    }

public:
    // Makes room for other output on the terminal; the bar comes back with the next count.
    void clearBar()
    {
        if (!drawn_)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    const std::vector<BatchItem>& items_;
    const bool show_;
    const bool terminal_;
    QElapsedTimer clock_;
    QElapsedTimer lastDraw_;
    bool drawn_ = false;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t written_ = 0;
};

// A whole number option within [low, high]; nullopt after printing the usage error.
std::optional<int> WholeNumber(
    const QCommandLineParser& parser, const QCommandLineOption& option, int low, int high)
{
    bool ok = false;
    const QString text = parser.value(option);
    const int value = text.toInt(&ok);
    if (ok && value >= low && value <= high)
        return value;
    UsageError(QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'")
                   .arg(option.names().constLast())
                   .arg(low)
                   .arg(high)
                   .arg(text));
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // An interrupted save leaves no temporary file, also where the file system has no unnamed
    // files.
    InstallOutputSignalCleanup();
    QCoreApplication::setApplicationName(QStringLiteral("rakune-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Draws a one-pixel outline around the shapes in each picture and writes it as a 24-bit "
        "BMP.\n"
        "The background is the colour of the top-left pixel; every background pixel touching a "
        "shape\n"
        "(corner removal on: touching it along a row or column) takes the edge colour. "
        "Transparent\n"
        "pixels count as white. Reads what Qt's image reader reads: BMP (also RLE4/RLE8), ICO, "
        "CUR,\n"
        "GIF, JPEG, PNG, PBM/PGM/PPM, XBM, XPM; of a multi-image file the first image.\n\n"
        "With --alpha, --tolerance, --thickness, --grow, --inside or --outline-only the outline "
        "is\n"
        "traced on a mask of shape and background pixels; with none of them the result is exactly\n"
        "the desktop program's. A PNG output keeps the transparency: background pixels stay as "
        "they\n"
        "were, the outline is opaque, shapes keep their pixels.\n\n"
        "Examples:\n"
        "  rakune-cli sprite.png                      writes sprite-outline.bmp beside it\n"
        "  rakune-cli -e '#ff0000' -o out.bmp in.gif  red outline into out.bmp\n"
        "  rakune-cli --keep-corners -o outdir/ *.png one output per input in outdir\n"
        "  rakune-cli --background '#00ff00' key.bmp  green is the background\n"
        "  rakune-cli --progress big.bmp              prints the progress texts\n"
        "  rakune-cli --alpha -o out.png sprite.png   transparency is the background, PNG out\n"
        "  rakune-cli --alpha --alpha-threshold 32 -o out.png soft.png\n"
        "                                             faint fringe pixels count as background\n"
        "  rakune-cli --format png icon.ico           writes icon-outline.png\n"
        "  rakune-cli --thickness 3 --grow logo.png   3-pixel outline, canvas 3 pixels larger\n"
        "  rakune-cli --tolerance 12 scan.jpg         near-white noise counts as background\n"
        "  rakune-cli --inside -e '#000000' tile.png  recolours the shapes' own border\n"
        "  rakune-cli --outline-only -o line.png a.png only the outline, on transparency\n"
        "  rakune-cli -r -j 8 -o out/ sprites/        every picture below sprites/ into out/,\n"
        "                                             8 at a time, subfolders mirrored\n"
        "  rakune-cli -q -o out/ *.gif                no progress bar, no summary\n\n"
        "Exit status: 0 every input written, 1 some input failed, 2 usage error."));
    const QCommandLineOption output({ QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral(
            "Output file (one input; - is standard output) or existing folder (several inputs); "
            "default: beside each input, NAME-outline.bmp."),
        QStringLiteral("PATH"));
    const QCommandLineOption edge({ QStringLiteral("e"), QStringLiteral("edge-color") },
        QStringLiteral("Edge colour (default #000000)."), QStringLiteral("#RRGGBB"));
    const QCommandLineOption background(QStringLiteral("background"),
        QStringLiteral("Background colour instead of the colour of pixel (0, 0)."),
        QStringLiteral("#RRGGBB"));
    const QCommandLineOption keepCorners(QStringLiteral("keep-corners"),
        QStringLiteral(
            "No corner removal: pixels touching a shape only diagonally are outlined too."));
    const QCommandLineOption progress(QStringLiteral("progress"),
        QStringLiteral("Print each progress text, one per line, to standard output."));
    const QCommandLineOption alpha(QStringLiteral("alpha"),
        QStringLiteral("Transparent pixels are the background, whatever colour they hide; "
                       "shapes are the opaque pixels."));
    const QCommandLineOption alphaThreshold(QStringLiteral("alpha-threshold"),
        QStringLiteral("With --alpha: pixels with an alpha up to N (0-255, default 0) are "
                       "background too."),
        QStringLiteral("N"));
    const QCommandLineOption tolerance(QStringLiteral("tolerance"),
        QStringLiteral("A pixel is background when every channel is within N (0-255, default "
                       "0) of the background colour."),
        QStringLiteral("N"));
    const QCommandLineOption thickness(QStringLiteral("thickness"),
        QStringLiteral("Outline N pixels thick (default 1): N outline steps, each by the "
                       "chosen corner rule."),
        QStringLiteral("N"));
    const QCommandLineOption grow(QStringLiteral("grow"),
        QStringLiteral("Enlarge the picture by the thickness on every side first, so that "
                       "shapes at the border get a full outline."));
    const QCommandLineOption inside(QStringLiteral("inside"),
        QStringLiteral("Recolour the shapes' own border pixels instead of the background "
                       "around them."));
    const QCommandLineOption outlineOnly(QStringLiteral("outline-only"),
        QStringLiteral("Write only the outline on the background (transparent in a PNG)."));
    const QCommandLineOption format(QStringLiteral("format"),
        QStringLiteral("Output format, bmp or png (default: png for an output named *.png, "
                       "else bmp; default names end in -outline.png with png)."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption recursive({ QStringLiteral("r"), QStringLiteral("recursive") },
        QStringLiteral("Folder inputs: every picture in them and their subfolders; with "
                       "--output the subfolders are mirrored there."));
    const QCommandLineOption jobs({ QStringLiteral("j"), QStringLiteral("jobs") },
        QStringLiteral("Outline N files at a time (default: one per processor core, %1 here).")
            .arg(QThread::idealThreadCount()),
        QStringLiteral("N"));
    const QCommandLineOption quiet({ QStringLiteral("q"), QStringLiteral("quiet") },
        QStringLiteral("With several files, no progress bar or lines and no summary; errors are "
                       "still printed."));
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    parser.addOptions({ output, edge, background, keepCorners, progress, alpha, alphaThreshold,
        tolerance, thickness, grow, inside, outlineOnly, format, recursive, jobs, quiet, help });
    parser.addPositionalArgument(QStringLiteral("INPUT"),
        QStringLiteral("Picture files (with -r also folders)."), QStringLiteral("INPUT..."));

    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return kExitOk;
    }

    OutlineOptions options;
    options.removeCorners = !parser.isSet(keepCorners);
    if (parser.isSet(edge)) {
        const auto c = ParseHexColor(parser.value(edge));
        if (!c)
            return UsageError(
                QStringLiteral("--edge-color wants #RRGGBB, not '%1'").arg(parser.value(edge)));
        options.edge = *c;
    }
    if (parser.isSet(background)) {
        options.background = ParseHexColor(parser.value(background));
        if (!options.background)
            return UsageError(QStringLiteral("--background wants #RRGGBB, not '%1'")
                                  .arg(parser.value(background)));
    }
    options.alpha = parser.isSet(alpha);
    if (parser.isSet(alphaThreshold)) {
        if (!options.alpha)
            return UsageError(QStringLiteral("--alpha-threshold goes with --alpha"));
        const auto n = WholeNumber(parser, alphaThreshold, 0, 255);
        if (!n)
            return kExitUsage;
        options.alphaThreshold = *n;
    }
    if (parser.isSet(tolerance)) {
        const auto n = WholeNumber(parser, tolerance, 0, 255);
        if (!n)
            return kExitUsage;
        options.tolerance = *n;
    }
    if (options.alpha && (options.background || parser.isSet(tolerance)))
        return UsageError(
            QStringLiteral("--alpha decides the background by transparency; it does not go with %1")
                .arg(options.background ? QStringLiteral("--background")
                                        : QStringLiteral("--tolerance")));
    if (parser.isSet(thickness)) {
        const auto n = WholeNumber(parser, thickness, 1, kMaxThickness);
        if (!n)
            return kExitUsage;
        options.thickness = *n;
    }
    options.grow = parser.isSet(grow);
    options.inside = parser.isSet(inside);
    options.outlineOnly = parser.isSet(outlineOnly);
    if (parser.isSet(format)) {
        const QString name = parser.value(format).toLower();
        if (name == QLatin1String("png"))
            options.format = OutputFormat::Png;
        else if (name == QLatin1String("bmp"))
            options.format = OutputFormat::Bmp;
        else
            return UsageError(
                QStringLiteral("--format wants bmp or png, not '%1'").arg(parser.value(format)));
    }
    int jobCount = QThread::idealThreadCount();
    if (parser.isSet(jobs)) {
        const auto n = WholeNumber(parser, jobs, 1, 1024);
        if (!n)
            return kExitUsage;
        jobCount = *n;
    }

    const QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty())
        return UsageError(QStringLiteral("no input file given"));

    BatchRequest request;
    request.inputs = inputs;
    request.recursive = parser.isSet(recursive);
    request.extension
        = options.format == OutputFormat::Png ? QStringLiteral("png") : QStringLiteral("bmp");
    if (parser.isSet(output)) {
        const QString path = parser.value(output);
        if (path.isEmpty())
            return UsageError(QStringLiteral("--output wants a path"));
        bool folderInput = false;
        for (const QString& in : inputs)
            folderInput = folderInput || (request.recursive && QFileInfo(in).isDir());
        if (path == kStandardOutputName) {
            if (inputs.size() > 1 || folderInput)
                return UsageError(QStringLiteral("-o - writes one picture to standard output; it "
                                                 "takes one input file"));
            if (parser.isSet(progress))
                return UsageError(QStringLiteral("--progress prints to standard output, which "
                                                 "-o - fills with the picture"));
            request.outputFile = path;
        } else if (QFileInfo(path).isDir())
            request.outputFolder = path;
        else if (inputs.size() > 1)
            return UsageError(
                QStringLiteral("with several inputs, --output must be an existing folder: %1")
                    .arg(path));
        else if (folderInput)
            return UsageError(
                QStringLiteral("with a folder input, --output must be an existing folder: %1")
                    .arg(path));
        else
            request.outputFile = path;
    }
    if (options.format && !request.outputFile.isEmpty()) {
        const QString suffix = QFileInfo(request.outputFile).suffix().toLower();
        if ((suffix == QLatin1String("png") || suffix == QLatin1String("bmp"))
            && suffix != request.extension)
            return UsageError(QStringLiteral("--format %1 does not match the output name %2")
                                  .arg(request.extension, request.outputFile));
    }

    // The decoder raises Qt's image size limit on first use; doing it here, before any worker
    // thread starts, keeps the workers from racing on that setting. Same value as the decoder.
    if (QImageReader::allocationLimit() < 2048)
        QImageReader::setAllocationLimit(2048);

    const std::vector<BatchItem> items = PlanBatch(request);
    BatchReport report(items, !parser.isSet(quiet));
    BatchCallbacks callbacks;
    callbacks.advanced
        = [&report](std::size_t done, std::size_t failed) { report.advanced(done, failed); };
    callbacks.finished = [&report](std::size_t index, const BatchOutcome& outcome) {
        report.finished(index, outcome);
    };
    const ProgressSink printProgress = [&report](std::string_view text) {
        report.clearBar();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    };
    const std::size_t failures = RunBatch(items, options, jobCount,
        parser.isSet(progress) ? printProgress : ProgressSink(), callbacks);
    std::fflush(stdout);
    report.summary();
    return failures == 0 ? kExitOk : kExitFailed;
}
