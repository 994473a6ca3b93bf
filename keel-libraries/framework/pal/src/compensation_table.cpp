// Descriptor Type 15: second-order sections from the chip's compensation table.
#include <cmath>

#include "keel/pal/filter_design.h"

namespace keel::pal {
namespace {

#include "../data/compensation_table.inc"

// Checks at compile time that the included table has exactly kCompensationRows rows.
static_assert(sizeof kCompensationTable / sizeof kCompensationTable[0] == kCompensationRows);

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// An out-of-range index returns false and leaves out untouched. Otherwise the row's five values,
// with a fixed 1.0, form an analog section designed by bilinear transform at a frequency set by
// 20000/fs.
bool CompensationTableDesign(int index, double fs, Biquad& out) {
    if (index < 0 || index >= kCompensationRows) return false;
    const double* row = kCompensationTable[index];
    const AnalogSection section{row[0], row[1], row[2], 1.0, row[3], row[4]};
    const double ratio = 20000.0 / fs;
    const double w = std::sin((1.0 - ratio) / (ratio + 1.0));
    return BilinearDesign(section, w * fs / (2.0 * kPi), fs, out);
}

}  // namespace keel::pal
