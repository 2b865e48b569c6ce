// SPDX-License-Identifier: MIT
#include "cli/batchreport.h"

#include "cli/imageoutput.h"
#include "cli/outlinejob.h"
#include "decode/filename.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

QString Clock(double seconds)
{
    const auto s = qint64(std::llround(seconds));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// An input's name for messages.
QString Shown(const QString& input)
{
    return input == kStandardInputName ? QStringLiteral("standard input") : QuotedName(input);
}

} // namespace

void PrintError(const QString& text)
{
    std::fprintf(stderr, "rakune-cli: %s\n", EncodeFileName(text).constData());
}

BatchReport::BatchReport(const std::vector<BatchItem>& items, bool show, bool verbose)
    : items_(items)
    , show_(show && items.size() > 1)
    , verbose_(verbose)
    , terminal_(isatty(STDERR_FILENO) == 1)
{
    clock_.start();
}

void BatchReport::advanced(std::size_t done, std::size_t failed)
{
    done_ = done;
    failed_ = failed;
    if (!show_ || !terminal_)
        return;
    // Limits redraws to one per 100 ms, except that the final count gets through and a bar that
    // was cleared comes back at once.
    if (drawn_ && done != items_.size() && lastDraw_.isValid() && lastDraw_.elapsed() < 100)
        return;
    drawBar();
}

void BatchReport::finished(std::size_t index, const BatchOutcome& outcome)
{
    const BatchItem& item = items_[index];
    const bool plan = verbose_ && !outcome.plan.isEmpty();
    if (plan || !outcome.warnings.isEmpty()) {
        const bool bar = drawn_;
        clearBar();
        if (plan)
            PrintError(QStringLiteral("%1: %2").arg(Shown(item.input), outcome.plan));
        for (const QString& warning : outcome.warnings)
            PrintError(QStringLiteral("%1: warning: %2").arg(Shown(item.input), warning));
        if (bar)
            drawBar();
    }
    if (outcome.ok) {
        ++written_;
        if (show_ && !terminal_)
            std::fprintf(stderr, "rakune-cli: [%zu/%zu] %s -> %s\n", index + 1, items_.size(),
                qUtf8Printable(Shown(item.input)), qUtf8Printable(OutputLabel(item.output)));
        return;
    }
    const bool bar = drawn_;
    clearBar();
    PrintError(QStringLiteral("%1: %2").arg(Shown(item.input), outcome.error));
    if (bar)
        drawBar();
}

void BatchReport::summary()
{
    clearBar();
    if (!show_)
        return;
    const double seconds = double(clock_.nsecsElapsed()) / 1e9;
    // Whatever was not written counts as failed, and the rate covers all items, failed ones
    // included.
    std::fprintf(stderr,
        "rakune-cli: %zu of %zu files written, %zu failed (%.1f s, %.0f files/s)\n", written_,
        items_.size(), items_.size() - written_, seconds,
        seconds > 0 ? double(items_.size()) / seconds : 0.0);
}

void BatchReport::drawBar()
{
    constexpr int kWidth = 30;
    const std::size_t total = items_.size();
    // Rounds down, so the bar is full only when all items are done: 50 of 200 gives 30 * 50 / 200
    // = 7. total is not 0 here, since the bar needs more than one item.
    const int filled = int(kWidth * done_ / total);
    QString eta = QStringLiteral("--:--");
    const double elapsed = double(clock_.nsecsElapsed()) / 1e9;
    // Assumes the remaining items take as long on average as those done: 20 of 80 after 10 s gives
    // 10 * 60 / 20 = 30 s. With none done there is no average yet.
    if (done_ > 0)
        eta = Clock(elapsed * double(total - done_) / double(done_));
    const QString bar
        = QString(filled, QLatin1Char('#')) + QString(kWidth - filled, QLatin1Char('.'));
    // The carriage return overwrites the old bar and the closing escape erases what a longer one
    // left behind. Without a newline the cursor stays on this line for the next redraw.
    std::fprintf(stderr, "\r[%s] %zu/%zu files, %zu failed, ETA %s\033[K", qUtf8Printable(bar),
        done_, total, failed_, qUtf8Printable(eta));
    std::fflush(stderr);
    drawn_ = true;
    lastDraw_.start();
}

void BatchReport::clearBar()
{
    // Only a terminal gets a bar, so this also keeps escape codes out of redirected output.
    if (!drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}
