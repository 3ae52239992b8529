#pragma once
// How the C heap keeps and hands back memory, set once at a program's start.
namespace zavek::os {

// Freed memory is kept for reuse rather than handed back at once: blocks up
// to 32 MB come from the heap (not from mappings of their own), free memory
// at a heap's top is handed back only past 256 MB, and the main heap grows
// 64 MB at a time. Work that frees and takes large blocks over and over on
// many threads then reuses the pages instead of having the kernel shrink,
// grow and clear the heaps again each time. Call before any thread starts;
// false where the C library refused a setting.
bool KeepFreedHeapMemory();

} // namespace zavek::os
