/*
 * Acts as the program running on the DSP chip. It fills the chip's EEPROM with a default image and
 * copies the boot areas into X and Y RAM. Once installed as the chip's hook, it parses words
 * written to the mailbox latch and runs the EEPROM, copy and helper routines when the chip starts
 * at their entry addresses. The EEPROM image, the table from bootAreas and boot() share one
 * layout, so each area's words and the 16-bit sum after them must sit where all three expect.
 * Mailbox words drive a state machine kept in state_, command_, address_, code_ and left_, and
 * replies queue in replies_ and leave one per result read. Routines answer through the transfer
 * block or the helper block in P memory, and each ends either at a break or halted, as
 * breaksThisRun decides.
 */
#include "lumora/dsp_program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumora {

namespace {

// Word that finishRoutine and writeProgramImage put at a routine's break address so the chip stops
// there.
constexpr uint16_t kBreakWord = 0x0022;
// ee() reduces every EEPROM address modulo this, so no transfer can index past the image.
constexpr uint16_t kEepromWords = static_cast<uint16_t>(Chip::kEepromWords);

// Offsets of the EEPROM transfer block.
enum Block { kRw, kAddress, kCounter, kWriteEnable, kChecksum, kAck, kBank, kStart };
// Offsets of the helper's job words.
enum HelperWord { kHRw, kHFirst, kHCount, kHWriteEnable, kHChecksum, kHAck, kHBank, kHBuffer, kHEeSum, kHDspSum };

// The write-enable word in the transfer block or helper job must equal this before any EEPROM
// write happens.
constexpr uint16_t kWriteEnableOpcode = 6;

// Adds the words modulo 65536; this is the checksum stored after each area and reported by the
// helper. Example: 0xFFFF + 0x0002 gives 0x0001.
uint16_t sum16(const uint16_t* words, size_t n) {
    uint16_t s = 0;
    for (size_t i = 0; i < n; ++i) s = static_cast<uint16_t>(s + words[i]);
    return s;
}

std::string hex4(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(v));
    return b;
}

// Stand-in contents of the RAM areas of one setting (32 words at Y:0x0600 + stride).
std::vector<uint16_t> standInSetting(int n) {
    // Words 7–13, 14–23 and 24–30 take the three filter tables below, and words 0 and 3–6 stay
    // zero; setting n = 3 gets PreAmp0 2 and PreAmp1 0x20.
    std::vector<uint16_t> w(32, 0);
    w[1] = static_cast<uint16_t>(n - 1);          // PreAmp0
    w[2] = static_cast<uint16_t>(0x10 * (n - 1)); // PreAmp1
    // Low-cut filter off (0 Hz), peaking filter off, high-cut filter off (8000 Hz).
    const uint16_t lowCut[] = {0, 0x4000, 0x8000, 0x4000, 0xC000, 0x7FFF, 0};
    const uint16_t peaking[] = {0, 0x4000, 0x8000, 0x4000, 0xC000, 0x7FFF, 0, 0, 0x0000, 0x3F80};
    const uint16_t highCut[] = {0, 0x4000, 0x7FFF, 0x4000, 0xC000, 0x8000, 8000};
    for (int i = 0; i < 7; ++i) w[7 + i] = lowCut[i];
    for (int i = 0; i < 10; ++i) w[14 + i] = peaking[i];
    for (int i = 0; i < 7; ++i) w[24 + i] = highCut[i];
    w[31] = 0x0910;  // band boundaries at channels 4, 8 and 11
    return w;
}

// The gain table of a setting (113 words): attack and release, gain exponent, 14 records.
std::vector<uint16_t> standInGainTable() {
    // Words 0–27 share one value, word 28 is 3, and words 29–112 hold 14 copies of the six-word
    // record, since 29 + 6 * 14 = 113 fills the table exactly.
    std::vector<uint16_t> w(113, 0);
    for (int i = 0; i < 28; ++i) w[i] = 0x3FFF;  // attack 8 ms, release 20 ms
    w[28] = 3;
    const uint16_t record[] = {0x0100, 0xBFF0, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0};
    for (int ch = 0; ch < 14; ++ch)
        for (int k = 0; k < 6; ++k) w[29 + 6 * ch + k] = record[k];
    return w;
}

