// SPDX-License-Identifier: MIT
#include "core/kernels/rowkernels.h"

#include <cstdlib>
#include <cstring>

namespace {

const RowKernels& PickKernels()
{
#if defined(__x86_64__) || defined(__i386__)
    const char* isa = std::getenv("RAKUNE_ENGINE_ISA");
    // An unset variable is null and must not reach strcmp; any value but exactly "sse2" is
    // ignored.
    if (__builtin_cpu_supports("avx2") && !(isa && std::strcmp(isa, "sse2") == 0))
        return kAvx2Kernels;
#endif
    return kSse2Kernels;
}

} // namespace

const RowKernels& MachineKernels()
{
    // The first call decides, even among concurrent callers; later changes to the environment have
    // no effect.
    static const RowKernels& kernels = PickKernels();
    return kernels;
}
