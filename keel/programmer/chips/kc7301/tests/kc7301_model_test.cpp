// KC7301Model through the engine on a simulated chip: the bit-reversed control block, the two
// switch algorithms, quiet and bypass frames, static mode, the retried read and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/chips/testing/programmer_rows.h"
#include "keel/programmer/testing/engine_line.h"
#include "vel/sim/faulty_line.h"
#include "vel/sim/kc7301_chip.h"

namespace keel::testing {
namespace {

using Frame = std::pair<uint8_t, uint32_t>;  // C and address as the chip saw them

class Kc7301Test : public ::testing::Test {
protected:
    void ready(uint8_t version = 2) {
        chip->setControllerVersion(version);
        if (version == 1) chip->setValid(0, true);  // the marker of version 1
        e.line.target[fLeft] = chip;
        ASSERT_EQ(e.identify(fLeft), "KC7301");
        ASSERT_EQ(e.init(fLeft, &control), S_OK) << takeErrorObject().description;
        chip->clearLog();
    }
    std::vector<Frame> frames() const { return vel::sim::CommandsOf(chip->log()); }
    std::vector<std::vector<uint8_t>> dataOf(uint8_t c) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : chip->log())
            if (f.c == c) out.push_back(f.data);
        return out;
    }

    EngineLine e;
    std::shared_ptr<vel::sim::SimKc7301> chip = std::make_shared<vel::sim::SimKc7301>();
    vel::ComPtr<IMemory> control;
};

TEST_F(Kc7301Test, ControlBlockTravelsBitReversed) {
    ready();
    SetParamValue(control.get(), u"ManID", 0x12);
    SetParamValue(control.get(), u"OscTrim", 3);
    ASSERT_EQ(e.engine.Burn(fLeft, 4, control.get(), VARIANT_FALSE), S_OK) << takeErrorObject().description;
    // Register 0x12 travels as 0x48; byte 1 (OscTrim 3, BatteryTrim 2: 0x43) as 0xC2. Bytes 0-1
    // changed: the working copy and the timing come first, then the burn of the whole block.
    EXPECT_EQ(chip->nv(8, 1), std::vector<uint8_t>{0x48});
    EXPECT_EQ(chip->nv(0, 2), (std::vector<uint8_t>{0x2A, 0xC2}));
    EXPECT_EQ(frames(), (std::vector<Frame>{{0x00, 0}, {0x04, 0}, {0x23, 0}, {0x14, 0}}));
    EXPECT_EQ(dataOf(0x23), (std::vector<std::vector<uint8_t>>{{0x2A, 0xC2}}));
    EXPECT_EQ(chip->workingCopy()[1], 0xC2);
    EXPECT_EQ(chip->controlBlock()[8], 0x12);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kc7301Test, SwitchAlgorithmsOfBothVersions) {
    struct Case {
        uint8_t version;
        uint32_t switchAddress;
    };
    for (const Case& c : {Case{2, 12288}, Case{1, 4096}}) {
        SCOPED_TRACE(c.version);
        chip = std::make_shared<vel::sim::SimKc7301>();
        chip->setValid(2, true);
        ready(c.version);
        ASSERT_EQ(e.engine.SwitchToMemory(fLeft, 2), S_OK) << takeErrorObject().description;
        EXPECT_EQ(chip->activeMemory(), 2);
        // The marker at 2 x 2048 + 32, the active memory, the switch, the active memory again.
        EXPECT_EQ(frames(), (std::vector<Frame>{{0x00, 4128}, {0x03, 0}, {0x3F, c.switchAddress}, {0x03, 0}}));
    }
}

