/*
 * Checks that two AlgComp devices, one per ear, reach the matching DSP program over a rig that
 * stands in for both sides of a HI-PRO box. The fixture installs the helper file and selects
 * HI-PRO hardware on the left device before any test runs. Each test then compares the devices'
 * results with each ear's EEPROM, reset count, violation list and recorded BR call times.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hipro_link.h"
#include "lumora/dsp_program.h"
#include "sigwork/alg_comp.h"
#include "sigwork/testing/recording_br.h"
#include "sigwork/testing/sigwork_rig.h"

namespace {

using Words = std::vector<uint16_t>;

// The DSP program behind both sides of a HI-PRO box, reached through the chip link's HI-PRO
// back-end, which polls for breaks.
class OverHiPro : public testing::Test {
protected:
    OverHiPro() {
        // The helper file is written before any test so that image downloads can load it.
        link.installation.writeFile("EEhelper_LM2.o", sigwork::testing::helperFileText());
        left.SelectHardware(sigwork::kHiPro);
    }
    brlink::testing::HiProLink link;
    lumora::DspProgram leftProgram{link.left}, rightProgram{link.right};
    sigwork::testing::RecordingBr br;
    // The constructor argument picks the ear: left (0) lands in link.left and right (1) in
    // link.right, as the EEPROM checks below show.
    sigwork::AlgComp right{1}, left{0};
};

TEST_F(OverHiPro, EepromBlocksAndTheHelperReachEachEar) {
    const Words a = {0x0A01, 0x0A02, 0x0A03}, b = {0x0B01, 0x0B02, 0x0B03};
    ASSERT_EQ(left.DSPWriteEEBlock(0x1F10, 3, a), 1) << left.ErrorText;
    ASSERT_EQ(right.DSPWriteEEBlock(0x1F10, 3, b), 1) << right.ErrorText;
    Words back(3);
    ASSERT_EQ(left.DSPReadEEBlock(0x1F10, 3, back), 1) << left.ErrorText;
    EXPECT_EQ(back, a);
    // Three words written at 0x1F10 fill 0x1F10 to 0x1F12, so the end iterator is 0x1F13.
    EXPECT_EQ(Words(link.left.eeprom.begin() + 0x1F10, link.left.eeprom.begin() + 0x1F13), a);
    EXPECT_EQ(Words(link.right.eeprom.begin() + 0x1F10, link.right.eeprom.begin() + 0x1F13), b);

    const char image[] = "R1F20 0007\nR1F21 0008\n";
    const auto path = link.installation.writeFile("image.txt", image);
    ASSERT_EQ(right.DownloadEEImage(path.c_str()), 1) << right.ErrorText;
    EXPECT_EQ(link.right.eeprom[0x1F20], 7);
    EXPECT_EQ(link.right.eeprom[0x1F21], 8);
    // Only the ear that took the image records a reset.
    EXPECT_EQ(rightProgram.resets(), 1);
    EXPECT_EQ(leftProgram.resets(), 0);
    // gtest streams the message only when the expectation fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(link.left.violations.empty()) << link.left.violations.front();
    EXPECT_TRUE(link.right.violations.empty()) << link.right.violations.front();
}

TEST_F(OverHiPro, MutesWaitOnlyAfterTheOpeningWord) {
    ASSERT_EQ(left.Mute1(), 1) << left.ErrorText;
    const auto calls = br.calls("BrPutReg");
    ASSERT_EQ(calls.size(), 3u);
    // The recorded clock shows a 150 ms gap after the first register write and none after the
    // second, so the wait follows only the opening word.
    EXPECT_EQ(calls[1].atMs - calls[0].atMs, 150);
    EXPECT_EQ(calls[2].atMs - calls[1].atMs, 0);
    EXPECT_TRUE(leftProgram.mute1());
}

}  // namespace
