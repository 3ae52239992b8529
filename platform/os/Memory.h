#pragma once
// Memory of the machine and of this process: how much a computation may still
// take, and large arrays mapped straight from the system.
#include <cstddef>
#include <cstdint>

namespace zavek::os {

// Bytes this process may still take before an allocation fails or the machine
// runs out: the least of the memory the system reports available, what the
// control group of the process leaves (memory.max less memory.current) and what
// its address-space limit (RLIMIT_AS) leaves. UINT64_MAX when nothing is known.
std::uint64_t UsableMemoryBytes();

// Zeroed read-write pages of their own for `bytes` bytes, all of them in place
// before the call returns; null when the system gives none.
void* MapPages(std::size_t bytes);
// Gives back what MapPages gave, with the same size; nothing for null.
void UnmapPages(void* pages, std::size_t bytes) noexcept;

// Hands the free pages of the heap back to the system (what a computation
// freed but the allocator still holds), so that a large array made next adds
// to what is in use rather than to what was; the bytes this process holds
// after it (UINT64_MAX when the system does not say).
std::uint64_t ReturnFreeMemory();

} // namespace zavek::os
