// One form of the compression model: the seven fields of a curve per channel (each channel with
// its own change mark) or per band (with the one mark of the bands).
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "curve_words.h"
#include "sigwork/alg_comp.h"

namespace sigwork::detail {

struct ModelForm {
    std::span<double> exp, comp, inf, gain50, gain80, compSlope, expSlope;
    int* marks;    // per entry, or null
    int* changed;  // the band mark, or null

    void mark(size_t i) const {
        if (marks)
            marks[i] = 1;
        else
            *changed = 1;
    }
    ChannelCurve curve(size_t i) const {
        return {exp[i], comp[i], inf[i], gain50[i], gain80[i], compSlope[i], expSlope[i]};
    }
    // Stores the curve without marking it.
    void store(size_t i, const ChannelCurve& c) const {
        exp[i] = c.expThreshold;
        comp[i] = c.compThreshold;
        inf[i] = c.infThreshold;
        gain50[i] = c.gain50;
        gain80[i] = c.gain80;
        compSlope[i] = c.compSlope;
        expSlope[i] = c.expSlope;
    }
};

inline ModelForm channelForm(AlgComp& a) {
    return {a.ExpTresholds, a.CompTresholds, a.InfCTresholds, a.Gains50, a.Gains80, a.CompSlopes, a.ExpSlopes,
            a.ChannelChanged, nullptr};
}

inline ModelForm bandForm(AlgComp& a) {
    return {a.BandExpTresholds, a.BandCompTresholds, a.BandInfCTresholds, a.BandGains50, a.BandGains80,
            a.BandCompSlopes, a.BandExpSlopes, nullptr, &a.BandsChanged};
}

// The gain records of the first count curves of a form (see buildGainRecords).
inline bool buildFormRecords(const ModelForm& form, size_t count, uint16_t& exponent, std::span<uint16_t> records) {
    std::array<ChannelCurve, AlgComp::kChannels> curves;
    for (size_t i = 0; i < count && i < curves.size(); ++i) curves[i] = form.curve(i);
    return buildGainRecords(std::span(curves).first(std::min(count, curves.size())), exponent, records);
}

}  // namespace sigwork::detail
