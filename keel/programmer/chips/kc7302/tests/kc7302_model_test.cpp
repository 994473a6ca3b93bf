// KC7302 and KaspFPGA models through the engine and the real Keel core, on the simulated chips
// and a manual clock. Pages are compared with literals worked out by hand from the layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keel/framework/param_defs.h"
#include "keel/programmer/engine.h"
#include "keel/programmer/errors.h"
#include "keel/testing/keel_test_env.h"
#include "keel/chips/testing/line_transport.h"
#include "vel/clock.h"
#include "vel/com/bstr.h"
#include "vel/sim/kc7302_chips.h"

namespace keel {
namespace {

using testing::takeErrorObject;
using vel::sim::ChipCommand;
using vel::sim::Page;

constexpr HRESULT kErr = static_cast<HRESULT>(0x800405EFu);
constexpr HRESULT kRefused = static_cast<HRESULT>(0x800405F0u);

// Checks both the result code and the error object the failed call left behind: its text must be
// the message of the given row, its interface the programmer's, and its source empty. Most
// refusals use kErr; a caller passes kRefused where the engine answers with that code instead.
void expectRow(HRESULT hr, int row, HRESULT expected = kErr) {
    EXPECT_EQ(hr, expected);
    testing::ErrorObject e = takeErrorObject();
    EXPECT_TRUE(e.present);
    EXPECT_EQ(e.description, std::string(programmer::MessageText(row)));
    EXPECT_EQ(e.guid, IProgrammer::iid);
    EXPECT_EQ(e.source, "");
}

// Bytes after the given head stay zero, so page({0xAA, 0xBB}) is a whole page that starts AA BB
// and is zero to its end.
Page page(std::initializer_list<uint8_t> head) {
    Page p{};
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}

// Control page of HybridID 0x5A, ManID 0x2C3, LibraryID 0x1234, ProductID 0x9B, SerialID
// 0x12345678.
const Page kControlPage = page({0x5A, 0xB0, 0xCD, 0x26, 0xC4, 0x8D, 0x15, 0x9E, 0x04, 0x80});

// Request data is compared against the whole page, trailing zeros included, so a request read must
// return a full page to match.
std::vector<uint8_t> bytesOf(const Page& p) { return std::vector<uint8_t>(p.begin(), p.end()); }

// One chip setup the fixture runs every test under: the bank that is ORed into command codes,
// whether the chip starts in CRC mode, and the status byte it must report in that mode.
struct Mode {
    int bank;
    bool crc;
    uint8_t status;
};

class Kc7302Test : public ::testing::TestWithParam<Mode> {
protected:
    // scoped_ is built from clock_, which works only because clock_ is declared before scoped_.
    // The chip is wired to fLeft and the FPGA to fRight before the engine opens. Configuration
    // identity 200 is the default that SpeedCodeAndConfigurationCheck overwrites case by case.
    Kc7302Test() : scoped_(clock_) {
        chip_->setBank(GetParam().bank);
        chip_->setCrcMode(GetParam().crc);
        chip_->setIdentity(0x5A, 0x2C3, 0x1234, 0x9B, 0x12345678);
        chip_->setConfigIdentity(200);
        line_.target[fLeft] = chip_;
        line_.target[fRight] = fpga_;
        EXPECT_EQ(engine_.SetCoreConnection(env_.core().get()), S_OK);
        EXPECT_EQ(engine_.Open(1), S_OK);
    }

