/*
 * Turns the kernel's monotonic seconds and nanoseconds into whole milliseconds, rounding down.
 */
#include "platform/os/Clock.h"

#include <time.h>

namespace zavek::os {

std::int64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace zavek::os
