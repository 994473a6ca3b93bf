// The register-11 mailbox of the running DSP program, its routine call and restart, and the
// EEPROM block transfers built on them.
#include <utility>

#include "sigwork/alg_comp.h"

namespace sigwork {

namespace {

// A mailbox command word is the command plus the word count, and the count is at most 4095
// (0xFFF), so 0x1000 + 4095 = 0x1FFF stays below the read command 0x2000.
constexpr int kMailbox = 11;
constexpr int kProgramCounter = 5;
constexpr int kStatusRegister = 4;
constexpr uint16_t kWriteCommand = 0x1000;
constexpr uint16_t kReadCommand = 0x2000;
constexpr int kMaxMailboxWords = 4095;
constexpr int kReadAttempts = 5;
constexpr int kRecoveryIdles = 19;
constexpr int kRoutineStartMs = 300;
constexpr int kRestartMs = 130;
constexpr int kEepromIdles = 4;
constexpr int kEepromBreakMs = 3000;
constexpr uint16_t kWriteEnableOpcode = 6;

// Count must lie in 1..4095 and the span must hold that many words; count 3 with a two-word span
// fails.
bool countFits(int count, size_t words) {
    return count >= 1 && count <= kMaxMailboxWords && words >= static_cast<size_t>(count);
}

}  // namespace

// Only on the NOAHlink interface are two idle buffers queued between mailbox words; other
// interfaces send them back to back.
void AlgComp::pacing() {
    if (ComInterface != kNoahlink) return;
    Br().BrSendIdleBuf(0);
    Br().BrSendIdleBuf(0);
}

// The DSP may be stopped, or still in a routine that an operation started: stop it (a stopped
// DSP stays so) and restart the program.
int AlgComp::ensureRunning() {
    // RestartPending is set by stopDsp and cleared when runDsp resumes the program, so with
    // nothing pending this returns 1 without touching the DSP.
    if (!RestartPending) return 1;
    if (!Br().BrBreakSafeStopDSP()) return brFailure();
    return RestartDSP();
}

// The pending restart is marked before the stop, so even a failed stop makes the next mailbox
// operation restart the program first.
int AlgComp::stopDsp(int& wasStopped) {
    wasStopped = 0;
    RestartPending = true;
    if (!Br().BrBreakSafeIsStopped(&wasStopped) || !Br().BrBreakSafeStopDSP()) {
        SetBrError();
        return 0;
    }
    return 1;
}

// wasStopped comes from stopDsp: a DSP found stopped is left stopped, otherwise the program is
// restarted.
int AlgComp::restartIfRunning(int wasStopped) { return wasStopped ? 1 : RestartDSP(); }

int AlgComp::DSPWriteBlock(char mem, uint16_t address, int count, std::span<const uint16_t> values) {
    const int code = memoryCode(mem);
    if (code < 0 || !countFits(count, values.size())) {
        SetErrorString(kErrParameter);
        return 0;
    }
    if (!ensureRunning()) return 0;
    const BrCalls& br = Br();
    // Header words: command plus count (count 3 gives 0x1003), the DSP address, then the memory
    // code.
    const uint16_t head[] = {static_cast<uint16_t>(kWriteCommand + count), address, static_cast<uint16_t>(code)};
    for (uint16_t w : head) {
        if (!br.BrPutRegBuf(kMailbox, w, 0)) return brFailure();
        pacing();
    }
    // The loop stops one word short so the last word goes with the send flag; countFits guarantees
    // count is at least 1, so index count - 1 is valid.
    for (int i = 0; i + 1 < count; ++i) {
        if (!br.BrPutRegBuf(kMailbox, values[static_cast<size_t>(i)], 0)) return brFailure();
        pacing();
    }
    // The last word sends the whole command.
    if (!br.BrPutRegBuf(kMailbox, values[static_cast<size_t>(count - 1)], 1)) return brFailure();
    return 1;
}

int AlgComp::DSPWriteWord(char mem, uint16_t address, uint16_t value) {
    return DSPWriteBlock(mem, address, 1, std::span<const uint16_t>(&value, 1));
}

// Queues the read command with its count, the address and the memory code, flushes with an idle
// buffer, then fetches count words; each step runs only if all before it succeeded, and a failure
// may leave values partly filled.
int AlgComp::readAttempt(int code, uint16_t address, int count, std::span<uint16_t> values) {
    const BrCalls& br = Br();
    int ok = br.BrPutRegBuf(kMailbox, static_cast<uint16_t>(kReadCommand + count), 0);
    pacing();
    if (ok) ok = br.BrPutRegBuf(kMailbox, address, 0);
    pacing();
    if (ok) ok = br.BrPutRegBuf(kMailbox, static_cast<uint16_t>(code), 0);
    if (ok) ok = br.BrSendIdleBuf(1);
    for (int i = 0; ok && i < count; ++i) ok = br.BrGetRegBuf(kMailbox, &values[static_cast<size_t>(i)], 1);
    return ok;
}

// After a failed attempt the read repeats until two attempts in a row succeed, five in all.
int AlgComp::DSPReadBlock(char mem, uint16_t address, int count, std::span<uint16_t> values) {
    const int code = memoryCode(mem);
    if (code < 0 || !countFits(count, values.size())) {
        SetErrorString(kErrParameter);
        return 0;
    }
    const BrCalls& br = Br();
    // Trace: attempt 1 fails and sets confirm 2; attempt 2 succeeds with confirm 1 and repeats;
    // attempt 3 succeeds with confirm 0 and ends. If the fifth attempt is reached, its result
    // alone decides, even with confirm still above 0.
    int attempts = 0, confirm = 0, ok = 0, failure = 0;
    bool setUpFailed = false;
    do {
        if (confirm > 0) --confirm;
        // A set-up of the recovery may have found the DSP stopped.
        if (!ensureRunning()) return 0;
        ok = readAttempt(code, address, count, values);
        if (!ok) {
            // The bridge's last error becomes the reported failure, or 255 when it cannot be read.
            if (!br.BrLastError(&failure)) failure = 255;
            // A failed set-up ends the loop at once rather than trying again on a dead connection.
            setUpFailed = !setUpConnection();
            for (int i = 0; i < kRecoveryIdles; ++i) br.BrSendIdle();
            confirm = 2;
        }
        ++attempts;
    } while ((!ok || confirm > 0) && attempts < kReadAttempts && !setUpFailed);
    if (ok) return 1;
    // A failed set-up keeps its own error.
    if (!setUpFailed) SetErrorString(failure);
    return 0;
}

int AlgComp::DSPReadWord(char mem, uint16_t address, uint16_t& value) {
    uint16_t word = 0;
    const int ok = DSPReadBlock(mem, address, 1, std::span<uint16_t>(&word, 1));
    value = word;
    return ok;
}

// Jumps the DSP to the routine's entry with the status register cleared and break enabled, waits
// 300 ms, sends the idles, then waits up to waitMs for a break; bridge failures record the bridge
// error, a missing break records noBreakError.
int AlgComp::callRoutine(std::string_view name, int idles, int waitMs, int noBreakError) {
    uint16_t entry = 0;
    int len = 0;
    char mem = 0;
    if (!FindDSPVar(name, entry, len, mem)) return 0;
    const BrCalls& br = Br();
    // runDsp(false) leaves RestartPending set, so the program is restarted before the next mailbox
    // use.
    int ok = br.BrPutReg(kProgramCounter, entry) && br.BrPutReg(kStatusRegister, 0) && br.BrBreakEnable() &&
             runDsp(false);
    if (ok) pause(kRoutineStartMs);
    for (int i = 0; ok && i < idles; ++i) ok = br.BrSendIdle();
    int gotBreak = 0;
    if (ok) ok = br.BrWaitForBreak(waitMs, &gotBreak);
    if (!ok) {
        SetBrError();
        return 0;
    }
    if (!gotBreak) {
        SetErrorString(noBreakError);
        return 0;
    }
    return 1;
}

// Restarts the program at the entry "PC_jump_in_for_init_setting"; the 130 ms pause follows even
// when the lookup or the bridge fails.
int AlgComp::RestartDSP() {
    uint16_t entry = 0;
    int len = 0;
    char mem = 0;
    const int found = FindDSPVar("PC_jump_in_for_init_setting", entry, len, mem);
    const BrCalls& br = Br();
    br.BrSendIdle();
    int ok = found;
    if (found && !(br.BrPutReg(kProgramCounter, entry) && runDsp())) {
        SetBrError();
        ok = 0;
    }
    pause(kRestartMs);
    return ok;
}

// Each value into its DSP variable through the mailbox, in order; the first failure ends it.
int AlgComp::writeVariables(std::span<const std::pair<const char*, uint16_t>> values) {
    for (const auto& [name, value] : values) {
        uint16_t addr = 0;
        int len = 0;
        char mem = 0;
        if (!FindDSPVar(name, addr, len, mem) || !DSPWriteWord(mem, addr, value)) return 0;
    }
    return 1;
}

// The first steps of both EEPROM blocks: the count, the connection and "EEPROM_Buffer".
int AlgComp::eepromBuffer(int count, size_t words, uint16_t& address, char& mem) {
    // Unlike countFits there is no 4095 bound here; the limit is the length of "EEPROM_Buffer".
    if (count < 1 || words < static_cast<size_t>(count)) {
        SetErrorString(kErrParameter);
        return 0;
    }
    int length = 0;
    if (!PLoad() || !FindDSPVar("EEPROM_Buffer", address, length, mem)) return 0;
    // Example: a 64-word buffer accepts count 64 and rejects 65 with kErrValue.
    if (count > length) {
        SetErrorString(kErrValue);
        return 0;
    }
    return 1;
}

// The last steps of both: "EEPROM_Proc" on the stopped DSP, the restart, and its answer 1.
int AlgComp::runEepromProc(int error) {
    int wasStopped = 0;
    // Order matters: stopDsp marks the pending restart, EEPROM_Proc runs with four idles and up to
    // 3000 ms for its break, and RestartDSP must run before "EEPROM_Ack" can be read through the
    // mailbox.
    if (!stopDsp(wasStopped) || !callRoutine("EEPROM_Proc", kEepromIdles, kEepromBreakMs, error) || !RestartDSP())
        return 0;
    uint16_t ack = 0, address = 0;
    int len = 0;
    char mem = 0;
    if (!FindDSPVar("EEPROM_Ack", address, len, mem) || !DSPReadWord(mem, address, ack)) return 0;
    // Any answer other than 1 records the caller's error, kErrReadEeprom or kErrWriteEeprom.
    if (ack != 1) {
        SetErrorString(error);
        return 0;
    }
    return 1;
}

int AlgComp::DSPReadEEBlock(uint16_t eeAddress, int count, std::span<uint16_t> values) {
    uint16_t buffer = 0;
    char bufferMem = 0;
    if (!eepromBuffer(count, values.size(), buffer, bufferMem)) return 0;
    // Each variable is looked up and written by itself; EEPROM_R_W gets 0 here, while
    // DSPWriteEEBlock puts 1 in the same place.
    const std::pair<const char*, uint16_t> job[] = {
        {"EEPROM_R_W", 0}, {"EEPROM_Address", eeAddress}, {"EEPROM_Counter", static_cast<uint16_t>(count)}};
    if (!writeVariables(job) || !runEepromProc(kErrReadEeprom)) return 0;
    // The buffer filled by EEPROM_Proc comes back through the mailbox with the retrying read.
    return DSPReadBlock(bufferMem, buffer, count, values);
}

int AlgComp::DSPWriteEEBlock(uint16_t eeAddress, int count, std::span<const uint16_t> values) {
    uint16_t buffer = 0, block = 0;
    char bufferMem = 0, blockMem = 0;
    int len = 0;
    if (!eepromBuffer(count, values.size(), buffer, bufferMem)) return 0;
    // The data reaches the buffer before the job, so EEPROM_Proc finds it there.
    if (!DSPWriteBlock(bufferMem, buffer, count, values) || !FindDSPVar("EEPROM_R_W", block, len, blockMem)) return 0;
    // Written as one eight-word block from the address of "EEPROM_R_W", so the words that follow
    // it in DSP memory receive the EEPROM address, the count, kWriteEnableOpcode, three zeros and
    // the buffer address.
    const uint16_t job[] = {1, eeAddress, static_cast<uint16_t>(count), kWriteEnableOpcode, 0, 0, 0, buffer};
    return DSPWriteBlock(blockMem, block, 8, job) && runEepromProc(kErrWriteEeprom);
}

}  // namespace sigwork
