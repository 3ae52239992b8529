#pragma once
// Random bytes from the system's generator (getrandom, else /dev/urandom).
#include <array>
#include <cstddef>

namespace zavek::os {

// Fills the buffer; false only when the system gives no random bytes.
bool RandomBytes(void* buffer, std::size_t size);

// 16 random bytes (for new GUIDs). Aborts the process if the system has no
// source of random bytes at all, as a GUID must never be predictable.
std::array<unsigned char, 16> RandomBytes16();

} // namespace zavek::os
