/*
 * Computes the KX2 output curve in dB at 65 grid points for one program column and input level.
 * Update turns that column's fields and VC_pos into ModelSettings through the fixed seven-row
 * tables. Compute then follows the signal: microphone curve, preamp gain and low cut; a split into
 * low and high channels at the crossover, each with its own compression gain blended across the
 * crossover points; then attenuation, per-band corrections, the output limit and the receiver
 * curves, and finally smoothing. The transducer curves start as zeros and are read on every
 * Compute. TGraphBuffer keeps each level's finished curve.
 */
#include "vel/kx2/qor_modeller.h"

#include <cmath>
#include <numbers>

namespace vel::kx2 {

namespace {

using qor::ConfigField;
using qor::ParamField;
using Real = long double;

// Every index table has seven rows; inTable rejects any field value outside 0..6, and a rejected
// value leaves the earlier setting in place.
constexpr int kTableRows = 7;
constexpr int kBands = 11;

constexpr std::array<int, kPoints> kLookup = {
    200,  210,  223,  236,  250,  265,  281,  297,  315,  334,  354,  375,  397,  420,  445,  472,  500,
    530,  561,  595,  630,  667,  707,  749,  794,  841,  891,  944,  1000, 1059, 1122, 1189, 1260, 1335,
    1414, 1498, 1587, 1682, 1782, 1888, 2000, 2119, 2245, 2378, 2520, 2670, 2828, 2997, 3175, 3364, 3564,
    3775, 4000, 4238, 4490, 4757, 5040, 5339, 5657, 5993, 6350, 6727, 7127, 7551, 8000};

constexpr int kLowCutCorners[kTableRows] = {200, 500, 750, 1000, 1500, 2000, 3000};
constexpr float kRatios[kTableRows] = {1.0f, 1.14f, 1.33f, 1.6f, 2.0f, 2.65f, 4.0f};
constexpr int kOutputLimits[kTableRows] = {1, 0, -4, -8, -12, -16, -20};

struct Crossover {
    int hz, lowPoint, highPoint;
};
// The crossover point row with index i has highPoint - lowPoint + 1 weights in kWeights[i], for
// example 34 - 20 + 1 = 15 for 1000 Hz.
constexpr Crossover kCrossovers[kTableRows] = {{1000, 20, 34}, {1500, 30, 41}, {2000, 36, 43}, {2500, 41, 47},
                                               {3000, 44, 49}, {3500, 47, 52}, {7000, 60, 64}};

// Crossover weights from the low to the high crossover point of each row.
const std::vector<float> kWeights[kTableRows] = {
    {0, 0.0833f, 0.167f, 0.25f, 0.333f, 0.417f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.625f, 0.75f, 0.875f, 1},
    {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.5f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1},
    {0, 0.167f, 0.333f, 0.5f, 0.5f, 0.5f, 0.75f, 1},
    {0, 0.25f, 0.5f, 0.5f, 0.667f, 0.833f, 1},
    {0, 0.167f, 0.333f, 0.5f, 0.75f, 1},
    {0, 0.25f, 0.5f, 0.5f, 0.75f, 1},
    {0, 0.5f, 0.25f, 0.5f, 1},
};

struct Band {
    int first, last;
    ParamField gain;
};
// Bands cover grid points first..last inclusive, and neighbours share an end point. Point 32, for
// example, gets half of the EQ1000 correction and half of the EQ1500 correction.
constexpr Band kBandTable[kBands] = {
    {23, 32, ParamField::EQ1000_gain}, {32, 38, ParamField::EQ1500_gain}, {38, 42, ParamField::EQ2000_gain},
    {42, 45, ParamField::EQ2500_gain}, {45, 48, ParamField::EQ3000_gain}, {48, 51, ParamField::EQ3500_gain},
    {51, 53, ParamField::EQ4000_gain}, {53, 55, ParamField::EQ4500_gain}, {55, 57, ParamField::EQ5000_gain},
    {57, 60, ParamField::EQ6500_gain}, {60, 64, ParamField::EQ6500_gain}};

using BandTable = float[kTableRows][kBands];
// Each correction table is indexed by the setting's row and then by the band.
constexpr BandTable kNotch = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},     {0, 0, 0, 0, 0, 0, 0, -10, 0, 0, 0}, {0, 0, 0, 0, 0, 0, -10, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, -10, 0, 0, 0, 0, 0},   {0, 0, 0, 0, -10, 0, 0, 0, 0, 0, 0}, {0, 0, 0, -10, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, -10, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr BandTable kHighCut = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                {0, 0, 0, 0, 0, 0, -0.66f, -2, -3.2f, -4.1f, -6.1f},
                                {0, 0, 0, 0, 0, -3, -5, -7, -9, -10.5f, -13.5f},
                                {0, 0, 0, 0, -4, -7, -9, -11, -13, -14.5f, -17.5f},
                                {0, 0, 0, -5, -8, -11, -13, -15, -17, -18.5f, -21.5f},
                                {0, 0, -5, -9, -12, -15, -17, -19, -21, -22.5f, -25.5f},
                                {0, -4, -9, -13, -16, -19, -21, -23, -25, -26.5f, -29.5f}};
constexpr BandTable kAux2 = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 0, 0, 0, 5, 2, -2.5f, -14, -15, -17},
                             {0, 0, 0, 0, 5, 0, -10, -18, -27, -30, -30},
                             {0, 0, 0, 5, -2.5f, -12, -25, -33, -40, -48, -48},
                             {0, 0, 5, -1.5f, -13, -26, -39, -47, -62, -62, -62},
                             {0, 5, -4, -15, -28, -41, -53, -58, -65, -65, -65},
                             {5, -8, -20, -30, -43, -53, -72, -74, -75, -75, -75}};

