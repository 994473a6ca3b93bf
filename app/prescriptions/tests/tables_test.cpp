// Frequency mappings, audiogram reading and filling, completeness, corrections, settings and the
// list of prescriptions.
#include <cmath>

#include "test_support.h"
#include "vel/prescriptions/name_value.h"
#include "vel/prescriptions/prescriptions.h"
#include "vel/prescriptions/provider_base.h"

namespace vel::prescriptions::testing {
namespace {

// Each table maps a frequency to its nearest point, and a frequency halfway between two points
// goes to the lower one. For example, 187.5 lies 62.5 from both 125 and 250 and gives 125, and
// 1300 lies 300 from both 1000 and 1600 and gives 1000. Frequencies outside a table go to its
// first or last point, so -50 gives 125 and 20000 gives 8000.
TEST(FrequencyMapping, NearestPointWithTheLowerOneOnATie) {
    struct Case {
        const char* table;
        double frequency;
        int expected;  // Hz
    };
    const Case cases[] = {
        {"audiogram", 187.5, 125},  {"audiogram", 1500, 1600}, {"audiogram", 1300, 1000}, {"audiogram", 0, 125},
        {"audiogram", -50, 125},    {"audiogram", 20000, 8000}, {"audiogram", 7000, 6000}, {"audiogram", 875, 750},
        {"nal", 142.5, 125},        {"nal", 1500, 1600},        {"nal", 1000, 1000},       {"nal", 9000, 8000},
        {"nal", 4500, 4000},        {"dsl", 1600, 1500},        {"dsl", 1250, 1000},       {"dsl", 125, 250},
        {"dsl", 5000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.frequency));
        const std::string t = c.table;
        // The index is read back from the table it belongs to, so each case compares hertz rather
        // than indices.
        const int got = t == "audiogram" ? kAudiogramFrequencies[audiogramIndex(c.frequency)]
                        : t == "nal"     ? kNalGrid[nalGridIndex(c.frequency)]
                                         : kDslFrequencies[dslIndex(c.frequency)];
        EXPECT_EQ(got, c.expected);
    }
}

TEST(AudiogramText, ReadsLinesIntoTheirCurvesAndKeepsWhatIsNotNamed) {
    SideCurves side;
    // Prefilled with 7 so that points no line reaches stay visible in the expected curve.
    side[kUclCurve].fill(7);
    readAudiogramText(side,
                      "US125=90\r\nUS1500=95\nUS250=-99\rUS500=abc\r\nUSxyz=1\r\nUS=3\r\nXX750=4\r\nus1000=5\r\n"
                      "US 2000=6\r\nUS3000= 80\r\nUS4000=80 \r\nno line\r\nUS-5=99\r\n");
    // Tracing the text: 125 Hz first reads 90, then US-5=99 maps onto 125 Hz and overwrites it
    // with 99. 1500 maps to 1600 and reads 95. The blank before 80 at 3000 Hz is accepted, but the
    // blank after 80 at 4000 Hz makes that point -999. 750, 1000, 6000 and 8000 Hz keep the 7.
    const Curve expected = {99, -999, -999, 7, 7, 95, 6, 80, -999, 7, 7};
    EXPECT_EQ(side[kUclCurve], expected)
        << "frequencies map to the nearest point; -99 and non-numbers become -999; lines whose frequency is not a "
           "number, other prefixes and lowercase prefixes are skipped; leading blanks are allowed; a frequency of -5 maps "
           "onto 125 Hz";
}

TEST(AudiogramText, AirAndBoneCurvesAreFilledAfterReading) {
    SideCurves side;
    readAudiogramText(side, curve("LL", {-99, -99, 20, -99, -99, 50, -99, -99, -99, -99, -99}) +
                                curve("BC", {-99, -99, -99, -99, 40, -99, -99, -99, -99, -99, -99}) +
                                curve("US", {-99, -99, 20, -99, -99, 50, -99, -99, -99, -99, -99}));
    // 125 and 250 Hz copy the first present value, 20. 750 and 1000 Hz lie between 20 and 50 and
    // get 30 and 40. 2000 to 6000 Hz stay -999, while 8000 Hz takes the last present value, 50.
    EXPECT_EQ(side[kAirCurve], (Curve{20, 20, 20, 30, 40, 50, -999, -999, -999, -999, 50}));
    EXPECT_EQ(side[kBoneCurve], (Curve{-999, -999, -999, -999, 40, -999, -999, -999, -999, -999, -999}))
        << "a single present value is left alone";
    EXPECT_EQ(side[kUclCurve], (Curve{-999, -999, 20, -999, -999, 50, -999, -999, -999, -999, -999}))
        << "the UCL curve is never filled";
}

// Filling works by index, not frequency: two gaps between 20 and 50 become 30 and 40 whatever
// their frequencies.
TEST(AudiogramText, Filling) {
    struct Case {
        const char* name;
        Curve in;
        Curve out;
    };
    // -88 counts as a value, and 15 lies halfway between 0 and 30. In the last case, -90 at the
    // final point takes 90 from the point before it, while -95 at the first point is kept.
    const Case cases[] = {
        {"interpolation by index", {-999, -999, 20, -999, -999, 50, 60, 60, 60, 60, 60},
         {20, 20, 20, 30, 40, 50, 60, 60, 60, 60, 60}},
        {"one present value", {-999, -999, -999, 10, -999, -999, -999, -999, -999, -999, -999},
         {-999, -999, -999, 10, -999, -999, -999, -999, -999, -999, -999}},
        {"last point from below", {10, 20, -999, -999, -999, -999, -999, -999, -999, -999, -999},
         {10, 20, -999, -999, -999, -999, -999, -999, -999, -999, 20}},
        {"values of -88 and above stay", {-88, 0, -999, 30, -5, -5, -5, -5, -5, -5, -5},
         {-88, 0, 15, 30, -5, -5, -5, -5, -5, -5, -5}},
        {"present values below -88 are replaced", {-95, 10, 20, 30, 40, 50, 60, 70, 80, 90, -90},
         {-95, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Curve curve = c.in;
        fillMissingValues(curve);
        EXPECT_EQ(curve, c.out);
    }
}

// Kind 0 reads LL lines and kind 1 reads BC lines, at 250, 500, 1000, 2000 and 3000 Hz. -5, x, -99
// and a point with no line are all listed as missing, while 0 counts as present. Unlike
// readAudiogramText, this accepts lowercase prefixes.
TEST(AudiogramText, CompletenessListsEveryMissingFrequency) {
    struct Case {
        std::string text;
        int kind;
        bool complete;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"LL250=10\r\nLL500=0\r\nLL1000=20\r\nLL2000=30\r\nLL3000=40", 0, true, {}},
        {"LL250=10\r\nLL500=-5\r\nLL1000=x\r\nLL2000=-99\r\n", 0, false, {"500", "1000", "2000", "3000"}},
        {"ll250=1\r\nll500=1\r\nll1000=1\r\nll2000=1\r\nll3000=1", 0, true, {}},
        {"LL250=10\r\nLL500=10\r\nLL1000=20\r\nLL2000=30\r\nLL3000=40", 1, false, {"250", "500", "1000", "2000", "3000"}},
        {"BC250=10\r\nBC500=10\r\nBC1000=20\r\nBC2000=30\r\nBC3000=40", 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> missing;
        EXPECT_EQ(audiogramTextComplete(c.text, c.kind, missing), c.complete);
        EXPECT_EQ(missing, c.missing);
    }
}

// The right side has a flat 30 dB air curve: it passes kind 0 and fails kind 1, whose bone values
// are all -99. The left side has -5 at 500 Hz, so after SetDirection(1) only 500 is listed.
// SetDirection(2) fails without listing anything.
TEST(Provider, CompletenessOfTheSidesAskedFor) {
    FittingProviderBase p;
    p.SetAudiogrammRight(flat(30));
    p.SetAudiogrammLeft(curve("LL", {10, 10, -5, 10, 10, 10, 10, 10, 10, 10, 10}));
    std::vector<std::string> missing, left, right;
    EXPECT_TRUE(p.CheckAudiogramComplete(missing, 0));
    EXPECT_FALSE(p.CheckAudiogramComplete(missing, 1)) << "no bone curve";
    p.SetDirection(1);
    missing.clear();
    EXPECT_FALSE(p.CheckAudiogramComplete(missing, 0));
    EXPECT_EQ(missing, std::vector<std::string>{"500"});
    p.SetDirection(2);
    missing.clear();
    EXPECT_FALSE(p.CheckAudiogramComplete(missing, 0));
    EXPECT_TRUE(missing.empty());

    // The first flag asks for the right side and the second for the left. The right alone passes,
    // both fail with 500 listed for the left, and neither passes.
    EXPECT_TRUE(p.CheckAudiogramsComplete(true, false, 0, left, right));
    EXPECT_FALSE(p.CheckAudiogramsComplete(true, true, 0, left, right));
    EXPECT_EQ(left, std::vector<std::string>{"500"});
    EXPECT_TRUE(right.empty());
    EXPECT_TRUE(p.CheckAudiogramsComplete(false, false, 0, left, right));
}

// An audiogram set before the prescription exists does not reach it: its air curve reads 0.
// Audiograms set afterwards do reach it.
TEST(Provider, AudiogramsReachOnlyASetPrescription) {
    FittingProviderBase p;
    p.SetAudiogrammRight(flat(40));
    EXPECT_EQ(p.AudiogrammRight(), flat(40));
    p.SetAlgorithm(p.CreateAlgorithm(kBoneConduction));
    ASSERT_NE(p.Algorithm(), nullptr);
    EXPECT_EQ(p.Algorithm()->AudiogramDataOf().right[kAirCurve][0], 0) << "unset entries read 0";
    p.SetAudiogrammRight(flat(40, 30));
    p.SetAudiogrammLeft(flat(60, 50));
    EXPECT_EQ(p.Algorithm()->AudiogramDataOf().right[kBoneCurve][4], 30);
    EXPECT_EQ(p.Algorithm()->AudiogramDataOf().left[kAirCurve][4], 60);
    p.ApplyAudiogram(2, flat(1));
    // Side 2 matches neither side, so the right air curve keeps 40.
    EXPECT_EQ(p.Algorithm()->AudiogramDataOf().right[kAirCurve][4], 40) << "sides other than 0 and 1 are ignored";
}

TEST(Prescriptions, BoneConduction) {
    FittingProviderBase p;
    p.SetAlgorithm(p.CreateAlgorithm(kBoneConduction));
    TFittingAlgorithmus& bc = *p.Algorithm();
    EXPECT_EQ(bc.Name(), "Vel-BC-FIT");
    EXPECT_TRUE(bc.IsAvailable());
    p.SetAlgFilter(HAT_KL);
    p.SetAudiogrammRight(flat(10, 30));
    // Without a UCL the output is level plus bone threshold: 65 + 30 = 95.
    EXPECT_DOUBLE_EQ(bc.GetTargetOutput(1000, 65), 95);
    EXPECT_DOUBLE_EQ(bc.GetTargetGain(1000, 65), 30) << "without a UCL the gain is T";
    p.SetAudiogrammRight(flat(10, 30, 100));
    // With a UCL of 100, output rises from 70 at 40 dB to 97 at 80 dB, a slope of 27 / 40 = 0.675.
    // At 65 dB that gives 70 + 25 × 0.675 = 86.875.
    EXPECT_DOUBLE_EQ(bc.GetTargetOutput(1000, 65), 86.875) << "Upper 97, slope 0.675";
    EXPECT_DOUBLE_EQ(bc.GetTargetOutput(1000, 40), 70);
    EXPECT_DOUBLE_EQ(bc.GetTargetOutput(1000, 80), 97);
    p.SetAudiogrammRight(flat(10, 30, 111));
    // With a UCL of 111, 80 dB gives 80 + 30 = 110, unlimited since 111 exceeds 30 + 80.
    EXPECT_DOUBLE_EQ(bc.GetTargetOutput(1000, 80), 110) << "a UCL above T + 80 does not limit";

    // Only 250:5 is taken. bad is skipped, 1000:x and 1500:2.5 read 0, and -10:7 would otherwise
    // land on 125 Hz.
    bc.SetDeviceInfo("Gain=1\r\nTransforms=250:5,bad,1000:x,-10:7,1500:2.5");
    EXPECT_DOUBLE_EQ(bc.GetTransform(250), 5);
    EXPECT_DOUBLE_EQ(bc.GetTransform(1000), 0);
    EXPECT_DOUBLE_EQ(bc.GetTransform(125), 0) << "negative frequencies are skipped";
    EXPECT_DOUBLE_EQ(bc.GetTransform(1600), 0) << "a value that is not an integer reads 0";
    // The transform adds to the target: 80 + 30 + 5 = 115.
    EXPECT_DOUBLE_EQ(bc.GetTargetOutput(250, 80), 115);
    EXPECT_DOUBLE_EQ(bc.GetMaxOutput(250), 0);
    bc.SetDeviceInfo("MAXOutput=4000:120");
    EXPECT_DOUBLE_EQ(bc.GetMaxOutput(4000), 120);
    // The new device text replaces the old one, so the 250 Hz transform is gone.
    EXPECT_DOUBLE_EQ(bc.GetTransform(250), 0);

    p.SetAlgFilter(HAT_LL);
    EXPECT_DOUBLE_EQ(bc.GetThreshold(1000), 10) << "the air curve under HAT_LL";
    p.SetDirection(1);
    EXPECT_EQ(bc.Direction(), 1);
    EXPECT_DOUBLE_EQ(bc.GetThreshold(1000), 0) << "the left side was never set";
}

// Without a provider the threshold comes from the bone curve and no UCL is used: GetUCL gives -1
// and the target is 65 + 30 = 95.
TEST(Prescriptions, WithoutAProviderTheBoneCurveAndNoUcl) {
    TVelKnochenleitung bc(nullptr);
    bc.AudiogramDataOf().right[kAirCurve].fill(10);
    bc.AudiogramDataOf().right[kBoneCurve].fill(30);
    bc.AudiogramDataOf().right[kUclCurve].fill(50);
    EXPECT_DOUBLE_EQ(bc.GetThreshold(500), 30);
    EXPECT_DOUBLE_EQ(bc.GetUCL(500), -1);
    EXPECT_DOUBLE_EQ(bc.GetTargetOutput(500, 65), 95);
}

// Names ignore case and the first matching line wins, so AGE=3 is never read. An unreadable or
// absent value gives -9999, while a leading blank and a minus sign are accepted.
TEST(Prescriptions, Settings) {
    TVelFIG6 fig6(nullptr);
    fig6.SetSettings("age=12\r\nct=x\r\nAGE=3\r\nmpo= 1\r\nstyle=-2");
    EXPECT_EQ(fig6.GetSetting("age"), 12);
    EXPECT_EQ(fig6.GetSetting("Age"), 12) << "names ignore case, the first line wins";
    EXPECT_EQ(fig6.GetSetting("ct"), -9999);
    EXPECT_EQ(fig6.GetSetting("missing"), -9999);
    EXPECT_EQ(fig6.GetSetting("mpo"), 1);
    EXPECT_EQ(fig6.GetSetting("style"), -2);
}

TEST(Prescriptions, Fig6HasNoFormula) {
    TVelFIG6 fig6(nullptr);
    EXPECT_EQ(fig6.Name(), "Figury6");
    EXPECT_FALSE(fig6.IsAvailable());
    EXPECT_EQ(fig6.GetTargetOutput(1000, 65), -999);
    EXPECT_EQ(fig6.GetTargetGain(1000, 65), -999);
}

// Indices -1 to 5 are asked for. Without a filter only index 0 holds a prescription, and under
// HAT_KL four do. Every prescription returned points back at p.
TEST(Prescriptions, ListByFilter) {
    FittingProviderBase p;
    auto names = [&p] {
        std::vector<std::string> out;
        for (int i = -1; i < 6; ++i) {
            auto a = p.GetAlgorithmByIndex(i);
            out.push_back(a ? a->Name() : "-");
            if (a) {
                EXPECT_EQ(a->Provider(), &p);
            }
        }
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"-", "NAL-NL1", "-", "-", "-", "-", "-"}));
    p.SetAlgFilter(HAT_KL);
    EXPECT_EQ(names(), (std::vector<std::string>{"-", "Vel-BC-FIT", "Figury6", "NAL-NL1", "Marlow DSL", "-", "-"}));
}

TEST(Prescriptions, Kinds) {
    FittingProviderBase p;
    struct Case {
        int kind;
        const char* name;
    };
    // Kinds 1 to 3 each create the prescription of that name, and prescriptionName agrees; 0, 4
    // and -1 create none.
    for (const Case& c : {Case{1, "Vel-BC-FIT"}, Case{2, "NAL-NL1"}, Case{3, "Marlow DSL"}}) {
        auto a = p.CreateAlgorithm(c.kind);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Name(), c.name);
        EXPECT_EQ(a->Kind(), c.kind);
        EXPECT_EQ(prescriptionName(c.kind), c.name);
    }
    for (int kind : {0, 4, -1}) EXPECT_EQ(p.CreateAlgorithm(kind), nullptr);
}

TEST(NameValueLines, ReplaceOrAppend) {
    // The first line whose name matches ignoring case is replaced, written with the name as given,
    // and the later b=3 is untouched. Lines are joined with CR LF and a new name is appended
    // without a trailing break. lineValue splits at the first =, so k==v yields =v.
    EXPECT_EQ(withLineValue("a=1\r\nB=2\r\nb=3", "b", "9"), "a=1\r\nb=9\r\nb=3");
    EXPECT_EQ(withLineValue("a=1\n", "c", "0"), "a=1\r\nc=0");
    EXPECT_EQ(withLineValue("", "c", "0"), "c=0");
    EXPECT_EQ(lineValue("x\r\n=5\r\nk==v", "k").value_or("none"), "=v");
    EXPECT_FALSE(lineValue("x", "x").has_value()) << "a line without = has no name";
}

}  // namespace
}  // namespace vel::prescriptions::testing
