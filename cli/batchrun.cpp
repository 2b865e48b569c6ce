// SPDX-License-Identifier: MIT
#include "cli/batchrun.h"

#include "cli/formatsloader.h"
#include "cli/imageoutput.h"
#include "core/usablethreads.h"
#include "decode/filename.h"
#include "decode/picturememory.h"
#include "decode/systemtext.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <exception>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

// The identity of a file for "is this one of the inputs?": its canonical path when it exists,
// else its absolute path.
QString FileKey(const QString& path)
{
    char resolved[PATH_MAX];
    if (::realpath(EncodeFileName(path).constData(), resolved))
        return DecodeFileName(QByteArray(resolved));
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct Candidate
{
    QString input;
    QString subfolder; // below the input folder it was found in; empty for a file given as such
    bool found = false; // found in a folder rather than given
    QString error;
};

// What a folder walk finds: picture files (by name) and folders that could not be read.
struct Found
{
    QString relative; // to the folder walked
    QString error; // set for a folder that could not be read
};

// Everything below `folder` whose name has the suffix of a format the programs list
// (resources/input-formats.txt: .pnm, .rle and .cur too) or of a format Qt's image reader has at
// run time, as paths relative to it, sorted: regular files, links to files, and also what only
// looks like a picture (a FIFO, a dangling link, …), which the decoder then refuses with the
// reason. Hidden entries and links to folders are left out. Names are read as the bytes they are
// (decode/filename.h).
std::vector<Found> PicturesBelow(const QString& folder, const PictureFormats& formats)
{
    QSet<QString> suffixes;
    for (const QString& suffix : QStringLiteral(RAKUNE_INPUT_SUFFIXES).split(u' '))
        suffixes.insert(suffix);
    QList<QByteArray> readable;
    formats.readableFormats(&readable);
    for (const QByteArray& format : readable)
        suffixes.insert(QString::fromLatin1(format).toLower());
    std::vector<Found> found;
    std::vector<QByteArray> pending { QByteArray() }; // relative folders still to read
    const QByteArray base = EncodeFileName(folder);
    while (!pending.empty()) {
        const QByteArray sub = pending.back();
        pending.pop_back();
        const QByteArray here = sub.isEmpty() ? base : base + '/' + sub;
        DIR* dir = ::opendir(here.constData());
        if (!dir) {
            found.push_back({ DecodeFileName(sub), SystemErrorText(errno) });
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.'))
                continue; // hidden, and . and ..
            const QByteArray relative = sub.isEmpty() ? name : sub + '/' + name;
            const QByteArray full = here + '/' + name;
            struct stat st = {};
            if (::lstat(full.constData(), &st) != 0)
                continue; // gone since the folder was read
            if (S_ISDIR(st.st_mode)) {
                pending.push_back(relative);
                continue;
            }
            struct stat target = {};
            if (S_ISLNK(st.st_mode) && ::stat(full.constData(), &target) == 0
                && S_ISDIR(target.st_mode))
                continue; // a link to a folder
            const QString decoded = DecodeFileName(relative);
            if (suffixes.contains(QFileInfo(decoded).suffix().toLower()))
                found.push_back({ decoded, QString() });
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end(),
        [](const Found& a, const Found& b) { return a.relative < b.relative; });
    return found;
}

// Creates `folder` and the folders above it that are missing.
bool MakeFolders(const QString& folder)
{
    const QByteArray path = EncodeFileName(QDir::cleanPath(folder));
    for (qsizetype at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const QByteArray part = path.left(at);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return IsFolder(folder);
}

} // namespace

QString DefaultOutputName(const QString& input, const QString& extension)
{
    return QFileInfo(input).completeBaseName() + QStringLiteral("-outline.") + extension;
}

std::vector<BatchItem> PlanBatch(const BatchRequest& request, std::vector<BatchSkip>* skipped)
{
    std::vector<Candidate> candidates;
    for (const QString& in : request.inputs) {
        if (!request.recursive || !IsFolder(in)) {
            candidates.push_back({ in, QString(), false, QString() });
            continue;
        }
        const PictureFormats* formats = LoadedPictureFormats();
        if (!formats) {
            candidates.push_back({ in, QString(), false, PictureFormatsError() });
            continue;
        }
        const std::vector<Found> pictures = PicturesBelow(in, *formats);
        if (pictures.empty())
            candidates.push_back(
                { in, QString(), false, QStringLiteral("no picture files in it") });
        for (const Found& found : pictures) {
            if (!found.error.isEmpty()) {
                // Nothing below an unreadable folder is skipped silently.
                candidates.push_back(
                    { found.relative.isEmpty() ? in : QDir(in).filePath(found.relative), QString(),
                        false, QStringLiteral("cannot read the folder: %1").arg(found.error) });
                continue;
            }
            QString sub = QFileInfo(found.relative).path();
            if (sub == QLatin1String("."))
                sub.clear();
            candidates.push_back({ QDir(in).filePath(found.relative), sub, true, QString() });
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

    // An input that another item of this run writes is a result of an earlier run, not an
    // input: outlining it again would only make NAME-outline-outline files, and taking it as an
    // input would keep the earlier result from being replaced. So the same command run twice
    // gives the same files. An item's own output is left to the checks below.
    QHash<QString, QList<std::size_t>> writers; // output key -> the items that write it
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].error.isEmpty() && items[i].output != kStandardOutputName)
            writers[FileKey(items[i].output)].append(i);
    std::vector<BatchItem> kept;
    QHash<QString, QString> inputOf; // file key -> input path
    QSet<QString> told; // the keys of the skipped files
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString key = FileKey(items[i].input);
        const QList<std::size_t> by = writers.value(key);
        const auto other
            = std::find_if(by.begin(), by.end(), [i](std::size_t w) { return w != i; });
        if (other != by.end()) {
            if (skipped && !told.contains(key))
                skipped->push_back({ items[i].input, items[*other].input });
            told.insert(key);
            continue;
        }
        inputOf.insert(key, items[i].input);
        kept.push_back(items[i]);
    }

    QHash<QString, QString> claimed; // output key -> input that writes it
    for (BatchItem& item : kept) {
        if (!item.error.isEmpty() || item.output == kStandardOutputName)
            continue;
        const QString key = FileKey(item.output);
        if (inputOf.contains(key))
            item.error = QStringLiteral("output %1 is an input file; not overwriting it")
                             .arg(QuotedName(item.output));
        else if (claimed.contains(key))
            item.error = QStringLiteral("output %1 is already written for %2")
                             .arg(QuotedName(item.output), QuotedName(claimed.value(key)));
        else
            claimed.insert(key, item.input);
    }
    return kept;
}

namespace {

// Qt's warnings (and libpng's, libjpeg's and libtiff's, which Qt passes on; libpng's as Qt's
// info messages) while a file is worked on go to that file's outcome, so that they are reported
// with its name and in the plan's order; the thread's current item says where.
//
// Process-wide: Qt's message handler is a plain function, one for the whole process.
struct ProcessWide
{
    static thread_local QStringList* currentWarnings; // of the item this thread works on
    QtMessageHandler previousHandler = nullptr;
};
thread_local QStringList* ProcessWide::currentWarnings = nullptr;
ProcessWide processWide;

void CaptureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (ProcessWide::currentWarnings
        && (type == QtWarningMsg || type == QtCriticalMsg || type == QtInfoMsg)) {
        // A reader that opens the file twice (size, then pixels) says it twice.
        if (!ProcessWide::currentWarnings->contains(text))
            ProcessWide::currentWarnings->append(text);
        return;
    }
    if (processWide.previousHandler)
        processWide.previousHandler(type, context, text);
}

class WarningCapture
{
public:
    WarningCapture() { processWide.previousHandler = qInstallMessageHandler(CaptureMessage); }
    ~WarningCapture() { qInstallMessageHandler(processWide.previousHandler); }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
};

class CurrentItem
{
public:
    explicit CurrentItem(QStringList& warnings) { ProcessWide::currentWarnings = &warnings; }
    ~CurrentItem() { ProcessWide::currentWarnings = nullptr; }
    CurrentItem(const CurrentItem&) = delete;
    CurrentItem& operator=(const CurrentItem&) = delete;
};

// The memory the run may use, shared out before each file is decoded: a file waits until what it
// needs is free, never goes ahead of an earlier file that waits (so the files that wait are let in
// in the plan's order), and a file that needs more than the whole budget is refused. The budget is
// the memory available when the run starts, so which files are refused does not depend on the
// number of jobs.
class MemoryGate
{
public:
    explicit MemoryGate(std::optional<std::uint64_t> budget)
        : budget_(budget)
    { }

    std::optional<std::uint64_t> budget() const { return budget_; }

    // Waits until `bytes` (nullopt: all of the budget, for a file whose size is unknown) are free
    // and no earlier item waits, and takes them. Nothing (a refused file, or no budget) is taken
    // at once.
    std::uint64_t acquire(std::size_t index, std::optional<std::uint64_t> bytes)
    {
        const std::uint64_t want = budget_ ? std::min(bytes.value_or(*budget_), *budget_) : 0;
        if (want == 0)
            return 0;
        std::unique_lock lock(mutex_);
        const auto mayGo = [&] {
            return used_ + want <= budget_.value_or(0)
                && std::none_of(waiters_.begin(), waiters_.end(),
                    [index](const Waiter* w) { return w->index < index; });
        };
        if (!mayGo()) {
            Waiter me { index, {} };
            waiters_.push_back(&me);
            me.wake.wait(lock, mayGo);
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
        }
        used_ += want;
        wakeFirst();
        return want;
    }

    void release(std::uint64_t bytes)
    {
        const std::lock_guard lock(mutex_);
        used_ -= bytes;
        wakeFirst();
    }

private:
    const std::optional<std::uint64_t> budget_;
    // A file that fits goes at once, whether or not the files before it have come: waiting for
    // each one's turn made a batch of small files on 15 jobs wait for the slowest job of every
    // file, and on a busy machine for that job's next time slice (2000 sprites: 0.77 of the time).
    // After a change only the earliest waiting file can go (every later one waits for it), so only
    // it is woken: waking every waiting job had them queue for the lock to find they had to wait.
    struct Waiter
    {
        std::size_t index;
        std::condition_variable wake;
    };

    // Under the lock, which the woken item needs before it goes, so its Waiter is still there.
    void wakeFirst()
    {
        const auto first = std::min_element(waiters_.begin(), waiters_.end(),
            [](const Waiter* a, const Waiter* b) { return a->index < b->index; });
        if (first != waiters_.end())
            (*first)->wake.notify_one();
    }

    std::mutex mutex_;
    std::vector<Waiter*> waiters_; // at most one a job
    std::uint64_t used_ = 0;
};

// The memory an output written but not yet committed holds: its pages in the page cache, dirty
// until its sync. Under a memory cgroup (v1 above all, which does not slow writers down by the
// group's own dirty pages) they count against the group's limit, and fifteen jobs with their
// commits in flight held more of them than the files' figures left free: a batch of small files
// in a 40 MB group was killed now and then. An upper bound: the BMP's own bytes, or 4 a pixel.
std::uint64_t UncommittedOutputBytes(const FilePlan& plan)
{
    if (!plan.size.isValid())
        return 0;
    const std::uint64_t width = std::uint64_t(plan.size.width()) + 2 * std::uint64_t(plan.margin);
    const std::uint64_t height = std::uint64_t(plan.size.height()) + 2 * std::uint64_t(plan.margin);
    const std::uint64_t row
        = plan.format == OutputFormat::Bmp ? (width * 3 + 3) / 4 * 4 : width * 4;
    return row * height + 4096;
}

// Plans the item, admits it by the plan's memory figure and runs the plan. With `uncommitted`
// given, a file output is left there written but uncommitted (see RunPlan()); the outcome is
// then only final once it is committed, and what the output holds until then stays taken from
// the gate: `*outputHeld`, for the commit to give back.
BatchOutcome RunOne(std::size_t index, const BatchItem& item, const OutlineOptions& options,
    const ProgressSink& progress, MemoryGate& gate,
    std::optional<OutputFile>* uncommitted = nullptr, std::uint64_t* outputHeld = nullptr)
{
    BatchOutcome outcome;
    if (!item.error.isEmpty()) {
        outcome.error = item.error;
        gate.acquire(index, 0);
        return outcome;
    }
    FilePlan plan;
    try {
        // What the header probe warns about, the decode warns about again.
        QStringList probeWarnings;
        const CurrentItem probe(probeWarnings);
        plan = PlanFile(item.input, item.output, options, bool(progress));
        outcome.plan = PlanLine(plan);
        outcome.error = MemoryRefusal(plan, gate.budget());
    } catch (const std::exception& e) {
        outcome.plan.clear();
        outcome.error = QStringLiteral("unexpected failure: %1").arg(FailureReason(e));
    }
    const CurrentItem current(outcome.warnings);
    if (!outcome.error.isEmpty()) {
        gate.acquire(index, 0);
        return outcome;
    }
    const std::uint64_t output = uncommitted ? UncommittedOutputBytes(plan) : 0;
    const std::uint64_t held
        = gate.acquire(index, plan.memory ? std::optional(*plan.memory + output) : std::nullopt);
    try {
        outcome.ok = RunPlan(plan, progress, &outcome.error, uncommitted);
    } catch (const std::exception& e) {
        outcome.error = QStringLiteral("unexpected failure: %1").arg(FailureReason(e));
    }
    const std::uint64_t kept = uncommitted && *uncommitted ? std::min(output, held) : 0;
    gate.release(held - kept);
    if (outputHeld)
        *outputHeld = kept;
    return outcome;
}

// A worker's committing threads, started as its file outputs need them and kept for the run: a
// thread a file cost a system call and a fresh stack each (2200 sprites: 2215 threads started,
// now 60). A commit waits for the disk far longer than a small file takes to outline, so each
// worker keeps kCommitsInFlight of them going at once (2200 sprites on 15 jobs: 0.78 of the time
// with one, two 0.84); the worker waits only when all are. Where no thread can be started, the
// worker commits itself; where only some can, those take the commits in turn.
constexpr std::size_t kCommitsInFlight = 3;

// Under an address space limit (RLIMIT_AS), threads take address space that the picture figures
// do not count: glibc maps each thread's whole stack (the stack limit, 8 MB by default) and gives
// each thread that allocates an arena of its own (64 MB reserved each, up to eight a core); fifteen
// jobs, their committing threads, the band helpers and Qt's thread pool would take more than the
// files. Under such a limit the run therefore
// - has every thread share malloc's one arena (large buffers are mapped on their own anyway),
// - starts every later thread with a stack of kThreadStackBytes (the decoders and the passes use
//   a small part of that),
// - keeps kThreadRoomShare of the address space left when it starts for threads, at least what
//   the threads that any run may have need (the band helpers, Qt's thread pool, one job's own),
//   and hands only the rest to the files: the same share for every number of jobs, so that the
//   same files are refused and the same files fit,
// - runs no more jobs at once than that room holds threads for (a job: its worker and the threads
//   that commit its files, see Committer).
constexpr std::size_t kThreadStackBytes = 256 * 1024;
// A thread's stack with its guard page and what glibc keeps beside it, rounded up.
constexpr std::uint64_t kThreadAddressSpace = kThreadStackBytes + 64 * 1024;
constexpr std::uint64_t kThreadRoomShare = 8; // one eighth

// malloc's settings for a batch (RunBatch).
constexpr int kMallocMappedFrom = 1 << 20;
constexpr int kMallocKeptAtTop = 4 << 20;

struct AddressSpacePlan
{
    std::optional<std::uint64_t> forFiles; // nullopt: no address space limit
    int jobs = 1; // at most this many at once
};

AddressSpacePlan PlanAddressSpace(int jobs)
{
    const std::optional<std::uint64_t> left = AddressSpaceLeft();
    if (!left)
        return { std::nullopt, jobs };
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        std::size_t stack = 0;
        if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > kThreadStackBytes
            && pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0)
            pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
    // Threads that a run of any number of jobs may start: the band helpers (core/rowbands.h),
    // Qt's global thread pool (its image conversions), and one job's worker and committing threads.
    const std::uint64_t perJob = (1 + kCommitsInFlight) * kThreadAddressSpace;
    const std::uint64_t anyRun
        = (std::uint64_t(UsableThreads() - 1) + std::uint64_t(QThread::idealThreadCount()))
            * kThreadAddressSpace
        + perJob;
    const std::uint64_t room = std::max(anyRun, *left / kThreadRoomShare);
    const std::uint64_t fit = 1 + (room - anyRun) / perJob;
    return { *left > room ? *left - room : 0,
        int(std::min<std::uint64_t>(std::uint64_t(std::max(jobs, 1)), fit)) };
}