bool inTable(int index) { return index >= 0 && index < kTableRows; }

bool finite(Real x) { return std::isfinite(x); }

Real dbToFactor(Real db) { return std::pow(Real(10), db / 20); }

}  // namespace

const std::array<int, kPoints>& modelFrequencies() {
    static const std::array<int, kPoints> grid = [] {
        std::array<int, kPoints> g{};
        for (int k = 0; k < kPoints; ++k)
            g[k] = static_cast<int>(250.0L * std::pow(2.0L, (k - 4) / 12.0L) + 1e-9L);
        return g;
    }();
    return grid;
}

const std::array<int, kPoints>& lookupFrequencies() { return kLookup; }

bool TQorModeller::Update() {
    if (activeProgram_ < 0 || activeProgram_ >= qor::kProgramColumns) {
        fail("Fehler in Update active Program");
        return false;
    }
    const int p = activeProgram_;
    // Reads the field of column p from the program block as an int.
    auto field = [&](ParamField f) { return static_cast<int>(qor::get(params_, f, p)); };
    ModelSettings& s = settings_;
    // A hp_filter_order of 0 gives slope 0, so Compute applies no low cut (n == 0).
    s.lowCutSlope = field(ParamField::hp_filter_order) * 6;
    if (int i = field(ParamField::hp_filter_corner); inTable(i)) s.lowCutCorner = kLowCutCorners[i];
    if (int i = field(ParamField::lp_filter_corner); inTable(i)) s.highCutIndex = i;
    if (int i = field(ParamField::aux2); inTable(i)) s.aux2Index = i;
    if (int i = field(ParamField::feedback_notch); inTable(i)) s.notchIndex = i;
    if (int i = field(ParamField::channel_crossover); inTable(i)) {
        s.crossover = kCrossovers[i].hz;
        s.crossoverRow = i;
        s.lowCrossoverPoint = kCrossovers[i].lowPoint;
        s.highCrossoverPoint = kCrossovers[i].highPoint;
    }
    if (int i = field(ParamField::LC_ratio); inTable(i)) s.lowRatio = kRatios[i];
    // Each threshold step is 5 dB above 40 dB, so a field value of 2 gives 50 dB.
    s.lowThreshold = field(ParamField::LC_threshold) * 5 + 40;
    if (int i = field(ParamField::HC_ratio); inTable(i)) s.highRatio = kRatios[i];
    s.highThreshold = field(ParamField::HC_threshold) * 5 + 40;
    s.overallAttenuation = -static_cast<float>(field(ParamField::matrix_gain));
    if (int i = field(ParamField::MPO_level); inTable(i)) s.outputLimit = kOutputLimits[i];
    const int preamp = field(ParamField::preamp_gain);
    // A preamp field of 0 gives 0 dB; otherwise value 1 gives 12 dB and value 2 gives 15 dB.
    s.preampGain = preamp == 0 ? 0 : preamp * 3 + 9;
    const double volume = qor::get(config_, ConfigField::VC_pos) * -1.5;
    // VC_pos 10 gives -15 dB. A result above 0 dB or below -50 dB (VC_pos 34 gives -51) counts as
    // no attenuation.
    s.volumeAttenuation = volume > 0 || volume < -50 ? 0.0 : volume;
    // Model kind 9 keeps no reserve value.
    qor::set(config_, ConfigField::MANF_reserve_2, 0);
    return true;
}

