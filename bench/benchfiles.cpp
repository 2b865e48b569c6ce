// SPDX-License-Identifier: MIT
// rakune-bench-files FOLDER WIDTH HEIGHT FORMAT... : writes the benchmark picture of that size
// (BenchPicture, the same as rakune-bench's) as FOLDER/picture-v1-WIDTHxHEIGHT.FORMAT for each
// FORMAT (bmp, png, jpg) that is not there yet, and prints the paths. With --copies N NAME [FORMAT]
// it writes N different pictures of that size into FOLDER/NAME/ instead, as BMP unless FORMAT says
// otherwise (for the batch runs). The whole-process benchmark and bench/goals.py make their
// inputs with it; the same arguments give the same files.
//
// rakune-bench-files --same-pixels A B : exit status 0 when the two pictures (any format Qt reads)
// have the same size and the same colour at every pixel, 1 otherwise (with a line saying where),
// so that programs writing different formats or encoders can be held to the same result.

#include "bench/benchpicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

namespace {

QImage ToImage(const PictureSurface& pic)
{
    QImage image(pic.width(), pic.height(), QImage::Format_RGB32);
    for (std::int32_t y = 0; y < pic.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const ColorValue* in = pic.row(y);
        for (std::int32_t x = 0; x < pic.width(); ++x)
            out[x] = qRgb(RedOf(in[x]), GreenOf(in[x]), BlueOf(in[x]));
    }
    return image;
}

// Written under a temporary name first, so that an interrupted run leaves no half file behind.
void Save(const QImage& image, const QString& path, const char* format)
{
    const QString temp = path + QStringLiteral(".part");
    if (!image.save(temp, format, 90) || !QFile::rename(temp, path)) {
        std::fprintf(stderr, "rakune-bench-files: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

bool SamePixels(const QString& a, const QString& b)
{
    const QImage x = QImage(a).convertToFormat(QImage::Format_RGB32);
    const QImage y = QImage(b).convertToFormat(QImage::Format_RGB32);
    if (x.isNull() || y.isNull() || x.size() != y.size()) {
        std::fprintf(
            stderr, "%s and %s: not two pictures of one size\n", qPrintable(a), qPrintable(b));
        return false;
    }
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            if (qRgb(qRed(p[column]), qGreen(p[column]), qBlue(p[column]))
                != qRgb(qRed(q[column]), qGreen(q[column]), qBlue(q[column]))) {
                std::fprintf(stderr, "%s and %s differ at (%d, %d)\n", qPrintable(a), qPrintable(b),
                    column, row);
                return false;
            }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--same-pixels")) {
        QImageReader::setAllocationLimit(0); // the benchmark's pictures reach 432 MB
        return SamePixels(args[2], args[3]) ? 0 : 1;
    }
    if (args.size() < 5) {
        std::fprintf(stderr,
            "usage: rakune-bench-files FOLDER WIDTH HEIGHT FORMAT...\n"
            "       rakune-bench-files FOLDER WIDTH HEIGHT --copies N NAME [FORMAT]\n"
            "       rakune-bench-files --same-pixels A B\n");
        return 2;
    }
    const QString& folder = args[1];
    const int width = args[2].toInt(), height = args[3].toInt();
    if (width <= 0 || height <= 0 || !QDir().mkpath(folder))
        return 2;
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    if (args[4] == QLatin1String("--copies") && (args.size() == 7 || args.size() == 8)) {
        const int copies = args[5].toInt();
        const QString sub = folder + QLatin1Char('/') + args[6];
        const QString format = args.size() == 8 ? args[7] : QStringLiteral("bmp");
        QDir().mkpath(sub);
        for (int i = 0; i < copies; ++i) {
            const QString path = QStringLiteral("%1/%2-%3.%4")
                                     .arg(sub, size)
                                     .arg(i, 4, 10, QLatin1Char('0'))
                                     .arg(format);
            // Different pictures: the generator is seeded by the size, so vary the height's seed
            // through a taller picture cut to size.
            if (!QFile::exists(path))
                Save(ToImage(BenchPicture(width, height + i)).copy(0, 0, width, height), path,
                    format.toLatin1().constData());
            std::printf("%s\n", qPrintable(path));
        }
        return 0;
    }
    QImage image;
    for (int i = 4; i < args.size(); ++i) {
        const QByteArray format = args[i].toLatin1();
        const QString path = QStringLiteral("%1/picture-v1-%2.%3").arg(folder, size, args[i]);
        if (!QFile::exists(path)) {
            if (image.isNull())
                image = ToImage(BenchPicture(width, height));
            Save(image, path, format.constData());
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
