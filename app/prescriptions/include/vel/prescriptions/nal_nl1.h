// NAL-NL1: the coefficient table (a data file) and the gain arithmetic over one column of it.
//
// The table file is an INI file: [Grid] Frequencies lists the 19 grid frequencies, and
// [Coefficients] holds the rows A00 ... A14 and C00 ... C08, each 19 numbers with "." as the
// decimal separator, separated by commas, one per grid frequency.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>

#include "vel/prescriptions/frequencies.h"

namespace vel::prescriptions {

// The coefficients of one grid frequency: A00 ... A14 build the five quadratics, C00 ... C08
// weigh the rule selector.
struct NalColumn {
    std::array<double, 15> a{};
    std::array<double, 9> c{};
};

struct NalTable {
    std::array<NalColumn, kNalGridPoints> columns{};
};

// A table file that is missing or damaged; the message names the file and the row.
class NalTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// <program folder>/Ini/prescriptions/NAL-NL1.ini
std::filesystem::path nalTableFile();
// Throws NalTableError.
NalTable loadNalTable(const std::filesystem::path& file);

// What the NAL-NL1 gain at one frequency depends on (dB; S in dB/Hz).
struct NalInputs {
    double L = 0;      // input level
    double T = 0;      // threshold
    double PTA = 0;    // mean threshold at 500, 1000 and 2000 Hz
    double B = 0;      // bone threshold (0 when not used)
    bool useBone = false;
    double S = 0;      // audiogram slope
    double D = 0;      // interaural difference
    double LTH = 0;    // lower compression threshold
    bool binaural = false;
};

// The rule selector: the regression gain applies when e^z / (e^z + 1) >= 0.5, that is z >= 0.
bool nalRegressionSelected(const NalColumn& column, const NalInputs& in);
// The regression gain with the binaural step, limited by its value at LTH.
double nalRegressionGain(const NalColumn& column, const NalInputs& in);
// The regression gain when selected, else T / 2.
double nalGain(const NalColumn& column, const NalInputs& in);

}  // namespace vel::prescriptions
