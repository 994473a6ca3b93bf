// Register block layouts: every field of blocks 0..12 and 61..63 set to a non-default value,
// checked at its bits and read back; field encodings at hand-computed bits; the variants.
#include "keel/prol/register_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "keel/bits/bit_array.h"
#include "keel/prol/field_codec.h"

namespace {

using keel::BitArray;
using keel::pal::Biquad;
using keel::pal::ChipConfig;
using keel::prol::DecodeBlock;
using keel::prol::EncodeBlock;
using keel::prol::PlatformState;
using keel::prol::ProlVariant;

using Set = std::function<void(ChipConfig&, PlatformState&)>;
using Get = std::function<double(const ChipConfig&, const PlatformState&)>;

// One row of a layout table: the block, the inclusive bit range the field occupies, a setter that
// puts one non-default value into a fresh ChipConfig or PlatformState, the bits that value must
// encode to, and optionally a getter with the value and tolerance expected after decoding the same
// bytes.
struct Field {
    const char* name;
    // Passed to both EncodeBlock and DecodeBlock, and used to index BlockReceived after decoding.
    int block;
    // lo and hi are inclusive positions handed to BitArray::Field, so a one-bit flag has lo equal
    // to hi and a 16-bit value spans lo to lo + 15.
    int lo;
    int hi;
    Set set;
    std::uint32_t raw;  // the field's bits after encoding
    Get get;            // null: the field is not read back
    // May differ from the value the setter wrote when the stored form is rewritten, e.g. KindFlag
    // set to 1 is stored as 0 yet must read back as 1.
    double expected;
    // Absolute tolerance for EXPECT_NEAR: 0 demands an exact round trip, while fixed-point rows
    // allow one code step such as kQ14 or kQ19.
    double quantum;
};

// Encodes one block into a zeroed 32-byte buffer (256 bits) and wraps it in a BitArray. The
// variant defaults to Later, the one runTable uses. The check is EXPECT, not ASSERT, so a refused
// block still returns and the caller's field checks then run against whatever the buffer holds;
// the block number in the message tells which call failed.
BitArray encoded(int block, ChipConfig& c, PlatformState& s, ProlVariant v = ProlVariant::Later) {
    std::uint8_t data[32] = {};
    EXPECT_TRUE(EncodeBlock(block, c, s, v, data)) << block;
    BitArray bits;
    bits.FromBytes(data, 32);
    return bits;
}

// A fresh ChipConfig and PlatformState per row means only the row's own field differs from its
// constructed value, so a bit landing in the wrong place shows up as a raw mismatch on that row
// alone.
void runTable(const std::vector<Field>& fields) {
    for (const Field& f : fields) {
        // All rows share these assertion lines, so the trace is what tells a failure's row and
        // block apart.
        SCOPED_TRACE(std::string(f.name) + " (block " + std::to_string(f.block) + ")");
        ChipConfig c;
        PlatformState s;
        f.set(c, s);
        // Zeroed so bits EncodeBlock does not write read as 0; the same buffer is then the decode
        // input.
        std::uint8_t data[32] = {};
        // ASSERT returns from runTable, so the first block the Later variant refuses ends the
        // whole table instead of checking every later row against stale data.
        ASSERT_TRUE(EncodeBlock(f.block, c, s, ProlVariant::Later, data));
        BitArray bits;
        bits.FromBytes(data, 32);
        // raw is the field's bit pattern, so signed values appear in two's complement over the
        // field width: -0.25 in Q14 is -4096, which in 16 bits is 0xF000.
        EXPECT_EQ(bits.Field(f.lo, f.hi).Value(), f.raw);
        // Rows for values derived from several inputs, or that check only how a value is written,
        // carry no getter and stop after the bit check.
        if (!f.get) continue;
        ChipConfig back;
        PlatformState backState;
        // Decodes into separate default objects so a passing round trip can only come from the
        // bytes, not from the values set above.
        DecodeBlock(f.block, back, backState, ProlVariant::Later, data);
        // Every decoded block must be marked in BlockReceived, whatever field the row covers.
        EXPECT_TRUE(back.BlockReceived[f.block]);
        // Fixed-point values may come back one step off: 0.75 stored as 0x5FFFF reads 393215 /
        // 524287, just under 0.75.
        EXPECT_NEAR(f.get(back, backState), f.expected, f.quantum);
    }
}

// CHIP and PLAT build setters that assign one member of ChipConfig or of PlatformState::platform;
// GETC and GETP build getters returning that member as double, so every row compares through the
// one Get type. member may be any access path such as InputStage[0].B0.
#define CHIP(member, value) [](ChipConfig& c, PlatformState&) { c.member = value; }
#define GETC(member) [](const ChipConfig& c, const PlatformState&) { return static_cast<double>(c.member); }
// These reach through s.platform; members held directly on PlatformState, such as block61Floats,
// need the wrappers in PlatformBlocks61To63.
#define PLAT(member, value) [](ChipConfig&, PlatformState& s) { s.platform.member = value; }
#define GETP(member) [](const ChipConfig&, const PlatformState& s) { return static_cast<double>(s.platform.member); }

// One step of a 16-bit field with 14 fraction bits: 0.5 encodes as 0.5 * 16384 = 8192 = 0x2000.
constexpr double kQ14 = 1.0 / 16384;
// One step of the 20-bit fields whose full scale is 524287 (2^19 - 1), not 2^19: 0.5 * 524287 =
// 262143.5 rounds away from zero to 0x40000, 0.25 gives 131071.75 -> 0x20000, and 1.0 gives
// 0x7FFFF.
constexpr double kQ19 = 1.0 / 524287;

TEST(RegisterBlocks, OutputStageAndFilterSections) {
    // A1 and A2 are written negated yet read back with their own sign: A1 = -1.5 encodes as +1.5 *
    // 16384 = 0x6000, A2 = 0.75 as -12288, i.e. 65536 - 12288 = 0xD000. Each biquad takes 82 bits
    // (two flags and five 16-bit coefficients), so in block 2, after KindFlag at bit 0, prefb1
    // starts at 83; in blocks 6 and 7 the second biquad starts at 82 and the third at 164.
    runTable({
        {"OutputMode", 1, 0, 1, CHIP(OutputMode, 3), 3, GETC(OutputMode), 3, 0},
        {"OutputStage[0] inverted", 1, 2, 6, CHIP(OutputStage[0], 12), 19, GETC(OutputStage[0]), 12, 0},
        {"OutputStage[1]", 1, 7, 9, CHIP(OutputStage[1], 6), 6, GETC(OutputStage[1]), 6, 0},
        {"OutputStage[2]", 1, 10, 11, CHIP(OutputStage[2], 1), 1, GETC(OutputStage[2]), 1, 0},
        {"OutputStage[3] inverted", 1, 12, 16, CHIP(OutputStage[3], 7), 24, GETC(OutputStage[3]), 7, 0},
        {"OutputStage[4] inverted", 1, 17, 21, CHIP(OutputStage[4], 2), 29, GETC(OutputStage[4]), 2, 0},
        {"OutputModeAlt", 1, 22, 23, CHIP(OutputModeAlt, 1), 1, GETC(OutputModeAlt), 1, 0},
        {"OutputConstV", 1, 24, 25, CHIP(OutputConstV, 2), 2, GETC(OutputConstV), 2, 0},
        {"OutputConst26", 1, 26, 27, CHIP(OutputConst26, 3), 3, GETC(OutputConst26), 3, 0},
        {"OutputModeU", 1, 28, 29, CHIP(OutputModeU, 1), 1, GETC(OutputModeU), 1, 0},
        {"OutputStage[5]", 1, 30, 45, CHIP(OutputStage[5], 1234), 1234, GETC(OutputStage[5]), 1234, 0},
        {"OutputStage[6]", 1, 46, 61, CHIP(OutputStage[6], 2345), 2345, GETC(OutputStage[6]), 2345, 0},
        {"OutputStage[7]", 1, 62, 77, CHIP(OutputStage[7], 3456), 3456, GETC(OutputStage[7]), 3456, 0},
        {"OutputStage[8]", 1, 78, 93, CHIP(OutputStage[8], 4567), 4567, GETC(OutputStage[8]), 4567, 0},
        {"OutputStage[9]", 1, 94, 109, CHIP(OutputStage[9], 5678), 5678, GETC(OutputStage[9]), 5678, 0},
        {"OutputStage[10]", 1, 110, 125, CHIP(OutputStage[10], 6789), 6789, GETC(OutputStage[10]), 6789, 0},

        {"KindFlag stored inverted", 2, 0, 0, CHIP(KindFlag, 1), 0, GETC(KindFlag), 1, 0},
        {"prefb0 enabled", 2, 1, 1, CHIP(InputStage[0].Enabled, 1), 1, GETC(InputStage[0].Enabled), 1, 0},
        {"prefb0 second flag", 2, 2, 2, CHIP(InputStage[0].reserved, 1), 1, GETC(InputStage[0].reserved), 1, 0},
        {"prefb0 B0", 2, 3, 18, CHIP(InputStage[0].B0, 0.5), 0x2000, GETC(InputStage[0].B0), 0.5, kQ14},
        {"prefb0 B1", 2, 19, 34, CHIP(InputStage[0].B1, -0.25), 0xF000, GETC(InputStage[0].B1), -0.25, kQ14},
        {"prefb0 B2", 2, 35, 50, CHIP(InputStage[0].B2, 0.125), 0x0800, GETC(InputStage[0].B2), 0.125, kQ14},
        {"prefb0 A1 negated", 2, 51, 66, CHIP(InputStage[0].A1, -1.5), 0x6000, GETC(InputStage[0].A1), -1.5, kQ14},
        {"prefb0 A2 negated", 2, 67, 82, CHIP(InputStage[0].A2, 0.75), 0xD000, GETC(InputStage[0].A2), 0.75, kQ14},
        {"prefb1 enabled", 2, 83, 83, CHIP(InputStage[1].Enabled, 1), 1, GETC(InputStage[1].Enabled), 1, 0},
        {"prefb1 second flag", 2, 84, 84, CHIP(InputStage[1].reserved, 1), 1, GETC(InputStage[1].reserved), 1, 0},
        {"prefb1 B0", 2, 85, 100, CHIP(InputStage[1].B0, 0.25), 0x1000, GETC(InputStage[1].B0), 0.25, kQ14},
        {"prefb1 B1", 2, 101, 116, CHIP(InputStage[1].B1, 0.5), 0x2000, GETC(InputStage[1].B1), 0.5, kQ14},
        {"prefb1 B2", 2, 117, 132, CHIP(InputStage[1].B2, -1.0), 0xC000, GETC(InputStage[1].B2), -1.0, kQ14},
        {"prefb1 A1", 2, 133, 148, CHIP(InputStage[1].A1, 0.5), 0xE000, GETC(InputStage[1].A1), 0.5, kQ14},
        {"prefb1 A2", 2, 149, 164, CHIP(InputStage[1].A2, -0.25), 0x1000, GETC(InputStage[1].A2), -0.25, kQ14},

        {"preAGCo1 enabled", 6, 0, 0, CHIP(preAGCo1.Enabled, 1), 1, GETC(preAGCo1.Enabled), 1, 0},
        {"preAGCo1 second flag", 6, 1, 1, CHIP(preAGCo1.reserved, 1), 1, GETC(preAGCo1.reserved), 1, 0},
        {"preAGCo1 B0", 6, 2, 17, CHIP(preAGCo1.B0, 0.5), 0x2000, GETC(preAGCo1.B0), 0.5, kQ14},
        {"preAGCo1 A2", 6, 66, 81, CHIP(preAGCo1.A2, 0.5), 0xE000, GETC(preAGCo1.A2), 0.5, kQ14},
        {"preAGCo2 enabled", 6, 82, 82, CHIP(preAGCo2.Enabled, 1), 1, GETC(preAGCo2.Enabled), 1, 0},
        {"preAGCo2 B1", 6, 100, 115, CHIP(preAGCo2.B1, 1.5), 0x6000, GETC(preAGCo2.B1), 1.5, kQ14},
        {"preAGCo3 second flag", 6, 165, 165, CHIP(preAGCo3.reserved, 1), 1, GETC(preAGCo3.reserved), 1, 0},
        {"preAGCo3 A1", 6, 214, 229, CHIP(preAGCo3.A1, -0.5), 0x2000, GETC(preAGCo3.A1), -0.5, kQ14},
        {"preAGCo4 enabled", 7, 0, 0, CHIP(preAGCo4.Enabled, 1), 1, GETC(preAGCo4.Enabled), 1, 0},
        {"preAGCo4 B2", 7, 34, 49, CHIP(preAGCo4.B2, 0.25), 0x1000, GETC(preAGCo4.B2), 0.25, kQ14},
        {"postAGCo1 B0", 7, 84, 99, CHIP(postAGCo1.B0, -0.5), 0xE000, GETC(postAGCo1.B0), -0.5, kQ14},
        {"postAGCo2 enabled", 7, 164, 164, CHIP(postAGCo2.Enabled, 1), 1, GETC(postAGCo2.Enabled), 1, 0},
        {"postAGCo2 A2", 7, 230, 245, CHIP(postAGCo2.A2, -0.5), 0x2000, GETC(postAGCo2.A2), -0.5, kQ14},
    });
}

// Block 3 holds the wideband detector and crossover; blocks 4 and 5 share one channel layout, so
// those rows are built once per block and appended to the block 3 rows. Time constants are
// five-bit inverted codes: SlowAttack 3 -> 28, FastAttack 1 -> 30.
TEST(RegisterBlocks, CompressorAndChannels) {
    // ChannelMode is written as one bit but read back through ChannelCount, so the bit set to 1
    // decodes as 2. Crossover coefficient 0 takes its scale from CompressorMode; here the mode
    // stays as constructed and 0.5 encodes with the 2^15 scale as 0x4000, while coefficients 1 to
    // 3 use Q14, 0.625 * 16384 = 10240 = 0x2800. CrossoverHz is a 32-bit IEEE-754 float, 2500.0f =
    // 0x451C4000.
    std::vector<Field> fields = {
        {"WidebandDetectorEnable", 3, 0, 0, CHIP(WidebandDetectorEnable, 1), 1, GETC(WidebandDetectorEnable), 1, 0},
        {"Wideband SlowAttack", 3, 1, 5, CHIP(Wideband.SlowAttack, 3), 28, GETC(Wideband.SlowAttack), 3, 0},
        {"Wideband SlowRelease", 3, 6, 10, CHIP(Wideband.SlowRelease, 4), 27, GETC(Wideband.SlowRelease), 4, 0},
        {"Wideband SlowAttackPlus2", 3, 11, 15, CHIP(Wideband.SlowAttackPlus2, 5), 26, GETC(Wideband.SlowAttackPlus2), 5, 0},
        {"Wideband SlowReleasePlus2", 3, 16, 20, CHIP(Wideband.SlowReleasePlus2, 6), 25, GETC(Wideband.SlowReleasePlus2), 6, 0},
        {"Wideband FastAttack", 3, 21, 25, CHIP(Wideband.FastAttack, 1), 30, GETC(Wideband.FastAttack), 1, 0},
        {"Wideband FastRelease", 3, 26, 30, CHIP(Wideband.FastRelease, 2), 29, GETC(Wideband.FastRelease), 2, 0},
        {"ChannelMode", 3, 31, 31, CHIP(ChannelMode, 1), 1, GETC(ChannelCount), 2, 0},
        {"CompressorMode", 3, 32, 33, CHIP(CompressorMode, 2), 2, GETC(CompressorMode), 2, 0},
        {"crossover 0 (mode 0)", 3, 34, 49, CHIP(CrossoverCoefficients[0], 0.5), 0x4000, GETC(CrossoverCoefficients[0]), 0.5,
         1.0 / 32768},
        {"crossover 1", 3, 50, 65, CHIP(CrossoverCoefficients[1], 0.625), 0x2800, GETC(CrossoverCoefficients[1]), 0.625, kQ14},
        {"crossover 2", 3, 66, 81, CHIP(CrossoverCoefficients[2], -0.5), 0xE000, GETC(CrossoverCoefficients[2]), -0.5, kQ14},
        {"crossover 3", 3, 82, 97, CHIP(CrossoverCoefficients[3], 0.25), 0x1000, GETC(CrossoverCoefficients[3]), 0.25, kQ14},
        {"CrossoverHz", 3, 128, 159, CHIP(CrossoverHz, 2500.0f), 0x451C4000, GETC(CrossoverHz), 2500.0, 0},
    };
    // Channel 1 lives in block 5, channel 2 in block 4.
    for (int block : {5, 4}) {
        // Block 5 maps to Channels[0] and block 4 to Channels[1].
        const int ch = block == 5 ? 0 : 1;
        // set and get adapt a lambda over one CompressorChannel into the row's Set and Get types,
        // capturing ch by value so each block's rows keep their own channel after the loop moves
        // on.
        const auto set = [ch](auto apply) {
            return [ch, apply](ChipConfig& c, PlatformState&) { apply(c.Channels[ch]); };
        };
        const auto get = [ch](auto read) {
            return [ch, read](const ChipConfig& c, const PlatformState&) { return static_cast<double>(read(c.Channels[ch])); };
        };
        using Ch = keel::pal::CompressorChannel;
        // Slope is 7 bits with 6 fraction bits, so -0.5 is -32 and 128 - 32 = 0x60. The lower
        // threshold's log code works like LogCode(x, 20, 14): 0.25 is 0x20000 = 2^17, exponent 17
        // with an empty mantissa, 17 * 16384 = 0x44000. LowGainLin 2.0 gives 2 * 524287 = 0xFFFFE,
        // and with only it set the knee gain field carries that same code.
        const std::vector<Field> rows = {
            {"SquelchEnable", block, 0, 0, set([](Ch& x) { x.SquelchEnable = 1; }), 1, get([](const Ch& x) { return x.SquelchEnable; }), 1, 0},
            {"DetSquelchThreshold", block, 1, 20, set([](Ch& x) { x.DetSquelchThreshold = 0.5; }), 0x40000,
             get([](const Ch& x) { return x.DetSquelchThreshold; }), 0.5, kQ19},
            {"DetSquelchScale", block, 21, 40, set([](Ch& x) { x.DetSquelchScale = 0.25; }), 0x20000,
             get([](const Ch& x) { return x.DetSquelchScale; }), 0.25, kQ19},
            {"SquelchAttack", block, 41, 45, set([](Ch& x) { x.SquelchAttack = 3; }), 28, get([](const Ch& x) { return x.SquelchAttack; }), 3, 0},
            {"SquelchRelease", block, 46, 50, set([](Ch& x) { x.SquelchRelease = 7; }), 24, get([](const Ch& x) { return x.SquelchRelease; }), 7, 0},
            {"ChannelActive", block, 51, 51, set([](Ch& x) { x.ChannelActive = 1; }), 1, get([](const Ch& x) { return x.ChannelActive; }), 1, 0},
            {"UseWidebandDetector", block, 52, 52, set([](Ch& x) { x.UseWidebandDetector = 1; }), 1,
             get([](const Ch& x) { return x.UseWidebandDetector; }), 1, 0},
            {"Slope", block, 53, 59, set([](Ch& x) { x.Slope = -0.5; }), 0x60, get([](const Ch& x) { return x.Slope; }), -0.5, 0},
            {"LOG of the lower threshold", block, 60, 79, set([](Ch& x) { x.DetLowerThreshold = 0.25; }), 0x44000, nullptr, 0, 0},
            {"knee gain", block, 80, 106,
             set([](Ch& x) {
                 // The knee gain has no setter and comes back from these four inputs. The expected
                 // 0.75 matches ChipExp2(-0.5) * LowGainLin, with -0.5 = Slope * (ChipLog2(0.5) -
                 // ChipLog2(0.25)) = -0.5 * 1; 0.75 * 524287 rounds to 0x5FFFF.
                 x.DetUpperThreshold = 0.5;
                 x.DetLowerThreshold = 0.25;
                 x.Slope = -0.5;
                 x.LowGainLin = 1.0;
             }),
             0x5FFFF, get([](const Ch& x) { return x.KneeGainLin; }), 0.75, kQ19},
            {"knee gain without thresholds", block, 80, 106, set([](Ch& x) { x.LowGainLin = 2.0; }), 0xFFFFE, nullptr, 0, 0},
            {"LowGainLin", block, 107, 133, set([](Ch& x) { x.LowGainLin = 2.0; }), 0xFFFFE,
             get([](const Ch& x) { return x.LowGainLin; }), 2.0, kQ19},
            {"DetUpperThreshold", block, 134, 153, set([](Ch& x) { x.DetUpperThreshold = 0.75; }), 0x5FFFF,
             get([](const Ch& x) { return x.DetUpperThreshold; }), 0.75, kQ19},
            {"DetLowerThreshold", block, 154, 173, set([](Ch& x) { x.DetLowerThreshold = 0.25; }), 0x20000,
             get([](const Ch& x) { return x.DetLowerThreshold; }), 0.25, kQ19},
            {"SlowAttack", block, 174, 178, set([](Ch& x) { x.SlowAttack = 9; }), 22, get([](const Ch& x) { return x.SlowAttack; }), 9, 0},
            {"SlowRelease", block, 179, 183, set([](Ch& x) { x.SlowRelease = 10; }), 21, get([](const Ch& x) { return x.SlowRelease; }), 10, 0},
            {"SlowAttackPlus2", block, 184, 188, set([](Ch& x) { x.SlowAttackPlus2 = 11; }), 20,
             get([](const Ch& x) { return x.SlowAttackPlus2; }), 11, 0},
            {"SlowReleasePlus2", block, 189, 193, set([](Ch& x) { x.SlowReleasePlus2 = 12; }), 19,
             get([](const Ch& x) { return x.SlowReleasePlus2; }), 12, 0},
            {"FastAttack", block, 194, 198, set([](Ch& x) { x.FastAttack = 4; }), 27, get([](const Ch& x) { return x.FastAttack; }), 4, 0},
            {"FastRelease", block, 199, 203, set([](Ch& x) { x.FastRelease = 5; }), 26, get([](const Ch& x) { return x.FastRelease; }), 5, 0},
        };
        // runTable therefore sees the block 3 rows, then the block 5 rows, then the block 4 rows.
        fields.insert(fields.end(), rows.begin(), rows.end());
    }
    runTable(fields);
}

TEST(RegisterBlocks, OutputToneAndPlatformDouble) {
    // The limiter's 29-bit log field 0x8800000 is 17 * 2^23: exponent 17 from 2^17 with a zero
    // mantissa. WidebandGainDb is kept in signed tenths, -12.34 -> -123 -> 0xFF85, so it reads
    // back as -12.3. RegisterWidebandGain uses 63 steps per unit, 20 * 63 = 1260 = 0x4EC. Tone
    // frequencies are 2.048 codes per Hz, 4000 -> 0x2000; the field is unsigned, so 16 kHz sets
    // its top bit (0x8000) and still reads back positive.
    runTable({
        {"Block8Bit", 8, 0, 0, CHIP(Block8Bit, 1), 1, GETC(Block8Bit), 1, 0},
        {"Block8Value signed", 8, 1, 20, CHIP(Block8Value, -5), 0xFFFFB, GETC(Block8Value), -5, 0},
        {"OutputCeilingClamped", 8, 21, 38, CHIP(OutputCeilingClamped, 0.5), 0x10000, GETC(OutputCeilingClamped), 0.5,
         1.0 / 131071},
        {"OutputCeilingNegClamped", 8, 39, 56, CHIP(OutputCeilingNegClamped, -0.5), 0x30000, GETC(OutputCeilingNegClamped),
         -0.5, 1.0 / 131071},
        {"LimiterEnable", 8, 57, 57, CHIP(LimiterEnable, 1), 1, GETC(LimiterEnable), 1, 0},
        {"DetLimiterLevel plus 2", 8, 58, 77, CHIP(DetLimiterLevel, 0.25), 0x20002, GETC(DetLimiterLevel), 0.25, kQ19},
        {"DetLimiterLevel capped", 8, 58, 77, CHIP(DetLimiterLevel, 1.0), 0x7FFFF, nullptr, 0, 0},
        {"LOG of the limiter level", 8, 78, 106, CHIP(DetLimiterLevel, 0.25), 0x8800000, nullptr, 0, 0},
        {"Limiter FastAttack", 8, 107, 111, CHIP(Limiter.FastAttack, 2), 29, GETC(Limiter.FastAttack), 2, 0},
        {"Limiter FastRelease", 8, 112, 116, CHIP(Limiter.FastRelease, 3), 28, GETC(Limiter.FastRelease), 3, 0},
        {"Limiter SlowAttack", 8, 117, 121, CHIP(Limiter.SlowAttack, 4), 27, GETC(Limiter.SlowAttack), 4, 0},
        {"Limiter SlowRelease", 8, 122, 126, CHIP(Limiter.SlowRelease, 5), 26, GETC(Limiter.SlowRelease), 5, 0},
        {"Limiter SlowAttackPlus2", 8, 127, 131, CHIP(Limiter.SlowAttackPlus2, 6), 25, GETC(Limiter.SlowAttackPlus2), 6, 0},
        {"Limiter SlowReleasePlus2", 8, 132, 136, CHIP(Limiter.SlowReleasePlus2, 7), 24, GETC(Limiter.SlowReleasePlus2), 7, 0},
        {"constant 1", 8, 137, 137, [](ChipConfig&, PlatformState&) {}, 1, nullptr, 0, 0},
        // Unsigned fields read back unsigned: 0 dB volume, +26 dB wideband gain.
        {"VolumeGainLin at 0 dB", 8, 138, 145, CHIP(VolumeGainLin, 1.0), 0xFF, GETC(VolumeGainLin), 1.0, 0},
        {"RegisterWidebandGain of 20", 8, 146, 156, CHIP(RegisterWidebandGain, 20.0), 0x4EC, GETC(RegisterWidebandGain),
         20.0, 1.0 / 63},
        {"ExternalVolumeControl", 8, 157, 157, CHIP(ExternalVolumeControl, 1), 1, GETC(ExternalVolumeControl), 1, 0},
        {"WidebandGainDb in tenths", 8, 240, 255, CHIP(WidebandGainDb, -12.34), 0xFF85, GETC(WidebandGainDb), -12.3, 1e-9},

        {"tone frequency", 9, 0, 15, CHIP(Tones[0].FrequencyHz, 4000.0), 0x2000, GETC(Tones[0].FrequencyHz), 4000.0, 0},
        {"tone at 16 kHz", 9, 0, 15, CHIP(Tones[0].FrequencyHz, 16000.0), 0x8000, GETC(Tones[0].FrequencyHz), 16000.0, 0},
        {"tone period", 9, 16, 24, CHIP(Tones[0].Period, 7), 7, GETC(Tones[0].Period), 7, 0},
        {"tone level", 9, 25, 44, CHIP(Tones[0].LevelLin, 0.5), 0x40000, GETC(Tones[0].LevelLin), 0.5, kQ19},
        {"memory tone frequency", 11, 0, 15, CHIP(Tones[1].FrequencyHz, 1000.0), 0x0800, GETC(Tones[1].FrequencyHz), 1000.0, 0},
        {"memory tone period", 11, 16, 24, CHIP(Tones[1].Period, 31), 31, GETC(Tones[1].Period), 31, 0},
        {"memory tone level", 11, 25, 44, CHIP(Tones[1].LevelLin, 0.25), 0x20000, GETC(Tones[1].LevelLin), 0.25, kQ19},
        {"third tone frequency", 12, 0, 15, CHIP(Tones[2].FrequencyHz, 8000.0), 0x4000, GETC(Tones[2].FrequencyHz), 8000.0, 0},
        {"third tone period", 12, 16, 24, CHIP(Tones[2].Period, 511), 511, GETC(Tones[2].Period), 511, 0},
        {"third tone level", 12, 25, 44, CHIP(Tones[2].LevelLin, 1.0), 0x7FFFF, GETC(Tones[2].LevelLin), 1.0, kQ19},

        {"smoothing coefficient", 10, 0, 19, PLAT(SmoothingCoefficient, 0.5), 0x40000, GETP(SmoothingCoefficient), 0.5, kQ19},
    });
}

// Block 0 is filled only from PlatformState::platform. Bits 5..9 carry a clock divider chosen by
// ClockSelect: as constructed it is MainClockDivider, and the second divider row shows
// AltClockDivider taking its place. Bits177 is written bit-reversed over four bits, Rev4(1) = 8,
// and ClearedB is written inverted.
TEST(RegisterBlocks, PlatformBlockZero) {
    // The ranges run without gaps from bit 0 to 239, so widening any field shifts every row after
    // it.
    runTable({
        {"Bits0", 0, 0, 2, PLAT(Bits0, 3), 3, GETP(Bits0), 3, 0},
        {"Bits3", 0, 3, 4, PLAT(Bits3, 1), 1, GETP(Bits3), 1, 0},
        {"divider of the main clock", 0, 5, 9, PLAT(MainClockDivider, 9), 9, nullptr, 0, 0},
        {"divider of the selected clock",
         0, 5, 9,
         [](ChipConfig&, PlatformState& s) {
             // ClockSelect 1 makes bits 5..9 carry AltClockDivider (3) instead of
             // MainClockDivider.
             s.platform.ClockSelect = 1;
             s.platform.AltClockDivider = 3;
         },
         3, nullptr, 0, 0},
        {"Bits10", 0, 10, 13, PLAT(Bits10, 12), 12, GETP(Bits10), 12, 0},
        {"Bits14", 0, 14, 17, PLAT(Bits14, 9), 9, GETP(Bits14), 9, 0},
        {"Bits18", 0, 18, 18, PLAT(Bits18, 1), 1, GETP(Bits18), 1, 0},
        {"Bits19", 0, 19, 22, PLAT(Bits19, 10), 10, GETP(Bits19), 10, 0},
        {"PlatformValueA", 0, 23, 23, PLAT(PlatformValueA, 0), 0, GETP(PlatformValueA), 0, 0},
        {"PlatformValueB", 0, 24, 24, PLAT(PlatformValueB, 0), 0, GETP(PlatformValueB), 0, 0},
        {"Bits25", 0, 25, 25, PLAT(Bits25, 1), 1, GETP(Bits25), 1, 0},
        {"Bytes26[0]", 0, 26, 33, PLAT(Bytes26[0], 1), 1, GETP(Bytes26[0]), 1, 0},
        {"Bytes26[1]", 0, 34, 41, PLAT(Bytes26[1], 2), 2, GETP(Bytes26[1]), 2, 0},
        {"Bytes26[2]", 0, 42, 49, PLAT(Bytes26[2], 3), 3, GETP(Bytes26[2]), 3, 0},
        {"Bytes26[3]", 0, 50, 57, PLAT(Bytes26[3], 4), 4, GETP(Bytes26[3]), 4, 0},
        {"Bytes26[4]", 0, 58, 65, PLAT(Bytes26[4], 5), 5, GETP(Bytes26[4]), 5, 0},
        {"Bytes26[5]", 0, 66, 73, PLAT(Bytes26[5], 6), 6, GETP(Bytes26[5]), 6, 0},
        {"Bytes26[6]", 0, 74, 81, PLAT(Bytes26[6], 7), 7, GETP(Bytes26[6]), 7, 0},
        {"Bytes26[7]", 0, 82, 89, PLAT(Bytes26[7], 8), 8, GETP(Bytes26[7]), 8, 0},
        {"Bytes26[8]", 0, 90, 97, PLAT(Bytes26[8], 9), 9, GETP(Bytes26[8]), 9, 0},
        {"Bytes26[9]", 0, 98, 105, PLAT(Bytes26[9], 250), 250, GETP(Bytes26[9]), 250, 0},
        {"Bytes106[0]", 0, 106, 113, PLAT(Bytes106[0], 21), 21, GETP(Bytes106[0]), 21, 0},
        {"Bytes106[1]", 0, 114, 121, PLAT(Bytes106[1], 22), 22, GETP(Bytes106[1]), 22, 0},
        {"Bytes106[2]", 0, 122, 129, PLAT(Bytes106[2], 23), 23, GETP(Bytes106[2]), 23, 0},
        {"Bytes106[3]", 0, 130, 137, PLAT(Bytes106[3], 24), 24, GETP(Bytes106[3]), 24, 0},
        {"Bytes106[4]", 0, 138, 145, PLAT(Bytes106[4], 25), 25, GETP(Bytes106[4]), 25, 0},
        {"Bits146[0]", 0, 146, 150, PLAT(Bits146[0], 1), 1, GETP(Bits146[0]), 1, 0},
        {"Bits146[1]", 0, 151, 155, PLAT(Bits146[1], 2), 2, GETP(Bits146[1]), 2, 0},
        {"Bits146[2]", 0, 156, 160, PLAT(Bits146[2], 3), 3, GETP(Bits146[2]), 3, 0},
        {"Bits146[3]", 0, 161, 165, PLAT(Bits146[3], 4), 4, GETP(Bits146[3]), 4, 0},
        {"Bits166", 0, 166, 170, PLAT(Bits166, 30), 30, GETP(Bits166), 30, 0},
        {"Bits171", 0, 171, 172, PLAT(Bits171, 2), 2, GETP(Bits171), 2, 0},
        {"Bits173", 0, 173, 174, PLAT(Bits173, 3), 3, GETP(Bits173), 3, 0},
        {"ReceiverFlag", 0, 175, 175, PLAT(ReceiverFlag, 1), 1, GETP(ReceiverFlag), 1, 0},
        {"FirstOption", 0, 176, 176, PLAT(FirstOption, 1), 1, GETP(FirstOption), 1, 0},
        {"Bits177 bit-reversed", 0, 177, 180, PLAT(Bits177, 1), 8, GETP(Bits177), 1, 0},
        {"SecondOption", 0, 181, 181, PLAT(SecondOption, 1), 1, GETP(SecondOption), 1, 0},
        {"ClearedA", 0, 182, 182, PLAT(ClearedA, 1), 1, GETP(ClearedA), 1, 0},
        {"ClearedB stored inverted", 0, 183, 183, PLAT(ClearedB, 1), 0, GETP(ClearedB), 1, 0},
        {"Bits184", 0, 184, 191, PLAT(Bits184, 200), 200, GETP(Bits184), 200, 0},
        {"Bits192", 0, 192, 199, PLAT(Bits192, 201), 201, GETP(Bits192), 201, 0},
        {"OneShotA", 0, 200, 200, PLAT(OneShotA, 1), 1, GETP(OneShotA), 1, 0},
        {"OneShotB", 0, 201, 201, PLAT(OneShotB, 1), 1, GETP(OneShotB), 1, 0},
        {"Bits202", 0, 202, 202, PLAT(Bits202, 0), 0, GETP(Bits202), 0, 0},
        {"Bits203", 0, 203, 203, PLAT(Bits203, 0), 0, GETP(Bits203), 0, 0},
        {"Bits204", 0, 204, 217, PLAT(Bits204, 16000), 16000, GETP(Bits204), 16000, 0},
        {"Bits218", 0, 218, 227, PLAT(Bits218, 1000), 1000, GETP(Bits218), 1000, 0},
        {"Bits228[0]", 0, 228, 228, PLAT(Bits228[0], 1), 1, GETP(Bits228[0]), 1, 0},
        {"Bits228[1]", 0, 229, 229, PLAT(Bits228[1], 1), 1, GETP(Bits228[1]), 1, 0},
        {"Bits228[2]", 0, 230, 230, PLAT(Bits228[2], 1), 1, GETP(Bits228[2]), 1, 0},
        {"Bits228[3]", 0, 231, 231, PLAT(Bits228[3], 1), 1, GETP(Bits228[3]), 1, 0},
        {"Bits232", 0, 232, 239, PLAT(Bits232, 99), 99, GETP(Bits232), 99, 0},
    });
}

TEST(RegisterBlocks, PlatformBlocks61To63) {
    // block61Floats and block61Words sit directly on PlatformState, not under platform, so these
    // two wrappers take the place of PLAT and GETP.
    const auto state = [](auto apply) { return [apply](ChipConfig&, PlatformState& s) { apply(s); }; };
    const auto read = [](auto get) {
        return [get](const ChipConfig&, const PlatformState& s) { return static_cast<double>(get(s)); };
    };
    // Block 62 writes ConfigRevision as 2 whatever it holds, so 5 comes back as 2; bits 158 and
    // 159 fall between Bits157 and PatchOffset and no row covers them. ReferenceLevel is expected
    // in its hybrid-2 place; ReferenceLevelFollowsTheHybridValue covers hybrid 1. In block 63
    // IoStage[0], [3] and [4] are inverted five-bit codes (9 -> 22), and IoStage[8] is only six
    // bits wide, so its value must stay below 64.
    runTable({
        {"block 61 float 0", 61, 0, 31, state([](PlatformState& s) { s.block61Floats[0] = 1.5f; }), 0x3FC00000,
         read([](const PlatformState& s) { return s.block61Floats[0]; }), 1.5, 0},
        {"block 61 float 1", 61, 32, 63, state([](PlatformState& s) { s.block61Floats[1] = -2.0f; }), 0xC0000000,
         read([](const PlatformState& s) { return s.block61Floats[1]; }), -2.0, 0},
        {"block 61 float 2", 61, 64, 95, state([](PlatformState& s) { s.block61Floats[2] = 0.25f; }), 0x3E800000,
         read([](const PlatformState& s) { return s.block61Floats[2]; }), 0.25, 0},
        {"block 61 float 3", 61, 96, 127, state([](PlatformState& s) { s.block61Floats[3] = 100.0f; }), 0x42C80000,
         read([](const PlatformState& s) { return s.block61Floats[3]; }), 100.0, 0},
        {"block 61 word 0", 61, 128, 159, state([](PlatformState& s) { s.block61Words[0] = 7; }), 7,
         read([](const PlatformState& s) { return s.block61Words[0]; }), 7, 0},
        {"block 61 word 1", 61, 160, 191, state([](PlatformState& s) { s.block61Words[1] = -1; }), 0xFFFFFFFF,
         read([](const PlatformState& s) { return s.block61Words[1]; }), -1, 0},
        {"block 61 word 2", 61, 192, 223, state([](PlatformState& s) { s.block61Words[2] = 123456; }), 123456,
         read([](const PlatformState& s) { return s.block61Words[2]; }), 123456, 0},

        {"ReferenceFrequencyHz", 62, 0, 15, PLAT(ReferenceFrequencyHz, 2000), 2000, GETP(ReferenceFrequencyHz), 2000, 0},
        {"ClockHz", 62, 16, 47, PLAT(ClockHz, 1536000.0f), 0x49BB8000, GETP(ClockHz), 1536000.0, 0},
        {"ConfigField", 62, 48, 56, PLAT(ConfigField, 2), 2, GETP(ConfigField), 2, 0},
        {"ConfigRevision written as 2", 62, 57, 72, PLAT(ConfigRevision, 5), 2, GETP(ConfigRevision), 2, 0},
        {"AltClockHz", 62, 73, 104, PLAT(AltClockHz, 2048000.0f), 0x49FA0000, GETP(AltClockHz), 2048000.0, 0},
        {"AltClockDivider", 62, 105, 109, PLAT(AltClockDivider, 3), 3, GETP(AltClockDivider), 3, 0},
        {"MainClockDivider", 62, 110, 114, PLAT(MainClockDivider, 9), 9, GETP(MainClockDivider), 9, 0},
        {"ClockSelect", 62, 115, 115, PLAT(ClockSelect, 1), 1, GETP(ClockSelect), 1, 0},
        {"PatchScale", 62, 116, 123, PLAT(PatchScale, 200), 200, GETP(PatchScale), 200, 0},
        {"Bits124", 62, 124, 124, PLAT(Bits124, 1), 1, GETP(Bits124), 1, 0},
        {"TrimmerRanges[0]", 62, 125, 132, PLAT(TrimmerRanges[0], 100), 100, GETP(TrimmerRanges[0]), 100, 0},
        {"TrimmerRanges[1]", 62, 133, 140, PLAT(TrimmerRanges[1], 101), 101, GETP(TrimmerRanges[1]), 101, 0},
        {"TrimmerRanges[2]", 62, 141, 148, PLAT(TrimmerRanges[2], 102), 102, GETP(TrimmerRanges[2]), 102, 0},
        {"TrimmerRanges[3]", 62, 149, 156, PLAT(TrimmerRanges[3], 103), 103, GETP(TrimmerRanges[3]), 103, 0},
        {"Bits157", 62, 157, 157, PLAT(Bits157, 1), 1, GETP(Bits157), 1, 0},
        {"PatchOffset", 62, 160, 167, PLAT(PatchOffset, 50), 50, GETP(PatchOffset), 50, 0},
        {"PatchFlag", 62, 168, 168, PLAT(PatchFlag, 1), 1, GETP(PatchFlag), 1, 0},
        {"LibraryId", 62, 169, 176, PLAT(LibraryId, 13), 13, GETP(LibraryId), 13, 0},
        {"ProductId", 62, 177, 184, PLAT(ProductId, 2), 2, GETP(ProductId), 2, 0},
        {"ManufacturerId", 62, 185, 194, PLAT(ManufacturerId, 600), 600, GETP(ManufacturerId), 600, 0},
        {"ReferenceLevel with hybrid 2", 62, 195, 226, PLAT(ReferenceLevel, 10.0f), 0x41200000, GETP(ReferenceLevel), 10.0, 0},

        {"AltReferenceLevel with hybrid 2", 63, 0, 31, PLAT(AltReferenceLevel, 100.0f), 0x42C80000, GETP(AltReferenceLevel),
         100.0, 0},
        {"OutputLevel", 63, 32, 63, PLAT(OutputLevel, 3.5f), 0x40600000, GETP(OutputLevel), 3.5, 0},
        {"VolumeSteps", 63, 64, 71, PLAT(VolumeSteps, 100), 100, GETP(VolumeSteps), 100, 0},
        {"IoStageOverride", 63, 72, 72, PLAT(IoStageOverride, 1), 1, GETP(IoStageOverride), 1, 0},
        {"IoStage[0] inverted", 63, 73, 77, PLAT(IoStage[0], 9), 22, GETP(IoStage[0]), 9, 0},
        {"IoStage[1]", 63, 78, 80, PLAT(IoStage[1], 3), 3, GETP(IoStage[1]), 3, 0},
        {"IoStage[2]", 63, 81, 82, PLAT(IoStage[2], 2), 2, GETP(IoStage[2]), 2, 0},
        {"IoStage[3] inverted", 63, 83, 87, PLAT(IoStage[3], 8), 23, GETP(IoStage[3]), 8, 0},
        {"IoStage[4] inverted", 63, 88, 92, PLAT(IoStage[4], 7), 24, GETP(IoStage[4]), 7, 0},
        {"IoStage[5]", 63, 93, 108, PLAT(IoStage[5], 1000), 1000, GETP(IoStage[5]), 1000, 0},
        {"IoStage[6]", 63, 109, 124, PLAT(IoStage[6], 2000), 2000, GETP(IoStage[6]), 2000, 0},
        {"IoStage[7]", 63, 125, 140, PLAT(IoStage[7], 3000), 3000, GETP(IoStage[7]), 3000, 0},
        {"IoStage[8] six bits", 63, 141, 146, PLAT(IoStage[8], 40), 40, GETP(IoStage[8]), 40, 0},
        {"IoStage[9]", 63, 147, 162, PLAT(IoStage[9], 5000), 5000, GETP(IoStage[9]), 5000, 0},
        {"IoStage[10]", 63, 163, 178, PLAT(IoStage[10], 6000), 6000, GETP(IoStage[10]), 6000, 0},
        {"Block8ValueFlag", 63, 179, 179, PLAT(Block8ValueFlag, 1), 1, GETP(Block8ValueFlag), 1, 0},
        {"Block8Value signed", 63, 180, 199, PLAT(Block8Value, -2), 0xFFFFE, GETP(Block8Value), -2, 0},
        {"GainOverride", 63, 200, 200, PLAT(GainOverride, 1), 1, GETP(GainOverride), 1, 0},
        {"GainOffset", 63, 201, 232, PLAT(GainOffset, -100.0f), 0xC2C80000, GETP(GainOffset), -100.0, 0},
    });
}

// hybrid decides which block carries ReferenceLevel: with 1, block 63 bits 0..31 hold it and block
// 62 bits 195..226 stay zero; with 2, block 62 takes it and block 63 bits 0..31 hold a different
// float.
TEST(RegisterBlocks, ReferenceLevelFollowsTheHybridValue) {
    ChipConfig c;
    PlatformState s;
    s.platform.ReferenceLevel = 10.0f;
    s.hybrid = 1;
    BitArray b63 = encoded(63, c, s);
    EXPECT_EQ(b63.Field(0, 31).Value(), 0x41200000u);  // the reference level itself
    BitArray b62 = encoded(62, c, s);
    EXPECT_EQ(b62.Field(195, 226).Value(), 0u);
    // encoded() starts from a fresh zeroed buffer on each call, so nothing from the hybrid-1
    // encodes carries over.
    s.hybrid = 2;
    EXPECT_EQ(encoded(63, c, s).Field(0, 31).Value(), 0x459C4000u);  // 5000.0, the float after it
    EXPECT_EQ(encoded(62, c, s).Field(195, 226).Value(), 0x41200000u);
}

// Coefficient 0 changes scale with CompressorMode: modes 0 and 1 encode 1.0 as 1.0 * 32768 =
// 0x8000, modes 2 and 3 as 1.0 * 16384 = 0x4000.
TEST(RegisterBlocks, CrossoverCoefficientOneByCompressorMode) {
    struct Case {
        int mode;
        std::uint32_t raw;
    };
    for (const Case k : {Case{0, 0x8000}, Case{1, 0x8000}, Case{2, 0x4000}, Case{3, 0x4000}}) {
        ChipConfig c;
        PlatformState s;
        c.CompressorMode = k.mode;
        c.CrossoverCoefficients[0] = 1.0;
        EXPECT_EQ(encoded(3, c, s).Field(34, 49).Value(), k.raw) << "mode " << k.mode;
    }
}

// Decodes hand-made bits, not encoded ones. The cases only agree with the rule if Field(198, 203)
// puts the value's top bit at 198, so bit 199 is value bit 4 and FastRelease at 199..203 is the
// low five bits. Worked: 0x1A has bit 4 set and low five bits 26, 31 - 26 = 5; 0x0A and 0x21 have
// bit 4 clear and read 15; 0x3F reads 31 - 31 = 0.
TEST(RegisterBlocks, LastTimeShiftReadsZeroOrSlowestForForeignBits) {
    struct Case {
        std::uint32_t bits198to203;
        std::int32_t fastRelease;
    };
    // 0 reads as 0; bit 199 set reads the inverted low five bits; otherwise the slowest shift.
    for (const Case k : {Case{0x00, 0}, Case{0x1A, 5}, Case{0x3F, 0}, Case{0x0A, 15}, Case{0x21, 15}}) {
        BitArray bits;
        bits.Field(198, 203).SetValue(static_cast<std::int32_t>(k.bits198to203));
        std::uint8_t data[32];
        bits.ToBytes(data, 32);
        ChipConfig c;
        PlatformState s;
        // Block 5 decodes into Channels[0], the same mapping the channel table uses.
        DecodeBlock(5, c, s, ProlVariant::Later, data);
        EXPECT_EQ(c.Channels[0].FastRelease, k.fastRelease) << std::hex << k.bits198to203;
    }
}

// Under TwoProductConfig, DetSquelchThreshold comes back from block 5 and PatchFlag from block 62,
// while DetSquelchScale and LibraryId stay 0 although both were set before encoding. Both blocks
// decode into the same back and backState.
TEST(RegisterBlocks, TwoProductConfigReadsLessBack) {
    ChipConfig c;
    PlatformState s;
    c.Channels[0].DetSquelchScale = 0.25;
    c.Channels[0].DetSquelchThreshold = 0.5;
    s.platform.PatchFlag = 1;
    s.platform.LibraryId = 13;
    std::uint8_t b5[32], b62[32];
    ASSERT_TRUE(EncodeBlock(5, c, s, ProlVariant::TwoProductConfig, b5));
    ASSERT_TRUE(EncodeBlock(62, c, s, ProlVariant::TwoProductConfig, b62));

    ChipConfig back;
    PlatformState backState;
    DecodeBlock(5, back, backState, ProlVariant::TwoProductConfig, b5);
    DecodeBlock(62, back, backState, ProlVariant::TwoProductConfig, b62);
    EXPECT_NEAR(back.Channels[0].DetSquelchThreshold, 0.5, kQ19);
    EXPECT_EQ(back.Channels[0].DetSquelchScale, 0.0);  // bits 21..40 are not read back
    EXPECT_EQ(backState.platform.PatchFlag, 1);          // bit 168 is
    EXPECT_EQ(backState.platform.LibraryId, 0);
}

// EncodeBlock returns false under FieldEdition for blocks 1 to 9, 11 and 12 and true only for 0,
// 10, 61, 62 and 63. In block 62 it keeps PatchOffset but leaves everything from bit 168 up zero,
// so PatchFlag and LibraryId, which the Later variant writes at 168 and 169..176, are absent.
TEST(RegisterBlocks, FieldEditionEncodesOnlyThePlatformBlocks) {
    ChipConfig c;
    PlatformState s;
    // Only the return values are checked in the two loops; the buffer's contents are not.
    std::uint8_t data[32];
    for (int block : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) EXPECT_FALSE(EncodeBlock(block, c, s, ProlVariant::FieldEdition, data)) << block;
    for (int block : {0, 10, 61, 62, 63}) EXPECT_TRUE(EncodeBlock(block, c, s, ProlVariant::FieldEdition, data)) << block;
    s.platform.PatchOffset = 50;
    s.platform.PatchFlag = 1;
    s.platform.LibraryId = 13;
    BitArray bits = encoded(62, c, s, ProlVariant::FieldEdition);
    EXPECT_EQ(bits.Field(160, 167).Value(), 50u);
    EXPECT_EQ(bits.Field(168, 255).Value(), 0u);
    EXPECT_EQ(bits.Field(168, 200).Value(), 0u);
}

// EncodeQ(value, width, fraction) scales by 2^fraction, rounds halves away from zero and keeps the
// low width bits: plus and minus half a step become +1 and -1, and -1 in 16 bits is 0xFFFF.
TEST(FieldCodec, HandComputedEncodings) {
    using namespace keel::prol;
    // Q rounds halves away from zero, then masks.
    EXPECT_EQ(EncodeQ(0.5 / 16384, 16, 14), 1u);
    EXPECT_EQ(EncodeQ(-0.5 / 16384, 16, 14), 0xFFFFu);
    // With the fourth argument true, 1.0 in 20 bits with 19 fraction bits yields 0x7FFFF, the same
    // code the table's 20-bit fields use for 1.0.
    EXPECT_EQ(EncodeQ(1.0, 20, 19, true), 0x7FFFFu);
    EXPECT_EQ(EncodeQ(4.0, 16, 14), 0u);  // 65536 masked
    // The last argument selects a signed reading: 0xC000 is -16384 as a signed 16-bit value,
    // giving -1.0, and 49152 unsigned, giving 49152 / 16384 = 3.0.
    EXPECT_DOUBLE_EQ(DecodeQ(0xC000, 16, 14, false, true), -1.0);
    EXPECT_DOUBLE_EQ(DecodeQ(0xC000, 16, 14, false, false), 3.0);
    // Inv5 is 31 minus the value, the rule behind every inverted five-bit code in the tables.
    EXPECT_EQ(Inv5(0), 31);
    EXPECT_EQ(Inv5(11), 20);
    // Rev4 mirrors four bits: 0001 -> 1000, 0011 -> 1100, and 0110 is its own mirror.
    EXPECT_EQ(Rev4(1), 8);
    EXPECT_EQ(Rev4(3), 12);
    EXPECT_EQ(Rev4(6), 6);
    // LOG(20, 14): 1 -> 0; 3 -> 1 * 2^14 + (1 << 13); 0x7FFFF -> 18 * 2^14 + (0x3FFFF >> 4).
    EXPECT_EQ(LogCode(0, 20, 14), 0u);
    EXPECT_EQ(LogCode(1, 20, 14), 0u);
    EXPECT_EQ(LogCode(3, 20, 14), 24576u);
    EXPECT_EQ(LogCode(0x7FFFF, 20, 14), 0x4BFFFu);
    // FloatBits returns the IEEE-754 single-precision pattern, sign bit included, as -140.0f
    // shows.
    EXPECT_EQ(FloatBits(2000.0f), 0x44FA0000u);
    EXPECT_EQ(FloatBits(-140.0f), 0xC30C0000u);
    // L(0.5) = -1, L(0.25) = -2, P(-0.5) = 0.75.
    EXPECT_DOUBLE_EQ(ChipLog2(0.5), -1.0);
    EXPECT_DOUBLE_EQ(ChipLog2(0.75), -0.5);
    EXPECT_DOUBLE_EQ(ChipExp2(-0.5), 0.75);
    EXPECT_DOUBLE_EQ(ChipExp2(3.0), 8.0);
}

// BlockTable lists 15 rows in a fixed order that is not numeric: blocks 1 to 9 and 11, then 0, 10,
// 63, 62, 61. Block 12 has no row. Block 11 is the only row with needsData false, and romOnly is
// true only for 11 and for 61 to 63.
TEST(BlockTable, RowsInOrder) {
    using keel::prol::BlockTable;
    const int blocks[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 0, 10, 63, 62, 61};
    const bool romOnly[] = {false, false, false, false, false, false, false, false, false, true,
                            false, false, true,  true,  true};
    const bool needsData[] = {true, true, true, true, true, true, true, true, true, false, true, true, true, true, true};
    const MemoryConstants types[] = {fResistor, fResistor, fResistor, fResistor, fResistor, fResistor, fResistor, fResistor,
                                     fResistor, fResistor, fControl,  fControl,  fControl,  fControl,  fStorage};
    // Asserted first so the loop's fixed 15 iterations never index past the table.
    ASSERT_EQ(BlockTable().size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(BlockTable()[i].block, blocks[i]);
        EXPECT_EQ(BlockTable()[i].romOnly, romOnly[i]) << i;
        EXPECT_EQ(BlockTable()[i].needsData, needsData[i]) << i;
        EXPECT_EQ(BlockTable()[i].type, types[i]) << i;
    }
}

}  // namespace
