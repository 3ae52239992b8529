#pragma once
// Locale-free number text: '.' is always the decimal point, whatever the
// process locale says.
#include <string>
#include <string_view>

namespace zavek::os {

// printf("%1.<decimals>f") with '.'; FormatFixed(2.5, 3) == "2.500".
// Exact (the decimal nearest to the binary value, ties to even), as printf.
// A negative decimals counts as 0.
std::string FormatFixed(double value, int decimals);
// The same text written into buf with a terminating zero, without touching
// the heap: the length of the text, or 0 (and an empty text when cap > 0)
// when the text and its terminator do not fit in cap bytes. 32 bytes hold
// every value below 1e15 with up to 12 decimals.
size_t FormatFixedTo(char* buf, size_t cap, double value, int decimals);
// printf("%g") with '.'.
std::string FormatG(double value);
// printf("%d").
std::string FormatInt(long long value);
// printf-style formatting with '.' as the decimal point for %f %e %g.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// strtod with '.' as the decimal point: parses the longest number prefix of
// text (leading blanks skipped). Returns false when no number starts there;
// *consumed (when given) gets the number of bytes used including the blanks.
// Only finite values count: "nan", "inf" and numbers beyond the double range
// (1e999) give false.
bool ParseDouble(std::string_view text, double& value, size_t* consumed = nullptr);
// The same for a decimal integer (optional sign).
bool ParseInt(std::string_view text, long long& value, size_t* consumed = nullptr);
// atof-like: the value of the number prefix, 0 when there is none (or when
// it is not finite).
double AtoF(std::string_view text);

} // namespace zavek::os