std::vector<uint16_t> standInSystem() {
    // The words not set here (2, 4, 8, 10 and 14–31) stay zero; defaultEeprom later overwrites
    // word 2 in each factory list.
    std::vector<uint16_t> w(32, 0);
    w[0] = 5;       // settings offered
    w[1] = 0x0040;  // power-on delay
    w[3] = 0x0080;  // battery threshold
    w[5] = 12;      // beep 1000 Hz
    w[6] = 0x11E8;  // beep level middle
    w[7] = 1;       // beep on
    w[9] = 4;       // volume range -6..+6 dB
    w[11] = 0x00C0;
    w[12] = 0x0040;
    w[13] = 0x7FFF; // external volume level 0 dB
    return w;
}

std::vector<uint16_t> standInVolumeTables() {
    // Entry i is 32767 scaled by a gain of (0.8 i − 12) dB and truncated: i = 15 gives 0 dB and
    // 32767, and i = 0 gives −12 dB and 8230; word 16 repeats the top entry.
    std::vector<uint16_t> w(18, 0);
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint16_t>(std::trunc(32767.0 * std::pow(10.0, (i * 6.0 / 7.5 - 12.0) / 20.0)));
    w[16] = w[15];
    w[17] = 1;
    return w;
}

std::vector<uint16_t> standInCalibration() {
    // Words 0–14 stay zero.
    std::vector<uint16_t> w(47, 0);
    for (int i = 15; i < 47; ++i) w[i] = 0x7FFF;  // flat system shape, exponent 0
    return w;
}

}  // namespace

// Builds the table once and returns the same static vector on every call. defaultEeprom indexes it
// by position: 0 is the id list, 1 the X table, 2 the Y:0180 table, 3 + 2k and 4 + 2k the two
// areas of setting k for k = 0..4, and 13–16 the four calibration areas.
const std::vector<BootArea>& bootAreas() {
    static const std::vector<BootArea> areas = [] {
        std::vector<BootArea> a;
        a.push_back({'Y', dsp::kIdList, 9, dsp::kEeIdList});
        a.push_back({'X', 0x06A0, 32, 0x1B2D});
        a.push_back({'Y', 0x0180, 18, 0x1B4E});
        for (int n = 0; n < 5; ++n) {
            // Each setting takes 0x93 = 147 EEPROM words: 32 words and their sum, then the
            // 113-word gain table at ee + 33 and its sum. Setting n = 1 starts at 0x1BF4.
            const uint16_t ee = static_cast<uint16_t>(0x1B61 + n * 0x93);
            a.push_back({'Y', static_cast<uint16_t>(0x0600 + n * dsp::kSettingStride), 32, ee});
            a.push_back({'Y', static_cast<uint16_t>(0x0620 + n * dsp::kSettingStride), 113, static_cast<uint16_t>(ee + 33)});
        }
        // Calibration areas lie 0x100 apart in Y and 0x30 = 48 apart in EEPROM, which is room for
        // 47 words and a sum.
        for (int c = 0; c < 4; ++c)
            a.push_back({'Y', static_cast<uint16_t>(0x0691 + c * 0x100), 47, static_cast<uint16_t>(0x1E40 + c * 0x30)});
        return a;
    }();
    return areas;
}

std::array<uint16_t, 5> DspProgram::defaultSerialNumber() { return {0x5354, 0x414E, 0x442D, 0x494E, 0x3031}; }

std::array<uint16_t, 10> DspProgram::defaultProductData() {
    return {0x0001, 0x0203, 0x0405, 0x0607, 0x0809, 0x0A0B, 0x0C0D, 0x0E0F, 0x1011, 0x1213};
}

