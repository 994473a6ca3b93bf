// Graph evaluation: transducer look-ups, response tables, the crossover graph by compressor mode
// and system-graph points on hand-built configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "keel/prol/prol.h"
#include "keel/testing/keel_test_env.h"

namespace {

using keel::pal::ChipConfig;
using keel::prol::GraphEvaluator;
using keel::prol::LookupTransducer;
using keel::prol::Prol;
using keel::testing::takeErrorObject;

constexpr HRESULT kLookupFailure = static_cast<HRESULT>(0x800405EC);
constexpr HRESULT kProlFailure = static_cast<HRESULT>(0x800405E9);
const double kMinusInfinity = -std::numeric_limits<double>::infinity();
const double kHalfPowerDb = 20.0 * std::log10(std::sqrt(0.5));  // -3.0103

std::unique_ptr<GraphEvaluator> graph(Prol& prol, int kind) {
    std::unique_ptr<GraphEvaluator> g;
    EXPECT_EQ(prol.CreateGraph(kind, g), S_OK);
    return g;
}

double point(GraphEvaluator& g, double level, int chan, double freq) {
    double out = 0.0;
    EXPECT_EQ(g.CalcPoint(level, chan, freq, out), S_OK);
    return out;
}

TEST(Transducers, LookupInterpolatesOnALogarithmicAxis) {
    const double table[] = {3, 1000, 0.0, 4000, 10.0, 8000, 4.0};
    double db = 0.0;
    struct Case {
        double f;
        double expected;
    };
    for (const Case c : {Case{500, 0.0}, Case{1000, 0.0}, Case{2000, 5.0}, Case{4000, 10.0}, Case{5656.854249, 7.0},
                         Case{8000, 4.0}, Case{9000, 4.0}}) {
        ASSERT_EQ(LookupTransducer(c.f, table, db), S_OK);
        EXPECT_NEAR(db, c.expected, 1e-6) << c.f;
    }
    EXPECT_EQ(LookupTransducer(1000, nullptr, db), kLookupFailure);
    EXPECT_EQ(takeErrorObject().description,
              "The frequency specified was out of the range of one of the transducer look-up tables. [PROL]");
}

TEST(Transducers, DefaultAlternativeInputFollowsTheMicrophone) {
    Prol prol;
    const double microphone[] = {2, 100, -10.0, 10000, -10.0};
    ASSERT_EQ(prol.SetTransducers(microphone, nullptr, nullptr, nullptr), S_OK);
    double db = 0.0;
    ASSERT_EQ(prol.LookupAltInput(250.0, db), S_OK);
    EXPECT_NEAR(db, -22.0, 1e-9);  // -34 + ln(4) / ln(16) * 24
    EXPECT_DOUBLE_EQ(prol.MicrophoneReferenceDb(), -10.0);
    EXPECT_DOUBLE_EQ(prol.AltInputReferenceDb(), -10.0);
    EXPECT_DOUBLE_EQ(prol.ReceiverReferenceDb(), 0.0);
}

TEST(ResponseTables, FlatSpeechAndTransducer) {
    Prol prol;
    ASSERT_EQ(prol.SetSourceInputType(1), S_OK);
    EXPECT_NEAR(prol.MicrophoneResponse()[0].real(), 0.079056882 * std::cos(0.9572), 1e-12);
    EXPECT_NEAR(prol.MicrophoneResponse()[0].imag(), 0.079056882 * std::sin(0.9572), 1e-12);
    EXPECT_NEAR(prol.AltInputResponse()[79].imag(), 0.079056882 * std::sin(5.8905), 1e-12);

    ASSERT_EQ(prol.SetSourceInputType(2), S_OK);
    EXPECT_NEAR(std::abs(prol.MicrophoneResponse()[0]), 0.2011800092 * 0.9939, 1e-12);
    EXPECT_NEAR(std::abs(prol.MicrophoneResponse()[79]), 0.2011800092 * 0.0882, 1e-12);

    const double microphone[] = {2, 100, -127.0, 8000, -127.0};
    ASSERT_EQ(prol.SetTransducers(microphone, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(prol.SetSourceInputType(1), S_OK);
    EXPECT_NEAR(std::abs(prol.MicrophoneResponse()[40]), 0.079056882 * std::pow(10.0, 3.0 / 20.0), 1e-9);
    EXPECT_NEAR(prol.ToneEntries()[39].f, 4000.0, 0);

    const double shortTable[] = {2, 200, 0.0, 8000, 0.0};
    ASSERT_EQ(prol.SetTransducers(shortTable, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(prol.SetSourceInputType(1), kLookupFailure);
}

TEST(GraphEvaluators, KindsAndIndexErrors) {
    Prol prol;
    std::unique_ptr<GraphEvaluator> g;
    EXPECT_EQ(prol.CreateGraph(2, g), kProlFailure);
    EXPECT_EQ(takeErrorObject().description, "Bad graph number. [PROL]");
    EXPECT_FALSE(g);

    auto system = graph(prol, 0);
    ASSERT_EQ(system->Prepare(ChipConfig{}), S_OK);
    double out = 0.0;
    EXPECT_EQ(system->CalcPointByFreqIndex(60, 0, 0, out), kLookupFailure);  // no frequencies yet
    const double frequencies[] = {1000, 2000, 4000};
    ASSERT_EQ(prol.SetGraphFrequencies(3, frequencies), S_OK);
    for (int bad : {3, -1}) {
        EXPECT_EQ(system->CalcPointByFreqIndex(60, 0, bad, out), kLookupFailure);
        EXPECT_EQ(takeErrorObject().description,
                  "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [PROL]");
    }
}

// A crossover configuration that passes the checks.
ChipConfig crossover(int mode, float hz) {
    ChipConfig c;
    c.ChannelMode = 1;
    c.CompressorMode = mode;
    c.CrossoverHz = hz;
    return c;
}

TEST(CrossoverGraph, BandsByModeAtDcAndTheCrossover) {
    struct Case {
        int mode;
        double atCrossover;  // both bands, dB below the input
    };
    // First-order sections are 3 dB down at the crossover; mode 1 squares them; the
    // second-order Butterworth sections of mode 2 (and their fourth-order pair in mode 3) are
    // squared too, and the high band is what the low band leaves of the input.
    for (const Case k : {Case{0, kHalfPowerDb}, Case{1, 2 * kHalfPowerDb}, Case{2, 2 * kHalfPowerDb},
                         Case{3, 2 * kHalfPowerDb}}) {
        SCOPED_TRACE("mode " + std::to_string(k.mode));
        Prol prol;
        auto g = graph(prol, 1);
        ASSERT_EQ(g->Prepare(crossover(k.mode, 2000.0f)), S_OK);
        EXPECT_NEAR(point(*g, 50, 0, 2000), 50 + k.atCrossover, 1e-6);
        EXPECT_NEAR(point(*g, 50, 1, 2000), 50 + k.atCrossover, 1e-6);
        EXPECT_NEAR(point(*g, 50, 0, 0), 50.0, 1e-9);
        EXPECT_EQ(point(*g, 50, 1, 0), kMinusInfinity);
    }
}

TEST(CrossoverGraph, CrossoverFrequencyMoves) {
    Prol prol;
    auto g = graph(prol, 1);
    ASSERT_EQ(g->Prepare(crossover(2, 1000.0f)), S_OK);
    EXPECT_NEAR(point(*g, 50, 0, 1000), 50 + 2 * kHalfPowerDb, 1e-6);
    EXPECT_LT(point(*g, 50, 0, 16000), -300.0);  // the double zero at the Nyquist frequency
    EXPECT_NEAR(point(*g, 50, 1, 16000), 50.0, 1e-9);
}

TEST(CrossoverGraph, OneChannelAndChannelNumbers) {
    Prol prol;
    auto g = graph(prol, 1);
    ASSERT_EQ(g->Prepare(ChipConfig{}), S_OK);  // ChannelMode 0
    EXPECT_NEAR(point(*g, 50, 0, 3000), 50.0, 1e-12);
    EXPECT_EQ(point(*g, 50, 1, 3000), kMinusInfinity);
    double out = 0.0;
    EXPECT_EQ(g->CalcPoint(50, 2, 3000, out), kProlFailure);
    EXPECT_EQ(takeErrorObject().description, "The channel number must be between 0 and 3. [PROL]");
}

TEST(CrossoverGraph, RepeatedFrequencyKeepsItsEntry) {
    Prol prol;
    auto g = graph(prol, 1);
    ASSERT_EQ(g->Prepare(crossover(0, 2000.0f)), S_OK);
    const double first = point(*g, 50, 0, 2000);
    prol.GetPlatformConfig().ClockHz = 1536000.0f;
    EXPECT_EQ(point(*g, 50, 0, 2000), first);  // the entry of 2000 Hz is not recomputed
    point(*g, 50, 0, 1000);
    EXPECT_GT(std::abs(point(*g, 50, 0, 2000) - first), 0.1);  // recomputed at the new clock
}

// One band, the knees at -60 and -20 dB (detector scale), 20 dB below the lower knee and a
// slope of -0.5 between them; no filters, no transducers, no modelling, a sine source.
ChipConfig oneBand() {
    ChipConfig c;
    c.ChannelMode = 0;
    auto& ch = c.Channels[0];
    ch.LowGain = 20.0;
    ch.LowerThreshold = -60.0;
    ch.UpperThreshold = -20.0;
    ch.UpperGain = 0.0;
    ch.Slope = -0.5;
    c.Channels[1].LowGain = 60.0;  // not used with one channel
    c.OutputCeiling = 0.999999999;
    c.OutputCeilingNeg = -0.999999999;
    return c;
}

// The platform's reference levels as stored (singles).
const double kReferenceIn = static_cast<double>(6.558f);
const double kReferenceOut = static_cast<double>(2.607f);
// The output ceiling of 0 dB: 0.999999999 of the sine peak.
const double kCeilingDb = 20.0 * std::log10(0.999999999 * 0.707106781373095);

// The input offset 6.558 + 21 and the converter offset 18 - 6 * 3: J = level + 27.558.
double expectedOneBand(double level) {
    const double j = std::min(level + kReferenceIn + 21.0, -3.0);
    const double s = std::pow(10.0, j / 20.0);
    const double det = s * 0.890313893;  // equal shifts
    double gain = 1.0;                   // at or above the upper knee
    if (det <= 0.001)
        gain = 10.0;
    else if (det < 0.1)
        gain = 10.0 * std::sqrt(0.001 / det);
    return std::min(20.0 * std::log10(s * gain), kCeilingDb) + kReferenceOut;
}

TEST(SystemGraph, PointsOnOneBand) {
    Prol prol;
    auto g = graph(prol, 0);
    ASSERT_EQ(g->Prepare(oneBand()), S_OK);
    for (double level : {-110.0, -80.0, -60.0, -40.0}) EXPECT_NEAR(point(*g, level, 0, 1000), expectedOneBand(level), 1e-9) << level;
    // The converter clips at J = -3 (level -30.558): every level above gives the clipped point,
    // which the output ceiling then holds at 0.999999999 of the sine peak.
    const double clipped = point(*g, -3.0 - 21.0 - kReferenceIn, 0, 1000);
    EXPECT_NEAR(clipped, kCeilingDb + kReferenceOut, 1e-9);
    EXPECT_NEAR(point(*g, 0, 0, 1000), clipped, 1e-12);
    EXPECT_NEAR(point(*g, 40, 0, 1000), clipped, 1e-12);
    // At level -34 (J = -6.442) the knee gain 1.0 passes the signal below the ceiling.
    EXPECT_NEAR(point(*g, -34, 0, 1000), -34 + kReferenceIn + 21.0 + kReferenceOut, 1e-9);
    // The reference form without a receiver table adds 2.607.
    EXPECT_NEAR(point(*g, -34, 1, 1000), -34 + kReferenceIn + 21.0 + 2.607, 1e-9);
}

TEST(SystemGraph, LimiterOnAndOff) {
    Prol prol;
    auto g = graph(prol, 0);
    ChipConfig c = oneBand();
    c.LimiterLevelDb = -10.0;
    c.LimiterEnable = 0;
    ASSERT_EQ(g->Prepare(c), S_OK);
    EXPECT_NEAR(point(*g, 0, 0, 1000), kCeilingDb + kReferenceOut, 1e-9);
    c.LimiterEnable = 1;
    ASSERT_EQ(g->Prepare(c), S_OK);
    // The detector level 10^(-3/20) * 0.890313893 comes down to 10^(-10/20).
    EXPECT_NEAR(point(*g, 0, 0, 1000), -10.0 - 20.0 * std::log10(0.890313893) + kReferenceOut, 1e-9);
}

TEST(SystemGraph, ReceiverAndOutputLimitTables) {
    Prol prol;
    const double receiver[] = {2, 100, 10.0, 10000, 10.0};
    const double limit[] = {2, 100, 50.0, 10000, 50.0};
    ASSERT_EQ(prol.SetTransducers(nullptr, nullptr, receiver, limit), S_OK);
    prol.GetPlatformConfig().OutputLevel = 60.0f;  // above 50: the output offset is 60 - 10
    auto g = graph(prol, 0);
    ASSERT_EQ(g->Prepare(oneBand()), S_OK);
    EXPECT_NEAR(point(*g, 0, 0, 1000), 50.0, 1e-9);  // about -3 + 50 + 10 = 57, limited to 50
    EXPECT_NEAR(point(*g, 0, 1, 1000), kCeilingDb + 10.0 + 2.607, 1e-9);
    EXPECT_NEAR(point(*g, -80, 0, 1000), expectedOneBand(-80) - kReferenceOut + 60.0, 1e-9);
}

TEST(SystemGraph, FailedPrepareKeepsThePreviousState) {
    Prol prol;
    auto g = graph(prol, 0);
    ASSERT_EQ(g->Prepare(oneBand()), S_OK);
    const double before = point(*g, -80, 0, 1000);
    ChipConfig bad = oneBand();
    bad.Channels[0].Slope = -2.0;
    EXPECT_EQ(g->Prepare(bad), static_cast<HRESULT>(0x800405E8));
    EXPECT_EQ(point(*g, -80, 0, 1000), before);
}

TEST(SystemGraph, IndexedPointsUseTheGraphFrequencies) {
    Prol prol;
    auto g = graph(prol, 1);
    ASSERT_EQ(g->Prepare(crossover(0, 2000.0f)), S_OK);
    const double frequencies[] = {1000, 2000, 4000};
    ASSERT_EQ(prol.SetGraphFrequencies(3, frequencies), S_OK);
    double out = 0.0;
    ASSERT_EQ(g->CalcPointByFreqIndex(50, 0, 1, out), S_OK);
    EXPECT_NEAR(out, 50 + kHalfPowerDb, 1e-6);
}

}  // namespace
