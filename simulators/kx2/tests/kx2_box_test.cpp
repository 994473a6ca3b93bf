// The simulated KX2 box: refusals, the memories of each ear, the wheel, the sound, planted faults
// and the log.
#include <gtest/gtest.h>

#include <functional>

#include "vel/sim/kx2_box.h"

namespace {

using vel::sim::kLeftChannel;
using vel::sim::kRightChannel;
using vel::sim::Kx2Box;
using qor::ConfigField;
using qor::ParamField;

// Each test starts from a reset box with factory instruments on both ears and the box open, but
// with no channel selected, so every test picks one before reaching an ear. TearDown resets again
// because the box outlives the test.
class Kx2BoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box.reset();
        box.putIn(kRightChannel);
        box.putIn(kLeftChannel);
        ASSERT_EQ(box.Qor_initialize(), QOR_OK);
    }
    void TearDown() override { box.reset(); }

    // Program block with one value in every field of every column.
    static TQorParams filled(int16_t value) {
        // A block with the same value in every field differs from the factory memory, so
        // comparisons catch any column that was copied or missed.
        TQorParams p{};
        for (int k = 0; k < qor::kParamFieldCount; ++k)
            for (int c = 0; c < qor::kProgramColumns; ++c) qor::set(p, static_cast<ParamField>(k), c, value);
        return p;
    }

    Kx2Box& box = Kx2Box::instance();
};

// Every row is refused by an argument check. Afterwards the selection, the kept blocks, the right
// ear and the interface type must still show the state from before the rows.
TEST_F(Kx2BoxTest, RefusalsChangeNothing) {
    ASSERT_EQ(box.Qor_set_RL_channel(1), QOR_OK);
    const TQorParams p = filled(5);
    TQorConfig c{};
    TQorParams out{};
    int16_t value = 0;
    const struct {
        const char* what;
        std::function<int16_t()> call;
        int16_t result;
    } rows[] = {
        {"channel 2", [&] { return box.Qor_set_RL_channel(2); }, QOR_ERR_ARGUMENT},
        {"channel -1", [&] { return box.Qor_set_RL_channel(-1); }, QOR_ERR_ARGUMENT},
        {"set_params with 0", [&] { return box.Qor_set_params(0, &p); }, QOR_ERR_ARGUMENT},
        {"set_params with 2", [&] { return box.Qor_set_params(2, &p); }, QOR_ERR_ARGUMENT},
        {"set_params of null", [&] { return box.Qor_set_params(1, nullptr); }, QOR_ERR_ARGUMENT},
        {"get_params with 0", [&] { return box.Qor_get_params(0, &out); }, QOR_ERR_ARGUMENT},
        {"set_config with -1", [&] { return box.Qor_set_config(-1, &c); }, QOR_ERR_ARGUMENT},
        {"get_config with 3", [&] { return box.Qor_get_config(3, &c); }, QOR_ERR_ARGUMENT},
        {"load -1", [&] { return box.Qor_load(-1); }, QOR_ERR_ARGUMENT},
        {"load 0", [&] { return box.Qor_load(0); }, QOR_ERR_ARGUMENT},
        {"read 2", [&] { return box.Qor_read(2); }, QOR_ERR_ARGUMENT},
        {"read -2", [&] { return box.Qor_read(-2); }, QOR_ERR_ARGUMENT},
        {"active program 2", [&] { return box.Qor_set_active_program(2); }, QOR_ERR_ARGUMENT},
        {"interface type 3", [&] { return box.Qor_set_interface_type(3); }, QOR_ERR_ARGUMENT},
        {"detect into null", [&] { return box.Qor_detect(nullptr); }, QOR_ERR_ARGUMENT},
        {"active program into null", [&] { return box.Qor_get_active_program(nullptr); }, QOR_ERR_ARGUMENT},
        {"mic response of null", [&] { return box.Qor_set_mic_response(nullptr); }, QOR_ERR_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.result);
    }
    // The refused channels 2 and -1 did not drop the selection made at the start.
    EXPECT_EQ(box.selectedChannel(), kRightChannel);
    EXPECT_TRUE(box.kept(kRightChannel).params == TQorParams{});
    EXPECT_EQ(box.instrument(kRightChannel).activeProgram, 0);
    EXPECT_EQ(box.interfaceType(), 0);
    EXPECT_TRUE(box.instrument(kRightChannel).workingParams == Kx2Box::factoryParams());

    // A missing instrument, a closed box and no channel.
    box.remove(kRightChannel);
    // With the right ear removed, each call that reaches it answers QOR_ERR_NO_INSTRUMENT.
    // Switching to the left ear, which is still present, succeeds.
    EXPECT_EQ(box.Qor_connected(), QOR_ERR_NO_INSTRUMENT);
    EXPECT_EQ(box.Qor_set_params(1, &p), QOR_ERR_NO_INSTRUMENT);
    EXPECT_EQ(box.Qor_detect(&value), QOR_ERR_NO_INSTRUMENT);
    EXPECT_EQ(box.Qor_lock(), QOR_ERR_NO_INSTRUMENT);
    ASSERT_EQ(box.Qor_set_RL_channel(0), QOR_OK);
    EXPECT_EQ(box.Qor_connected(), QOR_OK);
    ASSERT_EQ(box.Qor_close(), QOR_OK);
    // On a closed box, QOR_ERR_CLOSED wins over the instrument check, for reads as well.
    EXPECT_EQ(box.Qor_connected(), QOR_ERR_CLOSED);
    EXPECT_EQ(box.Qor_read(0), QOR_ERR_CLOSED);
    box.reset();
    box.putIn(kLeftChannel);
    ASSERT_EQ(box.Qor_initialize(), QOR_OK);
    // After a reset no channel is selected, and that check comes first, so even an open box with a
    // left instrument answers QOR_ERR_ARGUMENT.
    EXPECT_EQ(box.Qor_connected(), QOR_ERR_ARGUMENT) << "no channel selected yet";
}