std::vector<uint16_t> DspProgram::defaultEeprom() {
    // Words that no area or list writes keep 0xFFFF.
    std::vector<uint16_t> ee(Chip::kEepromWords, 0xFFFF);
    // Writes the words at the area's EEPROM address and their sum16 right after them, so an area
    // takes words.size() + 1 EEPROM words.
    auto place = [&](const BootArea& area, const std::vector<uint16_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) ee[area.eeprom + i] = words[i];
        ee[area.eeprom + words.size()] = sum16(words.data(), words.size());
    };
    const auto& areas = bootAreas();
    place(areas[0], {1, 2, 1, 3, 4, 0, 0, 0, 0});
    place(areas[1], standInSystem());
    place(areas[2], standInVolumeTables());
    // Setting n lands in boot areas 1 + 2n and 2 + 2n: areas 3 and 4 for n = 1, up to 11 and 12
    // for n = 5.
    for (int n = 1; n <= 5; ++n) {
        place(areas[1 + 2 * n], standInSetting(n));
        place(areas[2 + 2 * n], standInGainTable());
    }
    for (int c = 0; c < 4; ++c) place(areas[13 + c], standInCalibration());
    // Factory list n: the working list with PreAmp0 of every setting at n - 1 and the system
    // table's spare word at n, sums kept.
    for (int n = 1; n <= 8; ++n) {
        // Each factory list starts as a copy of the working list, so every place call above must
        // already have run.
        std::vector<uint16_t> list(ee.begin() + dsp::kEeWorkingList, ee.begin() + dsp::kEeWorkingList + dsp::kParamListWords);
        auto patch = [&](const BootArea& area, int offset, uint16_t value) {
            // base is the area's offset inside the list, so the area and its sum must fall within
            // the kParamListWords copied words; the sum is recomputed after each patch so the list
            // still checks.
            const size_t base = area.eeprom - dsp::kEeWorkingList;
            list[base + offset] = value;
            list[base + area.words] = sum16(&list[base], area.words);
        };
        // Example n = 3: word 2 of the system table becomes 3, PreAmp0 of settings 1–5 becomes 2,
        // and the list is written at kEeFactoryList1 + 2 * kParamListWords.
        patch(areas[1], 2, static_cast<uint16_t>(n));
        for (int s = 1; s <= 5; ++s) patch(areas[1 + 2 * s], 1, static_cast<uint16_t>(n - 1));
        std::copy(list.begin(), list.end(), ee.begin() + dsp::kEeFactoryList1 + (n - 1) * dsp::kParamListWords);
    }
    // Serial number and product data go in as raw words with no sum after them.
    const auto serial = defaultSerialNumber();
    std::copy(serial.begin(), serial.end(), ee.begin() + dsp::kEeSerialNumber);
    const auto product = defaultProductData();
    std::copy(product.begin(), product.end(), ee.begin() + dsp::kEeProductData);
    return ee;
}

// The image is loaded and booted before the hook is set, so the chip only calls into a booted
// program.
DspProgram::DspProgram(Chip& chip) : chip_(chip) {
    chip_.eeprom = defaultEeprom();
    boot();
    chip_.hook = this;
}

// Clears the hook only if it still points here, leaving a hook installed later by other code
// alone.
DspProgram::~DspProgram() {
    if (chip_.hook == this) chip_.hook = nullptr;
}

void DspProgram::writeProgramImage() {
    chip_.P[dsp::kEepromProcBreak] = kBreakWord;
    chip_.P[dsp::kCopyInsideBreak] = kBreakWord;
}

// Copies area.words from each area but not its stored sum. RAM therefore reflects the EEPROM at
// the moment of the boot, including anything the routines wrote before a reset.
void DspProgram::boot() {
    for (const BootArea& area : bootAreas()) {
        auto& ram = area.memory == 'X' ? chip_.X : chip_.Y;
        for (uint16_t i = 0; i < area.words; ++i) ram[area.ram + i] = chip_.eeprom[area.eeprom + i];
    }
    writeProgramImage();
    mute1_ = mute2_ = false;
    setting_ = 1;
    resetParser();
}

