// Port faults at every write and read of the curve transfers: no run may report success unless
// the instrument (or, for a read, the model) then holds what a run without faults leaves.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sigwork/testing/fault_sweep.h"

namespace {

using sigwork::testing::SigworkRig;
using sigwork::testing::SweepOperation;
using sigwork::testing::SweepOutcome;
using Words = std::vector<uint16_t>;
using Bd = std::array<double, 4>;
using Ch = std::array<double, 14>;

// recovers: every fault is overcome within the call (a failed run write goes out again at the
// next channel, a failed read is repeated), so no faulted run fails.
void expectSound(const SweepOutcome& o, bool recovers = false) {
    // The clean run itself must report no problem, or the reference the faulted runs are judged by
    // is wrong.
    EXPECT_EQ(o.cleanRunProblem, "");
    EXPECT_GT(o.writes, 0);
    EXPECT_GT(o.reads, 0);
    // There is one faulted run for each port write and each port read of a clean run.
    EXPECT_EQ(o.runs, o.writes + o.reads);
    // Without recovery some faulted runs must report failure; with recovery none may.
    if (recovers)
        EXPECT_EQ(o.failedFirst, 0);
    else
        EXPECT_GT(o.failedFirst, 0);
    EXPECT_EQ(o.failedAfter, 0);
    // Each run that reported success without leaving the expected state is reported as its own
    // failure.
    for (const std::string& s : o.falseSuccesses) ADD_FAILURE() << s;
}

// Copies count words of the chip's Y memory starting at address.
Words ram(SigworkRig& rig, uint16_t address, size_t count) {
    const auto& y = rig.chip().Y;
    return Words(y.begin() + address, y.begin() + address + count);
}

// What a clean rig holds after the operation, per variant: the reference of the sweep's checks.
template <typename Take>
std::map<int, std::vector<double>> reference(const SweepOperation& op, Take take) {
    // Each variant runs on a fresh rig: load, optional set-up, then the operation, which must
    // succeed; the state is taken under the rig's lock.
    std::map<int, std::vector<double>> ref;
    for (int v : {0, 1}) {
        SigworkRig rig;
        rig.device().PLoad();
        if (op.setUp) op.setUp(rig, v);
        EXPECT_EQ(op.run(rig, v), 1) << rig.device().ErrorText;
        auto l = rig.lock();
        ref[v] = take(rig);
    }
    return ref;
}

std::vector<double> asDoubles(const Words& w) { return std::vector<double>(w.begin(), w.end()); }

// Setting 2's mask, filters, exponent and gain records, and whether the DSP runs.
std::vector<double> settingTwo(SigworkRig& rig) {
    // The 25 words from 0x0707 up, then 85 record words at 0x073C (the exponent and 14 records of
    // 6 words, 1 + 84), then the running flag as 0 or 1.
    auto v = asDoubles(ram(rig, 0x0707, 25));
    const auto records = asDoubles(ram(rig, 0x073C, 85));
    v.insert(v.end(), records.begin(), records.end());
    v.push_back(rig.chip().running);
    return v;
}

TEST(CurveFaultSweep, BandTransferWithThreeFilters) {
    SweepOperation op;
    op.name = "TransmitIGCurveBands";
    op.run = [](SigworkRig& rig, int v) {
        auto& a = rig.device();
        // Variant 1 shifts gains, boundaries and filter settings, so the two variants leave
        // different states.
        const Bd g50 = {20.0 + v, 25, 30, 15}, g80 = {5, 17.5, 26.25, 0.0 - v};
        a.SetGains5080_Bands(g50, g80);
        a.SetIGCurveBandsFreq(std::array<int, 3>{2 + v, 7, 12});
        a.SetLowCutFilter(1, 300 + 100 * v);
        a.SetHighCutFilter(1, 5000 + 500 * v);
        a.SetPeakingFilter(1, 1500 + 100 * v, 1.5 + v, -3 - v);
        return a.TransmitIGCurveBands(2);
    };
    const auto ref = reference(op, settingTwo);
    op.holds = [ref](SigworkRig& rig, int v) { return settingTwo(rig) == ref.at(v); };
    expectSound(sigwork::testing::sweepPortFaults(op));
}

// Setting 3's exponent and 14 records: 85 words from 0x083C.
std::vector<double> settingThreeRecords(SigworkRig& rig) { return asDoubles(ram(rig, 0x083C, 85)); }

TEST(CurveFaultSweep, CompleteChannelTransfer) {
    SweepOperation op;
    op.name = "TransmitIGCurve complete";
    op.run = [](SigworkRig& rig, int v) {
        Ch g50, g80;
        // Gains differ per channel and per variant, so every record differs between the variants.
        for (int ch = 0; ch < 14; ++ch) g50[ch] = 10 + ch + 5 * v, g80[ch] = ch - v;
        rig.device().SetGains5080(g50, g80);
        return rig.device().TransmitIGCurve(3, 0);
    };
    const auto ref = reference(op, settingThreeRecords);
    op.holds = [ref](SigworkRig& rig, int v) { return settingThreeRecords(rig) == ref.at(v); };
    expectSound(sigwork::testing::sweepPortFaults(op));
}

TEST(CurveFaultSweep, ChannelRuns) {
    SweepOperation op;
    op.name = "TransmitIGCurve runs";
    // Every variant starts from one complete write.
    op.setUp = [](SigworkRig& rig, int) {
        Ch knees;
        knees.fill(46);
        rig.device().SetExpTresholds(knees);
        ASSERT_EQ(rig.device().TransmitIGCurve(3, 0), 1);
    };
    op.run = [](SigworkRig& rig, int v) {
        Ch knees;
        knees.fill(46);
        // Variant 0 lowers channels 2, 3 and 9 to 40, variant 1 lowers channels 0, 5, 12 and 13 to
        // 39, so the runs differ in number and position.
        for (int ch : v == 0 ? std::vector<int>{2, 3, 9} : std::vector<int>{0, 5, 12, 13}) knees[ch] = 40 - v;
        rig.device().SetExpTresholds(knees);
        return rig.device().TransmitIGCurve(3, 1);
    };
    const auto ref = reference(op, settingThreeRecords);
    op.holds = [ref](SigworkRig& rig, int v) { return settingThreeRecords(rig) == ref.at(v); };
    // A faulted run write goes out again at the next channel, so no faulted run may fail.
    expectSound(sigwork::testing::sweepPortFaults(op), true);
}

// The model's bands, boundaries and channels.
std::vector<double> bandModel(SigworkRig& rig) {
    const auto& a = rig.device();
    // 3 boundaries, 7 band arrays of 4, 5 channel arrays of 14 and BandsChanged: 102 values.
    std::vector<double> m(std::begin(a.BandsBoundFreq), std::end(a.BandsBoundFreq));
    for (const auto* field : {a.BandExpTresholds, a.BandCompTresholds, a.BandInfCTresholds, a.BandGains50,
                              a.BandGains80, a.BandCompSlopes, a.BandExpSlopes})
        m.insert(m.end(), field, field + 4);
    for (const auto* field : {a.ExpTresholds, a.CompTresholds, a.InfCTresholds, a.Gains50, a.Gains80})
        m.insert(m.end(), field, field + 14);
    m.push_back(a.BandsChanged);
    return m;
}

TEST(CurveFaultSweep, BandRead) {
    SweepOperation op;
    op.name = "ReadIGCurveBands";
    op.setUp = [](SigworkRig& rig, int v) {
        // Variant 0 uses a new object's default record; adding the channel number to each record's
        // last word makes every channel differ.
        const Words record = v == 0 ? Words{0x0100, 0xBFF0, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0}
                                    : Words{0x0080, 0xC000, 0xF000, 0xFF80, 0xF400, 0x5000};
        // The exponent, 3 or 4, comes before the 14 records, 85 words in all at setting 3's
        // 0x083C.
        Words words = {static_cast<uint16_t>(3 + v)};
        for (int ch = 0; ch < 14; ++ch) {
            words.insert(words.end(), record.begin(), record.end());
            words.back() = static_cast<uint16_t>(words.back() + ch);
        }
        auto l = rig.lock();
        // Boundary mask: 0x0910 gives boundaries 4, 8, 11 and 0x2222 gives 1, 5, 9.
        rig.chip().Y[0x081F] = v == 0 ? 0x0910 : 0x2222;
        std::copy(words.begin(), words.end(), rig.chip().Y.begin() + 0x083C);
    };
    op.run = [](SigworkRig& rig, int) { return rig.device().ReadIGCurveBands(3); };
    const auto ref = reference(op, bandModel);
    // If both variants gave the same model, a read that left a stale model could pass the check.
    ASSERT_NE(ref.at(0), ref.at(1));
    op.holds = [ref](SigworkRig& rig, int v) { return bandModel(rig) == ref.at(v); };
    // A failed read is repeated within the call, so no faulted run may fail.
    expectSound(sigwork::testing::sweepPortFaults(op), true);
}

}  // namespace