TEST_F(Kx2BoxTest, EachChannelKeepsItsOwnBlocksAndLoadsThemIntoItsOwnEar) {
    // Each channel is given its own blocks. The loads then run in the reverse order of the sets,
    // to show that the kept blocks stay per channel.
    TQorConfig rightConfig{}, leftConfig{};
    qor::set(rightConfig, ConfigField::VC_MAP, 1);
    qor::set(leftConfig, ConfigField::MANF_ID, 77);
    ASSERT_EQ(box.Qor_set_RL_channel(1), QOR_OK);
    const TQorParams right = filled(11), left = filled(22);
    ASSERT_EQ(box.Qor_set_params(1, &right), QOR_OK);
    ASSERT_EQ(box.Qor_set_config(1, &rightConfig), QOR_OK);
    ASSERT_EQ(box.Qor_set_RL_channel(0), QOR_OK);
    ASSERT_EQ(box.Qor_set_params(1, &left), QOR_OK);
    ASSERT_EQ(box.Qor_set_config(1, &leftConfig), QOR_OK);
    // Loads channel 0, the left ear.
    ASSERT_EQ(box.Qor_load(-2), QOR_OK);
    ASSERT_EQ(box.Qor_set_RL_channel(1), QOR_OK);
    ASSERT_EQ(box.Qor_load(-2), QOR_OK);

    EXPECT_TRUE(box.instrument(kRightChannel).workingParams == right);
    EXPECT_TRUE(box.instrument(kRightChannel).workingConfig == rightConfig);
    EXPECT_TRUE(box.instrument(kLeftChannel).workingParams == left);
    EXPECT_TRUE(box.instrument(kLeftChannel).workingConfig == leftConfig);

    // Loaded but not locked: a power cycle brings the factory memory back.
    box.powerCycle(kLeftChannel);
    // The left ear was loaded but not locked, so its stored memory is still the factory one.
    EXPECT_TRUE(box.instrument(kLeftChannel).workingParams == Kx2Box::factoryParams());
    // Channel 1 is still selected from the last switch.
    ASSERT_EQ(box.Qor_lock(), QOR_OK);  // the right ear
    box.powerCycle(kRightChannel);
    EXPECT_TRUE(box.instrument(kRightChannel).workingParams == right);
    EXPECT_TRUE(box.instrument(kRightChannel).storedConfig == rightConfig);
}

