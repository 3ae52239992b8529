// Locale-free number text. The C library's printf and strtod follow the
// thread's locale; every call here runs them under the "C" locale for the
// calling thread only (uselocale), so the process locale is never touched.
#include "platform/os/NumberText.h"

#include <cerrno>
#include <clocale>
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

} // namespace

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
    if (stop == buf.c_str())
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
