// The exported Br functions: one process-wide current interface, selected by BrInitCom.
#include "brlink/brlink.h"

#include "brlink/errors.h"
#include "brlink/interfaces.h"

// C linkage keeps the Br names unmangled, and default visibility exports them from the shared
// object.
#define BR_EXPORT extern "C" __attribute__((visibility("default")))

namespace brlink {
namespace {

// One object of each class, built at load and never closed at unload.
NullInterface gNull;
// Each is built with default arguments, so the driver back-ends use the process's HIP32225 and
// mcard32 libraries and clock, and gNoahlink makes a NoahlinkThreadWorker for each connection it
// opens.
Rs232Interface gRs232;
HiProInterface gHiPro;
MicrocardInterface gMicrocard;
IsolatedRs232Interface gIsolated;
AvrRs232Interface gAvr;
NoahlinkInterface gNoahlink;

// gCurrent receives the Br calls that act on the link; it always points at one of the objects
// above, so cur() needs no null check.
LinkInterface* gCurrent = &gNull;
// gLastOpened answers BrLastError and BrLastComInterfaceError; it differs from gCurrent only after
// a BrCloseCom whose Close failed.
LinkInterface* gLastOpened = &gNull;

// Unknown codes, such as 0, 4 or 5, fall back to gNull.
LinkInterface& select(int type) {
    switch (type) {
    case kRs232: return gRs232;
    case kHiPro: return gHiPro;
    case kMicrocard: return gMicrocard;
    case kIsolatedRs232: return gIsolated;
    case kAvrRs232: return gAvr;
    case kNoahlink: return gNoahlink;
    default: return gNull;
    }
}

LinkInterface& cur() { return *gCurrent; }

}  // namespace
}  // namespace brlink

using brlink::cur;

// Not exported: the version script keeps everything but the Br functions local.
extern "C" __attribute__((visibility("default"))) brlink::LinkInterface* brlinkCurrentInterface() {
    // Gives the current object, which is gNull after any BrCloseCom, even one whose close failed.
    return brlink::gCurrent;
}

// The object becomes current before Open runs and stays current if Open fails, so BrLastError can
// read its number; the previous interface is not closed here, so BrCloseCom should come first.
// BrInitCom(4) selects gNull, returns 0, and BrLastError then gives 253.
BR_EXPORT int BrInitCom(int type) {
    brlink::LinkInterface& obj = brlink::select(type);
    brlink::gCurrent = &obj;
    brlink::gLastOpened = &obj;
    int arg = 0;
    return obj.Open(&arg);
}

BR_EXPORT int BrCloseCom(void) {
    const int ok = cur().Close(0);
    // Reset even when Close fails, so later calls reach gNull until the next BrInitCom.
    brlink::gCurrent = &brlink::gNull;
    // Kept on failure, so BrLastError and BrLastComInterfaceError still reach the object whose
    // close failed and can report why.
    if (ok) brlink::gLastOpened = &brlink::gNull;
    return ok;
}

// These forward straight to the current object; before BrInitCom or after BrCloseCom that is
// gNull, and each fails with 253.
BR_EXPORT int BrGetComInterface(int* type) { return cur().GetComInterface(type); }
BR_EXPORT int BrSetComPort(int port) { return cur().SetComPort(port); }
BR_EXPORT int BrSetComSpeed(int code) { return cur().SetComSpeed(code); }
BR_EXPORT int BrSavePreferences(void) { return cur().SavePreferences(); }
BR_EXPORT int BrSetEar(int ear) { return cur().SetEar(ear); }
BR_EXPORT int BrWaitForBreak(int ms, int* gotBreak) { return cur().WaitForBreak(ms, gotBreak); }
BR_EXPORT int BrCheckForChip(int* present) { return cur().CheckForChip(present); }
// The GUID arrives by value and is handed on by reference.
BR_EXPORT int BrGetInternalState(GUID id, intptr_t* out) { return cur().GetInternalState(id, out); }