TEST_F(Kx2BoxTest, ReadCopiesTheColumnAskedForAndTheWheelWhileTheVolumeControlIsMapped) {
    // Column 1 of matrix_gain differs from the rest, so a read of column 1 alone can be told
    // apart.
    TQorParams instrument = filled(3);
    qor::set(instrument, ParamField::matrix_gain, 1, 40);
    TQorConfig config = Kx2Box::factoryConfig();
    qor::set(config, ConfigField::VC_MAP, 1);
    qor::set(config, ConfigField::VC_pos, 2);
    box.setMemory(kLeftChannel, instrument, config);
    box.setWheel(kLeftChannel, 31);
    ASSERT_EQ(box.Qor_set_RL_channel(0), QOR_OK);

    ASSERT_EQ(box.Qor_read(1), QOR_OK);
    TQorParams p{};
    TQorConfig c{};
    ASSERT_EQ(box.Qor_get_params(1, &p), QOR_OK);
    ASSERT_EQ(box.Qor_get_config(1, &c), QOR_OK);
    EXPECT_EQ(qor::get(p, ParamField::matrix_gain, 1), 40);
    // The kept blocks are zero after the reset, and Qor_read(1) leaves column 0 alone.
    EXPECT_EQ(qor::get(p, ParamField::matrix_gain, 0), 0) << "column 0 was not read";
    // VC_MAP is 1, so the wheel's 31 replaces the configured VC_pos of 2.
    EXPECT_EQ(qor::get(c, ConfigField::VC_pos), 31);
    EXPECT_FALSE(box.instrument(kLeftChannel).soundOn);
    ASSERT_EQ(box.Qor_audio_on(), QOR_OK);
    EXPECT_TRUE(box.instrument(kLeftChannel).soundOn);

    ASSERT_EQ(box.Qor_read(-1), QOR_OK);
    ASSERT_EQ(box.Qor_get_params(1, &p), QOR_OK);
    // Reading all columns yields the whole instrument block.
    EXPECT_TRUE(p == instrument);

    // With VC_MAP 0 in memory, the read configuration keeps its own VC_pos of 2.
    qor::set(config, ConfigField::VC_MAP, 0);
    box.setMemory(kLeftChannel, instrument, config);
    ASSERT_EQ(box.Qor_read(-1), QOR_OK);
    ASSERT_EQ(box.Qor_get_config(1, &c), QOR_OK);
    EXPECT_EQ(qor::get(c, ConfigField::VC_pos), 2) << "without VC_MAP the wheel stays out";
}

TEST_F(Kx2BoxTest, DetectionActiveProgramAndMicrophoneCurve) {
    // A non-factory id shows that Qor_detect reports the instrument's own id.
    box.setPlatformId(kRightChannel, 0x1234);
    ASSERT_EQ(box.Qor_set_RL_channel(1), QOR_OK);
    int16_t id = 0;
    ASSERT_EQ(box.Qor_detect(&id), QOR_OK);
    EXPECT_EQ(id, 0x1234);
    ASSERT_EQ(box.Qor_set_platform_id(id), QOR_OK);
    // The announced id lands on the kept side of the selected channel.
    EXPECT_EQ(box.kept(kRightChannel).announcedPlatformId, 0x1234);
    ASSERT_EQ(box.Qor_set_active_program(1), QOR_OK);
    int16_t program = -1;
    ASSERT_EQ(box.Qor_get_active_program(&program), QOR_OK);
    EXPECT_EQ(program, 1);
    std::array<float, QOR_CURVE_POINTS> curve{};
    // Only index 64 is nonzero, so its copy is easy to check.
    curve[64] = -52.5f;
    ASSERT_EQ(box.Qor_set_mic_response(curve.data()), QOR_OK);
    EXPECT_EQ(box.kept(kRightChannel).micResponse[64], -52.5f);
    // The curve is kept per channel, and the left channel never got one.
    EXPECT_FALSE(box.kept(kLeftChannel).micResponseSet);
    box.powerCycle(kRightChannel);
    // A power cycle brings the active program back to 0.
    EXPECT_EQ(box.instrument(kRightChannel).activeProgram, 0);
}