    // With no name hint the engine must recognise the chip from its answers. The ASSERTs end only
    // this helper on failure, not the calling test.
    void identify() {
        vel::ComPtr<IControllerInfo> info;
        ASSERT_EQ(engine_.WhichChip(fLeft, nullptr, info.put()), S_OK);
        vel::BStr name;
        info->get_Name(name.put());
        ASSERT_EQ(name.utf8(), "KC7302");
    }
    // The control memory InitEx hands back is kept in control_ for later parameter reads and for
    // ControlBurn; the returned timing is what the init test checks.
    LONG init(HRESULT expected = S_OK) {
        vel::ComPtr<IMemory> control;
        LONG timing = 0;
        EXPECT_EQ(engine_.InitEx(fLeft, control.put(), &timing), expected);
        control_ = control;
        return timing;
    }
    // The log is cleared after init, so tests built on ready() see only the frames of their own
    // calls.
    void ready() {
        identify();
        init();
        chip_->clearLog();
    }
    vel::ComPtr<IMemory> empty(SHORT memory) {
        vel::ComPtr<IMemory> m;
        EXPECT_EQ(engine_.GetEmpty(fLeft, memory, nullptr, m.put()), S_OK);
        return m;
    }
    static vel::ComPtr<IRequests> requests(IMemory* m) {
        vel::ComPtr<IRequests> r;
        m->QueryInterface(IMemory2::iid, nullptr);
        vel::ComPtr<IMemory2> m2 = vel::ComPtr<IMemory>(m).as<IMemory2>();
        m2->get_Requests(r.put());
        return r;
    }
    // An empty data vector makes a read request. The same memory is returned so that calls can
    // chain, as in withRequest(empty(0), ...).
    static vel::ComPtr<IMemory> withRequest(vel::ComPtr<IMemory> m, LONG address, LONG sub, bool absolute,
                                            std::vector<uint8_t> data) {
        requests(m.get())->AddRequest(address, sub, absolute ? VARIANT_TRUE : VARIANT_FALSE,
                                      static_cast<LONG>(data.size()), data.data());
        return m;
    }
    // Reads at most 64 bytes of the request's data and trims the vector to the count the request
    // reports.
    static std::vector<uint8_t> dataOf(IMemory* m, LONG index) {
        vel::ComPtr<IRequest> r;
        requests(m)->get_Item(index, r.put());
        std::vector<uint8_t> out(64);
        LONG n = 0;
        r->GetData(64, out.data(), &n);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    // The 3-byte headers of all logged frames, in the order sent.
    std::vector<std::array<uint8_t, 3>> headers() const {
        std::vector<std::array<uint8_t, 3>> out;
        for (const ChipCommand& c : chip_->log()) out.push_back(c.header);
        return out;
    }
    // True if any frame since the last clearLog carried exactly this header.
    bool sent(uint8_t b0, uint8_t b1, uint8_t b2) const {
        const auto h = headers();
        return std::find(h.begin(), h.end(), std::array<uint8_t, 3>{b0, b1, b2}) != h.end();
    }

    // Used to rebuild command codes: bank 8 | 0x02 gives 0x0A, bank 0 gives 0x02.
    uint8_t bank() const { return static_cast<uint8_t>(GetParam().bank); }

    testing::KeelTestEnv env_;
    // Starts at 5000 ms; sleeps only advance it, which lets the tests measure pauses and the
    // spacing of frames exactly.
    vel::ManualClock clock_{5000};
    vel::ScopedProcessClock scoped_;
    std::shared_ptr<vel::sim::SimKc7302> chip_ = std::make_shared<vel::sim::SimKc7302>();
    std::shared_ptr<vel::sim::SimKaspFpga> fpga_ = std::make_shared<vel::sim::SimKaspFpga>();
    testing::LineTransport line_;
    ProgrammerEngine engine_{line_};
    vel::ComPtr<IMemory> control_;
};

// Before init the chip must still be in its starting CRC mode and report its mode's status byte.
// After init it runs speed code 6 with CRC off.
TEST_P(Kc7302Test, InitReadsIdentityAndSetsTheConfiguration) {
    identify();
    EXPECT_EQ(chip_->crcMode(), GetParam().crc);
    EXPECT_EQ(chip_->status(), GetParam().status);
    EXPECT_EQ(init(), 16);
    vel::ComPtr<IParameters> params;
    control_->get_Parameters(params.put());
    EXPECT_EQ(GetParamValueByName(params.get(), u"HybridID"), 0x5A);
    EXPECT_EQ(GetParamValueByName(params.get(), u"ManID"), 0x2C3);
    EXPECT_EQ(GetParamValueByName(params.get(), u"LibraryID"), 0x1234);
    EXPECT_EQ(GetParamValueByName(params.get(), u"ProductID"), 0x9B);
    EXPECT_EQ(GetParamValueByName(params.get(), u"SerialID"), 0x12345678);
    EXPECT_EQ(chip_->speedCode(), 6u);
    EXPECT_FALSE(chip_->crcMode());
    // Counting bits from the top of byte 0, bit 175 = 21 * 8 + 7 is the lowest bit of byte 21.
    EXPECT_FALSE(chip_->registerPage(64)[21] & 0x01);  // bit 175
    // Every frame after the configuration write is without CRC.
    const auto log = chip_->log();
    // The configuration access is the first frame whose code is bank | 0x02. It still goes out in
    // the chip's starting CRC mode.
    auto config = std::find_if(log.begin(), log.end(), [&](const ChipCommand& c) { return c.c == (bank() | 0x02); });
    ASSERT_NE(config, log.end());
    EXPECT_EQ(config->crc, GetParam().crc);
    for (auto it = config + 1; it != log.end(); ++it) EXPECT_FALSE(it->crc);
    // Bank 0 brackets the configuration access with 66/67 strobes.
    EXPECT_EQ(sent(0x49, 0x08, 0x7D), GetParam().bank == 0);  // (0x12, 66)
}

// Each case re-runs InitEx on the same identified chip. The line's top speed picks the speed code,
// and field 2 needs an identity above 155, while fields 0 and 3 accept the identities shown.
TEST_P(Kc7302Test, SpeedCodeAndConfigurationCheck) {
    struct Case {
        uint32_t speed;
        uint32_t field;
        uint8_t id;
        uint32_t code;  // 0: row 18
    };
    const Case cases[] = {{256000, 0, 0, 6}, {31999, 0, 0, 2}, {1024000, 0, 0, 8},
                          {256000, 2, 155, 0}, {256000, 2, 156, 6}, {256000, 3, 10, 6}};
    identify();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " f " + std::to_string(c.field) + " id " + std::to_string(c.id));
        line_.topSpeed = c.speed;
        chip_->setConfigField(c.field);
        chip_->setConfigIdentity(c.id);
        // The previous case's init turned CRC off, so the starting mode is restored before each
        // run.
        chip_->setCrcMode(GetParam().crc);
        vel::ComPtr<IMemory> control;
        LONG timing = 0;
        HRESULT hr = engine_.InitEx(fLeft, control.put(), &timing);
        if (c.code == 0) {
            expectRow(hr, programmer::kMsgIncompatibleConfiguration);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(chip_->speedCode(), c.code);
        }
    }
}

TEST_P(Kc7302Test, PausesOfInit) {
    identify();
    // Taken after identify, so only the sleeps of init are counted.
    const int64_t slept = clock_.sleptMs();
    init();
    // Access interval 50, the status pause in CRC mode, three 20 ms pauses around the field
    // page, one before the identity buffer read.
    EXPECT_EQ(clock_.sleptMs() - slept, 50 + (GetParam().crc ? 20 : 0) + 60 + 20);
}

// Every memory from 0 to 3 is refused with the same row until InitEx has run.
TEST_P(Kc7302Test, ReadsBeforeInitAreRefused) {
    identify();
    for (SHORT m = 0; m < 4; ++m) {
        vel::ComPtr<IMemory> memory;
        expectRow(engine_.Read(fLeft, m, memory.put()), programmer::kMsgNotInitialized);
    }
}

TEST_P(Kc7302Test, AccessStrobesAndSpecialRegisterBrackets) {
    using Header = std::array<uint8_t, 3>;
    const bool bank0 = GetParam().bank == 0;
    // Headers worked out bit by bit (code << 2 | the reversed 10-bit address, then 7D).
    const Header begin = {0x49, 0x08, 0x7D};                                  // (0x12, 66)
    const Header end = {0x4B, 0x08, 0x7D};                                    // (0x12, 67)
    const Header config = bank0 ? Header{0x08, 0x04, 0x7D} : Header{0x28, 0x04, 0x7D};  // (bank | 0x02, 128)
    const Header special = bank0 ? Header{0x48, 0x10, 0x7D} : Header{0x68, 0x10, 0x7D};  // (bank | 0x12, 32)
    const Header special2 = bank0 ? Header{0x4A, 0x10, 0x7D} : Header{0x6A, 0x10, 0x7D};  // (bank | 0x12, 33)
    // Yields h.size() when the header is absent, so "never sent" is checked as position == size.
    auto position = [](const std::vector<Header>& h, const Header& x) {
        return std::find(h.begin(), h.end(), x) - h.begin();
    };

    // Init: a bank-0 chip's configuration access lies between the 66 and 67 strobes.
    identify();
    // Frames of identify are dropped so that positions count from the start of init.
    chip_->clearLog();
    init();
    std::vector<Header> h = headers();
    const auto at = position(h, config);
    ASSERT_LT(at, static_cast<std::ptrdiff_t>(h.size()));
    if (bank0) {
        EXPECT_LT(position(h, begin), at);
        EXPECT_GT(position(h, end), at);
        EXPECT_LT(position(h, end), static_cast<std::ptrdiff_t>(h.size()));
    } else {
        // Chips on other banks send neither strobe around the configuration access.
        EXPECT_EQ(position(h, begin), static_cast<std::ptrdiff_t>(h.size()));
        EXPECT_EQ(position(h, end), static_cast<std::ptrdiff_t>(h.size()));
    }

    // A request to a special register (address bit 1 set, bit 2 clear, sub-address below 22):
    // the access opens with the strobe (bank 0) and then 32, and closes with 67 (bank 0) and 33.
    chip_->clearLog();
    vel::ComPtr<IMemory> mem = empty(2);
    withRequest(mem, 34, 10, true, {});
    IMemory* raw = mem.get();
    ASSERT_EQ(engine_.ReadEx(fLeft, 2, &raw), S_OK);
    h = headers();
    std::vector<Header> opening = bank0 ? std::vector<Header>{begin, special} : std::vector<Header>{special};
    std::vector<Header> closing = bank0 ? std::vector<Header>{end, special2} : std::vector<Header>{special2};
    // At least one frame must lie between the opening and closing brackets: the access itself.
    ASSERT_GE(h.size(), opening.size() + closing.size() + 1);
    EXPECT_EQ(std::vector<Header>(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(opening.size())), opening);
    EXPECT_EQ(std::vector<Header>(h.end() - static_cast<std::ptrdiff_t>(closing.size()), h.end()), closing);

    // A sub-address of 22 is no special register: no 32 or 33.
    chip_->clearLog();
    vel::ComPtr<IMemory> plain = empty(2);
    withRequest(plain, 34, 22, true, {});
    raw = plain.get();
    ASSERT_EQ(engine_.ReadEx(fLeft, 2, &raw), S_OK);
    h = headers();
    EXPECT_EQ(position(h, special), static_cast<std::ptrdiff_t>(h.size()));
    EXPECT_EQ(position(h, special2), static_cast<std::ptrdiff_t>(h.size()));
    // Without the special register a bank-0 chip still closes with the 67 strobe, while other
    // banks send no strobe at all.
    EXPECT_EQ(position(h, end) < static_cast<std::ptrdiff_t>(h.size()), bank0);
}

// The trimmer page of memory 1 splits each byte into two values, high nibble first: 0x12 gives R1
// = 1 and R2 = 2, and so on up to R8 = 8.
TEST_P(Kc7302Test, ReadTrimmersAndRequests) {
    ready();
    chip_->setTrimmerPage(1, page({0x12, 0x34, 0x56, 0x78}));
    vel::ComPtr<IMemory> memory;
    ASSERT_EQ(engine_.Read(fLeft, 1, memory.put()), S_OK);
    vel::ComPtr<IParameters> params;
    memory->get_Parameters(params.put());
    const char16_t* names[] = {u"R1", u"R2", u"R3", u"R4", u"R5", u"R6", u"R7", u"R8"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetParamValueByName(params.get(), names[i]), i + 1);
    // The trimmer page of memory 1 is fetched with its own header; the header table in
    // link_crc_test lists FA 80 7D for it.
    EXPECT_TRUE(sent(0xFA, 0x80, 0x7D));

    // Address 1 relative to memory 2 reads non-volatile page (2 << 7 | 6) >> 1 = 131; 33 the
    // absolute non-volatile page 10 >> 1; 34 the register copy of page 11 >> 1.
    const Page nv131 = page({1, 2, 3, 4, 5}), nv5 = page({0xAA, 0xBB}), reg5 = page({0xCC, 0xDD, 0xEE});
    chip_->setNvPage(131, nv131);
    chip_->setNvPage(5, nv5);
    chip_->setRegisterPage(5, reg5);
    vel::ComPtr<IMemory> mem = empty(2);
    // Relative request: address 1 with sub-address 6, resolved against memory 2.
    withRequest(mem, 1, 6, false, {});
    withRequest(mem, 33, 10, true, {});
    withRequest(mem, 34, 10, true, {});
    IMemory* raw = mem.get();
    ASSERT_EQ(engine_.ReadEx(fLeft, 2, &raw), S_OK);
    EXPECT_EQ(dataOf(mem.get(), 0), bytesOf(nv131));
    EXPECT_EQ(dataOf(mem.get(), 1), bytesOf(nv5));
    EXPECT_EQ(dataOf(mem.get(), 2), bytesOf(reg5));
}

// Packs the eight values two to a byte, high nibble first: 15 and 0 give 0xF0, 10 and 5 give 0xA5.
TEST_P(Kc7302Test, TrimmerWriteAndBurn) {
    ready();
    vel::ComPtr<IMemory> memory = empty(3);
    vel::ComPtr<IParameters> params;
    memory->get_Parameters(params.put());
    const int32_t values[8] = {15, 0, 10, 5, 1, 2, 12, 9};
    const char16_t* names[] = {u"R1", u"R2", u"R3", u"R4", u"R5", u"R6", u"R7", u"R8"};
    for (int i = 0; i < 8; ++i) SetParamValueByName(params.get(), names[i], values[i]);
    ASSERT_EQ(engine_.Write(fLeft, 3, memory.get()), S_OK);
    EXPECT_EQ(chip_->workingTrimmerPage(), page({0xF0, 0xA5, 0x12, 0xC9}));
    // Write only reaches the working page; the stored trimmer page of memory 3 stays zero until
    // the burn.
    EXPECT_EQ(chip_->trimmerPage(3), Page{});

    chip_->clearLog();
    const int64_t before = clock_.nowMs();
    ASSERT_EQ(engine_.Burn(fLeft, 3, memory.get(), VARIANT_TRUE), S_OK);
    EXPECT_EQ(chip_->trimmerPage(3), page({0xF0, 0xA5, 0x12, 0xC9}));
    // The engine reads the trimmer page back one access interval after the burn.
    const auto log = chip_->log();
    // 0x31 marks the burn frame and 0xFA the trimmer-page read, matching the header table in
    // link_crc_test.
    auto burn = std::find_if(log.begin(), log.end(), [](const ChipCommand& c) { return c.header[0] == 0x31; });
    auto back = std::find_if(log.begin(), log.end(), [](const ChipCommand& c) { return c.header[0] == 0xFA; });
    ASSERT_NE(burn, log.end());
    ASSERT_NE(back, log.end());
    EXPECT_EQ(burn->header[1], 0xC0);  // memory 3 reversed
    EXPECT_EQ(back->atMs - burn->atMs, 50);
    EXPECT_GE(burn->atMs, before);

    // Bit 5 from the top is 0x04 of byte 0, inside R2's nibble. Stuck at 1 while R2 asks for 0, so
    // the read-back after the burn cannot match.
    chip_->setStuckBit(5, true);
    SetParamValueByName(params.get(), u"R2", 0);
    expectRow(engine_.Burn(fLeft, 3, memory.get(), VARIANT_TRUE), programmer::kMsgBurnVerifyFailed);
}

TEST_P(Kc7302Test, RequestBurnsVerifyThemselves) {
    ready();
    // d1 runs 1..32 and d2 runs 0xF0 down to 0xD1, so every page written differs from its
    // neighbours.
    std::vector<uint8_t> d1(32), d2(32);
    for (int i = 0; i < 32; ++i) d1[i] = static_cast<uint8_t>(i + 1), d2[i] = static_cast<uint8_t>(0xF0 - i);
    vel::ComPtr<IMemory> memory = empty(1);
    // Sub-addresses are halved into page numbers: 20 >> 1 = 10 and 40 >> 1 = 20.
    withRequest(memory, 3, 20, true, d1);     // both halves of page 10
    withRequest(memory, 2, 40, true, d2);     // register copy of page 20
    withRequest(memory, 1, 8, false, d2);     // non-volatile page (1 << 7 | 8) >> 1 = 68
    ASSERT_EQ(engine_.Burn(fLeft, 1, memory.get(), VARIANT_TRUE), S_OK);
    EXPECT_EQ(bytesOf(chip_->nvPage(10)), d1);
    EXPECT_EQ(bytesOf(chip_->registerPage(10)), d1);
    EXPECT_EQ(bytesOf(chip_->registerPage(20)), d2);
    EXPECT_EQ(bytesOf(chip_->nvPage(68)), d2);
    // The model's own read-backs (loads of bit 4 and 5) follow each write; the engine adds none.
    int loads = 0;
    for (const ChipCommand& c : chip_->log())
        if ((c.c & 0x30) == 0x30 && c.header[2] == 0x7D && c.header[0] < 0xF0) ++loads;
    EXPECT_EQ(loads, 1 + 3);  // the serial check, then one per request
    // Unlike a trimmer burn, the engine does not read the trimmer page back after request burns.
    EXPECT_FALSE(sent(0xFA, 0x80, 0x7D));

    // Memory -1 with absolute requests, as the product libraries send them; a request shorter
    // than a page is verified over its own bytes, not against the rest of the page.
    chip_->setRegisterPage(22, page({0, 0, 0x77, 0x88}));
    // The register page keeps 0x77 and 0x88 past the two bytes written, so a verify over the whole
    // page would fail.
    vel::ComPtr<IMemory> shortRequest = withRequest(empty(0), 2, 44, true, {0x11, 0x22});
    ASSERT_EQ(engine_.Burn(fLeft, -1, shortRequest.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip_->registerPage(22), page({0x11, 0x22, 0x77, 0x88}));
    vel::ComPtr<IMemory> readBack = withRequest(empty(0), 34, 44, true, {});
    IMemory* rawReadBack = readBack.get();
    // The request's data is printed on failure to show which row the engine reported.
    ASSERT_EQ(engine_.ReadEx(fLeft, -1, &rawReadBack), S_OK) << takeErrorObject().description;
    EXPECT_EQ(dataOf(readBack.get(), 0), bytesOf(page({0x11, 0x22, 0x77, 0x88})));

    chip_->setStuckBit(0, false);  // the top bit of d2[0]
    expectRow(engine_.Burn(fLeft, 1, memory.get(), VARIANT_TRUE), programmer::kMsgBurnVerifyFailed);
}

TEST_P(Kc7302Test, ControlBurn) {
    ready();
    vel::ComPtr<IParameters> params;
    control_->get_Parameters(params.put());
    // control_ holds the parameters read at init, so every field except ProductID is written back
    // unchanged.
    SetParamValueByName(params.get(), u"ProductID", 0x11);
    ASSERT_EQ(engine_.Burn(fLeft, 4, control_.get(), 0), S_OK);
    // Only bytes 3 and 4 change. The other bytes stay as read at init, which left kControlPage on
    // the chip.
    Page expected = kControlPage;
    expected[3] = 0x04;  // ProductID 0x11 in bits 26-33: 000100 in byte 3, 01 at the top of byte 4
    expected[4] = 0x44;
    EXPECT_EQ(chip_->nvPage(60), expected);
}

TEST_P(Kc7302Test, ErrorTable) {
    ready();
    // Counts logged frames, to prove that a refused call sends nothing.
    auto count = [&] { return chip_->log().size(); };
    {  // A burn-only address in a write: nothing sent for it.
        vel::ComPtr<IMemory> m = withRequest(empty(0), 1, 4, true, {1, 2});
        expectRow(engine_.Write(fLeft, 0, m.get()), programmer::kMsgBurnOnlyAddress, kRefused);
        const auto log = chip_->log();
        // Masking with 0x37 finds any write-type command, whatever its bank bits.
        EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const ChipCommand& c) { return (c.c & 0x37) == 0x01; }));
    }
    {  // Address bit 2.
        chip_->clearLog();
        vel::ComPtr<IMemory> m = withRequest(empty(0), 6, 4, true, {1});
        // Address 6 has bit 2 set. A bank-0 chip refuses it and no frame with a 6 in the low bits
        // of the code is sent; a bank-8 chip accepts it.
        HRESULT hr = engine_.Burn(fLeft, 0, m.get(), 0);
        if (GetParam().bank == 0) {
            expectRow(hr, programmer::kMsgIncompatibleCommand);
            for (const ChipCommand& c : chip_->log()) EXPECT_NE(c.c & 0x07, 6);
        } else {
            EXPECT_EQ(hr, S_OK);
        }
    }
    for (SHORT m : {SHORT{4}, SHORT{-1}}) {  // relative requests outside memories 0..3
        vel::ComPtr<IMemory> mem = withRequest(empty(0), 2, 4, false, {1});
        IMemory* p = mem.get();
        expectRow(engine_.ReadEx(fLeft, m, &p), programmer::kMsgNeedAbsoluteAddresses);
        // For the burn, memory 4 is replaced by 100, which is still outside 0..3.
        expectRow(engine_.Burn(fLeft, m == 4 ? 100 : m, mem.get(), 0), programmer::kMsgNeedAbsoluteAddresses);
    }
    {  // A raw request too short to hold a header.
        const size_t before = count();
        // Two bytes to memory 100 cannot hold a three-byte header, so the call fails before any
        // frame is sent.
        vel::ComPtr<IMemory> mem = withRequest(empty(0), 0, 0, true, {0xF8, 0x00});
        IMemory* p = mem.get();
        expectRow(engine_.ReadEx(fLeft, 100, &p), programmer::kMsgInvalidAddress);
        EXPECT_EQ(count(), before);
    }
    {  // Structure checks of the engine.
        vel::ComPtr<IMemory> m0 = empty(0);
        // An object built for memory 0 is refused for memory 4 as the wrong structure, accepted
        // for 120, and refused for 5 as out of range.
        expectRow(engine_.Write(fLeft, 4, m0.get()), programmer::kMsgWrongStructure);
        EXPECT_EQ(engine_.Write(fLeft, 120, m0.get()), S_OK);
        expectRow(engine_.Write(fLeft, 5, m0.get()), programmer::kMsgMemoryOutOfRange);
    }
}

