#include "platform/os/NumberText.h"
#include "platform/os/Folders.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

using namespace zavek::os;

namespace {

void ExpectNumberText()
{
    EXPECT_EQ(FormatFixed(2.5, 3), "2.500");
    EXPECT_EQ(FormatFixed(-0.00004, 3), "-0.000");
    EXPECT_EQ(FormatFixed(1234.56789, 7), "1234.5678900");
    EXPECT_EQ(FormatFixed(0.1235, 0), "0");
    char fixed[32];
    EXPECT_EQ(FormatFixedTo(fixed, sizeof(fixed), -12.3456, 2), 6u);
    EXPECT_STREQ(fixed, "-12.35");
    EXPECT_EQ(FormatG(0.5), "0.5");
    EXPECT_EQ(FormatG(1e-7), "1e-07");
    EXPECT_EQ(FormatG(123456789.0), "1.23457e+08");
    EXPECT_EQ(FormatInt(-42), "-42");
    EXPECT_EQ(FormatC("X%1.3f Y%1.3f F%d", 10.0, -2.25, 300), "X10.000 Y-2.250 F300");

    double v = 0;
    size_t used = 0;
    ASSERT_TRUE(ParseDouble("  -12.75mm", v, &used));
    EXPECT_EQ(v, -12.75);
    EXPECT_EQ(used, 8u);
    ASSERT_TRUE(ParseDouble("1.5e3", v));
    EXPECT_EQ(v, 1500.0);
    // A comma ends the number whatever the locale says.
    ASSERT_TRUE(ParseDouble("3,25", v, &used));
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(used, 1u);
    EXPECT_FALSE(ParseDouble("abc", v));
    EXPECT_FALSE(ParseDouble("", v));
    EXPECT_EQ(AtoF("7.125"), 7.125);
    EXPECT_EQ(AtoF("x"), 0.0);
}

} // namespace

TEST(NumberText, FormatsAndParsesWithPoint)
{
    ExpectNumberText();
}

TEST(NumberText, RoundTripOfFormattedValues)
{
    const double values[] = {0.0, 1e-6, -3.141592653589793, 12345.6789, 1e300};
    for (double x : values) {
        double back = 0;
        ASSERT_TRUE(ParseDouble(FormatC("%.17g", x), back));
        EXPECT_EQ(back, x);
    }
}

TEST(NumberText, NonFiniteNumbersAreNoNumbers)
{
    // Whatever reads a number (job steps, panel edits, postprocessor texts)
    // must never get a NaN or an infinity out of a text.
    for (const char* text : {"nan", "NaN", "-nan", "nan(0x1)", "inf", "-inf", "Infinity", "1e999", "-1e309"}) {
        double v = 7;
        EXPECT_FALSE(ParseDouble(text, v)) << text;
        EXPECT_EQ(v, 7) << text;
        EXPECT_EQ(AtoF(text), 0.0) << text;
    }
    double v = 0;
    ASSERT_TRUE(ParseDouble("1.7e308", v));
    EXPECT_EQ(v, 1.7e308);
    ASSERT_TRUE(ParseDouble("1e-320", v));   // tiny values are still numbers
}

TEST(NumberText, ParseIntRangeAndSigns)
{
    long long v = 0;
    size_t used = 0;
    ASSERT_TRUE(ParseInt(" +17;", v, &used));
    EXPECT_EQ(v, 17);
    EXPECT_EQ(used, 4u);
    ASSERT_TRUE(ParseInt("-9223372036854775808", v));
    EXPECT_EQ(v, std::numeric_limits<long long>::min());
    ASSERT_TRUE(ParseInt("9223372036854775807", v));
    EXPECT_EQ(v, std::numeric_limits<long long>::max());
    EXPECT_FALSE(ParseInt("9223372036854775808", v));
    EXPECT_FALSE(ParseInt("-", v));
    EXPECT_FALSE(ParseInt("x1", v));
}