// error may be null; the stored number is cleared either way and the call always answers 1. After
// BrInitCom(4) the first call gives 253, the next 0 unless another failure came between.
BR_EXPORT int BrLastError(int* error) {
    if (error) *error = brlink::gLastOpened->error;
    brlink::gLastOpened->error = 0;
    return 1;
}

// After a successful BrCloseCom this reaches gNull and fails.
BR_EXPORT int BrLastComInterfaceError(int* code) { return brlink::gLastOpened->LastComInterfaceError(code); }

BR_EXPORT int BrLogin(void) { return cur().Login(); }
// Each Vireo form calls the same operation as its plain form.
BR_EXPORT int BrLoginVireo(void) { return cur().Login(); }
BR_EXPORT int BrConnect(void) { return cur().Connect(); }
BR_EXPORT int BrConnectVireo(void) { return cur().Connect(); }
BR_EXPORT int BrConfirm(void) { return cur().Confirm(); }
BR_EXPORT int BrConfirmVireo(void) { return cur().Confirm(); }
BR_EXPORT int BrGetChipsetInfo(int* generation, int* version, int* revision) {
    return cur().GetChipsetInfo(generation, version, revision);
}
BR_EXPORT int BrIsConnected(int* connected) { return cur().IsConnected(connected); }
// Plain forms pass flush 1 so the request goes out at once; Buf forms pass the caller's flag, so
// with 0 a back-end that gathers bytes may hold it for a later flushing call.
BR_EXPORT int BrSetConnected(void) { return cur().SetConnected(1); }
BR_EXPORT int BrSetConnectedBuf(int flush) { return cur().SetConnected(flush); }
BR_EXPORT int BrIsRestricted(int* restricted) { return cur().IsRestricted(restricted); }

BR_EXPORT int BrRunDSP(void) { return cur().Run(); }
BR_EXPORT int BrStopDSP(void) { return cur().Stop(); }
BR_EXPORT int BrBreakSafeStopDSP(void) { return cur().BreakSafeStop(); }
BR_EXPORT int BrIsStopped(int* stopped) { return cur().IsStopped(stopped); }
BR_EXPORT int BrBreakSafeIsStopped(int* stopped) { return cur().BreakSafeIsStopped(stopped); }
BR_EXPORT int BrSingleStep(void) { return cur().SingleStep(); }
BR_EXPORT int BrInterruptibleSingleStep(void) { return cur().InterruptibleSingleStep(); }
BR_EXPORT int BrBreakEnable(void) { return cur().BreakEnable(); }
BR_EXPORT int BrBreakDisable(void) { return cur().BreakDisable(); }
BR_EXPORT int BrIsBreakEnabled(int* enabled) { return cur().IsBreakEnabled(enabled); }
BR_EXPORT int BrSendIdle(void) { return cur().SendIdle(1); }
BR_EXPORT int BrSendIdleBuf(int flush) { return cur().SendIdle(flush); }
BR_EXPORT int BrResetREP(void) { return cur().ResetREP(1); }
BR_EXPORT int BrResetREPBuf(int flush) { return cur().ResetREP(flush); }
BR_EXPORT int BrJumpROM(int a, int b) { return cur().JumpROM(a, b); }

