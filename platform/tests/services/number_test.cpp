/*
 * Table-driven tests for the number text routines: formatting doubles through printf-style
 * patterns with a chosen decimal separator, parsing floats and integers, and half-even rounding.
 * checkNumbers holds the float tables and runs twice, once under the C locale and once under a
 * German locale whose C library writes "," as its decimal point. A result that leaked the process
 * locale would therefore fail in the second run. The integer tests cover decimal and hex text, the
 * 32- and 64-bit limits, and check that the output variable is left alone when parsing fails.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "vel/text/format.h"
#include "vel/text/number.h"

namespace {

// The NaN and infinity rows expect the upper-case words "NAN" and "INF", with a sign only for
// negative infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One formatting row: value is formatted with pattern and separator and must give exactly
// expected.
struct NumberCase {
    double value;
    const char* pattern;
    const char* separator;
    const char* expected;
};

// In these rows "%f" without a precision gives two decimals (1 → "1.00") and "%0.f" gives none. A
// value that rounds to zero loses its sign, so -0.001 gives "0.00". 2.675 is stored just below the
// half, so it rounds down to 2.67, while 95.125 is exact in binary and rounds away to 95.13. In
// the general form 0.00001 stays plain, 0.000001 switches to "1E-6", and 999999999999999.9 rounds
// up to 1E15.
const std::vector<NumberCase> kNumbers = {
    // Fixed: half away from zero on the 18-digit decimal form.
    {95.125, "%.2f", ".", "95.13"},
    {-95.125, "%.2f", ".", "-95.13"},
    {95.125, "%.2f", ",", "95,13"},
    {2.675, "%.2f", ".", "2.67"},  // 2.67499999999999982...
    {1.005, "%.2f", ".", "1.00"},  // 1.00499999999999989...
    {0.125, "%.2f", ".", "0.13"},
    {0.05, "%.1f", ".", "0.1"},
    {9.996, "%.2f", ".", "10.00"},
    {0.5, "%0.f", ".", "1"},
    {2.5, "%0.f", ".", "3"},
    {-2.5, "%0.f", ".", "-3"},
    {0.4, "%0.f", ".", "0"},
    {-0.001, "%f", ".", "0.00"},  // no "-0.00"
    {-0.0, "%f", ".", "0.00"},
    {1, "%f", ".", "1.00"},
    {0.006, "%.2f", ".", "0.01"},
    {1e-7, "%.3f", ".", "0.000"},
    {1e22, "%.0f", ".", "10000000000000000000000"},
    {3.14159, "%8.2f|", ".", "    3.14|"},
    // General.
    {0.5, "%g", ".", "0.5"},
    {-6, "%g", ".", "-6"},
    {0.1 + 0.2, "%g", ".", "0.3"},
    {0.00001, "%g", ".", "0.00001"},
    {0.000001, "%g", ".", "1E-6"},
    {-1.5e-7, "%g", ".", "-1.5E-7"},
    {1e15, "%g", ".", "1E15"},
    {1.5e20, "%g", ".", "1.5E20"},
    {123456789012345, "%g", ".", "123456789012345"},
    {999999999999999.9, "%g", ".", "1E15"},
    {0, "%g", ".", "0"},
    {-0.0, "%g", ".", "0"},
    {1234.5, "%0.3g", ".", "1.23E3"},
    {0.4567, "%0.3g", ",", "0,457"},
    {2.5, "%.1g", ".", "3"},
    {1.5e-5, "%g", ",", "0,000015"},
    {kNaN, "%g", ".", "NAN"},
    {kInf, "%g", ".", "INF"},
    {-kInf, "%f", ".", "-INF"},
};

// One parsing row. value is read only when ok is true.
struct ParseFloatCase {
    const char* text;
    const char* separator;
    bool ok;
    double value;
};

// Blanks around the text and a leading "+" are accepted, and so is a bare "." on either side of
// the digits. Refused are "inf" and "nan", hex, a thousands group, a second point, a dangling
// exponent, an out-of-range "1e999" and a blank after the sign. The separator must match exactly,
// so "1,5" fails when the separator is ".".
const std::vector<ParseFloatCase> kFloatTexts = {
    {"0.5", ".", true, 0.5},     {"-6", ".", true, -6},      {"1E-6", ".", true, 1e-6},   {"1,5", ",", true, 1.5},
    {"1,5", ".", false, 0},      {"inf", ".", false, 0},     {"nan", ".", false, 0},      {" 2.5 ", ".", true, 2.5},
    {"+3", ".", true, 3},        {".5", ".", true, 0.5},     {"5.", ".", true, 5},        {"1e", ".", false, 0},
    {".", ".", false, 0},        {"", ".", false, 0},        {"0x10", ".", false, 0},     {"1.000,5", ",", false, 0},
    {"1e999", ".", false, 0},    {"1.5.2", ".", false, 0},   {"- 1", ".", false, 0},      {"2.5e+2", ".", true, 250},
};

// Uses whatever locale the process has at the time and never sets one itself, so each caller picks
// the locale under test.
void checkNumbers() {
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(std::string(c.pattern) + " of " + std::to_string(c.value));
        vel::FormatSettings s{c.separator};
        EXPECT_EQ(vel::Format(s, c.pattern, c.value), c.expected);
    }
    // 0.1 + 0.2 is 0.30000000000000004 in binary, yet the shorthand prints "0.3", the same as the
    // "%g" row.
    EXPECT_EQ(vel::FloatToStr(0.1 + 0.2), "0.3");
    EXPECT_EQ(vel::FormatFixed(95.125, 2), "95.13");
    EXPECT_EQ(vel::FormatGeneral(1234.5, 3), "1.23E3");
    for (const ParseFloatCase& c : kFloatTexts) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" with " + c.separator);
        double v = -1;
        EXPECT_EQ(vel::TryStrToFloat(c.text, v, vel::FormatSettings{c.separator}), c.ok);
        if (c.ok) {
            // EXPECT_DOUBLE_EQ allows a difference of up to 4 ULPs, so a parse such as "1E-6" need
            // not be bit-exact.
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
}

TEST(NumberText, TableInTheCLocale) {
    // The locale is process-wide state, so it is set explicitly rather than left as the previous
    // test ended it.
    std::setlocale(LC_ALL, "C");
    checkNumbers();
}

TEST(NumberText, SameTableUnderAGermanLocale) {
    // setlocale returns null when the locale is not available, and the test is then skipped
    // instead of failed.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    char buf[16];
    // This proves the C library itself now writes ",", so passing the table afterwards shows that
    // the vel routines do not follow the locale.
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5");  // the locale really writes ","
    checkNumbers();
    // Resets the locale so that later tests in the same process start from "C".
    std::setlocale(LC_ALL, "C");
}

TEST(StrToInt, Table) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Leading blanks and tabs are accepted, trailing ones are not. Hex is written with "$", "0x"
    // or "0X", and any sign comes before the prefix. Hex may use all 32 bits: $FFFFFFFF reads as
    // -1, but $100000000 needs 33 bits and fails. Decimal must fit the signed range, so 2147483648
    // fails while -2147483648 succeeds.
    const std::vector<Case> cases = {
        {" 42", true, 42},       {"-7", true, -7},          {"$1F", true, 31},           {"0x1F", true, 31},
        {"0X1f", true, 31},      {"+5", true, 5},           {"-$1F", true, -31},         {"\t8", true, 8},
        {"12a", false, 0},       {"", false, 0},            {" ", false, 0},             {"42 ", false, 0},
        {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX},
        {"$FFFFFFFF", true, -1}, {"$100000000", false, 0},  {"-$80000001", false, 0},    {"--5", false, 0},
        {"+-5", false, 0},       {"$", false, 0},           {"0x", false, 0},            {"$-1", false, 0},
        {"1.5", false, 0},       {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // The 12345 sentinel shows that a failed parse writes nothing to v.
        int32_t v = 12345;
        EXPECT_EQ(vel::TryStrToInt(c.text, v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : 12345);  // untouched on failure
    }
    EXPECT_EQ(vel::StrToIntDef("x", -1), -1);

    // The 64-bit parser follows the same rules with 64-bit limits. " 2147483648" succeeds here
    // although it is too large for the 32-bit parser.
    int64_t v64 = 0;
    EXPECT_TRUE(vel::TryStrToInt64("9223372036854775807", v64));
    EXPECT_EQ(v64, INT64_MAX);
    EXPECT_TRUE(vel::TryStrToInt64("-9223372036854775808", v64));
    EXPECT_EQ(v64, INT64_MIN);
    EXPECT_FALSE(vel::TryStrToInt64("9223372036854775808", v64));
    EXPECT_TRUE(vel::TryStrToInt64("$FFFFFFFFFFFFFFFF", v64));
    EXPECT_EQ(v64, -1);
    EXPECT_TRUE(vel::TryStrToInt64(" 2147483648", v64));
    EXPECT_EQ(v64, 2147483648LL);
}

TEST(RoundHalfEven, Table) {
    // Ties go to the even neighbour: 0.5 → 0, 1.5 → 2, 2.5 → 2, -1.5 → -2. NaN gives 0, and values
    // beyond the int64 range saturate at INT64_MAX or INT64_MIN.
    const std::vector<std::pair<double, int64_t>> cases = {
        {0.5, 0},   {1.5, 2},  {2.5, 2},   {-2.5, -2},  {-0.5, 0},  {-1.5, -2}, {2.4999, 2},
        {2.6, 3},   {-2.6, -3}, {7, 7},    {kNaN, 0},   {1e30, INT64_MAX}, {-1e30, INT64_MIN},
    };
    // Streaming x into the assertion prints the failing input.
    for (auto [x, expected] : cases) EXPECT_EQ(vel::RoundHalfEven(x), expected) << x;
}

}  // namespace
