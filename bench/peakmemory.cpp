// SPDX-License-Identifier: MIT
// rakune-bench-peak INPUT OUTPUT: loads INPUT, runs the three passes and saves OUTPUT the way the
// start and save commands do, and prints "IDLE_KB PEAK_KB": the resident memory once the program
// is ready (decoders loaded, nothing decoded), and the highest resident memory from then on.

#include "core/passes/requestedoutline.h"
#include "core/workingstate.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: rakune-bench-peak INPUT OUTPUT\n");
        return 2;
    }
    // Ready state: the decoder plugins loaded by a tiny decode of the same format.
    {
        QTemporaryDir dir;
        const QString tiny = dir.filePath(QStringLiteral("tiny"));
        const QByteArray format = QImageReader(QString::fromLocal8Bit(argv[1])).format();
        QImage small(2, 2, QImage::Format_RGB32);
        small.fill(Qt::white);
        small.save(tiny, format.constData());
        PictureSurface warm;
        DecodePicture(tiny, kWhite, warm);
    }
    const long idle = StatusKb("VmRSS");
    {
        // Reset the high-water mark to the current resident size.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }

    WorkingState state;
    PictureSurface picSrc, picDest;
    QString error;
    if (!DecodePicture(QString::fromLocal8Bit(argv[1]), kWhite, picSrc, &error)) {
        std::fprintf(stderr, "rakune-bench-peak: %s\n", qPrintable(error));
        return 1;
    }
    state.BackgroundColor = OutlineRequest().PickBackground(picSrc);
    state.EdgeColor = kBlack;
    picDest.resize(picSrc.width(), picSrc.height());
    state.ImageWidth = picDest.width();
    state.ImageHeight = picDest.height();
    // As in the start command, PixelBuffer is picDest's own pixels.
    state.PixelBuffer.viewOf(picDest);
    OutlineRequest request; // as the start command builds it
    request.background.color = state.BackgroundColor;
    request.edge = state.EdgeColor;
    SilentHost host;
    RunRequestedPasses(request, state.colors(), picSrc, picDest, state.PixelBuffer, host);
    SaveBitmap(state.PixelBuffer, argv[2]);
    std::printf("%ld %ld\n", idle, StatusKb("VmHWM"));
    return 0;
}
