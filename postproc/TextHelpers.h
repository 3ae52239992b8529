#pragma once
// Small text helpers of the postprocessor code (internal).
#include <algorithm>
#include <string>

#include "platform/os/TextCodec.h"

namespace postproc_text {

inline std::string To8(const std::u16string& text) { return zavek::os::Utf16ToCp1251(text); }
inline std::u16string From8(const std::string& text) { return zavek::os::Cp1251ToUtf16(text); }
// A system text written in UTF-8 in the source, as 8-bit code page 1251.
inline std::string Cp(const char* utf8) { return zavek::os::Utf8ToCp1251(utf8); }

// Optional sign and the leading decimal digits; no digits give 0. The
// result is kept inside the int range.
template <typename Text>
int WholeInt(const Text& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value <= 2147483648LL) value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, -2147483647LL - 1, 2147483647LL));
}

} // namespace postproc_text
