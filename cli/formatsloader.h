// SPDX-License-Identifier: MIT
#pragma once

#include "cli/pictureformats.h"

#include <QString>

// The picture formats of rakune-cli (cli/pictureformats.h), loaded on first need.
//
// The module is looked for only where the program itself is (/proc/self/exe): rakune-formats.so
// beside the executable, as in the build tree, else at the installed place,
// LIBDIR/rakune/rakune-formats.so, by its path from BINDIR. Never through the environment, the
// working folder or the library search path: it is opened by its absolute path. And only when
// no one but root and the user can have put it there: the module, its folder and every folder
// above them must belong to root or the user, and none may be writable by others, but for a
// sticky folder such as /tmp above the module's own. It is checked on the open descriptor and
// loaded through that descriptor, so the file checked is the file loaded; a module that fails
// the check is not loaded, and the files that need it fail with the reason.

// The table, loaded on the first call (from any thread; the others wait for it); nullptr when
// the module cannot be loaded, and then PictureFormatsError() says why.
const PictureFormats* LoadedPictureFormats();

// "cannot load the picture formats (PATH: the loader's reason)", once a load has failed; else
// empty.
QString PictureFormatsError();

// For programs that run the command line's code in their own process (tests, benchmarks): use
// `formats` from now on instead of loading the module. Call before any other use.
void UsePictureFormats(const PictureFormats& formats);
