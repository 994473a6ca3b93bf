// The abstract link to a Lumora chip: the chip protocol on top of one Transfer primitive.
#pragma once

#include <cstdint>

#include <vel/com/guid.h>

namespace brlink {

using word = uint16_t;
using byte = uint8_t;

// Identifiers answered by GetInternalState.
inline constexpr GUID kStateReadThreshold = vel::guid("{4FE004E7-D6F3-4C61-A790-C48A1C62DD60}");
inline constexpr GUID kStateWriteThresholds = vel::guid("{853CCD44-33CA-4614-AA34-E5EAA3F59672}");
// NOAHlink: the worker thread's identifier.
inline constexpr GUID kStateNoahlinkThread = vel::guid("{CFE4F6AC-E66B-443C-B398-3B5AF1ED006F}");

// Instruction words of the injected-instruction set.
namespace insn {
// Register forms put the register number in a nibble: regToResult(5) is 0x00B5, latchToReg(5) is
// 0x005B, clearReg(3) is 0x1430; nothing masks r, so a number above 15 spills into the opcode
// bits.
constexpr word regToResult(int r) { return static_cast<word>(0x00B0 + r); }
constexpr word latchToReg(int r) { return static_cast<word>(0x000B + 16 * r); }
constexpr word clearReg(int r) { return static_cast<word>(0x1400 + 16 * r); }
// Only the low 10 bits of v are kept, so shortR1(0x0500) is 0x1900.
constexpr word shortR1(word v) { return static_cast<word>(0x1800 + (v & 0x3FF)); }
// Pointer p sits in the low three bits of its field with bank b just above it: ptrToResult(1, 2)
// is 0x12BA and latchToPtr(1, 3) is 0x52BB, so p must be below 8.
constexpr word ptrToResult(int b, int p) { return static_cast<word>(0x12B0 + 8 * b + p); }
constexpr word latchToPtr(int b, int p) { return static_cast<word>(0x520B + 128 * b + 16 * p); }
// v is added unmasked, so a value above 255 changes the bank field: setPtr7(0, 0x105) equals
// setPtr7(1, 5).
constexpr word setPtr7(int b, word v) { return static_cast<word>(0x4000 + 256 * b + v); }
// Bank in bit 15, pointer in bits 13 and 14, and v must stay below 0x400 to keep clear of the
// 0x1C00 opcode bits: setPtrShort(1, 1, 5) is 0xBC05.
constexpr word setPtrShort(int b, int p, word v) { return static_cast<word>(0x1C00 + 0x8000 * b + 0x2000 * p + v); }
// The bank lands in the high byte, and each Inc form differs from its plain form only in bit 2:
// dataToResult(1) is 0x03B0, dataToResultInc(1) is 0x03B4.
constexpr word dataToResult(int b) { return static_cast<word>(0x02B0 + 256 * b); }
constexpr word dataToResultInc(int b) { return static_cast<word>(0x02B4 + 256 * b); }
constexpr word latchToData(int b) { return static_cast<word>(0x42B0 + 256 * b); }
constexpr word latchToDataInc(int b) { return static_cast<word>(0x42B4 + 256 * b); }
constexpr word clearPtr4(int b) { return static_cast<word>(0x5244 + 128 * b); }
inline constexpr word kBreak = 0x0022;
// True for 0x5800 to 0x59FF, 0x5A00 to 0x5A0F, 0x5A80 to 0x5A8F and 0x5B80 to 0x5B8F; the last
// mask ignores bit 8, so 0x5B83 matches too.
constexpr bool isRepeat(word w) {
    return (w & 0xFE00) == 0x5800 || (w & 0xFFF0) == 0x5A00 || (w & 0xFEF0) == 0x5A80;
}
}  // namespace insn

// Operations answer 1 on success and 0 on failure, leaving the number in error through fail().
class LinkInterface {
public:
    // Field order is part of the contract: GetInternalState hands out their addresses.
    int error = 0;
    // 0 until set; op() hands it to ChipOp as the generation to dispatch on.
    int generation = 0;
    int variant = 0;
    // Defaults 4, 4 and 40; because GetInternalState hands out their addresses, code outside the
    // class can change them in place.
    int readThreshold = 4;
    int smallWriteThreshold = 4;
    int largeWriteThreshold = 40;

    LinkInterface() = default;
    // Not copyable: api.cpp keeps one object of each class and passes only pointers and references
    // to it.
    LinkInterface(const LinkInterface&) = delete;
    LinkInterface& operator=(const LinkInterface&) = delete;
    virtual ~LinkInterface() = default;