// The run's memory budget: what rakune-cli can count on now (CommandLineMemory()), under an address
// space limit no more than `addressSpace`.
std::optional<std::uint64_t> RunBudget(const AddressSpacePlan& addressSpace)
{
    std::optional<std::uint64_t> budget = CommandLineMemory();
    if (addressSpace.forFiles)
        budget = std::min(budget.value_or(UINT64_MAX), *addressSpace.forFiles);
    return budget;
}

// A file output of the batch, written and waiting for its commit, with what is reported for it.
struct Commit
{
    std::size_t index;
    BatchOutcome outcome;
    std::string texts;
    OutputFile out;
    std::uint64_t held = 0; // of the memory gate, until the output is committed
};

// A worker's committing threads (kCommitsInFlight), started as its file outputs need them.
class Committer
{
public:
    using Finish = std::function<void(Commit&)>;
    explicit Committer(Finish finish)
        : finish_(std::move(finish))
    { }
    // Lets the commits in flight finish.
    ~Committer()
    {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return inFlight_ == 0; });
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    // Waits until fewer than kCommitsInFlight commits are in flight, then hands `commit` on.
    void hand(Commit&& commit)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inFlight_ < kCommitsInFlight; });
        if (threads_.size() <= inFlight_ && threads_.size() < kCommitsInFlight && !noMoreThreads_) {
            try {
                threads_.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                noMoreThreads_ = true;
            }
        }
        if (threads_.empty()) {
            lock.unlock();
            finish_(commit);
            return;
        }
        queue_.push_back(std::move(commit));
        ++inFlight_;
        lock.unlock();
        changed_.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || stop_; });
            if (queue_.empty())
                return;
            Commit commit = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            finish_(commit);
            lock.lock();
            --inFlight_;
            changed_.notify_all();
        }
    }

    const Finish finish_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Commit> queue_;
    std::size_t inFlight_ = 0; // queued or being committed
    bool stop_ = false;
    bool noMoreThreads_ = false;
    std::vector<std::thread> threads_;
};

