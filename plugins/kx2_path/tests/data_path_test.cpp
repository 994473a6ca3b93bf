// Settings travel to their own ear, survive a burn and a power cycle, and come back by reading.
#include "vel/kx2/testing/kx2_fixture.h"
#include "vel/text/utf.h"

namespace vel::kx2::testing {
namespace {

using qor::ConfigField;
using qor::ParamField;
using vel::sim::kLeftChannel;
using vel::sim::kRightChannel;

class Kx2DataPath : public Kx2Fixture {
protected:
    // Every test starts with a detected plug-in, so device(side) gives each ear's device.
    void SetUp() override { detect(); }

    // Returns -1 when Get_ParamValue leaves v unwritten; the HRESULT is not checked, so callers
    // compare only the value.
    int32_t value(TOleEnum side, std::u16string_view name) {
        BStr n(name);
        int32_t v = -1;
        device(side)->Get_ParamValue(n.get(), &v);
        return v;
    }
    // Unlike value, this fails the test at once unless Set_ParamValue returns S_OK.
    void set(TOleEnum side, std::u16string_view name, int32_t v) {
        BStr n(name);
        ASSERT_EQ(device(side)->Set_ParamValue(n.get(), v), S_OK);
    }
};

// Right gets gain 10, left gets gain 20 and CR1 5; after a burn and power cycle each instrument's
// stored blocks must hold only its own ear's values.
TEST_F(Kx2DataPath, EachInstrumentKeepsItsOwnEarsSettings) {
    set(Side::Right, u"OverallGain", 10);
    set(Side::Left, u"OverallGain", 20);
    set(Side::Left, u"CR1", 5);
    // Each ear is written to working memory and then burned; only burned values survive the power
    // cycles below, as the next test shows.
    for (TOleEnum side : {Side::Right, Side::Left}) {
        ASSERT_EQ(device(side)->WriteMemory(0), S_OK);
        ASSERT_EQ(device(side)->BurnMemory(0), S_OK);
    }
    box.powerCycle(kRightChannel);
    box.powerCycle(kLeftChannel);
    EXPECT_EQ(qor::get(box.instrument(kRightChannel).storedParams, ParamField::matrix_gain, 0), 10);
    EXPECT_EQ(qor::get(box.instrument(kLeftChannel).storedParams, ParamField::matrix_gain, 0), 20);
    // The right instrument's LC_ratio must still be 0, so the left ear's CR1 change did not reach
    // it.
    EXPECT_EQ(qor::get(box.instrument(kRightChannel).storedParams, ParamField::LC_ratio, 0), 0);

    // A fresh plug-in reads them back.
    plugin = nullptr;
    // Releasing the old plug-in and detecting again gives a new instance, so the values checked
    // below can come only from the instruments through ReadMemory.
    detect();
    for (TOleEnum side : {Side::Right, Side::Left}) ASSERT_EQ(device(side)->ReadMemory(0), S_OK);
    EXPECT_EQ(value(Side::Right, u"OverallGain"), 10);
    EXPECT_EQ(value(Side::Left, u"OverallGain"), 20);
    EXPECT_EQ(value(Side::Left, u"CR1"), 5);
    EXPECT_EQ(value(Side::Right, u"CR1"), 0);
}

TEST_F(Kx2DataPath, AWriteWithoutABurnIsLostAtPowerCycle) {
    set(Side::Right, u"OverallGain", 3);
    ASSERT_EQ(device(Side::Right)->WriteMemory(0), S_OK);
    // The write has reached the instrument's working parameters; the power cycle then drops them
    // because nothing was burned.
    EXPECT_EQ(qor::get(box.instrument(kRightChannel).workingParams, ParamField::matrix_gain, 0), 3);
    box.powerCycle(kRightChannel);
    ASSERT_EQ(device(Side::Right)->ReadMemory(0), S_OK);
    // The read after the power cycle gives 10, the stored gain, not the 3 that was only written.
    EXPECT_EQ(value(Side::Right, u"OverallGain"), 10) << "the factory memory";
}

// The first Qor_read answers with the warning code, yet the read must succeed, take the
// instrument's gain and serial, and open no message box.
TEST_F(Kx2DataPath, ReadAnswering6Reads) {
    box.answer("Qor_read", 1, QOR_READ_WITH_WARNING);
    ASSERT_EQ(device(Side::Left)->ReadMemory(0), S_OK);
    EXPECT_EQ(value(Side::Left, u"OverallGain"), 10);
    BStr serial;
    device(Side::Left)->Get_SerialNo(serial.put());
    EXPECT_EQ(serial.utf8(), "0700331234") << "the instrument's serial";
    EXPECT_TRUE(ui.boxes.empty());
}

// The instrument reports active program 3, but the device ends on memory 0 and switches the
// instrument to program 0.
TEST_F(Kx2DataPath, ReadAllTakesOnlyAnActiveProgramTheDeviceHas) {
    box.setActiveProgram(kRightChannel, 3);
    box.startLog();
    ASSERT_EQ(device(Side::Right)->ReadAllMemories(), S_OK);
    int32_t memory = -1;
    device(Side::Right)->Get_MemoryPage(&memory);
    EXPECT_EQ(memory, 0);
    bool switched = false;
    // switched keeps only the result of the last Qor_set_active_program call, so the final switch
    // in the log must be to "0".
    for (const vel::sim::Kx2Call& c : box.log())
        if (c.name == "Qor_set_active_program") switched = c.arguments == "0";
    EXPECT_TRUE(switched);
}

// Each set reaches only its own ear's kept blocks, at the current memory: the left EQ4000 becomes
// 6 while the right keeps 4, and after switching the right to memory 1, HighCut goes into index 1
// of lp_filter_corner and index 0 stays 0.
TEST_F(Kx2DataPath, EveryParameterChangeReachesThatEarsKeptBlocks) {
    set(Side::Left, u"EQ4000_gain", 6);
    EXPECT_EQ(qor::get(box.kept(kLeftChannel).params, ParamField::EQ4000_gain, 0), 6);
    EXPECT_EQ(qor::get(box.kept(kRightChannel).params, ParamField::EQ4000_gain, 0), 4);
    set(Side::Right, u"ExternalVC", 0);
    EXPECT_EQ(qor::get(box.kept(kRightChannel).config, ConfigField::VC_MAP), 0);
    EXPECT_EQ(qor::get(box.kept(kLeftChannel).config, ConfigField::VC_MAP), 1);
    ASSERT_EQ(device(Side::Right)->Set_MemoryPage(1), S_OK);
    set(Side::Right, u"HighCut", 2);
    EXPECT_EQ(qor::get(box.kept(kRightChannel).params, ParamField::lp_filter_corner, 1), 2);
    EXPECT_EQ(qor::get(box.kept(kRightChannel).params, ParamField::lp_filter_corner, 0), 0);
}

}  // namespace
}  // namespace vel::kx2::testing
