// SPDX-License-Identifier: MIT
#pragma once

#include "cli/outlinejob.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Many files at once: the plan (which input is written to which output) and the run (several
// files at a time). The plan is made before anything is written, so that no output can replace an
// input or another output of the same run, and the run reports in the plan's order whatever order
// the files finish in: the same inputs give the same files and the same messages with any number
// of jobs.

struct BatchItem
{
    QString input;
    QString output;
    QString error; // set when the plan refuses the item; it is then reported, not run
    bool makeFolder = false; // the output's folder mirrors a subfolder of an input folder
};

struct BatchRequest
{
    QStringList inputs; // picture files, and with `recursive` folders
    QString outputFolder; // empty: each output beside its input
    QString outputFile; // the one output of a single input file
    bool recursive = false; // take the pictures in folders and their subfolders
    QString extension = QStringLiteral("bmp"); // of the default output names
};

// The default output name: NAME-outline.EXT for an input NAME.SUFFIX.
QString DefaultOutputName(const QString& input, const QString& extension);

// An input left out of the plan because the run writes it: the output of `writtenBy`.
struct BatchSkip
{
    QString input;
    QString writtenBy;
};

// Files, in the order given; each folder (with `recursive`) stands for the picture files below
// it that Qt's image reader has a format for, by name, sorted, hidden files and links to folders
// left out. A folder's file at SUB/NAME.png is written to OUTPUT/SUB/NAME-outline.EXT with an
// output folder, else beside it. An input, given or found in a folder, that another item of this
// run writes (an output of an earlier run, as a second `rakune-cli *` finds them) is not taken as
// an input, and is listed once in `skipped` (may be null). Refused, with the reason in `error`:
// an output that is the item's own input, an output that an earlier item already writes, a
// folder without pictures, a folder when the picture formats that tell which names are pictures
// cannot be loaded (cli/formatsloader.h).
std::vector<BatchItem> PlanBatch(
    const BatchRequest& request, std::vector<BatchSkip>* skipped = nullptr);

struct BatchOutcome
{
    bool ok = false;
    QString error; // why the item failed
    QStringList warnings; // Qt's (and its image libraries') warnings while the item was worked on
    QString plan; // the route, output format and memory figure (see PlanFile); empty for an
                  // item the plan refused
};

struct BatchCallbacks
{
    // Once per item, in the plan's order, on the calling thread; the item's progress texts (when a
    // progress sink was given) have gone to the sink just before.
    std::function<void(std::size_t index, const BatchOutcome& outcome)> finished;
    // After every finished item in the order they finish, and at least every 100 ms while the
    // run lasts, on the calling thread: items done so far and how many of them failed.
    std::function<void(std::size_t done, std::size_t failed)> advanced;
    // A remark about the whole run (fewer worker threads than asked for), at most once, on the
    // calling thread; unset: printed on standard error.
    std::function<void(const QString& text)> notice;
};

// Outlines every item the plan did not refuse, `jobs` files at a time (1: one after the other on
// the calling thread, progress texts streamed as they come; more: on worker threads, each file's
// texts held back and passed on in one piece). With several jobs, a worker leaves the sync and
// naming of each written file to a thread of its own while it goes on with its next file; the
// file's item is reported (and counted as done) only once that commit has finished, and a commit
// that fails fails the item. Creates the mirrored subfolders first. Returns the number of failed
// items, refused ones included.
//
// Before a file is decoded its plan tells what outlining it needs (PlanFile of
// cli/outlinejob.h); a file that needs more than the memory available when the run starts
// fails with a message naming the size, and a file that fits waits until that much is free, so
// that the same files are written for any number of jobs. Under an address space limit
// (RLIMIT_AS) the threads' stacks and malloc arenas are made small and kept out of what the files
// are given, and no more jobs run at once than that room has threads for (see PlanAddressSpace in
// cli/batchrun.cpp). When fewer threads can be started than `jobs`, the run goes on with those
// (at least the calling thread) and says so once.
std::size_t RunBatch(const std::vector<BatchItem>& items, const OutlineOptions& options, int jobs,
    const ProgressSink& progress, const BatchCallbacks& callbacks);
