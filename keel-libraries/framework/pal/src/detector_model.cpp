// Detector factors: what the chip's detectors read for a 0 dB input of the test signal.
#include <cmath>

#include "keel/pal/compressor_model.h"
#include "keel/pal/compressor_tables.h"
#include "keel/pal/detector_simulation.h"

namespace keel::pal {
namespace {

// Used in place of the reference level when that level is below -50 dB and no microphone table is
// loaded.
constexpr double kReferenceInputDb = 6.558;
// Multiplies every broadband detector factor when an alt-input or microphone response table is in
// use; otherwise the broadband factor is 1.0.
constexpr double kTableScale = 3.162277660336759e-7;

// A channel needs its own band signal when it has its own slow detector or a squelch detector; a
// wideband-only channel without squelch reuses the wideband factor instead.
bool channelNeedsBand(const CompressorChannel& ch) { return !ch.UseWidebandDetector || ch.SquelchEnable; }

}  // namespace

// Gives the input level in dB for the modelled test signal. The platform reference level is used
// unless it is below -50 dB; then the microphone reference is subtracted from it, or
// kReferenceInputDb stands in when there is no table. For KindFlag chips, GainOffset replaces the
// level under GainOverride; otherwise 20 dB is taken off. Example: reference 0 dB, no KindFlag,
// OutputModeU 0 and OutputConstV 0 give 0 + 21 - 18 = 3 dB. Each step of OutputModeU lowers the
// result by 6 dB and each step of OutputConstV raises it by 6 dB.
double LevelOffset(const CompressorContext& ctx, const ChipConfig& c) {
    const PlatformConfig& p = ctx.Platform();
    const double r = p.ReferenceLevel;
    double x = r;
    if (x < -50.0) x = ctx.HasMicrophoneTable() ? r - ctx.MicrophoneReferenceDb() : kReferenceInputDb;
    if (c.KindFlag) {
        if (p.GainOverride) {
            const double g = p.GainOffset;
            x = g;
            if (g < -50.0) x = ctx.HasMicrophoneTable() ? g - ctx.AltInputReferenceDb() : kReferenceInputDb;
        } else {
            x -= 20.0;
        }
    }
    return x + 21.0 - 6.0 * c.OutputModeU - 18.0 + 6.0 * c.OutputConstV;
}

// Gives the linear amplitude a band's detector sees for a sine at e.f. This is the level plus the
// transducer table value at that frequency (alt-input for KindFlag, microphone when present,
// otherwise 0 dB), times the magnitude of each enabled input-stage biquad. Band 0 returns that
// amplitude, and bands 1 and 2 return the low or high crossover output. A failed table look-up
// returns its HRESULT and leaves out unchanged.
HRESULT SineBandLevel(const CompressorContext& ctx, const ChipConfig& c, double levelDb, int band,
                      const FrequencyEntry& e, double& out) {
    double m = 0.0;
    HRESULT hr = S_OK;
    if (c.KindFlag)
        hr = ctx.LookupAltInput(e.f, m);
    else if (ctx.HasMicrophoneTable())
        hr = ctx.LookupMicrophone(e.f, m);
    if (FAILED(hr)) return hr;
    // For example, levelDb 3 and m 3 give 10^(6/20), about 2.0.
    double p = std::pow(10.0, (levelDb + m) / 20.0);
    for (const Biquad& q : c.InputStage)
        if (q.Enabled) p *= BiquadMagnitude(e, q);
    if (band == 0) {
        out = p;
        return S_OK;
    }
    double low = 0.0, high = 0.0;
    CrossoverBandMagnitudes(c.CompressorMode, c.CrossoverCoefficients, e, p, low, high);
    out = band == 1 ? low : high;
    return S_OK;
}

// Complex counterpart of SineBandLevel for one spectrum point. It scales the transducer response
// by amplitude and passes it through the enabled input-stage biquads into total. It splits into
// low and high crossover bands only when split is set; otherwise low and high are left as they
// were.
void BroadbandBandSpectrum(const ChipConfig& c, double amplitude, Complex response, const FrequencyEntry& e,
                           bool split, Complex& total, Complex& low, Complex& high) {
    Complex x = amplitude * response;
    for (const Biquad& q : c.InputStage)
        if (q.Enabled) x *= BiquadResponse(e, q);
    total = x;
    if (split) CrossoverBands(c.CompressorMode, c.CrossoverCoefficients, e, x, low, high);
}

// Sine-input model: one 2 kHz sine feeds the wideband detector and a single-channel chip, while a
// two-channel chip uses one sine per band. Each factor comes from SineDetectorLevel with that
// detector's shift pair.
HRESULT ModelSineDetectors(const CompressorContext& ctx, ChipConfig& c) {
    const double clock = ctx.Platform().ClockHz;
    const double level = LevelOffset(ctx, c);
    HRESULT hr = S_OK;

    if (c.WidebandDetectorEnable || c.ChannelCount == 1) {
        double s = 0.0;
        hr = SineBandLevel(ctx, c, level, 0, MakeFrequencyEntry(2000.0, clock), s);
        if (FAILED(hr)) return hr;
        if (c.WidebandDetectorEnable) c.WidebandDetectorFactor = SineDetectorLevel(s, SlowPair(c.Wideband));
        // Only the first two channels can share the wideband factor.
        for (int i = 0; i < c.ChannelCount && i < 2; ++i)
            if (c.Channels[i].UseWidebandDetector) c.Channels[i].DetectorFactor = c.WidebandDetectorFactor;
        if (c.ChannelCount == 1) {
            CompressorChannel& ch = c.Channels[0];
            if (!ch.UseWidebandDetector) ch.DetectorFactor = SineDetectorLevel(s, SlowPair(ch));
            if (ch.SquelchEnable) ch.SquelchDetectorFactor = SineDetectorLevel(s, SquelchPair(ch));
        }
    }

    if (c.ChannelCount == 2) {
        const double crossover = c.CrossoverHz;
        // These are geometric means: sqrt(125·crossover) for the low band and sqrt(8000·crossover)
        // for the high band. A crossover of 1000 Hz gives about 354 Hz and 2828 Hz.
        const double f[2] = {125.0 * std::sqrt(0.008 * crossover), crossover * std::sqrt(8000.0 / crossover)};
        for (int i = 0; i < 2; ++i) {
            CompressorChannel& ch = c.Channels[i];
            if (!channelNeedsBand(ch)) continue;
            double s = 0.0;
            hr = SineBandLevel(ctx, c, level, i + 1, MakeFrequencyEntry(f[i], clock), s);
            if (FAILED(hr)) return hr;
            if (!ch.UseWidebandDetector) ch.DetectorFactor = SineDetectorLevel(s, SlowPair(ch));
            if (ch.SquelchEnable) ch.SquelchDetectorFactor = SineDetectorLevel(s, SquelchPair(ch));
        }
    }
    return S_OK;
}

// Broadband model. It builds one spectrum of kSpectrumPoints points at 100 Hz steps from the
// transducer response table, plus the two crossover bands when any channel needs them. It then
// runs the time-domain detector simulation on each signal and scales every result by k. Always
// returns S_OK.
HRESULT ModelBroadbandDetectors(const CompressorContext& ctx, ChipConfig& c) {
    const double clock = ctx.Platform().ClockHz;
    const double amplitude = std::pow(10.0, LevelOffset(ctx, c) / 20.0);
    const ResponseTable& response = c.KindFlag ? ctx.AltInputResponse() : ctx.MicrophoneResponse();
    const double k = (c.KindFlag || ctx.HasMicrophoneTable()) ? kTableScale : 1.0;

    bool split = false;
    // split stays false for single-channel chips, so the crossover is never evaluated for them.
    if (c.ChannelCount == 2)
        for (const CompressorChannel& ch : c.Channels) split = split || channelNeedsBand(ch);

    Spectrum total{}, bands[2]{};
    for (int i = 0; i < kSpectrumPoints; ++i) {
        // Point i sits at 100·(i+1) Hz (100 Hz, 200 Hz and so on), so response[i] must hold the
        // table value for that same frequency.
        const FrequencyEntry e = MakeFrequencyEntry(100.0 * (i + 1), clock);
        BroadbandBandSpectrum(c, amplitude, response[i], e, split, total[i], bands[0][i], bands[1][i]);
    }

    if (c.WidebandDetectorEnable || c.ChannelCount == 1) {
        if (c.WidebandDetectorEnable) c.WidebandDetectorFactor = k * SimulateDetector(total, SlowPair(c.Wideband));
        for (int i = 0; i < c.ChannelCount && i < 2; ++i)
            if (c.Channels[i].UseWidebandDetector) c.Channels[i].DetectorFactor = c.WidebandDetectorFactor;
        if (c.ChannelCount == 1) {
            CompressorChannel& ch = c.Channels[0];
            if (!ch.UseWidebandDetector) ch.DetectorFactor = k * SimulateDetector(total, SlowPair(ch));
            if (ch.SquelchEnable) ch.SquelchDetectorFactor = k * SimulateDetector(total, SquelchPair(ch));
        }
    }

    if (c.ChannelCount == 2) {
        for (int i = 0; i < 2; ++i) {
            CompressorChannel& ch = c.Channels[i];
            if (!channelNeedsBand(ch)) continue;
            if (!ch.UseWidebandDetector) ch.DetectorFactor = k * SimulateDetector(bands[i], SlowPair(ch));
            if (ch.SquelchEnable) ch.SquelchDetectorFactor = k * SimulateDetector(bands[i], SquelchPair(ch));
        }
    }
    return S_OK;
}

HRESULT ModelCompression(const CompressorContext& ctx, ChipConfig& c) {
    // Broadband modelling is used for every source type except kInputSine.
    if (ctx.CompressionModelling()) {
        // A failed look-up has set its error information; the result is not passed on.
        if (ctx.SourceInputType() != kInputSine)
            (void)ModelBroadbandDetectors(ctx, c);
        else
            (void)ModelSineDetectors(ctx, c);
        return S_OK;
    }
    // With modelling off, the wideband detector and the first two channels all get a factor of
    // 1.0.
    c.WidebandDetectorFactor = 1.0;
    for (int i = 0; i < c.ChannelCount && i < 2; ++i) {
        c.Channels[i].DetectorFactor = 1.0;
        c.Channels[i].SquelchDetectorFactor = 1.0;
    }
    return S_OK;
}

}  // namespace keel::pal
