// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The fuzzer's starting inputs: every file case of the bad-picture corpus
// (tests/support/badpictures.h) and small ordinary files of each kind Qt reads here: BMP of each
// depth and compression (1, 4, 8, 16, 24, 32 bits; RLE4, RLE8, bit fields; top-down), GIF (plain,
// transparent, interlaced, local table), PNG, JPEG (baseline and progressive), ICO, CUR,
// PBM/PGM/PPM (binary and text), XBM, XPM, TGA, and whatever else Qt writes on this machine
// (TIFF, WebP, … from the image format plugins). Small pictures, so that the fuzzer's runs are
// quick. The same list on every call; names are unique and end in the format's suffix.
struct SeedPicture
{
    QString name;
    QByteArray bytes;
};
QList<SeedPicture> SeedPictures();
