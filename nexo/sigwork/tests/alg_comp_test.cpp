/*
 * Checks the state a new AlgComp starts with, the length limit on a Program's application name,
 * and that the interface type set through one Probe is the value every Probe reads.
 */
#include <gtest/gtest.h>

#include "probe.h"

namespace {

TEST(AlgComp, ANewObjectHoldsTheModelDefaults) {
    sigwork::AlgComp a(1);
    EXPECT_EQ(a.AppName, "PelorinApp");
    EXPECT_EQ(a.Ear, 1);
    EXPECT_EQ(a.Connected, 0);
    EXPECT_EQ(a.Loaded, 0);
    EXPECT_EQ(a.ErrorNr, 0);
    EXPECT_EQ(a.ChannelNr, 14);
    EXPECT_EQ(a.BandsNr, 4);
    EXPECT_EQ(a.SystemShapeSize, 32);
    EXPECT_EQ(a.ActivatorLevel, 50);
    // Upper frequency of each of the 14 channels; the last one is 8000.
    const int upper[] = {437, 687, 937, 1187, 1437, 1687, 1937, 2437, 2937, 3687, 4437, 5437, 6437, 8000};
    for (int ch = 0; ch < 14; ++ch) {
        EXPECT_EQ(a.ChannelUpperFreq[ch], upper[ch]);
        EXPECT_EQ(a.ExpTresholds[ch], 46.0);
        EXPECT_EQ(a.CompTresholds[ch], 50.0);
        EXPECT_EQ(a.InfCTresholds[ch], 95.0);
        EXPECT_EQ(a.ExpSlopes[ch], 1.0);
        EXPECT_EQ(a.Gains50[ch], 0.0);
        EXPECT_EQ(a.Gains80[ch], 0.0);
        EXPECT_EQ(a.CompSlopes[ch], 0.0);
        EXPECT_EQ(a.ChannelChanged[ch], 0);
    }
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(a.BandExpTresholds[b], 46.0);
        EXPECT_EQ(a.BandCompTresholds[b], 50.0);
        EXPECT_EQ(a.BandInfCTresholds[b], 95.0);
        EXPECT_EQ(a.BandExpSlopes[b], 1.0);
        EXPECT_EQ(a.BandGains50[b], 0.0);
        EXPECT_EQ(a.BandGains80[b], 0.0);
        EXPECT_EQ(a.BandCompSlopes[b], 0.0);
    }
    // Boundaries 4, 8 and 11 split the 14 channels into 0-3, 4-7, 8-10 and 11-13, which gives the
    // counts 4, 4, 3, 3 checked below.
    EXPECT_EQ(a.BandsBoundFreq[0], 4);
    EXPECT_EQ(a.BandsBoundFreq[1], 8);
    EXPECT_EQ(a.BandsBoundFreq[2], 11);
    const int counts[] = {4, 4, 3, 3};
    for (int b = 0; b < 4; ++b) EXPECT_EQ(a.BandChannelCount[b], counts[b]);
    // A new object starts with its bands marked changed, so the first band transfer sends them.
    EXPECT_EQ(a.BandsChanged, 1);
    EXPECT_EQ(a.LastGainExponent, -1);
    EXPECT_EQ(a.LCFiltFreq, -1);
    EXPECT_EQ(a.HCFiltFreq, -1);
    EXPECT_EQ(a.PeakFiltFCentral, -1);
    EXPECT_EQ(a.PeakGain, -1);
    EXPECT_EQ(a.PeakFiltQ, 0.0);
    EXPECT_EQ(a.LowCutCoefs[0], 0.0);
    EXPECT_EQ(a.HighCutCoefs[0], 0.0);
    EXPECT_EQ(a.PeakCoefs[0], 0.0);
    EXPECT_EQ(a.LowCutChanged + a.HighCutChanged + a.PeakChanged, 0);
    EXPECT_EQ(a.SettingOffset, 0x100);
    // Without an argument the object is for ear 0.
    EXPECT_EQ(sigwork::AlgComp().Ear, 0);
}

TEST(AlgComp, ApplicationNameKeepsNineteenCharacters) {
    // Twenty-six letters are cut to the first 19; a shorter name is kept whole.
    sigwork::Program p("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0);
    EXPECT_EQ(p.AppName, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(sigwork::Program("short", 1).AppName, "short");
}

TEST(AlgComp, InterfaceTypeStartsAtHiProAndIsShared) {
    Probe left(0), right(1);
    // Before any selection both objects read 2; selecting 99 through the right-hand object returns
    // 1 and changes what the static read gives for both.
    EXPECT_EQ(Probe::comInterface(), 2);
    EXPECT_EQ(right.SelectHardware(99), 1);
    EXPECT_EQ(Probe::comInterface(), 99);
}

}  // namespace
