/*
 * Maps descriptor indices to frequencies, gains and Q values. Each look-up returns a fixed value
 * for an out-of-range index: kFilterOffHz, 0 dB or a Q of 1, which the filter design reads as no
 * filter or a default.
 */
#include "keel/pal/filter_tables.h"

#include <cmath>

namespace keel::pal {

const std::array<double, kFrequencyTableASize> kFrequencyTableA = {
    10,    125,   133,   140,   150,   160,   170,   180,   190,   200,   212,   224,   237,   250,   265,
    280,   300,   315,   335,   355,   375,   400,   425,   450,   475,   500,   530,   560,   600,   630,
    670,   710,   750,   800,   850,   900,   950,   1000,  1060,  1120,  1180,  1250,  1330,  1400,  1500,
    1600,  1700,  1800,  1900,  2000,  2120,  2240,  2370,  2500,  2650,  2800,  3000,  3150,  3350,  3550,
    3750,  4000,  4250,  4500,  4750,  5000,  5300,  5600,  6000,  6300,  6700,  7100,  7500,  8000,  8500,
    9000,  9500,  10000, 10600, 11200, 11800, 12500, 13300, 14000, 15000, 16000};

double FrequencyA(std::int32_t index) {
    return (index >= 0 && index < kFrequencyTableASize) ? kFrequencyTableA[index] : kFilterOffHz;
}

double FrequencyB(std::int32_t index) {
    // 500 Hz plus 50 Hz per step, so index 10 gives 1000 Hz. The table's last slot also returns
    // kFilterOffHz.
    if (index < 0 || index >= kFrequencyTableBSize - 1) return kFilterOffHz;
    return 500.0 + 50.0 * index;
}

double GainTableDb(std::int32_t index) {
    // 0.5 dB steps from -30 dB. Index 60 gives 0 dB, which DesignFilter treats as no peaking
    // filter.
    return (index >= 0 && index < kGainTableSize) ? -30.0 + 0.5 * index : 0.0;
}

double QTable(std::int32_t index) {
    // Q rises by 1 dB per step: index 3 gives 1.0 and index 23 gives 10.
    return (index >= 0 && index < kQTableSize) ? std::pow(10.0, (index - 3) / 20.0) : 1.0;
}

}  // namespace keel::pal
