// The DSL32V4 stand-in: the project's own plausible values (see dsl32v4.h), not clinical data.
#include "dsl32v4.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns hearing levels into ear and 2-cc coupler SPL, predicts comfort limits, and computes target
// outputs, ten frequency positions at a time. Each exported function first checks for null rows,
// then selectors and row ranges, and on any failure fills its result rows with DSL_NO_VALUE
// through refuse. CalcThreshold and CalcUpperLimit share the predicted transform and
// real-ear-to-coupler helpers. CalcOutput works on ear SPL thresholds of the kind CalcThreshold
// produces, together with maximum outputs. Positions are handled independently, so a missing input
// blanks only its own result.
constexpr int kN = DSL_ROW_LENGTH;

// Predicted HL-to-SPL transforms (tenths of dB) by transducer.
constexpr int16_t kPredictedHt2Spl[DSL_MAX_TRANSDUCER + 1][kN] = {
    {140, 90, 60, 50, 60, 80, 90, 100, 110, 120},  // insert earphone
    {200, 120, 80, 70, 70, 90, 100, 110, 140, 160},  // headphone
    {120, 60, 40, 30, 40, 20, 0, -10, 40, 100},      // sound field
};
// Predicted real-ear-to-coupler differences (tenths of dB) for an adult ear and a BTE.
constexpr int16_t kPredictedRecd[kN] = {40, 50, 60, 70, 80, 90, 100, 110, 120, 130};
// Offsets of the speech spectra on the input level (tenths of dB).
constexpr int16_t kSpectrumOffset[DSL_MAX_SPEECH_SPECTRUM + 1] = {0, 5, 10, 15, 20};

// Smaller ears of young children raise the levels a little.
int ageCorrection(int32_t age) { return age < 6 ? (6 - age) * 5 : 0; }

bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Positions holding DSL_NO_VALUE are skipped, so a missing value never causes a refusal. Exactly
// kN entries are read, so each row must hold at least ten.
bool rowsValid(const int16_t* row, int lo, int hi) {
    for (int i = 0; i < kN; ++i)
        if (row[i] != DSL_NO_VALUE && !inRange(row[i], lo, hi)) return false;
    return true;
}

// Null rows are skipped, which is why CalcOutput can pass nullptr for the second row; the result
// is always 1, the refusal code.
int32_t refuse(int16_t* a, int16_t* b) {
    for (int16_t* row : {a, b})
        if (row) std::fill(row, row + kN, static_cast<int16_t>(DSL_NO_VALUE));
    return 1;
}

// Example: at age 2 the correction is (6-2)*5 = 20 tenths, so an insert earphone at 1000 Hz gives
// 50+20 = 70; from age 6 up the correction is 0.
int predictedHt2Spl(int32_t transducer, int32_t age, int i) { return kPredictedHt2Spl[transducer][i] + ageCorrection(age); }
// Each style step adds 0.5 dB and the age correction counts twice: a BTE at age 2, position 0,
// gives 40+0+40 = 80, while an adult ITE gives 40+15 = 55.
int predictedRecd(int32_t style, int32_t age, int i) { return kPredictedRecd[i] + 5 * style + 2 * ageCorrection(age); }

// Rounds to the nearest tenth and clamps to -990..30000, so the value fits int16_t and can never
// equal DSL_NO_VALUE (-999).
int16_t clampTenths(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -990L, 30000L)); }

}  // namespace

extern "C" int32_t CalcThreshold(int32_t age, int32_t transducer,
                                                                         int32_t ht2spl, int32_t style, int32_t re2cc,
                                                                         const int16_t* levelsHL,
                                                                         const int16_t* ht2splRow,
                                                                         const int16_t* re2ccRow, int16_t* earSPL,
                                                                         int16_t* couplerSPL) {
    if (!levelsHL || !ht2splRow || !re2ccRow || !earSPL || !couplerSPL) return refuse(earSPL, couplerSPL);
    if (!inRange(age, 0, DSL_MAX_AGE) || !inRange(transducer, 0, DSL_MAX_TRANSDUCER) ||
        !inRange(ht2spl, 0, DSL_MAX_HT2SPL) || !inRange(style, 0, DSL_MAX_STYLE) || !inRange(re2cc, 0, DSL_MAX_RE2CC) ||
        !rowsValid(levelsHL, DSL_MIN_LEVEL, DSL_MAX_LEVEL) || !rowsValid(ht2splRow, DSL_MIN_TRANSFORM, DSL_MAX_TRANSFORM) ||
        !rowsValid(re2ccRow, DSL_MIN_TRANSFORM, DSL_MAX_TRANSFORM))
        return refuse(earSPL, couplerSPL);
    for (int i = 0; i < kN; ++i) {
        if (levelsHL[i] == DSL_NO_VALUE) {
            earSPL[i] = couplerSPL[i] = DSL_NO_VALUE;
            continue;
        }
        // Only zero versus non-zero matters for ht2spl, and a missing row value falls back to the
        // predicted transform for that position alone.
        const int t = ht2spl != 0 && ht2splRow[i] != DSL_NO_VALUE ? ht2splRow[i] : predictedHt2Spl(transducer, age, i);
        const int r = re2cc != 0 && re2ccRow[i] != DSL_NO_VALUE ? re2ccRow[i] : predictedRecd(style, age, i);
        // Example: 400 (40 dB HL) at 1000 Hz with an adult insert earphone and a BTE gives t=50
        // and r=70, so ear 450 and coupler 380.
        earSPL[i] = clampTenths(levelsHL[i] + t);
        couplerSPL[i] = clampTenths(levelsHL[i] + t - r);
    }
    return 0;
}

