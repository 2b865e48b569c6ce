// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The C library's own texts (strerror, and what std::system_error words with it) are in the
// encoding of its LC_CTYPE locale, which QCoreApplication sets from the environment: UTF-8 under a
// UTF-8 locale, but EUC-JP under ja_JP.eucJP, say, which Qt 6 leaves in place (and which
// QString::fromLocal8Bit, UTF-8 on Linux whatever the locale, garbles). Every other text of the
// programs, the file names quoted in it included, is UTF-8.

// `text` as the C library gave it, decoded by its locale; a text that does not decode there comes
// out as QString::fromUtf8 gives it.
QString SystemText(const char* text);
// strerror(errorNumber), decoded so.
QString SystemErrorText(int errorNumber);
