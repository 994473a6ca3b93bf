// ProgrammerRig: one rig serves a suite; its box can be renewed, metered and made to fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "keel/testing/programmer_rig.h"
#include "vel/com/bstr.h"
#include "vel/sim/kc7302_chips.h"

namespace keel::testing {
namespace {

// One rig serves the whole suite; each case renews its box, so faults, logs and counts of the
// previous case are gone, and opens a new programmer with a chip at the left ear.
class ProgrammerRigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = new ProgrammerRig(); }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    void SetUp() override {
        rig_->box().renew();
        chip_ = std::make_shared<vel::sim::SimKc7302>();
        rig_->attach(fLeft, chip_);
        p_ = rig_->programmer();
        ASSERT_EQ(p_->Open(1), S_OK);
    }
    void TearDown() override {
        // p_ stays null when programmer() threw in SetUp.
        if (p_) p_->Close();
    }
    // Identifies the left ear's chip through the current programmer and returns the HRESULT,
    // leaving any error object for takeErrorObject.
    HRESULT whichChip() {
        vel::ComPtr<IControllerInfo> info;
        return p_->WhichChip(fLeft, nullptr, info.put());
    }

    static ProgrammerRig* rig_;
    std::shared_ptr<vel::sim::SimKc7302> chip_;
    vel::ComPtr<IProgrammer2> p_;
};

ProgrammerRig* ProgrammerRigTest::rig_ = nullptr;

TEST_F(ProgrammerRigTest, ComponentNamesOfTheThreeKinds) {
    EXPECT_EQ(std::u16string(ComponentName(ProgrammerKind::Usb)), u"OrvUSB");
    EXPECT_EQ(std::u16string(ComponentName(ProgrammerKind::HiPro)), u"OrvHiPro");
    EXPECT_EQ(std::u16string(ComponentName(ProgrammerKind::Microcard)), u"OrvMicrocard");
    EXPECT_EQ(std::u16string(rig_->componentName()), u"OrvUSB");
    vel::BStr name;
    ASSERT_EQ(p_->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.utf8(), "OrvUSB");
    EXPECT_FALSE(rig_->box().burnsWithVoltage());
}

TEST_F(ProgrammerRigTest, IdentifiesThroughTheRenewedBox) {
    ASSERT_EQ(whichChip(), S_OK) << takeErrorObject().description;
    EXPECT_FALSE(chip_->log().empty());
    // A programmer made after the renewal reaches the new box, which carries no chip.
    rig_->box().renew();
    // The old programmer is closed and replaced because it would keep the old box and its chip.
    ASSERT_EQ(p_->Close(), S_OK);
    p_ = rig_->programmer();
    ASSERT_EQ(p_->Open(1), S_OK);
    EXPECT_EQ(whichChip(), static_cast<HRESULT>(0x800405EFu));
    EXPECT_EQ(takeErrorObject().description, "No device was detected.");
    EXPECT_EQ(rig_->box().exchanges(), 1);  // the side check after the enumeration's identify
}

TEST_F(ProgrammerRigTest, LostInstrumentAndHungBoxFailTheOperation) {
    rig_->box().loseInstrumentAfter(0);
    EXPECT_EQ(whichChip(), static_cast<HRESULT>(0x800405EFu));
    // rfind at position 0 checks that the description starts with the text.
    EXPECT_EQ(takeErrorObject().description.rfind("Warning: the ZOZ Erezoderav has been unplugged", 0), 0u);
    // The hang must cost at least 5000 ms of the rig's manual clock before the operation gives up;
    // the next identification is then expected to succeed.
    const int64_t start = rig_->clock.nowMs();
    rig_->box().hangAfter(0);
    EXPECT_EQ(whichChip(), static_cast<HRESULT>(0x800405EFu));
    EXPECT_EQ(takeErrorObject().description.rfind("Communication error in reading from connected device.", 0), 0u);
    EXPECT_GE(rig_->clock.nowMs() - start, 5000);
    ASSERT_EQ(whichChip(), S_OK);
}

TEST_F(ProgrammerRigTest, MeteredIdentificationCostsItsFrames) {
    vel::sim::LineMeter meter(&rig_->clock);
    rig_->box().meterLine(&meter);
    ASSERT_EQ(whichChip(), S_OK);
    // Unmetered before the local meter goes out of scope, so the box holds no pointer to it.
    rig_->box().meterLine(nullptr);
    // The 8-bit and the 24-bit identity reads at the chip's 250000 bit/s: 32 slots, 128 us.
    EXPECT_EQ(meter.frames(), 2u);
    EXPECT_EQ(meter.slots(), 32u);
    EXPECT_EQ(meter.lineNs(), 128'000);
}

}  // namespace
}  // namespace keel::testing
