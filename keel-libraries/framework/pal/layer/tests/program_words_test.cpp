// Program words, trimmer words and look-up-table blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "memory_requests.h"
#include "pal_fixture.h"

namespace {

using keel::pal::ChipConfig;
using keel::pal::SystemConfig;
using keel::prol::BaseBlock;
using keel::prol::ConfigDescriptor;
using keel::prol::PatchEntry;
using keel::prol::TrimmerAssignment;
using keel::prol::TrimmerSlot;
using keel::test::kProlSevere;
using keel::test::RequestView;
using keel::test::viewRequests;

// Base blocks whose bytes are their block number in every byte.
BaseBlock base(std::int32_t block) {
    // Every byte holds the low 8 bits of the block number. An untouched word of block 54 therefore
    // reads 0x3636, of block 91 0x5B5B, and of block 255 0xFFFF.
    BaseBlock b{block, {}};
    std::memset(b.data, block & 0xFF, sizeof b.data);
    return b;
}

// The list ends at the entry with block -1, where the search in queueWithBase stops.
const BaseBlock kBase[] = {base(54), base(82), base(86), base(91), base(96), base(114), base(255), {-1, {}}};
// The second and third fields of each entry are the block and word that PairWithoutConfigurations
// reads back, for example 54 and 13.
const PatchEntry kPatches[] = {{50, 54, 13}, {46, 82, 13}, {44, 86, 12}, {45, 91, 0},
                               {48, 91, 4},  {47, 96, 0},  {51, 114, 6}, {0, 0, 0}};
const TrimmerSlot kNoSlots[] = {{1002, 111}, {0, 0}};

// Two memories: Platform value 19 is 1.
ConfigDescriptor descriptor(const PatchEntry* patches = kPatches, const TrimmerSlot* slots = kNoSlots) {
    // The base table, trimmer slots and patches fill their positions in the descriptor; the second
    // pointer stays null.
    ConfigDescriptor d{kBase, nullptr, slots, patches, {}};
    d.platform[18] = 1;
    return d;
}

// Reads 16-bit word number word big-endian: bytes 2w and 2w+1, high byte first. Bytes 0x4C, 0x01
// give 0x4C01. word must be below 16 for a 32-byte request.
std::uint16_t wordOf(const RequestView& r, int word) {
    return static_cast<std::uint16_t>((r.data[2 * word] << 8) | r.data[2 * word + 1]);
}

// Finds the first request whose sub-address is twice the block number, or null. Callers that
// dereference it directly rely on the block being queued.
const RequestView* blockOf(const std::vector<RequestView>& requests, LONG block) {
    for (const RequestView& r : requests)
        if (r.subAddress == 2 * block) return &r;
    return nullptr;
}

// memory_ keeps the memory alive between queueWithBase and queued(), so the packed requests can be
// read back.
class ProgramWords : public keel::test::PalFixture {
protected:
    // Each call replaces memory_ with a new, empty resistor memory. For each listed block in
    // argument order, it adds that block's base bytes as an absolute request at address 1,
    // sub-address 2*b, 32 bytes. Block numbers missing from kBase add nothing.
    vel::ComPtr<IRequests> queueWithBase(std::initializer_list<std::int32_t> blocks) {
        memory_ = keel::test::memoryWith(core().get(), {});
        vel::ComPtr<IRequests> requests = keel::test::requestsOf(memory_.get());
        for (std::int32_t b : blocks)
            for (const BaseBlock* x = kBase; x->block != -1; ++x)
                if (x->block == b) requests->AddRequest(1, 2 * b, VARIANT_TRUE, 32, x->data);
        return requests;
    }
    std::vector<RequestView> queued() { return viewRequests(memory_.get()); }

