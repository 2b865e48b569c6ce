// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <exception>

// The reasons beneath the desktop program's failure messages. The decoder, the system and the
// writer give their reasons in English, as the command line prints them; the desktop shows them in
// Japanese by the table texts::kReasons (ui/texts.h), and a reason the table does not know as it
// is, so that a new reason is never lost, only untranslated until its row is added.

// The reason an exception of the engine or the writer carries: its text is UTF-8 (the project's
// words, names quoted in them by core/quotedname.h), except the C library's own words, which are
// in its locale's encoding (IsSystemText of export/outputfailure.h) and decoded by it
// (decode/systemtext.h).
QString ReasonOf(const std::exception& e);

// The Japanese text of an English reason (the first row of texts::kReasons that matches all of
// it, with its captures filled in), else the reason unchanged.
QString JapaneseReason(const QString& reason);

// The detail of a failure message: "ファイル: FILE" (left out when `file` is empty; a byte-exact
// name shown as Qt shows names, decode/filename.h) and
// "理由: REASON" (the reason in Japanese; left out when empty), one a line.
QString FailureDetail(const QString& file, const QString& reason);
