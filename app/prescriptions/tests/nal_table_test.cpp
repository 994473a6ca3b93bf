// The shipped NAL-NL1 table: the reference columns digit for digit, the stand-in columns listed
// and plausible, and damaged files refused with the file and row named.
#include <filesystem>

#include "test_support.h"
#include "vel/ini.h"
#include "vel/prescriptions/name_value.h"
#include "vel/prescriptions/nal_nl1.h"

namespace vel::prescriptions::testing {
namespace {

// The 24 [Coefficients] keys, in the same order as the two expected columns below.
const char* const kRows[] = {"A00", "A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08", "A09", "A10", "A11",
                             "A12", "A13", "A14", "C00", "C01", "C02", "C03", "C04", "C05", "C06", "C07", "C08"};

// Compared as text, so each value must match the file's formatting exactly, not just numerically;
// entry r belongs to kRows[r].
const char* const kColumn1000[] = {
    "-3.314203717e-07", "0.0003061260191", "-0.003641591625", "-1.753135128e-05", "-0.02477759592", "0.1611631353",
    "0.001022103015",   "0.8189662066",    "4.83513375",      "5.484907647e-07",  "-0.0002618379961", "3.112265357e-05",
    "0.01271109646",    "-0.0007427939418", "0.1689459201",   "-6.264051302",     "0.420434172",     "-0.387421341",
    "0.050860194",      "-0.002436289",    "0.004912038",     "-0.000382667",     "0.274201726",     "-0.004520846"};
const char* const kColumn4000[] = {
    "-2.876825076e-06", "0.0005855816295", "-0.0317737344",   "0.000304834413",   "-0.05589269942", "3.083583434",
    "-0.01313231668",   "1.961501802",     "-71.03363385",    "-2.577789416e-06", "0.0004188839556", "0.0001532708662",
    "-0.04775751752",   "0.003985312414",  "1.156149096",     "-19.51664495",     "1.57779564",     "0.096460369",
    "-0.059395172",     "-0.010930973",    "-0.000695304",    "0.00104529",       "-0.670098312",   "0.001973689"};

// splitList yields views into list, so each item is copied into a string before the list, often a
// temporary, goes away.
std::vector<std::string> items(const std::string& list) {
    std::vector<std::string> out;
    for (std::string_view item : splitList(list)) out.emplace_back(item);
    return out;
}

TEST(NalTable, ReferenceColumnsAreTheRightDigits) {
    IniFile ini{std::filesystem::path(VEL_NAL_TABLE_SOURCE)};
    ASSERT_TRUE(ini.exists());
    const auto grid = items(ini.readString("Grid", "Frequencies"));
    // Grid index 9 is 1000 Hz and index 15 is 4000 Hz; these are the positions checked digit for
    // digit.
    ASSERT_EQ(grid.size(), 19u);
    EXPECT_EQ(grid[9], "1000");
    EXPECT_EQ(grid[15], "4000");
    for (size_t r = 0; r < std::size(kRows); ++r) {
        SCOPED_TRACE(kRows[r]);
        const auto row = items(ini.readString("Coefficients", kRows[r]));
        ASSERT_EQ(row.size(), 19u);
        EXPECT_EQ(row[9], kColumn1000[r]);
        EXPECT_EQ(row[15], kColumn4000[r]);
    }
}

TEST(NalTable, EveryOtherColumnIsListedAsAStandIn) {
    IniFile ini{std::filesystem::path(VEL_NAL_TABLE_SOURCE)};
    // The StandIn list must be exactly the 17 grid frequencies other than 1000 and 4000, in grid
    // order. The file must also contain the notice text searched for below.
    EXPECT_EQ(items(ini.readString("StandIn", "Columns")),
              (std::vector<std::string>{"125", "160", "200", "250", "315", "400", "500", "630", "800", "1250", "1600",
                                        "2000", "2500", "3150", "5000", "6300", "8000"}));
    const std::string text = readFile(VEL_NAL_TABLE_SOURCE);
    EXPECT_NE(text.find("not clinical data; replace with a validated table"), std::string::npos);
}

TEST(NalTable, GainsArePlausibleInEveryColumn) {
    const NalTable table = loadNalTable(VEL_NAL_TABLE_SOURCE);
    int checked = 0;
    // Checks all 19 columns, T from 10 to 100, levels from 30 to 100, both binaural modes and
    // three interaural differences. Each gain must lie between 0 and T.
    for (size_t f = 0; f < kNalGridPoints; ++f) {
        for (int t = 10; t <= 100; ++t)
            for (int level = 30; level <= 100; ++level)
                for (bool binaural : {false, true})
                    for (double d : {0.0, 25.0, 50.0}) {
                        NalInputs in;
                        in.L = level;
                        in.T = in.PTA = t;
                        in.LTH = 53;
                        in.D = d;
                        in.binaural = binaural;
                        const double gain = nalGain(table.columns[f], in);
                        if (gain < 0 || gain > t) {
                            ADD_FAILURE() << kNalGrid[f] << " Hz, T " << t << ", L " << level << ", binaural " << binaural
                                          << ", D " << d << ": gain " << gain;
                            // Returns at the first failure so only one message appears; the count
                            // check below is then skipped.
                            return;
                        }
                        ++checked;
                    }
    }
    // That is 19 × 91 × 71 × 2 × 3 = 736554 combinations.
    EXPECT_EQ(checked, 19 * 91 * 71 * 2 * 3);
}

TEST(NalTable, DamagedFilesNameTheFileAndTheRow) {
    const std::string good = readFile(VEL_NAL_TABLE_SOURCE);
    // Replaces everything from the key to the end of its line. The +1 skips the newline, so the
    // key must follow a newline and its line must end with one. An empty replacement leaves a
    // blank line, which removes the row.
    auto replaceLine = [&good](const std::string& key, const std::string& line) {
        std::string text = good;
        const size_t at = text.find("\n" + key + "=") + 1;
        const size_t end = text.find('\n', at);
        text.replace(at, end - at, line);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string row;
    };
    // Each message must name the file and the section and row. A 19th value of "1e" fails as value
    // 19, an 8000 Hz grid end changed to 9000 fails the grid, and text without a [Grid] section
    // reports Frequencies as missing.
    const Case cases[] = {
        {"row missing", replaceLine("A07", ""), "[Coefficients] A07 is missing"},
        {"18 numbers", replaceLine("C03", "C03=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18"), "[Coefficients] C03 does not hold 19"},
        {"20 numbers", replaceLine("A14", "A14=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"), "[Coefficients] A14 does not hold 19"},
        {"decimal comma", replaceLine("A00", "A00=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,1e"), "[Coefficients] A00 value 19 is not a number"},
        {"empty value", replaceLine("C08", "C08="), "[Coefficients] C08 does not hold 19"},
        {"grid changed", replaceLine("Frequencies", "Frequencies=125,160,200,250,315,400,500,630,800,1000,1250,1600,2000,2500,3150,4000,5000,6300,9000"), "[Grid] Frequencies"},
        {"grid missing", replaceLine("Frequencies", "Other=1"), "[Grid] Frequencies is missing"},
        {"not an INI file", "\x01\x02garbage", "[Grid] Frequencies is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vel::testing::TempInstallation installation;
        // Each case writes its own installation at the table's relative path, so nothing carries
        // over between cases.
        const auto file = installation.writeFile("Ini/prescriptions/NAL-NL1.ini", c.text);
        try {
            loadNalTable(file);
            ADD_FAILURE() << "accepted";
        } catch (const NalTableError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(file.string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.row), std::string::npos) << what;
        }
    }
    vel::testing::TempInstallation empty;
    // A file that does not exist must throw as well.
    EXPECT_THROW(loadNalTable(empty.path() / "Ini" / "prescriptions" / "NAL-NL1.ini"), NalTableError);
}

}  // namespace
}  // namespace vel::prescriptions::testing
