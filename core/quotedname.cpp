// SPDX-License-Identifier: MIT
#include "core/quotedname.h"

namespace {

// The escape for a byte inside $'...'.
void AppendEscape(std::string& out, unsigned char c)
{
    static constexpr char kLetters[] = "abtnvfr"; // for 7 ... 13
    out += '\\';
    if (c >= 7 && c <= 13) {
        out += kLetters[c - 7];
        return;
    }
    out += char('0' + (c >> 6));
    out += char('0' + ((c >> 3) & 7));
    out += char('0' + (c & 7));
}

} // namespace

int Utf8SequenceLength(const unsigned char* p, std::size_t left)
{
    const unsigned c = p[0];
    int length;
    unsigned minimum;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < std::size_t(length))
        return 0;
    unsigned code = c & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return 0;
        code = code << 6 | (p[i] & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string QuoteNameBytes(std::string_view name)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    std::string out;
    out.reserve(size + 2);
    out += '\'';
    bool escaping = false; // inside $'...' rather than '...'
    std::size_t i = 0;
    while (i < size) {
        const int length = Utf8SequenceLength(p + i, size - i);
        // A C1 control (U+0080 ... U+009F) is the two bytes C2 80 ... C2 9F.
        const bool control = length == 0 || (length == 1 && (p[i] < 0x20 || p[i] == 0x7F))
            || (length == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0);
        if (control) {
            if (!escaping)
                out += "'$'";
            escaping = true;
            const int bytes = length == 0 ? 1 : length;
            for (int k = 0; k < bytes; ++k)
                AppendEscape(out, p[i + std::size_t(k)]);
            i += std::size_t(bytes);
            continue;
        }
        if (escaping)
            out += "''";
        escaping = false;
        if (p[i] == '\'')
            out += "'\\''";
        else
            out.append(name.substr(i, std::size_t(length)));
        i += std::size_t(length);
    }
    out += '\'';
    return out;
}
