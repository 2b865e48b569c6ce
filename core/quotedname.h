// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// File names in messages. A name is any byte string; printed as it is, an escape sequence in it
// would drive the terminal and a space or a newline would make one name look like two. Every
// name in a message is therefore written as a POSIX shell word that gives the same bytes back:
// always in single quotes ('a b'), a quote inside as '\'' ('it'\''s'), and control characters
// (C0, DEL, C1) and bytes that are not valid UTF-8 as $'...' segments outside the quotes, with
// \a \b \t \n \v \f \r or three octal digits ('x'$'\033''[31m', ''$'\377'). Printable UTF-8 stays
// as it is ('画像.png'). The desktop program shows names as they are (a QString in a box).

std::string QuoteNameBytes(std::string_view name);

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes): 1 to 4, or 0 when the
// bytes there are no valid UTF-8 (a stray continuation byte, an overlong form, a surrogate, past
// U+10FFFF or cut short).
int Utf8SequenceLength(const unsigned char* p, std::size_t left);