void Notice(const BatchCallbacks& callbacks, const QString& text)
{
    if (callbacks.notice)
        callbacks.notice(text);
    else
        std::fprintf(stderr, "rakune-cli: %s\n", EncodeFileName(text).constData());
}

} // namespace

std::size_t RunBatch(const std::vector<BatchItem>& items, const OutlineOptions& options, int jobs,
    const ProgressSink& progress, const BatchCallbacks& callbacks)
{
    for (const BatchItem& item : items)
        if (item.error.isEmpty() && item.makeFolder)
            MakeFolders(QFileInfo(item.output).path());

    const WarningCapture capture;
    const AddressSpacePlan addressSpace = PlanAddressSpace(jobs);
    MemoryGate gate(RunBudget(addressSpace));
    jobs = addressSpace.jobs;

    std::size_t runnable = 0;
    for (const BatchItem& item : items)
        runnable += item.error.isEmpty();
    // Each PNG written allocates zlib's deflate state (about 260 KB) and frees it again; glibc's
    // default hands such memory at the top of a thread's heap back to the system and then faults
    // it in afresh for the next file (2200 sprites on 15 jobs: 70,000 page faults a run, 7,600
    // with these, 0.86 of the processor time, peak 7 MB higher). Blocks of a megabyte and more
    // (the pictures) are still mapped and returned one by one, which the default's threshold,
    // raised by each large block freed, stops doing.
    if (runnable > 1) {
        mallopt(M_MMAP_THRESHOLD, kMallocMappedFrom);
        mallopt(M_TRIM_THRESHOLD, kMallocKeptAtTop);
    }
    const auto workers
        = std::size_t(std::clamp<std::size_t>(runnable, 1, std::size_t(std::max(jobs, 1))));

    std::size_t failed = 0;
    auto runHere = [&] {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const BatchOutcome outcome = RunOne(i, items[i], options, progress, gate);
            failed += !outcome.ok;
            if (callbacks.advanced)
                callbacks.advanced(i + 1, failed);
            if (callbacks.finished)
                callbacks.finished(i, outcome);
        }
        return failed;
    };
    if (workers == 1)
        return runHere();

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

    auto publish = [&](std::size_t i, BatchOutcome outcome, std::string texts) {
        {
            const std::lock_guard lock(mutex);
            pending[i].outcome = std::move(outcome);
            pending[i].texts = std::move(texts);
            pending[i].done = true;
            ++done;
            failed += !pending[i].outcome.ok;
        }
        changed.notify_one();
    };
    // A file's sync, naming and folder sync wait for the disk: each worker hands them to
    // committing threads of its own and goes on with its next file meanwhile (Committer). The item
    // is done (and reported) only once its commit is; a failed commit fails it, leaving the target
    // as it was.
    auto finishCommit = [&](Commit& c) {
        QString error;
        try {
            if (!CommitOutput(c.out, &error)) {
                c.outcome.ok = false;
                c.outcome.error = error;
            }
        } catch (const std::exception& e) {
            c.out.drop();
            c.outcome.ok = false;
            c.outcome.error = QStringLiteral("unexpected failure: %1").arg(FailureReason(e));
        }
        gate.release(c.held);
        publish(c.index, std::move(c.outcome), std::move(c.texts));
    };
    // The workers begin once every worker that can start has started: otherwise the first ones
    // could start their committing threads before the last worker, and where threads are scarce
    // how many workers run would depend on that race (on two cores the last worker lost it).
    std::atomic<bool> started { false };
    auto work = [&] {
        started.wait(false);
        Committer committing(finishCommit);
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= items.size())
                break;
            std::string texts;
            ProgressSink collect;
            if (progress)
                collect = [&texts](std::string_view text) {
                    texts.append(text);
                    texts.push_back('\n');
                };
            std::optional<OutputFile> uncommitted;
            std::uint64_t held = 0;
            BatchOutcome outcome = RunOne(i, items[i], options, collect, gate, &uncommitted, &held);
            if (!uncommitted) {
                publish(i, std::move(outcome), std::move(texts));
                continue;
            }
            committing.hand(
                Commit { i, std::move(outcome), std::move(texts), std::move(*uncommitted), held });
        }
    };
    // The process may not be allowed as many threads as asked for (a low `ulimit -u`, or too
    // little address space for the stacks): go on with those that started, or on this thread.
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error& e) {
            if (threads.empty()) {
                Notice(callbacks,
                    QStringLiteral("cannot start worker threads (%1); outlining one file at a time")
                        .arg(FailureReason(e)));
                return runHere();
            }
            Notice(callbacks,
                QStringLiteral("could start only %1 of %2 worker threads (%3); going on with %1")
                    .arg(threads.size())
                    .arg(workers)
                    .arg(FailureReason(e)));
            break;
        }
    }
    started = true;
    started.notify_all();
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
