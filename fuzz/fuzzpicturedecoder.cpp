// SPDX-License-Identifier: MIT
// libFuzzer's entry points for the picture decoder path (fuzz/decodepath.h).

#include "fuzz/decodepath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!SetUpDecodePath())
        std::exit(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RunDecodePath(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