    vel::ComPtr<IMemory> memory_;
};

// With no configurations (nullptr) and the last argument true, the patches overwrite words inside
// the six queued blocks. The queue still holds exactly six requests afterwards.
TEST_F(ProgramWords, PairWithoutConfigurations) {
    SystemConfig product;
    product.ConfiguredWith[0] = 1.1;
    ASSERT_EQ(pal.SetProductInfo(product), S_OK);
    vel::ComPtr<IRequests> requests = queueWithBase({54, 82, 86, 91, 96, 114});
    ASSERT_EQ(pal.PackConfigPair(requests.get(), descriptor(), nullptr, true), S_OK);
    const std::vector<RequestView> out = queued();
    ASSERT_EQ(out.size(), 6u);
    struct Case {
        LONG block;
        int word;
        std::uint16_t value;
    };
    // One expected word for each entry of kPatches, at that entry's block and word.
    for (const Case c : {Case{54, 13, 0x4C01}, Case{82, 13, 0x7409}, Case{86, 12, 0x54DE}, Case{91, 0, 0x540A},
                         Case{91, 4, 0x6002}, Case{96, 0, 0x7403}, Case{114, 6, 0x5CA1}}) {
        const RequestView* r = blockOf(out, c.block);
        ASSERT_TRUE(r) << c.block;
        EXPECT_EQ(wordOf(*r, c.word), c.value) << "block " << c.block << " word " << c.word;
    }
    // Untouched words keep the base bytes.
    EXPECT_EQ(wordOf(*blockOf(out, 54), 12), 0x3636);
    EXPECT_EQ(wordOf(*blockOf(out, 91), 1), 0x5B5B);
}

TEST_F(ProgramWords, ProductValueDefaultsAndTheClock) {
    // Without product information the value 1.135 is used: trunc((255 * 1.135 * 2/3 + 257) / 2) = 224.
    pal.GetProl()->GetPlatformConfig().ClockSelect = 1;
    // With the default 1.135 the formula gives 224 (0xE0). The product value 1.1 of the previous
    // test gives trunc((255 * 1.1 * 2/3 + 257) / 2) = 222 (0xDE).
    vel::ComPtr<IRequests> requests = queueWithBase({54, 82, 86, 91, 96, 114});
    ASSERT_EQ(pal.PackConfigPair(requests.get(), descriptor(), nullptr, true), S_OK);
    const std::vector<RequestView> out = queued();
    // 0xE0 here against 0x54DE in the previous test: only the low byte follows the product value.
    EXPECT_EQ(wordOf(*blockOf(out, 86), 12), 0x54E0);
    // ClockSelect 1 changes block 91 word 0 from 0x540A to 0x5407.
    EXPECT_EQ(wordOf(*blockOf(out, 91), 0), 0x5407);
}

TEST_F(ProgramWords, MissingBlockWithAndWithoutMustExist) {
    vel::ComPtr<IRequests> requests = queueWithBase({54, 82, 86, 96, 114});  // no block 91
    // With the last argument true, a patch naming an unqueued block fails the whole call with the
    // severe error. The text has two spaces before [PROL] and must match exactly.
    EXPECT_EQ(pal.PackConfigPair(requests.get(), descriptor(), nullptr, true), kProlSevere);
    EXPECT_EQ(errorText(), "An unrecoverable configuration problem occurred.  [PROL]");

    requests = queueWithBase({54, 82, 86, 96, 114});
    // With the last argument false, the entries for block 91 are passed over and no request is
    // added for it.
    ASSERT_EQ(pal.PackConfigPair(requests.get(), descriptor(), nullptr, false), S_OK);
    const std::vector<RequestView> out = queued();
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(wordOf(*blockOf(out, 114), 6), 0x5CA1);  // the entries after the skipped one still land
}

// Two configurations differ only in channel 0's upper threshold, and the ratio of their registers
// is packed into block 54 words 0 to 3. 33080 / 5243 is about 6.31, the 16 dB gap between -40 and
// -24 dB (10^(16/20) is about 6.31).
TEST_F(ProgramWords, RatioGroupsFromTwoConfigurations) {
    const PatchEntry ratios[] = {{33, 54, 0}, {34, 54, 1}, {35, 54, 2}, {36, 54, 3}, {0, 0, 0}};
    SystemConfig configs[2];
    for (SystemConfig& s : configs) {
        s.ChannelMode = 0;
        s.Channels[0].LowerThreshold = -60.0;
    }
    configs[0].Channels[0].UpperThreshold = -40.0;  // register 5243
    configs[1].Channels[0].UpperThreshold = -24.0;  // register 33080
    vel::ComPtr<IRequests> requests = queueWithBase({54});
    ASSERT_EQ(pal.PackConfigPair(requests.get(), descriptor(ratios), configs, true), S_OK);
    const std::vector<RequestView> out = queued();
    const RequestView& r = out[0];
    EXPECT_EQ(wordOf(r, 0), 0x7006);  // r = 33080 / 5243: q = 6461
    EXPECT_EQ(wordOf(r, 1), 0x513D);
    EXPECT_EQ(wordOf(r, 2), 0x7001);  // the unused second channel: r = 1
    EXPECT_EQ(wordOf(r, 3), 0x5000);

    // The gap is now 30 dB, a ratio of 10^(30/20), about 31.6, which the table cannot hold. The
    // call fails with the overflow text.
    configs[1].Channels[0].UpperThreshold = -10.0;  // a factor of 31.6
    requests = queueWithBase({54});
    EXPECT_EQ(pal.PackConfigPair(requests.get(), descriptor(ratios), configs, true), kProlSevere);
    EXPECT_EQ(errorText(), "An overflow error occurred when calculating a lookup table.  [PROL]");
}

// Even with no assignments, block 255 is queued at sub 510, with words 6 to 13 (one per trimmer)
// set to 0x0AC0. Every other word keeps the base 0xFF bytes.
TEST_F(ProgramWords, TrimmerWordsWithoutAssignments) {
    vel::ComPtr<IRequests> requests = queueWithBase({});
    // Default-constructed entries, of which the count 8 passes all eight.
    TrimmerAssignment entries[8];
    ASSERT_EQ(pal.ProgramTrimmerAssignments(requests.get(), descriptor(), 8, entries), S_OK);
    const std::vector<RequestView> out = queued();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].address, 1);
    EXPECT_EQ(out[0].subAddress, 510);
    EXPECT_TRUE(out[0].absolute);
    for (int w = 6; w <= 13; ++w) EXPECT_EQ(wordOf(out[0], w), 0x0AC0) << w;
    EXPECT_EQ(wordOf(out[0], 5), 0xFFFF);  // base bytes elsewhere
}

