// The controller models end to end: a programmer component registered in a temporary
// installation (ProgrammerRig), its simulated box, and the simulated chips. Chip state is
// compared with literals worked out by hand from the chips' layouts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/chips/testing/programmer_rows.h"
#include "keel/testing/keel_programmer_fixture.h"
#include "vel/com/bstr.h"
#include "vel/registry.h"
#include "vel/sim/analog_chips.h"
#include "vel/sim/kc7301_chip.h"
#include "vel/sim/kc7302_chips.h"
#include "vel/sim/kc7303_chip.h"
#include "vel/sim/kc7304_chip.h"

namespace keel::testing {
namespace {

using vel::sim::Page;

// Reads the controller's name through get_Name into a BStr and returns it as UTF-8, so that tests
// can compare it with plain string literals.
std::string nameOf(IControllerInfo* info) {
    vel::BStr name;
    info->get_Name(name.put());
    return name.utf8();
}

// Reports how many memories the identified controller declares. The count starts at 0, so the
// result is 0 if get_Memorycount leaves it unset.
SHORT memoriesOf(IControllerInfo* info) {
    SHORT n = 0;
    info->get_MemoryCount(&n);
    return n;
}

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// Takes a by value, so the caller's vector is untouched; returns a followed by b, e.g. eight row
// bytes followed by 56 zeros gives the 64 bytes of a request.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a chip page from bytes. Page{} starts all zero, and copy_n takes at most the page's size,
// so a longer input is cut at the page end. A shorter one leaves the rest of the page zero.
Page pageOf(const std::vector<uint8_t>& bytes) {
    Page p{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), p.size()), p.begin());
    return p;
}

// One programmer component over its simulated box; the chips are fresh per case.
class ChipModelsTest : public ::testing::TestWithParam<ProgrammerKind> {
protected:
    // Each test instance builds its own rig for the programmer kind it is given, so the box and
    // registry state do not carry from one test to the next.
    ChipModelsTest() : rig(GetParam()) {}

    // Attaches the chip to the ear on every call, but creates and opens the programmer only on the
    // first call. Later calls, such as the second ear in BothEars, share the one open component.
    void open(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) {
        rig.attach(ear, std::move(chip));
        if (!p) {
            p = rig.programmer();
            ASSERT_EQ(p->Open(1), S_OK);
        }
    }
    // On failure this returns "failed: " plus the error description instead of a name, so an
    // EXPECT_EQ against a model name prints why identification went wrong.
    std::string identify(EarConstants ear, SHORT* memories = nullptr) {
        vel::ComPtr<IControllerInfo> info;
        const HRESULT hr = p->WhichChip(ear, nullptr, info.put());
        if (FAILED(hr)) return "failed: " + takeErrorObject().description;
        if (memories) *memories = memoriesOf(info.get());
        return nameOf(info.get());
    }
    vel::ComPtr<IMemory> init(EarConstants ear) {
        vel::ComPtr<IMemory> control;
        LONG timing = 0;
        EXPECT_EQ(p->InitEx(ear, control.put(), &timing), S_OK) << takeErrorObject().description;
        return control;
    }
    vel::ComPtr<IMemory> empty(EarConstants ear, SHORT memory) {
        vel::ComPtr<IMemory> m;
        EXPECT_EQ(p->GetEmpty(ear, memory, nullptr, m.put()), S_OK);
        return m;
    }
    // ReadEx takes an IMemory** in/out argument. Passing the address of a local copy means nothing
    // ReadEx stores through it can replace the caller's m, which is read afterwards.
    HRESULT readEx(EarConstants ear, SHORT memory, IMemory* m) {
        IMemory* raw = m;
        return p->ReadEx(ear, memory, &raw);
    }
    // The fastest rate of the component (USB: SetTopSpeed, 256000 when missing; HI-PRO: 16000).
    uint32_t topSpeed() const { return GetParam() == ProgrammerKind::Usb ? 256000 : 16000; }

    // Holds the simulated box and the registered component for this programmer kind; attach and
    // programmer() go through it.
    ProgrammerRig rig;
    // Stays null until the first open(), which fills it and calls Open(1) once.
    vel::ComPtr<IProgrammer2> p;
};

