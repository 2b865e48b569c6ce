// SPDX-License-Identifier: MIT
// The module rakune-formats.so: QtGui's part of rakune-cli (why: cli/pictureformats.h). Built with
// hidden symbols; this is the one it exports.

#include "cli/qtpictureformats.h"

extern "C" __attribute__((visibility("default"))) const PictureFormats* rakune_picture_formats(
    int version)
{
    return version == kPictureFormatsVersion ? &QtPictureFormats() : nullptr;
}
