/*
 * Exercises EEPROM image download and EEPROM dump on the rig's device. Each test starts from a
 * loaded program with an empty BR record, and writes its image files into the installation
 * directory. Results are checked against the chip's EEPROM, the filtered BR call lines, the
 * device's error number and text, and the DSP program's reset count. Faults are injected by
 * setting program().checksumFault or wrongAck while the rig lock is held, and the lock is released
 * before the device is called.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vel/testing/temp_installation.h>

#include "sigwork/testing/sigwork_rig.h"

namespace {

using sigwork::testing::SigworkFixture;
using Lines = std::vector<std::string>;
using Words = std::vector<uint16_t>;
using Fault = lumora::DspProgram::ChecksumFault;

// Builds count records of the form "R<address> <value>", with addresses counting up from first and
// values i*5+1. For example, imageText(0x0100, 2) gives "R0100 0001\nR0101 0006\n". Each line is
// 11 characters plus the terminator, so it fits the 16-byte buffer.
std::string imageText(uint16_t first, size_t count) {
    std::string text;
    char line[16];
    for (size_t i = 0; i < count; ++i) {
        // first + i is promoted to size_t, so it is cast to unsigned to match %X. The largest
        // address used here is 0x0100 + 8191 = 0x20FF, which still prints as four digits.
        std::snprintf(line, sizeof line, "R%04X %04X\n", static_cast<unsigned>(first + i), static_cast<unsigned>(i * 5 + 1));
        text += line;
    }
    return text;
}

class Image : public SigworkFixture {
protected:
    // PLoad must succeed before any download or dump, and br.clear() drops its calls so each
    // test's recorded lines begin with its own calls.
    void SetUp() override {
        ASSERT_EQ(device().PLoad(), 1) << device().ErrorText;
        br.clear();
    }
    std::filesystem::path file(const std::string& name, const std::string& text) {
        const auto p = installation().path() / name;
        // Binary mode keeps each "\n" as written, so the parser sees exactly the given text.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // program() is read only while lock() is held, and the guard lives until the value is
    // returned.
    int resets() {
        auto l = lock();
        return program().resets();
    }
};

TEST_F(Image, TwoRecordsBurnTwoWords) {
    // A nonzero value is set first so the check below shows that a download resets it to -1.
    device().LastGainExponent = 5;
    const auto path = file("two.txt", "R1B23 0005\nR1B24 0001\n");
    ASSERT_EQ(device().DownloadEEImage(path.c_str()), 1) << device().ErrorText;
    EXPECT_EQ(eeprom(0x1B23, 2), (Words{5, 1}));
    EXPECT_EQ(device().LastGainExponent, -1);
    // The expected order is: the helper block goes to 0x1000; job words go to 0x13F0 to 0x13F7,
    // with 0x1B23 as the start address and 2 as the count; the image goes to 0x1400, which is also
    // written to 0x13F7. Then register 5 is pointed at the helper, the program waits for a break,
    // reads back 0x13F5, 0x13F9 and 0x13F8, and the final register write resets the DSP.
    EXPECT_EQ(br.lines({"BrWritePRAMWordBuf", "BrWritePRAMBlock", "BrPutReg", "BrWaitForBreak", "BrReadPRAMWord"}),
              (Lines{// the helper
                     "BrWritePRAMBlock(0x1000, 5, 34) = 1",
                     // its job
                     "BrWritePRAMWordBuf(0x13F0, 1, 0) = 1", "BrWritePRAMWordBuf(0x13F1, 0x1B23, 0) = 1",
                     "BrWritePRAMWordBuf(0x13F2, 2, 0) = 1", "BrWritePRAMWordBuf(0x13F3, 6, 0) = 1",
                     "BrWritePRAMWordBuf(0x13F4, 0, 0) = 1", "BrWritePRAMWordBuf(0x13F6, 0, 0) = 1",
                     "BrWritePRAMWordBuf(0x13F7, 0x1400, 1) = 1",
                     // the image, the start, the answers
                     "BrWritePRAMBlock(0x1400, 2, 5) = 1", "BrPutReg(5, 0x1000) = 1", "BrPutReg(4, 0) = 1",
                     "BrWaitForBreak(0x3A98, 1) = 1", "BrReadPRAMWord(0x13F5, 0) = 1", "BrReadPRAMWord(0x13F9, 6) = 1",
                     "BrReadPRAMWord(0x13F8, 6) = 1",
                     // the reset
                     "BrPutReg(5, 149) = 1"}));
    // The four idles are counted apart because they are not in the filter above.
    EXPECT_EQ(br.calls("BrSendIdle").size(), 4u);
    EXPECT_EQ(resets(), 1);
    auto l = lock();
    EXPECT_TRUE(chip().running);
}

// Every case must fail with 0x722 before any PRAM block is written, so the EEPROM is unchanged and
// no reset happens. The 8192-record case is refused while 8191 records are accepted in a later
// test. "R10000" is a fifth hex digit past 0xFFFF.
TEST_F(Image, BadImagesAreRefusedBeforeAnythingIsBurnt) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a gap", "R1B23 0005\nR1B25 0001\n"},
        {"another first letter", "X1B23 0005\nR1B24 0001\n"},
        {"no record", "\n"},
        {"a record after the end", "R1B23 0005\nR1B24 0001\n\nR1B25 0002\n"},
        {"a record after a short one", "R1B23 0005\nR1B24\nR1B25 0002\n"},
        {"past the last address", "RFFFF 0001\nR10000 0002\n"},
        {"8192 words", imageText(0x0100, 8192)},
    };
    const Words before = eeprom(0x1B23, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is cleared per case, so the empty-BrWritePRAMBlock check covers only that
        // case.
        br.clear();
        EXPECT_EQ(device().DownloadEEImage(file("bad.txt", c.text).c_str()), 0);
        EXPECT_EQ(device().ErrorNr, 0x722);
        EXPECT_EQ(device().ErrorText, "Error program file syntax");
        EXPECT_TRUE(br.calls("BrWritePRAMBlock").empty());
        EXPECT_EQ(eeprom(0x1B23, 3), before);
    }
    EXPECT_EQ(resets(), 0);
}

// The empty line ends the image, so the hand-written line after it is never parsed. A path that
// does not exist gives 0x720.
TEST_F(Image, AnImageEndsAtItsFirstLineWithoutARecord) {
    ASSERT_EQ(device().DownloadEEImage(file("notes.txt", "R1B23 0005\nR1B24 0001\n\n; written by hand\n").c_str()), 1)
        << device().ErrorText;
    EXPECT_EQ(eeprom(0x1B23, 2), (Words{5, 1}));
    EXPECT_EQ(device().DownloadEEImage((installation().path() / "absent.txt").c_str()), 0);
    EXPECT_EQ(device().ErrorNr, 0x720);
    EXPECT_EQ(device().ErrorText, "Error program file not found");
}

// DownloadEEImage takes a long argument as image text and a short one as a path. The 8191 records
// are burnt directly, while the two-record text is looked up as a file and not found (0x720).
TEST_F(Image, ALongTextIsTheImageAShortOneAFileName) {
    const std::string text = imageText(0x0100, 8191);
    ASSERT_EQ(device().DownloadEEImage(text.c_str()), 1) << device().ErrorText;
    const Words burnt = eeprom(0x0100, 8191);
    EXPECT_EQ(burnt[0], 1);
    // 8190 * 5 + 1 = 40951 fits in 16 bits, so the cast keeps the value.
    EXPECT_EQ(burnt[8190], static_cast<uint16_t>(8190 * 5 + 1));
    const std::string shortText = "R1B23 0005\nR1B24 0001\n";
    EXPECT_EQ(device().DownloadEEImage(shortText.c_str()), 0);
    EXPECT_EQ(device().ErrorNr, 0x720);
}

// Each checksum fault maps to its own error number and text, and each failure resets the DSP once
// more, so the reset count rises by one per case.
TEST_F(Image, ChecksumDisagreementsFailAndResetTheDsp) {
    const struct {
        Fault fault;
        int error;
        const char* text;
    } cases[] = {
        {Fault::DspSum, 0x737, "Error Verify writing DSP"},
        {Fault::EepromSum, 0x738, "Error Verify writing EEPROM"},
        {Fault::BothSums, 0x739, "Error Verify wr.DSP & wr.EEPROM"},
    };
    const auto path = file("two.txt", "R1F10 0005\nR1F11 0001\n");
    int expectedResets = 0;
    for (const auto& c : cases) {
        {
            auto l = lock();
            program().checksumFault = c.fault;
        }
        EXPECT_EQ(device().DownloadEEImage(path.c_str()), 0);
        EXPECT_EQ(device().ErrorNr, c.error);
        EXPECT_EQ(device().ErrorText, c.text);
        EXPECT_EQ(resets(), ++expectedResets);
    }
    {
        auto l = lock();
        program().checksumFault = Fault::None;
        // With checksums agreeing, a wrong acknowledgement fails the download with 0x736 and still
        // resets.
        program().wrongAck = true;
    }
    EXPECT_EQ(device().DownloadEEImage(path.c_str()), 0);
    EXPECT_EQ(device().ErrorNr, 0x736);
    EXPECT_EQ(resets(), ++expectedResets);
}

TEST_F(Image, AMissingOrUnsafeHelperFailsAfterTheStop) {
    const auto helper = installation().path() / "EEhelper_LM2.o";
    const auto image = file("two.txt", "R1F10 0005\nR1F11 0001\n");
    // Mode 0664 makes the helper group-writable, and the download then refuses it with 0x720.
    ASSERT_EQ(::chmod(helper.c_str(), 0664), 0);
    EXPECT_EQ(device().DownloadEEImage(image.c_str()), 0);
    EXPECT_EQ(device().ErrorNr, 0x720);
    std::filesystem::remove(helper);
    std::string target(600, 'x');
    EXPECT_EQ(device().DumpEEPROM(target.data(), 0x1F00, 0x1F04), 0);
    EXPECT_EQ(device().ErrorNr, 0x720);
    // Both failures stop the DSP before finding the helper unusable. Nothing is written, and the
    // chip is left stopped with no restart.
    EXPECT_EQ(br.calls("BrBreakSafeStopDSP").size(), 2u);
    EXPECT_TRUE(br.calls("BrWritePRAMBlock").empty());
    auto l = lock();
    EXPECT_FALSE(chip().running);
}

// A file dump ends each record with "\n", while a buffer dump ends it with "\r\n", which is 12
// characters per word.
TEST_F(Image, DumpToAFileAndToABuffer) {
    const auto path = installation().path() / "dump.txt";
    ASSERT_EQ(device().DumpEEPROM(const_cast<char*>(path.c_str()), 0x1F00, 0x1F04), 1) << device().ErrorText;
    const std::string lines = "R1F00 5354\nR1F01 414E\nR1F02 442D\nR1F03 494E\nR1F04 3031\n";
    EXPECT_EQ(read(path), lines);
    // A successful dump resets the DSP once.
    EXPECT_EQ(resets(), 1);

    std::string buffer(512, 'x');
    ASSERT_EQ(device().DumpEEPROM(buffer.data(), 0x1F00, 0x1F04), 1) << device().ErrorText;
    EXPECT_EQ(std::string(buffer.c_str()), "R1F00 5354\r\nR1F01 414E\r\nR1F02 442D\r\nR1F03 494E\r\nR1F04 3031\r\n");

    // The buffer must be longer than 12 characters a word: 43 words need more than 516.
    br.clear();
    // 0x1F00 to 0x1F2A is 43 words; 43 × 12 = 516 characters plus the terminating NUL needs 517.
    // So 516 is refused with 0x704 before the DSP is stopped, and 517 succeeds with the NUL at
    // index 516.
    std::string shortBuffer(516, 'x');
    EXPECT_EQ(device().DumpEEPROM(shortBuffer.data(), 0x1F00, 0x1F2A), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    EXPECT_TRUE(br.calls("BrBreakSafeStopDSP").empty());
    std::string longBuffer(517, 'x');
    EXPECT_EQ(device().DumpEEPROM(longBuffer.data(), 0x1F00, 0x1F2A), 1);
    EXPECT_EQ(longBuffer.find('\0'), 516u);
}

// Reversed bounds and the full 0x0000 to 0x1FFF range (8192 words) are both refused with 0x704
// before the DSP is stopped.
TEST_F(Image, DumpRangesAreCheckedBeforeTheDevice) {
    std::string target = (installation().path() / "dump.txt").string();
    for (auto [start, end] : {std::pair<uint16_t, uint16_t>{0x1F04, 0x1F00}, {0x0000, 0x1FFF}}) {
        EXPECT_EQ(device().DumpEEPROM(target.data(), start, end), 0);
        EXPECT_EQ(device().ErrorNr, 0x704);
    }
    EXPECT_TRUE(br.calls("BrBreakSafeStopDSP").empty());
    std::string text;
    ASSERT_EQ(device().DumpEEPROMText(text, 0x0001, 0x1FFF), 1) << device().ErrorText;  // 8191 words
    // 8191 words of 12 characters each give 98292 characters.
    EXPECT_EQ(text.size(), 8191u * 12);

    // A file that cannot be made: 0 with no error number.
    target = (installation().path() / "missing" / "dump.txt").string();
    EXPECT_EQ(device().DumpEEPROM(target.data(), 0x1F00, 0x1F00), 0);
    EXPECT_EQ(device().ErrorNr, 0);
    EXPECT_EQ(device().ErrorText, "Unknown Error");
}

// A dump is written in image format, so downloading it back restores words that were zeroed in
// between.
TEST_F(Image, ADumpReadsBackAsAnImage) {
    const auto path = installation().path() / "product.txt";
    ASSERT_EQ(device().DumpEEPROMFile(path, 0x1F05, 0x1F0E), 1) << device().ErrorText;
    const Words before = eeprom(0x1F05, 10);
    {
        auto l = lock();
        // The ten words are 0x1F05 to 0x1F0E, the range dumped above.
        for (int i = 0; i < 10; ++i) chip().eeprom[0x1F05 + i] = 0;
    }
    ASSERT_EQ(device().DownloadEEImageFile(path), 1) << device().ErrorText;
    EXPECT_EQ(eeprom(0x1F05, 10), before);
}

// A dump reports a DSP checksum fault as 0x737, and a wrong acknowledgement as 0x735 rather than
// the download's 0x736. Both reset the DSP, which gives two resets.
TEST_F(Image, DumpChecksumsAndAnswersAreVerified) {
    std::string text;
    {
        auto l = lock();
        program().checksumFault = Fault::DspSum;
    }
    EXPECT_EQ(device().DumpEEPROMText(text, 0x1F00, 0x1F04), 0);
    EXPECT_EQ(device().ErrorNr, 0x737);
    {
        auto l = lock();
        program().checksumFault = Fault::None;
        program().wrongAck = true;
    }
    EXPECT_EQ(device().DumpEEPROMText(text, 0x1F00, 0x1F04), 0);
    EXPECT_EQ(device().ErrorNr, 0x735);
    EXPECT_EQ(resets(), 2);
    // The missing break is injected before wrongAck is cleared, so the third dump fails for that
    // reason alone, and the reset count stays at 2.
    injectNoBreak();
    {
        auto l = lock();
        program().wrongAck = false;
    }
    EXPECT_EQ(device().DumpEEPROMText(text, 0x1F00, 0x1F04), 0);
    EXPECT_EQ(device().ErrorNr, 0x735);
    EXPECT_EQ(resets(), 2);  // no break: no reset
}

}  // namespace
