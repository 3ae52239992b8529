#pragma once
// Monotonic time for timeouts and intervals (never goes back with the wall clock).
#include <cstdint>

namespace zavek::os {

// Milliseconds since an arbitrary fixed point (CLOCK_MONOTONIC).
std::int64_t MonotonicMs();

} // namespace zavek::os