extern "C" int32_t CalcUpperLimit(int32_t age, int32_t transducer,
                                                                          int32_t style, int32_t re2cc,
                                                                          const int16_t* thresholdsHL,
                                                                          const int16_t* re2ccRow,
                                                                          int16_t* upperEarSPL,
                                                                          int16_t* upperCouplerSPL) {
    if (!thresholdsHL || !re2ccRow || !upperEarSPL || !upperCouplerSPL) return refuse(upperEarSPL, upperCouplerSPL);
    if (!inRange(age, 0, DSL_MAX_AGE) || !inRange(transducer, 0, DSL_MAX_TRANSDUCER) ||
        !inRange(style, 0, DSL_MAX_STYLE) || !inRange(re2cc, 0, DSL_MAX_RE2CC) ||
        !rowsValid(thresholdsHL, DSL_MIN_LEVEL, DSL_MAX_LEVEL) ||
        !rowsValid(re2ccRow, DSL_MIN_TRANSFORM, DSL_MAX_TRANSFORM))
        return refuse(upperEarSPL, upperCouplerSPL);
    for (int i = 0; i < kN; ++i) {
        const int hl = thresholdsHL[i];
        if (hl == DSL_NO_VALUE) {
            upperEarSPL[i] = upperCouplerSPL[i] = DSL_NO_VALUE;
            continue;
        }
        // 100 dB HL, rising by half the loss above 40 dB HL, at least 10 dB above the threshold.
        const int upperHL = std::max(1000 + std::max(0, hl - 400) / 2, hl + 100);
        // Always uses the predicted transform, since this function takes no measured HL-to-SPL
        // row.
        const int t = predictedHt2Spl(transducer, age, i);
        const int r = re2cc != 0 && re2ccRow[i] != DSL_NO_VALUE ? re2ccRow[i] : predictedRecd(style, age, i);
        upperEarSPL[i] = clampTenths(upperHL + t);
        upperCouplerSPL[i] = clampTenths(upperHL + t - r);
    }
    return 0;
}

extern "C" int32_t CalcOutput(
    int32_t age, int32_t style, int32_t re2cc, int32_t circuit, int32_t speechSpectrum, int32_t reserved, int32_t ct,
    const int16_t* /*tensRow*/, const int16_t* thresholdEarSPL, const int16_t* maxOutput, const int16_t* inputLevel,
    int16_t* targetOutput, const int16_t* /*r6*/, const int16_t* /*r7*/, const int16_t* /*r8*/) {
    if (!thresholdEarSPL || !maxOutput || !inputLevel || !targetOutput) return refuse(targetOutput, nullptr);
    if (!inRange(age, 0, DSL_MAX_AGE) || !inRange(style, 0, DSL_MAX_STYLE) || !inRange(re2cc, 0, DSL_MAX_RE2CC) ||
        !inRange(circuit, 0, DSL_MAX_CIRCUIT) || !inRange(speechSpectrum, 0, DSL_MAX_SPEECH_SPECTRUM) || reserved != 0 ||
        !inRange(ct, 0, DSL_MAX_CT) || !rowsValid(inputLevel, 0, DSL_MAX_INPUT))
        return refuse(targetOutput, nullptr);
    // ct 0 puts the knee at 400 (40 dB) and ct 5 at 650; as the knee is always below top, the
    // division on the compression branch never has a zero denominator.
    const double knee = 400 + 50 * ct;  // compression threshold, tenths of dB
    const double top = 1000;            // input level at which the output reaches the maximum
    for (int i = 0; i < kN; ++i) {
        const double t = thresholdEarSPL[i];
        const double m = maxOutput[i];
        if (thresholdEarSPL[i] == DSL_NO_VALUE || maxOutput[i] == DSL_NO_VALUE || inputLevel[i] == DSL_NO_VALUE ||
            m < t) {
            targetOutput[i] = DSL_NO_VALUE;
            continue;
        }
        // Speech spectra 0..4 raise the input by 0 to 2 dB.
        const double in = inputLevel[i] + kSpectrumOffset[speechSpectrum];
        double out;
        if (circuit == 1) {
            // Slope 1; at an input of 650 the output lies halfway between threshold and maximum,
            // e.g. t=300, m=1000 gives 650.
            out = t + 0.5 * (m - t) + (in - 650);
        } else {
            const double atKnee = t + 0.3 * (m - t);
            // Example: t=300, m=1000, ct=2 (knee 500) gives atKnee=510. An input of 650 gives
            // 510+490*150/500 = 657; an input of 400 gives 410.
            out = in >= knee ? atKnee + (m - atKnee) * (in - knee) / (top - knee) : atKnee - (knee - in);
        }
        // Inputs above top would overshoot the maximum, so the output is capped at m.
        targetOutput[i] = clampTenths(std::min(out, m));
    }
    return 0;
}