TEST_P(Kc7302Test, ChangedInstrumentAndWrongAnswers) {
    ready();
    vel::ComPtr<IMemory> m = empty(0);
    // Only the serial differs from the identity read at init.
    chip_->setIdentity(0x5A, 0x2C3, 0x1234, 0x9B, 0x12345679);
    expectRow(engine_.Write(fLeft, 0, m.get()), programmer::kMsgNewDevice);
    // With the serial check off the same write succeeds. The check stays off, so the family
    // failure that follows cannot come from the serial.
    engine_.put_CheckSerialID(0);
    EXPECT_EQ(engine_.Write(fLeft, 0, m.get()), S_OK);

    chip_->answerAsFamily(0x42);
    expectRow(engine_.Write(fLeft, 0, m.get()), programmer::kMsgNotSameModel);
}

TEST_P(Kc7302Test, CorruptCrcFailsInit) {
    identify();
    // Enough corrupted CRCs to cover every frame of init. Without CRC mode the chip sends no CRC,
    // so init still succeeds.
    chip_->corruptNextCrcs(100);
    vel::ComPtr<IMemory> control;
    LONG timing = 0;
    HRESULT hr = engine_.InitEx(fLeft, control.put(), &timing);
    if (GetParam().crc)
        expectRow(hr, programmer::kMsgCrcFailed);
    else
        EXPECT_EQ(hr, S_OK);
}