// The third fields of the two entries, 0 and 2, match trimmer words 6 and 8, which take their
// slot's second field as their low byte (0x40, 0x41). Word 7 keeps the unassigned value. A second
// request, block 96, gets its words from the nine patches.
TEST_F(ProgramWords, TrimmerWordsAndTheirProgramWords) {
    const TrimmerSlot slots[] = {{11, 0x40}, {12, 0x41}, {1002, 111}, {0, 0}};
    const PatchEntry patches[] = {{1, 96, 0}, {2, 96, 1}, {3, 96, 2}, {4, 96, 3}, {5, 96, 4}, {41, 96, 5},
                                  {42, 96, 6}, {43, 96, 7}, {49, 96, 8}, {0, 0, 0}};
    TrimmerAssignment entries[8];
    entries[0] = {11, 8, 0, -1, 3};
    entries[1] = {12, 16, 2, -1, 4};
    vel::ComPtr<IRequests> requests = queueWithBase({});
    ASSERT_EQ(pal.ProgramTrimmerAssignments(requests.get(), descriptor(patches, slots), 8, entries), S_OK);
    const std::vector<RequestView> out = queued();
    ASSERT_EQ(out.size(), 2u);
    const RequestView& trimmers = out[0];
    EXPECT_EQ(wordOf(trimmers, 6), 0x1C40);
    EXPECT_EQ(wordOf(trimmers, 7), 0x0AC0);
    EXPECT_EQ(wordOf(trimmers, 8), 0x1C41);
    const RequestView& program = out[1];  // taken from the base configuration
    // Sub-address 192 is block 96, the block every patch here names.
    EXPECT_EQ(program.subAddress, 192);
    const std::uint16_t expected[] = {0x3292, 0x5C01, 0x3281, 0x7408, 0x5420, 0x0000, 0x88CD, 0x890D, 0x0000};
    for (int w = 0; w < 9; ++w) EXPECT_EQ(wordOf(program, w), expected[w]) << w;
    // Word 9 is named by no patch, so it keeps block 96's base bytes (0x60).
    EXPECT_EQ(wordOf(program, 9), 0x6060);
}

TEST_F(ProgramWords, TrimmerSlotBeyondTheListFails) {
    const PatchEntry patches[] = {{6, 96, 0}, {0, 0, 0}};  // slot 2 of a list with one ordinary slot
    const TrimmerSlot slots[] = {{11, 0x40}, {0, 0}};
    TrimmerAssignment entries[8];
    vel::ComPtr<IRequests> requests = queueWithBase({});
    // The failure aborts the whole call with the severe error, rather than skipping the entry.
    EXPECT_EQ(pal.ProgramTrimmerAssignments(requests.get(), descriptor(patches, slots), 8, entries), kProlSevere);
    EXPECT_EQ(errorText(), "An unrecoverable configuration problem occurred.  [PROL]");
}

// Before each test, installs a packing table of four entries and one look-up table row. That row
// is id 7 with two pieces, and the row with id -1 ends the list.
class LookUpTables : public keel::test::PalFixture {
protected:
    void SetUp() override {
        PalFixture::SetUp();
        ASSERT_EQ(pal.SetProductTables({kPacking, 4, kLuts}), S_OK);
    }

