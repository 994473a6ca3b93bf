// Compressor model: derives the linear and detector-scale register values of a ChipConfig from
// its dB values (RecomputeDerived) and back (RecoverDerived), modelling what the chip's level
// detectors read for the product's test signal; static I/O curves.
#pragma once

#include "keel/pal/band_response.h"
#include "keel/pal/chip_config.h"
#include "keel/pal/compressor_context.h"
#include "vel/com/types.h"

namespace keel::pal {

// flag true: the call prepares a graph (detector modelling only for a sine source).
HRESULT RecomputeDerived(const CompressorContext& ctx, bool flag, ChipConfig& c);
HRESULT RecoverDerived(const CompressorContext& ctx, ChipConfig& c);

// Sets the detector factors; always S_OK (a failed look-up leaves its error information set and
// the factors not yet computed unchanged).
HRESULT ModelCompression(const CompressorContext& ctx, ChipConfig& c);
HRESULT ModelSineDetectors(const CompressorContext& ctx, ChipConfig& c);
HRESULT ModelBroadbandDetectors(const CompressorContext& ctx, ChipConfig& c);

// Chip-scale level of a 0 dB input, in dB.
double LevelOffset(const CompressorContext& ctx, const ChipConfig& c);

// Magnitude of a sine at `levelDb` after the input transducer and input stage: band 0 total,
// 1 low, 2 high.
HRESULT SineBandLevel(const CompressorContext& ctx, const ChipConfig& c, double levelDb, int band,
                      const FrequencyEntry& e, double& out);

// amplitude x response through the input stage; low and high bands only when split.
void BroadbandBandSpectrum(const ChipConfig& c, double amplitude, Complex response, const FrequencyEntry& e,
                           bool split, Complex& total, Complex& low, Complex& high);

// Static gain for a linear input level, and for detector levels.
double StaticGainAtInput(double g, const CompressorChannel& ch);
double StaticGainAtDetector(double det, double squelchDet, const CompressorChannel& ch);

}  // namespace keel::pal
