#pragma once
// Open CASCADE's STEP translator fills global tables on first use and keeps
// parts of each transfer that it never frees; those allocations are left out
// of the leak check of sanitizer builds (nothing changes in other builds).
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace zavek::host {

class ScopedLeakCheckOff {
public:
#if defined(__SANITIZE_ADDRESS__)
    ScopedLeakCheckOff() { __lsan_disable(); }
    ~ScopedLeakCheckOff() { __lsan_enable(); }
#else
    ScopedLeakCheckOff() = default;
#endif
    ScopedLeakCheckOff(const ScopedLeakCheckOff&) = delete;
    ScopedLeakCheckOff& operator=(const ScopedLeakCheckOff&) = delete;
};

} // namespace zavek::host
