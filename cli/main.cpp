// rakune-cli: outlines picture files with the same engine and writer as the desktop program.

#include "cli/outlinejob.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cstdio>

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

QString DefaultOutputName(const QFileInfo& input)
{
    return input.completeBaseName() + QStringLiteral("-outline.bmp");
}

// The identity of a file for "is this one of the inputs?": its canonical path when it exists,
// else its absolute path.
QString FileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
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
        "Examples:\n"
        "  rakune-cli sprite.png                      writes sprite-outline.bmp beside it\n"
        "  rakune-cli -e '#ff0000' -o out.bmp in.gif  red outline into out.bmp\n"
        "  rakune-cli --keep-corners -o outdir/ *.png one output per input in outdir\n\n"
        "Exit status: 0 every input written, 1 some input failed, 2 usage error."));
    const QCommandLineOption output({ QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral(
            "Output file (one input) or existing folder (several inputs); default: beside "
            "each input, NAME-outline.bmp."),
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
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    parser.addOptions({ output, edge, background, keepCorners, progress, help });
    parser.addPositionalArgument(
        QStringLiteral("INPUT"), QStringLiteral("Picture files."), QStringLiteral("INPUT..."));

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

    const QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty())
        return UsageError(QStringLiteral("no input file given"));

    QString outputFolder;
    QString outputFile;
    if (parser.isSet(output)) {
        const QString path = parser.value(output);
        if (path.isEmpty())
            return UsageError(QStringLiteral("--output wants a path"));
        if (QFileInfo(path).isDir())
            outputFolder = path;
        else if (inputs.size() > 1)
            return UsageError(
                QStringLiteral("with several inputs, --output must be an existing folder: %1")
                    .arg(path));
        else
            outputFile = path;
    }

    // Plan every output first, so that no output can replace an input or another output.
    QHash<QString, QString> inputOf; // file key -> input path
    for (const QString& in : inputs)
        inputOf.insert(FileKey(in), in);
    QHash<QString, QString> claimed; // output key -> input that writes it

    int failures = 0;
    const bool showProgress = parser.isSet(progress);
    const ProgressSink printProgress = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    };
    for (const QString& in : inputs) {
        const QFileInfo info(in);
        QString out = outputFile;
        if (out.isEmpty()) {
            const QString folder = outputFolder.isEmpty() ? info.path() : outputFolder;
            out = QDir(folder).filePath(DefaultOutputName(info));
        }
        const QString key = FileKey(out);
        QString error;
        if (inputOf.contains(key)) {
            error = QStringLiteral("output %1 is an input file; not overwriting it").arg(out);
        } else if (claimed.contains(key)) {
            error = QStringLiteral("output %1 is already written for %2")
                        .arg(out, claimed.value(key));
        } else {
            claimed.insert(key, in);
            if (OutlineFile(
                    in, out, options, showProgress ? printProgress : ProgressSink(), &error))
                continue;
        }
        PrintError(QStringLiteral("%1: %2").arg(in, error));
        ++failures;
    }
    std::fflush(stdout);
    return failures == 0 ? kExitOk : kExitFailed;
}
