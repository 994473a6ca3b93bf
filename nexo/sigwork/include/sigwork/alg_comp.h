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
// The compression model: setters store and mark, transfers send what is marked.
//
//   sigwork::AlgComp left(0);
//   const double g50[4] = {20, 25, 30, 25}, g80[4] = {10, 15, 15, 12};
//   left.SetGains5080_Bands(g50, g80);        // no device access
//   left.SetLowCutFilter(1, 500);
//   left.TransmitIGCurveBands(1);             // band curves, mask and filters into setting 1
//   double gain = 0;
//   left.GetGain(1000, 65, 0, gain);          // the model's gain, no device access
//
// This header is the one place of the class. Members come in groups, one source file each:
//   alg_comp.cpp       construction and destruction;
//   mailbox.cpp        mailbox words and blocks, the DSP routine call, RestartDSP, EEPROM blocks;
//   eeprom_save.cpp    copies into the EEPROM, saving, reset, mutes and setting switch;
//   eeprom_image.cpp   EEPROM image download and EEPROM dump through the helper;
//   model.cpp          thresholds, expansion ratios, gains, band boundaries (no device access);
//   curves.cpp         gain curve transfers, system shape, calibration, attack and release, levels;
//   filters.cpp        filter designs and transfer, directional microphone, model gain;
// the per-setting, factory-setting and system controls join as further groups, on the fields
// below and the protected helpers (ensureRunning, stopDsp, restartIfRunning, callRoutine,
// memoryCode, acceptSetting, settingAddress).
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
    static constexpr int kShapePoints = 32;

    // Values per channel (14) or per band (4); a getter fills its span.
    using ChannelValues = std::span<const double, kChannels>;
    using ChannelOut = std::span<double, kChannels>;
    using BandValues = std::span<const double, kBands>;
    using BandOut = std::span<double, kBands>;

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

    // ---- the compression model (no device access) ----
    // A setter checks every entry first (each value finite and within its rule, else 0x743 and
    // nothing stored), then stores only the entries that differ and marks them: ChannelChanged
    // per channel, BandsChanged for the band forms. Getters always give 1.
    // Thresholds in dB input level: 30 <= expansion <= compression <= inf-compression <= 100; the
    // single-kind setters compare with the stored thresholds of the other kinds.
    int SetThresholds(ChannelValues exp, ChannelValues comp, ChannelValues infc);
    int SetExpTresholds(ChannelValues knees);
    int SetCompTresholds(ChannelValues knees);
    int SetInfCTresholds(ChannelValues knees);
    int GetExpTresholds(ChannelOut knees) const;
    int GetCompTresholds(ChannelOut knees) const;
    int GetInfCTresholds(ChannelOut knees) const;
    int SetThresholds_Bands(BandValues exp, BandValues comp, BandValues infc);
    int SetExpTresholds_Bands(BandValues knees);
    int SetCompTresholds_Bands(BandValues knees);
    int SetInfCTresholds_Bands(BandValues knees);
    int GetExpTresholds_Bands(BandOut knees) const;
    int GetCompTresholds_Bands(BandOut knees) const;
    int GetInfCTresholds_Bands(BandOut knees) const;
    // Expansion ratios, at least 1 (stored as the expansion slope, ratio - 1).
    int SetExpRatio(ChannelValues er);
    int SetExpRatio_Bands(BandValues er);
    int GetExpRatio(ChannelOut er) const;
    int GetExpRatio_Bands(BandOut er) const;
    // Gains in dB at 50 and 80 dB input (vals50 >= vals80); the compression slope follows.
    int SetGains5080(ChannelValues vals50, ChannelValues vals80);
    int SetGains5080_Bands(BandValues vals50, BandValues vals80);
    // Gain at 50 dB input and the output/input slope cr (<= 1) of the compression region.
    int SetGains50CR(ChannelValues vals50, ChannelValues cr);
    int SetGains50CR_Bands(BandValues vals50, BandValues cr);
    int GetGains5080(ChannelOut val50, ChannelOut val80) const;
    int GetGains5080_Bands(BandOut val50, BandOut val80) const;
    // Inf-compression thresholds where the output reaches 105 dB (at most 105), less att (0..18 dB).
    int CalcInfCTresholds(ChannelValues att);
    int CalcInfCTresholds_Bands(BandValues att);
    // Band boundaries: the first channel of bands 1..3, 1 <= Freq[0] < Freq[1] < Freq[2] <= 13.
    // Always marks the bands.
    int SetIGCurveBandsFreq(std::span<const int, kBands - 1> Freq);
    int ReadIGCurveBandsFreq(std::span<int, kBands - 1> Freq) const;

    // ---- gain curves and tables of the instrument (setting 1..5, else 0x743 before any access) ----
    // The 14 channel curves into the setting: all of them with their exponent when onlyChanged is
    // 0 or the exponent changed, else only the runs of marked channels.
    int TransmitIGCurve(int setting, int onlyChanged);
    // When the bands are marked: their exponent, the four band curve commands and the boundary
    // mask; then the marked filters, and after them a stop and restart of the DSP.
    int TransmitIGCurveBands(int setting);
    // The channel model (and, for the band form, the boundaries and the band model) from the
    // setting's curves; clears the marks it rebuilt.
    int ReadIGCurve(int setting);
    int ReadIGCurveBands(int setting);
    // System shape of calibration curve 1..4, 32 points in dB.
    int SetSystemShape(std::span<const int, kShapePoints> shape, int curve);
    int GetSystemShape(std::span<int, kShapePoints> shape, int curve);
    // Input calibration of curve 1..4, whole dB per channel.
    int Calibrate(std::span<const int, kChannels> calibration, int curve);
    int ReadInputCalibration(std::span<int, kChannels> calibration, int curve);
    // Attack and release times per channel; a time below 1 is raised to 1, also in the arrays.
    int SetAttackReleaseTime(int setting, std::span<int, kChannels> attack, std::span<int, kChannels> release);
    // A zero coefficient reads as the largest time.
    int ReadAttackReleaseTime(int setting, std::span<int, kChannels> attack, std::span<int, kChannels> release);
    // The current level of each channel, whole dB.
    int GetPowers(std::span<float, kChannels> powers);

    // ---- filters (designed here, sent by the next TransmitIGCurveBands into its setting) ----
    // The setting argument is not used. A design equal to the stored one marks nothing.
    // Low-cut 0..2000 Hz (0: off), high-cut 2000..8000 Hz (8000: off), peaking 0..8000 Hz
    // (0: off) with q 0.25..25 and gain -40..20 dB.
    int SetLowCutFilter(int setting, int frequency);
    int SetHighCutFilter(int setting, int frequency);
    int SetPeakingFilter(int setting, int frequency, double q, int gain);
    // The three filters of the setting into the model, and their parameters; clears the marks.
    int ReadFilterParameter(int setting, int& lowCut, int& highCut, int& peakFrequency, double& peakQ, int& peakGain);
    // The directional microphone variables of the setting ("Zoom1", "Delay1"/"Mixer1"/"Mixer2",
    // "AllPass01"/"DirMicStep"/"ActivatorLevel"), then a stop and restart of the DSP.
    int SetDirectiveHearing(int setting, int directional, int zoom, double mixer1, double mixer2, int delayValue);
    // The model's gain in dB at Freq (0..8000 Hz) and input level ILevel (27..107 dB), output
    // limited to 107 - 3 * agctr dB (agctr 0..8), filters included. Copies every band's values
    // over its channels (marks untouched); no device access, no allocation.
    int GetGain(double Freq, double ILevel, int agctr, double& Gain);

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
    // 1 for a setting 1..5, else 0 with 0x743.
    int acceptSetting(int setting);
    // The address of a per-setting variable for setting (its setting-1 address given).
    uint16_t settingAddress(uint16_t address, int setting) const;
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
    // The fixed-point word of value with I integer and F fraction bits, and back.
    static uint16_t dec2iq(double value, int I, int F);
    static double iq2dec(uint16_t word, int I, int F);
    // The gain in dB of a filter section at frequency.
    static double FilterGain(const FilterSection& section, double frequency);

    void pacing();
    // FindDSPVar; a variable shorter than minLength records 0x741.
    int findVariable(std::string_view name, int minLength, uint16_t& address, char& mem);
    // "Gainfunction_Parameters1" of the setting (its 84 words required).
    int locateGainRecords(int setting, uint16_t& address, char& mem);
    int readChannelCurves(int setting);
    int sendBandCurves(int setting);
    int transferFilters(int setting);
    int transferFilter(int setting, std::string_view name, std::string_view maskName, std::span<const uint16_t> block);
    // BrBreakSafeStopDSP, then RestartDSP.
    int stopAndRestart();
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
