// sigwork::AlgComp: the device-algorithm object of one instrument side (one per ear). It holds
// the fitting model of a 14-channel compressor with 4 bands and reaches the running instrument
// DSP program through the register-11 mailbox, its EEPROM routines and the EEPROM helper.
//
// Every operation returns 1 for success and 0 for failure, with the error number and text in
// ErrorNr and ErrorText (Program).
//
//   sigwork::AlgComp right(1);
//   right.SelectHardware(sigwork::kRs232);
//   uint16_t serial[5];
//   if (!right.DSPReadEEBlock(0x1F00, 5, serial)) report(right.ErrorText);
//
// This header is the one place of the class. Members come in groups, one source file each:
//   alg_comp.cpp       construction and destruction;
//   mailbox.cpp        mailbox words and blocks, the DSP routine call, RestartDSP, EEPROM blocks;
//   eeprom_save.cpp    copies into the EEPROM, saving, reset, mutes and setting switch;
//   eeprom_image.cpp   EEPROM image download and EEPROM dump through the helper;
// the compression model (thresholds, gains, curves, filters, model gain) and the per-setting,
// factory-setting and system controls join as further groups, on the fields below and the
// protected helpers (ensureRunning, stopDsp, restartIfRunning, callRoutine, memoryCode).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sigwork/program.h"

namespace sigwork {

// A biquad section as the DSP receives it: On (0.0 off, 1.0 on), then b2/2, b1/2, b0/2, -a2/2,
// -a1/2 of the section normalised to a0 = 1, each quantised to Q1.15.
using FilterSection = std::array<double, 6>;

class __attribute__((visibility("default"))) AlgComp : public Program {
public:
    static constexpr int kChannels = 14;
    static constexpr int kBands = 4;

    // ear: 0 left, 1 right. Touches no instrument.
    explicit AlgComp(int ear);
    AlgComp();
    ~AlgComp() override;

    // ---- mailbox (the DSP must run; mem 'P', 'X' or 'Y'; count 1..4095) ----
    // value receives the word read in every case (meaningless after a failure).
    int DSPReadWord(char mem, uint16_t address, uint16_t& value);
    int DSPWriteWord(char mem, uint16_t address, uint16_t value);
    // Up to five attempts with recovery; values must hold count words.
    int DSPReadBlock(char mem, uint16_t address, int count, std::span<uint16_t> values);
    // One attempt.
    int DSPWriteBlock(char mem, uint16_t address, int count, std::span<const uint16_t> values);
    // Restarts a stopped DSP at "PC_jump_in_for_init_setting".
    int RestartDSP();

    // ---- EEPROM blocks through "EEPROM_Proc" (count 1 up to the length of "EEPROM_Buffer") ----
    int DSPReadEEBlock(uint16_t eeAddress, int count, std::span<uint16_t> values);
    int DSPWriteEEBlock(uint16_t eeAddress, int count, std::span<const uint16_t> values);

    // ---- copies into the EEPROM, saving and device control ----
    // count words of mem:dspAddress to the EEPROM at eeAddress. stopFirst: stop the DSP and
    // restart it afterwards when it was running; else the caller has stopped it.
    int CopyToEE(char mem, uint16_t dspAddress, int count, uint16_t eeAddress, int checksumRequest, bool stopFirst);
    // "EEPROM_Copy_inside" in direction 0 or 1.
    int Copy_inside_EE(int direction, int checksumRequest, bool stopFirst);
    // The same copy as CopyToEE, asked of the running program through the mailbox.
    int CopyToEE_Restricted(char mem, uint16_t dspAddress, int count, uint16_t eeAddress, int checksumRequest);
    // RAM setting RAMsetting (1..5) with its gain table into EEPROM slot EEPROMsetting (1..5).
    int SaveSetting(int RAMsetting, int EEPROMsetting);
    int SaveSystem();
    int SaveCalibration();
    // Runs the DSP program from its reset entry.
    int ResetDSP();
    int Mute1();
    int Mute2();
    int Unmute1();
    int Unmute2();
    // Setting SettingNr (1..5) becomes the active one.
    int SettingSwitch(int SettingNr);