// A transfer that runs past the last EEPROM word continues at word 0.
uint16_t& DspProgram::ee(uint32_t address) { return chip_.eeprom[address % kEepromWords]; }

// Code 0 selects P, 1 selects X and any other value Y, so callers check code <= 2 themselves
// before using the result.
uint16_t& DspProgram::memory(int code, uint16_t address) {
    switch (code) {
    case 0: return chip_.P[address];
    case 1: return chip_.X[address];
    default: return chip_.Y[address];
    }
}

// ---- mailbox ----

void DspProgram::resetParser() {
    // Queued replies and partial band words are dropped, so an unread answer is lost when the chip
    // stops or starts.
    state_ = State::Idle;
    left_ = 0;
    band_.clear();
    replies_.clear();
}

// Counts the word and returns to Idle; band_ is emptied by the next band command.
void DspProgram::stray() {
    ++stray_;
    state_ = State::Idle;
}

// Every word is logged before parsing, including words that turn out stray.
void DspProgram::latchWritten(Chip&, uint16_t word) {
    log_.push_back(word);
    take(word);
}

// Command words: 0x1nnn writes and 0x2nnn reads n words, and each is followed by an address and a
// memory code. 0x3scf takes six band words, and 0x800B takes a request word and then a closing
// word.
void DspProgram::take(uint16_t word) {
    switch (state_) {
    case State::Idle:
        command(word);
        return;
    case State::Address:
        address_ = word;
        state_ = State::Code;
        return;
    case State::Code:
        code_ = word;
        // A read queues all n words at once: 0x2003 with address 0x0100 and code 1 queues
        // X:0100–0102, and addresses wrap within 16 bits. A code above 2 queues n zeros and counts
        // one stray.
        if ((command_ & 0xF000) == 0x2000) {
            replies_.clear();
            for (int i = 0; i < (command_ & 0x0FFF); ++i)
                replies_.push_back(code_ <= 2 ? memory(code_, static_cast<uint16_t>(address_ + i)) : 0);
            if (code_ > 2) ++stray_;
            state_ = State::Idle;
        } else {
            left_ = command_ & 0x0FFF;
            state_ = State::Data;
        }
        return;
    case State::Data: {
        // i counts words already written: for 0x1003 the first data word arrives with left_ = 3
        // and goes to address_ + 0.
        const int i = (command_ & 0x0FFF) - left_;
        // With a code above 2 the data words are consumed but not stored, and one stray is counted
        // after the last.
        if (code_ <= 2) memory(code_, static_cast<uint16_t>(address_ + i)) = word;
        if (--left_ == 0) {
            if (code_ > 2) ++stray_;
            state_ = State::Idle;
        }
        return;
    }
    case State::Band: {
        band_.push_back(word);
        if (band_.size() < 6) return;
        // Example 0x3215: setting 2, count 1 + 1 = 2, first channel 5, so channels 5 and 6 each
        // receive the six words.
        const int s = (command_ >> 8) & 0xF, c = ((command_ >> 4) & 0xF) + 1, f = command_ & 0xF;
        for (int ch = f; ch < f + c; ++ch)
            for (int k = 0; k < 6; ++k)
                chip_.Y[dsp::kGainRecords + s * dsp::kSettingStride + 6 * ch + k] = band_[k];
        band_.clear();
        state_ = State::Idle;
        return;
    }
    case State::Request:
        // Only 0x8000–0x8003 are accepted here; they set or clear the two mute flags once 0x800A
        // closes the request.
        if (word >= 0x8000 && word <= 0x8003) {
            request_ = word;
            state_ = State::RequestClose;
        } else {
            stray();
        }
        return;
    case State::RequestClose:
        if (word != 0x800A) {
            stray();
            return;
        }
        switch (request_) {
        case 0x8000: mute1_ = true; break;
        case 0x8001: mute1_ = false; break;
        case 0x8002: mute2_ = true; break;
        case 0x8003: mute2_ = false; break;
        }
        state_ = State::Idle;
        return;
    }
}