TEST_P(Kc7302Test, SwitchingMemories) {
    ready();
    // Memory 1 is already active on the chip. The engine only reads the active memory (F8) and the
    // buffer (80) and sends no make-active command.
    chip_->setActiveMemory(1);
    EXPECT_EQ(engine_.SwitchToMemory(fLeft, 1), S_OK);
    EXPECT_EQ(headers(), (std::vector<std::array<uint8_t, 3>>{{0xF8, 0x00, 0x7D}, {0x80, 0x00, 0x7D}}));
    chip_->clearLog();
    EXPECT_EQ(engine_.SwitchToMemory(fLeft, 2), S_OK);
    // Per the header table in link_crc_test, F4 40 7D makes memory 2 active.
    EXPECT_EQ(headers().back(), (std::array<uint8_t, 3>{0xF4, 0x40, 0x7D}));
    EXPECT_EQ(chip_->activeMemory(), 2);
    chip_->clearLog();
    expectRow(engine_.SwitchToMemory(fLeft, 4), programmer::kMsgMemoryOutOfRange);
    // None of the make-active headers for memories 0 to 3 may appear after the refusal.
    EXPECT_FALSE(sent(0xF4, 0x00, 0x7D) || sent(0xF4, 0x80, 0x7D) || sent(0xF4, 0x40, 0x7D) || sent(0xF4, 0xC0, 0x7D));
}

