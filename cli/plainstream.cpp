// SPDX-License-Identifier: MIT
#include "cli/plainstream.h"

#include "core/passes/requestedoutline.h"
#include "core/passes/rowoutline.h"
#include "core/rowbands.h"
#include "core/usablethreads.h"
#include "export/bitmapwriter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Threads for a large picture, as the quick reader takes them: one per core, at most this many,
// each with a million pixels or more; past that the copies out of and into the page cache, not
// the cores, set the pace.
constexpr int kMostThreads = 8;
constexpr std::uint64_t kPixelsPerThread = std::uint64_t(1) << 20;
// Bands in flight beyond one a thread: one being written while each thread makes the next.
constexpr int kSpareBands = 2;

struct Shape
{
    std::int32_t bandRows;
    std::int32_t bands;
    int threads; // wanted; the lease may give fewer
};

// A band of about bandPixels pixels, so that the first one reaches the disk within a millisecond
// or two and the few in flight stay small beside the picture; a small picture's bands are a
// sixteenth of it at least, so that they hold less than the picture would.
Shape ShapeOf(const PlainBitmapHeader& header, const StreamBands& settings)
{
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    const std::int64_t bandPixels
        = std::min(settings.bandPixels, std::max<std::int64_t>(width * height / 16, 1));
    const auto rows = std::int32_t(std::clamp<std::int64_t>(
        (bandPixels + width - 1) / width, 1, std::max<std::int64_t>(height, 1)));
    const auto bands = std::int32_t((height + rows - 1) / rows);
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const int threads = settings.threads > 0
        ? settings.threads
        : int(std::clamp<std::uint64_t>(pixels / kPixelsPerThread, 1,
            std::uint64_t(std::min<unsigned>(UsableThreads(), unsigned(kMostThreads)))));
    return { rows, bands, std::min(threads, bands) };
}

// One band's memory: the source rows with one more above and below, and the bytes that are first
// the file's stored rows and then the band's rows as the BMP stores them.
struct Band
{
    // Left as the system gives them: every byte is written before it is read, and the pages are
    // first touched by the thread that makes the band, not all by the first thread beforehand.
    std::unique_ptr<ColorValue[]> source;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::int32_t index = -1; // the band it holds once made; -1 while free or being made
};

std::size_t BandBytes(const PlainBitmapHeader& header, std::int32_t rows)
{
    return std::max(
        PlainRowsScratchBytes(header, rows + 2), std::size_t(rows) * BitmapRowBytes(header.width));
}

std::uint64_t SlotBytes(const PlainBitmapHeader& header, std::int32_t rows)
{
    const std::uint64_t rowValues = std::uint64_t(header.width);
    // The source rows and the byte rows, and the result row a thread outlines into.
    return (std::uint64_t(rows) + 3) * rowValues * sizeof(ColorValue) + BandBytes(header, rows);
}

} // namespace

std::uint64_t StreamedRunBytes(const PlainBitmapHeader& header)
{
    const Shape shape = ShapeOf(header, {});
    return (std::uint64_t(shape.threads) + kSpareBands) * SlotBytes(header, shape.bandRows);
}

