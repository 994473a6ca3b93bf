// Words read from an instrument can hold anything: every decoder must take any words without
// harm, and the model rebuilt from them must build gain records and give model gains on a grid.
// The input is a stream of 16-bit words (low byte first), zero once it runs out.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "curve_words.h"
#include "filter_design.h"
#include "fixed_point.h"
#include "sigwork/alg_comp.h"

namespace {

namespace d = sigwork::detail;

class WordStream {
public:
    WordStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint16_t next() {
        uint16_t w = 0;
        if (pos_ < size_) w = data_[pos_++];
        if (pos_ < size_) w = static_cast<uint16_t>(w | data_[pos_++] << 8);
        return w;
    }
    template <size_t N>
    std::array<uint16_t, N> take() {
        std::array<uint16_t, N> a{};
        for (auto& w : a) w = next();
        return a;
    }
    // Any double, NaN and infinities included.
    double real() {
        uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<uint64_t>(next()) << (16 * i);
        return std::bit_cast<double>(bits);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WordStream in(data, size);

    // Gain records and their boundary mask.
    const auto curveWords = in.take<1 + 84>();
    std::array<d::ChannelCurve, 14> channels;
    d::decodeGainRecords(curveWords[0], std::span(curveWords).subspan(1), channels);
    int bounds[3] = {};
    const bool haveBounds = d::bandBoundaries(in.next(), bounds);
    check(!haveBounds || (bounds[0] >= 1 && bounds[0] < bounds[1] && bounds[1] < bounds[2] && bounds[2] <= 13));

    // System shape, calibration, attack and release, channel levels.
    std::array<int, 32> shape{};
    d::decodeSystemShape(in.take<33>(), shape);
    std::array<uint16_t, 33> shapeWords{};
    d::encodeSystemShape(shape, shapeWords);
    for (int i = 0; i < 14; ++i) {
        const int cal = d::calibrationValue(in.next());
        check(cal >= -128 && cal <= 128);
        d::calibrationWord(cal);
        for (double base : {d::kAttackBase, d::kReleaseBase}) d::timeCoefficient(d::coefficientTime(in.next(), base), base);
        const float power = d::channelPower(in.next());
        check(power >= 0 && power <= 255);
    }

    // Filter blocks, and the words made again from them.
    const d::FilterSettings filters = d::decodeFilterBlocks(in.take<24>());
    d::filterBlock(filters.lowCut, filters.lowCutFrequency);
    d::filterBlock(filters.highCut, filters.highCutFrequency);
    d::peakingBlock(filters.peaking, filters.peakingFrequency, filters.peakingGain, filters.peakingQ);

    // Words from any doubles, and the directional microphone's words.
    const double x = in.real();
    d::toQ8(x);
    d::toQ15(x);
    d::mixerWord(x);
    const auto dir = d::directionalWords(static_cast<int16_t>(in.next()), in.next() & 1,
                                         static_cast<int>(static_cast<uint32_t>(in.next()) << 16 | in.next()));
    if (dir.delayIndex >= 0 && dir.delayIndex < 64) d::delayCode(static_cast<int>(dir.delayIndex));
    d::mixerWord(dir.allPass);

    // The model rebuilt from the words: records of the channels and of the bands, gains on a grid.
    sigwork::AlgComp a(0);
    for (int ch = 0; ch < 14; ++ch) {
        const d::ChannelCurve& c = channels[static_cast<size_t>(ch)];
        a.ExpTresholds[ch] = c.expThreshold, a.CompTresholds[ch] = c.compThreshold, a.InfCTresholds[ch] = c.infThreshold;
        a.Gains50[ch] = c.gain50, a.Gains80[ch] = c.gain80, a.CompSlopes[ch] = c.compSlope, a.ExpSlopes[ch] = c.expSlope;
    }
    if (haveBounds) check(a.SetIGCurveBandsFreq(bounds) == 1);
    for (int b = 0; b < 4; ++b) {
        const d::ChannelCurve& c = channels[static_cast<size_t>(b == 0 ? 0 : a.BandsBoundFreq[b - 1])];
        a.BandExpTresholds[b] = c.expThreshold, a.BandCompTresholds[b] = c.compThreshold;
        a.BandInfCTresholds[b] = c.infThreshold, a.BandGains50[b] = c.gain50, a.BandGains80[b] = c.gain80;
        a.BandCompSlopes[b] = c.compSlope, a.BandExpSlopes[b] = c.expSlope;
    }
    a.LowCutCoefs = filters.lowCut, a.HighCutCoefs = filters.highCut, a.PeakCoefs = filters.peaking;
    uint16_t exponent = 0;
    std::array<uint16_t, 84> records{};
    d::buildGainRecords(channels, exponent, records);
    const std::array<d::ChannelCurve, 4> bandCurves = {channels[0], channels[4], channels[8], channels[11]};
    d::buildGainRecords(bandCurves, exponent, std::span(records).first(24));
    for (double f = 0; f <= 8000; f += 250) {
        for (double level = 27; level <= 107; level += 16) {
            double gain = 0;
            check(a.GetGain(f, level, static_cast<int>(f / 1000), gain) == 1);
            check(std::isnan(gain) || gain + level <= 107 - 3 * static_cast<int>(f / 1000) + 1e-9);
        }
    }
    return 0;
}