TEST_P(ChipModelsTest, IdentificationOfEveryModel) {
    struct Case {
        const char* model;
        SHORT memories;
        std::shared_ptr<vel::sim::LineTarget> chip;
    };
    // A KC7301 model set to hybrid 6 is expected to identify as Kasp1, not KC7301.
    auto kasp1 = std::make_shared<vel::sim::SimKc7301>();
    kasp1->setHybrid(6);
    const Case cases[] = {
        {"KP811", 2, std::make_shared<vel::sim::SimKp811>()},  {"KP812", 6, std::make_shared<vel::sim::SimKp812>()},
        {"KR930", 5, std::make_shared<vel::sim::SimKr930>()},  {"KC7301", 5, std::make_shared<vel::sim::SimKc7301>()},
        {"Kasp1", 5, kasp1},                                    {"KC7303", 5, std::make_shared<vel::sim::SimKc7303>()},
        {"KC7304", 5, std::make_shared<vel::sim::SimKc7304>()}, {"KC7302", 5, std::make_shared<vel::sim::SimKc7302>()},
    };
    // Every case attaches its own fresh chip to the right ear of the same open programmer before
    // WhichChip. Each identification therefore has to come from the chip now on the line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        open(fRight, c.chip);
        SHORT memories = 0;
        EXPECT_EQ(identify(fRight, &memories), c.model);
        EXPECT_EQ(memories, c.memories);
    }
}

// ---- KC7301 ----