bool StreamPlainBitmap(int fd, const PlainBitmapHeader& header, const OutlineRequest& request,
    OutputFile& out, const StreamBands& settings)
{
    const std::int32_t width = header.width;
    const std::int32_t height = header.height;
    // The size checks of the writer before anything is read.
    std::array<std::uint8_t, kPixelDataOffset> headers {};
    try {
        headers = BitmapHeaders(width, height);
    } catch (const OutputFailure& e) {
        throw OutputFailure(e, out.name());
    }
    const std::size_t rowBytes = BitmapRowBytes(width);
    const std::size_t rowValues = std::size_t(width);

    // The background by the one rule, from pixel (0, 0) as the whole picture would give it.
    const Shape shape = ShapeOf(header, settings);
    PictureSurface corner;
    corner.resizeForOverwrite(width, 1);
    std::vector<std::uint8_t> cornerBytes(PlainRowsScratchBytes(header, 1));
    if (!ReadPlainRows(fd, header, 0, 1, corner.pixels().row(0), rowValues, cornerBytes.data()))
        return false;
    const RowOutline outline(width, PassSettingsFor(request, corner));
    corner = PictureSurface();
    cornerBytes = {};

    // Threads asked for by number are had as asked (tests); else shared with other work.
    const BandThreadsLease lease(settings.threads > 0 ? 1 : shape.threads);
    const int threads = settings.threads > 0 ? shape.threads : lease.threads();
    const std::size_t inFlight = std::size_t(threads) + std::size_t(kSpareBands);
    std::vector<Band> bands(inFlight);
    for (Band& band : bands) {
        band.source = std::make_unique_for_overwrite<ColorValue[]>(
            (std::size_t(shape.bandRows) + 2) * rowValues);
        band.bytes
            = std::make_unique_for_overwrite<std::uint8_t[]>(BandBytes(header, shape.bandRows));
    }
    const auto workers = std::size_t(threads);
    std::vector<std::vector<ColorValue>> results(workers);
    for (std::vector<ColorValue>& row : results)
        row.resize(rowValues);
    std::mutex resultsLock;
    std::vector<ColorValue*> freeResults;
    freeResults.reserve(results.size());
    for (std::vector<ColorValue>& row : results)
        freeResults.push_back(row.data());

    out.write(headers.data(), headers.size());

    // Band k holds the file's stored rows [k * bandRows, ...): the picture's rows from the bottom
    // up, so that the output is written from its start to its end. Bands are made on every thread
    // in turn and written in order by whichever thread finds the next one made; a thread waits for
    // a free band while `inFlight` are in flight.
    std::mutex lock;
    std::condition_variable changed;
    std::int32_t written = 0;
    bool writing = false;
    int waiting = 0; // threads waiting for a free band: woken only when there are any
    bool changedFile = false;
    std::exception_ptr failure;

    auto make = [&](std::int32_t k, Band& band, ColorValue* result) {
        const std::int32_t end = height - k * shape.bandRows; // picture rows [top, end)
        const std::int32_t top = std::max(0, end - shape.bandRows);
        const std::int32_t readTop = std::max(0, top - 1);
        const std::int32_t readEnd = std::min(height, end + 1);
        // source row i holds picture row top - 1 + i
        ColorValue* first = band.source.get() + std::size_t(readTop - (top - 1)) * rowValues;
        if (!ReadPlainRows(
                fd, header, readTop, readEnd - readTop, first, rowValues, band.bytes.get()))
            return false;
        auto sourceRow = [&](std::int32_t y) -> const ColorValue* {
            if (y < 0 || y >= height)
                return outline.outside();
            return band.source.get() + std::size_t(y - (top - 1)) * rowValues;
        };
        std::uint8_t* stored = band.bytes.get();
        for (std::int32_t y = end - 1; y >= top; --y, stored += rowBytes) {
            outline.row(sourceRow(y - 1), sourceRow(y), sourceRow(y + 1), result);
            PackBitmapRow(result, width, stored);
            std::memset(stored + 3 * rowValues, 0, rowBytes - 3 * rowValues);
        }
        return true;
    };
    auto bandLength = [&](std::int32_t k) {
        const std::int32_t end = height - k * shape.bandRows;
        return std::size_t(std::min(end, shape.bandRows)) * rowBytes;
    };

    auto work = [&](std::int32_t firstBand, std::int32_t endBand) {
        ColorValue* result = nullptr;
        {
            const std::lock_guard hold(resultsLock);
            result = freeResults.back();
            freeResults.pop_back();
        }
        for (std::int32_t k = firstBand; k < endBand; ++k) {
            Band* band = nullptr;
            {
                std::unique_lock hold(lock);
                ++waiting;
                changed.wait(hold,
                    [&] { return failure || changedFile || std::size_t(k - written) < inFlight; });
                --waiting;
                if (failure || changedFile)
                    break;
                band = &bands[std::size_t(k) % inFlight];
            }
            const bool made = make(k, *band, result);
            std::unique_lock hold(lock);
            if (!made) {
                changedFile = true;
                changed.notify_all();
                break;
            }
            band->index = k;
            if (writing)
                continue;
            // Write every band that is ready in order; the others go on making theirs.
            writing = true;
            for (;;) {
                Band& next = bands[std::size_t(written) % inFlight];
                if (failure || changedFile || next.index != written)
                    break;
                hold.unlock();
                std::exception_ptr failed;
                try {
                    out.write(next.bytes.get(), bandLength(written));
                } catch (...) {
                    failed = std::current_exception();
                }
                hold.lock();
                if (failed) {
                    failure = failed;
                    changed.notify_all();
                    break;
                }
                next.index = -1;
                ++written;
                if (waiting > 0)
                    changed.notify_all();
            }
            writing = false;
        }
        const std::lock_guard hold(resultsLock);
        freeResults.push_back(result);
    };
    // One band a turn, so that the bands are taken in order.
    RunInBands(shape.bands, threads, work, {}, INT_MAX);
    if (failure)
        std::rethrow_exception(failure);
    return !changedFile && written == shape.bands;
}
