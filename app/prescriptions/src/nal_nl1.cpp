/*
 * Reads the NAL-NL1 coefficient table from its INI file and evaluates the gain over one grid
 * column. Loading checks the grid row first, then copies rows A00 to A14 and C00 to C08 into every
 * column, throwing NalTableError at the first bad row. The gain asks the selector whether the
 * regression applies and otherwise returns half the threshold.
 */
#include "vel/prescriptions/nal_nl1.h"

#include <algorithm>
#include <string>

#include "vel/ini.h"
#include "vel/paths.h"
#include "vel/prescriptions/name_value.h"
#include "vel/text/number.h"
#include "vel/text/strings.h"

namespace vel::prescriptions {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw NalTableError("NAL-NL1 table " + file.string() + ": " + what);
}

std::array<double, kNalGridPoints> readRow(const IniFile& ini, const std::filesystem::path& file,
                                           std::string_view section, std::string_view key) {
    // where names the row in error messages, e.g. "[Coefficients] A07".
    const std::string where = "[" + std::string(section) + "] " + std::string(key);
    if (!ini.valueExists(section, key)) fail(file, "row " + where + " is missing");
    const std::string text = ini.readString(section, key);
    const std::vector<std::string_view> items = splitList(text);
    std::array<double, kNalGridPoints> row{};
    // Exactly one number per grid point is required; an empty value gives no items and fails here.
    if (items.size() != row.size()) fail(file, "row " + where + " does not hold " + std::to_string(row.size()) + " numbers");
    for (size_t i = 0; i < row.size(); ++i)
        if (!TryStrToFloat(items[i], row[i]))
            fail(file, "row " + where + " value " + std::to_string(i + 1) + " is not a number");
    return row;
}

// Names always have two digits: ('A', 3) gives "A03", ('C', 8) gives "C08" and ('A', 12) gives
// "A12".
std::string rowName(char letter, size_t i) { return std::string(1, letter) + (i < 10 ? "0" : "") + std::to_string(i); }

// Qk(X) = a X^2 + b X + c with the rows of quadratic k.
double quadratic(const NalColumn& col, int k, double x) {
    // Each quadratic takes three rows as its X squared, X and constant coefficients; quadratic 0
    // uses A00, A03 and A06, and quadratic 3 uses A09, A11 and A13.
    static constexpr int kRows[5][3] = {{0, 3, 6}, {1, 4, 7}, {2, 5, 8}, {9, 11, 13}, {10, 12, 14}};
    const int* r = kRows[k];
    return col.a[r[0]] * x * x + col.a[r[1]] * x + col.a[r[2]];
}

}  // namespace

std::filesystem::path nalTableFile() {
    std::filesystem::path file = programPath("Ini\\prescriptions\\NAL-NL1.ini");
    // programPath is preferred, and an empty result falls back to the program folder.
    return file.empty() ? programFolder() / "Ini" / "prescriptions" / "NAL-NL1.ini" : file;
}

NalTable loadNalTable(const std::filesystem::path& file) {
    IniFile ini(file);
    // An empty path is reported as a missing file before any row is read.
    if (file.empty() || !ini.exists()) fail(file, "the file is missing");
    const auto grid = readRow(ini, file, "Grid", "Frequencies");
    // The grid must equal kNalGrid value by value, because columns are addressed by grid index.
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i] != kNalGrid[i]) fail(file, "row [Grid] Frequencies is not the one-third-octave grid 125 ... 8000 Hz");
    NalTable table;
    for (size_t r = 0; r < 15; ++r) {
        const auto row = readRow(ini, file, "Coefficients", rowName('A', r));
        for (size_t i = 0; i < kNalGridPoints; ++i) table.columns[i].a[r] = row[i];
    }
    for (size_t r = 0; r < 9; ++r) {
        const auto row = readRow(ini, file, "Coefficients", rowName('C', r));
        for (size_t i = 0; i < kNalGridPoints; ++i) table.columns[i].c[r] = row[i];
    }
    return table;
}

bool nalRegressionSelected(const NalColumn& col, const NalInputs& in) {
    const double H = in.useBone ? in.B : in.T;
    const auto& c = col.c;
    const double z = c[0] + c[1] * in.L + c[2] * in.PTA + c[3] * in.S + c[4] * in.L * in.L + c[5] * in.PTA * in.PTA +
                     c[6] * in.S + c[7] * H + c[8] * in.T * in.T;
    // e^z / (e^z + 1) >= 0.5 exactly when z >= 0; e^z itself overflows for large z.
    return z >= 0;
}

double nalRegressionGain(const NalColumn& col, const NalInputs& in) {
    // A positive bone threshold replaces T as the hearing level and adds three quarters of the
    // air-bone gap; e.g. T 60 and B 40 add 15 dB.
    const double H = in.B > 0 ? in.B : in.T;
    const double ABG = in.B > 0 ? in.T - in.B : 0;
    auto gx = [&](double x) {
        const double g = quadratic(col, 0, x) * H * H + quadratic(col, 1, x) * H + quadratic(col, 2, x) +
                         quadratic(col, 3, x) * in.PTA * in.PTA + quadratic(col, 4, x) * in.PTA;
        // A negative regression gain is clamped to 0 before the gap is added.
        return std::max(g, 0.0) + 0.75 * ABG;
    };
    auto kx = [&](double x) {
        // The level term is held between 3 and 8, scaled by how far the interaural difference lies
        // below 50 dB, then halved. For example, x 65 and D 0 give 65/8 - 3 = 5.125 and a step of
        // 2.5625, while D of 50 or more gives 0.
        return std::min(std::max(x / 8 - 3, 3.0), 8.0) * std::min(std::max((50 - in.D) / 50, 0.0), 1.0) / 2;
    };
    double g1 = gx(in.L);
    double k1 = kx(in.L);
    // Binaural fitting subtracts the step, capped at the gain itself; monaural fitting adds it.
    if (in.binaural) k1 = std::min(k1, g1);
    g1 = in.binaural ? g1 - k1 : g1 + k1;
    double g2 = gx(in.LTH);
    double k2 = kx(in.LTH);
    if (in.binaural) k2 = std::min(k2, g1);
    g2 = in.binaural ? g2 - k2 : g2 + k2;
    return std::min(g1, g2);
}

double nalGain(const NalColumn& col, const NalInputs& in) {
    // With the selector off and T 50, for example, the gain is 25 dB.
    return nalRegressionSelected(col, in) ? nalRegressionGain(col, in) : in.T / 2;
}

}  // namespace vel::prescriptions
