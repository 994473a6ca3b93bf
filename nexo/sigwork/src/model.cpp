// The compression model: thresholds, expansion ratios, gains at 50 and 80 dB input,
// inf-compression thresholds from an attenuation and the band boundaries. Nothing here talks to
// the instrument; the transfers send what the setters mark.
#include <algorithm>
#include <array>
#include <cmath>

#include "fixed_point.h"
#include "model_form.h"
#include "sigwork/alg_comp.h"

namespace sigwork {

namespace {

// Thresholds are accepted only in 30..100 dB; computed inf-compression thresholds are capped at
// 105 dB and then lowered by an attenuation of at most 18 dB.
constexpr double kLowestThreshold = 30.0;
constexpr double kHighestThreshold = 100.0;
constexpr double kLimitOutput = 105.0;  // dB output of the computed inf-compression thresholds
constexpr double kHighestAttenuation = 18.0;

using detail::bandForm;
using detail::channelForm;
using Form = detail::ModelForm;

// NaN and both infinities fail, so the range tests that follow see only finite numbers.
bool allFinite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// 1, or 0 with 0x743 recorded.
int accepted(AlgComp& a, bool ok) {
    if (ok) return 1;
    a.SetErrorString(kErrValue);
    return 0;
}

// Stores value into the entry when it differs; true when it did.
bool store(double& entry, double value) {
    // Storing an equal value leaves the mark alone, so repeating stored values sends nothing.
    if (entry == value) return false;
    entry = value;
    return true;
}

// Every entry is checked before any is stored, so a rejected call changes nothing; each needs 30
// <= exp <= comp <= inf <= 100, e.g. 40, 55, 90 pass and 40, 35, 90 fail.
bool setThresholds(const Form& f, std::span<const double> exp, std::span<const double> comp,
                   std::span<const double> inf) {
    if (!allFinite(exp) || !allFinite(comp) || !allFinite(inf)) return false;
    for (size_t i = 0; i < exp.size(); ++i) {
        if (!(kLowestThreshold <= exp[i] && exp[i] <= comp[i] && comp[i] <= inf[i] && inf[i] <= kHighestThreshold))
            return false;
    }
    for (size_t i = 0; i < exp.size(); ++i) {
        // An entry whose three thresholds all match the stored ones stays unmarked.
        if (exp[i] == f.exp[i] && comp[i] == f.comp[i] && inf[i] == f.inf[i]) continue;
        f.exp[i] = exp[i];
        f.comp[i] = comp[i];
        f.inf[i] = inf[i];
        f.mark(i);
    }
    return true;
}

enum class Threshold { Expansion, Compression, InfCompression };

// One kind of threshold, within the stored thresholds of the other kinds.
bool setThreshold(const Form& f, Threshold kind, std::span<const double> knees) {
    if (!allFinite(knees)) return false;
    for (size_t i = 0; i < knees.size(); ++i) {
        // The other kinds' stored thresholds bound the new one: expansion lies in 30..comp,
        // compression in exp..inf, inf-compression in comp..100; with comp stored at 55, a new
        // expansion of 60 is refused.
        double low = kLowestThreshold, high = kHighestThreshold;
        switch (kind) {
        case Threshold::Expansion: high = f.comp[i]; break;
        case Threshold::Compression: low = f.exp[i], high = f.inf[i]; break;
        case Threshold::InfCompression: low = f.comp[i]; break;
        }
        if (!(low <= knees[i] && knees[i] <= high)) return false;
    }
    // The chosen span views the stored array itself, so store writes straight into the model.
    const std::span<double> target = kind == Threshold::Expansion ? f.exp
                                     : kind == Threshold::Compression ? f.comp
                                                                      : f.inf;
    for (size_t i = 0; i < knees.size(); ++i) {
        if (store(target[i], knees[i])) f.mark(i);
    }
    return true;
}

bool setExpRatio(const Form& f, std::span<const double> er) {
    // A ratio below 1 is refused; it is stored as the slope ratio - 1, so ratio 2 keeps 1 and
    // GetExpRatio adds 1 back.
    if (!allFinite(er) || std::any_of(er.begin(), er.end(), [](double r) { return r < 1.0; })) return false;
    for (size_t i = 0; i < er.size(); ++i) {
        if (store(f.expSlope[i], er[i] - 1.0)) f.mark(i);
    }
    return true;
}

bool setGains5080(const Form& f, std::span<const double> vals50, std::span<const double> vals80) {
    if (!allFinite(vals50) || !allFinite(vals80)) return false;
    for (size_t i = 0; i < vals50.size(); ++i) {
        // The gain at 50 dB must be at least the gain at 80 dB, so the slope is never positive: 30
        // and 15 give (15 - 30) / 30 = -0.5.
        if (!(vals50[i] >= vals80[i]) || !std::isfinite((vals80[i] - vals50[i]) / 30.0)) return false;
    }
    for (size_t i = 0; i < vals50.size(); ++i) {
        if (vals50[i] == f.gain50[i] && vals80[i] == f.gain80[i]) continue;
        f.gain50[i] = vals50[i];
        f.gain80[i] = vals80[i];
        f.compSlope[i] = (vals80[i] - vals50[i]) / 30.0;
        f.mark(i);
    }
    return true;
}

bool setGains50CR(const Form& f, std::span<const double> vals50, std::span<const double> cr) {
    if (!allFinite(vals50) || !allFinite(cr)) return false;
    for (size_t i = 0; i < vals50.size(); ++i) {
        // Here cr is taken as 1 + slope: gain50 30 with cr 0.5 stores slope -0.5 and gain80 30 +
        // 30 * -0.5 = 15; cr above 1 is refused.
        if (!(cr[i] <= 1.0) || !std::isfinite(vals50[i] + 30.0 * (cr[i] - 1.0))) return false;
    }
    for (size_t i = 0; i < vals50.size(); ++i) {
        const double slope = cr[i] - 1.0;
        if (vals50[i] == f.gain50[i] && slope == f.compSlope[i]) continue;
        f.gain50[i] = vals50[i];
        f.compSlope[i] = slope;
        f.gain80[i] = f.gain50[i] + 30.0 * slope;
        f.mark(i);
    }
    return true;
}

bool calcInfThresholds(const Form& f, std::span<const double> att) {
    std::array<double, AlgComp::kChannels> t{};
    for (size_t i = 0; i < att.size(); ++i) {
        const double s = f.compSlope[i];
        // The slope must exceed -1 so that the divisor 1 + s stays positive.
        if (!std::isfinite(att[i]) || att[i] < 0.0 || att[i] > kHighestAttenuation || !(s > -1.0)) return false;
        // The input level at which the output reaches 105 dB on the compression line.
        t[i] = std::min((kLimitOutput + 50.0 * s - f.gain50[i]) / (1.0 + s), kLimitOutput) - att[i];
        // Example: gain50 40, slope -0.5 gives (105 - 25 - 40) / 0.5 = 80, and attenuation 6 gives
        // 74; a result below the stored compression threshold refuses the whole call.
        if (!std::isfinite(t[i]) || t[i] < f.comp[i]) return false;
    }
    for (size_t i = 0; i < att.size(); ++i) {
        if (store(f.inf[i], t[i])) f.mark(i);
    }
    return true;
}

// Copies from into to, adding add to each value; to must hold at least as many entries as from.
void copyOut(std::span<const double> from, std::span<double> to, double add = 0.0) {
    std::transform(from.begin(), from.end(), to.begin(), [add](double v) { return v + add; });
}

}  // namespace

uint16_t AlgComp::dec2iq(double value, int I, int F) { return detail::dec2iq(value, I, F); }

double AlgComp::iq2dec(uint16_t word, int I, int F) { return detail::iq2dec(word, I, F); }

// Each setter validates through one form; the channel form marks the changed channels, the band
// form sets BandsChanged, and a refusal records kErrValue.
int AlgComp::SetThresholds(ChannelValues exp, ChannelValues comp, ChannelValues infc) {
    return accepted(*this, setThresholds(channelForm(*this), exp, comp, infc));
}
int AlgComp::SetExpTresholds(ChannelValues knees) {
    return accepted(*this, setThreshold(channelForm(*this), Threshold::Expansion, knees));
}
int AlgComp::SetCompTresholds(ChannelValues knees) {
    return accepted(*this, setThreshold(channelForm(*this), Threshold::Compression, knees));
}
int AlgComp::SetInfCTresholds(ChannelValues knees) {
    return accepted(*this, setThreshold(channelForm(*this), Threshold::InfCompression, knees));
}
int AlgComp::SetThresholds_Bands(BandValues exp, BandValues comp, BandValues infc) {
    return accepted(*this, setThresholds(bandForm(*this), exp, comp, infc));
}
int AlgComp::SetExpTresholds_Bands(BandValues knees) {
    return accepted(*this, setThreshold(bandForm(*this), Threshold::Expansion, knees));
}
int AlgComp::SetCompTresholds_Bands(BandValues knees) {
    return accepted(*this, setThreshold(bandForm(*this), Threshold::Compression, knees));
}
int AlgComp::SetInfCTresholds_Bands(BandValues knees) {
    return accepted(*this, setThreshold(bandForm(*this), Threshold::InfCompression, knees));
}

// Getters copy the stored arrays and always return 1.
int AlgComp::GetExpTresholds(ChannelOut knees) const { return copyOut(ExpTresholds, knees), 1; }
int AlgComp::GetCompTresholds(ChannelOut knees) const { return copyOut(CompTresholds, knees), 1; }
int AlgComp::GetInfCTresholds(ChannelOut knees) const { return copyOut(InfCTresholds, knees), 1; }
int AlgComp::GetExpTresholds_Bands(BandOut knees) const { return copyOut(BandExpTresholds, knees), 1; }
int AlgComp::GetCompTresholds_Bands(BandOut knees) const { return copyOut(BandCompTresholds, knees), 1; }
int AlgComp::GetInfCTresholds_Bands(BandOut knees) const { return copyOut(BandInfCTresholds, knees), 1; }

int AlgComp::SetExpRatio(ChannelValues er) { return accepted(*this, setExpRatio(channelForm(*this), er)); }
int AlgComp::SetExpRatio_Bands(BandValues er) { return accepted(*this, setExpRatio(bandForm(*this), er)); }
// The stored slope plus 1 gives back the expansion ratio.
int AlgComp::GetExpRatio(ChannelOut er) const { return copyOut(ExpSlopes, er, 1.0), 1; }
int AlgComp::GetExpRatio_Bands(BandOut er) const { return copyOut(BandExpSlopes, er, 1.0), 1; }

int AlgComp::SetGains5080(ChannelValues vals50, ChannelValues vals80) {
    return accepted(*this, setGains5080(channelForm(*this), vals50, vals80));
}
int AlgComp::SetGains5080_Bands(BandValues vals50, BandValues vals80) {
    return accepted(*this, setGains5080(bandForm(*this), vals50, vals80));
}
int AlgComp::SetGains50CR(ChannelValues vals50, ChannelValues cr) {
    return accepted(*this, setGains50CR(channelForm(*this), vals50, cr));
}
int AlgComp::SetGains50CR_Bands(BandValues vals50, BandValues cr) {
    return accepted(*this, setGains50CR(bandForm(*this), vals50, cr));
}
int AlgComp::GetGains5080(ChannelOut val50, ChannelOut val80) const {
    copyOut(Gains50, val50);
    copyOut(Gains80, val80);
    return 1;
}
int AlgComp::GetGains5080_Bands(BandOut val50, BandOut val80) const {
    copyOut(BandGains50, val50);
    copyOut(BandGains80, val80);
    return 1;
}

int AlgComp::CalcInfCTresholds(ChannelValues att) { return accepted(*this, calcInfThresholds(channelForm(*this), att)); }
int AlgComp::CalcInfCTresholds_Bands(BandValues att) {
    return accepted(*this, calcInfThresholds(bandForm(*this), att));
}

// Boundaries must rise strictly within 1..kChannels - 1, so no band is empty; e.g. 4, 10, 16 give
// band sizes 4, 6, 6 and kChannels - 16.
int AlgComp::SetIGCurveBandsFreq(std::span<const int, kBands - 1> Freq) {
    const auto inRange = [](int channel) { return channel >= 1 && channel <= kChannels - 1; };
    if (!(inRange(Freq[0]) && inRange(Freq[1]) && inRange(Freq[2]) && Freq[0] < Freq[1] && Freq[1] < Freq[2]))
        return accepted(*this, false);
    std::copy(Freq.begin(), Freq.end(), BandsBoundFreq);
    BandChannelCount[0] = Freq[0];
    BandChannelCount[1] = Freq[1] - Freq[0];
    BandChannelCount[2] = Freq[2] - Freq[1];
    BandChannelCount[3] = kChannels - Freq[2];
    // The mark is set even when the boundaries equal the stored ones.
    BandsChanged = 1;
    return 1;
}

int AlgComp::ReadIGCurveBandsFreq(std::span<int, kBands - 1> Freq) const {
    std::copy(std::begin(BandsBoundFreq), std::end(BandsBoundFreq), Freq.begin());
    return 1;
}

}  // namespace sigwork