TEST_F(Kc7301Test, MarkersOfEachVersion) {
    // Version 1: the burn is bracketed by 0x29; with no requests a valid memory is made active.
    ready(1);
    vel::ComPtr<IMemory> m1 = e.empty(fLeft, 1);
    SetParamValue(m1.get(), u"Valid", 1);
    ASSERT_EQ(e.engine.Burn(fLeft, 1, m1.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->marker(1), (std::vector<uint8_t>{0xD1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80, 0x40, 0x00, 0x00,
                                                     0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(chip->activeMemory(), 1);
    const auto f = frames();
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[1], (Frame{0x29, 0}));
    EXPECT_EQ(f[2], (Frame{0x18, 2080}));
    EXPECT_TRUE(chip->violations().empty());

    // Invalid again: 16 zero bytes.
    SetParamValue(m1.get(), u"Valid", 0);
    ASSERT_EQ(e.engine.Burn(fLeft, 1, m1.get(), VARIANT_FALSE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->marker(1), std::vector<uint8_t>(16, 0));
}

TEST_F(Kc7301Test, QuietAndBypassFramesInOrder) {
    struct Case {
        const char* what;
        bool quiet, bypass, special;
        uint8_t controlByte;  // register form
        std::vector<Frame> frames;
    };
    // Control byte 0x10 travels as 0x08 (raw bit 1 clear), 0x40 as 0x02 (set: written twice).
    const Case cases[] = {
        {"quiet", true, false, true, 0x10,
         {{0x07, 0}, {0x27, 0}, {0x25, 13}, {0x02, 5}, {0x00, 2080}, {0x05, 13}, {0x27, 0}}},
        {"quiet, bit 1", true, false, true, 0x40,
         {{0x07, 0}, {0x27, 0}, {0x27, 0}, {0x25, 13}, {0x02, 5}, {0x00, 2080}, {0x05, 13}, {0x27, 0}}},
        {"bypass for special", false, false, true, 0x10, {{0x25, 13}, {0x02, 5}, {0x00, 2080}, {0x05, 13}}},
        {"bypass during read", false, true, false, 0x10, {{0x25, 13}, {0x02, 12}, {0x00, 2080}, {0x05, 13}}},
        {"plain", true, false, false, 0x10, {{0x02, 12}, {0x00, 2080}}},
    };
    ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip->setControlByte(c.controlByte);
        e.engine.put_EnableQuietMode(c.quiet ? VARIANT_TRUE : VARIANT_FALSE);
        e.engine.put_EnableBypassDuringRead(c.bypass ? VARIANT_TRUE : VARIANT_FALSE);
        chip->clearLog();
        vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
        AddRequest(m.get(), 2, c.special ? 5 : 12, false, {});
        ASSERT_EQ(e.readEx(fLeft, 1, m.get()), S_OK) << takeErrorObject().description;
        EXPECT_EQ(frames(), c.frames);
        EXPECT_FALSE(chip->bypass());
        EXPECT_EQ(chip->controlByte(), c.controlByte);
    }
    // The quiet byte: raw bits 4-7 set, bit 1 cleared; then the saved byte comes back.
    EXPECT_EQ(dataOf(0x27), std::vector<std::vector<uint8_t>>{}) << "plain reads write nothing";
    chip->setControlByte(0x10);
    e.engine.put_EnableQuietMode(VARIANT_TRUE);
    chip->clearLog();
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    AddRequest(m.get(), 2, 5, false, {});
    AddRequest(m.get(), 7, 0, false, {});  // the saved byte, no chip access
    ASSERT_EQ(e.readEx(fLeft, 1, m.get()), S_OK);
    EXPECT_EQ(dataOf(0x27), (std::vector<std::vector<uint8_t>>{{0xF8}, {0x08}}));
    EXPECT_EQ(RequestData(m.get(), 1)[0], 0x08);
    EXPECT_EQ(frames().size(), 7u);
}

TEST_F(Kc7301Test, StaticMode) {
    chip->setStaticMode(true);
    chip->setValid(1, true);
    ready();
    EXPECT_EQ(ParamOf(control.get(), u"MSS"), 1);
    EXPECT_TRUE(IsProgrammerError(e.engine.SwitchToMemory(fLeft, 1), kTextStaticSwitch, kProgrammerE8));
    EXPECT_EQ(chip->activeMemory(), 0);
    // A burn of the special registers must make the memory active first.
    vel::ComPtr<IMemory> m1 = e.empty(fLeft, 1);
    SetParamValue(m1.get(), u"Valid", 1);
    AddRequest(m1.get(), 2, 5, false, std::vector<uint8_t>(8, 0x11));
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 1, m1.get(), VARIANT_FALSE), kTextStaticBurn));
    // ... and an invalid memory may not be burnt there at all.
    SetParamValue(m1.get(), u"Valid", 0);
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 1, m1.get(), VARIANT_FALSE), kTextBorelTindra));
}

