/*
 * Designs the three biquad sections of a setting at a 16 kHz sample rate, quantises their
 * coefficients to Q1.15 as the DSP takes them, and evaluates a section's gain in dB. It also packs
 * sections into the DSP's word blocks and decodes them back, derives the directional microphone
 * words, and computes the band model's gain from the channel curves plus the three filters. Every
 * FilterSection here keeps an on flag in slot 0 and the halved coefficients b2, b1, b0, -a2, -a1
 * in slots 1 to 5; design, packing, decoding and filterGain all read or write that layout.
 */
#include "filter_design.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "fixed_point.h"

namespace sigwork::detail {

namespace {

constexpr double kSampleRate = 16000.0;
// Quality factor of both the low-cut and the high-cut design; the peaking design takes its own.
constexpr double kCornerQ = 0.8;
constexpr int kHighCutOff = 8000;   // a high-cut filter at this frequency is off
constexpr double kTopFilterFrequency = 7950.0;  // the filters of the model gain stop here
constexpr double kBandStep = 250.0;             // the model gain interpolates in steps of 250 Hz
constexpr double kTopFrequency = 8000.0;
constexpr double kHighestOutput = 107.0;        // dB, lowered by 3 dB a step of agctr

// Read only through delayCode, with the index that directionalWords computes.
constexpr uint16_t kDelayCodes[64] = {
    0x79, 0x79, 0x77, 0x76, 0x75, 0x74, 0x72, 0x71, 0x6A, 0x68, 0x67, 0x66, 0x65, 0x63, 0x62, 0x61,
    0x59, 0x58, 0x57, 0x56, 0x54, 0x53, 0x52, 0x51, 0x49, 0x48, 0x47, 0x45, 0x44, 0x43, 0x42, 0x40,
    0x39, 0x38, 0x36, 0x35, 0x34, 0x33, 0x31, 0x30, 0x29, 0x28, 0x26, 0x25, 0x24, 0x22, 0x21, 0x1A,
    0x19, 0x17, 0x16, 0x15, 0x13, 0x12, 0x11, 0x0A, 0x08, 0x07, 0x06, 0x04, 0x03, 0x02, 0x01, 0x00};

struct Biquad {
    double b0, b1, b2, a0, a1, a2;
};

struct Angle {
    double c, s;
};

Angle angleOf(int frequency) {
    // For example, 4000 Hz gives w = pi/2, so c is 0 and s is 1.
    const double w = 2.0 * std::numbers::pi * frequency / kSampleRate;
    return {std::cos(w), std::sin(w)};
}

// b2/2, b1/2, b0/2, -a2/2, -a1/2 of the filter normalised to a0 = 1, each as the DSP gets it.
FilterSection quantise(const Biquad& f, bool on) {
    // Dividing by 2 * a0 normalises to a0 = 1 and halves in one step. Each value goes through
    // toQ15 and back, so the stored section matches what the DSP receives.
    const double scale = 2.0 * f.a0;
    const double values[5] = {f.b2 / scale, f.b1 / scale, f.b0 / scale, -f.a2 / scale, -f.a1 / scale};
    FilterSection section{};
    section[0] = on ? 1.0 : 0.0;
    for (int k = 0; k < 5; ++k) section[k + 1] = fromQ15(toQ15(values[k]));
    return section;
}

// The low 16 bits of trunc(v); 0 for a value that is not finite.
uint16_t lowWord(double v) {
    // fmod keeps the sign before the two's-complement cast: -1 gives 0xFFFF, and 70000 gives 4464.
    if (!std::isfinite(v)) return 0;
    const double t = std::fmod(std::trunc(v), 65536.0);
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(t)) & 0xFFFFu);
}

// Five coefficients of a section as Q1.15 words.
void putCoefficients(const FilterSection& section, uint16_t* words) {
    for (int k = 0; k < 5; ++k) words[k] = toQ15(section[k + 1]);
}

// Slot 0 takes the raw on word; the five coefficients are converted from Q1.15.
FilterSection takeSection(const uint16_t* words) {
    FilterSection section{};
    section[0] = words[0];
    for (int k = 0; k < 5; ++k) section[k + 1] = fromQ15(words[k + 1]);
    return section;
}

float asFloat(double q) {
    // Beyond the float range the conversion is undefined: such a factor becomes infinite.
    if (std::isfinite(q) && std::fabs(q) > FLT_MAX) return std::signbit(q) ? -HUGE_VALF : HUGE_VALF;
    return static_cast<float>(q);
}

