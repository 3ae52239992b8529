// Locale-free number text. The C library's printf and strtod follow the
// thread's locale; every call here runs them under the "C" locale for the
// calling thread only (uselocale), so the process locale is never touched.
#include "platform/os/NumberText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace zavek::os {
namespace {

locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Switches the calling thread to the "C" locale for its lifetime.
class CLocaleScope {
public:
    CLocaleScope() : m_old(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_old); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_old;
};

std::string VFormat(const char* format, va_list args)
{
    CLocaleScope scope;
    char small[128];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (size_t(n) < sizeof(small))
        return std::string(small, size_t(n));
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), size_t(n));
}

size_t SkipBlanks(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
        ++i;
    return i;
}

constexpr std::uint64_t kPowersOfTen[20] = {1ULL,
                                            10ULL,
                                            100ULL,
                                            1000ULL,
                                            10000ULL,
                                            100000ULL,
                                            1000000ULL,
                                            10000000ULL,
                                            100000000ULL,
                                            1000000000ULL,
                                            10000000000ULL,
                                            100000000000ULL,
                                            1000000000000ULL,
                                            10000000000000ULL,
                                            100000000000000ULL,
                                            1000000000000000ULL,
                                            10000000000000000ULL,
                                            100000000000000000ULL,
                                            1000000000000000000ULL,
                                            10000000000000000000ULL};

// The common case exactly in integer arithmetic: a finite value is m * 2^e
// with an integer m below 2^53, so value * 10^decimals = m * 10^decimals / 2^-e,
// which fits 128 bits for up to 19 decimals and is rounded half to even as
// printf does. False when the value or the decimals leave that range.
// Otherwise the digits, with the point and without the sign, end at `end`;
// `length` gets their count (at most 21).
bool FixedDigits(double value, int decimals, char* end, size_t& length)
{
    if (decimals > 19)
        return false;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const int biased = int((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    int shift = 1074; // value = mantissa / 2^shift
    if (biased != 0) {
        mantissa |= std::uint64_t(1) << 52;
        shift = 1075 - biased;
    }
    const std::uint64_t power = kPowersOfTen[decimals];
    std::uint64_t q = 0;
    if (mantissa == 0) {
        q = 0;
    } else if (shift <= 0) {
        if (shift < -10)
            return false; // 2^63 and above
        const unsigned __int128 whole = (unsigned __int128)(mantissa << -shift) * power;
        if (whole >> 64)
            return false;
        q = std::uint64_t(whole);
    } else if (shift >= 120) {
        q = 0; // m * 10^decimals < 2^117: below half a unit of the last decimal
    } else {
        const unsigned __int128 n = (unsigned __int128)mantissa * power;
        const unsigned __int128 scaled = n >> shift;
        if (scaled >> 64)
            return false;
        const unsigned __int128 rest = n - (scaled << shift);
        const unsigned __int128 half = (unsigned __int128)1 << (shift - 1);
        q = std::uint64_t(scaled);
        if (rest > half || (rest == half && (q & 1u))) {
            if (q == UINT64_MAX)
                return false;
            ++q;
        }
    }
    char* p = end;
    for (int k = 0; k < decimals; ++k) {
        *--p = char('0' + q % 10);
        q /= 10;
    }
    if (decimals > 0)
        *--p = '.';
    do {
        *--p = char('0' + q % 10);
        q /= 10;
    } while (q != 0);
    length = size_t(end - p);
    return true;
}

} // namespace

size_t FormatFixedTo(char* buf, size_t cap, double value, int decimals)
{
    if (!buf || cap == 0)
        return 0;
    buf[0] = 0;
    if (decimals < 0)
        decimals = 0;
    const bool negative = std::signbit(value);
    size_t length = 0;
    if (!std::isfinite(value)) { // as printf: "inf", "-inf", "nan", "-nan"
        const char* word = std::isnan(value) ? "nan" : "inf";
        length = (negative ? 1 : 0) + 3;
        if (length >= cap)
            return 0;
        char* p = buf;
        if (negative)
            *p++ = '-';
        std::memcpy(p, word, 3);
        buf[length] = 0;
        return length;
    }
    char digits[48];
    size_t count = 0;
    if (FixedDigits(value, decimals, digits + sizeof(digits), count)) {
        length = (negative ? 1 : 0) + count;
        if (length >= cap)
            return 0;
        char* p = buf;
        if (negative)
            *p++ = '-';
        std::memcpy(p, digits + sizeof(digits) - count, count);
        buf[length] = 0;
        return length;
    }
    // Large values or many decimals: the standard library's exact conversion.
    const auto result = std::to_chars(buf, buf + cap - 1, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        buf[0] = 0;
        return 0;
    }
    *result.ptr = 0;
    return size_t(result.ptr - buf);
}

std::string FormatC(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}

std::string FormatFixed(double value, int decimals)
{
    char small[128];
    if (const size_t n = FormatFixedTo(small, sizeof(small), value, decimals))
        return std::string(small, n);
    if (decimals < 0)
        decimals = 0;
    return FormatC("%1.*f", decimals, value);
}

std::string FormatG(double value)
{
    return FormatC("%g", value);
}

std::string FormatInt(long long value)
{
    return FormatC("%lld", value);
}

bool ParseDouble(std::string_view text, double& value, size_t* consumed)
{
    // strtod needs a terminated text; copy only what can belong to a number.
    size_t start = SkipBlanks(text);
    size_t end = start;
    while (end < text.size() && text[end] != '\0' && !(text[end] == ' ' || text[end] == '\t' ||
                                                       text[end] == '\n' || text[end] == '\r'))
        ++end;
    std::string buf(text.substr(start, end - start));
    char* stop = nullptr;
    double v = strtod_l(buf.c_str(), &stop, CLocale());
    // "nan", "inf" and numbers beyond the double range are no numbers here:
    // nothing downstream can measure, compare or store them.
    if (stop == buf.c_str() || !std::isfinite(v))
        return false;
    value = v;
    if (consumed)
        *consumed = start + size_t(stop - buf.c_str());
    return true;
}

bool ParseInt(std::string_view text, long long& value, size_t* consumed)
{
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    size_t digits = i;
    unsigned long long magnitude = 0;
    const unsigned long long limit =
        negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        unsigned d = unsigned(text[i] - '0');
        if (magnitude > (limit - d) / 10)
            return false; // out of range
        magnitude = magnitude * 10 + d;
        ++i;
    }
    if (i == digits)
        return false;
    value = negative ? (magnitude == limit ? static_cast<long long>(-9223372036854775807LL - 1)
                                           : -static_cast<long long>(magnitude))
                     : static_cast<long long>(magnitude);
    if (consumed)
        *consumed = i;
    return true;
}

double AtoF(std::string_view text)
{
    double v = 0;
    return ParseDouble(text, v) ? v : 0.0;
}

} // namespace zavek::os