TEST_P(ChipModelsTest, Kc7301InitReadWriteBurnSwitch) {
    auto chip = std::make_shared<vel::sim::SimKc7301>();
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KC7301");
    // Right after identification, before Init, the chip still has its starting rate code 2.
    EXPECT_EQ(chip->rateCode(), 2);
    vel::ComPtr<IMemory> control = init(fLeft);
    ASSERT_TRUE(control);
    struct Expected {
        const char16_t* name;
        int32_t value;
    };
    for (const Expected& e : {Expected{u"SerialID", 0x01020304}, Expected{u"HybridID", 2}, Expected{u"ManID", 110},
                              Expected{u"LibraryID", 201}, Expected{u"LibraryVer", 3}, Expected{u"ProductID", 7},
                              Expected{u"CurrentTrim", 5}, Expected{u"BatteryTrim", 2}, Expected{u"BaudRate", 2},
                              Expected{u"ADCurrentTrim", 5}, Expected{u"ControllerVersion", 2}, Expected{u"MSS", 0}}) {
        EXPECT_EQ(ParamOf(control.get(), e.name), e.value) << vel::BStr(e.name).utf8();
    }
    // Top speed 256000: rate code 6; below 32000 the rate is left as it was.
    EXPECT_EQ(chip->rateCode(), topSpeed() == 256000 ? 6 : 2);
    // The bit rate follows the rate code set above: code 6 for the USB component's 256000,
    // otherwise the 16000 the chip already had.
    EXPECT_EQ(chip->BitRate(), topSpeed() == 256000 ? 256000u : 16000u);

    // A relative block-12 request of memory 1 reads 64 bytes at 2 x 64 + 2048.
    chip->setNv(2176, Pattern(64, 0x40));
    vel::ComPtr<IMemory> m1 = empty(fLeft, 1);
    AddRequest(m1.get(), 12, 2, false, {});
    ASSERT_EQ(readEx(fLeft, 1, m1.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(RequestData(m1.get(), 0), Pattern(64, 0x40));
    // Nothing has been burnt yet, so the read reports memory 1 as not valid.
    EXPECT_EQ(ParamOf(m1.get(), u"Valid"), 0);

    // Burn with verification: a block-8 request at 3 x 64 + 2048 and the validity marker.
    vel::ComPtr<IMemory> burn = empty(fLeft, 1);
    SetParamValue(burn.get(), u"Valid", 1);
    AddRequest(burn.get(), 8, 3, false, Pattern(16, 0xA0));
    ASSERT_EQ(p->Burn(fLeft, 1, burn.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    // 3 x 64 + 2048 = 2240. The literal shows Pattern(16, 0xA0) as the ascending bytes 0xA0 to
    // 0xAF.
    EXPECT_EQ(chip->nv(2240, 16), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                                                        0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}));
    EXPECT_EQ(chip->marker(1), (std::vector<uint8_t>{0xB1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80, 0x40, 0x40, 0x40,
                                                     0x00, 0x00, 0x00, 0x00, 0x00}));

    // A register write: block 10 (16 bytes) at SubAddress 5.
    vel::ComPtr<IMemory> write = empty(fLeft, 1);
    // Block 10 is a register block, so the 16 bytes go to the register at SubAddress 5. They are
    // not written to the nonvolatile store.
    AddRequest(write.get(), 10, 5, false, Pattern(16, 0x10));
    ASSERT_EQ(p->Write(fLeft, 1, write.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->registerBlock(10, 5), Pattern(16, 0x10));

    // The chip starts on memory 0, so a change to 1 proves that SwitchToMemory reached it.
    EXPECT_EQ(chip->activeMemory(), 0);
    ASSERT_EQ(p->SwitchToMemory(fLeft, 1), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->activeMemory(), 1);
    // An empty violations list means the simulator saw no protocol rule broken across identify,
    // init, read, burn, write and switch.
    EXPECT_TRUE(chip->violations().empty());
}

// The faults are layered in order. The stuck bit is cleared before the identity changes, so each
// call fails for its own reason only.
TEST_P(ChipModelsTest, Kc7301Faults) {
    auto chip = std::make_shared<vel::sim::SimKc7301>();
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KC7301");
    init(fLeft);
    // A bit that does not take: the model's own verification.
    chip->setStuckBit(0, false);
    // This burn sets no Valid parameter, so only the request's data is burnt and verified against
    // the stuck bit.
    vel::ComPtr<IMemory> burn = empty(fLeft, 2);
    AddRequest(burn.get(), 8, 3, false, Pattern(16, 0xA0));
    EXPECT_TRUE(IsProgrammerError(p->Burn(fLeft, 2, burn.get(), VARIANT_TRUE), kTextVerifyFailed));
    chip->setStuckBit(std::nullopt);
    // Another instrument with the same chip.
    chip->setIdentity(0x0A0B0C0D, 2, 110, 201, 3, 7);
    // The memory has no requests, yet the call fails with the new-device error, so the serial
    // check comes before any data is sent.
    EXPECT_TRUE(IsProgrammerError(p->Write(fLeft, 2, empty(fLeft, 2).get()), kTextNewDevice));
    // Another family answers.
    chip->answerAsFamily(0x42);
    vel::ComPtr<IMemory> m;
    // The chip still carries the changed identity here, but the family answer comes first in the
    // expected error.
    EXPECT_TRUE(IsProgrammerError(p->Read(fLeft, 0, m.put()), kTextNotSameModel));
}

// ---- KC7303 ----

TEST_P(ChipModelsTest, Kc7303InitReadWriteBurnSwitch) {
    auto chip = std::make_shared<vel::sim::SimKc7303>();
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KC7303");
    // The KC7303 identifies at 32000 bit/s before Init sets any rate.
    EXPECT_EQ(chip->BitRate(), 32000u);
    vel::ComPtr<IMemory> control = init(fLeft);
    ASSERT_TRUE(control);
    EXPECT_EQ(ParamOf(control.get(), u"SerialID"), 0x01020304);
    EXPECT_EQ(ParamOf(control.get(), u"HybridID"), 2);
    EXPECT_EQ(ParamOf(control.get(), u"ManID"), 110);
    EXPECT_EQ(ParamOf(control.get(), u"LibraryID"), 201);
    EXPECT_EQ(ParamOf(control.get(), u"LibraryVer"), 3);
    EXPECT_EQ(ParamOf(control.get(), u"ProductID"), 7);
    // The literal 0x0102 packs the two version bytes into one parameter.
    EXPECT_EQ(ParamOf(control.get(), u"BirchAlgorithmVersion"), 0x0102);
    EXPECT_EQ(chip->BitRate(), topSpeed() == 256000 ? 256000u : 32000u);  // rate value 24 or 0

    // Address 1, row 0x90, 4 words of memory 2.
    vel::sim::SimKc7303::Row row{};
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(0x30 + i);
    // Stores the row at Address 1, memory 2, row 0x90. Its first 8 bytes are 0x30 to 0x37.
    chip->setRow(1, 2, 0x90, row);
    vel::ComPtr<IMemory> m2 = empty(fLeft, 2);
    // 0x2404 = 0x90 << 6 | 4, i.e. row 0x90 in the high bits and the 4 words of the comment above
    // in the low six bits.
    AddRequest(m2.get(), 1, 0x2404, false, {});
    ASSERT_EQ(readEx(fLeft, 2, m2.get()), S_OK) << takeErrorObject().description;
    // Four words are 8 bytes; the rest of the 64-byte request stays zero.
    EXPECT_EQ(RequestData(m2.get(), 0), concat({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}, zeros(56)));

    // Burn memory 2 with verification: Address 0 row 10 (4 words), and Address 2 row 0xB2
    // (2 words), which the chip keeps at row 0 of Address 0.
    vel::ComPtr<IMemory> burn = empty(fLeft, 2);
    SetParamValue(burn.get(), u"Valid", 1);
    AddRequest(burn.get(), 0, 0x284, false, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7});
    // 0x2C82 = 0xB2 << 6 | 2, row 0xB2 with 2 words (4 bytes); 0x284 above is row 10 with 4 words.
    AddRequest(burn.get(), 2, 0x2C82, false, {0xDE, 0xAD, 0xBE, 0xEF});
    ASSERT_EQ(p->Burn(fLeft, 2, burn.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    const vel::sim::SimKc7303::Row row10 = chip->row(0, 2, 10), row0 = chip->row(0, 2, 0);
    // Takes one byte past each request and expects it to be 0, so a burn that wrote past the
    // request's length would show up here.
    EXPECT_EQ(std::vector<uint8_t>(row10.begin(), row10.begin() + 9),
              (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(row0.begin(), row0.begin() + 5), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x00}));
    // Valid = 1 in the burnt memory sets the chip's validity for memory 2. The programming window
    // must be closed again once the burn ends.
    EXPECT_TRUE(chip->valid(2));
    EXPECT_FALSE(chip->programmingWindow());

    vel::ComPtr<IMemory> write = empty(fLeft, 2);
    // 0x2442 = 0x91 << 6 | 2, so the 4 bytes land at the start of row 0x91 of Address 1.
    AddRequest(write.get(), 1, 0x2442, false, {0x11, 0x22, 0x33, 0x44});
    ASSERT_EQ(p->Write(fLeft, 2, write.get()), S_OK) << takeErrorObject().description;
    const vel::sim::SimKc7303::Row row91 = chip->row(1, 2, 0x91);
    EXPECT_EQ(std::vector<uint8_t>(row91.begin(), row91.begin() + 5), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x00}));

    ASSERT_EQ(p->SwitchToMemory(fLeft, 2), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->activeMemory(), 2);
    EXPECT_TRUE(chip->violations().empty());
}

// The top speed is a setting of the USB component.
class UsbChipModelsTest : public KeelProgrammerFixture {};

// 64000 lies between the HI-PRO's 16000 and the USB default of 256000. A chip rate of 64000 can
// come only from the SetTopSpeed value written below.
TEST_F(UsbChipModelsTest, Kc7303RateFollowsTheTopSpeed) {
    vel::RegKey key;
    // The key is written before programmer() and Open, so it is in place when the component
    // starts.
    ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, "Software\\Orvex\\OrvUSB", key), ERROR_SUCCESS);
    key.setDword("SetTopSpeed", 64000);
    auto chip = std::make_shared<vel::sim::SimKc7303>();
    attach(fRight, chip);
    vel::ComPtr<IProgrammer2> p = programmer();
    ASSERT_EQ(p->Open(1), S_OK);
    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(p->WhichChip(fRight, nullptr, info.put()), S_OK);
    vel::ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(p->InitEx(fRight, control.put(), &timing), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->BitRate(), 64000u);  // rate value 12
}