// s and off make the line pass through gain50 at 50 dB input and gain80 at 80 dB. Above
// infThreshold the gain falls one dB per dB, keeping the output flat. Between expThreshold and
// compThreshold the gain holds its compThreshold value, and below expThreshold it falls by
// expSlope per dB. Finally the output is capped at limit, e.g. level 90 with g 25 under limit 107
// gives 17.
double channelGain(const ChannelCurve& c, double level, double limit) {
    const double s = (c.gain80 - c.gain50) / 30.0;
    const double off = 8.0 * c.gain50 / 3.0 - 5.0 * c.gain80 / 3.0;  // the compression line at 0 dB input
    double g;
    if (c.compThreshold <= level && level <= c.infThreshold)
        g = s * level + off;
    else if (level >= c.infThreshold)
        g = s * c.infThreshold + off + c.infThreshold - level;
    else if (c.expThreshold <= level && level <= c.compThreshold)
        g = s * c.compThreshold + off;
    else
        g = s * c.compThreshold + off - c.expSlope * (c.expThreshold - level);
    return g + level > limit ? limit - level : g;
}

}  // namespace

FilterSection designLowCut(int frequency) {
    const auto [c, s] = angleOf(frequency);
    const double alpha = s / (2.0 * kCornerQ);
    // The section is still designed at frequency 0 but is marked off.
    return quantise({(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha}, frequency != 0);
}

FilterSection designHighCut(int frequency) {
    const auto [c, s] = angleOf(frequency);
    const double alpha = s / (2.0 * kCornerQ);
    return quantise({(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha}, frequency != kHighCutOff);
}

FilterSection designPeaking(int frequency, double q, int gain) {
    const auto [c, s] = angleOf(frequency);
    const double alpha = s / (2.0 * q);
    // a is the square root of the linear gain; gain 20 gives a = sqrt(10), about 3.162.
    const double a = std::pow(10.0, gain / 40.0);
    return quantise({1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a}, frequency != 0);
}

double filterGain(const FilterSection& section, double frequency) {
    // The halved, sign-flipped slots are undone here. The squared magnitude is evaluated with phi
    // = 4 sin^2(pi f / fs), so at 0 Hz it reduces to (b0 + b1 + b2)^2 / (1 + a1 + a2)^2.
    if (section[0] == 0.0) return 0.0;
    const double b0 = 2 * section[3], b1 = 2 * section[2], b2 = 2 * section[1];
    const double a1 = -2 * section[5], a2 = -2 * section[4];
    const double sine = std::sin(std::numbers::pi * frequency / kSampleRate);
    const double phi = 4 * sine * sine;
    const double num = (b0 + b1 + b2) * (b0 + b1 + b2) + phi * (b0 * b2 * phi - b1 * (b0 + b2) - 4 * b0 * b2);
    const double den = (1 + a1 + a2) * (1 + a1 + a2) + phi * (a2 * phi - a1 * (1 + a2) - 4 * a2);
    return 10 * std::log10(num) - 10 * std::log10(den);
}

std::array<uint16_t, kFilterBlockWords> filterBlock(const FilterSection& section, int frequency) {
    std::array<uint16_t, kFilterBlockWords> block{};
    // The on flag 1.0 becomes word 1 and 0.0 becomes 0; takeSection reads this word back
    // unconverted.
    block[0] = lowWord(section[0]);
    putCoefficients(section, &block[1]);
    block[6] = static_cast<uint16_t>(frequency);
    return block;
}

std::array<uint16_t, kPeakingBlockWords> peakingBlock(const FilterSection& section, int frequency, int gain, double q) {
    std::array<uint16_t, kPeakingBlockWords> block{};
    const auto head = filterBlock(section, frequency);
    std::copy(head.begin(), head.end(), block.begin());
    block[7] = static_cast<uint16_t>(gain);
    // The quality factor is stored as the bits of a 32-bit float: the low half in word 8 and the
    // high half in word 9.
    const uint32_t bits = std::bit_cast<uint32_t>(asFloat(q));
    block[8] = static_cast<uint16_t>(bits & 0xFFFFu);
    block[9] = static_cast<uint16_t>(bits >> 16);
    return block;
}

// The blocks lie as low-cut in words 0 to 6, peaking in 7 to 16 and high-cut in 17 to 23. The gain
// word is read as signed, so 0xFFF6 gives -10.
FilterSettings decodeFilterBlocks(std::span<const uint16_t, kFilterBlocksWords> words) {
    FilterSettings f;
    f.lowCut = takeSection(&words[0]);
    f.lowCutFrequency = words[6];
    f.peaking = takeSection(&words[7]);
    f.peakingFrequency = words[13];
    f.peakingGain = static_cast<int16_t>(words[14]);
    f.peakingQ = std::bit_cast<float>(static_cast<uint32_t>(words[15]) | static_cast<uint32_t>(words[16]) << 16);
    f.highCut = takeSection(&words[17]);
    f.highCutFrequency = words[23];
    return f;
}

DirectionalWords directionalWords(int directional, int zoom, int delayValue) {
    DirectionalWords w;
    // Directional mode 0 leaves every word at zero, so delayIndex is 0.
    if (directional == 0) return w;
    if (zoom != 0) {
        w.zoom = 1;
        // With zoom, a delay value of 10 gives trunc(19.23) = 19.
        w.delayIndex = std::trunc(delayValue / 0.52);
        return w;
    }
    // A delay value of 10 gives t = 29.41, so the index is 63 - 29 = 34 and the polynomial is
    // taken at x = 58.82.
    const double t = delayValue / 0.34;
    const double x = 2 * t;
    w.step = 6;
    w.delayIndex = 63 - std::trunc(t);
    w.allPass = -7.729243e-08 * x * x * x * x + 1.372555942e-05 * x * x * x - 0.00075071495191 * x * x +
                0.00105105835767 * x + 0.69851213463614;
    return w;
}

// Out-of-range indices give 0 rather than reading past the table.
uint16_t delayCode(int index) { return index >= 0 && index < 64 ? kDelayCodes[index] : 0; }

uint16_t mixerWord(double v) {
    if (!std::isfinite(v)) return 0;
    // v and its remainder modulo 2^18 give words 65536 apart, so the low bits of the remainder
    // serve; the sign of the whole value decides the direction of the truncation.
    const double whole = (v + 1) / 2 * 65535 - 32768;
    const double rest = std::fmod(v, 262144.0);
    // For example, v = 0.5 gives 0.75 * 65535 - 32768 = 16383.25, and the floor gives 0x3FFF.
    const double reduced = (rest + 1) / 2 * 65535 - 32768;
    const double t = std::fmod(whole >= 0 ? std::floor(reduced) : std::ceil(reduced), 65536.0);
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(t)) & 0xFFFFu);
}

