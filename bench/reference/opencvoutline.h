// SPDX-License-Identifier: MIT
#pragma once

// What the two OpenCV yardsticks share (outline_opencv, one file a process, and
// outline_opencv_list, one process for a list of files): the outline as one would write it with
// OpenCV, the output's name, and the write (a new file beside the output, synced unless told not
// to, renamed over it). Both programs must write the same file for the same input.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace opencvoutline {

// The options both programs take.
struct Options
{
    bool corners = true; // corner removal, as rakune-cli's default
    bool sync = true; // fsync the new file before the rename, as rakune-cli does by default
    std::string output; // a file, or a folder when it ends in "/"
    std::string format = "bmp"; // the extension of outputs named in a folder
};

// Reads one option at argv[i] into `options` (moving i past its value); false if it is none.
inline bool ReadOption(int argc, char* argv[], int& i, Options& options)
{
    if (std::strcmp(argv[i], "--keep-corners") == 0)
        options.corners = false;
    else if (std::strcmp(argv[i], "--no-sync") == 0)
        options.sync = false;
    else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
        options.output = argv[++i];
    else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc)
        options.format = argv[++i];
    else
        return false;
    return true;
}

// imread, inRange on the top-left colour (the background mask), dilate of the shapes with a
// 3 x 3 cross (a square without corner removal; outside the picture counts as no shape), setTo
// the edge colour (black) where the dilation meets the background.
inline void Outline(cv::Mat& image, bool corners)
{
    const cv::Vec3b bg = image.at<cv::Vec3b>(0, 0);
    cv::Mat background, shapes, touching;
    cv::inRange(
        image, cv::Scalar(bg[0], bg[1], bg[2]), cv::Scalar(bg[0], bg[1], bg[2]), background);
    cv::bitwise_not(background, shapes);
    const cv::Mat kernel
        = cv::getStructuringElement(corners ? cv::MORPH_CROSS : cv::MORPH_RECT, cv::Size(3, 3));
    cv::dilate(shapes, touching, kernel);
    cv::bitwise_and(touching, background, touching);
    image.setTo(cv::Scalar(0, 0, 0), touching);
}

// The output for `input`: the output itself, or in a folder NAME-outline.FORMAT as rakune-cli
// names it there.
inline std::string OutputFor(const Options& options, const std::string& input)
{
    if (options.output.empty() || options.output.back() != '/')
        return options.output;
    const auto slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return options.output + name + "-outline." + options.format;
}

// imwrite with its default settings for the format the name's extension gives, into a new file
// beside `target` that is synced (with options.sync) and renamed over it.
inline bool WriteOutput(const cv::Mat& image, const std::string& target, const Options& options)
{
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    const auto dot = target.find_last_of('.');
    const std::string extension
        = dot == std::string::npos || (slash != std::string::npos && dot < slash)
        ? ".bmp"
        : target.substr(dot);
    const std::string temp = folder + ".opencv-" + std::to_string(getpid()) + extension;
    if (!cv::imwrite(temp, image)) {
        ::unlink(temp.c_str());
        return false;
    }
    if (options.sync) {
        const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The whole job for one input; false (with a message) when it cannot be read or written.
inline bool OutlineFile(const std::string& input, const Options& options, const char* program)
{
    cv::Mat image = cv::imread(input, cv::IMREAD_COLOR);
    if (image.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, input.c_str());
        return false;
    }
    Outline(image, options.corners);
    const std::string target = OutputFor(options, input);
    if (!WriteOutput(image, target, options)) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, target.c_str());
        return false;
    }
    return true;
}

} // namespace opencvoutline