    virtual int Open(int* arg) = 0;
    virtual int Close(int arg) = 0;
    virtual int GetComInterface(int* type) = 0;
    virtual int SetComPort(int port) = 0;
    virtual int SetComSpeed(int code) = 0;
    virtual int SavePreferences() = 0;
    virtual int SetEar(int ear) = 0;
    virtual int WaitForBreak(int ms, int* gotBreak) = 0;
    virtual int LastComInterfaceError(int* code) = 0;
    virtual int Resync() = 0;
    virtual int Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) = 0;
    virtual int BeginBlock(int count, word* dest);
    virtual int EndBlock();
    virtual int InternalStateHook(const GUID& id, intptr_t* out);
    virtual int GetInternalState(const GUID& id, intptr_t* out);
    virtual int CheckForChip(int* present);
    virtual int GetDeviceIndex(int* index);

    // What one poll of DetectBreak saw.
    enum class BreakPoll {
        Failed,   // the poll failed; error holds its number
        Running,  // gotBreak := 0
        Stopped,  // '8' sent; gotBreak := 1 when the program word before the PC is the break
                  // instruction, else 0 (also when '8' or those reads fail)
    };

    // Protocol operations.
    int Connect();
    int BreakSafeStop();
    int Confirm();
    int Login();
    int GetChipsetInfo(int* gen, int* version, int* revision);
    int Run();
    int Stop();
    int SendIdle(int flush);
    int BreakEnable();
    int BreakDisable();
    int SingleStep();
    int InterruptibleSingleStep();
    int IsStopped(int* out);
    int BreakSafeIsStopped(int* out);
    int IsBreakEnabled(int* out);
    int IsRestricted(int* out);
    int IsConnected(int* out);
    int GetReg(int reg, word* out, int flush);
    int PutReg(int reg, word value, int flush);
    int GetPtr(int bank, int ptr, word* out, int flush);
    int PutPtr(int bank, int ptr, word value, int flush);
    int GetRestorablePC(word* out);
    int PutPCRaw(word pc, int flush);
    int ReadPRAM(word addr, int count, word* out, int flush);
    int WritePRAM(word addr, int count, const word* words, int flush);
    int ReadDRAM(int bank, word addr, int count, word* out, int flush);
    int WriteDRAM(int bank, word addr, int count, const word* words, int flush);
    int ConfigEEPROM(int flush);
    int ReadEEPROMWord(word addr, word* out, int flush);
    int WriteEEPROMWord(word addr, word value, int flush);
    int JumpROM(int a, int b);
    int SetConnected(int flush);
    int ResetREP(int flush);

    // Generation-dependent protocol steps.
    int ChipOp(int gen, int op, int a1, int a2, int* out);

    int SyncStatus(int identify, byte* out);
    int IdentifyGeneration(byte status);
    int ReadStatusBreakSafe(byte* out);
    int WriteRegister(int reg, word value, bool completion, int flush);
    int WritePointer(int bank, int ptr, word value, bool completion, int flush);
    // 'E': the result word of the last injected instruction.
    int ReadResultWord(word* out, int flush);
    // 'W' addr, 'P': a program word.
    int ReadProgramWord(word addr, word* out, int flush = 1);
    int EepromCommand(int len, int cmd);

protected:
    // Records e and returns 0, so a failing step can end with return fail(number); BrLastError
    // reads the number and sets it back to 0.
    int fail(int e) {
        error = e;
        return 0;
    }
    // Sends bytes without reply.
    int send(const byte* data, int n, int flush) { return Transfer(n, data, 0, nullptr, flush); }
    // A single byte; with the default flush 0, a buffering back-end may hold it until a later
    // flush.
    int command(byte c, int flush = 0) { return send(&c, 1, flush); }
    int commandWord(byte c, word w, int flush = 0);
    // A flush-only Transfer with nothing to send or receive; when flush is 0 the link is untouched
    // and the answer is 1.
    int flushIf(int flush) { return flush ? Transfer(0, nullptr, 0, nullptr, 1) : 1; }
    int readStatus(byte* s);
    // Polling back-ends: one poll of the DSP's state for WaitForBreak.
    BreakPoll DetectBreak(int* gotBreak);

private:
    int ensureVariant();
    int eepromClockSetting(int* out);
    int shiftOut(int len, word value);
    int shiftIn(int len, word* value);
    int eepromEnd();
    int fixR13(word saved, int flush);
    int readDataSingle(int bank, word addr, int count, word* out, int flush);
    int readDataStreamed(int bank, word addr, int count, word* out, int flush);
    int writeDataSingle(int bank, word addr, int count, const word* words, int flush);
    int writeDataStreamed(int bank, word addr, int count, const word* words, int flush);
    int writeDataLoader(int bank, word addr, int count, const word* words, int flush);
    // Defaults a1 and a2 to 0 and out to null, and always dispatches on the stored generation.
    int op(int o, int a1 = 0, int a2 = 0, int* out = nullptr) { return ChipOp(generation, o, a1, a2, out); }
};

}  // namespace brlink