// Bank 0 starts without CRC and reports status 0x80; bank 8 starts with CRC and reports 0x20.
INSTANTIATE_TEST_SUITE_P(Banks, Kc7302Test,
                         ::testing::Values(Mode{0, false, 0x80}, Mode{8, true, 0x20}),
                         [](const auto& info) { return info.param.bank == 0 ? "Bank0" : "Bank8Crc"; });

// Only the FPGA is attached, on fRight, and it is named explicitly rather than recognised. The
// clock starts at 0.
class KaspFpgaTest : public ::testing::Test {
protected:
    KaspFpgaTest() : scoped_(clock_) {
        line_.target[fRight] = fpga_;
        EXPECT_EQ(engine_.SetCoreConnection(env_.core().get()), S_OK);
        EXPECT_EQ(engine_.Open(1), S_OK);
        vel::BStr name("KaspFPGA");
        vel::ComPtr<IControllerInfo> info;
        EXPECT_EQ(engine_.WhichChip(fRight, name.get(), info.put()), S_OK);
    }
    // Each pair is a sub-address and its data, added as an absolute request at address 0 of memory
    // 0; empty data means a read.
    vel::ComPtr<IMemory> withRequests(std::vector<std::pair<LONG, std::vector<uint8_t>>> rs) {
        vel::ComPtr<IMemory> m;
        EXPECT_EQ(engine_.GetEmpty(fRight, 0, nullptr, m.put()), S_OK);
        vel::ComPtr<IRequests> q;
        m.as<IMemory2>()->get_Requests(q.put());
        for (auto& [sub, data] : rs) q->AddRequest(0, sub, VARIANT_TRUE, static_cast<LONG>(data.size()), data.data());
        return m;
    }

