// The Br functions end to end: libbrlink.so over a pseudo-terminal to a simulated chip.
#include <termios.h>

#include <functional>

#include "br_fixture.h"

namespace {

constexpr GUID kReadThreshold = vel::guid("{4FE004E7-D6F3-4C61-A790-C48A1C62DD60}");

using Api = LinkTest;
using ApiGen = LinkTestGen;
INSTANTIATE_TEST_SUITE_P(Generations, ApiGen, testing::Values(2, 1),
                         [](const auto& info) { return "Gen" + std::to_string(info.param); });

TEST_F(Api, AllFunctionsResolveAndNothingElse) {
    EXPECT_TRUE(br.missing.empty()) << br.missing.front();
    EXPECT_EQ(::dlsym(br.handle, "brlinkCurrentInterface"), nullptr);
    EXPECT_EQ(::dlsym(br.handle, "_ZN6brlink13LinkInterface6GetRegEiPti"), nullptr);
}

TEST_P(ApiGen, InitLoginAndChipsetInfo) {
    ASSERT_EQ(br.BrInitCom(1), 1) << br.lastError();
    const termios t = peer.attrs();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
    ASSERT_TRUE(peer.waitForReceived(14));
    EXPECT_EQ(log(), bytesOf({0xFF, 0x1B, 0x1B, 0x53, 0x31, 0xFF, 0x1B, 0x1B, 0x53, 0x38, 0x53, 0x33, 0x53, 0x34}));
    {
        auto l = peer.lock();
        EXPECT_FALSE(chip.running);
        EXPECT_FALSE(chip.breakEnabled);
    }
    int gen = 0, version = -1, revision = -1;
    ASSERT_EQ(br.BrGetChipsetInfo(&gen, &version, &revision), 1);
    EXPECT_EQ(gen, GetParam());
    EXPECT_EQ(version, GetParam() == 2 ? 8 : 0);
    EXPECT_EQ(revision, GetParam() == 2 ? 0x0203 : 0);
    int type = 0;
    EXPECT_EQ(br.BrGetComInterface(&type), 1);
    EXPECT_EQ(type, 1);
}

TEST_P(ApiGen, RegistersAndPointers) {
    openAndLogin();
    struct { int reg; BrWord value; } regs[] = {{1, 0x0100}, {1, 0xFE01}, {1, 0x1234}, {3, 0xBEEF}, {4, 0x0040},
                                                {5, 0x0200}, {11, 0xABCD}, {15, 0x5A5A}, {2, 0}};
    for (const auto& r : regs) {
        SCOPED_TRACE(testing::Message() << "R" << r.reg << "=" << r.value);
        ASSERT_EQ(br.BrPutReg(r.reg, r.value), 1) << br.lastError();
        BrWord back = 0;
        ASSERT_EQ(br.BrGetReg(r.reg, &back), 1);
        EXPECT_EQ(back, r.value);
        auto l = peer.lock();
        EXPECT_EQ(chip.reg[r.reg], r.value);
    }
    for (int bank : {0, 1}) {
        for (int p = 0; p < 8; ++p) {
            for (BrWord v : {BrWord(0x0012), BrWord(0x03FF), BrWord(0x8421)}) {
                ASSERT_EQ(br.BrPutPtr(bank, p, v), 1);
                BrWord back = 0;
                ASSERT_EQ(br.BrGetPtr(bank, p, &back), 1);
                EXPECT_EQ(back, v);
                auto l = peer.lock();
                EXPECT_EQ(chip.ptr[bank][p], v);
            }
        }
    }
}

TEST_P(ApiGen, ProgramAndDataMemories) {
    openAndLogin();
    {
        auto l = peer.lock();
        chip.pc() = 0x0040;
        chip.reg[4] = 0x0041;
        for (int b : {0, 1}) {
            chip.ptr[b][0] = 0x0011 + b;
            chip.ptr[b][4] = 0x0022 + b;
        }
        chip.ptr[0][7] = 0x0033;
    }
    std::vector<BrWord> prog(10);
    for (int i = 0; i < 10; ++i) prog[i] = static_cast<BrWord>(0x7000 + i);
    ASSERT_EQ(br.BrWritePRAMBlock(0x0100, 10, prog.data()), 1);
    std::vector<BrWord> progBack(10);
    ASSERT_EQ(br.BrReadPRAMBlock(0x0100, 10, progBack.data()), 1);
    EXPECT_EQ(progBack, prog);
    BrWord w = 0;
    ASSERT_EQ(br.BrReadPRAMWord(0x0105, &w), 1);
    EXPECT_EQ(w, 0x7005);

    BrWord addr = 0x0200;
    for (int bank : {0, 1}) {
        for (int count : {1, 4, 5, 40, 41, 513, 600}) {
            SCOPED_TRACE(testing::Message() << "bank " << bank << " count " << count);
            std::vector<BrWord> data(count);
            for (int i = 0; i < count; ++i) data[i] = static_cast<BrWord>(count * 16 + i);
            ASSERT_EQ(br.BrWriteDRAMBlock(bank, addr, count, data.data()), 1) << br.lastError();
            std::vector<BrWord> back(count);
            ASSERT_EQ(br.BrReadDRAMBlock(bank, addr, count, back.data()), 1) << br.lastError();
            EXPECT_EQ(back, data);
            sync();
            auto l = peer.lock();
            const auto& mem = bank == 0 ? chip.X : chip.Y;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), mem.begin() + addr));
            EXPECT_EQ(chip.ptr[bank][0], 0x0011 + bank);
            EXPECT_EQ(chip.ptr[bank][4], 0x0022 + bank);
            EXPECT_EQ(chip.ptr[0][7], 0x0033);
            EXPECT_EQ(chip.reg[4], 0x0041);
            EXPECT_EQ(chip.pc(), 0x0040);
            addr = static_cast<BrWord>(addr + 0x400);
        }
    }
    ASSERT_EQ(br.BrWriteDRAMWord(1, 0x0010, 0x4321), 1);
    ASSERT_EQ(br.BrReadDRAMWord(1, 0x0010, &w), 1);
    EXPECT_EQ(w, 0x4321);
}