BR_EXPORT int BrGetReg(int reg, BrWord* value) { return cur().GetReg(reg, value, 1); }
BR_EXPORT int BrGetRegBuf(int reg, BrWord* value, int flush) { return cur().GetReg(reg, value, flush); }
BR_EXPORT int BrPutReg(int reg, BrWord value) { return cur().PutReg(reg, value, 1); }
BR_EXPORT int BrPutRegBuf(int reg, BrWord value, int flush) { return cur().PutReg(reg, value, flush); }
BR_EXPORT int BrGetPtr(int bank, int ptr, BrWord* value) { return cur().GetPtr(bank, ptr, value, 1); }
BR_EXPORT int BrGetPtrBuf(int bank, int ptr, BrWord* value, int flush) {
    return cur().GetPtr(bank, ptr, value, flush);
}
BR_EXPORT int BrPutPtr(int bank, int ptr, BrWord value) { return cur().PutPtr(bank, ptr, value, 1); }
BR_EXPORT int BrPutPtrBuf(int bank, int ptr, BrWord value, int flush) {
    return cur().PutPtr(bank, ptr, value, flush);
}
BR_EXPORT int BrGetRestorablePC(BrWord* pc) { return cur().GetRestorablePC(pc); }
// The int argument is ignored; GetRestorablePC takes no flush flag.
BR_EXPORT int BrGetRestorablePCBuf(BrWord* pc, int) { return cur().GetRestorablePC(pc); }
BR_EXPORT int BrPutPCRaw(BrWord pc) { return cur().PutPCRaw(pc, 1); }
BR_EXPORT int BrPutPCRawBuf(BrWord pc, int flush) { return cur().PutPCRaw(pc, flush); }
// Word forms are one-word block calls: count 1, and for writes the address of the by-value
// argument.
BR_EXPORT int BrReadPRAMWord(BrWord addr, BrWord* value) { return cur().ReadPRAM(addr, 1, value, 1); }
BR_EXPORT int BrReadPRAMWordBuf(BrWord addr, BrWord* value, int flush) {
    return cur().ReadPRAM(addr, 1, value, flush);
}
BR_EXPORT int BrWritePRAMWord(BrWord addr, BrWord value) { return cur().WritePRAM(addr, 1, &value, 1); }
BR_EXPORT int BrWritePRAMWordBuf(BrWord addr, BrWord value, int flush) {
    return cur().WritePRAM(addr, 1, &value, flush);
}
BR_EXPORT int BrReadPRAMBlock(BrWord addr, int count, BrWord* buf) { return cur().ReadPRAM(addr, count, buf, 1); }
BR_EXPORT int BrReadPRAMBlockBuf(BrWord addr, int count, BrWord* buf, int flush) {
    return cur().ReadPRAM(addr, count, buf, flush);
}
BR_EXPORT int BrWritePRAMBlock(BrWord addr, int count, const BrWord* buf) {
    return cur().WritePRAM(addr, count, buf, 1);
}
BR_EXPORT int BrWritePRAMBlockBuf(BrWord addr, int count, const BrWord* buf, int flush) {
    return cur().WritePRAM(addr, count, buf, flush);
}
BR_EXPORT int BrReadDRAMWord(int bank, BrWord addr, BrWord* value) { return cur().ReadDRAM(bank, addr, 1, value, 1); }
BR_EXPORT int BrReadDRAMWordBuf(int bank, BrWord addr, BrWord* value, int flush) {
    return cur().ReadDRAM(bank, addr, 1, value, flush);
}
BR_EXPORT int BrWriteDRAMWord(int bank, BrWord addr, BrWord value) {
    return cur().WriteDRAM(bank, addr, 1, &value, 1);
}
BR_EXPORT int BrWriteDRAMWordBuf(int bank, BrWord addr, BrWord value, int flush) {
    return cur().WriteDRAM(bank, addr, 1, &value, flush);
}
BR_EXPORT int BrReadDRAMBlock(int bank, BrWord addr, int count, BrWord* buf) {
    return cur().ReadDRAM(bank, addr, count, buf, 1);
}
BR_EXPORT int BrReadDRAMBlockBuf(int bank, BrWord addr, int count, BrWord* buf, int flush) {
    return cur().ReadDRAM(bank, addr, count, buf, flush);
}
BR_EXPORT int BrWriteDRAMBlock(int bank, BrWord addr, int count, const BrWord* buf) {
    return cur().WriteDRAM(bank, addr, count, buf, 1);
}
BR_EXPORT int BrWriteDRAMBlockBuf(int bank, BrWord addr, int count, const BrWord* buf, int flush) {
    return cur().WriteDRAM(bank, addr, count, buf, flush);
}
// The EEPROM calls have no Buf forms and always flush.
BR_EXPORT int BrConfigEEPROM(void) { return cur().ConfigEEPROM(1); }
BR_EXPORT int BrReadEEPROMWord(BrWord addr, BrWord* value) { return cur().ReadEEPROMWord(addr, value, 1); }
BR_EXPORT int BrWriteEEPROMWord(BrWord addr, BrWord value) { return cur().WriteEEPROMWord(addr, value, 1); }
