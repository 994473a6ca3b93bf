// The three filters of a setting (designed here, written by the band transfer, read back), the
// directional microphone and the model gain. The words and the maths are in filter_design.h.
#include <array>
#include <cmath>

#include "filter_design.h"
#include "model_form.h"
#include "sigwork/alg_comp.h"

namespace sigwork {

namespace {

using detail::ChannelCurve;

// Accepted ranges for the setters and GetGain; the low-cut top and the high-cut bottom meet at
// 2000 Hz.
constexpr int kLowCutTop = 2000;
constexpr int kHighCutBottom = 2000;
constexpr int kTopFrequency = 8000;
constexpr double kLowestQ = 0.25, kHighestQ = 25.0;
constexpr int kLowestPeakGain = -40, kHighestPeakGain = 20;
constexpr int kDelayCodes = 64;
constexpr int kHighestActivatorLevel = 90;
constexpr double kLowestInput = 27.0, kHighestInput = 107.0;
constexpr int kHighestAgcoThreshold = 8;

}  // namespace

double AlgComp::FilterGain(const FilterSection& section, double frequency) {
    return detail::filterGain(section, frequency);
}

// The first argument is ignored. Asking for the current frequency returns 1 without redesigning or
// marking a change; otherwise the new section waits in LowCutCoefs until transferFilters sends it.
// Frequency 0 gives an off section.
int AlgComp::SetLowCutFilter(int, int frequency) {
    if (frequency < 0 || frequency > kLowCutTop) {
        SetErrorString(kErrValue);
        return 0;
    }
    if (frequency == LCFiltFreq) return 1;
    LowCutCoefs = detail::designLowCut(frequency);
    LCFiltFreq = frequency;
    LowCutChanged = 1;
    return 1;
}

// 8000 Hz is accepted and designs a section marked off.
int AlgComp::SetHighCutFilter(int, int frequency) {
    if (frequency < kHighCutBottom || frequency > kTopFrequency) {
        SetErrorString(kErrValue);
        return 0;
    }
    if (frequency == HCFiltFreq) return 1;
    HighCutCoefs = detail::designHighCut(frequency);
    HCFiltFreq = frequency;
    HighCutChanged = 1;
    return 1;
}

int AlgComp::SetPeakingFilter(int, int frequency, double q, int gain) {
    // The negated comparison also rejects a NaN quality factor.
    if (frequency < 0 || frequency > kTopFrequency || !(q >= kLowestQ && q <= kHighestQ) || gain < kLowestPeakGain ||
        gain > kHighestPeakGain) {
        SetErrorString(kErrValue);
        return 0;
    }
    // The section is redesigned only when the frequency, Q or gain differs from the cached values.
    if (frequency == PeakFiltFCentral && q == PeakFiltQ && gain == PeakGain) return 1;
    PeakCoefs = detail::designPeaking(frequency, q, gain);
    PeakFiltFCentral = frequency;
    PeakFiltQ = q;
    PeakGain = gain;
    PeakChanged = 1;
    return 1;
}

// The filter's block spans the filter's variable and its mask, which must start 6 words later, and
// their lengths must add up to the block size: 7 words for a filter block and 10 for a peaking
// block. Any other layout fails with kErrVarLayout before anything is written.
int AlgComp::transferFilter(int setting, std::string_view name, std::string_view maskName,
                            std::span<const uint16_t> block) {
    uint16_t address = 0, maskAddress = 0;
    int length = 0, maskLength = 0;
    char mem = 0, maskMem = 0;
    if (!FindDSPVar(name, address, length, mem) || !FindDSPVar(maskName, maskAddress, maskLength, maskMem)) return 0;
    // The block runs from the filter's words into its mask.
    if (maskAddress != static_cast<uint16_t>(address + 6) || length + maskLength != static_cast<int>(block.size())) {
        SetErrorString(kErrVarLayout);
        return 0;
    }
    return DSPWriteBlock(mem, settingAddress(address, setting), static_cast<int>(block.size()), block);
}

int AlgComp::transferFilters(int setting) {
    // With nothing changed the DSP is not touched. Changed filters are sent in the order low-cut,
    // high-cut, peaking. The flags are cleared only after the restart succeeds, so a failure means
    // the next call resends every filter that is still marked.
    if (!LowCutChanged && !HighCutChanged && !PeakChanged) return 1;
    if (LowCutChanged && !transferFilter(setting, "LowCutFilt", "LowCutFilt_Mask", detail::filterBlock(LowCutCoefs, LCFiltFreq)))
        return 0;
    if (HighCutChanged &&
        !transferFilter(setting, "HighCutFilt", "HighCutFilt_Mask", detail::filterBlock(HighCutCoefs, HCFiltFreq)))
        return 0;
    if (PeakChanged && !transferFilter(setting, "PeekingFilt", "PeekingFilt_Mask",
                                       detail::peakingBlock(PeakCoefs, PeakFiltFCentral, PeakGain, PeakFiltQ)))
        return 0;
    // The program takes the new filters in when it restarts.
    if (!stopAndRestart()) return 0;
    LowCutChanged = HighCutChanged = PeakChanged = 0;
    return 1;
}

int AlgComp::ReadFilterParameter(int setting, int& lowCut, int& highCut, int& peakFrequency, double& peakQ,
                                 int& peakGain) {
    uint16_t address = 0;
    int length = 0;
    char mem = 0;
    if (!acceptSetting(setting) || !PLoad() || !FindDSPVar("LowCutFilt", address, length, mem)) return 0;
    std::array<uint16_t, detail::kFilterBlocksWords> words{};
    // The 24 words are read from LowCutFilt onward, so this assumes the peaking and high-cut
    // blocks follow it in that order.
    if (!DSPReadBlock(mem, settingAddress(address, setting), static_cast<int>(words.size()), words)) return 0;
    const detail::FilterSettings f = detail::decodeFilterBlocks(words);
    LowCutCoefs = f.lowCut;
    PeakCoefs = f.peaking;
    HighCutCoefs = f.highCut;
    LCFiltFreq = f.lowCutFrequency;
    HCFiltFreq = f.highCutFrequency;
    PeakFiltFCentral = f.peakingFrequency;
    PeakGain = f.peakingGain;
    PeakFiltQ = f.peakingQ;
    lowCut = LCFiltFreq;
    highCut = HCFiltFreq;
    peakFrequency = PeakFiltFCentral;
    peakQ = PeakFiltQ;
    peakGain = PeakGain;
    // The read values replace the cached sections, so changes that have not been transferred are
    // dropped.
    LowCutChanged = HighCutChanged = PeakChanged = 0;
    return 1;
}

int AlgComp::SetDirectiveHearing(int setting, int directional, int zoom, double mixer1, double mixer2,
                                 int delayValue) {
    if (!acceptSetting(setting)) return 0;
    const detail::DirectionalWords w = detail::directionalWords(directional, zoom, delayValue);
    // The computed delay index, the member ActivatorLevel and both mixers are checked before the
    // program is loaded or anything is written.
    if (!(w.delayIndex >= 0 && w.delayIndex < kDelayCodes) || ActivatorLevel < 0 ||
        ActivatorLevel > kHighestActivatorLevel || !std::isfinite(mixer1) || !std::isfinite(mixer2)) {
        SetErrorString(kErrValue);
        return 0;
    }
    if (!PLoad()) return 0;
    uint16_t address = 0;
    int length = 0;
    char mem = 0;
    if (!FindDSPVar("Zoom1", address, length, mem) || !DSPWriteWord(mem, settingAddress(address, setting), w.zoom))
        return 0;
    // Three consecutive variables of the setting, written as one block from the first.
    using Names = std::array<const char*, 3>;
    // Each of the three names must lie one word after the previous one; the block is written in
    // the memory of the first name.
    auto writeThree = [&](const Names& names, std::span<const uint16_t, 3> values) {
        uint16_t at[3] = {};
        char firstMem = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            char atMem = 0;
            if (!FindDSPVar(names[i], at[i], length, atMem)) return 0;
            if (i == 0) firstMem = atMem;
        }
        if (at[1] != static_cast<uint16_t>(at[0] + 1) || at[2] != static_cast<uint16_t>(at[1] + 1)) {
            SetErrorString(kErrVarLayout);
            return 0;
        }
        return DSPWriteBlock(firstMem, settingAddress(at[0], setting), 3, values);
    };
    const uint16_t mixers[3] = {detail::delayCode(static_cast<int>(w.delayIndex)), detail::mixerWord(mixer1),
                                detail::mixerWord(mixer2)};
    const uint16_t step[3] = {detail::mixerWord(w.allPass), w.step,
                              static_cast<uint16_t>(ActivatorLevel * 256)};  // whole dB in Q8.8
    if (!writeThree(Names{"Delay1", "Mixer1", "Mixer2"}, mixers) ||
        !writeThree(Names{"AllPass01", "DirMicStep", "ActivatorLevel"}, step))
        return 0;
    return stopAndRestart();
}

// Each channel's curve comes from a band chosen by the band bounds. The curve is also stored back
// through the channel form before the model gain is computed.
int AlgComp::GetGain(double Freq, double ILevel, int agctr, double& Gain) {
    if (!(Freq >= 0.0 && Freq <= kTopFrequency && ILevel >= kLowestInput && ILevel <= kHighestInput && agctr >= 0 &&
          agctr <= kHighestAgcoThreshold)) {
        SetErrorString(kErrValue);
        return 0;
    }
    // Every channel takes its band's values.
    const detail::ModelForm channels = detail::channelForm(*this), bands = detail::bandForm(*this);
    std::array<ChannelCurve, kChannels> curves;
    for (int ch = 0; ch < kChannels; ++ch) {
        int band = 0;
        while (band < kBands - 1 && BandsBoundFreq[band] <= ch) ++band;
        curves[ch] = bands.curve(band);
        channels.store(ch, curves[ch]);
    }
    Gain = detail::modelGain(curves, ChannelUpperFreq, LowCutCoefs, HighCutCoefs, PeakCoefs, Freq, ILevel, agctr);
    return 1;
}

}  // namespace sigwork
