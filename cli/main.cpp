// SPDX-License-Identifier: MIT
// rakune-cli: outlines picture files with the same engine and writer as the desktop program.

#include "cli/batchreport.h"
#include "cli/batchrun.h"
#include "cli/formatsloader.h"
#include "cli/imageoutput.h"
#include "cli/options.h"
#include "decode/filename.h"
#include "decode/systemtext.h"
#include "export/processstart.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int UsageError(const QString& text)
{
    PrintError(text);
    std::fprintf(stderr, "Try 'rakune-cli --help' for more information.\n");
    return kExitUsage;
}

// Standard output, which keeps the cause of its first failed write for the message at exit.
class StandardOutput
{
public:
    void write(const char* data, std::size_t size)
    {
        errno = 0;
        if (std::fwrite(data, 1, size, stdout) != size)
            note();
    }

    void print(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        write(bytes.constData(), std::size_t(bytes.size()));
    }

    void flush()
    {
        if (std::fflush(stdout) != 0)
            note();
    }

    // The exit status once standard output is closed: a write to it that failed (a full disk, a
    // closed pipe) is reported and fails the run, as GNU tools do at exit.
    int finish(int status)
    {
        const bool failed = std::ferror(stdout) != 0;
        errno = 0;
        const bool closeFailed = std::fclose(stdout) != 0;
        if (!failed && !closeFailed)
            return status;
        const int cause = closeFailed && errno != 0 ? errno : firstErrno_;
        PrintError(cause != 0 ? QStringLiteral("write error: %1").arg(SystemErrorText(cause))
                              : QStringLiteral("write error"));
        return status == kExitOk ? kExitFailed : status;
    }

private:
    void note()
    {
        if (firstErrno_ == 0)
            firstErrno_ = errno;
    }

    int firstErrno_ = 0;
};

// Outlines every planned item; the number of failed items.
std::size_t Run(const CommandLine& line, StandardOutput& out)
{
    std::vector<BatchSkip> skipped;
    const std::vector<BatchItem> items = PlanBatch(line.request, &skipped);
    if (line.verbose)
        for (const BatchSkip& skip : skipped)
            PrintError(QStringLiteral("%1: skipped: it is the output of %2 in this run")
                           .arg(QuotedName(skip.input), QuotedName(skip.writtenBy)));
    BatchReport report(items, !line.quiet, line.verbose);
    BatchCallbacks callbacks;
    callbacks.advanced
        = [&report](std::size_t done, std::size_t failed) { report.advanced(done, failed); };
    callbacks.finished = [&report](std::size_t index, const BatchOutcome& outcome) {
        report.finished(index, outcome);
    };
    const ProgressSink printProgress = [&report, &out](std::string_view text) {
        report.clearBar();
        out.write(text.data(), text.size());
        out.write("\n", 1);
    };
    const std::size_t failures = RunBatch(
        items, line.outline, line.jobs, line.progress ? printProgress : ProgressSink(), callbacks);
    out.flush();
    report.summary();
    return failures;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before Qt or any file takes a descriptor: a closed standard output must not become the
    // output file. A write that cannot go on (a file past `ulimit -f`, a pipe nobody reads) is
    // that file's error, or standard output's at exit, never the end of the batch.
    if (const int e = ReserveStandardDescriptors()) {
        std::fprintf(stderr, "rakune-cli: cannot open /dev/null: %s\n", std::strerror(e));
        return kExitFailed;
    }
    IgnoreWriteSignals();
    QCoreApplication app(argc, argv);
    // An interrupted save leaves no temporary file, also where the file system has no unnamed
    // files.
    InstallOutputSignalCleanup();
    QCoreApplication::setApplicationName(QStringLiteral("rakune-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RAKUNE_VERSION));

    StandardOutput out;
    CommandLine line;
    // The arguments as the bytes they are: a file name that is not UTF-8 stays openable.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << DecodeFileName(QByteArray(argv[i]));
    const QString usage = ParseCommandLine(arguments, line);
    if (!usage.isEmpty())
        return UsageError(usage);
    switch (line.action) {
    case CommandLine::Action::Help:
        out.print(HelpText());
        return out.finish(kExitOk);
    case CommandLine::Action::Version:
        out.print(VersionText());
        return out.finish(kExitOk);
    case CommandLine::Action::ListFormats:
        out.print(FormatListText());
        if (!LoadedPictureFormats()) {
            PrintError(PictureFormatsError());
            return out.finish(kExitFailed);
        }
        return out.finish(kExitOk);
    case CommandLine::Action::Run:
        break;
    }
    return out.finish(Run(line, out) == 0 ? kExitOk : kExitFailed);
}
