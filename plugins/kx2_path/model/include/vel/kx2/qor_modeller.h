// The KX2 frequency-response model: the output level (dB) of an instrument at 65 frequencies for
// one input level and program, from its program and configuration blocks and three transducer
// curves; and TGraphBuffer, which caches one curve per input level and answers by frequency.
//
//   TGraphBuffer model(params, config);        // the device's own blocks, by reference
//   model.SetMicrophone(mic); model.SetReceiverLow(low); model.SetReceiverHigh(high);
//   double out = model.ResponseAt(65, program, 1000.0);
//
// The computation runs in long double and stores single-precision curves. Computing sets
// MANF_reserve_2 of the configuration block to 0.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "qor/qor_api.h"

namespace vel::kx2 {

inline constexpr int kPoints = 65;
using Curve = std::array<float, kPoints>;

// The computation grid: 250 * 2^((k - 4) / 12) Hz truncated (198, 210, ... 4000 at 52 ... 8000).
const std::array<int, kPoints>& modelFrequencies();
// The lookup grid of FrequencyIndex.
const std::array<int, kPoints>& lookupFrequencies();

// The settings the model derives from the active program's column and VC_pos.
struct ModelSettings {
    int lowCutSlope = 0;       // dB/octave
    int lowCutCorner = 200;    // Hz
    int highCutIndex = 0;
    int aux2Index = 0;
    int notchIndex = 0;
    int crossover = 1000;      // Hz
    int crossoverRow = 0;
    int lowCrossoverPoint = 20;
    int highCrossoverPoint = 34;
    float lowRatio = 1.0f;
    int lowThreshold = 40;     // dB
    float highRatio = 1.0f;
    int highThreshold = 40;    // dB
    float overallAttenuation = 0;  // dB
    int outputLimit = 1;       // dB; 1 acts as 0
    int preampGain = 0;        // dB
    double volumeAttenuation = 0;  // dB
};

class TQorModeller {
public:
    TQorModeller(TQorParams& params, TQorConfig& config) : params_(params), config_(config) {}
    virtual ~TQorModeller() = default;
    TQorModeller(const TQorModeller&) = delete;
    TQorModeller& operator=(const TQorModeller&) = delete;

    void SetMicrophone(const Curve& curve) { microphone_ = curve; }
    void SetReceiverLow(const Curve& curve) { receiverLow_ = curve; }
    void SetReceiverHigh(const Curve& curve) { receiverHigh_ = curve; }

    // The curve for program (column 0..3) at input level (dB). False when it failed: the failure
    // is reported and curve holds the points stored so far (the others 0), unsmoothed.
    bool Compute(int program, Curve& curve, double inputLevel);

    const ModelSettings& settings() const { return settings_; }
    const Curve& lastRawCurve() const { return lastRaw_; }
    int activeProgram() const { return activeProgram_; }
    static constexpr int kModelKind = 9;

    // Told each failure ("Fehler in Update active Program", "Fehler in GetFrequency Response").
    std::function<void(std::string_view)> onFailure;

private:
    // Reads the settings; false for a program outside the block's columns (settings kept).
    bool Update();
    void fail(std::string_view text) const {
        if (onFailure) onFailure(text);
    }

    TQorParams& params_;
    TQorConfig& config_;
    ModelSettings settings_;
    Curve lastRaw_{};
    Curve microphone_{};
    Curve receiverLow_{};
    Curve receiverHigh_{};
    int activeProgram_ = 0;
};

class TGraphBuffer : public TQorModeller {
public:
    using TQorModeller::TQorModeller;

    void Clear() { cache_.clear(); }
    // The cached curve of that level, else a new computation (the program does not take part in
    // the search).
    void CurveFor(int level, int program, Curve& curve);
    // The first point of the lookup grid whose frequency is at least f; 64 above 8000 Hz.
    static int FrequencyIndex(double frequency);
    double ResponseAt(int level, int program, double frequency);

    size_t cachedLevels() const { return cache_.size(); }
    // Computations run since creation.
    size_t computations() const { return computations_; }

private:
    std::vector<std::pair<int, Curve>> cache_;
    size_t computations_ = 0;
};

}  // namespace vel::kx2