    testing::KeelTestEnv env_;
    vel::ManualClock clock_{0};
    vel::ScopedProcessClock scoped_;
    std::shared_ptr<vel::sim::SimKaspFpga> fpga_ = std::make_shared<vel::sim::SimKaspFpga>();
    testing::LineTransport line_;
    ProgrammerEngine engine_{line_};
};

// Reading before init is refused. Init then succeeds without sending a single frame.
TEST_F(KaspFpgaTest, RegistersThroughRequests) {
    vel::ComPtr<IMemory> m;
    expectRow(engine_.Read(fRight, 0, m.put()), programmer::kMsgNotInitialized);
    const int framesBefore = line_.frames;
    vel::ComPtr<IMemory> control;
    LONG timing = -1;
    ASSERT_EQ(engine_.InitEx(fRight, control.put(), &timing), S_OK);
    EXPECT_EQ(line_.frames, framesBefore);

    std::vector<uint8_t> r0(31), r9 = {0xA5, 0x5A, 0xC3, 0x3C, 0x80};
    for (int i = 0; i < 31; ++i) r0[i] = static_cast<uint8_t>(3 * i + 1);
    ASSERT_EQ(engine_.Write(fRight, 0, withRequests({{0, r0}, {9, r9}}).get()), S_OK);
    EXPECT_EQ(fpga_->reg(0), r0);
    EXPECT_EQ(fpga_->reg(9), (std::vector<uint8_t>{0xA5, 0x5A, 0xC3, 0x3C, 0x80}));  // 37 bits

    vel::ComPtr<IMemory> back = withRequests({{0, {}}, {9, {}}});
    IMemory* p = back.get();
    ASSERT_EQ(engine_.ReadEx(fRight, 0, &p), S_OK);
    vel::ComPtr<IRequests> q;
    back.as<IMemory2>()->get_Requests(q.put());
    for (LONG i = 0; i < 2; ++i) {
        vel::ComPtr<IRequest> r;
        q->get_Item(i, r.put());
        std::vector<uint8_t> data(64);
        LONG n = 0;
        r->GetData(64, data.data(), &n);
        // Each read returns a full 64 bytes: byte 0 is zero, the register follows from byte 1, and
        // the rest is zero.
        ASSERT_EQ(n, 64);
        const std::vector<uint8_t>& expected = i == 0 ? r0 : r9;
        EXPECT_EQ(data[0], 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + 1));
        EXPECT_TRUE(std::all_of(data.begin() + 1 + static_cast<ptrdiff_t>(expected.size()), data.end(),
                                [](uint8_t b) { return b == 0; }));
    }

    // Register 11 does not exist; the requests before it were carried out.
    ASSERT_EQ(engine_.Write(fRight, 0, withRequests({{10, {0xFF, 0xF0}}, {11, {1}}}).get()), kErr);
    // Only the text is checked here: the write stops at register 11 after register 10 was already
    // written.
    EXPECT_EQ(takeErrorObject().description, std::string(programmer::MessageText(programmer::kMsgInvalidAddress)));
    EXPECT_EQ(fpga_->reg(10), (std::vector<uint8_t>{0xFF, 0xF0}));
    // The same refusal on a read, with the full error object.
    vel::ComPtr<IMemory> missing = withRequests({{11, {}}});
    IMemory* rawMissing = missing.get();
    expectRow(engine_.ReadEx(fRight, 0, &rawMissing), programmer::kMsgInvalidAddress);

    // A KaspFPGA has one memory: switching succeeds without a frame.
    const int framesBeforeSwitch = line_.frames;
    // Memory 2 is accepted even though no frame is sent.
    EXPECT_EQ(engine_.SwitchToMemory(fRight, 2), S_OK);
    EXPECT_EQ(line_.frames, framesBeforeSwitch);
}

}  // namespace
}  // namespace keel