    // ---- EEPROM image download and dump (through the EEPROM helper) ----
    // A text of 512 characters or more is the image itself, a shorter one the image file's name.
    int DownloadEEImage(const char* image);
    int DownloadEEImageFile(const std::filesystem::path& file);
    int DownloadEEImageText(std::string_view text);
    // EEPROM words start..end (at most 8191). A target whose current string is 512 characters
    // or more is a buffer that receives the dump text (it must be longer than 12 characters a
    // word); a shorter one is the name of the file to write.
    int DumpEEPROM(char* target, uint16_t start, uint16_t end);
    int DumpEEPROMFile(const std::filesystem::path& file, uint16_t start, uint16_t end);
    // Lines "R%.4X %.4X\r\n", one a word.
    int DumpEEPROMText(std::string& text, uint16_t start, uint16_t end);

    // ---- the model, fields in this order ----
    int ChannelNr = kChannels;
    int BandsNr = kBands;
    int SystemShapeSize = 32;
    int ActivatorLevel = 50;
    double Gains50[kChannels] = {};
    double Gains80[kChannels] = {};
    double CompSlopes[kChannels] = {};
    double ExpSlopes[kChannels] = {};
    double ExpTresholds[kChannels] = {};
    double CompTresholds[kChannels] = {};
    double InfCTresholds[kChannels] = {};
    double BandGains50[kBands] = {};
    double BandGains80[kBands] = {};
    double BandCompSlopes[kBands] = {};
    double BandExpSlopes[kBands] = {};
    double BandExpTresholds[kBands] = {};
    double BandCompTresholds[kBands] = {};
    double BandInfCTresholds[kBands] = {};
    int ChannelChanged[kChannels] = {};
    int BandsChanged = 1;
    int LCFiltFreq = -1;
    int HCFiltFreq = -1;
    int PeakFiltFCentral = -1;
    int PeakGain = -1;
    double PeakFiltQ = 0.0;
    FilterSection LowCutCoefs = {};
    FilterSection HighCutCoefs = {};
    FilterSection PeakCoefs = {};
    int LowCutChanged = 0;
    int HighCutChanged = 0;
    int PeakChanged = 0;
    // Gain exponent of the last complete per-channel curve transfer; -1 forces a complete one.
    int LastGainExponent = -1;
    int BandsBoundFreq[kBands - 1] = {};
    int BandChannelCount[kBands] = {};
    // Distance in DSP words between the segments "SETTING1" and "SETTING2".
    uint16_t SettingOffset = 0;
    int ChannelUpperFreq[kChannels] = {};

protected:
    // 0, 1, 2 for 'P', 'X', 'Y'; -1 for any other letter.
    static int memoryCode(char mem);
    // Stops and restarts the DSP first when it may not run the program (RestartPending).
    int ensureRunning();
    // Stops the DSP, keeping a pending break; wasStopped tells how it was before. Marks
    // RestartPending until the program runs again: a stop outside this helper must do the same.
    int stopDsp(int& wasStopped);
    // RestartDSP unless the DSP was stopped before stopDsp.
    int restartIfRunning(int wasStopped);
    // Runs the routine at the DSP variable name until it breaks: k idles, a break wait of waitMs;
    // no break records noBreakError.
    int callRoutine(std::string_view name, int idles, int waitMs, int noBreakError);

private:
    void pacing();
    int readAttempt(int code, uint16_t address, int count, std::span<uint16_t> values);
    int writeVariables(std::span<const std::pair<const char*, uint16_t>> values);
    int eepromBuffer(int count, size_t words, uint16_t& address, char& mem);
    int runEepromProc(int error);
    int hostRequest(uint16_t request, int firstPauseMs, int secondPauseMs);
    // FindSegment; a segment the map lacks records 0x742 with its name.
    int locateSegment(std::string_view name, uint16_t& start, int& len, char& mem);
    int saveSegments(std::span<const std::pair<const char*, const char*>> pairs);
    int startImageJob();
    int loadHelper();
    int runHelper(bool write, uint16_t first, uint16_t count, std::span<const uint16_t> image);
    int downloadImage(std::istream& in);
    int readDump(uint16_t start, uint16_t end, std::vector<uint16_t>& words);
};

}  // namespace sigwork
