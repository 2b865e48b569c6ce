// SPDX-License-Identifier: MIT
#pragma once

#include "decode/picturefile.h"

#include <QString>
#include <exception>

// The reasons beneath the desktop program's failure messages. The decoder and the writer give
// their reasons in English, as the command line prints them; the desktop shows them in Japanese.
// Their own words go by the table texts::kReasons (ui/texts.h). What comes from Qt's image readers
// or from the system goes by its code (texts::kReaderReasons, texts::kSystemReasons), never by its
// text, which Qt's translation or the C library may already have put into the user's language. A
// reason that no table knows is shown as it is, so that a new reason is never lost, only
// untranslated until its row is added.

// The reason an exception of the engine or the writer carries: its text is UTF-8 (the project's
// words, names quoted in them by core/quotedname.h), except the C library's own words, which are
// in its locale's encoding (IsSystemText of export/outputfailure.h) and decoded by it
// (decode/systemtext.h).
QString ReasonOf(const std::exception& e);

// The Japanese text of a reason in the program's own English (the first row of texts::kReasons
// that matches all of it, with its captures filled in), else the reason unchanged.
QString JapaneseReason(const QString& reason);

// The Japanese text of a decoder's reason, by where `failure` says it came from.
QString JapaneseReason(const QString& reason, const ReadFailure& failure);

// The Japanese text of a reason that comes with an errno value (the writer's, a thread's): the
// program's own words by the table; a system's text by `errorNumber` (0: none known).
QString JapaneseSystemReason(const QString& reason, int errorNumber);

// The detail of a failure message: "ファイル: FILE" (left out when `file` is empty; a byte-exact
// name shown as Qt shows names, decode/filename.h) and "理由: REASON" (`reason` as given, already
// in Japanese; left out when empty), one a line.
QString FailureDetail(const QString& file, const QString& reason);
