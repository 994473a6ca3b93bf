/*
 * Converts between the chip and platform configuration structures and the fixed-size byte images
 * of numbered register blocks. A static table lists each block with its memory type. BlocksOfType
 * hands out slices of that table by position. Encoder and Decoder share one set of layout
 * templates, so each bit range is described once for both directions. chipBlock dispatches chip
 * blocks by number, while platform blocks walk the PlatformFields table instead. EncodeBlock packs
 * one block into kBlockBytes bytes, and DecodeBlock unpacks one and marks it in
 * ChipConfig::BlockReceived.
 */
#include "keel/prol/register_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "keel/bits/bit_array.h"
#include "keel/prol/field_codec.h"
#include "keel/prol/platform_fields.h"

namespace keel::prol {
namespace {

using pal::Biquad;
using pal::ChipConfig;
using pal::CompressorChannel;

// BlocksOfType slices this array by position: the first ten entries are fResistor, the next four
// fControl and the last one fStorage. Reordering or inserting entries must keep those runs and
// counts in step.
constexpr BlockInfo kBlocks[] = {
    {1, false, true, fResistor},  {2, false, true, fResistor},  {3, false, true, fResistor},
    {4, false, true, fResistor},  {5, false, true, fResistor},  {6, false, true, fResistor},
    {7, false, true, fResistor},  {8, false, true, fResistor},  {9, false, true, fResistor},
    {11, true, false, fResistor}, {0, false, true, fControl},   {10, false, true, fControl},
    {63, true, true, fControl},   {62, true, true, fControl},   {61, true, true, fStorage},
};

// This is 2^19 - 1 = 524287, the largest positive value of a 20-bit two's-complement field.
// output() uses it both to cap the limiter level field and to scale that field back when decoding.
constexpr std::int32_t kMax20 = 0x7FFFF;

// Both directions of a block layout run through one description: the Encoder writes each
// field from its member, the Decoder reads it back into the member.
struct Encoder {
    // Lets the shared layout templates choose direction-specific steps with if constexpr.
    static constexpr bool decoding = false;
    // Starts empty. Each call addresses the inclusive bit range lo..hi through bits.Field.
    BitArray bits;

    void plain(int lo, int hi, std::int32_t v) { bits.Field(lo, hi).SetValue(v); }
    // Written the same way as plain. Signedness only matters on reading, where the Decoder
    // sign-extends from the field width.
    void signedInt(int lo, int hi, std::int32_t v) { plain(lo, hi, v); }
    void flag(int at, std::int32_t v) { plain(at, at, v); }
    // Covers the five bits lo..lo+4. The Decoder applies the same Inv5 when it reads the field.
    void inv5(int lo, std::int32_t v) { plain(lo, lo + 4, Inv5(v)); }
    // The field width is hi - lo + 1, with frac fractional bits. The signedness argument is
    // ignored here because only DecodeQ takes it.
    void q(int lo, int hi, int frac, bool minusOne, bool, double v) {
        plain(lo, hi, static_cast<std::int32_t>(EncodeQ(v, hi - lo + 1, frac, minusOne)));
    }
    // Stores the float's 32-bit pattern across bits lo..lo+31.
    void f32(int lo, float v) { plain(lo, lo + 31, static_cast<std::int32_t>(FloatBits(v))); }
    void section(int lo, const Biquad& b) { EncodeSection(bits, lo, b); }
};

struct Decoder {
    static constexpr bool decoding = true;
    BitArray bits;

