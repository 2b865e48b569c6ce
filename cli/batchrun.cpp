#include "cli/batchrun.h"

#include "cli/imageoutput.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The identity of a file for "is this one of the inputs?": its canonical path when it exists,
// else its absolute path.
QString FileKey(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

struct Candidate
{
    QString input;
    QString subfolder; // below the input folder it was found in; empty for a file given as such
    bool found = false; // found in a folder rather than given
    QString error;
};

// The picture files below `folder`, as paths relative to it, sorted.
QStringList PicturesBelow(const QString& folder)
{
    QSet<QString> suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes.insert(QString::fromLatin1(format).toLower());
    QStringList found;
    const QDir base(QFileInfo(folder).absoluteFilePath());
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (suffixes.contains(it.fileInfo().suffix().toLower()))
            found.append(base.relativeFilePath(it.fileInfo().absoluteFilePath()));
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

QString DefaultOutputName(const QString& input, const QString& extension)
{
    return QFileInfo(input).completeBaseName() + QStringLiteral("-outline.") + extension;
}

std::vector<BatchItem> PlanBatch(const BatchRequest& request)
{
    std::vector<Candidate> candidates;
    for (const QString& in : request.inputs) {
        if (!request.recursive || !QFileInfo(in).isDir()) {
            candidates.push_back({ in, QString(), false, QString() });
            continue;
        }
        const QStringList pictures = PicturesBelow(in);
        if (pictures.isEmpty())
            candidates.push_back(
                { in, QString(), false, QStringLiteral("no picture files in it") });
        for (const QString& relative : pictures) {
            QString sub = QFileInfo(relative).path();
            if (sub == QLatin1String("."))
                sub.clear();
            candidates.push_back({ QDir(in).filePath(relative), sub, true, QString() });
        }
    }

    std::vector<BatchItem> items;
    items.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        BatchItem item;
        item.input = c.input;
        item.error = c.error;
        if (!request.outputFile.isEmpty()) {
            item.output = request.outputFile;
        } else {
            const QString folder = request.outputFolder.isEmpty()
                ? QFileInfo(c.input).path()
                : QDir(request.outputFolder).filePath(c.subfolder);
            item.output = QDir(folder).filePath(DefaultOutputName(c.input, request.extension));
            item.makeFolder = !request.outputFolder.isEmpty() && !c.subfolder.isEmpty();
        }
        items.push_back(item);
    }

    // A file found in a folder that this run writes anyway is a result of an earlier run, not an
    // input: outlining it again would only make NAME-outline-outline files.
    QSet<QString> written;
    for (const BatchItem& item : items)
        if (item.error.isEmpty())
            written.insert(FileKey(item.output));
    std::vector<BatchItem> kept;
    QHash<QString, QString> inputOf; // file key -> input path
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString key = FileKey(items[i].input);
        if (candidates[i].found && written.contains(key))
            continue;
        inputOf.insert(key, items[i].input);
        kept.push_back(items[i]);
    }

    QHash<QString, QString> claimed; // output key -> input that writes it
    for (BatchItem& item : kept) {
        if (!item.error.isEmpty() || item.output == kStandardOutputName)
            continue;
        const QString key = FileKey(item.output);
        if (inputOf.contains(key))
            item.error
                = QStringLiteral("output %1 is an input file; not overwriting it").arg(item.output);
        else if (claimed.contains(key))
            item.error = QStringLiteral("output %1 is already written for %2")
                             .arg(item.output, claimed.value(key));
        else
            claimed.insert(key, item.input);
    }
    return kept;
}

namespace {

BatchOutcome RunOne(
    const BatchItem& item, const OutlineOptions& options, const ProgressSink& progress)
{
    BatchOutcome outcome;
    if (!item.error.isEmpty()) {
        outcome.error = item.error;
        return outcome;
    }
    try {
        outcome.ok = OutlineFile(item.input, item.output, options, progress, &outcome.error);
    } catch (const std::exception& e) {
        outcome.error
            = QStringLiteral("unexpected failure: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    return outcome;
}

} // namespace

std::size_t RunBatch(const std::vector<BatchItem>& items, const OutlineOptions& options, int jobs,
    const ProgressSink& progress, const BatchCallbacks& callbacks)
{
    for (const BatchItem& item : items)
        if (item.error.isEmpty() && item.makeFolder)
            QDir().mkpath(QFileInfo(item.output).path());

    std::size_t runnable = 0;
    for (const BatchItem& item : items)
        runnable += item.error.isEmpty();
    const auto workers
        = std::size_t(std::clamp<std::size_t>(runnable, 1, std::size_t(std::max(jobs, 1))));

    std::size_t failed = 0;
    if (workers == 1) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const BatchOutcome outcome = RunOne(items[i], options, progress);
            failed += !outcome.ok;
            if (callbacks.advanced)
                callbacks.advanced(i + 1, failed);
            if (callbacks.finished)
                callbacks.finished(i, outcome);
        }
        return failed;
    }

    struct Slot
    {
        bool done = false;
        BatchOutcome outcome;
        std::string texts;
    };
    std::vector<Slot> pending(items.size());
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
    std::atomic<std::size_t> next { 0 };

    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= items.size())
                return;
            std::string texts;
            ProgressSink collect;
            if (progress)
                collect = [&texts](std::string_view text) {
                    texts.append(text);
                    texts.push_back('\n');
                };
            BatchOutcome outcome = RunOne(items[i], options, collect);
            {
                const std::lock_guard lock(mutex);
                pending[i].outcome = std::move(outcome);
                pending[i].texts = std::move(texts);
                pending[i].done = true;
                ++done;
                failed += !pending[i].outcome.ok;
            }
            changed.notify_one();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t)
        threads.emplace_back(work);

    // Report on this thread, in order; a slot is handed out once and then left alone by the
    // workers, so it can be read without the lock.
    std::size_t reported = 0;
    while (reported < items.size()) {
        std::size_t doneNow = 0, failedNow = 0, ready = reported;
        {
            std::unique_lock lock(mutex);
            changed.wait_for(
                lock, std::chrono::milliseconds(100), [&] { return pending[reported].done; });
            doneNow = done;
            failedNow = failed;
            while (ready < items.size() && pending[ready].done)
                ++ready;
        }
        if (callbacks.advanced)
            callbacks.advanced(doneNow, failedNow);
        for (; reported < ready; ++reported) {
            Slot& slot = pending[reported];
            if (progress && !slot.texts.empty()) {
                std::string_view texts = slot.texts;
                while (!texts.empty()) {
                    const std::size_t end = texts.find('\n');
                    progress(texts.substr(0, end));
                    texts.remove_prefix(end + 1);
                }
            }
            if (callbacks.finished)
                callbacks.finished(reported, slot.outcome);
            slot = Slot { true, {}, {} };
        }
    }
    for (std::thread& t : threads)
        t.join();
    return failed;
}
