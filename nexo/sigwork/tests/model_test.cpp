// The compression model without a device: setters, getters, marks, band boundaries and the
// fixed-point words.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixed_point.h"
#include "sigwork/alg_comp.h"

namespace {

using Ch = std::array<double, 14>;
using Bd = std::array<double, 4>;

// Every channel-form setter and getter takes a 14-entry array. This fills one with a single value.
Ch channels(double v) {
    Ch a;
    a.fill(v);
    return a;
}
// The band forms take four entries instead of fourteen.
Bd bands(double v) {
    Bd a;
    a.fill(v);
    return a;
}
// Because a is taken by value, the result is a copy that differs only at entry i. Nesting two
// calls changes two entries, as with(with(channels(46), 3, 40), 4, 41) does.
template <size_t N>
std::array<double, N> with(std::array<double, N> a, size_t i, double v) {
    a[i] = v;
    return a;
}

// Every field of the model, marks and filters included, in one list.
std::vector<double> snapshot(const sigwork::AlgComp& a) {
    // Each array field is widened to doubles and appended in a fixed order, so two snapshots of
    // the same model compare equal with one EXPECT_EQ. A refused call has to leave the snapshot
    // unchanged.
    std::vector<double> s;
    auto add = [&](const auto& field) {
        for (auto v : field) s.push_back(static_cast<double>(v));
    };
    add(a.Gains50), add(a.Gains80), add(a.CompSlopes), add(a.ExpSlopes), add(a.ExpTresholds), add(a.CompTresholds);
    add(a.InfCTresholds), add(a.BandGains50), add(a.BandGains80), add(a.BandCompSlopes), add(a.BandExpSlopes);
    add(a.BandExpTresholds), add(a.BandCompTresholds), add(a.BandInfCTresholds), add(a.ChannelChanged);
    add(a.BandsBoundFreq), add(a.BandChannelCount), add(a.LowCutCoefs), add(a.HighCutCoefs), add(a.PeakCoefs);
    // The scalars follow the arrays. Each is cast to double so that flags, frequencies and
    // PeakFiltQ share one list.
    for (double v : {double(a.BandsChanged), double(a.LCFiltFreq), double(a.HCFiltFreq), double(a.PeakFiltFCentral),
                     double(a.PeakGain), a.PeakFiltQ, double(a.LowCutChanged), double(a.HighCutChanged),
                     double(a.PeakChanged), double(a.LastGainExponent)})
        s.push_back(v);
    return s;
}

// Copies the 14 per-channel marks into ints, so they compare directly with std::vector<int>(14,
// v).
std::vector<int> marks(const sigwork::AlgComp& a) { return {std::begin(a.ChannelChanged), std::end(a.ChannelChanged)}; }

TEST(Model, GettersReportTheDefaultsOfBothForms) {
    // Each getter returns 1, so the five calls together must return 5.
    sigwork::AlgComp a(0);
    Ch e{}, c{}, i{}, r{}, g50{}, g80{};
    EXPECT_EQ(a.GetExpTresholds(e) + a.GetCompTresholds(c) + a.GetInfCTresholds(i) + a.GetExpRatio(r) +
                  a.GetGains5080(g50, g80),
              5);
    EXPECT_EQ(e, channels(46));
    EXPECT_EQ(c, channels(50));
    EXPECT_EQ(i, channels(95));
    EXPECT_EQ(r, channels(2));
    EXPECT_EQ(g50, channels(0));
    EXPECT_EQ(g80, channels(0));
    // The band defaults equal the channel ones: expansion 46, compression 50, inf-compression 95,
    // ratio 2 and gains 0.
    Bd be{}, bc{}, bi{}, br{}, b50{}, b80{};
    EXPECT_EQ(a.GetExpTresholds_Bands(be) + a.GetCompTresholds_Bands(bc) + a.GetInfCTresholds_Bands(bi) +
                  a.GetExpRatio_Bands(br) + a.GetGains5080_Bands(b50, b80),
              5);
    EXPECT_EQ(be, bands(46));
    EXPECT_EQ(bc, bands(50));
    EXPECT_EQ(bi, bands(95));
    EXPECT_EQ(br, bands(2));
    EXPECT_EQ(b50, bands(0));
    EXPECT_EQ(b80, bands(0));
    std::array<int, 3> bounds{};
    EXPECT_EQ(a.ReadIGCurveBandsFreq(bounds), 1);
    // The default boundaries give band counts 4, 4, 3 and 3 over the 14 channels.
    EXPECT_EQ(bounds, (std::array<int, 3>{4, 8, 11}));
    // A fresh model starts with the band mark set and no channel mark set.
    EXPECT_EQ(a.BandsChanged, 1);
    EXPECT_EQ(marks(a), std::vector<int>(14, 0));
}

TEST(Model, ThresholdsKeepTheirOrderAndAnInvalidEntryStoresNothing) {
    sigwork::AlgComp a(0);
    // All three at 30 is allowed.
    ASSERT_EQ(a.SetThresholds(channels(30), channels(30), channels(30)), 1);
    Ch got{};
    a.GetInfCTresholds(got);
    EXPECT_EQ(got, channels(30));
    // Each channel differed from its defaults, so all 14 marks are set.
    EXPECT_EQ(marks(a), std::vector<int>(14, 1));

    // One inf-compression threshold above 100 refuses the whole call, the valid channels too.
    sigwork::AlgComp b(0);
    // Taken before the refused call, so any partial store would show up as a difference.
    const auto before = snapshot(b);
    EXPECT_EQ(b.SetThresholds(channels(40), channels(60), with(channels(90), 7, 100.5)), 0);
    EXPECT_EQ(b.ErrorNr, 0x743);
    EXPECT_EQ(b.ErrorText, "Error : value not allowed");
    EXPECT_EQ(snapshot(b), before);

    // 96 is above the stored inf-compression threshold (95) until that is raised first.
    EXPECT_EQ(b.SetCompTresholds(with(channels(50), 3, 96)), 0);
    EXPECT_EQ(snapshot(b), before);
    // Raising the inf-compression thresholds first is what lets 96 pass. The order of these two
    // calls matters.
    ASSERT_EQ(b.SetInfCTresholds(channels(100)), 1);
    ASSERT_EQ(b.SetCompTresholds(with(channels(50), 3, 96)), 1);
    b.GetCompTresholds(got);
    EXPECT_EQ(got, with(channels(50), 3, 96));

    // The single-kind setters against the stored others, channel and band forms.
    struct Case {
        const char* name;
        std::function<int(sigwork::AlgComp&)> set;
        int result;
    };
    // Measured against the defaults 46/50/95: 29.9 is below the expansion floor of 30, 50.5
    // exceeds the stored compression threshold of 50, 45.9 is under the stored expansion threshold
    // of 46, and 100.01 passes the 100 cap. The equal cases (30, 50, 46, 95, 100) are accepted.
    const Case cases[] = {
        {"exp 29.9", [](auto& x) { return x.SetExpTresholds(with(channels(46), 0, 29.9)); }, 0},
        {"exp 30", [](auto& x) { return x.SetExpTresholds(with(channels(46), 0, 30)); }, 1},
        {"exp above comp", [](auto& x) { return x.SetExpTresholds(with(channels(46), 13, 50.5)); }, 0},
        {"exp at comp", [](auto& x) { return x.SetExpTresholds(with(channels(46), 13, 50)); }, 1},
        {"comp below exp", [](auto& x) { return x.SetCompTresholds(with(channels(50), 5, 45.9)); }, 0},
        {"comp at exp and inf", [](auto& x) { return x.SetCompTresholds(with(with(channels(50), 5, 46), 6, 95)); }, 1},
        {"inf below comp", [](auto& x) { return x.SetInfCTresholds(with(channels(95), 2, 49)); }, 0},
        {"inf 100.01", [](auto& x) { return x.SetInfCTresholds(with(channels(95), 2, 100.01)); }, 0},
        {"inf 100", [](auto& x) { return x.SetInfCTresholds(with(channels(95), 2, 100)); }, 1},
        {"bands exp below 30", [](auto& x) { return x.SetExpTresholds_Bands(with(bands(46), 1, 29)); }, 0},
        {"bands comp above inf", [](auto& x) { return x.SetCompTresholds_Bands(with(bands(50), 1, 96)); }, 0},
        {"bands inf 100", [](auto& x) { return x.SetInfCTresholds_Bands(with(bands(95), 3, 100)); }, 1},
        {"bands all three", [](auto& x) { return x.SetThresholds_Bands(bands(35), bands(60), bands(99)); }, 1},
        {"bands exp above comp",
         [](auto& x) { return x.SetThresholds_Bands(with(bands(35), 2, 61), bands(60), bands(99)); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sigwork::AlgComp x(0);
        // Clearing the band mark makes a band setter's mark visible in the snapshot. A refused
        // call must not set it.
        x.BandsChanged = 0;
        const auto start = snapshot(x);
        EXPECT_EQ(c.set(x), c.result);
        if (c.result == 0) {
            EXPECT_EQ(x.ErrorNr, 0x743);
            EXPECT_EQ(snapshot(x), start);
        } else {
            // An accepted call must change at least one field, either a value or a mark.
            EXPECT_NE(snapshot(x), start);
        }
    }
}

TEST(Model, OnlyEntriesThatChangeAreStoredAndMarked) {
    sigwork::AlgComp a(0);
    // Only channels 3 and 4 differ from the default of 46, so only their marks are set.
    ASSERT_EQ(a.SetExpTresholds(with(with(channels(46), 3, 40), 4, 41)), 1);
    std::vector<int> expected(14, 0);
    expected[3] = expected[4] = 1;
    EXPECT_EQ(marks(a), expected);
    // The same values again mark nothing.
    std::fill(std::begin(a.ChannelChanged), std::end(a.ChannelChanged), 0);
    ASSERT_EQ(a.SetExpTresholds(with(with(channels(46), 3, 40), 4, 41)), 1);
    EXPECT_EQ(marks(a), std::vector<int>(14, 0));

    // Band forms set the one band mark, and only on a change.
    a.BandsChanged = 0;
    // All band gains are already 0, so nothing changes and the band mark stays clear.
    ASSERT_EQ(a.SetGains5080_Bands(bands(0), bands(0)), 1);
    EXPECT_EQ(a.BandsChanged, 0);
    ASSERT_EQ(a.SetGains5080_Bands(with(bands(0), 2, 10), bands(0)), 1);
    EXPECT_EQ(a.BandsChanged, 1);
    // A band setter sets only BandsChanged and never touches the channel marks.
    EXPECT_EQ(marks(a), std::vector<int>(14, 0));
}

TEST(Model, ExpansionRatiosAndGains) {
    sigwork::AlgComp a(0);
    ASSERT_EQ(a.SetExpRatio(channels(1.0)), 1);
    // The expansion slope is the ratio minus one: ratio 1 gives slope 0, and ratio 3 gives slope 2
    // at the end of this test.
    EXPECT_EQ(a.ExpSlopes[0], 0.0);
    // A ratio of 0.99 in channel 9 refuses the call. The channel keeps slope 0, and the getter
    // still reads 1.0.
    EXPECT_EQ(a.SetExpRatio(with(channels(1.0), 9, 0.99)), 0);
    EXPECT_EQ(a.ErrorNr, 0x743);
    EXPECT_EQ(a.ExpSlopes[9], 0.0);
    Ch r{};
    a.GetExpRatio(r);
    EXPECT_EQ(r, channels(1.0));

    // 30 dB at 50 dB input, 15 dB at 80 dB input: slope -0.5.
    ASSERT_EQ(a.SetGains5080(channels(30), channels(15)), 1);
    // The slope is (15 − 30) / (80 − 50) = −0.5.
    EXPECT_EQ(a.CompSlopes[6], -0.5);
    // Channel 1 rising from 20 dB to 25 dB is refused. Gains80 keeps the 15 stored by the previous
    // call.
    EXPECT_EQ(a.SetGains5080(channels(20), with(channels(15), 1, 25)), 0);
    EXPECT_EQ(a.Gains80[1], 15.0);

    // The same slope through the output/input slope 0.5; 15 dB at 80 dB input.
    sigwork::AlgComp b(0);
    // The stored slope is the output/input slope minus one, 0.5 − 1 = −0.5. The 80 dB gain is then
    // 30 + 30·(−0.5) = 15.
    ASSERT_EQ(b.SetGains50CR(channels(30), channels(0.5)), 1);
    EXPECT_EQ(b.CompSlopes[2], -0.5);
    Ch g50{}, g80{};
    b.GetGains5080(g50, g80);
    EXPECT_EQ(g50, channels(30));
    EXPECT_EQ(g80, channels(15));
    // An output/input slope of 1.01 in channel 4 is refused.
    EXPECT_EQ(b.SetGains50CR(channels(30), with(channels(0.5), 4, 1.01)), 0);
    std::fill(std::begin(b.ChannelChanged), std::end(b.ChannelChanged), 0);
    // Identical values after clearing the marks leave every mark clear.
    ASSERT_EQ(b.SetGains50CR(channels(30), channels(0.5)), 1);
    EXPECT_EQ(marks(b), std::vector<int>(14, 0));

    // Band forms.
    ASSERT_EQ(b.SetGains50CR_Bands(bands(30), bands(0.5)), 1);
    Bd b50{}, b80{};
    b.GetGains5080_Bands(b50, b80);
    EXPECT_EQ(b80, bands(15));
    EXPECT_EQ(b.BandCompSlopes[3], -0.5);
    ASSERT_EQ(b.SetExpRatio_Bands(bands(3)), 1);
    Bd br{};
    b.GetExpRatio_Bands(br);
    EXPECT_EQ(br, bands(3));
    // A band ratio of 3 gives expansion slope 3 − 1 = 2.
    EXPECT_EQ(b.BandExpSlopes[0], 2.0);
}

TEST(Model, InfCompressionThresholdsFromAnAttenuation) {
    // Gain 0 and slope 0: the output reaches 105 dB at 105 dB input, the cap.
    sigwork::AlgComp a(0);
    // With gain 0 and slope 0 the threshold is 105 − attenuation, so every channel gets 105 and is
    // marked.
    ASSERT_EQ(a.CalcInfCTresholds(channels(0)), 1);
    EXPECT_EQ(a.InfCTresholds[0], 105.0);
    EXPECT_EQ(marks(a), std::vector<int>(14, 1));
    ASSERT_EQ(a.CalcInfCTresholds(with(channels(0), 5, 18)), 1);
    // Channel 5 with attenuation 18 gets 105 − 18 = 87.
    EXPECT_EQ(a.InfCTresholds[5], 87.0);

    // 30 dB at 50 dB input with slope -0.5: (105 - 25 - 30) / 0.5 = 100.
    sigwork::AlgComp b(0);
    ASSERT_EQ(b.SetGains5080_Bands(bands(30), bands(15)), 1);
    // Band 2 with attenuation 0 gets 100.
    ASSERT_EQ(b.CalcInfCTresholds_Bands(bands(0)), 1);
    EXPECT_EQ(b.BandInfCTresholds[2], 100.0);

    // prepare runs before the snapshot, so its changes count as part of the starting state.
    struct Case {
        const char* name;
        std::function<void(sigwork::AlgComp&)> prepare;
        double att;
    };
    // Attenuation 19 exceeds the 18 accepted above, and −0.5 is negative. An output/input slope of
    // 0 gives slope −1, which leaves the output flat. Last, inf 100 with comp 90 and attenuation
    // 18 gives 105 − 18 = 87, which is below 90.
    const Case refused[] = {
        {"att 19", [](auto&) {}, 19},
        {"att -0.5", [](auto&) {}, -0.5},
        {"slope -1", [](auto& x) { x.SetGains50CR_Bands(bands(0), bands(0)); }, 0},
        {"below the compression threshold",
         [](auto& x) {
             x.SetInfCTresholds_Bands(bands(100));
             x.SetCompTresholds_Bands(bands(90));
         },
         18},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        sigwork::AlgComp x(0);
        c.prepare(x);
        // Cleared after prepare, which may itself have set the band mark.
        x.BandsChanged = 0;
        const auto start = snapshot(x);
        // Only band 1 carries the tested attenuation.
        EXPECT_EQ(x.CalcInfCTresholds_Bands(with(bands(0), 1, c.att)), 0);
        EXPECT_EQ(x.ErrorNr, 0x743);
        EXPECT_EQ(snapshot(x), start);
    }
}

TEST(Model, BandBoundaries) {
    struct Case {
        std::array<int, 3> bounds;
        bool ok;
        std::array<int, 4> counts;
    };
    // Counts follow from the boundaries over 14 channels. For example, {4, 8, 11} gives 4, 8 − 4,
    // 11 − 8 and 14 − 11. Refused sets have two equal boundaries, a top boundary of 14, a first
    // boundary of 0, or decreasing boundaries.
    const Case cases[] = {
        {{1, 2, 13}, true, {1, 1, 11, 1}}, {{4, 8, 11}, true, {4, 4, 3, 3}}, {{3, 9, 10}, true, {3, 6, 1, 4}},
        {{4, 4, 11}, false, {}},           {{4, 8, 14}, false, {}},          {{0, 8, 11}, false, {}},
        {{4, 12, 11}, false, {}},          {{5, 3, 11}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bounds[0]) + " " + std::to_string(c.bounds[1]) + " " + std::to_string(c.bounds[2]));
        sigwork::AlgComp a(0);
        // Cleared so that the test can see whether an accepted set marks the bands.
        a.BandsChanged = 0;
        const auto start = snapshot(a);
        EXPECT_EQ(a.SetIGCurveBandsFreq(c.bounds), c.ok ? 1 : 0);
        if (!c.ok) {
            EXPECT_EQ(a.ErrorNr, 0x743);
            EXPECT_EQ(snapshot(a), start);
            continue;
        }
        std::array<int, 3> got{};
        a.ReadIGCurveBandsFreq(got);
        EXPECT_EQ(got, c.bounds);
        EXPECT_EQ(std::vector<int>(std::begin(a.BandChannelCount), std::end(a.BandChannelCount)),
                  std::vector<int>(c.counts.begin(), c.counts.end()));
        EXPECT_EQ(a.BandsChanged, 1);
    }
    // The same boundaries again still mark the bands.
    sigwork::AlgComp a(0);
    a.BandsChanged = 0;
    // Unlike the value setters, resending the default boundaries 4, 8, 11 still sets the band
    // mark.
    ASSERT_EQ(a.SetIGCurveBandsFreq(std::array<int, 3>{4, 8, 11}), 1);
    EXPECT_EQ(a.BandsChanged, 1);
}

TEST(Model, FixedPointWords) {
    using sigwork::detail::dec2iq;
    using sigwork::detail::iq2dec;
    // i and f are the integer and fraction bit counts. Values round down: −3.3·256 = −844.8
    // becomes −845, which is 0xFCB3, and −0.001 becomes −1, which is 0xFFFF. 128.0 in 8.8 gives
    // 0x7FFF, while 128.5 gives 0x8080 and −129 gives 0x7F00. Magnitudes as large as 1e300 give 0.
    const struct {
        double value;
        int i, f;
        uint16_t word;
    } words[] = {
        {-3.3, 8, 8, 0xFCB3},  {128.0, 8, 8, 0x7FFF}, {-1.0, 1, 15, 0x8000}, {0.5, 1, 15, 0x4000},
        {1.0, 1, 15, 0x7FFF},  {128.5, 8, 8, 0x8080}, {-129.0, 8, 8, 0x7F00}, {-128.0, 8, 8, 0x8000},
        {1e300, 8, 8, 0x0000}, {-1e300, 8, 8, 0x0000}, {0.00390625, 8, 8, 0x0001}, {-0.001, 8, 8, 0xFFFF},
        {127.99, 8, 8, 0x7FFD}, {std::numeric_limits<double>::max(), 1, 15, 0x0000},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.value);
        EXPECT_EQ(dec2iq(w.value, w.i, w.f), w.word);
    }
    // −845 / 256 = −3.30078125, so −3.3 does not read back exactly.
    EXPECT_EQ(iq2dec(0xFCB3, 8, 8), -3.30078125);
    // 0x7FFF reads as 128.0 in 8.8 and 1.0 in 1.15, while 0x7FFE reads as 32766 / 256 below.
    EXPECT_EQ(iq2dec(0x7FFF, 8, 8), 128.0);
    EXPECT_EQ(iq2dec(0x7FFF, 1, 15), 1.0);
    EXPECT_EQ(iq2dec(0x8000, 1, 15), -1.0);
    // Wrapping: 128.5 reads back as -127.5, -129 as 127.
    EXPECT_EQ(iq2dec(dec2iq(128.5, 8, 8), 8, 8), -127.5);
    EXPECT_EQ(iq2dec(dec2iq(-129.0, 8, 8), 8, 8), 127.0);
    EXPECT_EQ(iq2dec(0x7FFE, 8, 8), 127.9921875);
}

TEST(Model, ValuesThatAreNotFiniteAreRefusedAndChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    using Call = std::function<int(sigwork::AlgComp&, double)>;
    // Each call places the tested value in one entry. The GetGain lambdas add 10 if their output g
    // was overwritten, so a refusal must return 0 and leave g at 7.
    const struct {
        const char* name;
        Call call;
    } calls[] = {
        {"SetThresholds exp", [](auto& a, double v) { return a.SetThresholds(with(channels(40), 3, v), channels(60), channels(90)); }},
        {"SetThresholds comp", [](auto& a, double v) { return a.SetThresholds(channels(40), with(channels(60), 3, v), channels(90)); }},
        {"SetThresholds infc", [](auto& a, double v) { return a.SetThresholds(channels(40), channels(60), with(channels(90), 3, v)); }},
        {"SetExpTresholds", [](auto& a, double v) { return a.SetExpTresholds(with(channels(40), 0, v)); }},
        {"SetCompTresholds", [](auto& a, double v) { return a.SetCompTresholds(with(channels(50), 13, v)); }},
        {"SetInfCTresholds", [](auto& a, double v) { return a.SetInfCTresholds(with(channels(95), 6, v)); }},
        {"SetThresholds_Bands", [](auto& a, double v) { return a.SetThresholds_Bands(bands(40), bands(60), with(bands(90), 1, v)); }},
        {"SetExpTresholds_Bands", [](auto& a, double v) { return a.SetExpTresholds_Bands(with(bands(40), 2, v)); }},
        {"SetCompTresholds_Bands", [](auto& a, double v) { return a.SetCompTresholds_Bands(with(bands(50), 2, v)); }},
        {"SetInfCTresholds_Bands", [](auto& a, double v) { return a.SetInfCTresholds_Bands(with(bands(95), 2, v)); }},
        {"SetExpRatio", [](auto& a, double v) { return a.SetExpRatio(with(channels(2), 4, v)); }},
        {"SetExpRatio_Bands", [](auto& a, double v) { return a.SetExpRatio_Bands(with(bands(2), 0, v)); }},
        {"SetGains5080 vals50", [](auto& a, double v) { return a.SetGains5080(with(channels(30), 1, v), channels(10)); }},
        {"SetGains5080 vals80", [](auto& a, double v) { return a.SetGains5080(channels(30), with(channels(10), 1, v)); }},
        {"SetGains5080_Bands", [](auto& a, double v) { return a.SetGains5080_Bands(with(bands(30), 3, v), bands(10)); }},
        {"SetGains50CR vals50", [](auto& a, double v) { return a.SetGains50CR(with(channels(30), 8, v), channels(0.5)); }},
        {"SetGains50CR cr", [](auto& a, double v) { return a.SetGains50CR(channels(30), with(channels(0.5), 8, v)); }},
        {"SetGains50CR_Bands", [](auto& a, double v) { return a.SetGains50CR_Bands(bands(30), with(bands(0.5), 1, v)); }},
        {"CalcInfCTresholds", [](auto& a, double v) { return a.CalcInfCTresholds(with(channels(3), 12, v)); }},
        {"CalcInfCTresholds_Bands", [](auto& a, double v) { return a.CalcInfCTresholds_Bands(with(bands(3), 3, v)); }},
        {"SetPeakingFilter q", [](auto& a, double v) { return a.SetPeakingFilter(1, 1000, v, 5); }},
        {"SetDirectiveHearing mixer1", [](auto& a, double v) { return a.SetDirectiveHearing(1, 1, 1, v, 0.5, 10); }},
        {"SetDirectiveHearing mixer2", [](auto& a, double v) { return a.SetDirectiveHearing(1, 0, 0, 0.5, v, 10); }},
        {"GetGain Freq", [](auto& a, double v) { double g = 7; return a.GetGain(v, 60, 0, g) + (g == 7 ? 0 : 10); }},
        {"GetGain ILevel", [](auto& a, double v) { double g = 7; return a.GetGain(1000, v, 0, g) + (g == 7 ? 0 : 10); }},
    };
    for (const auto& c : calls) {
        // NaN, +∞ and −∞ are tried in turn, each on a fresh model.
        for (double v : {nan, inf, -inf}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(v));
            sigwork::AlgComp a(0);
            // Cleared so that a band mark set by a refused call would show in the snapshot.
            a.BandsChanged = 0;
            const auto start = snapshot(a);
            EXPECT_EQ(c.call(a, v), 0);
            EXPECT_EQ(a.ErrorNr, 0x743);
            EXPECT_EQ(snapshot(a), start);
        }
    }
    // Finite arguments whose results overflow are refused the same way.
    sigwork::AlgComp a(0);
    const auto start = snapshot(a);
    const double big = std::numeric_limits<double>::max();
    // −big as the output/input slope gives a compression slope of −big − 1. Multiplying that by
    // the 30 dB span to the 80 dB gain overflows.
    EXPECT_EQ(a.SetGains50CR(with(channels(0), 2, -big), with(channels(1), 2, -big)), 0);
    // (−big − big) / 30 overflows to −∞ as a slope, so the call is refused and nothing is stored.
    EXPECT_EQ(a.SetGains5080(with(channels(0), 2, big), with(channels(0), 2, -big)), 0);
    EXPECT_EQ(a.ErrorNr, 0x743);
    EXPECT_EQ(snapshot(a), start);
}

}  // namespace