    static constexpr keel::prol::PackingEntry kPacking[4] = {
        {true, false, {0, 0, 0}},      // 0: zeros
        {false, true, {0, 0, 0}},      // 1: skipped
        {false, false, {5, 134, 153}},  // 2: channel 1's upper threshold register
        {false, false, {12, 0, 44}},    // 3: 45 bits of the third tone generator
    };
    // The pieces span bits 134..153 and 16..24, widths of 20 and 9 bits, which GetLUTDims reports
    // for id 7.
    static constexpr keel::prol::BlockPiece kPieces[2] = {{5, 134, 153}, {12, 16, 24}};
    static constexpr keel::prol::LutTableRow kLuts[2] = {{7, kPieces, 2}, {-1, nullptr, 0}};

    // Only channel 0 is set, with its lower threshold fixed at -60 dB, so the upper threshold
    // alone picks the register value.
    static ChipConfig upperAt(double db) {
        ChipConfig c;
        c.Channels[0].LowerThreshold = -60.0;
        c.Channels[0].UpperThreshold = db;
        return c;
    }

    // Calls the PROL directly with the vector's data and size and the default descriptor. out must
    // hold 32 bytes.
    HRESULT pack(std::int32_t id, std::vector<ChipConfig> configs, bool scaled, double scale, std::uint8_t out[32]) {
        return pal.GetProl()->PackConfigSet(id, configs.data(), static_cast<std::int32_t>(configs.size()), scaled, scale,
                                            descriptor(), out);
    }
};

TEST_F(LookUpTables, ZeroSkipScaledAndWidePieces) {
    std::uint8_t out[32];
    // The 0xAA fill shows which bytes a pack leaves alone.
    std::memset(out, 0xAA, 32);
    ASSERT_EQ(pack(1, {upperAt(-40)}, false, 1.0, out), S_OK);
    EXPECT_EQ(out[0], 0xAA);  // skipped: untouched
    // Entry 0 writes zeros over all 32 bytes.
    ASSERT_EQ(pack(0, {upperAt(-40)}, false, 1.0, out), S_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 32), std::vector<std::uint8_t>(32, 0));

    // Scaled: registers 5243 and 10486 over 1000 in Q(16, 10).
    ASSERT_EQ(pack(2, {upperAt(-40), upperAt(20 * std::log10(0.02))}, true, 1000.0, out), S_OK);
    const std::uint8_t scaled[4] = {0x14, 0xF9, 0x29, 0xF2};
    EXPECT_EQ(std::memcmp(out, scaled, 4), 0);
    // With scale 100, 5243 becomes 52.43, which is reported as an overflow.
    EXPECT_EQ(pack(2, {upperAt(-40)}, true, 100.0, out), kProlSevere);
    EXPECT_EQ(errorText(), "An overflow error occurred when calculating a lookup table.  [PROL]");

    // 45 bits arrive whole: 12 kHz (0x6000), period 2, level 0 dB (0x7FFFF).
    ChipConfig tone;
    tone.Tones[2].FrequencyHz = 12000.0;
    tone.Tones[2].LevelDb = 0.0;
    ASSERT_EQ(pack(3, {tone}, false, 1.0, out), S_OK);
    // The 45 bits fill five whole bytes and the top five bits of the sixth (0xF8).
    const std::uint8_t wide[8] = {0x60, 0x00, 0x01, 0x3F, 0xFF, 0xF8, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(out, wide, 8), 0);
}

// Six tones need 6 * 45 = 270 bits, and seventeen 16-bit scaled values need 272 bits. Both exceed
// the 256 bits of a 32-byte block, and out stays untouched.
TEST_F(LookUpTables, OverfullBlocksWriteNothing) {
    std::uint8_t out[32];
    std::memset(out, 0xAA, 32);
    EXPECT_EQ(pack(3, std::vector<ChipConfig>(6), false, 1.0, out), kProlSevere);  // 6 x 45 bits > 256
    EXPECT_EQ(pack(2, std::vector<ChipConfig>(17), true, 1000.0, out), kProlSevere);
    EXPECT_EQ(out[0], 0xAA);
}

