// SPDX-License-Identifier: MIT
// distance_opencv --thickness N -o OUT IN : the round outline of `rakune-cli --shape round
// --thickness N` with OpenCV, the way one would write it there: imread, inRange on the top-left
// colour (the background mask), distanceTransform of it (DIST_L2 with the precise mask: each
// background pixel's Euclidean distance to the nearest shape pixel), a threshold at N, setTo
// black where it holds, imwrite. Like rakune-cli it writes a new file beside OUT, syncs it to disk
// and renames it over OUT. A yardstick of the round-outline benchmark (bench/wholeround.py); a
// 24-bit BMP comes out.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char* argv[])
{
    int thickness = 0;
    const char* output = nullptr;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--thickness") == 0 && i + 1 < argc)
            thickness = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else
            input = argv[i];
    }
    if (!input || !output || thickness < 1) {
        std::fprintf(stderr, "usage: distance_opencv --thickness N -o OUT IN\n");
        return 2;
    }
    cv::Mat image = cv::imread(input, cv::IMREAD_COLOR);
    if (image.empty()) {
        std::fprintf(stderr, "distance_opencv: cannot read %s\n", input);
        return 1;
    }
    const cv::Vec3b bg = image.at<cv::Vec3b>(0, 0);
    cv::Mat background, distance, near;
    cv::inRange(
        image, cv::Scalar(bg[0], bg[1], bg[2]), cv::Scalar(bg[0], bg[1], bg[2]), background);
    // Zero pixels are the sources: the shapes. Beyond the border there are none.
    cv::distanceTransform(background, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    cv::threshold(distance, near, thickness, 255, cv::THRESH_BINARY_INV);
    near.convertTo(near, CV_8U);
    cv::bitwise_and(near, background, near);
    image.setTo(cv::Scalar(0, 0, 0), near);

    const std::string target = output;
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    const std::string temp = folder + ".distance-" + std::to_string(getpid()) + ".bmp";
    if (!cv::imwrite(temp, image)) {
        std::fprintf(stderr, "distance_opencv: cannot write %s\n", temp.c_str());
        return 1;
    }
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temp.c_str(), output) != 0) {
        ::unlink(temp.c_str());
        std::fprintf(stderr, "distance_opencv: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