void DspProgram::command(uint16_t word) {
    command_ = word;
    // n is the low 12 bits; a read or write of zero words counts as stray.
    const int n = word & 0x0FFF;
    switch (word & 0xF000) {
    case 0x1000:
    case 0x2000:
        if (n == 0) return stray();
        state_ = State::Address;
        return;
    case 0x3000: {
        const int s = (word >> 8) & 0xF, c = ((word >> 4) & 0xF) + 1, f = word & 0xF;
        // Rejects settings above 4 and channel ranges that pass channel 13, since f + c must stay
        // at or below 14.
        if (s > 4 || f + c > 14) return stray();
        band_.clear();
        state_ = State::Band;
        return;
    }
    case 0x8000:
        request(word);
        return;
    default:
        stray();
    }
}

void DspProgram::request(uint16_t word) {
    // Outside a 0x800B request, 0x8002 runs restrictedCopy at once, while inside one it sets
    // mute2. 0x8004–0x8008 select settings 1–5.
    if (word == 0x800B) {
        state_ = State::Request;
    } else if (word == 0x8002) {
        restrictedCopy();
    } else if (word >= 0x8004 && word <= 0x8008) {
        setting_ = word - 0x8003;
    } else {
        stray();
    }
}

void DspProgram::resultRead(Chip& chip) {
    // Each result read hands out one queued word; with none queued the latch keeps its value.
    if (replies_.empty()) return;
    const uint16_t w = replies_.front();
    replies_.pop_front();
    // dropReplyWord counts down per read: on the read where it reaches zero the word leaves the
    // queue but is not latched. With 2, the first reply is latched and the second dropped.
    if (dropReplyWord > 0 && --dropReplyWord == 0) return;
    chip.latch() = w;
}

// ---- entries and routines ----

void DspProgram::stopped(Chip&) { resetParser(); }

// The parser is reset on every start, then the program counter picks the routine; any other start
// address does nothing more.
void DspProgram::started(Chip& chip) {
    resetParser();
    switch (chip.pc()) {
    case dsp::kEepromProc:
        eepromProc();
        return;
    case dsp::kCopyInside:
        copyInside();
        return;
    case dsp::kRestartEntry:
        ++restarts_;
        return;
    case dsp::kResetEntry:
        ++resets_;
        // A reset boots again only when Y:kBootFlag is zero; otherwise RAM stays as it is and a
        // note is logged.
        if (chip.Y[dsp::kBootFlag] == 0)
            boot();
        else
            notes_.push_back("reset with Y:800A = " + hex4(chip.Y[dsp::kBootFlag]) + ": no boot");
        return;
    case dsp::kHelperEntry: {
        // The helper runs only if P holds the break word at the entry followed by every word of
        // kHelperSignature.
        bool helper = chip.P[dsp::kHelperEntry] == kBreakWord;
        for (size_t i = 0; helper && i < dsp::kHelperSignature.size(); ++i)
            helper = chip.P[dsp::kHelperEntry + 1 + i] == dsp::kHelperSignature[i];
        if (helper)
            helperJob();
        else
            notes_.push_back("start at P:1000 without the helper");
        return;
    }
    default:
        return;
    }
}

bool DspProgram::breaksThisRun() {
    // noBreakOnRun counts runs down: the run on which it reaches zero skips the break, and later
    // runs follow noBreak. Example: with 1, the current run skips it.
    if (noBreakOnRun > 0 && --noBreakOnRun == 0) return false;
    return !noBreak;
}