    // Unsigned field value, used directly by the templates that need a custom decode.
    std::uint32_t raw(int lo, int hi) { return bits.Field(lo, hi).Value(); }
    void plain(int lo, int hi, std::int32_t& v) { v = static_cast<std::int32_t>(raw(lo, hi)); }
    // Sign-extends from the field width. For example, a 20-bit field holding 0xFFFFF reads as -1.
    void signedInt(int lo, int hi, std::int32_t& v) { v = SignExtend(raw(lo, hi), hi - lo + 1); }
    void flag(int at, std::int32_t& v) { plain(at, at, v); }
    void inv5(int lo, std::int32_t& v) { v = Inv5(static_cast<std::int32_t>(raw(lo, lo + 4))); }
    void q(int lo, int hi, int frac, bool minusOne, bool isSigned, double& v) {
        v = DecodeQ(raw(lo, hi), hi - lo + 1, frac, minusOne, isSigned);
    }
    void f32(int lo, float& v) { v = FloatFromBits(raw(lo, lo + 31)); }
    void section(int lo, Biquad& b) { DecodeSection(bits, lo, b); }
};

// Enabled flag, second flag and section of a biquad at lo (82 bits).
template <class Io, class B>
void biquad(Io& io, int lo, B& b) {
    // The two flags take bits lo and lo + 1, leaving 80 bits for the section at lo + 2. bank()
    // relies on this 82-bit stride.
    io.flag(lo, b.Enabled);
    io.flag(lo + 1, b.reserved);
    io.section(lo + 2, b);
}

// Layout of block 1. The OutputStage entries mix inverted five-bit fields with plain ones. The six
// 16-bit entries from bit 30 end at bit 125.
template <class Io, class C>
void outputStage(Io& io, C& c) {
    io.plain(0, 1, c.OutputMode);
    io.inv5(2, c.OutputStage[0]);
    io.plain(7, 9, c.OutputStage[1]);
    io.plain(10, 11, c.OutputStage[2]);
    io.inv5(12, c.OutputStage[3]);
    io.inv5(17, c.OutputStage[4]);
    io.plain(22, 23, c.OutputModeAlt);
    io.plain(24, 25, c.OutputConstV);
    io.plain(26, 27, c.OutputConst26);
    io.plain(28, 29, c.OutputModeU);
    for (int i = 0; i < 6; ++i) io.plain(30 + 16 * i, 45 + 16 * i, c.OutputStage[5 + i]);
}

template <class Io, class C>
void inputStage(Io& io, C& c) {
    // KindFlag is stored inverted in bit 0, so any nonzero KindFlag writes 0. On decoding, the
    // flag overwrites notKind and the next line turns it back, so any nonzero value reads back as
    // 1.
    std::int32_t notKind = c.KindFlag ? 0 : 1;
    io.flag(0, notKind);
    if constexpr (Io::decoding) c.KindFlag = notKind ? 0 : 1;
    // Two 82-bit biquads at bits 1 and 83, ending at bit 164.
    biquad(io, 1, c.InputStage[0]);
    biquad(io, 83, c.InputStage[1]);
}

template <class Io, class C>
void compressor(Io& io, C& c) {
    io.flag(0, c.WidebandDetectorEnable);
    io.inv5(1, c.Wideband.SlowAttack);
    io.inv5(6, c.Wideband.SlowRelease);
    io.inv5(11, c.Wideband.SlowAttackPlus2);
    io.inv5(16, c.Wideband.SlowReleasePlus2);
    io.inv5(21, c.Wideband.FastAttack);
    io.inv5(26, c.Wideband.FastRelease);
    io.flag(31, c.ChannelMode);
    io.plain(32, 33, c.CompressorMode);
    // The first coefficient has 15 fractional bits in compressor modes 0 and 1, and 14 otherwise.
    // CompressorMode is handled on the line before, so when decoding, the mode just read from bits
    // 32..33 selects the format; moving this line above it would break decoding.
    io.q(34, 49, c.CompressorMode < 2 ? 15 : 14, false, true, c.CrossoverCoefficients[0]);
    for (int i = 1; i < 4; ++i) io.q(34 + 16 * i, 49 + 16 * i, 14, false, true, c.CrossoverCoefficients[i]);
    io.f32(128, c.CrossoverHz);
    // ChannelCount has no bits of its own. It is derived from ChannelMode: 2 when set, else 1.
    if constexpr (Io::decoding) c.ChannelCount = c.ChannelMode ? 2 : 1;
}

template <class Io, class Ch>
void channel(Io& io, Ch& ch, ProlVariant variant) {
    io.flag(0, ch.SquelchEnable);
    io.q(1, 20, 19, true, false, ch.DetSquelchThreshold);
    // Always written, but not read back for TwoProductConfig, so in that variant the member keeps
    // whatever value it had before decoding.
    if (!Io::decoding || variant != ProlVariant::TwoProductConfig) io.q(21, 40, 19, true, false, ch.DetSquelchScale);
    io.inv5(41, ch.SquelchAttack);
    io.inv5(46, ch.SquelchRelease);
    io.flag(51, ch.ChannelActive);
    io.flag(52, ch.UseWidebandDetector);
    io.q(53, 59, 6, false, true, ch.Slope);
    // Bits 60..79 are write-only. The encoder fills them with LogCode of the lower threshold's
    // register value. The knee gain is written from RegisterKneeGain, which works from the
    // thresholds and slope rather than ch.KneeGainLin; decoding stores the field into KneeGainLin.
    if constexpr (Io::decoding) {
        io.q(80, 106, 19, true, false, ch.KneeGainLin);
    } else {
        const std::uint32_t t = EncodeQ(ch.DetLowerThreshold, 20, 19, true);
        io.plain(60, 79, static_cast<std::int32_t>(LogCode(t, 20, 14)));
        io.q(80, 106, 19, true, false, RegisterKneeGain(ch));
    }
    io.q(107, 133, 19, true, false, ch.LowGainLin);
    io.q(134, 153, 19, true, false, ch.DetUpperThreshold);
    io.q(154, 173, 19, true, false, ch.DetLowerThreshold);
    io.inv5(174, ch.SlowAttack);
    io.inv5(179, ch.SlowRelease);
    io.inv5(184, ch.SlowAttackPlus2);
    io.inv5(189, ch.SlowReleasePlus2);
    io.inv5(194, ch.FastAttack);
    if constexpr (Io::decoding) {
        // Bits 198..203 as one value: 0 when all clear, the inverted low five bits when bit 199
        // is set, else the slowest shift.
        const std::uint32_t w = io.raw(198, 203);
        // For example, w = 0 gives 0, and a w with bit 0x10 clear but another bit set (such as
        // 0x20) gives 15.
        ch.FastRelease = w == 0 ? 0 : ((w & 0x10) ? Inv5(static_cast<std::int32_t>(w & 0x1F)) : 15);
    } else {
        // Only the five bits from 199 are written, so bit 198 stays clear.
        io.inv5(199, ch.FastRelease);
    }
}

template <class Io, class C>
void bank(Io& io, C& first, C& second, C& third) {
    // Three 82-bit biquads at bits 0, 82 and 164, filling bits 0..245.
    biquad(io, 0, first);
    biquad(io, 82, second);
    biquad(io, 164, third);
}

template <class Io, class C>
void output(Io& io, C& c) {
    io.flag(0, c.Block8Bit);
    io.signedInt(1, 20, c.Block8Value);
    io.q(21, 38, 17, true, false, c.OutputCeilingClamped);
    io.q(39, 56, 17, true, true, c.OutputCeilingNegClamped);
    io.flag(57, c.LimiterEnable);
    if constexpr (Io::decoding) {
        // The level field holds the register value plus 2, capped at kMax20. Decoding subtracts 2,
        // floors at 0 and scales by 1/kMax20. For example, a register value of 1000 is stored as
        // 1002 and reads back as 1000 / 524287.
        const std::int32_t level = static_cast<std::int32_t>(io.raw(58, 77));
        c.DetLimiterLevel = std::max(level - 2, 0) / static_cast<double>(kMax20);
    } else {
        const std::uint32_t level = EncodeQ(c.DetLimiterLevel, 20, 19, true);
        io.plain(58, 77, std::min<std::int32_t>(static_cast<std::int32_t>(level) + 2, kMax20));
        // Bits 78..106 are only written, as a log code of the unshifted level.
        io.plain(78, 106, static_cast<std::int32_t>(LogCode(level, 29, 23)));
    }
    io.inv5(107, c.Limiter.FastAttack);
    io.inv5(112, c.Limiter.FastRelease);
    io.inv5(117, c.Limiter.SlowAttack);
    io.inv5(122, c.Limiter.SlowRelease);
    io.inv5(127, c.Limiter.SlowAttackPlus2);
    io.inv5(132, c.Limiter.SlowReleasePlus2);
    io.flag(137, c.VolumeConstantOne);
    io.q(138, 145, 8, true, false, c.VolumeGainLin);
    io.q(146, 156, 6, true, false, c.RegisterWidebandGain);
    io.flag(157, c.ExternalVolumeControl);
    if constexpr (Io::decoding) {
        // WidebandGainLin has no field of its own and takes the value decoded from bits 146..156.
        c.WidebandGainLin = c.RegisterWidebandGain;
        // WidebandGainDb is kept in tenths of a dB as a signed 16-bit value. For example, -12.34
        // dB is stored as -123 and reads back as -12.3.
        c.WidebandGainDb = SignExtend(io.raw(240, 255), 16) / 10.0;
    } else {
        // Truncates toward zero and clamps to the 16-bit range. NaN passes through the clamp, and
        // the self-comparison on the next line turns it into 0.
        const double tenths = std::clamp(std::trunc(c.WidebandGainDb * 10.0), -32768.0, 32767.0);
        io.plain(240, 255, static_cast<std::int32_t>(tenths == tenths ? tenths : 0.0));
    }
}

template <class Io, class T>
void tone(Io& io, T& t) {
    if constexpr (Io::decoding) {
        double f = 0.0;
        io.q(0, 15, 15, false, false, f);
        // The frequency is stored as a fraction of 16000 Hz with 15 fractional bits. For example,
        // 2000 Hz is stored as 0.125.
        t.FrequencyHz = f * 16000.0;
    } else {
        io.q(0, 15, 15, false, false, t.FrequencyHz / 16000.0);
    }
    io.plain(16, 24, t.Period);
    io.q(25, 44, 19, true, false, t.LevelLin);
}

template <class Io, class C>
bool chipBlock(Io& io, int block, C& c, ProlVariant variant) {
    switch (block) {
        case 1: outputStage(io, c); return true;
        case 2: inputStage(io, c); return true;
        case 3: compressor(io, c); return true;
        case 4: channel(io, c.Channels[1], variant); return true;
        case 5: channel(io, c.Channels[0], variant); return true;
        case 6: bank(io, c.preAGCo1, c.preAGCo2, c.preAGCo3); return true;
        case 7: bank(io, c.preAGCo4, c.postAGCo1, c.postAGCo2); return true;
        case 8: output(io, c); return true;
        case 9: tone(io, c.Tones[0]); return true;
        case 11: tone(io, c.Tones[1]); return true;
        case 12: tone(io, c.Tones[2]); return true;
        default: return false;
    }
}

// These are the block numbers that kBlocks marks fControl or fStorage. They are laid out by the
// PlatformFields table, not by chipBlock.
bool platformBlock(int block) { return block == 0 || block == 10 || (block >= 61 && block <= 63); }

// Walks every entry of PlatformFields and encodes only those belonging to this block that
// FieldEncoded accepts for the state and variant.
void encodePlatform(BitArray& bits, int block, PlatformState& s, ProlVariant variant) {
    for (const PlatformField& f : PlatformFields()) {
        if (f.block != block || !FieldEncoded(f, s, variant)) continue;
        BitField field = bits.Field(f.lo, f.hi);
        if (f.codec == FieldCodec::Selected) {
            // A Selected field has no member of its own: it carries whichever clock divider
            // ClockSelect picks.
            field.SetValue(s.platform.ClockSelect ? s.platform.AltClockDivider : s.platform.MainClockDivider);
            continue;
        }
        void* m = f.member(s);
        // Revision members are set to 2 in the state itself before encoding, which is why the
        // state is taken by non-const reference.
        if (f.codec == FieldCodec::Revision) *static_cast<std::int32_t*>(m) = 2;
        switch (f.kind) {
            case MemberKind::Float:
                field.SetValue(static_cast<std::int32_t>(FloatBits(*static_cast<float*>(m))));
                break;
            case MemberKind::Double:
                field.SetValue(static_cast<std::int32_t>(EncodeQ(*static_cast<double*>(m), 20, 19, true)));
                break;
            default: {
                // Byte members are widened first. Only one codec applies, since each field has a
                // single codec; Inverted maps 0 to 1 and any other value to 0.
                std::int32_t v = f.kind == MemberKind::Byte ? *static_cast<std::uint8_t*>(m)
                                                            : *static_cast<std::int32_t*>(m);
                if (f.codec == FieldCodec::Inv5) v = Inv5(v);
                if (f.codec == FieldCodec::Rev4) v = Rev4(v);
                if (f.codec == FieldCodec::Inverted) v = v == 0 ? 1 : 0;
                field.SetValue(v);
            }
        }
    }
}

// Mirrors encodePlatform, filtered by FieldDecoded. Float, Double and Byte members ignore the
// codec. Only the remaining integer kinds apply sign extension, Inv5, Rev4 or inversion.
void decodePlatform(BitArray& bits, int block, PlatformState& s, ProlVariant variant) {
    for (const PlatformField& f : PlatformFields()) {
        if (f.block != block || !FieldDecoded(f, s, variant)) continue;
        const std::uint32_t raw = bits.Field(f.lo, f.hi).Value();
        void* m = f.member(s);
        switch (f.kind) {
            case MemberKind::Float: *static_cast<float*>(m) = FloatFromBits(raw); break;
            case MemberKind::Double: *static_cast<double*>(m) = DecodeQ(raw, 20, 19, true, false); break;
            case MemberKind::Byte: *static_cast<std::uint8_t*>(m) = static_cast<std::uint8_t>(raw); break;
            default: {
                std::int32_t v = static_cast<std::int32_t>(raw);
                if (f.codec == FieldCodec::Signed) v = SignExtend(raw, f.hi - f.lo + 1);
                if (f.codec == FieldCodec::Inv5) v = Inv5(v);
                if (f.codec == FieldCodec::Rev4) v = Rev4(v);
                if (f.codec == FieldCodec::Inverted) v = v == 0 ? 1 : 0;
                *static_cast<std::int32_t*>(m) = v;
            }
        }
    }
}

}  // namespace

std::span<const BlockInfo> BlockTable() { return kBlocks; }

// Any other memory type gets an empty span.
std::span<const BlockInfo> BlocksOfType(MemoryConstants type) {
    switch (type) {
        case fResistor: return std::span<const BlockInfo>(kBlocks, 10);
        case fControl: return std::span<const BlockInfo>(kBlocks + 10, 4);
        case fStorage: return std::span<const BlockInfo>(kBlocks + 14, 1);
        default: return {};
    }
}

// Multiplies the low gain by 2^((log2 upper - log2 lower) * slope), using ChipLog2 and ChipExp2.
// For example, upper 0.1, lower 0.001 and slope -0.5 give about 2^-3.32, which is about 0.1 times
// LowGainLin. A threshold that is zero, negative or NaN returns LowGainLin unchanged and skips the
// logs.
double RegisterKneeGain(const CompressorChannel& ch) {
    if (!(ch.DetUpperThreshold > 0.0) || !(ch.DetLowerThreshold > 0.0)) return ch.LowGainLin;
    return ChipExp2((ChipLog2(ch.DetUpperThreshold) - ChipLog2(ch.DetLowerThreshold)) * ch.Slope) * ch.LowGainLin;
}

// Returns false, leaving out untouched, for an unknown block and for every chip block under
// FieldEdition. Platform blocks are encoded in every variant.
bool EncodeBlock(int block, const ChipConfig& c, PlatformState& state, ProlVariant variant,
                 std::uint8_t out[kBlockBytes]) {
    Encoder io;
    if (platformBlock(block)) {
        encodePlatform(io.bits, block, state, variant);
    } else if (variant == ProlVariant::FieldEdition || !chipBlock(io, block, c, variant)) {
        return false;
    }
    io.bits.ToBytes(out, kBlockBytes);
    return true;
}

void DecodeBlock(int block, ChipConfig& c, PlatformState& state, ProlVariant variant,
                 const std::uint8_t data[kBlockBytes]) {
    // BlockReceived is indexed by block number, so numbers outside 0..63 are dropped before
    // anything is read. Any number in range is marked received, even one with no layout.
    if (block < 0 || block > 63) return;
    Decoder io;
    io.bits.FromBytes(data, kBlockBytes);
    if (platformBlock(block))
        decodePlatform(io.bits, block, state, variant);
    else
        chipBlock(io, block, c, variant);
    c.BlockReceived[block] = true;
}

}  // namespace keel::prol
