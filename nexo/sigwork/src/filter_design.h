// The filters of a setting, the directional microphone words and the model gain, as pure
// functions: biquad designs at 16 kHz quantised to Q1.15, the gain of a section, the DSP filter
// blocks and their decoding, the delay codes and mixer words, and the gain of the band model at a
// frequency and input level.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "curve_words.h"
#include "sigwork/alg_comp.h"

namespace sigwork::detail {

inline constexpr int kFilterBlockWords = 7;
inline constexpr int kPeakingBlockWords = 10;
inline constexpr int kFilterBlocksWords = 24;  // low-cut, peaking, high-cut of one setting

// Sections of the three designs (Q 0.8 for the low-cut and the high-cut filter); On is 0.0 for
// a low-cut frequency of 0, a high-cut frequency of 8000 and a peaking frequency of 0.
FilterSection designLowCut(int frequency);
FilterSection designHighCut(int frequency);
FilterSection designPeaking(int frequency, double q, int gain);

// The gain in dB of a section at frequency (Hz), 0 when it is off.
double filterGain(const FilterSection& section, double frequency);

// On, the five coefficients in Q1.15, the frequency; the peaking block adds the gain and the
// quality factor as a 32-bit float, low half first.
std::array<uint16_t, kFilterBlockWords> filterBlock(const FilterSection& section, int frequency);
std::array<uint16_t, kPeakingBlockWords> peakingBlock(const FilterSection& section, int frequency, int gain, double q);

// The three filters as a setting holds them.
struct FilterSettings {
    FilterSection lowCut{};
    FilterSection peaking{};
    FilterSection highCut{};
    int lowCutFrequency = 0;
    int highCutFrequency = 0;
    int peakingFrequency = 0;
    int peakingGain = 0;
    double peakingQ = 0.0;
};
// The 24 words of a setting's three blocks, low-cut, peaking, high-cut.
FilterSettings decodeFilterBlocks(std::span<const uint16_t, kFilterBlocksWords> words);

// What the directional microphone gets for a mode: the zoom word, the step, the all-pass
// coefficient and the index into the delay codes. delayIndex is kept as computed (it may lie
// outside 0..63, or far outside for large delays).
struct DirectionalWords {
    uint16_t zoom = 0;
    uint16_t step = 0;
    double allPass = 0.0;
    double delayIndex = 0.0;
};
DirectionalWords directionalWords(int directional, int zoom, int delayValue);
// The delay code of an index 0..63.
uint16_t delayCode(int index);
// trunc((v + 1) / 2 * 65535 - 32768), low 16 bits: -1 gives 0x8000, 0 gives 0, +1 gives 0x7FFF.
uint16_t mixerWord(double v);

// The gain in dB of the channel curves at frequency (0..8000 Hz) and input level (dB), output
// limited to 107 - 3 * agctr dB, the three filters added.
double modelGain(std::span<const ChannelCurve, AlgComp::kChannels> channels,
                 std::span<const int, AlgComp::kChannels> upperFrequencies, const FilterSection& lowCut,
                 const FilterSection& highCut, const FilterSection& peaking, double frequency, double level,
                 int agctr);

}  // namespace sigwork::detail