TEST_F(Kc7301Test, FailedActiveMemoryReadIsRetriedAfterOneSecond) {
    auto line = std::make_shared<vel::sim::FaultyLine>(chip);
    chip->setValid(3, true);
    e.line.target[fLeft] = line;
    ASSERT_EQ(e.identify(fLeft), "KC7301");
    ASSERT_EQ(e.init(fLeft, &control), S_OK);
    chip->clearLog();
    // Marker, active memory, switch, then the read after the switch loses its acknowledge.
    line->flipReplyBit(line->frames() + 3, 0);
    ASSERT_EQ(e.engine.SwitchToMemory(fLeft, 3), S_OK) << takeErrorObject().description;
    const auto log = chip->log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4].c, 0x03);
    EXPECT_EQ(log[4].atMs - log[3].atMs, 1000);
    EXPECT_EQ(chip->activeMemory(), 3);
}

TEST_F(Kc7301Test, Refusals) {
    ready();
    // Address 5 is no block: nothing after it is read.
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    AddRequest(m.get(), 5, 0, false, {});
    AddRequest(m.get(), 2, 12, false, {});
    EXPECT_TRUE(IsProgrammerError(e.readEx(fLeft, 1, m.get()), kTextInvalidAddress));
    EXPECT_TRUE(frames().empty());

    // SubAddress 40 is not scaled: 40 + 2 x 2048.
    m = e.empty(fLeft, 2);
    AddRequest(m.get(), 8, 40, false, {});
    ASSERT_EQ(e.readEx(fLeft, 2, m.get()), S_OK);
    EXPECT_EQ(frames().front(), (Frame{0x08, 4136}));

    // Block 4 can only be burnt: refused before anything is sent for it.
    chip->clearLog();
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 4, 0, false, std::vector<uint8_t>(32, 0));
    EXPECT_TRUE(IsProgrammerError(e.engine.Write(fLeft, 1, m.get()), kTextBurnOnly, kProgrammerRefused));
    EXPECT_EQ(frames(), (std::vector<Frame>{{0x00, 0}}));  // the serial check only

    // A request shorter than its block: nothing is sent for it.
    chip->clearLog();
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 14, 40, false, std::vector<uint8_t>(32, 0x55));
    EXPECT_TRUE(IsProgrammerError(e.engine.Write(fLeft, 1, m.get()), kTextWrongStructure));
    EXPECT_EQ(frames(), (std::vector<Frame>{{0x00, 0}}));

    // Memory -1 cannot place a relative request; memory 4 is no switch target.
    chip->clearLog();
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 12, 1, false, {});
    EXPECT_TRUE(IsProgrammerError(e.readEx(fLeft, -1, m.get()), kTextNeedAbsolute));
    EXPECT_TRUE(IsProgrammerError(e.engine.SwitchToMemory(fLeft, 4), kTextOutOfRange));
    EXPECT_TRUE(frames().empty());

    // Baud rate 3 may be written (the chip then runs at 32000) but not burnt; 7 not even written.
    SetParamValue(control.get(), u"BaudRate", 3);
    ASSERT_EQ(e.engine.Write(fLeft, 4, control.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->rateCode(), 3);
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 4, control.get(), VARIANT_FALSE), kTextBurnBaud));
    SetParamValue(control.get(), u"BaudRate", 7);
    EXPECT_TRUE(IsProgrammerError(e.engine.Write(fLeft, 4, control.get()), kTextWriteBaud));

    // Hybrid 2 takes no control byte with raw bits 2 and 3 set.
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 7, 0, false, {0x0C});
    EXPECT_TRUE(IsProgrammerError(e.engine.Write(fLeft, 1, m.get()), kTextIncompatibleConfiguration, kProgrammerE8));
    EXPECT_TRUE(chip->violations().empty());
}

}  // namespace
}  // namespace keel::testing
