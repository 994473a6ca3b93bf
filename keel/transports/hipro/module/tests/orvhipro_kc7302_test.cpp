// The KC7302 through OrvHiPro: initialisation, read, write, burn with verify and the memory
// switch on frames of exactly the bits the model asks for; and a sweep of driver failures and a
// silenced chip in which no operation reports a success it did not have.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "keel/programmer/errors.h"
#include "keel/testing/keel_programmer_fixture.h"
#include "vel/com/variant.h"
#include "vel/sim/faulty_line.h"
#include "vel/sim/kc7302_chips.h"

namespace keel {
namespace {

using testing::ProgrammerKind;
using testing::takeErrorObject;

// Runs once per bank, 0 and 8; bank 8 also starts the chip in CRC mode, so the frame lengths seen
// during InitEx differ.
class OrvHiProKc7302Test : public testing::KeelProgrammerFixture, public ::testing::WithParamInterface<int> {
protected:
    OrvHiProKc7302Test() : KeelProgrammerFixture(true, ProgrammerKind::HiPro) {}
    void SetUp() override {
        chip->setBank(GetParam());
        chip->setCrcMode(GetParam() == 8);
        chip->setIdentity(0x5A, 0x2C3, 0x1234, 0x9B, 0x12345678);
        attach(fLeft, chip);
        p = programmer();
        // Open and WhichChip run in SetUp so every test starts with an identified chip; the end of
        // the test shows Read failing on an unidentified one.
        ASSERT_EQ(p->Open(1), S_OK) << takeErrorObject().description;
        vel::ComPtr<IControllerInfo> info;
        ASSERT_EQ(p->WhichChip(fLeft, nullptr, info.put()), S_OK) << takeErrorObject().description;
    }
    // Counts every logged frame by its length in bits, keeping duplicates, so a test can ask
    // whether any frame of a given length was sent.
    std::multiset<size_t> frameSlots() {
        std::multiset<size_t> slots;
        for (const auto& f : rig.hiproBox->frames()) slots.insert(f.slots);
        return slots;
    }
    std::shared_ptr<vel::sim::SimKc7302> chip = std::make_shared<vel::sim::SimKc7302>();
    vel::ComPtr<IProgrammer2> p;
};

TEST_P(OrvHiProKc7302Test, InitReadWriteBurnSwitch) {
    // Cleared so the frames examined below are only those sent from InitEx on.
    rig.hiproBox->clearLog();
    vel::ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(p->InitEx(fLeft, control.put(), &timing), S_OK) << takeErrorObject().description;
    EXPECT_EQ(timing, 16);
    EXPECT_EQ(chip->speedCode(), 2u);  // the box's top speed: 16000 bit/s
    // InitEx leaves the chip's CRC mode off even in bank 8, where SetUp turned it on.
    EXPECT_FALSE(chip->crcMode());
    // Frames of exactly the bits asked for: the status read is 24 bits, 34 with a CRC; a page
    // read 35 bytes, 290 bits with a CRC.
    const std::multiset<size_t> slots = frameSlots();
    // With a CRC each frame carries 10 more bits: 24 + 10 = 34 and 35 * 8 + 10 = 290; 40 and 296
    // are those lengths rounded up to whole bytes, and they must not appear.
    if (GetParam() == 8) {
        EXPECT_GT(slots.count(34), 0u);
        EXPECT_GT(slots.count(290), 0u);
        EXPECT_EQ(slots.count(40), 0u);
        EXPECT_EQ(slots.count(296), 0u);
    } else {
        // Bank 0 needs only the plain lengths, 24 and 35 * 8 = 280 bits, and no 34-bit CRC frame.
        EXPECT_GT(slots.count(24), 0u);
        EXPECT_GT(slots.count(280), 0u);
        EXPECT_EQ(slots.count(34), 0u);
    }
    vel::ComPtr<IParameters> params;
    control->get_Parameters(params.put());
    vel::Variant key(u"SerialID");
    VARIANT k = key.get();
    vel::ComPtr<IParameter> serial;
    ASSERT_EQ(params->get_Item(&k, serial.put()), S_OK);
    LONG value = 0;
    serial->get_Value(&value);
    // The identity's last value, 0x12345678, comes back as the SerialID parameter of the control
    // memory.
    EXPECT_EQ(value, 0x12345678);

    // Page 0 is seeded, read, burned with verify into memory 2, written to the working memory, and
    // memory 2 made active.
    chip->setTrimmerPage(0, vel::sim::Page{0x12, 0x34, 0x56, 0x78});
    vel::ComPtr<IMemory> m0;
    ASSERT_EQ(p->Read(fLeft, 0, m0.put()), S_OK) << takeErrorObject().description;
    ASSERT_EQ(p->Burn(fLeft, 2, m0.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->trimmerPage(2), (vel::sim::Page{0x12, 0x34, 0x56, 0x78}));
    ASSERT_EQ(p->Write(fLeft, 1, m0.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->workingTrimmerPage(), (vel::sim::Page{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(p->SwitchToMemory(fLeft, 2), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->activeMemory(), 2);
    // No burn frame reached the digital chip.
    for (const auto& f : rig.hiproBox->frames()) EXPECT_FALSE(f.burn);

    // After Close and Open the identification is forgotten: Read without a new WhichChip fails
    // with the not-identified message.
    ASSERT_EQ(p->Close(), S_OK);
    ASSERT_EQ(p->Open(1), S_OK);
    vel::ComPtr<IMemory> m;
    EXPECT_EQ(p->Read(fLeft, 0, m.put()), static_cast<HRESULT>(0x800405EFu));
    EXPECT_EQ(takeErrorObject().description, std::string(programmer::MessageText(programmer::kMsgNotIdentified)));
}

// Names the instances Bank0 and Bank8Crc instead of their indices.
INSTANTIATE_TEST_SUITE_P(Banks, OrvHiProKc7302Test, ::testing::Values(0, 8),
                         [](const auto& info) { return info.param == 0 ? "Bank0" : "Bank8Crc"; });

// ---- no false successes ----

class OrvHiProFaults : public testing::KeelProgrammerFixture {
protected:
    OrvHiProFaults() : KeelProgrammerFixture(true, ProgrammerKind::HiPro) {}

    // The trimmer memory's bytes (the rest of the page stays zero).
    static constexpr vel::sim::Page kPattern{0x12, 0x34, 0x56, 0x78};
    enum class Op { Read, Write, BurnVerify };

    // A fresh box and chip, and an identified, initialised KC7302 on the left ear.
    void prepare() {
        // p is released first so the previous programmer is gone before the box is renewed; the
        // chip is reached through a FaultyLine that counts frames and can go silent.
        p = nullptr;
        rig.box().renew();
        chip = std::make_shared<vel::sim::SimKc7302>();
        chip->setIdentity(0x5A, 0x2C3, 0x1234, 0x9B, 0x12345678);
        chip->setTrimmerPage(0, kPattern);
        line = std::make_shared<vel::sim::FaultyLine>(chip);
        attach(fLeft, line);
        p = programmer();
        ASSERT_EQ(p->Open(1), S_OK);
        vel::ComPtr<IControllerInfo> info;
        ASSERT_EQ(p->WhichChip(fLeft, nullptr, info.put()), S_OK);
        vel::ComPtr<IMemory> control;
        LONG timing = 0;
        ASSERT_EQ(p->InitEx(fLeft, control.put(), &timing), S_OK) << takeErrorObject().description;
        // reference is read only in the first prepare and kept for the whole test, so every later
        // comparison is against a fault-free read.
        if (!reference) {
            ASSERT_EQ(p->Read(fLeft, 0, reference.put()), S_OK);
        }
        // Pages 2 and 1 are zeroed so a burn that claims success without writing fails the check
        // against kPattern.
        chip->setTrimmerPage(2, vel::sim::Page{});
        chip->setTrimmerPage(1, vel::sim::Page{});
    }

    // Collects every parameter value in index order; a null memory or a failing get_Parameters
    // gives an empty vector, and a failing get_Item adds 0 so positions stay aligned.
    static std::vector<LONG> values(IMemory* m) {
        std::vector<LONG> out;
        vel::ComPtr<IParameters> params;
        if (!m || FAILED(m->get_Parameters(params.put()))) return out;
        LONG n = 0;
        params->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            vel::Variant index(static_cast<int32_t>(i));
            VARIANT v = index.get();
            vel::ComPtr<IParameter> param;
            LONG value = 0;
            if (SUCCEEDED(params->get_Item(&v, param.put()))) param->get_Value(&value);
            out.push_back(value);
        }
        return out;
    }

    // Runs the operation; true when it succeeded. A failure must carry the programmer's error object.
    bool run(Op op) {
        // Success is checked against the data, not just the HRESULT: Read must match reference,
        // Write the working page, Burn with verify page 2.
        HRESULT hr = S_OK;
        switch (op) {
            case Op::Read: {
                vel::ComPtr<IMemory> m;
                hr = p->Read(fLeft, 0, m.put());
                if (SUCCEEDED(hr)) {
                    EXPECT_EQ(values(m.get()), values(reference.get()));
                }
                break;
            }
            case Op::Write:
                hr = p->Write(fLeft, 1, reference.get());
                if (SUCCEEDED(hr)) {
                    EXPECT_EQ(chip->workingTrimmerPage(), kPattern);
                }
                break;
            case Op::BurnVerify:
                hr = p->Burn(fLeft, 2, reference.get(), VARIANT_TRUE);
                if (SUCCEEDED(hr)) {
                    EXPECT_EQ(chip->trimmerPage(2), kPattern);
                }
                break;
        }
        if (FAILED(hr)) {
            const testing::ErrorObject e = takeErrorObject();
            EXPECT_TRUE(e.present) << std::hex << hr;
            EXPECT_EQ(e.guid, IProgrammer::iid) << e.description;
        }
        return SUCCEEDED(hr);
    }

    // Measures the fault-free run's driver calls and frames, then repeats the operation on a fresh
    // setup once per call, failing that call with a timeout, and once per frame, silencing the
    // chip from that frame on.
    void sweep(Op op) {
        prepare();
        const size_t callsBefore = rig.hiproBox->callCount();
        const size_t framesBefore = line->frames();
        ASSERT_TRUE(run(op)) << "the fault-free run";
        const size_t calls = rig.hiproBox->callCount() - callsBefore;
        const size_t frames = line->frames() - framesBefore;
        ASSERT_GT(frames, 0u);
        // Counts the runs that report failure; with 20 driver calls, for example, at least 11 must
        // fail to pass the check below.
        size_t failures = 0;
        for (size_t k = 0; k < calls; ++k) {
            SCOPED_TRACE(::testing::Message() << "driver call " << k);
            prepare();
            // callCount() is taken after prepare, so the offset k lands on the k-th driver call of
            // the operation itself.
            rig.hiproBox->failCallNumber(rig.hiproBox->callCount() + k, HIP_ERR_TIMEOUT);
            failures += !run(op);
        }
        // Only the unchecked identity writes and GetLastHiProError may fail without effect.
        EXPECT_GT(failures, calls / 2);
        for (size_t k = 0; k < frames; ++k) {
            SCOPED_TRACE(::testing::Message() << "chip silent from frame " << k);
            prepare();
            line->silenceFrom(line->frames() + k);
            // Every silence point must end in failure; none may be reported as a success.
            EXPECT_FALSE(run(op));
        }
    }

    std::shared_ptr<vel::sim::SimKc7302> chip;
    std::shared_ptr<vel::sim::FaultyLine> line;
    vel::ComPtr<IProgrammer2> p;
    vel::ComPtr<IMemory> reference;
};

TEST_F(OrvHiProFaults, Read) { sweep(Op::Read); }
TEST_F(OrvHiProFaults, Write) { sweep(Op::Write); }
TEST_F(OrvHiProFaults, BurnWithVerify) { sweep(Op::BurnVerify); }

}  // namespace
}  // namespace keel