bool TQorModeller::Compute(int program, Curve& curve, double inputLevel) {
    curve.fill(0.0f);
    activeProgram_ = program;
    if (!Update()) return false;
    const ModelSettings& s = settings_;
    const Real L = inputLevel;
    const Real g = s.preampGain;
    // A is the reference amplitude that turns channel levels into dB before they are compared with
    // the compression thresholds, with +40 as the offset.
    const Real A = 45 * dbToFactor(g);
    const Real twoPi = 2 * std::numbers::pi_v<Real>;
    const Real wc = twoPi * s.crossover;
    const Real wh = twoPi * s.lowCutCorner;
    const int n = s.lowCutSlope / 6;
    // Raising to the 60th power gives a very steep split. At w == wc both channel factors are
    // sqrt(2); well below wc the low channel is 2v and the high channel near 0.
    const Real wc60 = std::pow(wc, Real(60));
    const std::array<int, kPoints>& f = modelFrequencies();

    std::array<Real, kPoints> v{}, gL{}, gH{};
    for (int k = 0; k < kPoints; ++k) {
        const Real w = twoPi * f[k];
        // The microphone curve is taken relative to 74 dB plus the input level. Microphone 0 dB at
        // L = 74 gives t = 1,000,000.
        const Real t = dbToFactor(microphone_[k] - 74 + L) * 1000000;
        const Real u = dbToFactor(g) * t;
        // The low cut has magnitude w^n / sqrt(w^2n + wh^2n), which is about 0.707 (-3 dB) at the
        // corner frequency.
        v[k] = n == 0 ? u : u * std::pow(w, Real(n)) / std::sqrt(std::pow(w, Real(2 * n)) + std::pow(wh, Real(2 * n)));
        const Real w60 = std::pow(w, Real(60));
        const Real low = v[k] * std::sqrt(4 * wc60 / (w60 + wc60));
        const Real high = v[k] * std::sqrt(4 * w60 / (w60 + wc60));
        const Real Ll = 20 * std::log10(low / A) + 40 - s.lowThreshold;
        const Real Lh = 20 * std::log10(high / A) + 40 - s.highThreshold;
        // The gain reduction is (1 - 1/ratio) of the excess over the threshold. Ratio 2 with 10 dB
        // above threshold gives -5 dB.
        gL[k] = Ll > 0 ? -(1 - 1 / Real(s.lowRatio)) * Ll : 0;
        gH[k] = Lh > 0 ? -(1 - 1 / Real(s.highRatio)) * Lh : 0;
        // Nothing has been written to curve yet, so a failure here leaves all 65 points at 0.
        if (!finite(v[k]) || !finite(gL[k]) || !finite(gH[k])) {
            fail("Fehler in GetFrequency Response");
            return false;
        }
    }

    std::array<Real, kPoints> G{};
    const std::vector<float>& weights = kWeights[s.crossoverRow];
    // Below the low point each grid point uses its low-channel gain, and above the high point its
    // high-channel gain. In between, the gain blends from the low channel's gain at the low point
    // to the high channel's gain at the high point. In row 0, point 27 has weight 0.5, the
    // midpoint.
    const Real gLow = gL[s.lowCrossoverPoint], gHigh = gH[s.highCrossoverPoint];
    for (int k = 0; k < kPoints; ++k) {
        if (k >= s.lowCrossoverPoint && k <= s.highCrossoverPoint)
            G[k] = gLow + weights[static_cast<size_t>(k - s.lowCrossoverPoint)] * (gHigh - gLow);
        else
            G[k] = k < s.lowCrossoverPoint ? gL[k] : gH[k];
    }

    const Real attenuation = dbToFactor(Real(s.overallAttenuation) + Real(s.volumeAttenuation));
    // An output-limit setting of 1 is treated as 0 dB, giving a limit of 12,000,000; a setting of
    // -4 gives about 7,570,000.
    const Real limit = dbToFactor(s.outputLimit == 1 ? 0 : s.outputLimit) * 12000000;
    Curve raw{};
    for (int k = 0; k < kPoints; ++k) {
        Real y = dbToFactor(G[k]) * 32 * v[k] * attenuation;
        for (int b = 0; b < kBands; ++b) {
            const Band& band = kBandTable[b];
            if (k < band.first || k > band.last) continue;
            // A band field value of 4 adds 0 dB and each step adds 2.5 dB. The band's sum is
            // capped at +12 dB before halving at the shared end points.
            Real e = Real(kNotch[s.notchIndex][b]) + kHighCut[s.highCutIndex][b] + kAux2[s.aux2Index][b] +
                     2.5L * (qor::get(params_, band.gain, program) - 4);
            if (e > 12) e = 12;
            if (k == band.first || k == band.last) e /= 2;
            y *= dbToFactor(e);
        }
        // This adds a fixed 22 dB (20 * 1.1).
        y *= std::pow(Real(10), Real(1.1));
        if (limit < y) y = limit;
        // The output is in dB relative to 32000, shifted by receiverLow minus 21, then capped by
        // receiverHigh.
        Real o = 20 * std::log10(y / 32000) + receiverLow_[k] - 21;
        if (o > receiverHigh_[k]) o = receiverHigh_[k];
        if (!finite(o)) {
            fail("Fehler in GetFrequency Response");
            return false;
        }
        raw[k] = static_cast<float>(o);
        curve[k] = raw[k];
        lastRaw_[k] = raw[k];
    }

    // Each interior point becomes the mean of its two neighbours, without itself. Points 0 and 64
    // stay raw, and lastRaw_ keeps the unsmoothed values.
    for (int k = 1; k < kPoints - 1; ++k) curve[k] = (raw[k - 1] + raw[k + 1]) / 2;
    return true;
}

// The cache is searched by level alone. On a miss the computed curve is appended whatever Compute
// returned, and computations_ counts only misses.
void TGraphBuffer::CurveFor(int level, int program, Curve& curve) {
    for (const auto& [cached, c] : cache_) {
        if (cached == level) {
            curve = c;
            return;
        }
    }
    ++computations_;
    Compute(program, curve, level);
    cache_.emplace_back(level, curve);
}

// For example, 1000 Hz gives 28, 1001 Hz gives 29 (1059), anything up to 200 Hz gives 0, and
// anything above 8000 Hz gives 64.
int TGraphBuffer::FrequencyIndex(double frequency) {
    for (int k = 0; k < kPoints; ++k)
        if (kLookup[k] >= frequency) return k;
    return kPoints - 1;
}

double TGraphBuffer::ResponseAt(int level, int program, double frequency) {
    Curve curve;
    CurveFor(level, program, curve);
    return curve[FrequencyIndex(frequency)];
}

}  // namespace vel::kx2
