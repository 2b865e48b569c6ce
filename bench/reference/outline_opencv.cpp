// SPDX-License-Identifier: MIT
// outline_opencv [--keep-corners] -o OUT IN : the outline of rakune-cli's plain run with OpenCV,
// the way one would write it there: imread, inRange on the top-left colour (the background mask),
// dilate of the shapes with a 3 x 3 cross (a square with --keep-corners), setTo black where the
// dilation meets the background, imwrite. Like rakune-cli it writes a new file beside OUT, syncs
// it to disk and renames it over OUT. A yardstick of the whole-process benchmark; any format
// OpenCV reads goes in, a 24-bit BMP comes out.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char* argv[])
{
    bool corners = true;
    const char* output = nullptr;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-corners") == 0)
            corners = false;
        else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else
            input = argv[i];
    }
    if (!input || !output) {
        std::fprintf(stderr, "usage: outline_opencv [--keep-corners] -o OUT IN\n");
        return 2;
    }
    cv::Mat image = cv::imread(input, cv::IMREAD_COLOR);
    if (image.empty()) {
        std::fprintf(stderr, "outline_opencv: cannot read %s\n", input);
        return 1;
    }
    const cv::Vec3b bg = image.at<cv::Vec3b>(0, 0);
    cv::Mat background, shapes, touching;
    cv::inRange(
        image, cv::Scalar(bg[0], bg[1], bg[2]), cv::Scalar(bg[0], bg[1], bg[2]), background);
    cv::bitwise_not(background, shapes);
    const cv::Mat kernel
        = cv::getStructuringElement(corners ? cv::MORPH_CROSS : cv::MORPH_RECT, cv::Size(3, 3));
    cv::dilate(shapes, touching, kernel); // outside the picture counts as no shape
    cv::bitwise_and(touching, background, touching);
    image.setTo(cv::Scalar(0, 0, 0), touching);

    const std::string target = output;
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    const std::string temp = folder + ".opencv-" + std::to_string(getpid()) + ".bmp";
    if (!cv::imwrite(temp, image)) {
        std::fprintf(stderr, "outline_opencv: cannot write %s\n", temp.c_str());
        return 1;
    }
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temp.c_str(), output) != 0) {
        ::unlink(temp.c_str());
        std::fprintf(stderr, "outline_opencv: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
