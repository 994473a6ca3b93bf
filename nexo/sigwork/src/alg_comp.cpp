/*
 * Builds the starting model of one side and the small checks the transfer code shares. The
 * constructor sets default thresholds, slopes, band layout and filter state, consulting only the
 * DSP map for the setting stride that settingAddress later multiplies by the setting number.
 */
#include "sigwork/alg_comp.h"

#include <algorithm>

namespace sigwork {

namespace {

constexpr const char* kAppName = "PelorinApp";
constexpr int kUpperFreq[AlgComp::kChannels] = {437,  687,  937,  1187, 1437, 1687, 1937,
                                                2437, 2937, 3687, 4437, 5437, 6437, 8000};
constexpr int kSettings = 5;
constexpr double kExpThreshold = 46.0, kCompThreshold = 50.0, kInfCThreshold = 95.0, kExpSlope = 1.0;

}  // namespace

AlgComp::AlgComp(int ear) : Program(kAppName, ear) {
    std::copy(std::begin(kUpperFreq), std::end(kUpperFreq), ChannelUpperFreq);
    std::fill(std::begin(ExpTresholds), std::end(ExpTresholds), kExpThreshold);
    std::fill(std::begin(CompTresholds), std::end(CompTresholds), kCompThreshold);
    std::fill(std::begin(InfCTresholds), std::end(InfCTresholds), kInfCThreshold);
    std::fill(std::begin(ExpSlopes), std::end(ExpSlopes), kExpSlope);
    std::fill(std::begin(BandExpTresholds), std::end(BandExpTresholds), kExpThreshold);
    std::fill(std::begin(BandCompTresholds), std::end(BandCompTresholds), kCompThreshold);
    std::fill(std::begin(BandInfCTresholds), std::end(BandInfCTresholds), kInfCThreshold);
    std::fill(std::begin(BandExpSlopes), std::end(BandExpSlopes), kExpSlope);
    // Bands of 4, 4, 3 and 3 channels.
    const int bounds[] = {4, 8, 11};
    // Each bound is the first channel of the next band, so channels 0..3, 4..7, 8..10 and 11..13
    // form the four bands; the counts must stay the differences of these bounds, with 0 and 14 as
    // the ends.
    std::copy(std::begin(bounds), std::end(bounds), BandsBoundFreq);
    const int counts[] = {4, 4, 3, 3};
    std::copy(std::begin(counts), std::end(counts), BandChannelCount);
    LastGainExponent = -1;
    ActivatorLevel = 50;

    // The setting stride; a map without one of the two segments leaves it 0 and says which.
    uint16_t first = 0, second = 0;
    int len = 0;
    char mem = 0;
    // Both look-ups must succeed; with SettingOffset left 0, settingAddress gives the setting-1
    // address for every setting.
    if (locateSegment("SETTING1", first, len, mem) && locateSegment("SETTING2", second, len, mem))
        SettingOffset = static_cast<uint16_t>(second - first);

    // Marked from the start, so the first band transfer sends the band exponent, curves and mask
    // even when no setter ran.
    BandsChanged = 1;
    LCFiltFreq = HCFiltFreq = PeakFiltFCentral = PeakGain = -1;
    PeakFiltQ = 0.0;
    LowCutChanged = HighCutChanged = PeakChanged = 0;
    // Word 0 of a section is its On flag, so all three filters start switched off.
    LowCutCoefs[0] = HighCutCoefs[0] = PeakCoefs[0] = 0.0;
}

AlgComp::AlgComp() : AlgComp(0) {}

AlgComp::~AlgComp() = default;

int AlgComp::acceptSetting(int setting) {
    if (setting >= 1 && setting <= kSettings) return 1;
    SetErrorString(kErrValue);
    return 0;
}

uint16_t AlgComp::settingAddress(uint16_t address, int setting) const {
    // Computed in 32 bits and cut to 16, so an address past 0xFFFF wraps; e.g. address 0x1200,
    // SettingOffset 0x80 and setting 3 give 0x1300.
    return static_cast<uint16_t>(address + (static_cast<uint32_t>(setting) - 1u) * SettingOffset);
}

int AlgComp::memoryCode(char mem) {
    switch (mem) {
    case 'P': return 0;
    case 'X': return 1;
    case 'Y': return 2;
    default: return -1;
    }
}

}  // namespace sigwork
