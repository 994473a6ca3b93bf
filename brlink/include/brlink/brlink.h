// The chip link library's flat interface. Every function returns 1 on success and 0 on
// failure; BrLastError then gives the error number (and clears it).
#pragma once

#include <cstdint>

#include <vel/com/guid.h>

// Every register, pointer, address and data value crosses this interface as this unsigned 16-bit
// word, so an address runs from 0 to 0xFFFF and block buffers are arrays of these words.
typedef uint16_t BrWord;

extern "C" {

// Interface control.
int BrInitCom(int type);
int BrCloseCom(void);
int BrGetComInterface(int* type);
int BrSetComPort(int port);
// The NOAHlink line bench selects codes 0 and 2 through this call and meters them at 57,600 and
// 9,600 bit/s.
int BrSetComSpeed(int code);
int BrSavePreferences(void);
int BrSetEar(int ear);
int BrWaitForBreak(int ms, int* gotBreak);
int BrCheckForChip(int* present);
// out[0] receives the kind, out[1] the address of the tuned value.
int BrGetInternalState(GUID id, intptr_t* out);
// The call clears the number, so a second call after the same failure no longer returns it. Read
// it once, right after the call that returned 0.
int BrLastError(int* error);
int BrLastComInterfaceError(int* code);

// Link and chip state.
int BrLogin(void);
int BrLoginVireo(void);
int BrConnect(void);
int BrConnectVireo(void);
int BrConfirm(void);
int BrConfirmVireo(void);
int BrGetChipsetInfo(int* generation, int* version, int* revision);
int BrIsConnected(int* connected);
int BrSetConnected(void);
int BrSetConnectedBuf(int flush);
int BrIsRestricted(int* restricted);

// Execution.
int BrRunDSP(void);
int BrStopDSP(void);
int BrBreakSafeStopDSP(void);
int BrIsStopped(int* stopped);
int BrBreakSafeIsStopped(int* stopped);
int BrSingleStep(void);
int BrInterruptibleSingleStep(void);
int BrBreakEnable(void);
int BrBreakDisable(void);
int BrIsBreakEnabled(int* enabled);
int BrSendIdle(void);
int BrSendIdleBuf(int flush);
int BrResetREP(void);
int BrResetREPBuf(int flush);
int BrJumpROM(int a, int b);

// Registers and memories; the Buf forms pass their last argument as the flush flag.
int BrGetReg(int reg, BrWord* value);
int BrGetRegBuf(int reg, BrWord* value, int flush);
int BrPutReg(int reg, BrWord value);
int BrPutRegBuf(int reg, BrWord value, int flush);
int BrGetPtr(int bank, int ptr, BrWord* value);
int BrGetPtrBuf(int bank, int ptr, BrWord* value, int flush);
int BrPutPtr(int bank, int ptr, BrWord value);
int BrPutPtrBuf(int bank, int ptr, BrWord value, int flush);
int BrGetRestorablePC(BrWord* pc);
int BrGetRestorablePCBuf(BrWord* pc, int flush);
int BrPutPCRaw(BrWord pc);
int BrPutPCRawBuf(BrWord pc, int flush);
int BrReadPRAMWord(BrWord addr, BrWord* value);
int BrReadPRAMWordBuf(BrWord addr, BrWord* value, int flush);
int BrWritePRAMWord(BrWord addr, BrWord value);
int BrWritePRAMWordBuf(BrWord addr, BrWord value, int flush);
// buf must hold at least count words. The read forms fill it, and the write forms take it as
// const.
int BrReadPRAMBlock(BrWord addr, int count, BrWord* buf);
int BrReadPRAMBlockBuf(BrWord addr, int count, BrWord* buf, int flush);
int BrWritePRAMBlock(BrWord addr, int count, const BrWord* buf);
int BrWritePRAMBlockBuf(BrWord addr, int count, const BrWord* buf, int flush);
// The DRAM forms take a bank ahead of the address and the PRAM forms take none; otherwise their
// word and block shapes match.
int BrReadDRAMWord(int bank, BrWord addr, BrWord* value);
int BrReadDRAMWordBuf(int bank, BrWord addr, BrWord* value, int flush);
int BrWriteDRAMWord(int bank, BrWord addr, BrWord value);
int BrWriteDRAMWordBuf(int bank, BrWord addr, BrWord value, int flush);
int BrReadDRAMBlock(int bank, BrWord addr, int count, BrWord* buf);
int BrReadDRAMBlockBuf(int bank, BrWord addr, int count, BrWord* buf, int flush);
int BrWriteDRAMBlock(int bank, BrWord addr, int count, const BrWord* buf);
int BrWriteDRAMBlockBuf(int bank, BrWord addr, int count, const BrWord* buf, int flush);
// The NOAHlink bench opens its link with InitCom, Login and then ConfigEEPROM, in that order,
// before any EEPROM word is written.
int BrConfigEEPROM(void);
int BrReadEEPROMWord(BrWord addr, BrWord* value);
// EEPROM has only single-word calls and no block form, so the bench's 16 words take 16 separate
// calls.
int BrWriteEEPROMWord(BrWord addr, BrWord value);

}  // extern "C"
