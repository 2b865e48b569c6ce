// SPDX-License-Identifier: MIT
#pragma once

#include "cli/batchrun.h"
#include "cli/outlinejob.h"

#include <QString>
#include <QStringList>
#include <optional>

// The command line of rakune-cli: one table of options (cli/options.cpp) from which both the
// parsing and --help come. Each option's handler checks its value and stores it; the checks that
// concern several options run after all of them.

struct CommandLine
{
    enum class Action { Run, Help, Version, ListFormats };
    Action action = Action::Run;

    OutlineOptions outline;
    BatchRequest request; // inputs, output file or folder, recursion, default extension
    int jobs = 0; // 0: one per processor core
    bool quiet = false;
    bool progress = false;
    bool verbose = false; // each file's plan and each input left out, on standard error

    // As given, for the checks across options.
    QString output; // the --output value; empty when not given
    bool outputGiven = false;
    bool toleranceGiven = false;
    bool alphaThresholdGiven = false;
    bool svg = false; // --svg
    QString shape; // the --shape value (lower case); empty when not given
};

// Parses the arguments (the program name first). Returns the usage error, or an empty text when
// `line` holds what to do.
QString ParseCommandLine(const QStringList& arguments, CommandLine& line);

// What --help, --version and --list-formats print.
QString HelpText();
QString VersionText();
QString FormatListText();

// A colour as Qt's colour parser reads it ("#rgb", "#rrggbb", "#rrrgggbbb", "#rrrrggggbbbb",
// "#ffrrggbb", an SVG colour name such as "red" in any case: ColorFromString of cli/colornames.h,
// without QtGui), also "rgb" and "rrggbb" without the '#' (which a shell takes for a comment at
// the start of a word). Only opaque colours: nullopt for "transparent" or an alpha other than
// ff, and for anything else.
std::optional<ColorValue> ParseColor(const QString& text);
