// KC7303Model through the engine on a simulated chip: CRC-16 on every frame, the two-frame read,
// the row-130 state, the programming words, read-back rows and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/chips/testing/programmer_rows.h"
#include "keel/programmer/testing/engine_line.h"
#include "vel/sim/kc7303_chip.h"

namespace keel::testing {
namespace {

using Frame = std::pair<uint8_t, uint32_t>;  // C and word address as the chip saw them

class Kc7303Test : public ::testing::Test {
protected:
    void ready() {
        e.line.target[fLeft] = chip;
        ASSERT_EQ(e.identify(fLeft), "KC7303");
        ASSERT_EQ(e.init(fLeft, &control), S_OK) << takeErrorObject().description;
        chip->clearLog();
    }
    std::vector<Frame> frames() const { return vel::sim::CommandsOf(chip->log()); }

    EngineLine e;
    std::shared_ptr<vel::sim::SimKc7303> chip = std::make_shared<vel::sim::SimKc7303>();
    vel::ComPtr<IMemory> control;
};

TEST_F(Kc7303Test, ReadOfAMemoryWithoutRequests) {
    ready();
    vel::ComPtr<IMemory> m;
    ASSERT_EQ(e.engine.Read(fLeft, 2, m.put()), S_OK) << takeErrorObject().description;
    // Row 130, the validity word in two frames (command, then data phase), row 131.
    EXPECT_EQ(frames(), (std::vector<Frame>{{0x18, 0x2080}, {0x02, 0xFC1}, {0x0E, 0xFC1}, {0x18, 0x20C0}}));
    const auto log = chip->log();
    // Every command carries the CRC-16 of its header: 61 04 00 -> 1F 94, 08 7E 08 -> 84 95.
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x1F, 0x94}));
    EXPECT_EQ(log[1].header, (std::array<uint8_t, 3>{0x08, 0x7E, 0x08}));
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{0x84, 0x95}));
    // 2 ms after a write, 10 ms between the read's frames, 2 ms after the read and 50 ms before a write.
    EXPECT_EQ(log[1].atMs - log[0].atMs, 2);
    EXPECT_EQ(log[2].atMs - log[1].atMs, 10);
    EXPECT_EQ(log[3].atMs - log[2].atMs, 52);
    EXPECT_EQ(ParamOf(m.get(), u"Valid"), 0);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kc7303Test, RowCommandsFollowTheRequests) {
    ready();
    // A held row begins with row 131 and leaves the chip there.
    vel::ComPtr<IMemory> m = e.empty(fLeft, 2);
    AddRequest(m.get(), 1, 0x2E81, false, {});
    ASSERT_EQ(e.readEx(fLeft, 2, m.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(frames(), (std::vector<Frame>{{0x18, 0x20C0}, {0x12, 0x2E81}, {0x1E, 0x2E81}, {0x02, 0xFC1}, {0x0E, 0xFC1}}));
    // A request to row 130 keeps the state until one to row 131.
    chip->clearLog();
    m = e.empty(fLeft, 2);
    AddRequest(m.get(), 1, 0x2081, false, {0x01, 0x02});
    ASSERT_EQ(e.engine.Write(fLeft, 2, m.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(frames().back(), (Frame{0x1A, 0x2081}));
    chip->clearLog();
    ASSERT_EQ(e.engine.Read(fLeft, 1, m.put()), S_OK);
    EXPECT_EQ(frames().back(), (Frame{0x0D, 0xFC1}));
}

TEST_F(Kc7303Test, BurnsInsideTheProgrammingWords) {
    ready();
    vel::ComPtr<IMemory> m0 = e.empty(fLeft, 0);
    AddRequest(m0.get(), 0, 0x284, false, {0x5A, 0xA5});
    ASSERT_EQ(e.engine.Burn(fLeft, 0, m0.get(), VARIANT_FALSE), S_OK) << takeErrorObject().description;
    const auto log = chip->log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(Frame(log[1].c, log[1].a), (Frame{0x18, 66}));
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{0x00, 0x06, 0x00, 0x00, 0x91, 0xF8}));  // with its CRC-16
    const auto& closing = log[log.size() - 2];
    EXPECT_EQ(Frame(closing.c, closing.a), (Frame{0x18, 66}));
    EXPECT_EQ(std::vector<uint8_t>(closing.data.begin(), closing.data.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x06, 0x0C, 0x00}));
    EXPECT_EQ(chip->row(0, 0, 10)[0], 0x5A);
    EXPECT_FALSE(chip->programmingWindow());
    EXPECT_TRUE(chip->violations().empty());

    // Writing memory 4 burns the identity row all the same.
    SetParamValue(control.get(), u"ManID", 0x21);
    SetParamValue(control.get(), u"ProductID", 0x1234);
    ASSERT_EQ(e.engine.Write(fLeft, 4, control.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->identityBlock(), (std::array<uint8_t, 16>{0x01, 0x02, 0x03, 0x04, 0x02, 0x21, 0x00, 0xC9, 0x00,
                                                              0x03, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kc7303Test, RefusedAddresses) {
    ready();
    // Address 0, row 6: reserved below memory 3; nothing is sent for it.
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    SetParamValue(m.get(), u"Valid", 0);
    AddRequest(m.get(), 0, 0x181, false, {0x01, 0x02});
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 1, m.get(), VARIANT_FALSE), kTextInvalidAddress));
    for (const Frame& f : frames()) EXPECT_NE(f, (Frame{0x05, 0x181}));
    m = e.empty(fLeft, 3);
    SetParamValue(m.get(), u"Valid", 0);
    AddRequest(m.get(), 0, 0x181, false, {0x01, 0x02});
    ASSERT_EQ(e.engine.Burn(fLeft, 3, m.get(), VARIANT_FALSE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->row(0, 3, 6)[1], 0x02);

    // A verified burn through Address 2 to a row without a read-back row.
    m = e.empty(fLeft, 3);
    SetParamValue(m.get(), u"Valid", 0);
    AddRequest(m.get(), 2, 0x1401, false, {0x01, 0x02});
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 3, m.get(), VARIANT_TRUE), kTextInvalidAddress));

    // More than 32 words do not fit a request: nothing is sent for it.
    chip->clearLog();
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 1, 0x2421, false, {});
    EXPECT_TRUE(IsProgrammerError(e.readEx(fLeft, 1, m.get()), kTextInvalidAddress));
    EXPECT_EQ(frames(), (std::vector<Frame>{{0x18, 0x2080}}));

    // Address 0 is burn only; relative requests need memories 0..3.
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 0, 0x284, false, {0x01, 0x02});
    EXPECT_TRUE(IsProgrammerError(e.engine.Write(fLeft, 1, m.get()), kTextBurnOnly, kProgrammerRefused));
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 1, 0x2401, false, {});
    EXPECT_TRUE(IsProgrammerError(e.readEx(fLeft, -1, m.get()), kTextNeedAbsolute));
}

TEST_F(Kc7303Test, Switching) {
    chip->setValid(3, true);
    ready();
    EXPECT_TRUE(IsProgrammerError(e.engine.SwitchToMemory(fLeft, 1), kTextMustBeValid, kProgrammerE9));
    chip->clearLog();
    // Memory 4 is no memory to switch to: nothing is sent.
    EXPECT_TRUE(IsProgrammerError(e.engine.SwitchToMemory(fLeft, 4), kTextOutOfRange));
    EXPECT_TRUE(frames().empty());
    const int64_t before = e.clock.nowMs();
    ASSERT_EQ(e.engine.SwitchToMemory(fLeft, 3), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->activeMemory(), 3);
    EXPECT_EQ(frames().back(), (Frame{0x3F, 0}));
    EXPECT_GE(e.clock.nowMs() - before, 600);
    chip->setStaticMode(true);
    EXPECT_TRUE(IsProgrammerError(e.engine.SwitchToMemory(fLeft, 0), kTextStaticSwitch, kProgrammerE8));
}

}  // namespace
}  // namespace keel::testing
