// Filter tables of the PAL (frequencies, gains, Q values) and the Butterworth prototypes
// (cut-off pi/8) that the frequency transformations start from.
//
// Index look-ups never read outside a table: a frequency index outside its table reads
// 16000 Hz ("off"), a gain index outside 0..120 reads 0 dB, a Q index outside 0..31 reads 1.0.
#pragma once

#include <array>
#include <cstdint>

namespace keel::pal {

inline constexpr int kFrequencyTableASize = 86;
inline constexpr int kFrequencyTableBSize = 72;
inline constexpr int kGainTableSize = 121;
inline constexpr int kQTableSize = 32;
inline constexpr double kFilterOffHz = 16000.0;

extern const std::array<double, kFrequencyTableASize> kFrequencyTableA;

double FrequencyA(std::int32_t index);
double FrequencyB(std::int32_t index);
double GainTableDb(std::int32_t index);  // -30.0 + 0.5 index
double QTable(std::int32_t index);       // 10^((index - 3) / 20)

// A digital section b / a with a[0] = 1; Order 1 uses b[0..1], a[0..1].
struct Section {
    int Order = 2;
    double b[3] = {0, 0, 0};
    double a[3] = {1, 0, 0};
};

inline constexpr double kPrototypeAngle = 0.39269908169872375;  // pi/8

// Butterworth low-pass prototypes at pi/8.
inline constexpr Section kFirstOrderPrototype{1, {0.165910681040351, 0.165910681040351, 0.0}, {1.0, -0.668178637919299, 0.0}};
inline constexpr Section kSecondOrderPrototype{
    2, {0.0299545822080924, 0.0599091644161849, 0.0299545822080924}, {1.0, -1.45424358625159, 0.574061915083955}};
// Third order (input stage only): a first-order section followed by a second-order one.
inline constexpr Section kThirdOrderPrototypeA{1, {0.0636223192296776, 0.0636229296481898, 0.0}, {1.0, -0.6681786379193, 0.0}};
inline constexpr Section kThirdOrderPrototypeB{
    2, {0.083310540368565, 0.166620281421784, 0.0833097410608875}, {1.0, -1.55098998039237, 0.67877945750835}};

}  // namespace keel::pal
