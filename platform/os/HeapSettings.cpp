#include "platform/os/HeapSettings.h"

#include <malloc.h>

namespace zavek::os {

bool KeepFreedHeapMemory()
{
    constexpr int kMB = 1 << 20;
    // (32 MB is the most the C library takes for the mapping threshold)
    const bool mapped = mallopt(M_MMAP_THRESHOLD, 32 * kMB) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, 256 * kMB) == 1;
    const bool padded = mallopt(M_TOP_PAD, 64 * kMB) == 1;
    return mapped && trimmed && padded;
}

} // namespace zavek::os
