// SPDX-License-Identifier: MIT
#pragma once

#include "cli/pictureformats.h"

// The picture formats through QtGui: the table that the module rakune-formats.so exports, and
// that tests and benchmarks which run the command line's code in their own process hand in with
// UsePictureFormats() (cli/formatsloader.h).
const PictureFormats& QtPictureFormats();
