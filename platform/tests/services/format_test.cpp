/*
 * Tests vel::Format, a printf-like formatter that takes typed arguments and throws FormatError on
 * any pattern or argument it can't use. The table covers width, precision and zero padding of
 * integers, hexadecimal of signed values, 64-bit extremes, and strings from UTF-8, UTF-16 and
 * BSTR. It also covers floats with the decimal separator from FormatSettings, and upper-case
 * conversion letters.
 */
#include "vel/text/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vel/com/types.h"

namespace {

using vel::Format;

TEST(Format, Table) {
    vel::BStr bstr("Grüße");
    // Several rows differ from C printf. %x prints upper-case hex in the argument's own width (-1
    // gives 8 digits as int, 16 as int64_t), and %d prints UINT64_MAX unsigned. %.0d of 0 still
    // prints 0, %.3s counts characters so Grüße gives Grü, and %F defaults to two decimals (1.0
    // gives 1.00). Surplus arguments are ignored, and with a comma separator 1.25 at one decimal
    // gives 1,3.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Format("%d=%d", 3, -4), "3=-4"},
        {Format("%5d", 42), "   42"},
        {Format("%-5d|", 42), "42   |"},
        {Format("%.10d", -5), "-0000000005"},
        {Format("%0.2d00%0.2d%0.4d", 5, 7, 42), "0500070042"},
        {Format("Error Code: %d [%.8X]", E_FAIL, E_FAIL), "Error Code: -2147467259 [80004005]"},
        {Format("%4.4X", 4), "0004"},
        {Format("%x", -1), "FFFFFFFF"},
        {Format("%X", int64_t{-1}), "FFFFFFFFFFFFFFFF"},
        {Format("%x", uint16_t{0xABC}), "ABC"},
        {Format("%.0d|%d", 0, 0), "0|0"},
        {Format("%d", UINT64_MAX), "18446744073709551615"},
        {Format("%d", INT64_MIN), "-9223372036854775808"},
        {Format("%s|%s|%s|%s", "Grüße", std::u16string(u"Grüße"), u"Grüße", bstr.get()), "Grüße|Grüße|Grüße|Grüße"},
        {Format("%s|%s", bstr, static_cast<BSTR>(nullptr)), "Grüße|"},
        {Format("%.3s", "Grüße"), "Grü"},
        {Format("%6s|%-4s|", "ab", "ü"), "    ab|ü   |"},
        {Format("%%|100%%"), "%|100%"},
        {Format("CH %d, %0.f Hz", 2, 1000.0), "CH 2, 1000 Hz"},
        {Format("%0.1fk", 1.6), "1.6k"},
        {Format("%D %S %F %G", 1, "a", 1.0, 1.0), "1 a 1.00 1"},
        {Format("%d", 1, "unused"), "1"},
        {Format("no conversions"), "no conversions"},
        {Format(vel::FormatSettings{","}, "%.1f dB, %g", 1.25, 0.5), "1,3 dB, 0,5"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// Each pattern must throw a FormatError whose pattern() is the pattern and whose message contains
// it. Failures here include incomplete or unknown conversions, conversions C allows but Format
// refuses, * widths and index prefixes such as %0:, too few arguments, an argument of the wrong
// kind, and oversized widths or precisions.
TEST(Format, BadPatternsAndArgumentsRaise) {
    const std::vector<std::pair<const char*, std::function<std::string(const char*)>>> cases = {
        {"%", [](const char* p) { return Format(p, 1); }},
        {"abc %", [](const char* p) { return Format(p, 1); }},
        {"%-", [](const char* p) { return Format(p, 1); }},
        {"%5", [](const char* p) { return Format(p, 1); }},
        {"%q", [](const char* p) { return Format(p, 1); }},
        {"%u", [](const char* p) { return Format(p, 1); }},
        {"%e", [](const char* p) { return Format(p, 1.0); }},
        {"%n", [](const char* p) { return Format(p, 1); }},
        {"%p", [](const char* p) { return Format(p, 1); }},
        {"%c", [](const char* p) { return Format(p, 1); }},
        {"%d", [](const char* p) { return Format(p); }},
        {"%s then %s", [](const char* p) { return Format(p, "one"); }},
        {"%d", [](const char* p) { return Format(p, "text"); }},
        {"%x", [](const char* p) { return Format(p, 1.5); }},
        {"%d", [](const char* p) { return Format(p, 1.5); }},
        {"%s", [](const char* p) { return Format(p, 42); }},
        {"%f", [](const char* p) { return Format(p, 42); }},
        {"%g", [](const char* p) { return Format(p, "1.5"); }},
        {"%*d", [](const char* p) { return Format(p, 5, 1); }},
        {"%.*f", [](const char* p) { return Format(p, 2, 1.0); }},
        {"%0:s", [](const char* p) { return Format(p, "a"); }},
        {"%1:d", [](const char* p) { return Format(p, 1, 2); }},
        {"%99999d", [](const char* p) { return Format(p, 1); }},
        {"%.99999f", [](const char* p) { return Format(p, 1.0); }},
    };
    for (const auto& [pattern, call] : cases) {
        SCOPED_TRACE(pattern);
        try {
            call(pattern);
            // Reached only if the call returned normally.
            ADD_FAILURE() << "no FormatError";
        } catch (const vel::FormatError& e) {
            EXPECT_EQ(e.pattern(), pattern);
            EXPECT_NE(std::string(e.what()).find(pattern), std::string::npos);
        }
    }
}

}  // namespace