TEST_P(ApiGen, InternalStateTunesTheReadThreshold) {
    openAndLogin();
    intptr_t out[2] = {0, 0};
    ASSERT_EQ(br.BrGetInternalState(kReadThreshold, out), 1);
    EXPECT_EQ(out[0], 1);
    int* threshold = reinterpret_cast<int*>(out[1]);
    EXPECT_EQ(*threshold, 4);
    *threshold = 8;
    std::vector<BrWord> buf(8);
    ASSERT_EQ(br.BrReadDRAMBlock(0, 0x0100, 8, buf.data()), 1);
    // the streamed read instruction (data word with pointer 0 incremented) never goes out
    const auto bytes = log();
    const uint8_t streamed[2] = {0x02, 0xB4};
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), streamed, streamed + 2), bytes.end());
    const uint8_t single[2] = {0x02, 0xB0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), single, single + 2), bytes.end());
}

TEST_P(ApiGen, Eeprom) {
    openAndLogin();
    {
        auto l = peer.lock();
        chip.reg[13] = 0;
    }
    ASSERT_EQ(br.BrConfigEEPROM(), 1) << br.lastError();
    ASSERT_EQ(br.BrWriteEEPROMWord(0x1F00, 0x1234), 1) << br.lastError();
    sync();
    {
        auto l = peer.lock();
        EXPECT_EQ(chip.eeprom[0x1F00], 0x1234);
        chip.eeprom[0x1F00] = 0x5678;
        chip.reg[13] = 0;
    }
    BrWord v = 0;
    ASSERT_EQ(br.BrReadEEPROMWord(0x1F00, &v), 1);
    EXPECT_EQ(v, 0x5678);
    sync();
    auto l = peer.lock();
    EXPECT_EQ(chip.reg[13] & 0x80, 0x80);
}

