// FakeCompressorContext: a configurable CompressorContext for tests. Transducer tables are
// flat (one dB value at every frequency) or absent; an absent table fails its look-up with the
// transducer-range error like the product layer does. Every look-up frequency is recorded.
#pragma once

#include <optional>
#include <vector>

#include "keel/pal/compressor_context.h"

namespace keel::testing {

class FakeCompressorContext : public pal::CompressorContext {
public:
    FakeCompressorContext();

    pal::PlatformConfig platform;
    bool modelling = false;
    std::int32_t sourceInputType = pal::kInputSine;
    std::optional<double> microphoneDb;  // flat microphone table
    std::optional<double> altInputDb;    // flat alternative-input table
    std::optional<double> receiverDb;    // flat receiver table
    pal::ResponseTable microphoneResponse;
    pal::ResponseTable altInputResponse;
    mutable std::vector<double> lookups;

    // Fills both response tables with a * (cos phi_k, sin phi_k) of the multi-tone phases.
    void SetFlatResponses(double amplitude);

    const pal::PlatformConfig& Platform() const override { return platform; }
    bool CompressionModelling() const override { return modelling; }
    std::int32_t SourceInputType() const override { return sourceInputType; }
    bool HasMicrophoneTable() const override { return microphoneDb.has_value(); }
    bool HasReceiverTable() const override { return receiverDb.has_value(); }
    HRESULT LookupMicrophone(double f, double& db) const override;
    HRESULT LookupAltInput(double f, double& db) const override;
    double MicrophoneReferenceDb() const override { return microphoneDb.value_or(0.0); }
    double AltInputReferenceDb() const override { return altInputDb.value_or(0.0); }
    double ReceiverReferenceDb() const override { return receiverDb.value_or(0.0); }
    const pal::ResponseTable& MicrophoneResponse() const override { return microphoneResponse; }
    const pal::ResponseTable& AltInputResponse() const override { return altInputResponse; }

private:
    HRESULT lookup(const std::optional<double>& table, double f, double& db) const;
};

}  // namespace keel::testing
