/*
 * Converts between SystemConfig settings and the ChipConfig register image in both directions.
 * BuildChipConfig packs a 32-byte header, sets the output stage, designs the filters at
 * ClockHz/64, fills both compressor channels and the output section, and returns at the first
 * failure with c partly filled. ChipConfigToSystem and DecodeHeader read the same bit layouts
 * back. Biquad coefficients cross between the two forms as Q14 fixed point, and filter descriptors
 * are packed 32 bits per slot into FilterImage.
 */
#include "keel/pal/chip_image.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "keel/bits/bit_array.h"
#include "keel/pal/filter_design.h"
#include "keel/pal/pal_errors.h"

namespace keel::pal {
namespace {

constexpr int kHeaderRevision = 2;
constexpr double kOutputOffsetDb = 18.0;
// Output-stage values used when the platform has no IoStage override. They are the same values the
// ChipConfig constructor sets.
constexpr std::int32_t kDefaultOutputStage[kIoStageValues] = {15, 5, 3, 9, 4, 583, 1642, 4125, 207, 583, 1642};

// Scales by 2^14 and truncates toward zero: 0.5 gives 8192 and -1.25 gives -20480. NaN becomes 0,
// and values past the int32 range saturate.
std::int32_t toQ14(double x) {
    const double v = std::trunc(x * 16384.0);
    // v == v is false only for NaN.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Adds 2 and caps the result at 15: 3 gives 5 and 14 gives 15.
std::int32_t plus2Capped(std::int32_t v) { return std::min(v + 2, 15); }

// Gain priority is explicit GainDb, then platform ReferenceLevel minus GainOffset, else 20 dB. The
// value is clamped to the signed 8-bit range. The unrounded clamped gain goes to filter design
// through clamped, and the truncated integer goes to the header: -3.7 yields -3 in the header and
// -3.7 for design.
std::int32_t headerGain(const SystemConfig& s, const PlatformConfig& p, double& clamped) {
    double g = 20.0;
    if (s.ExplicitGainFlag)
        g = s.GainDb;
    else if (p.GainOverride)
        g = static_cast<double>(p.ReferenceLevel) - static_cast<double>(p.GainOffset);
    if (!(g == g)) g = 0.0;
    g = std::clamp(g, -128.0, 127.0);
    clamped = g;
    return static_cast<std::int32_t>(std::trunc(g));
}

// The bit layout here must stay in step with readHeader. The gain occupies bits 26..33 as 8-bit
// two's complement and is sign-extended on read.
void writeHeader(const SystemConfig& s, std::int32_t gain, std::uint8_t image[32]) {
    BitArray bits;
    bits.Field(0, 7).SetValue(1);
    bits.Field(8, 17).SetValue(kHeaderRevision);
    bits.Field(18, 25).SetValue(s.ConfigKind);
    bits.Field(26, 33).SetValue(gain);
    bits.Field(34, 41).SetValue(s.HeaderValueA);
    bits.Field(42, 49).SetValue(s.HeaderValueB);
    bits.Field(50, 50).SetValue(s.HeaderFlagC);
    bits.Field(51, 51).SetValue(s.ExplicitGainFlag);
    bits.Field(52, 52).SetValue(s.HeaderFlagD);
    bits.Field(53, 55).SetValue(s.HeaderValueE);
    bits.Field(56, 58).SetValue(s.HeaderValueF);
    bits.ToBytes(image, 32);
}

struct Header {
    std::int32_t revision, kind, gain, valueA, valueB, flagC, explicitGain, flagD, valueE, valueF;
};

// Bits 0..7 are not read back. Zero in field A or B decodes as 25 or 37.
Header readHeader(const std::uint8_t image[32]) {
    BitArray bits;
    bits.FromBytes(image, 32);
    Header h;
    h.revision = static_cast<std::int32_t>(bits.Field(8, 17).Value());
    h.kind = static_cast<std::int32_t>(bits.Field(18, 25).Value());
    h.gain = SignExtend(bits.Field(26, 33).Value(), 8);
    h.valueA = static_cast<std::int32_t>(bits.Field(34, 41).Value());
    h.valueB = static_cast<std::int32_t>(bits.Field(42, 49).Value());
    h.flagC = static_cast<std::int32_t>(bits.Field(50, 50).Value());
    h.explicitGain = static_cast<std::int32_t>(bits.Field(51, 51).Value());
    h.flagD = static_cast<std::int32_t>(bits.Field(52, 52).Value());
    h.valueE = static_cast<std::int32_t>(bits.Field(53, 55).Value());
    h.valueF = static_cast<std::int32_t>(bits.Field(56, 58).Value());
    if (h.valueA == 0) h.valueA = 25;
    if (h.valueB == 0) h.valueB = 37;
    return h;
}

// HeaderFlagC chooses between two output-stage settings. The flagged setting adds an 18 dB level
// offset, which buildOutput adds to WidebandGainDb and ChipConfigToSystem subtracts again.
// KindFlag is 1 only for kinds 3 and 5.
void setOutputStage(const SystemConfig& s, const PlatformConfig& p, ChipConfig& c) {
    const bool flagC = s.HeaderFlagC != 0;
    c.KindFlag = (s.ConfigKind == 3 || s.ConfigKind == 5) ? 1 : 0;
    c.OutputMode = flagC ? 3 : 0;
    c.OutputModeU = flagC ? 3 : 0;
    c.OutputModeAlt = flagC ? 0 : 3;
    c.OutputLevelOffsetDb = flagC ? kOutputOffsetDb : 0.0;
    const std::int32_t* values = p.IoStageOverride ? p.IoStage : kDefaultOutputStage;
    std::copy(values, values + kIoStageValues, c.OutputStage);
}

// Filter slots 3..7 land in the named bank sections.
template <class Config>
auto* bankSlot(Config& c, int descriptor) {
    // Any descriptor other than 3..6 falls through to postAGCo2.
    switch (descriptor) {
        case 3: return &c.preAGCo2;
        case 4: return &c.preAGCo3;
        case 5: return &c.preAGCo4;
        case 6: return &c.postAGCo1;
        default: return &c.postAGCo2;
    }
}

// Slots 0 and 1 go to DesignInputStage, slot 2 is the high cut in preAGCo1, and slots 3 onward go
// to the bank sections. Type 7 copies the RawBiquads coefficients instead of designing. On a
// failure FilterImage is left unpacked.
HRESULT buildFilters(const SystemConfig& s, ChipConfig& c, double fs, double gain) {
    InputStageRequest request;
    request.kind = s.ConfigKind;
    request.indexA = s.HeaderValueA;
    request.indexB = s.HeaderValueB;
    request.gainDb = gain;
    request.fs = fs;
    request.descriptors = s.FilterDescriptors;
    request.raw = s.RawBiquads;
    HRESULT hr = DesignInputStage(request, c.InputStage);
    if (FAILED(hr)) return hr;

    const FilterDescriptor& highCut = s.FilterDescriptors[2];
    if (highCut.Type == 7) {
        c.preAGCo1 = RawToBiquad(s.RawBiquads[2]);
        // A raw high cut is always enabled. A designed one is enabled only when DesignHighCut
        // reports that it designed a filter.
        c.preAGCo1.Enabled = 1;
    } else {
        bool designed = false;
        hr = DesignHighCut(highCut, fs, c.preAGCo1, designed);
        if (FAILED(hr)) return hr;
        if (designed) c.preAGCo1.Enabled = 1;
    }

    for (int i = 3; i < kFilterSlots; ++i) {
        const FilterDescriptor& d = s.FilterDescriptors[i];
        Biquad& slot = *bankSlot(c, i);
        if (d.Type == 7) {
            slot = RawToBiquad(s.RawBiquads[i]);
        } else {
            hr = DesignFilter(d, fs, slot);
            if (FAILED(hr)) return hr;
        }
        // Any nonzero type, raw or designed, enables the slot. For type 0, Enabled keeps whatever
        // DesignFilter left.
        if (d.Type != 0) slot.Enabled = 1;
    }

    // Slots with type 0 are packed as 32 zero bits, which UnpackFilterDescriptor decodes as its
    // fixed defaults.
    for (int i = 0; i < kFilterSlots; ++i)
        PackFilterDescriptor(c.FilterImage, i, s.FilterDescriptors[i].Type != 0 ? &s.FilterDescriptors[i] : nullptr);
    return S_OK;
}

// in is non-const because Ratio is raised to at least 1e-6 in the caller's settings; the negated
// test also catches NaN. Slope = 1/ratio - 1, so ratio 2 gives -0.5 and ratio 1 gives 0. Any ratio
// of 100 or more gives exactly -1.
HRESULT buildChannel(ChannelSettings& in, CompressorChannel& ch) {
    ch.FastAttack = in.FastAttack;
    ch.FastRelease = in.FastRelease;
    ch.SlowAttack = in.SlowAttack;
    ch.SlowRelease = in.SlowRelease;
    ch.SlowAttackPlus2 = plus2Capped(in.SlowAttack);
    ch.SlowReleasePlus2 = plus2Capped(in.SlowRelease);
    ch.ChannelActive = 1;
    ch.LowerThreshold = in.LowerThreshold;
    ch.UpperThreshold = in.UpperThreshold;
    ch.LowGain = in.LowGain;
    ch.UpperGain = in.UpperGain;
    ch.SquelchLevel = in.SquelchLevel;
    ch.SquelchAttack = in.SquelchAttack;
    ch.SquelchRelease = in.SquelchRelease;
    ch.UseWidebandDetector = in.ChannelFlagB;
    // Squelch stays off when its level is -120 dB or lower.
    ch.SquelchEnable = in.SquelchLevel > -120.0 ? in.ChannelFlagA : 0;
    if (!(in.Ratio >= 1e-6)) in.Ratio = 1e-6;
    ch.Slope = in.Ratio >= 100.0 ? -1.0 : 1.0 / in.Ratio - 1.0;

    // CurveMode picks which curve parameter is derived from the other three. Mode 1 derives the
    // upper threshold, 2 the low gain, 3 the upper gain and 4 the slope; any other mode fails. For
    // example, in mode 1 with lower -40, low gain 10, upper gain 0 and slope -0.5, upper = -40 +
    // (0-10)/-0.5 = -20.
    switch (in.CurveMode) {
        case 1:
            ch.UpperThreshold = ch.Slope == 0.0 ? ch.LowerThreshold
                                                : ch.LowerThreshold + (ch.UpperGain - ch.LowGain) / ch.Slope;
            break;
        case 2:
            ch.LowGain = ch.UpperGain - (ch.UpperThreshold - ch.LowerThreshold) * ch.Slope;
            break;
        case 3:
            ch.UpperGain = ch.LowGain + (ch.UpperThreshold - ch.LowerThreshold) * ch.Slope;
            break;
        case 4:
            ch.Slope = ch.UpperThreshold == ch.LowerThreshold
                           ? 0.0
                           : (ch.UpperGain - ch.LowGain) / (ch.UpperThreshold - ch.LowerThreshold);
            break;
        default:
            return ReportPalError(PalError::NotEnoughIoParameters);
    }
    return S_OK;
}

// Must run after setOutputStage, because it reads OutputLevelOffsetDb. Volume is forced to 0 dB
// under external volume control, and the limiter is enabled only for levels at or below 0 dB. The
// 0.999999999 factor keeps a 0 dB ceiling just below 1.0.
void buildOutput(const SystemConfig& s, ChipConfig& c) {
    c.VolumeConstantOne = 1;
    c.ExternalVolumeControl = s.ExternalVolumeControl;
    c.VolumeControlDb = s.ExternalVolumeControl == 0 ? s.VolumeControlDb : 0.0;
    c.WidebandGainDb = s.WidebandGainDb + c.OutputLevelOffsetDb;
    c.LimiterEnable = s.LimiterLevelDb <= 0.0 ? s.LimiterEnable : 0;
    c.LimiterLevelDb = s.LimiterLevelDb;
    c.Limiter.FastAttack = s.LimiterFastAttack;
    c.Limiter.FastRelease = s.LimiterFastRelease;
    c.Limiter.SlowAttack = s.LimiterSlowAttack;
    c.Limiter.SlowRelease = s.LimiterSlowRelease;
    c.Limiter.SlowAttackPlus2 = plus2Capped(s.LimiterSlowAttack);
    c.Limiter.SlowReleasePlus2 = plus2Capped(s.LimiterSlowRelease);
    c.OutputCeiling = std::pow(10.0, s.OutputCeilingDb / 20.0) * 0.999999999;
    c.OutputCeilingNeg = -c.OutputCeiling;
    c.Tones[0].FrequencyHz = s.ToneFrequencyHz;
    c.Tones[0].LevelDb = s.ToneLevelDb;
    c.Tones[1].FrequencyHz = s.MemoryToneFrequencyHz;
    c.Tones[1].LevelDb = s.MemoryToneLevelDb;
    c.Block8SourceFlag = 1;
    c.Block8StoredValue = 10000;
    c.Block8StoredBit = 1;
}

}  // namespace

// A 2048000 Hz clock gives 32000 Hz, and 1536000 Hz gives 24000 Hz.
double FilterSampleRate(const PlatformConfig& p) { return static_cast<double>(p.ClockHz) / 64.0; }

// The header gain is computed first because its clamped value feeds filter design. Both channels
// are built whatever ChannelMode is. s is non-const because buildChannel may raise a channel's
// Ratio.
HRESULT BuildChipConfig(SystemConfig& s, ChipConfig& c, const PlatformConfig& p) {
    const double fs = FilterSampleRate(p);

    double gain = 0.0;
    writeHeader(s, headerGain(s, p, gain), c.HeaderImage);
    setOutputStage(s, p, c);

    HRESULT hr = buildFilters(s, c, fs, gain);
    if (FAILED(hr)) return hr;

    c.ChannelMode = s.ChannelMode;
    c.CompressorMode = s.CompressorModeSelect;
    // Only ChannelMode 0 is single-channel; any other value gives 2.
    c.ChannelCount = s.ChannelMode == 0 ? 1 : 2;
    c.CrossoverHz = static_cast<float>(s.CrossoverHz);
    c.WidebandDetectorEnable = s.HeaderFlagD != 0 ? 1 : 0;
    c.Wideband.FastAttack = s.WidebandFastAttack;
    c.Wideband.FastRelease = s.WidebandFastRelease;
    c.Wideband.SlowAttack = s.WidebandSlowAttack;
    c.Wideband.SlowRelease = s.WidebandSlowRelease;
    c.Wideband.SlowAttackPlus2 = plus2Capped(s.WidebandSlowAttack);
    c.Wideband.SlowReleasePlus2 = plus2Capped(s.WidebandSlowRelease);

    for (int i = 0; i < 2; ++i) {
        hr = buildChannel(s.Channels[i], c.Channels[i]);
        if (FAILED(hr)) return hr;
    }
    buildOutput(s, c);
    return S_OK;
}

// GainDb comes from the header integer, so any fractional gain is lost on the round trip.
void ChipConfigToSystem(const ChipConfig& c, SystemConfig& s) {
    const Header h = readHeader(c.HeaderImage);
    s.ConfigKind = h.kind;
    s.GainDb = h.gain;
    s.HeaderValueA = h.valueA;
    s.HeaderValueB = h.valueB;
    // Headers older than revision 2 have no usable flag C, so it is inferred from OutputMode.
    s.HeaderFlagC = h.revision < kHeaderRevision ? (c.OutputMode > 1 ? 1 : 0) : h.flagC;
    s.ExplicitGainFlag = h.explicitGain;
    s.HeaderFlagD = h.flagD;
    s.HeaderValueE = h.valueE;
    s.HeaderValueF = h.valueF;

    for (int i = 0; i < kFilterSlots; ++i) s.FilterDescriptors[i] = UnpackFilterDescriptor(c.FilterImage, i);
    // An unused slot decodes with a default QIndex, and slot 0 then has it reset to 0.
    if (s.FilterDescriptors[0].Type == 0) s.FilterDescriptors[0].QIndex = 0;

    s.RawBiquads[0] = BiquadToRaw(c.InputStage[0]);
    s.RawBiquads[1] = BiquadToRaw(c.InputStage[1]);
    s.RawBiquads[2] = BiquadToRaw(c.preAGCo1);
    for (int i = 3; i < kFilterSlots; ++i) s.RawBiquads[i] = BiquadToRaw(*bankSlot(c, i));

    s.CompressorModeSelect = c.CompressorMode;
    s.ChannelMode = c.ChannelMode;
    s.CrossoverHz = c.CrossoverHz;
    s.WidebandFastAttack = c.Wideband.FastAttack;
    s.WidebandFastRelease = c.Wideband.FastRelease;
    s.WidebandSlowAttack = c.Wideband.SlowAttack;
    s.WidebandSlowRelease = c.Wideband.SlowRelease;
    for (int i = 0; i < 2; ++i) {
        const CompressorChannel& ch = c.Channels[i];
        ChannelSettings& out = s.Channels[i];
        out.FastAttack = ch.FastAttack;
        out.FastRelease = ch.FastRelease;
        out.SlowAttack = ch.SlowAttack;
        out.SlowRelease = ch.SlowRelease;
        out.LowerThreshold = ch.LowerThreshold;
        out.UpperThreshold = ch.UpperThreshold;
        out.LowGain = ch.LowGain;
        out.UpperGain = ch.UpperGain;
        out.SquelchLevel = ch.SquelchLevel;
        out.SquelchAttack = ch.SquelchAttack;
        out.SquelchRelease = ch.SquelchRelease;
        out.ChannelFlagA = ch.SquelchEnable;
        out.ChannelFlagB = ch.UseWidebandDetector;
        // A slope of -1 (or a decoded value below it) stands for the largest ratio.
        out.Ratio = ch.Slope <= -1.0 ? 100.0 : 1.0 / (ch.Slope + 1.0);
    }

    s.ExternalVolumeControl = c.ExternalVolumeControl;
    s.VolumeControlDb = c.VolumeControlDb;
    // Removes the 18 dB offset that buildOutput added under flag C.
    s.WidebandGainDb = c.WidebandGainDb - (s.HeaderFlagC ? kOutputOffsetDb : 0.0);
    s.LimiterEnable = c.LimiterEnable;
    s.LimiterLevelDb = c.LimiterLevelDb;
    s.LimiterFastAttack = c.Limiter.FastAttack;
    s.LimiterFastRelease = c.Limiter.FastRelease;
    s.LimiterSlowAttack = c.Limiter.SlowAttack;
    s.LimiterSlowRelease = c.Limiter.SlowRelease;
    // Capping at -1e-6 keeps the log finite, giving a -120 dB floor. For example, -0.5 gives about
    // -6.02 dB.
    const double negative = std::min(c.OutputCeilingNeg, -1e-6);
    s.OutputCeilingDb = 20.0 * std::log10(std::abs(negative));
    s.ToneFrequencyHz = c.Tones[0].FrequencyHz;
    s.ToneLevelDb = c.Tones[0].LevelDb;
    s.MemoryToneFrequencyHz = c.Tones[1].FrequencyHz;
    s.MemoryToneLevelDb = c.Tones[1].LevelDb;
    s.Undecoded = 0;
}

// Redesigns the input stage from the decoded header and the first three descriptors, writing into
// c.InputStage. raw is a local copy, so that overwrite does not change the design's input.
HRESULT DecodeHeader(ChipConfig& c, const PlatformConfig& p) {
    const Header h = readHeader(c.HeaderImage);
    FilterDescriptor descriptors[3];
    for (int i = 0; i < 3; ++i) descriptors[i] = UnpackFilterDescriptor(c.FilterImage, i);
    const RawBiquad raw[2] = {BiquadToRaw(c.InputStage[0]), BiquadToRaw(c.InputStage[1])};

    InputStageRequest request;
    request.kind = h.kind;
    request.indexA = h.valueA;
    request.indexB = h.valueB;
    request.gainDb = h.gain;
    request.fs = FilterSampleRate(p);
    request.descriptors = descriptors;
    request.raw = raw;
    return DesignInputStage(request, c.InputStage);
}

// Nonzero ClockSelect selects a 1536000 Hz clock; zero selects 2048000 Hz.
void ApplyPlatformOverrides(const SystemConfig& s, PlatformConfig& p) {
    p.ClockSelect = s.ClockSelect;
    p.ClockHz = s.ClockSelect ? 1536000.0f : 2048000.0f;
    p.PlatformValueA = s.PlatformValueA;
    p.PlatformValueB = s.PlatformValueB;
}

void PlatformToSystem(const PlatformConfig& p, SystemConfig& s) {
    s.ClockSelect = p.ClockSelect;
    s.PlatformValueA = p.PlatformValueA;
    s.PlatformValueB = p.PlatformValueB;
}

// Precision below 1/16384 is lost. A0 is not stored, and RawToBiquad sets it back to 1.
RawBiquad BiquadToRaw(const Biquad& q) {
    RawBiquad r;
    r.Enabled = q.Enabled;
    r.B0 = toQ14(q.B0);
    r.B1 = toQ14(q.B1);
    r.B2 = toQ14(q.B2);
    r.A1 = toQ14(q.A1);
    r.A2 = toQ14(q.A2);
    return r;
}

Biquad RawToBiquad(const RawBiquad& r) {
    Biquad q;
    q.Enabled = r.Enabled;
    q.B0 = r.B0 / 16384.0;
    q.B1 = r.B1 / 16384.0;
    q.B2 = r.B2 / 16384.0;
    q.A0 = 1.0;
    q.A1 = r.A1 / 16384.0;
    q.A2 = r.A2 / 16384.0;
    return q;
}

// Each slot is 32 bits starting at bit 32*index: type 0..3, order 4..7, frequency 8..15, gain
// 16..22, Q 23..27, and bits 28..31 zero. The whole image is read and rewritten, so other slots
// are kept. An out-of-range index is ignored.
void PackFilterDescriptor(std::uint8_t image[32], int index, const FilterDescriptor* d) {
    if (index < 0 || index >= kFilterSlots) return;
    BitArray bits;
    bits.FromBytes(image, 32);
    const int base = 32 * index;
    if (d == nullptr) {
        bits.Field(base, base + 31).SetValue(0);
    } else {
        bits.Field(base, base + 3).SetValue(d->Type);
        bits.Field(base + 4, base + 7).SetValue(d->Order);
        bits.Field(base + 8, base + 15).SetValue(d->FrequencyIndex);
        bits.Field(base + 16, base + 22).SetValue(d->GainIndex);
        bits.Field(base + 23, base + 27).SetValue(d->QIndex);
        bits.Field(base + 28, base + 31).SetValue(0);
    }
    bits.ToBytes(image, 32);
}

FilterDescriptor UnpackFilterDescriptor(const std::uint8_t image[32], int index) {
    FilterDescriptor d;
    if (index < 0 || index >= kFilterSlots) return d;
    BitArray bits;
    bits.FromBytes(image, 32);
    const int base = 32 * index;
    d.Type = static_cast<std::int32_t>(bits.Field(base, base + 3).Value());
    // Type 0 returns a fixed default descriptor instead of the stored bits.
    if (d.Type == 0) return {0, 0, 85, 60, 16};
    d.Order = static_cast<std::int32_t>(bits.Field(base + 4, base + 7).Value());
    d.FrequencyIndex = static_cast<std::int32_t>(bits.Field(base + 8, base + 15).Value());
    d.GainIndex = static_cast<std::int32_t>(bits.Field(base + 16, base + 22).Value());
    d.QIndex = static_cast<std::int32_t>(bits.Field(base + 23, base + 27).Value());
    return d;
}

}  // namespace keel::pal
