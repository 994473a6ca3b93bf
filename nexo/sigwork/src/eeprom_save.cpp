// Copies of DSP memory into the EEPROM, the three saves built on them, the reset and the host
// requests to the running program (mutes, setting switch).
#include <string>
#include <utility>

#include "sigwork/alg_comp.h"

namespace sigwork {

namespace {

// Register that the restricted copy request, every host request and each setting switch are
// written to with BrPutReg.
constexpr int kMailbox = 11;
// Register that ResetDSP loads with kResetEntry after stopping the DSP and clearing the boot flag,
// before it runs the DSP again.
constexpr int kProgramCounter = 5;
constexpr uint16_t kWriteEnableOpcode = 6;
// Idle count and break time that CopyToEE and Copy_inside_EE pass to callRoutine for their EEPROM
// routine.
constexpr int kCopyIdles = 8;
constexpr int kCopyBreakMs = 2000;
constexpr uint16_t kRestrictedCopyRequest = 0x8002;
// A fixed wait after the restricted copy request; the done flag is read only once, after this
// wait.
constexpr int kRestrictedCopyMs = 4000;
constexpr uint16_t kCopyDone = 0x00F6;  // X: 1 when the restricted copy has finished
constexpr uint16_t kBootFlag = 0x800A;  // Y: cleared before a reset boots the program
constexpr uint16_t kResetEntry = 0x0095;
constexpr int kResetMs = 2000;
constexpr uint16_t kOpenRequest = 0x800B, kCloseRequest = 0x800A;
constexpr uint16_t kMute1 = 0x8000, kUnmute1 = 0x8001, kMute2 = 0x8002, kUnmute2 = 0x8003;
// Setting n is sent as kSettingRequest + n, so setting 1 gives 0x8004 and setting 5 gives 0x8008.
constexpr uint16_t kSettingRequest = 0x8003;  // + n: setting n
constexpr int kSettingSwitchMs = 130;
// Upper bound for the RAM and EEPROM setting numbers in SaveSetting and for SettingSwitch, which
// all count from 1.
constexpr int kSettings = 5;

}  // namespace

// The copy is driven through the program's own variables: seven job words go in one by one,
// EEPROM_Proc runs the copy, and EEPROM_Ack must then read 1. An unknown memory letter (memoryCode
// below 0) fails with kErrParameter before the DSP is touched. With stopFirst the DSP is stopped
// around the copy and restarted only if it was running before; callers that already stopped it
// pass false.
int AlgComp::CopyToEE(char mem, uint16_t dspAddress, int count, uint16_t eeAddress, int checksumRequest,
                      bool stopFirst) {
    const int code = memoryCode(mem);
    if (code < 0) {
        SetErrorString(kErrParameter);
        return 0;
    }
    int wasStopped = 1;
    if (stopFirst && !stopDsp(wasStopped)) return 0;
    // The job words are written in this order, each as a single word; a checksum request other
    // than 0 is sent as 1.
    const std::pair<const char*, uint16_t> job[] = {
        {"EEPROM_Write_Enable", kWriteEnableOpcode},
        {"EEPROM_R_W", 1},
        {"EEPROM_Address", eeAddress},
        {"EEPROM_Mem_Bank", static_cast<uint16_t>(code)},
        {"EEPROM_Start_Addr", dspAddress},
        {"EEPROM_Counter", static_cast<uint16_t>(count)},
        {"EEPROM_Checksum_Request", static_cast<uint16_t>(checksumRequest != 0 ? 1 : 0)},
    };
    int ok = 1;
    // The first variable that cannot be written ends the loop, and the routine is then not called.
    for (const auto& [name, value] : job) {
        if (!(ok = PSetDSPVar(name, std::span<const uint16_t>(&value, 1), false))) break;
    }
    if (ok) ok = callRoutine("EEPROM_Proc", kCopyIdles, kCopyBreakMs, kErrWriteEeprom);
    uint16_t ack = 0;
    if (ok) ok = PReadDSPVar("EEPROM_Ack", std::span<uint16_t>(&ack, 1), false);
    // The routine reports success with 1; any other value is a failed EEPROM write.
    if (ok && ack != 1) {
        SetErrorString(kErrWriteEeprom);
        ok = 0;
    }
    // The restart is attempted even after a failed copy, so the DSP is not left stopped; a failed
    // restart also fails a copy that succeeded.
    if (stopFirst && !restartIfRunning(wasStopped)) ok = 0;
    return ok;
}

// Direction must be 0 or 1 and is passed to the program unchanged. The two variables and the
// routine call are chained with &&, so the first failure skips the rest, and the program's
// acknowledgement word is not read here.
int AlgComp::Copy_inside_EE(int direction, int checksumRequest, bool stopFirst) {
    if (direction != 0 && direction != 1) {
        SetErrorString(kErrCopy);
        return 0;
    }
    int wasStopped = 1;
    if (stopFirst && !stopDsp(wasStopped)) return 0;
    const uint16_t dir = static_cast<uint16_t>(direction), checksum = checksumRequest != 0 ? 1 : 0;
    int ok = PSetDSPVar("EEPROM_R_W_DIRECTION", std::span<const uint16_t>(&dir, 1), false) &&
             PSetDSPVar("EEPROM_Checksum_Request", std::span<const uint16_t>(&checksum, 1), false) &&
             callRoutine("EEPROM_Copy_inside", kCopyIdles, kCopyBreakMs, kErrWriteEeprom);
    if (stopFirst && !restartIfRunning(wasStopped)) ok = 0;
    return ok;
}

// Instead of stopping the DSP, the copy is left to the running program. The eight job words are
// written as one block starting at EEPROM_R_W, so they land in the variables that follow it in the
// program's memory. A mailbox request then starts the copy, and after the wait the done flag must
// read 1 and EEPROM_Ack must read 0.
int AlgComp::CopyToEE_Restricted(char mem, uint16_t dspAddress, int count, uint16_t eeAddress, int checksumRequest) {
    if (!PLoad()) return 0;
    const int code = memoryCode(mem);
    if (code < 0) {
        SetErrorString(kErrParameter);
        return 0;
    }
    uint16_t block = 0, ackAddress = 0;
    int len = 0;
    char blockMem = 0, ackMem = 0;
    if (!FindDSPVar("EEPROM_R_W", block, len, blockMem)) return 0;
    const uint16_t job[] = {1,
                            eeAddress,
                            static_cast<uint16_t>(count),
                            kWriteEnableOpcode,
                            static_cast<uint16_t>(checksumRequest != 0 ? 1 : 0),
                            0,
                            static_cast<uint16_t>(code),
                            dspAddress};
    // The block holds, in order: the read/write word 1, EEPROM address, count, write-enable
    // opcode, checksum flag, a 0 word, bank code and DSP start address.
    if (!DSPWriteBlock(blockMem, block, 8, job)) return 0;
    if (!ensureRunning()) return 0;
    if (!Br().BrPutReg(kMailbox, kRestrictedCopyRequest)) return brFailure();
    pause(kRestrictedCopyMs);
    uint16_t done = 0, ack = 0;
    if (!DSPReadWord('X', kCopyDone, done)) return 0;
    if (done != 1) {
        SetErrorString(kErrEepromUnfinished);
        return 0;
    }
    if (!FindDSPVar("EEPROM_Ack", ackAddress, len, ackMem) || !DSPReadWord(ackMem, ackAddress, ack)) return 0;
    // The program answers this request with 0 for success, unlike its routines.
    if (ack != 0) {
        SetErrorString(kErrWriteEeprom);
        return 0;
    }
    return 1;
}

// A missing segment is recorded as kErrVarMissing with its name only when FindSegment has not
// already set an error number, so an earlier, more specific error is kept.
int AlgComp::locateSegment(std::string_view name, uint16_t& start, int& len, char& mem) {
    if (FindSegment(name, start, len, mem)) return 1;
    if (ErrorNr == 0) recordMissing(name);
    return 0;
}

// The EEPROM destination comes from the constant EE_SETTINGS<n>_START_ADDRESS, e.g.
// "EE_SETTINGS3_START_ADDRESS" for EEPROM setting 3. The RAM setting is reached by offsetting the
// SETTING1 and INPUT_GAIN_TABLE1 segments.
int AlgComp::SaveSetting(int RAMsetting, int EEPROMsetting) {
    if (RAMsetting < 1 || RAMsetting > kSettings || EEPROMsetting < 1 || EEPROMsetting > kSettings) {
        SetErrorString(kErrValue);
        return 0;
    }
    uint16_t eeStart = 0, setting = 0, table = 0;
    int len = 0, settingLen = 0, tableLen = 0;
    char mem = 0, settingMem = 0, tableMem = 0;
    if (!FindDSPVar("EE_SETTINGS" + std::to_string(EEPROMsetting) + "_START_ADDRESS", eeStart, len, mem)) return 0;
    if (!setUpConnection()) return 0;
    if (!locateSegment("SETTING1", setting, settingLen, settingMem) ||
        !locateSegment("INPUT_GAIN_TABLE1", table, tableLen, tableMem))
        return 0;
    // RAM setting 1 gives offset 0, and RAM setting 3 gives 2 * SettingOffset past both segments.
    const int offset = (RAMsetting - 1) * SettingOffset;
    int wasStopped = 0;
    // One stop covers both copies, so each CopyToEE runs without stopFirst. With a 40-word setting
    // at eeStart 0x100, the table goes to 0x100 + 40 + 1 = 0x129.
    if (!stopDsp(wasStopped)) return 0;
    // The gain table follows the setting and the setting's checksum word.
    int ok = CopyToEE(settingMem, static_cast<uint16_t>(setting + offset), settingLen, eeStart, 1, false) &&
             CopyToEE(tableMem, static_cast<uint16_t>(table + offset), tableLen,
                      static_cast<uint16_t>(eeStart + settingLen + 1), 1, false);
    if (!restartIfRunning(wasStopped)) ok = 0;
    return ok;
}

// Each segment to the EEPROM address of its constant, the first failure skipping the rest.
int AlgComp::saveSegments(std::span<const std::pair<const char*, const char*>> pairs) {
    // The DSP is restarted after the loop whether or not a pair failed. Pairs already copied
    // before a failure stay in the EEPROM.
    if (!setUpConnection()) return 0;
    int wasStopped = 0;
    if (!stopDsp(wasStopped)) return 0;
    int ok = 1;
    for (const auto& [segment, constant] : pairs) {
        uint16_t start = 0, eeStart = 0;
        int len = 0, constantLen = 0;
        char mem = 0, constantMem = 0;
        // The address that FindDSPVar reports for the constant is used directly as the EEPROM
        // destination of the segment.
        ok = locateSegment(segment, start, len, mem) && FindDSPVar(constant, eeStart, constantLen, constantMem) &&
             CopyToEE(mem, start, len, eeStart, 1, false);
        if (!ok) break;
    }
    if (!restartIfRunning(wasStopped)) ok = 0;
    return ok;
}

int AlgComp::SaveSystem() {
    const std::pair<const char*, const char*> pairs[] = {
        {"SYSTEM", "EE_SYSTEM_TABLE_START_ADDRESS"},
        {"V_Lookup_Tables", "EE_V_Lookup_Tables_START_ADDRESS"},
    };
    return saveSegments(pairs);
}

// The four calibration tables are saved in this order; if the third fails, the first two are
// already written and the fourth is skipped.
int AlgComp::SaveCalibration() {
    const std::pair<const char*, const char*> pairs[] = {
        {"CALIBRATION_TABLES1", "EE_CALIBRATION1_START_ADDRESS"},
        {"CALIBRATION_TABLES2", "EE_CALIBRATION2_START_ADDRESS"},
        {"CALIBRATION_TABLES3", "EE_CALIBRATION3_START_ADDRESS"},
        {"CALIBRATION_TABLES4", "EE_CALIBRATION4_START_ADDRESS"},
    };
    return saveSegments(pairs);
}

// RestartPending is set before the link calls and stays set if one of them fails. The steps are a
// break-safe stop, clearing the boot flag in bank 1, loading the entry point into the program
// counter register, and then running. Any failure returns through brFailure before the 2-second
// wait.
int AlgComp::ResetDSP() {
    if (!setUpConnection()) return 0;
    const BrCalls& br = Br();
    RestartPending = true;
    if (!br.BrBreakSafeStopDSP() || !br.BrWriteDRAMWord(1, kBootFlag, 0) || !br.BrPutReg(kProgramCounter, kResetEntry) ||
        !runDsp())
        return brFailure();
    pause(kResetMs);
    return 1;
}

// Opens a request, sends it and closes it, each word flushed, with the pauses between.
int AlgComp::hostRequest(uint16_t request, int firstPauseMs, int secondPauseMs) {
    // A loaded program and a running DSP are required before anything is sent. Each of the three
    // mailbox writes returns through brFailure as soon as it fails.
    if (!PLoad() || !ensureRunning()) return 0;
    const BrCalls& br = Br();
    if (!br.BrPutReg(kMailbox, kOpenRequest)) return brFailure();
    pause(firstPauseMs);
    if (!br.BrPutReg(kMailbox, request)) return brFailure();
    pause(secondPauseMs);
    if (!br.BrPutReg(kMailbox, kCloseRequest)) return brFailure();
    return 1;
}

int AlgComp::Mute1() {
    // Over HI-PRO the mute waits 150 ms after opening and does not wait before closing; other
    // interfaces wait 160 ms and then 89 ms.
    const bool hiPro = ComInterface == kHiPro;
    return hostRequest(kMute1, hiPro ? 150 : 160, hiPro ? 0 : 89);
}

int AlgComp::Mute2() {
    const bool hiPro = ComInterface == kHiPro;
    return hostRequest(kMute2, hiPro ? 150 : 160, hiPro ? 0 : 89);
}

// Unmuting waits 300 ms after opening the request and does not wait before closing it, on every
// interface.
int AlgComp::Unmute1() { return hostRequest(kUnmute1, 300, 0); }

int AlgComp::Unmute2() { return hostRequest(kUnmute2, 300, 0); }

// The program-loaded check comes before the range check, so an unloaded program is reported even
// for a bad SettingNr. The switch is a single mailbox word without the open and close words,
// followed by a 130 ms wait.
int AlgComp::SettingSwitch(int SettingNr) {
    if (!PLoad()) return 0;
    if (SettingNr < 1 || SettingNr > kSettings) {
        SetErrorString(kErrValue);
        return 0;
    }
    if (!ensureRunning()) return 0;
    if (!Br().BrPutReg(kMailbox, static_cast<uint16_t>(kSettingRequest + SettingNr))) return brFailure();
    pause(kSettingSwitchMs);
    return 1;
}

}  // namespace sigwork
