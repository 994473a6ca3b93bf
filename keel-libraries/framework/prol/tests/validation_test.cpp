// ValidateChipConfig: each configuration fails exactly one check, with its text, prefix and HRESULT.
#include "keel/prol/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "keel/testing/keel_test_env.h"

namespace {

using keel::pal::ChipConfig;

// kChecks is the HRESULT that every failing case below expects, except the tone case, which
// expects 0x800405E9.
constexpr HRESULT kChecks = static_cast<HRESULT>(0x800405E8);

// Two channels between knees, unity volume and wideband gain, a 1 kHz tone, no sections.
ChipConfig valid() {
    // Baseline that passes every check. Each case changes one or two fields of it so that exactly
    // one check fails. The thresholds are ordered squelch 0.05 < lower 0.1 < upper 0.5, the knee
    // gain 1.0 is below the low gain 2.0, and the slope -0.5 lies inside the range the slope cases
    // probe from both sides.
    ChipConfig c;
    c.ChannelCount = 2;
    for (auto& ch : c.Channels) {
        ch.DetLowerThreshold = 0.1;
        ch.DetUpperThreshold = 0.5;
        ch.Slope = -0.5;
        ch.LowGainLin = 2.0;
        ch.KneeGainLin = 1.0;
        ch.DetSquelchThreshold = 0.05;
    }
    c.WidebandGainLin = 1.0;
    c.VolumeGainLin = 1.0;
    c.Tones[0].Period = 31;
    return c;
}

// Table-driven test: each case names a change to the baseline, the HRESULT it expects and the
// exact error description. The description must match character for character, including the tone
// message's double space.
TEST(ValidateChipConfig, EachCheckWithItsText) {
    struct Case {
        const char* what;
        std::function<void(ChipConfig&)> change;
        HRESULT hr;
        const char* text;
    };
    // The pairs "low gain above 127" / "low gain of 127" and "tone below 62.5 Hz" / "tone period
    // 511" pin each limit: 127.0 and 511 still pass while 127.01 and 512 fail.
    const Case cases[] = {
        {"valid", [](ChipConfig&) {}, S_OK, ""},
        {"upper below lower", [](ChipConfig& c) { c.Channels[1].DetUpperThreshold = 0.05; }, kChecks,
         "channel 2: The upper threshold must be greater than the lower threshold. [PROL]"},
        {"slope below -1", [](ChipConfig& c) { c.Channels[0].Slope = -1.5; }, kChecks,
         "channel 1: The compression ratio must be greater than 1. [PROL]"},
        {"slope above 0", [](ChipConfig& c) { c.Channels[1].Slope = 0.1; }, kChecks,
         "channel 2: The compression ratio must be greater than 1. [PROL]"},
        {"low gain above 127", [](ChipConfig& c) { c.Channels[0].LowGainLin = 127.01; }, kChecks,
         "channel 1: The low level gain must be less than 42 dB and greater than the high level gain. [PROL]"},
        {"low gain of 127", [](ChipConfig& c) { c.Channels[0].LowGainLin = 127.0; }, S_OK, ""},
        {"knee gain above 127", [](ChipConfig& c) { c.Channels[1].KneeGainLin = 128.0; }, kChecks,
         "channel 2: The high level gain must be less than 42 dB. [PROL]"},
        {"equal thresholds, knee apart",
         [](ChipConfig& c) {
             // The upper threshold is lowered onto the lower one while the knee gain 1.5 differs
             // from the low gain 2.0, so the curve check fails. The next case sets the knee gain
             // equal to the low gain and passes.
             c.Channels[0].DetUpperThreshold = 0.1;
             c.Channels[0].KneeGainLin = 1.5;
         },
         kChecks, "channel 1: The I/O curve has been configured in an invalid way. [PROL]"},
        {"equal thresholds, knee equal",
         [](ChipConfig& c) {
             c.Channels[0].DetUpperThreshold = 0.1;
             c.Channels[0].KneeGainLin = 2.0;
         },
         S_OK, ""},
        {"squelch above the lower threshold",
         [](ChipConfig& c) {
             // A squelch threshold of 0.2 above the lower threshold 0.1 fails only with
             // SquelchEnable set. The following case leaves squelch off and passes with the same
             // threshold.
             c.Channels[1].SquelchEnable = 1;
             c.Channels[1].DetSquelchThreshold = 0.2;
         },
         kChecks, "channel 2: The lower threshold must be greater than the squelch threshold. [PROL]"},
        {"squelch above the lower threshold, squelch off", [](ChipConfig& c) { c.Channels[1].DetSquelchThreshold = 0.2; },
         S_OK, ""},
        {"one channel: the second is not checked",
         [](ChipConfig& c) {
             // A slope of -3.0 on the second channel would fail. It passes here, so only the first
             // ChannelCount channels are checked.
             c.ChannelCount = 1;
             c.Channels[1].Slope = -3.0;
         },
         S_OK, ""},
        {"wideband gain", [](ChipConfig& c) { c.WidebandGainLin = 32.5; }, kChecks,
         "The wideband gain values must be less than 30 dB. [PROL]"},
        {"volume", [](ChipConfig& c) { c.VolumeGainLin = 1.01; }, kChecks,
         "The internal volume control level must be less than 0 dB. [PROL]"},
        {"HRX threshold too large", [](ChipConfig& c) { c.HrxThresholds[3] = 0x8000; }, kChecks,
         "The HRX thresholds must be in the range 0-15. [PROL]"},
        {"HRX threshold negative", [](ChipConfig& c) { c.HrxThresholds[5] = -1; }, kChecks,
         "The HRX thresholds must be in the range 0-15. [PROL]"},
        {"unstable prefb0",
         [](ChipConfig& c) {
             // Filter sections are checked only when Enabled. The "disabled prefb0" case sets the
             // same A2 = 1.0 and passes.
             c.InputStage[0].Enabled = 1;
             c.InputStage[0].A2 = 1.0;
         },
         kChecks, "prefb0: Filter failed stability check. [PROL]"},
        {"disabled prefb0 is not checked", [](ChipConfig& c) { c.InputStage[0].A2 = 1.0; }, S_OK, ""},
        {"prefb1 coefficient out of range",
         [](ChipConfig& c) {
             c.InputStage[1].Enabled = 1;
             c.InputStage[1].B1 = 2.0;
         },
         kChecks, "prefb1: Filter has coefficients that are out of range (-2, 2). [PROL]"},
        {"preAGCo3 coefficient out of range",
         [](ChipConfig& c) {
             c.preAGCo3.Enabled = 1;
             c.preAGCo3.A1 = -2.5;
         },
         kChecks, "preAGCo3: Filter has coefficients that are out of range (-2, 2). [PROL]"},
        {"unstable postAGCo2",
         [](ChipConfig& c) {
             c.postAGCo2.Enabled = 1;
             c.postAGCo2.A2 = 1.5;
         },
         kChecks, "postAGCo2: Filter failed stability check. [PROL]"},
        {"crossover section out of range in mode 2",
         [](ChipConfig& c) {
             // Crossover coefficients are checked as the section "lpl" in modes 2 and 3. The mode
             // 1 case with the same bad coefficient passes.
             c.CompressorMode = 2;
             c.CrossoverCoefficients[0] = -2.0;
         },
         kChecks, "lpl: Filter has coefficients that are out of range (-2, 2). [PROL]"},
        {"unstable crossover section in mode 3",
         [](ChipConfig& c) {
             c.CompressorMode = 3;
             c.CrossoverCoefficients[1] = 1.0;
         },
         kChecks, "lpl: Filter failed stability check. [PROL]"},
        {"crossover section not checked in mode 1",
         [](ChipConfig& c) {
             c.CompressorMode = 1;
             c.CrossoverCoefficients[1] = 1.0;
         },
         S_OK, ""},
        {"tone below 62.5 Hz", [](ChipConfig& c) { c.Tones[0].Period = 512; }, static_cast<HRESULT>(0x800405E9),
         "The minimum tone generator frequency is 62.5 Hz.  [PROL]"},
        {"tone period 511", [](ChipConfig& c) { c.Tones[0].Period = 511; }, S_OK, ""},
        {"channel checks come first",
         [](ChipConfig& c) {
             // Two faults at once: only the channel error is reported, so channel checks run
             // before the wideband check and validation stops at the first failure.
             c.Channels[0].Slope = -2.0;
             c.WidebandGainLin = 40.0;
         },
         kChecks, "channel 1: The compression ratio must be greater than 1. [PROL]"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from a fresh baseline, so the changes of earlier cases never carry
        // over.
        ChipConfig c = valid();
        k.change(c);
        EXPECT_EQ(keel::prol::ValidateChipConfig(c), k.hr);
        // The error object is read only for failing cases; passing cases expect no description.
        if (FAILED(k.hr)) {
            EXPECT_EQ(keel::testing::takeErrorObject().description, k.text);
        }
    }
}

}  // namespace