// Without a break, the chip halts with pc past the routine's entry: the break address itself, or
// for the helper the word after its break word and signature. With a break, the break word is
// written again before the chip is told to stop there.
void DspProgram::finishRoutine(uint16_t breakAddress, bool breaks) {
    if (!breaks) {
        // Stopped inside the routine, past its entry: a later run goes on in the main loop.
        chip_.pc() = breakAddress == dsp::kHelperEntry
                         ? static_cast<uint16_t>(dsp::kHelperEntry + 1 + dsp::kHelperSignature.size())
                         : breakAddress;
        chip_.halt();
        return;
    }
    chip_.P[breakAddress] = kBreakWord;  // the routine's own code ends with the break
    chip_.stopAtBreak(breakAddress);
}

bool DspProgram::eepromWrite() {
    uint16_t* block = &chip_.P[dsp::kTransferBlock];
    // Refuses unless the write-enable word is 6 and the memory code is 0–2, logging a note and
    // leaving the EEPROM untouched.
    if (block[kWriteEnable] != kWriteEnableOpcode) {
        notes_.push_back("EEPROM write without the write-enable opcode");
        return false;
    }
    const int code = block[kBank];
    if (code > 2) {
        notes_.push_back("EEPROM write from memory code " + std::to_string(code));
        return false;
    }
    const uint16_t first = block[kAddress], count = block[kCounter], start = block[kStart];
    const bool checksum = block[kChecksum] != 0;
    uint16_t sum = 0;
    // Copies count words starting at start in the chosen memory to the EEPROM starting at first,
    // with both addresses wrapping. A count of 0 writes no data but still stores a zero sum when a
    // checksum is asked for.
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t w = memory(code, static_cast<uint16_t>(start + i));
        ee(first + i) = w;
        sum = static_cast<uint16_t>(sum + w);
    }
    // The sum goes in the word right after the data.
    if (checksum) ee(first + count) = sum;
    return true;
}

void DspProgram::eepromProc() {
    ++routineRuns_[static_cast<int>(Routine::EepromProc)];
    uint16_t* block = &chip_.P[dsp::kTransferBlock];
    // A run that does not break returns before touching the block, so kAck keeps its old value.
    if (!breaksThisRun()) return finishRoutine(dsp::kEepromProcBreak, false);
    bool ok = false;
    if (!wrongAck) {
        if (block[kRw] == 0) {
            const uint16_t count = block[kCounter];
            // A read longer than the P buffer is refused and leaves the buffer as it was.
            if (count <= dsp::kEepromBufferWords) {
                for (uint16_t i = 0; i < count; ++i) chip_.P[dsp::kEepromBuffer + i] = ee(block[kAddress] + i);
                ok = true;
            } else {
                notes_.push_back("EEPROM read of " + std::to_string(count) + " words refused");
            }
        } else if (block[kRw] == 1) {
            ok = eepromWrite();
        }
    }
    // kAck is 1 only on success; wrongAck or a kRw other than 0 and 1 answers 0.
    block[kAck] = ok ? 1 : 0;
    finishRoutine(dsp::kEepromProcBreak, true);
}

void DspProgram::copyInside() {
    ++routineRuns_[static_cast<int>(Routine::CopyInside)];
    if (!breaksThisRun()) return finishRoutine(dsp::kCopyInsideBreak, false);
    uint16_t* block = &chip_.P[dsp::kTransferBlock];
    const int n = chip_.Y[dsp::kIdList];
    const uint16_t direction = chip_.P[dsp::kCopyDirection];
    bool ok = false;
    // The index is the first word of the id list in Y. With wrongAck the copy is skipped, no note
    // is logged and kAck is 0.
    if (!wrongAck && n >= 1 && n <= 8 && direction <= 1) {
        // Example n = 2, direction 1: the factory list at kEeFactoryList1 + kParamListWords
        // overwrites the working list; direction 0 copies the other way.
        const uint32_t factory = dsp::kEeFactoryList1 + static_cast<uint32_t>(n - 1) * dsp::kParamListWords;
        const uint32_t from = direction == 1 ? factory : dsp::kEeWorkingList;
        const uint32_t to = direction == 1 ? dsp::kEeWorkingList : factory;
        for (int i = 0; i < dsp::kParamListWords; ++i) ee(to + i) = ee(from + i);
        ok = true;
    } else if (!wrongAck) {
        notes_.push_back("copy inside with index " + std::to_string(n) + ", direction " + std::to_string(direction));
    }
    block[kAck] = ok ? 1 : 0;
    finishRoutine(dsp::kCopyInsideBreak, true);
}

