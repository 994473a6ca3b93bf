// CompressorContext: what the compressor model reads from the product layer that owns it
// (platform configuration, modelling switches, transducer look-ups, response tables).
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "keel/pal/platform_config.h"
#include "vel/com/types.h"

namespace keel::pal {

enum SourceInput : std::int32_t { kInputSine = 0, kInputFlat = 1, kInputSpeechWeighted = 2 };

using ResponseTable = std::array<std::complex<double>, 80>;

class CompressorContext {
public:
    virtual ~CompressorContext() = default;

    virtual const PlatformConfig& Platform() const = 0;
    virtual bool CompressionModelling() const = 0;
    virtual std::int32_t SourceInputType() const = 0;

    // Whether the microphone and receiver tables are set.
    virtual bool HasMicrophoneTable() const = 0;
    virtual bool HasReceiverTable() const = 0;
    // Transducer values in dB at f. A missing table reports the transducer-range error
    // (0x800405EC) through the error information and returns it.
    virtual HRESULT LookupMicrophone(double f, double& db) const = 0;
    virtual HRESULT LookupAltInput(double f, double& db) const = 0;
    // Values at the platform's reference frequency; 0 for an absent table.
    virtual double MicrophoneReferenceDb() const = 0;
    virtual double AltInputReferenceDb() const = 0;
    virtual double ReceiverReferenceDb() const = 0;

    // The 80-point responses of the broadband test signal (tones at 100 (k + 1) Hz).
    virtual const ResponseTable& MicrophoneResponse() const = 0;
    virtual const ResponseTable& AltInputResponse() const = 0;
};

}  // namespace keel::pal
