// NAL-NL1 targets through a provider and the installed table, against values computed by hand
// from the formula and the 1000 Hz and 4000 Hz coefficients.
#include "test_support.h"
#include "vel/prescriptions/prescriptions.h"
#include "vel/prescriptions/provider_base.h"

namespace vel::prescriptions::testing {
namespace {

// Golden values are given to four decimals.
constexpr double kTolerance = 1e-3;

class Nal : public InstalledTable {
protected:
    Nal() { fresh(); }
    // A new prescription (its binaural mode starts off).
    void fresh() {
        provider.SetAlgorithm(provider.CreateAlgorithm(kNalNl1));
        // dynamic_cast yields nullptr if the created algorithm is not a TVelNAL, and the first
        // test asserts against that.
        nal = dynamic_cast<TVelNAL*>(provider.Algorithm());
    }
    void audiograms(const std::string& right, const std::string& left) {
        provider.SetAudiogrammRight(right);
        provider.SetAudiogrammLeft(left);
    }
    FittingProviderBase provider;
    TVelNAL* nal = nullptr;
};

TEST_F(Nal, GoldenValuesOfAFlatAudiogram) {
    ASSERT_NE(nal, nullptr);
    ASSERT_TRUE(nal->IsAvailable()) << nal->unavailableReason();
    struct Case {
        const char* name;
        double frequency;
        int threshold;
        double level;
        bool binaural;
        double output;
    };
    // At 1000 Hz, 65 dB and T 50, binaural is 5.125 dB lower than monaural (92.2225 against
    // 87.0975). The binaural 4000 Hz case has output equal to input, so its gain is 0. The last
    // case gives 50 + 70/2 = 85.
    const Case cases[] = {
        {"1000 Hz monaural", 1000, 50, 65, false, 92.2225},
        {"1000 Hz binaural", 1000, 50, 65, true, 87.0975},
        {"1000 Hz below the knee", 1000, 50, 40, false, 72.6232},
        {"4000 Hz binaural, no gain left", 4000, 30, 80, true, 80.0},
        {"4000 Hz selector false: L + T/2", 4000, 70, 50, false, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new algorithm for each case, because the binaural mode from a previous case would
        // otherwise stay.
        fresh();
        audiograms(flat(c.threshold), flat(c.threshold));
        // Binaural needs both calls: binaural fitting switched on, and the frame result
        // CalcBinaural=1.
        provider.SetBinauralFitting(c.binaural);
        provider.SetFrameResults(c.binaural ? "CalcBinaural=1" : "");
        EXPECT_NEAR(nal->GetTargetOutput(c.frequency, c.level), c.output, kTolerance);
        EXPECT_NEAR(nal->GetTargetGain(c.frequency, c.level), c.output - c.level, kTolerance);
        EXPECT_EQ(nal->Binaural(), c.binaural);
    }
}

TEST_F(Nal, TheBinauralModeAndTheInterauralDifference) {
    provider.SetBinauralFitting(true);
    provider.SetFrameResults("CalcBinaural=1");
    audiograms(flat(50), flat(100));
    // Flat 50 against flat 100 gives D = 50, so the output is 2.5625 below monaural with no
    // binaural step.
    EXPECT_NEAR(nal->GetTargetOutput(1000, 65), 92.2225 - 2.5625, kTolerance) << "D = 50: no binaural step";
    EXPECT_TRUE(nal->Binaural());
    provider.SetBinauralFitting(false);
    // With binaural fitting off, D counts as 0, yet the mode from the last frame results stays on.
    // The value therefore equals the binaural golden value.
    EXPECT_NEAR(nal->GetTargetOutput(1000, 65), 87.0975, kTolerance) << "D = 0, and the last binaural mode stays";
    EXPECT_TRUE(nal->Binaural());
    provider.SetBinauralFitting(true);
    // Only new frame results switch the mode off.
    provider.SetFrameResults("CalcBinaural=0");
    EXPECT_NEAR(nal->GetTargetOutput(1000, 65), 92.2225, kTolerance) << "monaural";
    EXPECT_FALSE(nal->Binaural());
}

TEST_F(Nal, BinauralNeedsACompleteOtherSide) {
    provider.SetBinauralFitting(true);
    provider.SetFrameResults("CalcBinaural=1");
    // The left curve ends at -5 dB, and that alone makes the binaural calculation fall back to
    // monaural.
    audiograms(flat(50), curve("LL", {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, -5}));
    EXPECT_NEAR(nal->GetTargetOutput(1000, 65), 92.2225, kTolerance) << "-5 dB on the other side: monaural";
    EXPECT_FALSE(nal->Binaural());
    // Direction 1 targets the left side, whose other side, the right, is complete.
    provider.SetDirection(1);
    EXPECT_NEAR(nal->GetTargetOutput(1000, 65), 87.0975, kTolerance) << "the right side is complete";
}

TEST_F(Nal, BinauralStepsAtTheirInputLevels) {
    // With the knee at the input level the gain is Gx(X) + K in mode 0 and Gx(X) - K in mode 1.
    const NalColumn column = loadNalTable(nalTableFile()).columns[nalGridIndex(1000)];
    struct Case {
        double x;
        double d;
        double step;
    };
    // Steps are 1.5 at X 40, 2.5 at X 64 and 4 at X 88 and 100. At X 88, D 25 halves the step to
    // 2, and D 50 or 70 removes it.
    for (const Case& c : {Case{40, 0, 1.5}, Case{88, 0, 4}, Case{100, 0, 4}, Case{64, 0, 2.5}, Case{88, 25, 2},
                          Case{88, 50, 0}, Case{88, 70, 0}}) {
        SCOPED_TRACE("X " + std::to_string(c.x) + " D " + std::to_string(c.d));
        NalInputs in;
        // Setting L and LTH to X puts the knee at the input level.
        in.L = in.LTH = c.x;
        in.T = in.PTA = 50;
        in.D = c.d;
        const double monaural = nalRegressionGain(column, in);
        in.binaural = true;
        const double binaural = nalRegressionGain(column, in);
        // Mode 0 adds K and mode 1 subtracts it, so the difference is twice the step.
        EXPECT_NEAR(monaural - binaural, 2 * c.step, 1e-9);
    }
}

TEST_F(Nal, AirBoneGapWithBoneConduction) {
    audiograms(flat(50, 30), flat(50, 30));
    provider.SetFrameResults("UseBoneConduction=1");
    // With the bone curve used, the same flat 50 air curve gives 96.0806 instead of 92.2225.
    EXPECT_NEAR(nal->GetTargetOutput(1000, 65), 96.0806, kTolerance);
    provider.SetFrameResults("UseBoneConduction=0");
    EXPECT_NEAR(nal->GetTargetOutput(1000, 65), 92.2225, kTolerance);
    // The calculation changes the provider's filter and must set it back to HAT_LL.
    EXPECT_EQ(provider.AlgFilter(), HAT_LL) << "the filter is restored";
}

TEST_F(Nal, LargeSelectorValuesStillChooseTheRegressionGain) {
    // Bone measured only up to 3 kHz: at 4 kHz the bone value is missing (-999) and the selector
    // value z is about 715, beyond what e^z can hold.
    audiograms(flat(60) + curve("BC", {30, 30, 30, 30, 30, 30, 30, 30, -99, -99, -99}), flat(60));
    provider.SetFrameResults("UseBoneConduction=1");
    EXPECT_NEAR(nal->GetTargetOutput(4000, 65), 88.5716, kTolerance) << "not L + T/2 = 95";
}

TEST_F(Nal, KneeFromTheProvider) {
    class Knee : public FittingProviderBase {
    public:
        // The override is asked once per target, with the target frequency.
        double GetDeviceLTH(double frequency) override {
            asked.push_back(frequency);
            return 65;
        }
        std::vector<double> asked;
    } knee;
    knee.SetAlgorithm(knee.CreateAlgorithm(kNalNl1));
    knee.SetAudiogrammRight(flat(50));
    // Below the knee the gain stays fixed: 40 + 27.2225 = 67.2225.
    EXPECT_NEAR(knee.Algorithm()->GetTargetOutput(1000, 40), 40 + (92.2225 - 65), kTolerance)
        << "below a knee at 65 dB the gain stays at its value there";
    EXPECT_EQ(knee.asked, std::vector<double>{1000});
}

TEST_F(Nal, WithoutTableOrProviderNoTargets) {
    // Built with no table and the reason "gone", so every target is -999.
    TVelNAL noTable(&provider, std::nullopt, "gone");
    provider.SetAudiogrammRight(flat(50));
    EXPECT_FALSE(noTable.IsAvailable());
    EXPECT_EQ(noTable.GetTargetOutput(1000, 65), -999);
    EXPECT_EQ(noTable.GetTargetGain(1000, 65), -999);
    TVelNAL noProvider(nullptr);
    // The table loads from the fixture's installation, but with no provider there is no audiogram,
    // so targets are still -999.
    EXPECT_TRUE(noProvider.IsAvailable());
    EXPECT_EQ(noProvider.GetTargetOutput(1000, 65), -999);
}

TEST(NalWithoutFile, IsUnavailableAndSaysWhy) {
    vel::testing::TempInstallation installation;
    // The installation here has no table file, so the reason must name the file.
    TVelNAL nal(nullptr);
    EXPECT_FALSE(nal.IsAvailable());
    EXPECT_NE(nal.unavailableReason().find("NAL-NL1.ini"), std::string::npos) << nal.unavailableReason();
}

}  // namespace
}  // namespace vel::prescriptions::testing