void DspProgram::restrictedCopy() {
    ++routineRuns_[static_cast<int>(Routine::RestrictedCopy)];
    uint16_t* block = &chip_.P[dsp::kTransferBlock];
    // kCopyDone is cleared first and set only at the end, so with unfinishedCopy it stays 0 and
    // kAck keeps its old value.
    chip_.X[dsp::kCopyDone] = 0;
    if (unfinishedCopy) return;
    // Here 0 is the success answer.
    if (wrongAck || block[kRw] != 1 || !eepromWrite())
        block[kAck] = 1;
    else
        block[kAck] = 0;
    chip_.X[dsp::kCopyDone] = 1;
}

void DspProgram::helperJob() {
    ++routineRuns_[static_cast<int>(Routine::Helper)];
    if (!breaksThisRun()) return finishRoutine(dsp::kHelperEntry, false);
    uint16_t* job = &chip_.P[dsp::kHelperBlock];
    // The job words sit at P:kHelperBlock, and the buffer they name also lies in P memory.
    const uint16_t first = job[kHFirst], count = job[kHCount], buffer = job[kHBuffer];
    uint16_t* data = &chip_.P[buffer];
    // The sum is taken in 32 bits so a buffer near the top of P cannot wrap past the check.
    const bool fits = buffer + static_cast<uint32_t>(count) <= Chip::kMemoryWords;
    // Refuses with kAck 1 and nothing moved when the bank is not 0, the buffer passes the end of
    // P, a write lacks the enable word, or kHRw is above 1.
    if (job[kHBank] != 0 || !fits || (job[kHRw] == 1 && job[kHWriteEnable] != kWriteEnableOpcode) || job[kHRw] > 1) {
        job[kHAck] = 1;
        return finishRoutine(dsp::kHelperEntry, true);
    }
    // On a write, DspSum alone raises the first buffer word by one before the copy. Both sums then
    // agree, but the EEPROM receives a value that differs from the one in the job.
    const bool bufferFault = checksumFault == ChecksumFault::DspSum || checksumFault == ChecksumFault::BothSums;
    const bool eepromFault = checksumFault == ChecksumFault::EepromSum || checksumFault == ChecksumFault::BothSums;
    if (job[kHRw] == 1) {
        if (bufferFault && count > 0) ++data[0];
        for (uint16_t i = 0; i < count; ++i) ee(first + i) = data[i];
        // EepromSum raises the last written EEPROM word by one, so kHEeSum ends up one above
        // kHDspSum.
        if (eepromFault && count > 0) ++ee(first + count - 1);
        uint16_t eeSum = 0;
        for (uint16_t i = 0; i < count; ++i) eeSum = static_cast<uint16_t>(eeSum + ee(first + i));
        job[kHEeSum] = eeSum;
        job[kHDspSum] = sum16(data, count);
    } else {
        for (uint16_t i = 0; i < count; ++i) data[i] = ee(first + i);
        // On a read, any checksumFault setting other than none reports the buffer sum one too
        // high.
        job[kHDspSum] = static_cast<uint16_t>(sum16(data, count) + (bufferFault || eepromFault ? 1 : 0));
    }
    // A wrong answer comes with the job done and its checksums.
    job[kHAck] = wrongAck ? 1 : 0;
    finishRoutine(dsp::kHelperEntry, true);
}

}  // namespace lumora
