// The analog models through the engine on simulated chips: frames, read-modify-write, keys that
// follow the identity, burns with and without the programming voltage, refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/chips/testing/programmer_rows.h"
#include "keel/programmer/testing/engine_line.h"
#include "vel/sim/analog_chips.h"
#include "vel/sim/faulty_line.h"

namespace keel::testing {
namespace {

template <class Chip>
class AnalogTest : public ::testing::Test {
protected:
    void ready(const char* name) {
        line = std::make_shared<vel::sim::FaultyLine>(chip);
        e.line.target[fLeft] = line;
        ASSERT_EQ(e.identify(fLeft), name);
        ASSERT_EQ(e.init(fLeft, &control), S_OK) << takeErrorObject().description;
        chip->clearLog();
    }
    std::vector<std::array<uint8_t, 3>> headers() const {
        std::vector<std::array<uint8_t, 3>> out;
        for (const auto& c : chip->log()) out.push_back(c.header);
        return out;
    }

    EngineLine e;
    std::shared_ptr<Chip> chip = std::make_shared<Chip>();
    std::shared_ptr<vel::sim::FaultyLine> line;
    vel::ComPtr<IMemory> control;
};

using Kp811Test = AnalogTest<vel::sim::SimKp811>;
using Kp812Test = AnalogTest<vel::sim::SimKp812>;
using Kr930Test = AnalogTest<vel::sim::SimKr930>;

TEST_F(Kp811Test, FramesAndReadModifyWrite) {
    ready("KP811");
    // 23 and 42 bits: three and six bytes of slots on this line.
    const size_t before = line->frames();
    vel::ComPtr<IMemory> m;
    ASSERT_EQ(e.engine.Read(fLeft, 1, m.put()), S_OK);
    ASSERT_EQ(e.engine.Read(fLeft, 0, m.put()), S_OK);
    const auto slots = line->frameSlots();
    EXPECT_EQ(std::vector<size_t>(slots.begin() + static_cast<ptrdiff_t>(before), slots.end()),
              (std::vector<size_t>{48, 24}));

    // A ManID write keeps the low bits of byte 1 and byte 2 of what was read.
    chip->clearLog();
    SetParamValue(control.get(), u"ManID", 5);
    ASSERT_EQ(e.engine.Write(fLeft, 0, control.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(headers(), (std::vector<std::array<uint8_t, 3>>{{0x06, 0x00, 0x00}, {0x86, 0x15, 0x5A}}));
    EXPECT_EQ(chip->activeSet(), (std::vector<uint8_t>{0x15, 0x5A}));
    EXPECT_EQ(chip->memory(0), (std::vector<uint8_t>{0x55, 0x5A}));

    // A burn measures the timing, waits 20 ms, reads memory 0 and burns with the voltage; the
    // engine reads it back.
    chip->clearLog();
    ASSERT_EQ(e.engine.Burn(fLeft, 0, control.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->memory(0), (std::vector<uint8_t>{0x15, 0x5A}));
    const auto log = chip->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].header[0], 0xC6);
    EXPECT_TRUE(log[1].programmingVoltage);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kp811Test, BurnWithoutVoltageFailsTheVerification) {
    ready("KP811");
    e.line.supplyVoltage = false;
    vel::ComPtr<IMemory> m1 = e.empty(fLeft, 1);
    SetParamValue(m1.get(), u"R1", 9);
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 1, m1.get(), VARIANT_TRUE), kTextVerifyFailed));
    EXPECT_EQ(chip->memory(1), (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x00, 0x00}));
    ASSERT_EQ(chip->violations().size(), 1u);
    EXPECT_EQ(chip->violations()[0].what, "burn without the programming voltage");
}

TEST_F(Kp812Test, FramesRefusalsAndBurn) {
    ready("KP812");
    // Memory 6 is read (a frame goes out), then refused; a write is refused before sending.
    const size_t before = line->frames();
    EXPECT_TRUE(IsProgrammerError(e.engine.model(fLeft)->Read(6, nullptr, nullptr, 0), kTextOutOfRange,
                                  kProgrammerRefused));
    EXPECT_EQ(line->frames(), before + 1);
    EXPECT_TRUE(IsProgrammerError(e.engine.model(fLeft)->Write(6, nullptr, nullptr, 0, 0, 0), kTextOutOfRange,
                                  kProgrammerRefused));
    EXPECT_EQ(line->frames(), before + 1);

    // Burn of memory 3 with the voltage: command bit 7, rev3(3) = 6 in bits 6-4, 0xA.
    chip->clearLog();
    vel::ComPtr<IMemory> m3 = e.empty(fLeft, 3);
    SetParamValue(m3.get(), u"R1", 1);
    SetParamValue(m3.get(), u"Valid", 1);
    ASSERT_EQ(e.engine.Burn(fLeft, 3, m3.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->memory(3), (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x00, 0x10}));
    EXPECT_EQ(chip->log().front().header[0], 0xEA);
}

TEST_F(Kr930Test, KeysFollowTheIdentity) {
    ready("KR930");
    // I = 0x34: memory 1 is read with 0x13 0x40 (rev3(1) = 4 in bits 6-4).
    vel::ComPtr<IMemory> m;
    ASSERT_EQ(e.engine.Read(fLeft, 1, m.put()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->log().back().header[0], 0x43);
    EXPECT_EQ(chip->log().back().header[1], 0x40);

    // A new ManID burnt into memory 4 (3 ms and a timing after it) gives I = rev8(0x13) = 0xC8;
    // the engine's read-back learns it and every later command carries 0xC, 0x8.
    SetParamValue(control.get(), u"ManID", 0x13);
    ASSERT_EQ(e.engine.Burn(fLeft, 4, control.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->identity(), 0xC8);
    chip->clearLog();
    ASSERT_EQ(e.engine.Read(fLeft, 0, m.put()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->log().back().header[0], 0x0C);
    EXPECT_EQ(chip->log().back().header[1], 0x80);
    EXPECT_TRUE(chip->violations().empty());

    // An identity changed behind the model's back: the old keys get 0111 and zeros.
    chip->setMemory(4, {0x00, 0x35, 0x2C, 0x49});
    EXPECT_TRUE(IsProgrammerError(e.engine.Read(fLeft, 0, m.put()), kTextNotSameModel, kProgrammerED));
    ASSERT_EQ(chip->violations().size(), 1u);
    EXPECT_EQ(chip->violations()[0].what, "wrong key");
    ASSERT_EQ(e.engine.Read(fLeft, 4, m.put()), S_OK);
    ASSERT_EQ(e.engine.Read(fLeft, 0, m.put()), S_OK) << takeErrorObject().description;
}

}  // namespace
}  // namespace keel::testing
