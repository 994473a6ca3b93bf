// Device utilities and memories through OrvUSB and a simulated KC7302: commands in the chip's log,
// register and non-volatile pages, failures that are never reported as success, and the product's
// memories end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "keel/bits/bit_array.h"
#include "keel/pal/pal.h"
#include "keel/testing/keel_library_fixture.h"
#include "vel/com/bstr.h"
#include "vel/com/safearray.h"
#include "vel/com/variant.h"
#include "vel/sim/kc7302_chips.h"

namespace {

using keel::prol::ConfigDescriptor;
using keel::prol::PatchEntry;
using keel::prol::TrimmerAssignment;
using keel::prol::TrimmerSlot;
using keel::testing::takeErrorObject;
using vel::sim::Page;
using vel::sim::SimKc7302;

constexpr HRESULT kSevere = static_cast<HRESULT>(0x800405F0);

Page withBits(std::initializer_list<std::pair<std::pair<int, int>, std::int32_t>> fields) {
    keel::BitArray bits;
    for (const auto& [range, value] : fields) bits.Field(range.first, range.second).SetValue(value);
    Page page{};
    bits.ToBytes(page.data(), 32);
    return page;
}

std::uint16_t word(const Page& page, int w) { return static_cast<std::uint16_t>((page[2 * w] << 8) | page[2 * w + 1]); }

// Every test starts with the pal bound to the rig's core and a chip that is connected and
// preloaded. `chip` and `prg` are replaced each time `connect` runs, so a test can call it again
// partway through to start over from a fresh box.
class Device : public keel::testing::KeelLibraryFixture {
protected:
    void SetUp() override {
        // The pal is given the core before any of its calls are made on the programmer.
        ASSERT_EQ(pal.Init(rig.env.core().get()), S_OK);
        connect();
    }

    // A fresh box with a fresh chip (preloaded by the test's load function), identified and
    // initialised.
    void connect(std::function<void(SimKc7302&)> load = {}) {
        // The programmer from an earlier connection is closed before the box is renewed, so a
        // reconnect does not leave it open.
        if (prg) prg->Close();
        rig.box().renew();
        // Manufacturer 110 and library 201 are the ids the test library registers as ManID and
        // LibraryID. This lets the product's memories be burnt to and read from this chip.
        chip = rig.chipFor(fLeft, {.manId = 110, .libraryId = 201, .productId = 0, .serial = 1234});
        // A custom load replaces `preload` entirely. A loader that only adjusts the defaults must
        // call `preload` itself, as the second half of `TrimmerLevelsRestoreTheBlocksTheyChanged`
        // does.
        if (load) load(*chip);
        else preload(*chip);
        prg = rig.programmer();
        // The order is Open, then WhichChip, then InitEx. Each step is asserted, so a failure
        // stops the test before the chip is used.
        ASSERT_EQ(prg->Open(1), S_OK);
        vel::ComPtr<IControllerInfo> info;
        ASSERT_EQ(prg->WhichChip(fLeft, nullptr, info.put()), S_OK) << takeErrorObject().description;
        IMemory* control = nullptr;
        LONG timing = 0;
        ASSERT_EQ(prg->InitEx(fLeft, &control, &timing), S_OK) << takeErrorObject().description;
        // InitEx may hand back a control memory. The fixture does not keep it, so it is released
        // at once.
        if (control) control->Release();
        // The log is cleared so that `commandsAt` and `registerWrites` only see commands issued by
        // the test itself, not by the connection steps.
        chip->clearLog();
    }

