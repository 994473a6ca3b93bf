// The Br functions end to end: libbrlink.so over a pseudo-terminal to a simulated chip.
#include <termios.h>

#include <functional>

#include "br_fixture.h"

namespace {

// The GUID is passed as the key of BrGetInternalState in the sweep without an open interface.
constexpr GUID kReadThreshold = vel::guid("{4FE004E7-D6F3-4C61-A790-C48A1C62DD60}");

using Api = LinkTest;

// missing lists every BR_FUNCTIONS name that dlsym could not resolve. The two extra lookups check
// that two other names, one a mangled C++ member, are not exported.
TEST_F(Api, AllFunctionsResolveAndNothingElse) {
    // The streamed front() is evaluated only when the expectation fails, that is, only when
    // missing is not empty.
    EXPECT_TRUE(br.missing.empty()) << br.missing.front();
    EXPECT_EQ(::dlsym(br.handle, "brlinkCurrentInterface"), nullptr);
    EXPECT_EQ(::dlsym(br.handle, "_ZN6brlink13LinkInterface6GetRegEiPti"), nullptr);
}

// The termios left on the pseudo-terminal must give 115200 baud output, no canonical mode, echo or
// signals, and 8-bit characters.
TEST_F(Api, InitSetsARawLineAt115200) {
    ASSERT_EQ(br.BrInitCom(1), 1) << br.lastError();
    const termios t = peer.attrs();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

// Each call has one bad argument and must return 0 with its own error code. The second lastError
// must then read 0, because reading the error clears it. Afterwards the log must hold only the
// 0x1B of BrSendIdle, so none of the failing calls wrote a byte.
TEST_F(Api, ArgumentErrorsSendNothingAndReadClear) {
    openAndLogin();
    BrWord w = 0;
    struct Case {
        const char* name;
        std::function<int()> call;
        int error;
    };
    const Case cases[] = {
        {"GetReg(16)", [&] { return br.BrGetReg(16, &w); }, 7},
        {"PutReg(-1)", [&] { return br.BrPutReg(-1, 0); }, 7},
        {"GetPtr(2,0)", [&] { return br.BrGetPtr(2, 0, &w); }, 1},
        {"GetPtr(0,8)", [&] { return br.BrGetPtr(0, 8, &w); }, 6},
        {"ReadPRAMBlock(0)", [&] { return br.BrReadPRAMBlock(0, 0, &w); }, 15},
        {"WritePRAMBlock(-1)", [&] { return br.BrWritePRAMBlock(0, -1, &w); }, 15},
        {"ReadDRAMBlock bank 2", [&] { return br.BrReadDRAMBlock(2, 0, 4, &w); }, 1},
        {"WriteDRAMBlock(0)", [&] { return br.BrWriteDRAMBlock(0, 0, 0, &w); }, 15},
        {"WaitForBreak(-2)", [&] { return br.BrWaitForBreak(-2, nullptr); }, 12},
        {"SetEar type 1", [&] { return br.BrSetEar(0); }, 254},
        {"SetComPort(257)", [&] { return br.BrSetComPort(257); }, 10},
        {"SetComSpeed(3)", [&] { return br.BrSetComSpeed(3); }, 11},
        {"CheckForChip", [&] { int p; return br.BrCheckForChip(&p); }, 254},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(br.lastError(), c.error);
        EXPECT_EQ(br.lastError(), 0);
    }
    ASSERT_EQ(br.BrSendIdle(), 1);
    // openAndLogin cleared the log, so one received byte means the idle byte has arrived.
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(log(), bytesOf({0x1B}));
}

// Every call must return 0 with error 253, both before any open and after an open followed by a
// close. In neither round may a byte reach the chip.
TEST_F(Api, WithoutAnOpenInterfaceEverythingFailsWith253) {
    BrWord w = 0;
    int i = 0;
    intptr_t state[2];
    const std::function<int()> calls[] = {
        [&] { return br.BrGetComInterface(&i); }, [&] { return br.BrSetComPort(1); },
        [&] { return br.BrSetComSpeed(0); }, [&] { return br.BrSavePreferences(); }, [&] { return br.BrSetEar(0); },
        [&] { return br.BrWaitForBreak(0, &i); }, [&] { return br.BrCheckForChip(&i); },
        [&] { return br.BrGetInternalState(kReadThreshold, state); }, [&] { return br.BrLogin(); },
        [&] { return br.BrLoginVireo(); }, [&] { return br.BrConnect(); }, [&] { return br.BrConnectVireo(); },
        [&] { return br.BrConfirm(); }, [&] { return br.BrConfirmVireo(); },
        [&] { return br.BrGetChipsetInfo(&i, &i, &i); }, [&] { return br.BrIsConnected(&i); },
        [&] { return br.BrSetConnected(); }, [&] { return br.BrSetConnectedBuf(0); },
        [&] { return br.BrIsRestricted(&i); }, [&] { return br.BrRunDSP(); }, [&] { return br.BrStopDSP(); },
        [&] { return br.BrBreakSafeStopDSP(); }, [&] { return br.BrIsStopped(&i); },
        [&] { return br.BrBreakSafeIsStopped(&i); }, [&] { return br.BrSingleStep(); },
        [&] { return br.BrInterruptibleSingleStep(); }, [&] { return br.BrBreakEnable(); },
        [&] { return br.BrBreakDisable(); }, [&] { return br.BrIsBreakEnabled(&i); },
        [&] { return br.BrSendIdle(); }, [&] { return br.BrSendIdleBuf(1); }, [&] { return br.BrResetREP(); },
        [&] { return br.BrResetREPBuf(1); }, [&] { return br.BrJumpROM(1, 2); }, [&] { return br.BrGetReg(1, &w); },
        [&] { return br.BrGetRegBuf(1, &w, 1); }, [&] { return br.BrPutReg(1, 1); },
        [&] { return br.BrPutRegBuf(1, 1, 1); }, [&] { return br.BrGetPtr(0, 0, &w); },
        [&] { return br.BrGetPtrBuf(0, 0, &w, 1); }, [&] { return br.BrPutPtr(0, 0, 1); },
        [&] { return br.BrPutPtrBuf(0, 0, 1, 1); }, [&] { return br.BrGetRestorablePC(&w); },
        [&] { return br.BrGetRestorablePCBuf(&w, 1); }, [&] { return br.BrPutPCRaw(1); },
        [&] { return br.BrPutPCRawBuf(1, 1); }, [&] { return br.BrReadPRAMWord(0, &w); },
        [&] { return br.BrReadPRAMWordBuf(0, &w, 1); }, [&] { return br.BrWritePRAMWord(0, 1); },
        [&] { return br.BrWritePRAMWordBuf(0, 1, 1); }, [&] { return br.BrReadPRAMBlock(0, 1, &w); },
        [&] { return br.BrReadPRAMBlockBuf(0, 1, &w, 1); }, [&] { return br.BrWritePRAMBlock(0, 1, &w); },
        [&] { return br.BrWritePRAMBlockBuf(0, 1, &w, 1); }, [&] { return br.BrReadDRAMWord(0, 0, &w); },
        [&] { return br.BrReadDRAMWordBuf(0, 0, &w, 1); }, [&] { return br.BrWriteDRAMWord(0, 0, 1); },
        [&] { return br.BrWriteDRAMWordBuf(0, 0, 1, 1); }, [&] { return br.BrReadDRAMBlock(0, 0, 1, &w); },
        [&] { return br.BrReadDRAMBlockBuf(0, 0, 1, &w, 1); }, [&] { return br.BrWriteDRAMBlock(0, 0, 1, &w); },
        [&] { return br.BrWriteDRAMBlockBuf(0, 0, 1, &w, 1); }, [&] { return br.BrConfigEEPROM(); },
        [&] { return br.BrReadEEPROMWord(0, &w); }, [&] { return br.BrWriteEEPROMWord(0, 1); },
        [&] { return br.BrCloseCom(); },
    };
    // Round 0 runs before the first BrInitCom and ends with an open and a close. Round 1 repeats
    // the calls after that close, so a closed interface must behave like one never opened.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before BrInitCom" : "after BrCloseCom");
        int n = 0;
        for (const auto& call : calls) {
            SCOPED_TRACE(n++);
            EXPECT_EQ(call(), 0);
            EXPECT_EQ(br.lastError(), 253);
        }
        // The EXPECT in the loop already read the last call's 253, which cleared it.
        EXPECT_EQ(br.lastError(), 0);
        // the last opened interface answers: the null one, also after a successful BrCloseCom
        int code = -1;
        // With no open interface, BrLastComInterfaceError still writes code 0 but returns 0 and
        // sets 253.
        EXPECT_EQ(br.BrLastComInterfaceError(&code), 0);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(br.lastError(), 253);
        if (round == 0) {
            ASSERT_EQ(br.BrInitCom(1), 1);
            ASSERT_EQ(br.BrCloseCom(), 1);
            EXPECT_EQ(br.lastError(), 0);
        }
    }
    // The open and close of round 0 must also leave the log empty.
    EXPECT_TRUE(log().empty());
}

// For each type the case gives the init error and what BrGetComInterface reports afterwards. Types
// 4, 5 and 99 leave the selection at 0 with error 253. Types 2, 3 and 8 stay selected even though
// their init fails.
TEST_F(Api, OtherInterfaceTypes) {
    const struct { int type; int selected; int error; } cases[] = {
        {4, 0, 253}, {99, 0, 253}, {5, 0, 253}, {2, 2, 0x204}, {3, 3, 0x304}, {8, 8, 0x603}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(br.BrInitCom(c.type), 0);
        EXPECT_EQ(br.lastError(), c.error);
        int type = -1;
        br.BrGetComInterface(&type);
        EXPECT_EQ(type, c.selected);
        // Closing after each case lets the next type start from a closed interface; the result is
        // ignored.
        br.BrCloseCom();
    }
}

TEST_F(Api, SilentChipTimesOut) {
    openAndLogin();
    {
        auto l = peer.lock();
        // The flag is set under the peer's lock, like every other access to the chip's state.
        chip.silent = true;
    }
    BrWord w = 0;
    EXPECT_EQ(br.BrGetReg(11, &w), 0);  // one real wait of 500 ms
    EXPECT_EQ(br.lastError(), 18);
}

}  // namespace