TEST_F(Kx2BoxTest, PlantedAnswersAndVanishingEars) {
    ASSERT_EQ(box.Qor_set_RL_channel(1), QOR_OK);
    // Planted on the second Qor_load from now. The first load runs for real and loads the kept
    // block, which is still zero.
    box.answer("Qor_load", 2, 9);
    EXPECT_EQ(box.Qor_load(-2), QOR_OK);
    const TQorParams p = filled(8);
    ASSERT_EQ(box.Qor_set_params(1, &p), QOR_OK);
    // The second load answers 9 and skips its body, so p is never loaded.
    EXPECT_EQ(box.Qor_load(-2), 9);
    EXPECT_TRUE(box.instrument(kRightChannel).workingParams == TQorParams{}) << "the planted call did nothing";
    EXPECT_EQ(box.Qor_load(-2), QOR_OK);
    EXPECT_TRUE(box.instrument(kRightChannel).workingParams == p);

    // A planted 6 on a read still reads.
    box.setMemory(kRightChannel, filled(4), Kx2Box::factoryConfig());
    box.answer("Qor_read", 1, QOR_READ_WITH_WARNING);
    EXPECT_EQ(box.Qor_read(-1), QOR_READ_WITH_WARNING);
    TQorParams read{};
    ASSERT_EQ(box.Qor_get_params(1, &read), QOR_OK);
    EXPECT_TRUE(read == filled(4));

    // Two more calls still see the ear. The third drops it before its body runs.
    box.vanishAfter(kRightChannel, 2);
    EXPECT_EQ(box.Qor_connected(), QOR_OK);
    EXPECT_EQ(box.Qor_connected(), QOR_OK);
    EXPECT_EQ(box.Qor_connected(), QOR_ERR_NO_INSTRUMENT);
    EXPECT_FALSE(box.present(kRightChannel));
    // Only the named ear vanishes.
    EXPECT_TRUE(box.present(kLeftChannel));
}

TEST_F(Kx2BoxTest, TheLogRecordsCallsWithTheirChannelWhileAsked) {
    // Runs before logging starts, so it is not recorded.
    box.Qor_set_RL_channel(1);
    box.startLog();
    box.Qor_set_RL_channel(0);
    box.Qor_read(-1);
    box.Qor_load(5);
    box.stopLog();
    // Runs after stopLog, so it is not recorded either.
    box.Qor_connected();
    const std::vector<vel::sim::Kx2Call> log = box.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].name, "Qor_set_RL_channel");
    // The channel is recorded after the call, so it shows 0, the newly selected one.
    EXPECT_EQ(log[0].channel, 0);
    EXPECT_EQ(log[1].name, "Qor_read");
    EXPECT_EQ(log[1].arguments, "-1");
    // A refused call is logged together with its refusal.
    EXPECT_EQ(log[2].result, QOR_ERR_ARGUMENT);
    EXPECT_EQ(box.callNames(), (std::vector<std::string>{"Qor_set_RL_channel", "Qor_read", "Qor_load"}));
}

TEST(Kx2BoxEars, AMaskGivesInstrumentsUnlessATestConfiguredTheBox) {
    Kx2Box& box = Kx2Box::instance();
    // Runs without the fixture, so it begins from an unconfigured box with no instruments.
    box.reset();
    EXPECT_FALSE(box.configured());
    box.useInstruments(1);
    EXPECT_TRUE(box.present(kRightChannel));
    EXPECT_FALSE(box.present(kLeftChannel));
    box.setWheel(kRightChannel, 9);
    // Mask 3 adds the left ear and keeps the right one as it was.
    box.useInstruments(3);
    EXPECT_EQ(box.instrument(kRightChannel).wheel, 9) << "an instrument of the mask is kept";
    EXPECT_TRUE(box.present(kLeftChannel));
    box.useInstruments(2);
    EXPECT_FALSE(box.present(kRightChannel));
    // Masks never set configured, but remove does.
    EXPECT_FALSE(box.configured());
    box.remove(kLeftChannel);
    EXPECT_TRUE(box.configured());
    box.reset();
}

}  // namespace
