// EEPROM image download and EEPROM dump through the EEPROM helper program, which the host loads
// into the stopped DSP and runs on a job of ten program words.
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <vel/com/activation.h>
#include <vel/paths.h>

#include "image_text.h"
#include "sigwork/alg_comp.h"

namespace sigwork {

namespace {

// Loaded from the program folder by loadHelper for every download and dump.
constexpr const char* kHelperName = "EEhelper_LM2.o";
constexpr int kLoadBlockWords = 200;
// Register numbers for BrPutReg: the program counter is set to kHelperEntry and the status
// register is cleared before the helper runs.
constexpr int kProgramCounter = 5;
constexpr int kStatusRegister = 4;
constexpr uint16_t kHelperEntry = 0x1000;
// The helper's job: read/write flag, first address, count, write-enable opcode, checksum
// request, acknowledge, memory bank, buffer, EEPROM checksum, DSP checksum.
constexpr uint16_t kJobRw = 0x13F0, kJobFirst = 0x13F1, kJobCount = 0x13F2, kJobWriteEnable = 0x13F3,
                   kJobChecksum = 0x13F4, kJobAck = 0x13F5, kJobBank = 0x13F6, kJobBuffer = 0x13F7,
                   kJobEepromSum = 0x13F8, kJobDspSum = 0x13F9;
// The download image is written here before the run, and the dump is read back from here after it.
constexpr uint16_t kHelperBuffer = 0x1400;
constexpr uint16_t kWriteEnableOpcode = 6;
// BrSendIdle calls made after starting the helper and before waiting up to kHelperBreakMs for its
// break.
constexpr int kDownloadIdles = 4;
constexpr int kDumpIdles = 8;
constexpr int kHelperBreakMs = 15000;
constexpr size_t kTextLimit = 512;  // shorter texts are file names
constexpr size_t kDumpLineChars = 12;

// A wrapping 16-bit sum, so 0xFFFF + 0x0002 gives 0x0001; it is compared with the helper's DSP
// checksum after a dump.
uint16_t sum16(std::span<const uint16_t> words) {
    uint16_t s = 0;
    for (uint16_t w : words) s = static_cast<uint16_t>(s + w);
    return s;
}

}  // namespace

// The first steps of both jobs: connection, DSP stopped (a pending break kept), no error.
int AlgComp::startImageJob() {
    if (!setUpConnection()) return 0;
    RestartPending = true;
    if (!Br().BrBreakSafeStopDSP()) return brFailure();
    // Clearing ErrorNr here lets loadHelper judge its load loop by ErrorNr alone.
    ErrorNr = 0;
    return 1;
}

// The helper comes from the program folder, and only when it is safe to run.
int AlgComp::loadHelper() {
    const std::filesystem::path path = vel::programPath(kHelperName);
    std::ifstream in;
    // The file is opened only for a non-empty path that checkModulePath accepts; otherwise the
    // result is kErrProgramMissing.
    if (!path.empty() && SUCCEEDED(vel::checkModulePath(path))) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        SetErrorString(kErrProgramMissing);
        return 0;
    }
    LoadRecords records(in);
    std::array<uint16_t, kLoadBlockWords> block{};
    // TransferBlock repeats until it returns 0, at the end or on an error; ErrorNr tells which of
    // the two.
    while (TransferBlock(records, block, kLoadBlockWords)) {
    }
    return ErrorNr == 0;
}

int AlgComp::runHelper(bool write, uint16_t first, uint16_t count, std::span<const uint16_t> image) {
    if (!loadHelper()) return 0;
    const BrCalls& br = Br();
    std::vector<std::pair<uint16_t, uint16_t>> job = {{kJobRw, write ? 1 : 0}, {kJobFirst, first}, {kJobCount, count}};
    if (write) job.emplace_back(kJobWriteEnable, kWriteEnableOpcode);
    // The acknowledge and both checksums are not part of the job; the helper fills them, and the
    // caller reads them after the break.
    job.insert(job.end(), {{kJobChecksum, 0}, {kJobBank, 0}, {kJobBuffer, kHelperBuffer}});
    for (size_t i = 0; i < job.size(); ++i)
        if (!br.BrWritePRAMWordBuf(job[i].first, job[i].second, i + 1 == job.size() ? 1 : 0)) return brFailure();
    if (write && !br.BrWritePRAMBlock(kHelperBuffer, count, image.data())) {
        SetErrorString(kErrWriteRam);
        return 0;
    }
    // The entry point, a cleared status register, breaks enabled, then the run; brFailure reports
    // any failure.
    if (!br.BrPutReg(kProgramCounter, kHelperEntry) || !br.BrPutReg(kStatusRegister, 0) || !br.BrBreakEnable() ||
        !runDsp(false))
        return brFailure();
    const int idles = write ? kDownloadIdles : kDumpIdles;
    for (int i = 0; i < idles; ++i)
        if (!br.BrSendIdle()) return brFailure();
    int gotBreak = 0;
    if (!br.BrWaitForBreak(kHelperBreakMs, &gotBreak)) return brFailure();
    // No break within the timeout means the helper did not finish, reported as an EEPROM write or
    // read error according to the direction.
    if (!gotBreak) {
        SetErrorString(write ? kErrWriteEeprom : kErrReadEeprom);
        return 0;
    }
    return 1;
}

