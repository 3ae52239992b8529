#pragma once
// Text codecs with fixed tables: code page 1251, UTF-8 and UTF-16 (char16_t).
// None of them looks at the process locale.
#include <string>
#include <string_view>

namespace zavek::os {

// Code page 1251 <-> UTF-8. Bytes 0x98 (unassigned in 1251) map to U+FFFD;
// characters with no 1251 code become '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);
std::string Utf8ToCp1251(std::string_view utf8);

// Code page 1251 <-> UTF-16.
std::u16string Cp1251ToUtf16(std::string_view cp1251);
std::string Utf16ToCp1251(std::u16string_view utf16);

// UTF-8 <-> UTF-16. Malformed input sequences and lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16LE bytes <-> UTF-16 (an odd trailing byte is dropped; no BOM handling).
std::u16string Utf16LeBytesToUtf16(std::string_view bytes);
std::string Utf16ToUtf16LeBytes(std::u16string_view utf16);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

} // namespace zavek::os