// The heap-free fixed text equals printf's exactly: ties to even on the
// binary value, signed zeros, values beyond 2^64 and more than 19 decimals
// (which take the standard library's path), and texts that do not fit.
TEST(NumberText, FixedTextIntoBufferMatchesPrintf)
{
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {0.125, 2, "0.12"},   {0.375, 2, "0.38"},       {2.5, 0, "2"},          {3.5, 0, "4"},
        {-0.0, 3, "-0.000"},  {-0.0004, 3, "-0.000"},   {1.0005, 3, "1.000"},   {999.9995, 3, "1000.000"},
        {1e19, 1, "10000000000000000000.0"},             {5e-324, 3, "0.000"},  {12.5, -2, "12"},
        {std::numeric_limits<double>::infinity(), 3, "inf"}, {-std::numeric_limits<double>::infinity(), 1, "-inf"},
    };
    char buf[512];
    for (const Case& c : cases) {
        const size_t n = FormatFixedTo(buf, sizeof(buf), c.value, c.decimals);
        EXPECT_STREQ(buf, c.expected) << c.value << " " << c.decimals;
        EXPECT_EQ(n, std::strlen(c.expected));
        EXPECT_EQ(FormatFixed(c.value, c.decimals), c.expected);
    }
    // Random bit patterns, random mantissas at every scale and exact halves.
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 20000; ++i) {
        double v = 0;
        const std::uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof(v));
        if (!std::isfinite(v))
            v = 0.5;
        const double w = std::ldexp(double(rng() >> 11), -int(rng() % 80)) * ((rng() & 1) ? -1 : 1);
        const double half = (double(std::int64_t(rng() % 2000000) - 1000000) + 0.5) / 1000.0;
        for (const auto& [x, d] : {std::pair<double, int>{v, int(rng() % 8)}, {w, int(rng() % 24)}, {half, 3}}) {
            const std::string expected = FormatC("%.*f", d, x);
            ASSERT_EQ(FormatFixedTo(buf, sizeof(buf), x, d), expected.size()) << x << " " << d;
            ASSERT_EQ(std::string(buf), expected) << x << " " << d;
        }
    }
    // Too small a buffer: nothing but an empty text.
    char small[6];
    EXPECT_EQ(FormatFixedTo(small, sizeof(small), 12.5, 3), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(FormatFixedTo(small, sizeof(small), 1.5, 3), 5u);
    EXPECT_STREQ(small, "1.500");
    EXPECT_EQ(FormatFixedTo(small, 0, 1.5, 3), 0u);
    // Texts longer than the small buffers still come whole.
    EXPECT_EQ(FormatFixed(1e300, 2), FormatC("%.2f", 1e300));
    EXPECT_EQ(FormatFixed(1.0 / 3.0, 200), FormatC("%.200f", 1.0 / 3.0));
}

// The process locale may use a decimal comma (a host or a user setting may
// have changed it); number text must not follow it. The test uses an installed
// locale with a decimal comma, or compiles one into a scratch folder (LOCPATH),
// switches LC_NUMERIC only for its own duration and restores it.
TEST(NumberText, IgnoresDecimalCommaLocale)
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* names[] = {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8"};
    const char* found = nullptr;
    for (const char* name : names)
        if (!found && std::setlocale(LC_NUMERIC, name))
            found = name;

    std::string scratch;
    if (!found) {
        char tmpl[] = "/tmp/zavek-locale-XXXXXX";
        if (mkdtemp(tmpl)) {
            scratch = tmpl;
            ProcessOptions compile;
            compile.program = "localedef";
            compile.args = {"-i", "ru_RU", "-f", "UTF-8", scratch + "/ru_RU.UTF-8"};
            compile.timeoutMs = 60000;
            RunProcess(compile); // warnings give exit code 1; the result is what counts
            setenv("LOCPATH", scratch.c_str(), 1);
            if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"))
                found = "ru_RU.UTF-8 (compiled)";
        }
    }
    if (found) {
        EXPECT_STREQ(std::localeconv()->decimal_point, ",") << found;
        // The C library itself now writes a comma...
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%1.3f", 2.5);
        EXPECT_STREQ(buf, "2,500");
        // ...the number text does not.
        ExpectNumberText();
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!scratch.empty()) {
        unsetenv("LOCPATH");
        RemoveTree(scratch);
    }
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma is installed and none could be compiled";
}