// The identity is set back at the next step before the CRC fault. Otherwise the read would fail as
// a new device and not as a CRC error.
TEST_P(ChipModelsTest, Kc7303Faults) {
    auto chip = std::make_shared<vel::sim::SimKc7303>();
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KC7303");
    init(fLeft);
    chip->setStuckBit(0, false);
    vel::ComPtr<IMemory> burn = empty(fLeft, 1);
    AddRequest(burn.get(), 0, 0x284, false, {0xC0, 0xC1});
    EXPECT_TRUE(IsProgrammerError(p->Burn(fLeft, 1, burn.get(), VARIANT_TRUE), kTextVerifyFailed));
    chip->setStuckBit(std::nullopt);
    chip->setIdentity(0x0A0B0C0D, 2, 110, 201, 3, 7);
    EXPECT_TRUE(IsProgrammerError(p->Write(fLeft, 1, empty(fLeft, 1).get()), kTextNewDevice));
    chip->setIdentity(0x01020304, 2, 110, 201, 3, 7);
    // Only the next reply carries a bad CRC, and that read of memory 2 must already report the CRC
    // error.
    chip->corruptNextCrcs(1);
    vel::ComPtr<IMemory> m;
    EXPECT_TRUE(IsProgrammerError(p->Read(fLeft, 2, m.put()), kTextCrc));
    chip->answerAsFamily(0x22);
    EXPECT_TRUE(IsProgrammerError(p->Read(fLeft, 2, m.put()), kTextNotSameModel));
}

// ---- KC7304 ----

