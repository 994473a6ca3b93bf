// KC7304Model through the engine on a simulated chip: Init by hybrid, bank 8 with CRC, wake and
// sleep, verification aliases, the validity page and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/chips/testing/programmer_rows.h"
#include "keel/programmer/testing/engine_line.h"
#include "vel/sim/kc7304_chip.h"

namespace keel::testing {
namespace {

using Frame = std::pair<uint8_t, uint32_t>;  // C (bank bit included) and address as the chip saw them
using vel::sim::Page;

std::vector<uint8_t> concatBytes(std::vector<uint8_t> head, size_t zeros) {
    head.resize(head.size() + zeros, 0);
    return head;
}

class Kc7304Test : public ::testing::Test {
protected:
    HRESULT ready(int bank = 0, uint8_t hybrid = 1) {
        chip->setBank(bank);
        chip->setHybrid(hybrid);
        e.line.target[fLeft] = chip;
        if (e.identify(fLeft) != "KC7304") return E_FAIL;
        chip->clearLog();
        const HRESULT hr = e.init(fLeft, &control);
        return hr;
    }
    std::vector<Frame> frames() const { return vel::sim::CommandsOf(chip->log()); }
    bool sent(Frame f) const {
        const auto all = frames();
        return std::find(all.begin(), all.end(), f) != all.end();
    }
    const vel::sim::ChipCommand* find(uint8_t b0, uint8_t b1, uint8_t b2) const {
        log_ = chip->log();
        for (const auto& c : log_)
            if (c.header == std::array<uint8_t, 3>{b0, b1, b2}) return &c;
        return nullptr;
    }

