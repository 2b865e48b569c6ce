// SPDX-License-Identifier: MIT
#pragma once

#include "cli/batchrun.h"

#include <QElapsedTimer>
#include <QString>
#include <cstddef>
#include <vector>

// "rakune-cli: TEXT" on standard error.
void PrintError(const QString& text);

// What a run of several files shows on standard error besides the errors: on a terminal one
// progress bar line that is redrawn in place, otherwise one plain line per written file; then a
// summary. A single file shows nothing but its error, if any. With `verbose`, every file's plan
// comes first, in one line, also for a single file.
class BatchReport
{
public:
    BatchReport(const std::vector<BatchItem>& items, bool show, bool verbose = false);

    // Items done so far and how many of them failed (BatchCallbacks::advanced).
    void advanced(std::size_t done, std::size_t failed);
    // One item's outcome, in the plan's order (BatchCallbacks::finished).
    void finished(std::size_t index, const BatchOutcome& outcome);
    // The summary line, after the run.
    void summary();
    // Makes room for other output on the terminal; the bar comes back with the next count.
    void clearBar();

private:
    void drawBar();

    const std::vector<BatchItem>& items_;
    const bool show_;
    const bool verbose_;
    const bool terminal_;
    QElapsedTimer clock_;
    QElapsedTimer lastDraw_;
    bool drawn_ = false;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t written_ = 0;
};