    // Register page 0 with bit 183 set, page 8 with bit 157 clear, the trimmer levels of page 96
    // (10, 100, 30, 40, 50, 60 in bits 1..48), the detectors of pages 50..55, and non-volatile
    // block 54 holding 0x4C03 in word 13.
    static void preload(SimKc7302& c) {
        // The markers 0xA5 and 0x5A in bits 0..7 make whole-page comparisons fail if anything
        // beyond the single flag bit is left changed.
        c.setRegisterPage(0, withBits({{{183, 183}, 1}, {{0, 7}, 0xA5}}));
        c.setRegisterPage(8, withBits({{{157, 157}, 0}, {{0, 7}, 0x5A}}));
        // There are six 8-bit levels, starting at bit 1. `ReadTrimmerLevels` returns them with the
        // first and the sixth exchanged.
        c.setRegisterPage(96, withBits({{{1, 8}, 10}, {{9, 16}, 100}, {{17, 24}, 30}, {{25, 32}, 40}, {{33, 40}, 50},
                                        {{41, 48}, 60}}));
        // Page 50 holds 524288, one more than the full scale of 524287. Its detector therefore
        // reads slightly above 1.0, while page 51 reads about one half.
        c.setRegisterPage(50, withBits({{{1, 32}, 524288}}));
        c.setRegisterPage(51, withBits({{{1, 20}, 262144}}));
        // Page 55 holds exactly 524287 and reads 1.0. Pages 52..54 are left zero and read 0.0.
        c.setRegisterPage(55, withBits({{{1, 20}, 524287}}));
        // Word 13 of the block is bytes 26 and 27, high byte first, as `word` reads it.
        Page block54{};
        block54[26] = 0x4C;
        block54[27] = 0x03;
        c.setNvPage(54, block54);
    }

    // Looks up TestProductA by name in the KeelTestLibrary's Products collection and asks it for
    // `IProductWithUtilities5`.
    vel::ComPtr<IProductWithUtilities5> product() {
        vel::ComPtr<IProducts> products;
        rig.library(u"KeelTestLibrary")->get_Products(products.put());
        vel::ComPtr<IProduct> p;
        products->get_Item(vel::Variant(u"TestProductA").ptr(), p.put());
        return p.as<IProductWithUtilities5>();
    }

    // Keeps only the logged commands at address `a` whose third header byte is 0x7D.
    std::vector<vel::sim::ChipCommand> commandsAt(std::uint32_t a) const {
        std::vector<vel::sim::ChipCommand> out;
        for (const auto& cmd : chip->log())
            if (cmd.a == a && cmd.header[2] == 0x7D) out.push_back(cmd);
        return out;
    }
    // Writes to the register copy of a page (address 2 page).
    std::vector<vel::sim::ChipCommand> registerWrites(std::uint32_t page) const {
        std::vector<vel::sim::ChipCommand> out;
        for (const auto& cmd : commandsAt(2 * page))
            if (!(cmd.c & 0x10) && (cmd.c & 0x02)) out.push_back(cmd);
        return out;
    }

