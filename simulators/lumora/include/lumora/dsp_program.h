// lumora::DspProgram: the instrument DSP program behind a simulated Lumora chip, as the host
// library sees it. While the DSP runs it serves the register-11 mailbox; started at one of its
// entries it runs an EEPROM routine, restarts, resets, or runs the EEPROM helper job; its EEPROM
// is Chip::eeprom.
//
//   lumora::Chip chip;
//   lumora::DspProgram program(chip);   // hooks itself in, writes the default instrument, boots
//   lumora::PtyPeer peer(chip);
//   ... host work ...
//   auto lock = peer.lock();
//   EXPECT_EQ(program.activeSetting(), 3);
//
// Mailbox (words the host loads into R11 while the DSP runs):
//   0x1000+n address code w1..wn   write n words (code 0 P, 1 X, 2 Y)
//   0x2000+n address code          read n words; the replies go out on the next n R11 reads
//   0x3000+(s-1)*0x100+(c-1)*0x10+f  r1..r6   band curve: the record goes to every channel
//                                  f..f+c-1 of setting s, at Y:0x063D + (s-1)*0x100 + 6*ch
//   0x800B req 0x800A              mute 1 (0x8000), unmute 1 (0x8001), mute 2 (0x8002),
//                                  unmute 2 (0x8003)
//   0x8002 alone                   restricted copy: the EEPROM write of the transfer block,
//                                  X:0x00F6 := 1 when done, EEPROM_Ack := 0 on success
//   0x8004..0x8008                 setting 1..5 becomes the active one
// The parser starts afresh when the DSP stops or starts; a read command drops unread replies.
// Words that fit nowhere are counted as stray.
//
// Entries (the PC when the DSP starts):
//   P:0x2010 EEPROM_Proc         EEPROM_R_W 0: EEPROM -> EEPROM_Buffer; 1: source block ->
//                                EEPROM, only with Write_Enable 6 (else Ack 0); a checksum
//                                request puts the block's 16-bit sum into the word after it;
//                                Ack 1 on success; stops at its break.
//   P:0x2095 EEPROM_Copy_inside  direction 1: factory list n -> working list, 0: working list ->
//                                factory list n, n the index in word 0 of the RAM ID list.
//   P:0x1300                     restart (re-initialisation); counted.
//   P:0x0095                     reset: with Y:0x800A = 0 the RAM is booted from the EEPROM's
//                                working list and ID list; otherwise only logged.
//   P:0x1000                     with the helper loaded (break word, then the signature): the
//                                helper job of the transfer block at P:0x13F0, buffer P:0x1400;
//                                stops at its first word.
// Any other PC: the program's main loop (mailbox served).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "lumora/chip.h"

namespace lumora {

// Addresses of the program, equal to those of the DSP map shipped with the host library.
namespace dsp {
inline constexpr uint16_t kTransferBlock = 0x2000;  // P: EEPROM_R_W .. EEPROM_Start_Addr
inline constexpr uint16_t kCopyDirection = 0x2008;  // P: EEPROM_R_W_DIRECTION
inline constexpr uint16_t kEepromProc = 0x2010;
inline constexpr uint16_t kEepromProcBreak = 0x2080;  // inside the routine: the next word is no entry
inline constexpr uint16_t kCopyInside = 0x2095;
inline constexpr uint16_t kCopyInsideBreak = 0x2100;
inline constexpr uint16_t kEepromBuffer = 0x216B;
inline constexpr int kEepromBufferWords = 2560;
inline constexpr uint16_t kRestartEntry = 0x1300;
inline constexpr uint16_t kResetEntry = 0x0095;
inline constexpr uint16_t kBootFlag = 0x800A;       // Y
inline constexpr uint16_t kCopyDone = 0x00F6;       // X
inline constexpr uint16_t kHelperEntry = 0x1000;
inline constexpr uint16_t kHelperBlock = 0x13F0;    // P: the helper's ten job words
inline constexpr uint16_t kIdList = 0x0A95;         // Y: index, then eight IDs
inline constexpr uint16_t kGainRecords = 0x063D;    // Y, setting 1
inline constexpr uint16_t kSettingStride = 0x100;
inline constexpr uint16_t kEeIdList = 0x1B23;
inline constexpr uint16_t kEeWorkingList = 0x1B2D;
inline constexpr int kParamListWords = 0x3D3;
inline constexpr uint16_t kEeFactoryList1 = 0x2168;
inline constexpr uint16_t kEeSerialNumber = 0x1F00;
inline constexpr uint16_t kEeProductData = 0x1F05;
// The words after the break word that mark the stand-in EEPROM helper (ASCII "VFEEHELP").
inline constexpr std::array<uint16_t, 4> kHelperSignature = {0x5646, 0x4545, 0x4845, 0x4C50};
}  // namespace dsp

// One area of the EEPROM that the reset boots into RAM; a spare word follows it in the EEPROM.
struct BootArea {
    char memory;      // 'X' or 'Y'
    uint16_t ram;     // first RAM address
    uint16_t words;
    uint16_t eeprom;  // first EEPROM address
};

// The ID list, the system table, the volume tables, the five settings with their gain tables and
// the four calibration tables.
const std::vector<BootArea>& bootAreas();

class DspProgram : public ProgramHook {
public:
    enum class Routine { EepromProc, CopyInside, Helper, RestrictedCopy };
    // How the helper's checksums disagree: a buffer word corrupted before the burn (DSP and
    // EEPROM sums agree, the host's does not), an EEPROM word that reads back wrong, or both.
    enum class ChecksumFault { None, DspSum, EepromSum, BothSums };