// GetLUTDims reports two pieces for id 7, of widths 153 - 134 + 1 = 20 and 24 - 16 + 1 = 9. Id 8
// is not in the table. GetLUTValues turns -40 dB into the register 5243 used above.
TEST_F(LookUpTables, DimsAndValues) {
    LONG data[4] = {};
    LONG actual = 0;
    ASSERT_EQ(pal.GetLUTDims(7, 4, data, &actual), S_OK);
    EXPECT_EQ(actual, 2);
    EXPECT_EQ(data[0], 20);
    EXPECT_EQ(data[1], 9);
    EXPECT_EQ(pal.GetLUTDims(8, 4, data, &actual), keel::test::kProlFailure);
    EXPECT_EQ(errorText(), "An invalid parameter ID was specified.  [PROL]");

    SystemConfig s;
    s.ChannelMode = 0;
    s.Channels[0].LowerThreshold = -60.0;
    s.Channels[0].UpperThreshold = -40.0;
    ASSERT_EQ(pal.GetLUTValues(s, 7, 1, data, &actual), S_OK);
    EXPECT_EQ(actual, 1);
    EXPECT_EQ(data[0], 5243);
}

}  // namespace

namespace {

// Under the Later variant, receiver kind 2 uses 10.4166... in the smoothing formula and kind 1
// uses 6.25. The descriptor kind sets the two options, and the TwoProductConfig rows expect fixed
// coefficients. With VARIANT_TRUE, ApplyHybrid also zeroes ClearedA and ClearedB and sets
// IoStageOverride to 1.
TEST(ApplyHybrid, SmoothingAndOptionsByDescriptor) {
    struct Case {
        keel::prol::ProlVariant variant;
        std::int32_t descriptorKind;
        std::int32_t receiverKind;
        double smoothing;
        std::int32_t first, second, receiverFlag;
    };
    using keel::prol::ProlVariant;
    // Computed with the same formula as the expected coefficient, so the 1e-12 tolerance holds.
    const double second = 1.0 - std::pow(0.37, 1.0 / (5.0 * 10.416666666666666 + 1.0));
    const double other = 1.0 - std::pow(0.37, 1.0 / (5.0 * 6.25 + 1.0));
    const Case cases[] = {
        {ProlVariant::Later, 3, 2, second, 1, 0, 1},
        {ProlVariant::Later, 4, 1, other, 0, 0, 0},
        {ProlVariant::Later, 7, 1, other, 0, 0, 0},
        {ProlVariant::Later, 8, 1, other, 0, 1, 0},
        {ProlVariant::Later, 9, 1, other, 1, 1, 0},
        {ProlVariant::Later, 10, 2, second, 1, 1, 1},
        {ProlVariant::Later, 1, 1, other, 0, 0, 0},
        {ProlVariant::TwoProductConfig, 3, 2, 0.01855571, 1, 0, 1},
        {ProlVariant::TwoProductConfig, 3, 1, 0.030359144, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.descriptorKind) + ", receiver " + std::to_string(c.receiverKind));
        keel::prol::Prol prol(c.variant);
        keel::pal::PlatformConfig& p = prol.GetPlatformConfig();
        // Set to 1 so that their zeroing by ApplyHybrid can be seen.
        p.ClearedA = 1;
        p.ClearedB = 1;
        // No tables; only platform[0] (the descriptor kind) and platform[1] (the receiver kind)
        // are set.
        ConfigDescriptor d{nullptr, nullptr, nullptr, nullptr, {}};
        d.platform[0] = c.descriptorKind;
        d.platform[1] = c.receiverKind;
        ASSERT_EQ(prol.ApplyHybrid(d, VARIANT_TRUE), S_OK);
        EXPECT_NEAR(p.SmoothingCoefficient, c.smoothing, 1e-12);
        EXPECT_EQ(p.FirstOption, c.first);
        EXPECT_EQ(p.SecondOption, c.second);
        EXPECT_EQ(p.ReceiverFlag, c.receiverFlag);
        EXPECT_EQ(p.ClearedA, 0);
        EXPECT_EQ(p.ClearedB, 0);
        EXPECT_EQ(p.IoStageOverride, 1);
    }
    keel::prol::Prol prol;
    prol.SetProductInfo(1.1, 2.0);
    ConfigDescriptor d{nullptr, nullptr, nullptr, nullptr, {}};
    ASSERT_EQ(prol.ApplyHybrid(d, VARIANT_FALSE), S_OK);
    // The multiplier here is 2.0, the second value given to SetProductInfo, where the table cases
    // use 5.0. VARIANT_FALSE leaves IoStageOverride at 0.
    EXPECT_NEAR(prol.GetPlatformConfig().SmoothingCoefficient, 1.0 - std::pow(0.37, 1.0 / (2.0 * 6.25 + 1.0)), 1e-12);
    EXPECT_EQ(prol.GetPlatformConfig().IoStageOverride, 0);
}

}  // namespace
