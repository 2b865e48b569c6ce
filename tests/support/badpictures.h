// SPDX-License-Identifier: MIT
#pragma once

// Crafted broken and borderline picture files, made on the spot (nothing downloaded), for the
// tests that prove every bad input ends in a clear failure or a well-defined picture.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>

namespace badpic {

enum class Outcome {
    Fails, // the load must fail with the load failure message
    Loads, // a well-defined picture: the same pixels on every decode
};

enum class Node { File, Folder, Fifo, Socket };

struct Case
{
    QString name; // a file name (or a folder name for the folder case)
    QByteArray bytes; // the file's contents
    Outcome outcome;
    QString what; // what is wrong with it
    Node node = Node::File; // what WriteAll makes at `name`
};

// Every case, in a fixed order. Write them with WriteAll().
QList<Case> AllCases();

// Writes every case into `folder` (a folder case becomes a sub-folder, a FIFO case a FIFO without
// a writer, a socket case a bound Unix socket's node). Returns false on an I/O error.
bool WriteAll(const QString& folder, const QList<Case>& cases);

// Building blocks, also used by other tests.
QByteArray Bmp(int width, int height, int bitCount, int compression, const QByteArray& palette,
    const QByteArray& pixels);
QByteArray Palette(std::initializer_list<unsigned> bgrColors);
quint32 Crc32(const QByteArray& data);
// `v` as 4 big-endian bytes appended to `b`, and a PNG chunk with its length and CRC.
void Be32(QByteArray& b, quint32 v);
QByteArray Chunk(const char* type, const QByteArray& data);
// `image` in a file format Qt writes (quality -1: Qt's default).
QByteArray Encoded(const QImage& image, const char* format, int quality = -1);
// White with a blue block in the middle half: a picture with a shape to outline.
QImage Sample(int width, int height);

// A GIF89a of one frame. `global`/`local`: colour tables of 2, 4, … 256 RGB entries (empty: none);
// `pixels`: the frame's colour indices, row by row (fewer than width × height: the data ends
// early); `transparent` < 0: no transparent index. The LZW data is written without compression.
// With `codes`, those codes are the LZW data instead of `pixels`, `codeWidth` bits each after a
// minimum code size of `minimumCodeSize`: a stream as broken as a test needs.
struct GifFrame
{
    int screenWidth = 0, screenHeight = 0;
    QList<QRgb> global;
    int background = 0;
    int left = 0, top = 0, width = 0, height = 0;
    QList<QRgb> local;
    bool interlaced = false;
    int transparent = -1;
    // The size byte of the control block that holds `transparent` (4; less: a block that ends
    // before the transparent index, the flags byte first to go at 0).
    int controlSize = 4;
    QByteArray pixels;
    QList<int> codes;
    int minimumCodeSize = 8;
    int codeWidth = 9;
};
QByteArray Gif(const GifFrame& frame);

} // namespace badpic
