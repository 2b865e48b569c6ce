// SPDX-License-Identifier: MIT
// outline_opencv [--keep-corners] [--no-sync] [--format EXT] -o OUT IN : the outline of
// rakune-cli's plain run with OpenCV, the way one would write it there (opencvoutline.h): imread,
// inRange on the top-left colour, dilate, setTo, imwrite with its default settings for the
// format of OUT's extension (a 24-bit BMP without one). OUT ending in "/" is a folder that
// receives IN-outline.EXT (EXT from --format, default bmp), as rakune-cli names it there, for
// xargs. Like rakune-cli it writes a new file beside OUT, syncs it to disk (unless --no-sync) and
// renames it over OUT. A yardstick of the whole-process benchmark and of bench/goals.py.

#include "opencvoutline.h"

int main(int argc, char* argv[])
{
    opencvoutline::Options options;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i)
        if (!opencvoutline::ReadOption(argc, argv, i, options))
            input = argv[i];
    if (!input || options.output.empty()) {
        std::fprintf(stderr,
            "usage: outline_opencv [--keep-corners] [--no-sync] [--format EXT] -o OUT IN\n");
        return 2;
    }
    return opencvoutline::OutlineFile(input, options, "outline_opencv") ? 0 : 1;
}
