// Graph evaluators: the system graph (kind 0, the instrument's output level over frequency for an
// input level) and the crossover graph (kind 1, the band split of the two compressor channels).
// Prol::CreateGraph makes them; the PAL's GraphAdapter fills a configuration and prepares them.
#pragma once

#include <cstdint>

#include "keel/pal/band_response.h"
#include "keel/pal/chip_config.h"
#include "vel/com/types.h"

namespace keel::prol {

class Prol;

inline constexpr int kSystemGraph = 0;
inline constexpr int kCrossoverGraph = 1;

class GraphEvaluator {
public:
    explicit GraphEvaluator(Prol& prol) : prol_(prol) {}
    virtual ~GraphEvaluator() = default;
    GraphEvaluator(const GraphEvaluator&) = delete;
    GraphEvaluator& operator=(const GraphEvaluator&) = delete;

    virtual int Kind() const = 0;

    // The prepared configuration (default-constructed until a Prepare succeeded).
    const pal::ChipConfig& GetConfig() const { return config_; }

    // Derives and checks candidate (RecomputeDerived with the graph flag, ValidateChipConfig)
    // and, when both succeed, makes it the evaluator's configuration together with the levels of
    // the graph. A failure leaves the previous configuration and levels in place.
    HRESULT Prepare(const pal::ChipConfig& candidate);

    // The point at freq; the frequency entry of the last distinct freq is kept, so repeated
    // calls at one frequency compute its trigonometric values once.
    HRESULT CalcPoint(double inputLevel, std::int32_t chan, double freq, double& out);
    // The point at entry index of the graph frequencies (Prol::SetGraphFrequencies).
    HRESULT CalcPointByFreqIndex(double inputLevel, std::int32_t chan, std::int32_t index, double& out);

protected:
    // Levels of the graph from the prepared configuration.
    virtual void PrepareLevels(const pal::ChipConfig& c) = 0;
    virtual HRESULT CalcAt(double inputLevel, std::int32_t chan, const pal::FrequencyEntry& e, double& out) = 0;

    Prol& prol_;
    pal::ChipConfig config_;

private:
    pal::FrequencyEntry cached_{-1.0};
};

// System graph.
class SystemGraphEvaluator final : public GraphEvaluator {
public:
    using GraphEvaluator::GraphEvaluator;
    int Kind() const override { return kSystemGraph; }

    double InputOffset() const { return inputOffset_; }
    double ConverterOffset() const { return converterOffset_; }
    double OutputOffset() const { return outputOffset_; }

protected:
    void PrepareLevels(const pal::ChipConfig& c) override;
    HRESULT CalcAt(double inputLevel, std::int32_t chan, const pal::FrequencyEntry& e, double& out) override;

private:
    double inputOffset_ = 0.0;
    double converterOffset_ = 0.0;
    double outputOffset_ = 0.0;
};

// Crossover graph: chan 0 the low band, 1 the high band.
class CrossoverGraphEvaluator final : public GraphEvaluator {
public:
    using GraphEvaluator::GraphEvaluator;
    int Kind() const override { return kCrossoverGraph; }

protected:
    void PrepareLevels(const pal::ChipConfig&) override {}
    HRESULT CalcAt(double inputLevel, std::int32_t chan, const pal::FrequencyEntry& e, double& out) override;
};

}  // namespace keel::prol