double modelGain(std::span<const ChannelCurve, AlgComp::kChannels> channels,
                 std::span<const int, AlgComp::kChannels> upperFrequencies, const FilterSection& lowCut,
                 const FilterSection& highCut, const FilterSection& peaking, double frequency, double level,
                 int agctr) {
    // Each step of agctr lowers the cap by 3 dB; agctr 2 gives 101 dB.
    const double limit = kHighestOutput - 3.0 * agctr;
    double f0 = 0.0;
    // The interpolation base is chosen here: 1234 Hz gives f0 = 1000 and f1 = 1250, anything up to
    // 250 Hz uses 0 and 250, and anything above 7750 Hz uses 7750 and 8000.
    if (frequency > kTopFrequency - kBandStep)
        f0 = kTopFrequency - kBandStep;
    else if (frequency > kBandStep)
        f0 = std::floor(std::trunc(frequency) / kBandStep) * kBandStep;
    const double f1 = f0 + kBandStep;
    auto gainAt = [&](double f) {
        size_t ch = 0;
        while (ch + 1 < channels.size() && upperFrequencies[ch] < f) ++ch;
        return channelGain(channels[ch], level, limit);
    };
    const double g0 = gainAt(f0), g1 = gainAt(f1);
    double g = g0 + (g1 - g0) * (frequency - f0) / kBandStep;
    // The filters are evaluated no higher than 7950 Hz, even for a request up to 8000 Hz.
    const double at = std::min(frequency, kTopFilterFrequency);
    g += filterGain(lowCut, at) + filterGain(highCut, at) + filterGain(peaking, at);
    // The output cap is applied again after the filters are added.
    return g + level > limit ? limit - level : g;
}

}  // namespace sigwork::detail
