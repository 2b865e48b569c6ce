// SPDX-License-Identifier: MIT
// Makes a manual page from its configured template: the line @RAKUNE_MAN_OUTPUT_FORMATS@ becomes
// the output formats, one paragraph a row of cli/formatrows.h, so that the manual says what the
// program does.
//   rakune-man-formats TEMPLATE PAGE

#include "cli/formatrows.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// man(7): the hyphens of names as the hyphens they are, not as dashes that cannot be copied.
std::string Name(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == '-')
            out += '\\';
        out += c;
    }
    return out;
}

std::string Paragraph(const FormatRow& row)
{
    const std::string names = row.alias.empty()
        ? ".B " + Name(row.name)
        : ".BR " + Name(row.name) + " \", \" " + Name(row.alias);
    std::string text = FormatDescription(row);
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    text += ".";
    std::string limit = FormatLimitWords(row);
    if (!limit.empty()) {
        limit[0] = char(std::toupper(static_cast<unsigned char>(limit[0])));
        text += " " + limit + ".";
    }
    // The descriptions are plain words: none starts with a dot or holds a backslash.
    text = "\\&" + text;
    if (row.extraPlugin)
        text += "\nComes with Qt's extra image format plugins, package\n.BR "
            + Name("qt6-image-formats-plugins") + " .\n";
    else
        text += "\n";
    return ".TP\n" + names + "\n" + text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: rakune-man-formats TEMPLATE PAGE\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "rakune-man-formats: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    bool placed = false;
    for (std::string line; std::getline(in, line);) {
        if (line != "@RAKUNE_MAN_OUTPUT_FORMATS@") {
            page << line << '\n';
            continue;
        }
        for (const FormatRow& row : kFormatRows)
            page << Paragraph(row);
        placed = true;
    }
    if (!placed) {
        std::cerr << "rakune-man-formats: " << argv[1] << " has no @RAKUNE_MAN_OUTPUT_FORMATS@\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << page.str();
    out.close();
    if (!out) {
        std::cerr << "rakune-man-formats: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