TEST_P(ChipModelsTest, Kc7304InitReadWriteBurnSwitch) {
    auto chip = std::make_shared<vel::sim::SimKc7304>();
    // The bank is set before the chip is attached and identified.
    chip->setBank(8);
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KC7304");
    vel::ComPtr<IMemory> control = init(fLeft);
    ASSERT_TRUE(control);
    EXPECT_EQ(ParamOf(control.get(), u"SerialID"), 0x01020304);
    EXPECT_EQ(ParamOf(control.get(), u"HybridID"), 1);
    EXPECT_EQ(ParamOf(control.get(), u"ManID"), 110);
    EXPECT_EQ(ParamOf(control.get(), u"LibraryID"), 201);
    EXPECT_EQ(ParamOf(control.get(), u"ProductID"), 7);
    EXPECT_EQ(ParamOf(control.get(), u"ControllerVersion"), 3);
    // Rate code 6 (0110; HI-PRO: 2, 0010) in bits 15-18 of the configuration page: bit 15 ends
    // byte 1, bits 16-18 open byte 2.
    EXPECT_EQ(chip->configPage()[1], 0x00);
    // Bits 15 to 18 counted from the most significant bit: code 6 (0110) puts 0 in bit 15, the
    // last bit of byte 1, and 110 in the top of byte 2, giving 0xC0. Code 2 (0010) gives 0x40.
    EXPECT_EQ(chip->configPage()[2], topSpeed() == 256000 ? 0xC0 : 0x40);
    EXPECT_EQ(chip->BitRate(), topSpeed() == 256000 ? 256000u : 16000u);

    // A relative page request of memory 1: 0x108 with the memory in bits 10-9.
    chip->setPage(0x308, pageOf(Pattern(32, 0x60)));
    vel::ComPtr<IMemory> m1 = empty(fLeft, 1);
    AddRequest(m1.get(), 4, 0x108, false, {});
    ASSERT_EQ(readEx(fLeft, 1, m1.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(RequestData(m1.get(), 0), Pattern(32, 0x60));
    EXPECT_EQ(ParamOf(m1.get(), u"Valid"), 0);

    vel::ComPtr<IMemory> burn = empty(fLeft, 1);
    SetParamValue(burn.get(), u"Valid", 1);
    AddRequest(burn.get(), 4, 0x108, false, Pattern(32, 0x80));
    ASSERT_EQ(p->Burn(fLeft, 1, burn.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->page(0x308), pageOf(Pattern(32, 0x80)));
    // Bits 255 and 254: memories 0 and 1 valid.
    EXPECT_EQ(chip->validityPage(), pageOf(concat(zeros(31), {0x03})));

    vel::ComPtr<IMemory> write = empty(fLeft, 1);
    AddRequest(write.get(), 2, 40, false, Pattern(32, 0x20));
    ASSERT_EQ(p->Write(fLeft, 1, write.get()), S_OK) << takeErrorObject().description;
    // A write goes to working register 40, not to a stored page.
    EXPECT_EQ(chip->workingRegister(40), pageOf(Pattern(32, 0x20)));

    ASSERT_EQ(p->SwitchToMemory(fLeft, 1), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->activeMemory(), 1);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_P(ChipModelsTest, Kc7304Faults) {
    // Hybrid 3 on bank 8 keeps the CRC mode after Init and checks the serial before writes.
    auto chip = std::make_shared<vel::sim::SimKc7304>();
    chip->setBank(8);
    chip->setCrcMode(true);
    chip->setHybrid(3);
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KC7304");
    init(fLeft);
    // CRC mode is still on after Init, so the CRC fault below reaches a link that checks it.
    EXPECT_TRUE(chip->crcMode());
    chip->setStuckBit(0, false);
    vel::ComPtr<IMemory> burn = empty(fLeft, 1);
    AddRequest(burn.get(), 4, 0x108, false, Pattern(32, 0x80));
    EXPECT_TRUE(IsProgrammerError(p->Burn(fLeft, 1, burn.get(), VARIANT_TRUE), kTextVerifyFailed));
    chip->setStuckBit(std::nullopt);
    // The serial changes while hybrid 3 stays, so the serial check before writes is what rejects
    // the write.
    chip->setIdentity(0x0A0B0C0D, 3, 110, 201, 7);
    EXPECT_TRUE(IsProgrammerError(p->Write(fLeft, 1, empty(fLeft, 1).get()), kTextNewDevice));
    chip->corruptNextCrcs(1);
    vel::ComPtr<IMemory> m;
    EXPECT_TRUE(IsProgrammerError(p->Read(fLeft, 4, m.put()), kTextCrc));
    chip->answerAsFamily(0x82);
    EXPECT_TRUE(IsProgrammerError(p->Read(fLeft, 4, m.put()), kTextNotSameModel));
}

// ---- analog ----

TEST_P(ChipModelsTest, Kp812InitReadWriteSwitch) {
    auto chip = std::make_shared<vel::sim::SimKp812>();
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KP812");
    vel::ComPtr<IMemory> control = init(fLeft);
    ASSERT_TRUE(control);
    // The analog chip's identity shows up as ManID, HybridCode and DeviceID parameters of the
    // control memory, with no serial or library fields.
    EXPECT_EQ(ParamOf(control.get(), u"ManID"), 42);
    EXPECT_EQ(ParamOf(control.get(), u"HybridCode"), 3);
    EXPECT_EQ(ParamOf(control.get(), u"DeviceID"), 0x12345);
    EXPECT_EQ(ParamOf(control.get(), u"Valid"), 1);
    vel::ComPtr<IMemory> m0;
    ASSERT_EQ(p->Read(fLeft, 0, m0.put()), S_OK);
    EXPECT_EQ(ParamOf(m0.get(), u"Valid"), 1);

    vel::ComPtr<IMemory> m1 = empty(fLeft, 1);
    for (auto [name, v] : {std::pair{u"R1", 1}, std::pair{u"R2", 2}, std::pair{u"R7", 3}, std::pair{u"R8", 5},
                           std::pair{u"S", 1}, std::pair{u"Valid", 1}})
        SetParamValue(m1.get(), name, v);
    // Valid is among the parameters set, but a write only loads the active set; the stored memory
    // 1 stays all zero.
    ASSERT_EQ(p->Write(fLeft, 1, m1.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->activeSet(), (std::vector<uint8_t>{0x84, 0x00, 0x00, 0xC5, 0x30}));
    EXPECT_EQ(chip->memory(1), zeros(5));  // a write is not stored

    ASSERT_EQ(p->SwitchToMemory(fLeft, 2), S_OK);
    EXPECT_EQ(chip->activeMemory(), 2);
    // Memory 2 was never burnt, so switching to it loads an all-zero active set.
    EXPECT_EQ(chip->activeSet(), zeros(5));

    // Another family: the parameters stay.
    chip->answerAs(0x09);
    vel::ComPtr<IMemory> before = empty(fLeft, 0);
    SetParamValue(before.get(), u"R3", 7);
    EXPECT_TRUE(IsProgrammerError(readEx(fLeft, 0, before.get()), kTextNotSameModel, kProgrammerED));
    EXPECT_EQ(ParamOf(before.get(), u"R3"), 7);
    EXPECT_EQ(ParamOf(before.get(), u"Valid"), 1);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_P(ChipModelsTest, Kp811InitReadWriteSwitch) {
    auto chip = std::make_shared<vel::sim::SimKp811>();
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KP811");
    vel::ComPtr<IMemory> control = init(fLeft);
    ASSERT_TRUE(control);
    EXPECT_EQ(ParamOf(control.get(), u"ManID"), 21);

    vel::ComPtr<IMemory> m1 = empty(fLeft, 1);
    for (auto [name, v] : {std::pair{u"S", 0}, std::pair{u"R1", 3}, std::pair{u"R2", 5}, std::pair{u"R7", 17},
                           std::pair{u"R8", 9}})
        SetParamValue(m1.get(), name, v);
    ASSERT_EQ(p->Write(fLeft, 1, m1.get()), S_OK) << takeErrorObject().description;
    // With S = 0, the five active-set bytes are the literal worked out by hand from the KP811
    // layout.
    EXPECT_EQ(chip->activeSet(), (std::vector<uint8_t>{0x1A, 0x80, 0x00, 0x46, 0x40}));

    ASSERT_EQ(p->SwitchToMemory(fLeft, 0), S_OK);
    EXPECT_EQ(chip->activeMemory(), 0);

    chip->answerAs(0x35);
    vel::ComPtr<IMemory> before = empty(fLeft, 1);
    SetParamValue(before.get(), u"R4", 6);
    EXPECT_TRUE(IsProgrammerError(readEx(fLeft, 1, before.get()), kTextNotSameModel, kProgrammerED));
    EXPECT_EQ(ParamOf(before.get(), u"R4"), 6);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_P(ChipModelsTest, Kr930InitReadWriteSwitch) {
    auto chip = std::make_shared<vel::sim::SimKr930>();
    open(fLeft, chip);
    ASSERT_EQ(identify(fLeft), "KR930");
    vel::ComPtr<IMemory> control = init(fLeft);
    ASSERT_TRUE(control);
    // The KR930 control memory also reports Baud and MSS, both 0 on a fresh chip.
    EXPECT_EQ(ParamOf(control.get(), u"ManID"), 0x2C);
    EXPECT_EQ(ParamOf(control.get(), u"DeviceID"), 0x1234);
    EXPECT_EQ(ParamOf(control.get(), u"Baud"), 0);
    EXPECT_EQ(ParamOf(control.get(), u"MSS"), 0);

    vel::ComPtr<IMemory> m2 = empty(fLeft, 2);
    for (auto [name, v] : {std::pair{u"S1", 1}, std::pair{u"S2", 0}, std::pair{u"R1", 1}, std::pair{u"R2", 2},
                           std::pair{u"R3", 3}, std::pair{u"R4", 4}, std::pair{u"R5", 5}, std::pair{u"R6", 6},
                           std::pair{u"Valid", 1}})
        SetParamValue(m2.get(), name, v);
    ASSERT_EQ(p->Write(fLeft, 2, m2.get()), S_OK) << takeErrorObject().description;
    // The active set is four bytes on the KR930, against five on the KP811 and KP812.
    EXPECT_EQ(chip->activeSet(), (std::vector<uint8_t>{0x09, 0x30, 0xA1, 0xA9}));
    // The command carried the keys of I = 0x34: 0x23, then 0x4 in the high nibble.
    const auto log = chip->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().header[0], 0x23);
    // 0x49 has the 0x4 of the key in its high nibble.
    EXPECT_EQ(log.back().header[1], 0x49);

    ASSERT_EQ(p->SwitchToMemory(fLeft, 3), S_OK);
    EXPECT_EQ(chip->activeMemory(), 3);

    // The parameter set before the failed read, R6 = 9, must still be there afterwards.
    chip->answerAs(0x77);
    vel::ComPtr<IMemory> before = empty(fLeft, 0);
    SetParamValue(before.get(), u"R6", 9);
    EXPECT_TRUE(IsProgrammerError(readEx(fLeft, 0, before.get()), kTextNotSameModel, kProgrammerED));
    EXPECT_EQ(ParamOf(before.get(), u"R6"), 9);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_P(ChipModelsTest, AnalogBurns) {
    struct Case {
        const char* model;
        std::shared_ptr<vel::sim::SimAnalogChip> chip;
        SHORT memory;
        std::vector<std::pair<const char16_t*, int32_t>> params;
        // The burnt memory must equal stored when the box burns, and before when it does not.
        std::vector<uint8_t> stored;  // the burnt memory
        std::vector<uint8_t> before;  // the memory as it was
    };
    const Case cases[] = {
        {"KP812", std::make_shared<vel::sim::SimKp812>(), 3, {{u"R1", 1}, {u"Valid", 1}}, {0x80, 0x00, 0x00, 0x00, 0x10},
         {0x00, 0x00, 0x00, 0x00, 0x00}},
        {"KP811", std::make_shared<vel::sim::SimKp811>(), 1, {{u"R1", 9}}, {0x48, 0x00, 0x00, 0x00, 0x00},
         {0x80, 0x00, 0x00, 0x00, 0x00}},
        {"KR930", std::make_shared<vel::sim::SimKr930>(), 2, {{u"R1", 1}, {u"Valid", 1}}, {0x00, 0x00, 0x20, 0x01},
         {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        open(fLeft, c.chip);
        ASSERT_EQ(identify(fLeft), c.model);
        init(fLeft);
        // Clearing the log after Init leaves only the frames of the burn, so the voltage and
        // write-frame checks below see nothing from identification.
        c.chip->clearLog();
        vel::ComPtr<IMemory> m = empty(fLeft, c.memory);
        for (const auto& [name, value] : c.params) SetParamValue(m.get(), name, value);
        const HRESULT hr = p->Burn(fLeft, c.memory, m.get(), VARIANT_TRUE);
        // The HI-PRO's KP812 case is handled first because that burn fails on every box, whether
        // or not it supplies the voltage.
        if (GetParam() == ProgrammerKind::HiPro && std::string(c.model) == "KP812") {
            // The HI-PRO's KP812 burn sequence clocks 40 slots: the chip refuses the 44-bit memory
            // cut short, and the engine's read-back finds it unchanged.
            EXPECT_TRUE(IsProgrammerError(hr, kTextVerifyFailed));
            EXPECT_EQ(c.chip->memory(c.memory), c.before);
            // Exactly one violation is expected, the short burn frame; the other branches expect
            // none.
            ASSERT_EQ(c.chip->violations().size(), 1u);
            EXPECT_EQ(c.chip->violations()[0].what, "frame shorter than the memory");
            continue;
        }
        // The USB box cannot put the programming voltage on a frame; the other boxes can.
        if (rig.box().burnsWithVoltage()) {
            // The box puts the voltage on the burn frame; the engine reads the memory back.
            ASSERT_EQ(hr, S_OK) << takeErrorObject().description;
            EXPECT_EQ(c.chip->memory(c.memory), c.stored);
            bool burnFrame = false;
            // At least one logged frame has to carry the programming voltage, or the burn could
            // not have taken.
            for (const auto& f : c.chip->log()) burnFrame |= f.programmingVoltage;
            EXPECT_TRUE(burnFrame);
        } else {
            // Refused at the burn frame: no write or burn reached the chip.
            EXPECT_TRUE(IsProgrammerError(hr, kTextUsbAnalogBurn));
            EXPECT_EQ(c.chip->memory(c.memory), c.before);
            // Counts a frame with more than two data bytes and the top bit of its first header
            // byte set as a write frame; none may appear after the refusal.
            for (const auto& f : c.chip->log()) EXPECT_FALSE(f.data.size() > 2 && f.header[0] & 0x80) << "a write frame";
        }
        EXPECT_TRUE(c.chip->violations().empty());
    }
}

// Two chips of different families on the two ears of one open programmer. Reads alternate between
// them, and every frame must reach only the chip on the ear it was meant for.
TEST_P(ChipModelsTest, BothEars) {
    auto left = std::make_shared<vel::sim::SimKc7304>();
    auto right = std::make_shared<vel::sim::SimKp812>();
    open(fLeft, left);
    open(fRight, right);
    ASSERT_EQ(identify(fLeft), "KC7304");
    ASSERT_EQ(identify(fRight), "KP812");
    init(fLeft);
    init(fRight);
    left->clearLog();
    right->clearLog();
    struct Step {
        EarConstants ear;
        int64_t wait;  // at least this long after the previous read's last frame
    };
    // Switching to the KP812 costs its 120 ms, to the KC7304 its 100 ms; a KP812 read right after
    // another waits for its 20 ms access interval.
    const Step steps[] = {{fLeft, 0}, {fRight, 120}, {fRight, 20}, {fLeft, 100}, {fRight, 120}};
    // 0 stands for no earlier read, so the first step has no wait to check.
    int64_t lastEnd = 0;
    for (const Step& s : steps) {
        // The log sizes before the read mark where this read's frames start, so l[leftBefore] or
        // r[rightBefore] is its first frame.
        const size_t leftBefore = left->log().size(), rightBefore = right->log().size();
        vel::ComPtr<IMemory> m;
        ASSERT_EQ(p->Read(s.ear, 4, m.put()), S_OK) << takeErrorObject().description;
        const auto l = left->log();
        const auto r = right->log();
        // Each chip sees only its own frames.
        if (s.ear == fLeft) {
            EXPECT_EQ(r.size(), rightBefore);
            ASSERT_GT(l.size(), leftBefore);
            if (lastEnd) {
                // The wait runs from the previous read's last frame on either ear, so a switch of
                // ears is timed from the other chip's last frame.
                EXPECT_GE(l[leftBefore].atMs - lastEnd, s.wait);
            }
            lastEnd = l.back().atMs;
        } else {
            EXPECT_EQ(l.size(), leftBefore);
            ASSERT_GT(r.size(), rightBefore);
            if (lastEnd) {
                EXPECT_GE(r[rightBefore].atMs - lastEnd, s.wait);
            }
            lastEnd = r.back().atMs;
        }
    }
    // The nibble checked is the same in every frame each chip logged, so no frame meant for one
    // ear reached the other.
    for (const auto& f : left->log()) EXPECT_EQ(f.header[2] & 0x0F, 0x0B);
    for (const auto& f : right->log()) EXPECT_EQ(f.header[0] & 0x0F, 0x0A);
    EXPECT_TRUE(left->violations().empty());
    EXPECT_TRUE(right->violations().empty());
}

// Runs every ChipModelsTest case once for each of the three programmer kinds, named Usb, HiPro and
// Microcard.
INSTANTIATE_TEST_SUITE_P(Programmers, ChipModelsTest,
                         ::testing::Values(ProgrammerKind::Usb, ProgrammerKind::HiPro, ProgrammerKind::Microcard),
                         [](const auto& info) {
                             switch (info.param) {
                                 case ProgrammerKind::Usb: return std::string("Usb");
                                 case ProgrammerKind::HiPro: return std::string("HiPro");
                                 case ProgrammerKind::Microcard: return std::string("Microcard");
                             }
                             // Reached only for a value outside the three listed kinds, which then
                             // gets an empty test name.
                             return std::string();
                         });

}  // namespace
}  // namespace keel::testing
