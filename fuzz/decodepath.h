// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The way both programs take a picture file, step by step, run on one input, for the fuzz target
// (fuzzpicturedecoder.cpp) and for its replay in the ordinary build (replay.cpp):
//   the header probe by path (PictureHeaderSize: the quick BMP reader's headers first) and on a
//   device, the memory check on the size it gives, DecodePicture from a QBuffer, ReadPictureImage
//   (alpha kept) with what the command line's composed path does with the image (ImageToSurface,
//   the conversion to ARGB32), and the quick BMP reader on a file named *.bmp.
//
// Every step must end in a clear failure (a reason given) or in a picture; a step that breaks its
// contract aborts the process with the broken rule on standard error, so that the fuzzer and the
// replay see it as a crash. The rules checked besides memory safety:
//   - a failed decode gives a reason, a successful one a picture of the size of the image;
//   - DecodePicture and ReadPictureImage agree on whether the bytes are a picture, and on its size;
//   - the header probe leaves the device where it was, and it gives the size of every picture
//     that the memory check would refuse (else that check cannot refuse it);
//   - when the quick BMP reader takes the file, Qt's reader gives the same pixels;
//   - when the quick PNG reader takes the file, Qt's PNG reader reads it to the same pixels (the
//     surface and the ARGB words), and a file it does not take is left where it was.

// Once per process: the scratch folder for the input file, Qt's readers, the memory budget.
// Returns false (with the reason on standard error) when the scratch folder cannot be made.
bool SetUpDecodePath();

// Runs every step on `bytes`; returns what came out, for the replay's log ("picture 13 × 7",
// "fails: …", "refused by the memory check: …").
QString RunDecodePath(const QByteArray& bytes);
