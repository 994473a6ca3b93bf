// DSL through the real DSL32V4.so in a temporary program folder, and through recording entry
// points that show what each pass hands the library.
#include <sys/stat.h>

#include "test_support.h"
#include "vel/prescriptions/dsl_library.h"
#include "vel/prescriptions/prescriptions.h"
#include "vel/prescriptions/provider_base.h"
#include "vel/prescriptions/testing/dsl_recorder.h"

namespace vel::prescriptions::testing {
namespace {

using Row = DslRow;

// -999 marks a position without a value, both in the rows and in the targets the algorithm
// returns.
constexpr int16_t N = -999;

class RecordedDsl : public ::testing::Test {
protected:
    RecordedDsl() {
        // Each answer row has distinct values, so any row in a later call shows which answer it
        // came from. The last output value is N, so 8000 Hz has no target.
        thresholdAnswer = {100, 110, 120, 130, 140, 150, 160, 170, 180, 190};
        upperAnswer = {900, 910, 920, 930, 940, 950, 960, 970, 980, 990};
        uclAnswer = {800, 810, 820, 830, 840, 850, 860, 870, 880, 890};
        outputAnswer = {500, 511, 522, 533, 544, 555, 566, 577, 588, N};
        // Installed before the audiogram, because SetAudiogrammRight only parses into an algorithm
        // that already exists.
        provider.SetAlgorithm(provider.CreateAlgorithm(kDsl));
        dsl = provider.Algorithm();
        // The first of the eleven curve points never reaches the DSL rows. LL 10 to 90 becomes the
        // thresholds row 100 to 900 in tenths of dB, and US 95 to 104 becomes the ucl row 950 to
        // 1040.
        provider.SetAudiogrammRight(curve("LL", {5, 10, 20, 30, 40, 45, 50, 60, 70, 80, 90}) +
                                    curve("US", {90, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104}));
        // The transducer here appears as the second CalcThreshold scalar and the circuit as the
        // fourth CalcOutput scalar.
        dsl->SetDeviceInfo("transducer=2\r\ncircuit=1");
    }
    DslRecorder recorder;
    std::vector<DslCall>& calls = recorder.calls;
    DslRow& thresholdAnswer = recorder.thresholdAnswer;
    DslRow& upperAnswer = recorder.upperLimitAnswer;
    DslRow& uclAnswer = recorder.uclAnswer;
    DslRow& outputAnswer = recorder.outputAnswer;
    int& refuseCall = recorder.refuseCall;
    FittingProviderBase provider;
    TFittingAlgorithmus* dsl = nullptr;
};

TEST_F(RecordedDsl, BothPassesAndTheOutputCall) {
    dsl->SetSettings("age=7\r\nht2spl=1\r\nstyle=2\r\nre2cc=1\r\nspeech_spectrum=3\r\nct=4\r\nmpo=0\r\n"
                     "acoustic=1,2,3,4,5,6,7,8,9");
    // 2000 Hz reads output position 5, where 555 tenths gives 55.5. The input level reaches the
    // library as whole dB in tenths, so 65.7 becomes the 650 in the input row.
    EXPECT_DOUBLE_EQ(dsl->GetTargetOutput(2000, 65.7), 55.5);
    ASSERT_EQ(calls.size(), 4u);
    const Row thresholds = {100, 200, 300, 400, 450, 500, 600, 700, 800, 900};
    const Row ucl = {950, 960, 970, 980, 990, 1000, 1010, 1020, 1030, 1040};
    const Row acoustic = {20, 30, 40, 50, N, 60, 70, 80, 90, N};  // by frequency: no value at 1500 and 8000 Hz
    const Row tens = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    const Row zero{};

    EXPECT_EQ(calls[0].name, "CalcThreshold");
    // Scalar order is age 7, transducer 2, ht2spl 1, style 2, re2cc 1. The transform rows equal
    // the acoustic row because ht2spl and re2cc are both 1 here.
    EXPECT_EQ(calls[0].scalars, (std::vector<int32_t>{7, 2, 1, 2, 1}));
    EXPECT_EQ(calls[0].rows, (std::vector<Row>{thresholds, acoustic, acoustic}));
    EXPECT_EQ(calls[1].name, "CalcUpperLimit");
    EXPECT_EQ(calls[1].scalars, (std::vector<int32_t>{7, 2, 2, 1}));
    // The upper limit gets the measured thresholds and only the re2cc transform row.
    EXPECT_EQ(calls[1].rows, (std::vector<Row>{thresholds, acoustic}));
    EXPECT_EQ(calls[2].name, "CalcThreshold");
    // The second threshold pass converts the UCL curve with the same transform rows.
    EXPECT_EQ(calls[2].rows, (std::vector<Row>{ucl, acoustic, acoustic}));
    EXPECT_EQ(calls[3].name, "CalcOutput");
    // Scalar order is age, style, re2cc, circuit, speech spectrum, a 0, then ct. The library's own
    // threshold answer, not the measured curve, becomes the threshold row.
    EXPECT_EQ(calls[3].scalars, (std::vector<int32_t>{7, 2, 1, 1, 3, 0, 4}));
    const Row input = {650, 650, 650, 650, 650, 650, 650, 650, 650, 650};
    EXPECT_EQ(calls[3].rows, (std::vector<Row>{tens, thresholdAnswer, upperAnswer, input, zero, zero, zero}))
        << "mpo 0: the maximum output is the upper limit";
}

TEST_F(RecordedDsl, TransformRowsBySelector) {
    struct Case {
        int ht2spl;
        int re2cc;
        bool ht2splRow;
        bool re2ccRow;
    };
    const Row acoustic = {20, 30, 40, 50, N, 60, 70, 80, 90, N};
    const Row none = {N, N, N, N, N, N, N, N, N, N};
    // Across these cases, ht2spl passes the acoustic row only for 1 and 3, and re2cc only for 1;
    // every other value sends an all-N row.
    for (const Case& c : {Case{0, 0, false, false}, Case{1, 1, true, true}, Case{3, 3, true, false}, Case{0, 1, false, true},
                          Case{4, 2, false, false}}) {
        SCOPED_TRACE("ht2spl " + std::to_string(c.ht2spl) + " re2cc " + std::to_string(c.re2cc));
        // The threshold toggle needs no reset, because each GetTargetOutput makes exactly two
        // threshold calls.
        calls.clear();
        dsl->SetSettings("ht2spl=" + std::to_string(c.ht2spl) + "\r\nre2cc=" + std::to_string(c.re2cc) +
                         "\r\nacoustic=1,2,3,4,5,6,7,8,9,10,11");
        dsl->GetTargetOutput(1000, 50);
        ASSERT_EQ(calls.size(), 4u);
        for (size_t call : {size_t{0}, size_t{2}}) {
            EXPECT_EQ(calls[call].rows[1], c.ht2splRow ? acoustic : none) << "pass " << call;
            EXPECT_EQ(calls[call].rows[2], c.re2ccRow ? acoustic : none) << "pass " << call;
        }
        // Row 1 of the upper-limit call is its re2cc transform row.
        EXPECT_EQ(calls[1].rows[1], c.re2ccRow ? acoustic : none);
    }
}

TEST_F(RecordedDsl, MaximumOutputByMpoAndTheOutputRead) {
    struct Case {
        std::string settings;
        Row maxOutput;
    };
    // Only mpo 1 takes the second threshold pass, the measured UCL, as the maximum output. mpo 2
    // and settings without mpo use the upper limit.
    for (const Case& c : {Case{"mpo=0", upperAnswer}, Case{"mpo=1", uclAnswer}, Case{"mpo=2", upperAnswer},
                          Case{"", upperAnswer}}) {
        SCOPED_TRACE(c.settings);
        calls.clear();
        dsl->SetSettings(c.settings);
        EXPECT_DOUBLE_EQ(dsl->GetTargetOutput(250, 80), 50.0);
        // 250 Hz reads position 0, so 500 becomes 50.0. The gain is the output minus the input
        // level: 544 tenths at the 1500 Hz position gives 54.4 - 80.
        EXPECT_DOUBLE_EQ(dsl->GetTargetGain(1600, 80), 54.4 - 80) << "1600 Hz reads the 1500 Hz position";
        // Two queries give eight calls, so each target query runs the full four-call sequence
        // again.
        ASSERT_EQ(calls.size(), 8u);
        EXPECT_EQ(calls[3].rows[2], c.maxOutput);
        EXPECT_EQ(calls[3].rows[3], (Row{800, 800, 800, 800, 800, 800, 800, 800, 800, 800}));
    }
    EXPECT_EQ(dsl->GetTargetOutput(8000, 65), -999) << "a position without a value has no target";
    EXPECT_EQ(dsl->GetTargetGain(8000, 65), -999);
}

TEST_F(RecordedDsl, MissingValuesReachTheLibraryAsNoValue) {
    provider.SetAudiogrammRight(curve("LL", {-99, -99, -99, -99, -99, -99, -99, -99, 40, -99, -99}) +
                                curve("US", {-99, -99, -99, -99, -99, -99, -99, -99, 95, -99, -99}));
    thresholdAnswer[7] = N;
    dsl->GetTargetOutput(1000, 65);
    ASSERT_EQ(calls.size(), 4u);
    // A -99 curve point reaches the library as N. Curve point 8 lands at position 7 because the
    // first point is dropped, so 40 dB becomes 400.
    EXPECT_EQ(calls[0].rows[0], (Row{N, N, N, N, N, N, N, 400, N, N}));
    EXPECT_EQ(calls[2].rows[0], (Row{N, N, N, N, N, N, N, 950, N, N}));
    EXPECT_EQ(calls[3].rows[1][7], N) << "a threshold the library gave no value stays without one";
}

TEST_F(RecordedDsl, ARefusingCallGivesNoTarget) {
    struct Case {
        const char* settings;
        int refused;
        bool target;
    };
    // With mpo 0, refusing the first threshold, the upper limit or the output gives no target,
    // while a refused UCL pass is ignored. With mpo 1, a refused upper limit is ignored and a
    // refused UCL pass is not.
    for (const Case& c : {Case{"mpo=0", 0, false}, Case{"mpo=0", 1, false}, Case{"mpo=0", 2, true},
                          Case{"mpo=1", 1, true}, Case{"mpo=1", 2, false}, Case{"mpo=0", 3, false}}) {
        SCOPED_TRACE(std::string(c.settings) + " refused call " + std::to_string(c.refused));
        calls.clear();
        refuseCall = c.refused;
        dsl->SetSettings(c.settings);
        EXPECT_EQ(dsl->GetTargetOutput(1000, 65) != -999, c.target);
    }
}

// ---- the real library

class RealDsl : public ::testing::Test {
protected:
    // Unloading here means each test starts with the library not loaded.
    ~RealDsl() override { UnloadDslLibrary(); }
    vel::testing::TempInstallation installation;
};

TEST_F(RealDsl, LoadsByNameFromTheProgramFolder) {
    installation.copyModule(VEL_DSL32V4_PATH, ".");
    std::string reason;
    ASSERT_TRUE(LoadDslLibrary(&reason)) << reason;
    EXPECT_TRUE(DslLibraryLoaded());
    // A second load reports success without loading again.
    EXPECT_TRUE(LoadDslLibrary()) << "a second load does nothing";
    TVelMarlow dsl(nullptr);
    // Availability follows the library's load state even with no provider. After unloading,
    // targets fall back to -999.
    EXPECT_TRUE(dsl.IsAvailable());
    UnloadDslLibrary();
    EXPECT_FALSE(dsl.IsAvailable());
    EXPECT_EQ(dsl.GetTargetOutput(1000, 65), -999);
}

TEST_F(RealDsl, NotLoadedWhenMissingOrUnsafe) {
    std::string reason;
    EXPECT_FALSE(LoadDslLibrary(&reason));
    EXPECT_NE(reason.find("DSL32V4"), std::string::npos) << reason;
    const auto copy = installation.copyModule(VEL_DSL32V4_PATH, ".");
    // Mode 0775 leaves the copy group-writable, and loading must then refuse it with a reason that
    // names this.
    ASSERT_EQ(::chmod(copy.c_str(), 0775), 0);
    reason.clear();
    EXPECT_FALSE(LoadDslLibrary(&reason));
    EXPECT_NE(reason.find("writable"), std::string::npos) << reason;
    EXPECT_FALSE(DslLibraryLoaded());
    FittingProviderBase provider;
    provider.SetAlgorithm(provider.CreateAlgorithm(kDsl));
    provider.SetAudiogrammRight(flat(50));
    EXPECT_FALSE(provider.Algorithm()->IsAvailable());
    EXPECT_EQ(provider.Algorithm()->GetTargetOutput(1000, 65), -999);
}

TEST_F(RealDsl, TargetsRiseStayAboveTheThresholdAndBelowTheMaximum) {
    installation.copyModule(VEL_DSL32V4_PATH, ".");
    ASSERT_TRUE(LoadDslLibrary());
    const DslEntryPoints& lib = dslEntryPoints();
    const std::string audiograms[] = {
        flat(20),
        flat(50, -99, 100),
        flat(90),
        curve("LL", {10, 15, 20, 30, 40, 55, 60, 70, 80, 85, 90}) + curve("US", {95, 95, 100, 100, 105, 105, 105, 110, 110, 115, 115}),
        curve("LL", {0, 0, 5, 10, 25, 40, 60, 75, 90, 100, 110}),
    };
    int checked = 0;
    const char* settings[] = {"", "mpo=1", "ct=5\r\nspeech_spectrum=4\r\nage=2\r\nstyle=1", "circuit=1", "ct=0\r\nmpo=1"};
    for (const std::string& audiogram : audiograms)
        for (const char* s : settings) {
            SCOPED_TRACE(audiogram.substr(0, 40) + " / " + s);
            FittingProviderBase provider;
            provider.SetAlgorithm(provider.CreateAlgorithm(kDsl));
            TFittingAlgorithmus& dsl = *provider.Algorithm();
            dsl.SetSettings(s);
            // Device info gets circuit=1 only in the setting that names it.
            dsl.SetDeviceInfo(std::string(s) == "circuit=1" ? "circuit=1" : "");
            provider.SetAudiogrammRight(audiogram);
            // Expected values come from the library called directly. mpo 1 selects the measured
            // UCL as the maximum, and any other value selects the upper limit.
            const int mpo = dsl.GetSetting("mpo") == 1 ? 1 : 0;
            const int age = std::max(0, dsl.GetSetting("age"));
            const int style = std::max(0, dsl.GetSetting("style"));
            Row hl, ucl, none, ear, coupler, upper, measuredUcl;
            none.fill(N);
            for (size_t i = 0; i < 10; ++i) {
                const size_t a = audiogramIndex(kDslFrequencies[i]);
                hl[i] = static_cast<int16_t>(dsl.AudiogramDataOf().right[kAirCurve][a] * 10);
                const double u = dsl.AudiogramDataOf().right[kUclCurve][a];
                // Audiogram dB values become tenths; a UCL point at or below -99 becomes N.
                ucl[i] = u > -99 ? static_cast<int16_t>(u * 10) : N;
            }
            // The direct calls use transducer 0, ht2spl 0, re2cc 0 and all-N transform rows. Each
            // call must return 0 before its rows are trusted.
            ASSERT_EQ(lib.CalcThreshold(age, 0, 0, style, 0, hl.data(), none.data(), none.data(), ear.data(), coupler.data()), 0);
            ASSERT_EQ(lib.CalcUpperLimit(age, 0, style, 0, hl.data(), none.data(), upper.data(), coupler.data()), 0);
            ASSERT_EQ(lib.CalcThreshold(age, 0, 0, style, 0, ucl.data(), none.data(), none.data(), measuredUcl.data(), coupler.data()), 0);
            for (size_t i = 0; i < 10; ++i) {
                const double f = kDslFrequencies[i];
                const int16_t maximum = mpo ? measuredUcl[i] : upper[i];
                // A missing maximum, or one below the converted threshold, must give -999 at any
                // level.
                if (maximum == N || maximum < ear[i]) {
                    EXPECT_EQ(dsl.GetTargetOutput(f, 65), -999) << f << " Hz: no maximum output above the threshold";
                    continue;
                }
                double previous = -1e9;
                // From 20 to 110 dB in 5 dB steps, the output must never fall and never exceed the
                // maximum, which is converted from tenths.
                for (int level = 20; level <= 110; level += 5) {
                    const double out = dsl.GetTargetOutput(f, level);
                    ASSERT_NE(out, -999) << f << " Hz at " << level << " dB";
                    EXPECT_GE(out, previous) << f << " Hz at " << level << " dB";
                    EXPECT_LE(out, maximum / 10.0) << f << " Hz at " << level << " dB";
                    previous = out;
                }
                EXPECT_GE(dsl.GetTargetOutput(f, 65), ear[i] / 10.0) << f << " Hz";
                ++checked;
            }
        }
    // The loops can check at most 5 audiograms times 5 settings times 10 positions, which is 250.
    EXPECT_GT(checked, 150) << "most positions have targets";
}

}  // namespace
}  // namespace vel::prescriptions::testing