    EngineLine e;
    std::shared_ptr<vel::sim::SimKc7304> chip = std::make_shared<vel::sim::SimKc7304>();
    vel::ComPtr<IMemory> control;
    mutable std::vector<vel::sim::ChipCommand> log_;
};

TEST_F(Kc7304Test, InitByHybrid) {
    enum Setup { Config, RateCommand, InvalidMode, Nothing };
    struct Case {
        uint8_t hybrid;
        uint8_t mark;
        int bank;
        Setup setup;
    };
    const Case cases[] = {
        {0, 0xAD, 0, Config},       {1, 0xAD, 8, Config},       {9, 0xAD, 0, Config},       {15, 0xAD, 0, Config},
        {16, 0xAD, 8, Config},      {5, 0x00, 0, Config},       {5, 0xAD, 0, InvalidMode},  {5, 0xAD, 8, RateCommand},
        {12, 0xAD, 8, RateCommand}, {32, 0xAD, 8, RateCommand}, {31, 0xAD, 0, InvalidMode}, {20, 0xAD, 0, Nothing},
        {40, 0xAD, 8, Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hybrid " << int(c.hybrid) << " mark " << int(c.mark) << " bank " << c.bank);
        chip = std::make_shared<vel::sim::SimKc7304>();
        chip->setIdentityMark(c.mark);
        const HRESULT hr = ready(c.bank, c.hybrid);
        const auto bank = static_cast<uint8_t>(c.bank);
        if (c.setup == InvalidMode) {
            EXPECT_TRUE(IsProgrammerError(hr, kTextInvalidMode));
            EXPECT_FALSE(sent({29, 49}));
            continue;
        }
        ASSERT_EQ(hr, S_OK) << takeErrorObject().description;
        EXPECT_EQ(sent({static_cast<uint8_t>(bank | 0x32), 17}), c.setup == Config);
        EXPECT_EQ(sent({static_cast<uint8_t>(bank | 0x02), 16}), c.setup == Config);
        EXPECT_EQ(sent({29, 49}), c.setup == RateCommand);  // code 6: 6 x 8 + 1
        EXPECT_EQ(chip->BitRate(), c.setup == Nothing ? 16000u : 256000u);
        // The identity is loaded at (bank | 0x31, 20); bank 0 opens and closes the access.
        EXPECT_EQ(frames()[1], (Frame{static_cast<uint8_t>(bank ? 0x39 : 0x12), bank ? 20u : 66u}));
        EXPECT_EQ(sent({0x12, 67}), c.bank == 0);
    }
}

TEST_F(Kc7304Test, Bank8WithCrc) {
    for (uint8_t hybrid : {0, 3}) {
        SCOPED_TRACE(int(hybrid));
        chip = std::make_shared<vel::sim::SimKc7304>();
        chip->setCrcMode(true);
        ASSERT_EQ(ready(8, hybrid), S_OK) << takeErrorObject().description;
        const auto log = chip->log();
        // The status read, before the mode is known, is 24 bits; the frames after it carry the CRC,
        // from a 20 ms pause on.
        EXPECT_FALSE(log[0].crc);
        EXPECT_TRUE(log[1].crc);
        EXPECT_EQ(log[1].atMs - log[0].atMs, 20);
        EXPECT_EQ(log[1].c, 0x39);
        // The configuration page ends the CRC mode; the rate command leaves it.
        EXPECT_EQ(chip->crcMode(), hybrid == 3);
        vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
        AddRequest(m.get(), 4, 0x108, false, {});
        ASSERT_EQ(e.readEx(fLeft, 1, m.get()), S_OK) << takeErrorObject().description;
        EXPECT_EQ(chip->log().back().crc, hybrid == 3);
        EXPECT_TRUE(chip->violations().empty());
    }
}

TEST_F(Kc7304Test, WakeAndSleep) {
    struct Case {
        uint8_t hybrid;
        std::array<uint8_t, 3> wake, sleep;
        int64_t pause;
    };
    // (0x1C, 338) is 71 2A 0B with bank 8, (0x1C, 346) 71 6A 0B.
    for (const Case& c : {Case{3, {0x71, 0x2A, 0x0B}, {0x71, 0x6A, 0x0B}, 192},
                          Case{32, {0x7B, 0x00, 0x1B}, {0x7B, 0x00, 0x0B}, 150}}) {
        SCOPED_TRACE(int(c.hybrid));
        chip = std::make_shared<vel::sim::SimKc7304>();
        ASSERT_EQ(ready(8, c.hybrid), S_OK) << takeErrorObject().description;
        chip->clearLog();
        vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
        AddRequest(m.get(), 2, 40, false, Pattern(32, 1));
        ASSERT_EQ(e.engine.Write(fLeft, 1, m.get()), S_OK) << takeErrorObject().description;
        const auto* wake = find(c.wake[0], c.wake[1], c.wake[2]);
        const auto* sleep = find(c.sleep[0], c.sleep[1], c.sleep[2]);
        ASSERT_TRUE(wake && sleep);
        log_ = chip->log();
        const auto at = std::find_if(log_.begin(), log_.end(), [&](const auto& f) { return f.header == c.wake; });
        ASSERT_NE(at + 1, log_.end());
        EXPECT_EQ((at + 1)->atMs - at->atMs, c.pause);  // the request follows the pause
        EXPECT_EQ((at + 1)->a, 40u);
        EXPECT_EQ(log_.back().header, c.sleep);
        EXPECT_FALSE(chip->awake());
        EXPECT_TRUE(chip->violations().empty());
    }
    // A raw wake through memory 100 sets the sleep flag: hybrids 31-33 then get no wake or sleep of
    // the model's own.
    vel::ComPtr<IMemory> raw = e.empty(fLeft, 1);
    AddRequest(raw.get(), 0, 0, true, {0x7B, 0x00, 0x1B});
    ASSERT_EQ(e.engine.Write(fLeft, 100, raw.get()), S_OK) << takeErrorObject().description;
    EXPECT_TRUE(chip->awake());
    chip->clearLog();
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    AddRequest(m.get(), 2, 40, false, Pattern(32, 1));
    ASSERT_EQ(e.engine.Write(fLeft, 1, m.get()), S_OK);
    EXPECT_EQ(find(0x7B, 0x00, 0x0B), nullptr);
    EXPECT_TRUE(chip->awake());
}

TEST_F(Kc7304Test, VerificationReadsTheIdentityThroughItsAliases) {
    ASSERT_EQ(ready(8, 3), S_OK) << takeErrorObject().description;
    chip->clearLog();
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    SetParamValue(m.get(), u"Valid", 0);
    // Through an ordinary memory the identity fields stay those of the data: the Memory has none.
    Page identity = chip->identityPage();
    AddRequest(m.get(), 6, 2024, false, std::vector<uint8_t>(identity.begin(), identity.end()));
    ASSERT_EQ(e.engine.Burn(fLeft, 1, m.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_TRUE(sent({0x0E, 2024}));
    EXPECT_TRUE(sent({0x3E, 0x568}));
    EXPECT_EQ(chip->identityPage(), identity);

    chip->clearLog();
    m = e.empty(fLeft, 1);
    SetParamValue(m.get(), u"Valid", 0);
    AddRequest(m.get(), 1, 16, false, std::vector<uint8_t>(identity.begin(), identity.begin() + 30));
    ASSERT_EQ(e.engine.Burn(fLeft, 1, m.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_TRUE(sent({0x09, 16}));
    EXPECT_TRUE(sent({0x39, 0x7F6}));
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kc7304Test, ValidityPage) {
    ASSERT_EQ(ready(8, 1), S_OK) << takeErrorObject().description;
    // A validity page that does not take fails the verified burn and leaves the memory invalid.
    chip->setStuckBit(254, false);
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    SetParamValue(m.get(), u"Valid", 1);
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 1, m.get(), VARIANT_TRUE), kTextVerifyFailed));
    vel::ComPtr<IMemory> back;
    ASSERT_EQ(e.engine.Read(fLeft, 1, back.put()), S_OK);
    EXPECT_EQ(ParamOf(back.get(), u"Valid"), 0);
    chip->setStuckBit(std::nullopt);
    ASSERT_EQ(e.engine.Burn(fLeft, 1, m.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->validityPage()[31], 0x03);

    // Reading memory 2 touches no chip.
    chip->clearLog();
    ASSERT_EQ(e.engine.Read(fLeft, 2, back.put()), S_OK);
    EXPECT_TRUE(frames().empty());

    // A page request to the validity page carries the cached validity in bits 255-252.
    m = e.empty(fLeft, 1);
    SetParamValue(m.get(), u"Valid", 1);
    AddRequest(m.get(), 6, 0x3E0, true, std::vector<uint8_t>(32, 0));
    ASSERT_EQ(e.engine.Burn(fLeft, 1, m.get(), VARIANT_FALSE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->page(0x3E0)[31], 0x03);

    // Switching to a memory whose bit is clear fails after 600 ms.
    const int64_t before = e.clock.nowMs();
    EXPECT_TRUE(IsProgrammerError(e.engine.SwitchToMemory(fLeft, 3), kTextMustBeValid, kProgrammerE9));
    EXPECT_GE(e.clock.nowMs() - before, 600);
    ASSERT_EQ(e.engine.SwitchToMemory(fLeft, 1), S_OK);
    EXPECT_TRUE(sent({30, 516}));
    EXPECT_EQ(chip->activeMemory(), 1);
}

TEST_F(Kc7304Test, RequestsAndRefusals) {
    chip->setControllerVersion(8);  // status bit 0 set
    ASSERT_EQ(ready(8, 1), S_OK) << takeErrorObject().description;
    chip->clearLog();
    // 0x3E8 relative to memory 2 is 0x7E8.
    vel::ComPtr<IMemory> m = e.empty(fLeft, 2);
    AddRequest(m.get(), 4, 0x3E8, false, {});
    // A request whose code has bit 4: byte 0 bit 7 is status bit 0.
    AddRequest(m.get(), 0x12, 7, false, {});
    ASSERT_EQ(e.readEx(fLeft, 2, m.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(frames()[0], (Frame{0x3C, 0x7E8}));
    EXPECT_EQ(RequestData(m.get(), 1), concatBytes({0x80}, 31));

    // Burning the special registers of an invalid memory: refused before the access opens.
    chip->clearLog();
    m = e.empty(fLeft, 1);
    SetParamValue(m.get(), u"Valid", 0);
    AddRequest(m.get(), 2, 2, false, Pattern(32, 1));
    EXPECT_TRUE(IsProgrammerError(e.engine.Burn(fLeft, 1, m.get(), VARIANT_FALSE), kTextBorelTindra));
    EXPECT_TRUE(frames().empty());

    // Burn-only pages and registers; page requests need bank 8; memory -1 places nothing.
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 4, 0x108, false, Pattern(32, 1));
    EXPECT_TRUE(IsProgrammerError(e.engine.Write(fLeft, 1, m.get()), kTextBurnOnly, kProgrammerRefused));
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 1, 40, false, Pattern(32, 1));
    EXPECT_TRUE(IsProgrammerError(e.engine.Write(fLeft, 1, m.get()), kTextBurnOnly, kProgrammerRefused));
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 2, 40, false, {});
    EXPECT_TRUE(IsProgrammerError(e.readEx(fLeft, -1, m.get()), kTextNeedAbsolute));
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kc7304Test, ReadsThatSendAllTheirBits) {
    chip->setCrcMode(true);
    ASSERT_EQ(ready(8, 3), S_OK) << takeErrorObject().description;
    // C 0x3D (bits 0, 2 and 3) at an address with bits 13, 12, 11 and 6: the load sends as many
    // bits as it receives (24 and the 16 of the CRC mode); at 0x3800 only its header. The buffer
    // reads send their header.
    e.line.transfers.clear();
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    AddRequest(m.get(), 0x2D, 0x3840, true, {});
    AddRequest(m.get(), 0x2D, 0x3800, true, {});
    ASSERT_EQ(e.readEx(fLeft, 1, m.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(e.line.transfers, (std::vector<std::pair<int32_t, int32_t>>{{40, 40}, {24, 296}, {24, 40}, {24, 296}}));
    // Raw requests take C and the address from their own header: (0x3D, 0x3840) is F4 08 7B,
    // (0x3D, 0x3800) F4 00 7B.
    e.line.transfers.clear();
    m = e.empty(fLeft, 1);
    AddRequest(m.get(), 0, 0, true, {0xF4, 0x08, 0x7B, 0x00, 0x00});
    AddRequest(m.get(), 0, 0, true, {0xF4, 0x00, 0x7B, 0x00, 0x00});
    ASSERT_EQ(e.readEx(fLeft, 100, m.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(e.line.transfers, (std::vector<std::pair<int32_t, int32_t>>{{56, 56}, {24, 56}}));
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kc7304Test, IdentityWrites) {
    ASSERT_EQ(ready(8, 1), S_OK) << takeErrorObject().description;
    // A short page request is verified over the bytes it carries.
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    SetParamValue(m.get(), u"Valid", 0);
    AddRequest(m.get(), 4, 0x108, false, {0x11, 0x22, 0x33});
    ASSERT_EQ(e.engine.Burn(fLeft, 1, m.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->page(0x308)[2], 0x33);

    // Burning memory 4 on hybrid 1 (no identity check before): the base page is read from the
    // chip, so bits outside the fields stay as the chip has them.
    Page identity = chip->identityPage();
    identity[0] = 0xE7;
    chip->setPage(2024, identity);
    SetParamValue(control.get(), u"ManID", 0x55);
    ASSERT_EQ(e.engine.Burn(fLeft, 4, control.get(), VARIANT_FALSE), S_OK) << takeErrorObject().description;
    const Page after = chip->identityPage();
    EXPECT_EQ(after[0], 0xE7);
    // ManID 0x55 in bits 217-224: bits 6-0 of byte 27 (0101010) and bit 7 of byte 28 (1).
    EXPECT_EQ(after[27] & 0x7F, 0x2A);
    EXPECT_EQ(after[28] & 0x80, 0x80);
    // The identity extra 0x5C ends in bit 240 (bit 7 of byte 30), the mark 0xAD fills bits 241-248.
    EXPECT_EQ(after[30], 0x56);
    EXPECT_EQ(after[31] & 0x80, 0x80);
    EXPECT_TRUE(chip->violations().empty());
}

TEST_F(Kc7304Test, PageRequestsNeedBank8) {
    ASSERT_EQ(ready(0, 1), S_OK) << takeErrorObject().description;
    chip->clearLog();
    vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
    AddRequest(m.get(), 4, 0x108, false, {});
    EXPECT_TRUE(IsProgrammerError(e.readEx(fLeft, 1, m.get()), kTextIncompatibleCommand));
    EXPECT_EQ(frames(), std::vector<Frame>{});
}

TEST_F(Kc7304Test, TwoFailedControlReadsPauseAndFail) {
    e.line.topSpeed = 64000;
    // Init loads the identity and the configuration page; then each attempt's first load fails.
    chip->failNextLoads(2, 2);
    EXPECT_TRUE(IsProgrammerError(ready(0, 1), kTextNotSameModel));
    const auto log = chip->log();
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < log.size(); ++i) gaps.push_back(log[i].atMs - log[i - 1].atMs);
    EXPECT_EQ(std::count(gaps.begin(), gaps.end(), 3000), 1);  // before the second attempt
    EXPECT_EQ(log.back().c, 0x36);                              // the second attempt's failed load
    EXPECT_GE(e.clock.nowMs() - log.back().atMs, 3000);        // and the pause after it
}

}  // namespace
}  // namespace keel::testing