    keel::pal::Pal pal;
    std::shared_ptr<SimKc7302> chip;
    vel::ComPtr<IProgrammer2> prg;
};

// The one entry names block 54 and word 13. That is where `preload` put 0x4C03, which the
// memory-count calls read and rewrite.
const PatchEntry kMemoryPatch[] = {{50, 54, 13}, {0, 0, 0}};
const PatchEntry kNoPatches[] = {{0, 0, 0}};
// Id 1002 on its own is the slot list that `VBatEnable` accepts. `VBatIDExists` is true only for
// lists containing it.
const TrimmerSlot kBatterySlot[] = {{1002, 111}, {0, 0}};
const TrimmerSlot kSlots[] = {{11, 0x40}, {12, 0x41}, {13, 0x42}, {0, 0}};
// Block 255 holds the battery word (word 15) and the trimmer assignment words (6..9) checked
// below.
const keel::prol::BaseBlock kBase255[] = {{255, {}}, {-1, {}}};

// `platform[2]` carries the trimmer kind passed by each test. Kind 0 makes `VBatEnable` refuse.
ConfigDescriptor descriptor(const TrimmerSlot* slots, const PatchEntry* patches, std::int32_t trimmerKind) {
    ConfigDescriptor d{kBase255, nullptr, slots, patches, {}};
    d.platform[2] = trimmerKind;
    d.platform[18] = 1;
    return d;
}

TEST_F(Device, ToneGeneratorCommands) {
    vel::ComPtr<IProductWithUtilities5> p = product();
    // Enabling sends exactly one command to address 162 and none to 163.
    ASSERT_EQ(p->EnableToneGenerator(prg.get(), fLeft, VARIANT_TRUE), S_OK);
    ASSERT_EQ(commandsAt(162).size(), 1u);
    // Bit 0x08 is masked off, so either value of it is accepted.
    EXPECT_EQ(commandsAt(162)[0].c & ~0x08, 0x12);
    EXPECT_TRUE(commandsAt(163).empty());
    ASSERT_EQ(p->EnableToneGenerator(prg.get(), fLeft, VARIANT_FALSE), S_OK);
    EXPECT_EQ(commandsAt(163).size(), 1u);
}

TEST_F(Device, TrimmerLevelsRestoreTheBlocksTheyChanged) {
    INT levels[6] = {};
    LONG actual = 0;
    ASSERT_EQ(pal.ReadTrimmerLevels(prg.get(), fLeft, 6, levels, &actual), S_OK) << takeErrorObject().description;
    EXPECT_EQ(actual, 6);
    // `preload` put 10 in the first field and 60 in the sixth, while fields 2..5 come back in
    // place.
    const INT expected[6] = {60, 100, 30, 40, 50, 10};  // the first and the sixth exchanged
    for (int i = 0; i < 6; ++i) EXPECT_EQ(levels[i], expected[i]) << i;
    // Both pages equal their preloaded contents, so the temporary flag changes were undone after
    // the read.
    EXPECT_EQ(chip->registerPage(0), withBits({{{183, 183}, 1}, {{0, 7}, 0xA5}}));
    EXPECT_EQ(chip->registerPage(8), withBits({{{157, 157}, 0}, {{0, 7}, 0x5A}}));

    // Block 0 went out with bit 183 clear and block 8 with bit 157 set, 150 ms before the levels.
    const auto writes0 = registerWrites(0);
    const auto writes8 = registerWrites(8);
    const auto reads = commandsAt(193);
    ASSERT_EQ(writes0.size(), 2u);  // changed, then restored
    ASSERT_EQ(writes8.size(), 2u);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(writes0[0].data[183 / 8] & (0x80 >> (183 % 8)), 0);
    EXPECT_NE(writes8[0].data[157 / 8] & (0x80 >> (157 % 8)), 0);
    // Address 193 is the level read. It must come at least 150 ms after block 8 was changed.
    EXPECT_GE(reads[0].atMs - writes8[0].atMs, 150);
    // The restore of block 0 follows the level read within 150 ms.
    EXPECT_LT(writes0[1].atMs - reads[0].atMs, 150);

    // Nothing to change: no writes and no wait.
    connect([](SimKc7302& c) {
        preload(c);
        c.setRegisterPage(0, Page{});
        c.setRegisterPage(8, withBits({{{157, 157}, 1}}));
    });
    ASSERT_EQ(pal.ReadTrimmerLevels(prg.get(), fLeft, 3, levels, &actual), S_OK);
    EXPECT_EQ(actual, 3);
    EXPECT_TRUE(registerWrites(0).empty());
    EXPECT_TRUE(registerWrites(8).empty());
    ASSERT_EQ(commandsAt(1).size(), 1u);  // the load of block 0's registers
    ASSERT_EQ(commandsAt(193).size(), 1u);
    // Without changes, the level read follows the register load without the 150 ms wait.
    EXPECT_LT(commandsAt(193)[0].atMs - commandsAt(1)[0].atMs, 150);
}

TEST_F(Device, VolumeControlAndDetectors) {
    vel::ComPtr<IProductWithUtilities5> p = product();
    double vc = 0;
    ASSERT_EQ(p->ReadVCLevel(prg.get(), fLeft, &vc), S_OK);
    // 60 is the value `preload` wrote to the sixth field (bits 41..48), divided by 255.
    EXPECT_DOUBLE_EQ(vc, 60.0 / 255.0);

    double detectors[6] = {};
    LONG actual = 0;
    ASSERT_EQ(p->ReadLevelDetectors(prg.get(), fLeft, 6, detectors, &actual), S_OK);
    EXPECT_EQ(actual, 6);
    // The result above 1.0 shows the detector value is divided by 524287 without being clamped.
    EXPECT_DOUBLE_EQ(detectors[0], 524288.0 / 524287.0);
    EXPECT_DOUBLE_EQ(detectors[1], 262144.0 / 524287.0);
    EXPECT_DOUBLE_EQ(detectors[2], 0.0);
    EXPECT_DOUBLE_EQ(detectors[5], 1.0);
    ASSERT_EQ(commandsAt(101).size(), 1u);  // register pages 50..55 in one read
    // One command also goes to address 111.
    EXPECT_EQ(commandsAt(111).size(), 1u);

    SAFEARRAY* array = nullptr;
    // Asking for 2 detectors gives a one-dimensional array with upper bound 1, that is, two
    // elements.
    ASSERT_EQ(p->ReadLevelDetectorsSafe(prg.get(), fLeft, 2, &array), S_OK);
    LONG upper = -1;
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(upper, 1);
    // The caller owns the returned array and must destroy it.
    SafeArrayDestroy(array);
}

TEST_F(Device, BatteryVoltageOption) {
    const ConfigDescriptor d = descriptor(kBatterySlot, kNoPatches, 2);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // On the preloaded chip, block 255 is all zero, and that reads as enabled.
    ASSERT_EQ(pal.IsVBatEnabled(prg.get(), fLeft, &enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);  // byte 30 is 0, not 10

    ASSERT_EQ(pal.VBatEnable(prg.get(), fLeft, VARIANT_TRUE, d), S_OK) << takeErrorObject().description;
    // Enabling writes 0x1C6F to word 15 (bytes 30 and 31), and disabling writes 0x0AC0. The
    // reading then follows what was written.
    EXPECT_EQ(word(chip->nvPage(255), 15), 0x1C6F);
    ASSERT_EQ(pal.VBatEnable(prg.get(), fLeft, VARIANT_FALSE, d), S_OK);
    EXPECT_EQ(word(chip->nvPage(255), 15), 0x0AC0);
    ASSERT_EQ(pal.IsVBatEnabled(prg.get(), fLeft, &enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);

    const TrimmerSlot withOthers[] = {{11, 0x40}, {1002, 111}, {0, 0}};
    // The three refusals are: trimmer kind 0; id 1002 alongside another slot; and a slot list
    // without 1002.
    for (const ConfigDescriptor& refused :
         {descriptor(kBatterySlot, kNoPatches, 0), descriptor(withOthers, kNoPatches, 2), descriptor(kSlots, kNoPatches, 2)}) {
        chip->clearLog();
        EXPECT_EQ(pal.VBatEnable(prg.get(), fLeft, VARIANT_TRUE, refused), kSevere);
        EXPECT_EQ(takeErrorObject().description,
                  "Disabling/enabling the lowbat feature is not supported for this library. [PROL]");
        // The refusal happens before any command reaches the chip, since the log stays empty.
        EXPECT_TRUE(chip->log().empty());
    }
    VARIANT_BOOL exists = VARIANT_FALSE;
    // `VBatIDExists` looks only at the descriptor's slot list and takes no programmer.
    ASSERT_EQ(pal.VBatIDExists(d, &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    ASSERT_EQ(pal.VBatIDExists(descriptor(kSlots, kNoPatches, 2), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_FALSE);
}

TEST_F(Device, NumberOfMemories) {
    const ConfigDescriptor d = descriptor(kBatterySlot, kMemoryPatch, 2);
    LONG n = 0;
    ASSERT_EQ(pal.GetMaxNumMemories(prg.get(), fLeft, d, &n), S_OK);
    EXPECT_EQ(n, 4);  // 0x4C03
    // 0 and 5 fall outside 1..4 and are refused with the same message.
    for (LONG bad : {0, 5}) {
        EXPECT_EQ(pal.SetMaxNumMemories(prg.get(), fLeft, d, bad), kSevere);
        EXPECT_EQ(takeErrorObject().description, "The number of memories must be an integer between 1 and 4. [PROL]");
    }
    ASSERT_EQ(pal.SetMaxNumMemories(prg.get(), fLeft, d, 2), S_OK);
    const Page page = chip->nvPage(54);
    // Only the low byte changes. 0x03 meant 4 and 0x01 means 2, so the low byte holds the count
    // minus one while the high byte 0x4C is kept.
    EXPECT_EQ(page[26], 0x4C);
    EXPECT_EQ(page[27], 0x01);
    ASSERT_EQ(pal.GetMaxNumMemories(prg.get(), fLeft, d, &n), S_OK);
    EXPECT_EQ(n, 2);
}

TEST_F(Device, TrimmerAssignmentsBothWays) {
    const ConfigDescriptor d = descriptor(kSlots, kNoPatches, 2);
    TrimmerAssignment written[8];
    written[0] = {11, 8, 0, -1, 0};
    written[1] = {12, 16, 2, -1, 1};
    written[2] = {13, 600, 1, -1, 2};
    vel::ComPtr<IMemory> memory;
    vel::BStr controller(u"KC7302");
    // The assignments are programmed into the requests of an empty memory 0. That memory is then
    // burnt with memory index -1.
    ASSERT_EQ(prg->GetEmpty(fLeft, 0, controller.get(), memory.put()), S_OK);
    vel::ComPtr<IRequests> requests;
    memory.as<IMemory2>()->get_Requests(requests.put());
    ASSERT_EQ(pal.ProgramTrimmerAssignments(requests.get(), d, 8, written), S_OK);
    ASSERT_EQ(prg->Burn(fLeft, -1, memory.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    // Word 6 + t holds 0x1C00 plus the slot code of the id assigned trimmer t. Trimmer 0 is id 11
    // (0x40), trimmer 1 is id 13 (0x42), and trimmer 2 is id 12 (0x41).
    EXPECT_EQ(word(chip->nvPage(255), 6), 0x1C40);
    EXPECT_EQ(word(chip->nvPage(255), 7), 0x1C42);
    EXPECT_EQ(word(chip->nvPage(255), 8), 0x1C41);
    // Word 9 has no assigned trimmer and holds 0x0AC0, the same value that disabling the battery
    // option writes to word 15.
    EXPECT_EQ(word(chip->nvPage(255), 9), 0x0AC0);

    TrimmerAssignment read[8];
    // Trimmers start at -1 so the results must come from the chip. Entry 3 uses id 14, which is
    // not in `kSlots`, and its trimmer 7 is replaced by -1.
    read[0] = {11, 8, -1, 0, 0};
    read[1] = {12, 16, -1, 0, 1};
    read[2] = {13, 600, -1, 0, 2};
    read[3] = {14, 4, 7, 0, 3};
    ASSERT_EQ(pal.ReadTrimmerAssignments(prg.get(), fLeft, VARIANT_TRUE, d, 8, read), S_OK);
    // For id 11, trimmer 0 reads the second level, 100. With a count of 8, the step is round(255 /
    // 8) = 32.
    EXPECT_EQ(read[0].trimmer, 0);
    EXPECT_EQ(read[1].trimmer, 2);
    EXPECT_EQ(read[2].trimmer, 1);
    EXPECT_EQ(read[3].trimmer, -1);
    // Levels 60, 100, 30, 40, ...: trimmer t reads level t + 1 in steps of round(255 / count).
    EXPECT_EQ(read[0].value, 3);   // 100 / 32
    // For id 12, trimmer 2 reads the third level, 40, with a step of round(255 / 16) = 16.
    EXPECT_EQ(read[1].value, 2);   // 40 / 16
    // A count of 600 gives round(255 / 600) = 0.
    EXPECT_EQ(read[2].value, 0);   // a step of 0
    EXPECT_EQ(read[3].value, -1);  // not assigned
}

// Each operation first runs once successfully to count its box exchanges. It is then rerun with
// the instrument lost after 0, 1, ... of those exchanges, and each rerun must fail, leave the
// outputs alone and leave register pages 0 and 8 as preloaded.
TEST_F(Device, NoFalseSuccessWhenTheInstrumentIsLost) {
    const ConfigDescriptor battery = descriptor(kBatterySlot, kMemoryPatch, 2);
    const ConfigDescriptor slots = descriptor(kSlots, kNoPatches, 2);
    INT levels[6];
    double detectors[6];
    double vc = 0;
    LONG actual = 0;
    LONG n = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    TrimmerAssignment entries[8];
    entries[0] = {11, 8, -1, 0, 0};
    const struct {
        const char* name;
        std::function<HRESULT()> run;
    } operations[] = {
        {"trimmer levels", [&] { return pal.ReadTrimmerLevels(prg.get(), fLeft, 6, levels, &actual); }},
        {"volume control", [&] { return pal.ReadVCLevel(prg.get(), fLeft, &vc); }},
        {"detectors", [&] { return pal.ReadLevelDetectors(prg.get(), fLeft, 6, detectors, &actual); }},
        {"tone", [&] { return pal.EnableToneGenerator(prg.get(), fLeft, VARIANT_TRUE); }},
        {"battery read", [&] { return pal.IsVBatEnabled(prg.get(), fLeft, &flag); }},
        {"battery burn", [&] { return pal.VBatEnable(prg.get(), fLeft, VARIANT_TRUE, battery); }},
        {"memories read", [&] { return pal.GetMaxNumMemories(prg.get(), fLeft, battery, &n); }},
        {"memories burn", [&] { return pal.SetMaxNumMemories(prg.get(), fLeft, battery, 3); }},
        {"trimmer assignments", [&] { return pal.ReadTrimmerAssignments(prg.get(), fLeft, VARIANT_TRUE, slots, 8, entries); }},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        // Reconnecting gives each operation the preloaded chip and a renewed box before its
        // exchanges are counted.
        connect();
        const int start = rig.box().exchanges();
        ASSERT_EQ(op.run(), S_OK) << takeErrorObject().description;
        const int exchanges = rig.box().exchanges() - start;
        // An operation that used no exchanges would make the loop below test nothing, so at least
        // one is required.
        ASSERT_GT(exchanges, 0);
        for (int k = 0; k < exchanges; ++k) {
            SCOPED_TRACE("lost at exchange " + std::to_string(k));
            connect();
            // `n` and `flag` are set to values the operations are not expected to produce, so any
            // write during a failed run shows.
            n = -7;
            flag = 7;
            rig.box().loseInstrumentAfter(k);
            EXPECT_TRUE(FAILED(op.run()));
            // The error object is taken so it does not carry over into the next iteration's
            // checks.
            takeErrorObject();
            EXPECT_EQ(n, -7);
            EXPECT_EQ(flag, 7);
            EXPECT_EQ(chip->registerPage(0), withBits({{{183, 183}, 1}, {{0, 7}, 0xA5}}));
            EXPECT_EQ(chip->registerPage(8), withBits({{{157, 157}, 0}, {{0, 7}, 0x5A}}));
        }
    }
}

TEST_F(Device, NoFalseSuccessWhenABurnDoesNotTake) {
    const ConfigDescriptor d = descriptor(kBatterySlot, kMemoryPatch, 2);
    // Bit 3 of byte 30 is held set.
    chip->setStuckBit(8 * 30 + 3, true);  // word 15 of block 255 cannot hold 0x0AC0
    EXPECT_TRUE(FAILED(pal.VBatEnable(prg.get(), fLeft, VARIANT_FALSE, d)));
    EXPECT_EQ(takeErrorObject().description, "Burn verification failed.  The settings were not correctly programmed into the device.");
    // A count of 1 would need low byte 0x00 under the count-minus-one rule, but bit 6 of byte 27
    // stays set.
    chip->setStuckBit(8 * 27 + 6, true);  // the low byte of word 13 of block 54
    EXPECT_TRUE(FAILED(pal.SetMaxNumMemories(prg.get(), fLeft, d, 1)));
    takeErrorObject();
}

// Eight internal parameters are set on product A, and its ROM-and-register memory is burnt into
// memory 1. Each request is then compared with the chip. Finally a second product reads memory 1
// back through `ReadEx` and must report the same eight values.
TEST_F(Device, ProductMemoriesEndToEnd) {
    vel::ComPtr<IProductWithUtilities5> a = product();
    vel::ComPtr<IParameters> params;
    a->get_IntParameters(params.put());
    const struct {
        const char16_t* name;
        LONG value;
    } settings[] = {{u"Crossover", 1}, {u"Threshold1", 8}, {u"Threshold2", 3}, {u"Gain1", 17},
                    {u"Gain2", 6},     {u"Ratio1", 2},     {u"EQ1Gain", 0},    {u"Volume", 4}};
    for (const auto& s : settings) {
        vel::ComPtr<IParameter> p;
        params->get_Item(vel::Variant(s.name).ptr(), p.put());
        p->put_Value(s.value);
    }
    vel::ComPtr<IMemory> burnt;
    ASSERT_EQ(a->GetControllerMemoryEx(fROMandRegisters, fResistor, nullptr, burnt.put()), S_OK);
    ASSERT_EQ(prg->Burn(fLeft, 1, burnt.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;

    // Memory 1's blocks and pages land 64 pages on.
    vel::ComPtr<IRequests> requests;
    burnt.as<IMemory2>()->get_Requests(requests.put());
    LONG count = 0;
    requests->get_Count(&count);
    // The burnt memory carries 12 requests, each checked against the chip page it landed on.
    ASSERT_EQ(count, 12);
    for (LONG i = 0; i < count; ++i) {
        vel::ComPtr<IRequest> r;
        requests->get_Item(i, r.put());
        LONG sub = 0;
        r->get_SubAddress(&sub);
        Page data{};
        LONG got = 0;
        r->GetData(32, data.data(), &got);
        // The sub-address is twice the block number. For example, sub-address 10 is block 5, which
        // memory 1 stores at non-volatile page 69.
        EXPECT_EQ(chip->nvPage(64 + sub / 2), data) << "block " << sub / 2;
    }

    // A fresh library's product reads the same values back.
    vel::ComPtr<IProductWithUtilities5> b = product();
    vel::ComPtr<IMemory> full;
    ASSERT_EQ(b->GetFull(fResistor, full.put()), S_OK);
    // `ReadEx` takes the memory through `IMemory**`. The pointer is detached for the call, and
    // whatever `ReadEx` leaves there is reattached so it is released once.
    IMemory* raw = full.detach();
    ASSERT_EQ(prg->ReadEx(fLeft, 1, &raw), S_OK) << takeErrorObject().description;
    full = vel::ComPtr<IMemory>::attach(raw);
    ASSERT_EQ(b->SetControllerMemoryEx(full.get()), S_OK) << takeErrorObject().description;
    vel::ComPtr<IParameters> readBack;
    b->get_IntParameters(readBack.put());
    for (const auto& s : settings) {
        vel::ComPtr<IParameter> p;
        readBack->get_Item(vel::Variant(s.name).ptr(), p.put());
        LONG v = -1;
        p->get_Value(&v);
        EXPECT_EQ(v, s.value) << vel::BStr(s.name).utf8();
    }
}

// Three external parameters go out in a control memory burnt with index -1. They come back through
// `InitEx`, given a full control memory of a second product, and must survive
// `SetControllerMemoryEx`.
TEST_F(Device, ControlMemoryThroughInitEx) {
    vel::ComPtr<IProductWithUtilities5> a = product();
    vel::ComPtr<IParameters> ext;
    a->get_ExtParameters(ext.put());
    const LONG values[3] = {1, 0, 1};
    const char16_t* names[3] = {u"SamplingRate", u"MS0PullUpDown", u"MS1PullUpDown"};
    for (int i = 0; i < 3; ++i) {
        vel::ComPtr<IParameter> p;
        ext->get_Item(vel::Variant(names[i]).ptr(), p.put());
        p->put_Value(values[i]);
    }
    vel::ComPtr<IMemory> control;
    ASSERT_EQ(a->GetControllerMemoryEx(fROMandRegisters, fControl, nullptr, control.put()), S_OK);
    ASSERT_EQ(prg->Burn(fLeft, -1, control.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;

    vel::ComPtr<IProductWithUtilities5> b = product();
    vel::ComPtr<IMemory> full;
    ASSERT_EQ(b->GetFull(fControl, full.put()), S_OK);
    IMemory* raw = full.detach();
    LONG timing = 0;
    // Unlike in `connect`, here `InitEx` is given a memory to fill, and the pointer is reattached
    // afterwards as with `ReadEx`.
    ASSERT_EQ(prg->InitEx(fLeft, &raw, &timing), S_OK) << takeErrorObject().description;
    full = vel::ComPtr<IMemory>::attach(raw);
    ASSERT_EQ(b->SetControllerMemoryEx(full.get()), S_OK) << takeErrorObject().description;
    vel::ComPtr<IParameters> restored;
    b->get_ExtParameters(restored.put());
    for (int i = 0; i < 3; ++i) {
        vel::ComPtr<IParameter> p;
        restored->get_Item(vel::Variant(names[i]).ptr(), p.put());
        LONG v = -1;
        p->get_Value(&v);
        EXPECT_EQ(v, values[i]) << i;
    }
}

TEST_F(Device, WriteWithSinceSendsOnlyTheChangedBlock) {
    vel::ComPtr<IProductWithUtilities5> a = product();
    vel::ComPtr<IMemory> since;  // an empty memory of memory 0
    vel::BStr controller(u"KC7302");
    ASSERT_EQ(prg->GetEmpty(fLeft, 0, controller.get(), since.put()), S_OK);
    IMemory* raw = since.detach();
    vel::ComPtr<IMemory> first;
    // The same `raw` memory is passed to both register builds. After the first write, the second
    // build changes only the block that holds Gain2.
    ASSERT_EQ(a->GetControllerMemoryEx(fRegisters, fResistor, &raw, first.put()), S_OK);
    ASSERT_EQ(prg->Write(fLeft, 0, first.get()), S_OK) << takeErrorObject().description;

    vel::ComPtr<IParameters> params;
    a->get_IntParameters(params.put());
    vel::ComPtr<IParameter> gain;
    params->get_Item(vel::Variant(u"Gain2").ptr(), gain.put());
    gain->put_Value(14);
    vel::ComPtr<IMemory> second;
    ASSERT_EQ(a->GetControllerMemoryEx(fRegisters, fResistor, &raw, second.put()), S_OK);
    // `raw` is released here after its last use, because it was detached from `since`.
    raw->Release();
    chip->clearLog();
    ASSERT_EQ(prg->Write(fLeft, 0, second.get()), S_OK);
    std::vector<std::uint32_t> written;
    for (const auto& cmd : chip->log())
        if (cmd.header[2] == 0x7D && !(cmd.c & 0x10) && (cmd.c & 0x02)) written.push_back(cmd.a);
    EXPECT_EQ(written, std::vector<std::uint32_t>{8});  // block 4, channel 2

    vel::ComPtr<IRequests> requests;
    second.as<IMemory2>()->get_Requests(requests.put());
    vel::ComPtr<IRequest> r;
    requests->get_Item(0, r.put());
    Page data{};
    LONG got = 0;
    r->GetData(32, data.data(), &got);
    // The first request of the second memory carries the block that was sent, and register page 4
    // now matches it.
    EXPECT_EQ(chip->registerPage(4), data);
}

}  // namespace
