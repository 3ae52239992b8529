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

// How the pages of a mapping come in.
enum class PagePlacement {
    InPlace,  // all of them before the call returns
    Ahead,    // put in place by two fill threads while the caller goes on (a
              // page it touches first comes in at that touch; the mappings in
              // the order they were made): an array of which only a part is
              // written soon after it is made, or that is written a little
              // later than it is made
};
// Zeroed read-write pages of their own for `bytes` bytes; null when the
// system gives none (with Ahead, where it has not room for all of them, they
// are put in place before the call returns).
void* MapPages(std::size_t bytes, PagePlacement placement = PagePlacement::InPlace);
// Gives back what MapPages gave, with the same size (the threads putting its
// pages in place stopped first); nothing for null.
void UnmapPages(void* pages, std::size_t bytes) noexcept;

// Hands the free pages of the heap back to the system (what a computation
// freed but the allocator still holds), so that a large array made next adds
// to what is in use rather than to what was; the bytes this process holds
// after it (UINT64_MAX when the system does not say).
std::uint64_t ReturnFreeMemory();

} // namespace zavek::os
