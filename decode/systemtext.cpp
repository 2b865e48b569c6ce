// SPDX-License-Identifier: MIT
#include "decode/systemtext.h"

#include <cstring>
#include <cwchar>
#include <langinfo.h>

QString SystemText(const char* text)
{
    // UTF-8, or the C locale's ASCII (all that strerror gives there).
    const char* codeset = ::nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return QString::fromUtf8(text);
    QString decoded;
    std::mbstate_t state {};
    const char* p = text;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, p, left, &state);
        if (n == std::size_t(-1) || n == std::size_t(-2))
            return QString::fromUtf8(text);
        if (n == 0)
            break;
        decoded += QString::fromWCharArray(&c, 1);
        p += n;
        left -= n;
    }
    return decoded;
}

QString SystemErrorText(int errorNumber) { return SystemText(std::strerror(errorNumber)); }