TEST_P(ApiGen, RunStopStepAndBreak) {
    openAndLogin();
    int stopped = -1;
    ASSERT_EQ(br.BrRunDSP(), 1);
    ASSERT_EQ(br.BrIsStopped(&stopped), 1);
    EXPECT_EQ(stopped, 0);
    ASSERT_EQ(br.BrStopDSP(), 1);
    ASSERT_EQ(br.BrIsStopped(&stopped), 1);
    EXPECT_EQ(stopped, 1);

    ASSERT_EQ(br.BrPutReg(5, 0x0300), 1);
    ASSERT_EQ(br.BrPutReg(4, 0x0047), 1);
    ASSERT_EQ(br.BrSingleStep(), 1);
    sync();
    {
        auto l = peer.lock();
        EXPECT_EQ(chip.pc(), 0x0301);
        EXPECT_EQ(chip.reg[4], 0x0047);
        chip.P[0x0304] = 0x0022;
    }
    peer.clearReceived();
    ASSERT_EQ(br.BrBreakEnable(), 1);
    ASSERT_EQ(br.BrRunDSP(), 1);
    // '3', the latch load, '7', '0'
    ASSERT_TRUE(peer.waitForReceived(GetParam() == 2 ? 6 : 7));
    auto sent = log();
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - 2, sent.end()), bytesOf({'7', '0'}));
    peer.clearReceived();
    int brk = 0;
    ASSERT_EQ(br.BrWaitForBreak(-1, &brk), 1);
    EXPECT_EQ(brk, 1);
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(log(), bytesOf({'8'}));
    BrWord pc = 0;
    ASSERT_EQ(br.BrGetReg(5, &pc), 1);
    EXPECT_EQ(pc, 0x0305);
    ASSERT_EQ(br.BrWaitForBreak(0, &brk), 1);
    EXPECT_EQ(brk, 0);

    // inside a repeat loop the restorable PC is the first one past the repeated instruction
    {
        auto l = peer.lock();
        chip.P[0x0400] = 0x5807;
    }
    ASSERT_EQ(br.BrPutReg(5, 0x0400), 1);
    ASSERT_EQ(br.BrInterruptibleSingleStep(), 1);
    ASSERT_EQ(br.BrInterruptibleSingleStep(), 1);
    sync();
    {
        auto l = peer.lock();
        ASSERT_TRUE(chip.inRepeat());
    }
    ASSERT_EQ(br.BrGetRestorablePC(&pc), 1);
    EXPECT_EQ(pc, 0x0402);
}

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
    ASSERT_TRUE(peer.waitForReceived(1));
    EXPECT_EQ(log(), bytesOf({0x1B}));
}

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
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before BrInitCom" : "after BrCloseCom");
        int n = 0;
        for (const auto& call : calls) {
            SCOPED_TRACE(n++);
            EXPECT_EQ(call(), 0);
            EXPECT_EQ(br.lastError(), 253);
        }
        EXPECT_EQ(br.lastError(), 0);
        // the last opened interface answers: the null one, also after a successful BrCloseCom
        int code = -1;
        EXPECT_EQ(br.BrLastComInterfaceError(&code), 0);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(br.lastError(), 253);
        if (round == 0) {
            ASSERT_EQ(br.BrInitCom(1), 1);
            ASSERT_EQ(br.BrCloseCom(), 1);
            EXPECT_EQ(br.lastError(), 0);
        }
    }
    EXPECT_TRUE(log().empty());
}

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
        br.BrCloseCom();
    }
}

TEST_F(Api, SilentChipTimesOut) {
    openAndLogin();
    {
        auto l = peer.lock();
        chip.silent = true;
    }
    BrWord w = 0;
    EXPECT_EQ(br.BrGetReg(11, &w), 0);  // one real wait of 500 ms
    EXPECT_EQ(br.lastError(), 18);
}

}  // namespace