    // Hooks itself into the chip, writes defaultEeprom() into Chip::eeprom and boots.
    explicit DspProgram(Chip& chip);
    ~DspProgram() override;
    DspProgram(const DspProgram&) = delete;
    DspProgram& operator=(const DspProgram&) = delete;

    // The default instrument, stand-in values: working list and ID list (index 1, IDs 2, 1, 3,
    // 4 for lists 1..4, 0 for 5..8), eight factory lists that differ from each other, serial
    // number and product data; unused words 0xFFFF.
    static std::vector<uint16_t> defaultEeprom();
    // The stand-in serial number and product data of defaultEeprom().
    static std::array<uint16_t, 5> defaultSerialNumber();
    static std::array<uint16_t, 10> defaultProductData();

    // What the reset entry does: RAM from the EEPROM's boot areas, program words restored,
    // mutes off, setting 1 active.
    void boot();

    void started(Chip& chip) override;
    void stopped(Chip& chip) override;
    void latchWritten(Chip& chip, uint16_t word) override;
    void resultRead(Chip& chip) override;

    // Inspection (hold the chip's transport lock).
    bool mute1() const { return mute1_; }
    bool mute2() const { return mute2_; }
    int activeSetting() const { return setting_; }
    // Every word taken from R11 while the DSP ran.
    const std::vector<uint16_t>& mailboxLog() const { return log_; }
    void clearMailboxLog() { log_.clear(); }
    int resets() const { return resets_; }
    int restarts() const { return restarts_; }
    int routines(Routine r) const { return routineRuns_[static_cast<int>(r)]; }
    int strayWords() const { return stray_; }
    // Notes on what the program did not do (a reset without the boot flag cleared, a start at
    // P:0x1000 without the helper, a routine refused).
    const std::vector<std::string>& notes() const { return notes_; }

    // Injections; each stays until cleared.
    bool noBreak = false;        // routines and the helper halt short of their break (no 'B')
    int noBreakOnRun = 0;        // only the n-th routine or helper run from now on does so
    bool wrongAck = false;       // routines and restricted copy answer failure and do nothing; the
                                 // helper does its job and answers failure
    ChecksumFault checksumFault = ChecksumFault::None;
    bool unfinishedCopy = false; // the restricted copy leaves X:0x00F6 at 0 and does nothing
    int dropReplyWord = 0;       // the n-th reply word from now on is lost (the latch keeps its word)

private:
    enum class State { Idle, Address, Code, Data, Band, Request, RequestClose };
    void resetParser();
    void take(uint16_t word);
    void command(uint16_t word);
    void request(uint16_t word);
    void stray();
    uint16_t& memory(int code, uint16_t address);
    void writeProgramImage();
    bool breaksThisRun();
    // Stops at the break at breakAddress, or, when the run does not break, halts inside.
    void finishRoutine(uint16_t breakAddress, bool breaks);
    void eepromProc();
    void copyInside();
    bool eepromWrite();
    void helperJob();
    void restrictedCopy();
    uint16_t& ee(uint32_t address);

    Chip& chip_;
    bool mute1_ = false, mute2_ = false;
    int setting_ = 1;
    std::vector<uint16_t> log_;
    int resets_ = 0, restarts_ = 0, stray_ = 0;
    std::array<int, 4> routineRuns_{};
    std::vector<std::string> notes_;
    // Parser.
    State state_ = State::Idle;
    uint16_t command_ = 0;
    uint16_t address_ = 0;
    int code_ = 0;
    int left_ = 0;
    std::vector<uint16_t> band_;
    uint16_t request_ = 0;
    std::deque<uint16_t> replies_;
};

}  // namespace lumora
