// SPDX-License-Identifier: MIT
// Writes the fuzzer's starting inputs (fuzz/seedpictures.h) into a folder.
//   rakune-fuzz-seeds FOLDER

#include "fuzz/seedpictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QFile::decodeName(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const QList<SeedPicture> seeds = SeedPictures();
    for (const SeedPicture& seed : seeds) {
        QFile file(folder.filePath(seed.name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(seed.bytes) != seed.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    std::printf("%lld seeds in %s\n", static_cast<long long>(seeds.size()), argv[1]);
    return 0;
}
