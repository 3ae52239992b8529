#pragma once
// The size guard of the computations whose size the user's values set (the
// places of an array, the levels of a step): their memory is estimated before
// anything is made, and what would not fit is refused with the estimate.
#include <cstdint>
#include <string>

#include "platform/os/Memory.h"

// Empty when `estimatedBytes` fit the memory the process may still take;
// otherwise the refusal: `what`, the estimate and the memory there is, in GB.
std::u16string OversizeRefusal(const std::u16string& what, double estimatedBytes,
                               std::uint64_t usableBytes = zavek::os::UsableMemoryBytes());

// Bytes one copied motion frame takes by the time the program is written:
// the frame, its display elements, its program lines.
constexpr double kBytesPerCopiedFrame = 2048;

// Bytes one level of a Z-level piece takes by the time its passes are made:
// its sections, outlines and passes (a 0.001 mm step over a 50 mm part took
// about 4.5 GB, some 90 KB a level).
constexpr double kBytesPerZLevel = 96 * 1024;
