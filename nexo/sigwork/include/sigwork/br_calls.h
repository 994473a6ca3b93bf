// The chip link functions that Sigwork calls, as one table. Sigwork calls them only through
// sigwork::Program::Br(); the default table holds the exports of libbrlink.so, and a test may
// install another one for a while (Program::SetBrCalls), e.g. to record or script the calls.
#pragma once

#include <brlink/brlink.h>

// X(name) for each of the 26 functions.
#define SIGWORK_BR_FUNCTIONS(X)                                                                          \
    X(BrInitCom) X(BrCloseCom) X(BrGetComInterface) X(BrSetEar) X(BrLogin) X(BrLastError) X(BrIsStopped) \
    X(BrRunDSP) X(BrBreakSafeIsStopped) X(BrBreakSafeStopDSP) X(BrBreakEnable) X(BrWaitForBreak)         \
    X(BrSendIdle) X(BrSendIdleBuf) X(BrGetReg) X(BrGetRegBuf) X(BrPutReg) X(BrPutRegBuf)                 \
    X(BrReadPRAMWord) X(BrWritePRAMWordBuf) X(BrReadPRAMBlock) X(BrWritePRAMBlock) X(BrReadDRAMBlock)    \
    X(BrWriteDRAMBlock) X(BrWriteDRAMWord) X(BrJumpROM)

namespace sigwork {

struct BrCalls {
#define SIGWORK_BR_MEMBER(name) decltype(&::name) name = nullptr;
    SIGWORK_BR_FUNCTIONS(SIGWORK_BR_MEMBER)
#undef SIGWORK_BR_MEMBER
};

}  // namespace sigwork