int AlgComp::DownloadEEImage(const char* image) {
    if (!image) {
        SetErrorString(kErrParameter);
        return 0;
    }
    const std::string_view text(image);
    // A text under 512 characters is taken as a path, and a longer one as the image itself.
    if (text.size() < kTextLimit) return DownloadEEImageFile(std::filesystem::path(text));
    return DownloadEEImageText(text);
}

int AlgComp::DownloadEEImageFile(const std::filesystem::path& file) {
    if (!startImageJob()) return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        SetErrorString(kErrProgramMissing);
        return 0;
    }
    return downloadImage(in);
}

int AlgComp::DownloadEEImageText(std::string_view text) {
    if (!startImageJob()) return 0;
    std::istringstream in{std::string(text)};
    return downloadImage(in);
}

int AlgComp::downloadImage(std::istream& in) {
    detail::EepromImage image;
    if (const int e = detail::readEepromImage(in, image)) {
        SetErrorString(e);
        return 0;
    }
    // The word count is narrowed to 16 bits for the job's count word.
    const auto count = static_cast<uint16_t>(image.words.size());
    if (!runHelper(true, image.first, count, image.words)) return 0;
    const BrCalls& br = Br();
    uint16_t ack = 0, dspSum = 0, eepromSum = 0;
    if (!br.BrReadPRAMWord(kJobAck, &ack) || !br.BrReadPRAMWord(kJobDspSum, &dspSum) ||
        !br.BrReadPRAMWord(kJobEepromSum, &eepromSum))
        return brFailure();
    // Success needs a zero acknowledge and a DSP checksum equal to both the image's checksum and
    // the EEPROM checksum.
    if (ack == 0 && dspSum == image.checksum && dspSum == eepromSum) {
        ResetDSP();
        // The next curve transfer sends everything.
        LastGainExponent = -1;
        return 1;
    }
    int error = kErrWriteEeprom;
    // A DSP checksum matching neither gives kErrVerifyBoth, one that misses only the EEPROM sum
    // gives kErrVerifyEeprom, and one that misses only the image checksum gives kErrVerifyDsp;
    // with all three equal, the nonzero acknowledge leaves kErrWriteEeprom.
    if (dspSum != eepromSum && dspSum != image.checksum)
        error = kErrVerifyBoth;
    else if (dspSum != eepromSum)
        error = kErrVerifyEeprom;
    else if (dspSum != image.checksum)
        error = kErrVerifyDsp;
    // The DSP is reset on both outcomes once the checksums are read.
    ResetDSP();
    SetErrorString(error);
    return 0;
}

int AlgComp::readDump(uint16_t start, uint16_t end, std::vector<uint16_t>& words) {
    // Checked before the DSP is stopped; start 0x10 and end 0x1F give 16 words.
    if (end < start || end - start + 1 > static_cast<int>(detail::kMaxImageWords)) {
        SetErrorString(kErrParameter);
        return 0;
    }
    const auto count = static_cast<uint16_t>(end - start + 1);
    words.assign(count, 0);
    if (!startImageJob() || !runHelper(false, start, count, {})) return 0;
    const BrCalls& br = Br();
    uint16_t ack = 0, dspSum = 0;
    if (!br.BrReadPRAMWord(kJobAck, &ack) || !br.BrReadPRAMWord(kJobDspSum, &dspSum) ||
        !br.BrReadPRAMBlock(kHelperBuffer, count, words.data()))
        return brFailure();
    // The reset comes before the acknowledge and checksum are judged, so a rejected dump still
    // leaves the DSP reset; the link failures above return without it.
    ResetDSP();
    if (ack != 0) {
        SetErrorString(kErrReadEeprom);
        return 0;
    }
    if (dspSum != sum16(words)) {
        SetErrorString(kErrVerifyDsp);
        return 0;
    }
    return 1;
}

int AlgComp::DumpEEPROM(char* target, uint16_t start, uint16_t end) {
    if (!target) {
        SetErrorString(kErrParameter);
        return 0;
    }
    const size_t length = std::strlen(target);
    if (length < kTextLimit) return DumpEEPROMFile(std::filesystem::path(std::string_view(target, length)), start, end);
    // The buffer must take every line and the closing zero.
    if (end >= start && length <= kDumpLineChars * (static_cast<size_t>(end - start) + 1)) {
        SetErrorString(kErrParameter);
        return 0;
    }
    std::string text;
    if (!DumpEEPROMText(text, start, end)) return 0;
    // The text and its closing zero are copied over the caller's string, whose length is the only
    // bound.
    std::memcpy(target, text.c_str(), text.size() + 1);
    return 1;
}

int AlgComp::DumpEEPROMFile(const std::filesystem::path& file, uint16_t start, uint16_t end) {
    std::vector<uint16_t> words;
    if (!readDump(start, end, words)) return 0;
    // The file is opened only after the read succeeded, so a failed dump leaves an existing file
    // untouched; a failure to open, write or flush gives kErrUnknown.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string text = detail::dumpText(start, words, "\n");
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
        SetErrorString(kErrUnknown);
        return 0;
    }
    return 1;
}

int AlgComp::DumpEEPROMText(std::string& text, uint16_t start, uint16_t end) {
    std::vector<uint16_t> words;
    if (!readDump(start, end, words)) return 0;
    // Text results use CR LF line ends, while files use LF.
    text = detail::dumpText(start, words, "\r\n");
    return 1;
}

}  // namespace sigwork
