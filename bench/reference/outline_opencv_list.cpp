// SPDX-License-Identifier: MIT
// outline_opencv_list [--keep-corners] [--no-sync] [--format EXT] -o FOLDER/ IN... : the job of
// outline_opencv done for every IN in one process, one file after the other, as one would loop
// over a list of files with OpenCV: the same outline, the same output names and bytes, the same
// sync and rename per file (opencvoutline.h). The yardstick of a batch without a process per file.

#include "opencvoutline.h"

#include <vector>

int main(int argc, char* argv[])
{
    opencvoutline::Options options;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i)
        if (!opencvoutline::ReadOption(argc, argv, i, options))
            inputs.emplace_back(argv[i]);
    if (inputs.empty() || options.output.empty() || options.output.back() != '/') {
        std::fprintf(stderr,
            "usage: outline_opencv_list [--keep-corners] [--no-sync] [--format EXT] -o FOLDER/ "
            "IN...\n");
        return 2;
    }
    int status = 0;
    for (const std::string& input : inputs)
        if (!opencvoutline::OutlineFile(input, options, "outline_opencv_list"))
            status = 1;
    return status;
}
