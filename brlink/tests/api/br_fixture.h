// End-to-end fixture: the built libbrlink.so loaded with dlopen, a simulated chip behind a
// pseudo-terminal, a temporary brlink.ini mapping COM1 to it, and a manual process clock.
#pragma once

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vel/clock.h>

#include "brlink/brlink.h"
#include "brlink_ini.h"
#include "lumora/chip.h"
#include "lumora/pty_peer.h"

#define BR_FUNCTIONS(X)                                                                                     \
    X(BrInitCom) X(BrCloseCom) X(BrGetComInterface) X(BrSetComPort) X(BrSetComSpeed) X(BrSavePreferences)   \
    X(BrSetEar) X(BrWaitForBreak) X(BrCheckForChip) X(BrGetInternalState) X(BrLastError)                   \
    X(BrLastComInterfaceError) X(BrLogin) X(BrLoginVireo) X(BrConnect) X(BrConnectVireo) X(BrConfirm)       \
    X(BrConfirmVireo) X(BrGetChipsetInfo) X(BrIsConnected) X(BrSetConnected) X(BrSetConnectedBuf)           \
    X(BrIsRestricted) X(BrRunDSP) X(BrStopDSP) X(BrBreakSafeStopDSP) X(BrIsStopped) X(BrBreakSafeIsStopped) \
    X(BrSingleStep) X(BrInterruptibleSingleStep) X(BrBreakEnable) X(BrBreakDisable) X(BrIsBreakEnabled)     \
    X(BrSendIdle) X(BrSendIdleBuf) X(BrResetREP) X(BrResetREPBuf) X(BrJumpROM) X(BrGetReg) X(BrGetRegBuf)   \
    X(BrPutReg) X(BrPutRegBuf) X(BrGetPtr) X(BrGetPtrBuf) X(BrPutPtr) X(BrPutPtrBuf) X(BrGetRestorablePC)   \
    X(BrGetRestorablePCBuf) X(BrPutPCRaw) X(BrPutPCRawBuf) X(BrReadPRAMWord) X(BrReadPRAMWordBuf)           \
    X(BrWritePRAMWord) X(BrWritePRAMWordBuf) X(BrReadPRAMBlock) X(BrReadPRAMBlockBuf) X(BrWritePRAMBlock)   \
    X(BrWritePRAMBlockBuf) X(BrReadDRAMWord) X(BrReadDRAMWordBuf) X(BrWriteDRAMWord) X(BrWriteDRAMWordBuf)  \
    X(BrReadDRAMBlock) X(BrReadDRAMBlockBuf) X(BrWriteDRAMBlock) X(BrWriteDRAMBlockBuf) X(BrConfigEEPROM)   \
    X(BrReadEEPROMWord) X(BrWriteEEPROMWord)

// The library's functions, resolved by name.
struct Br {
    Br() {
        handle = ::dlopen(BRLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
#define BR_RESOLVE(name)                                                     \
    name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));       \
    if (!name) missing.push_back(#name);
        BR_FUNCTIONS(BR_RESOLVE)
#undef BR_RESOLVE
    }
    int lastError() {
        int e = -1;
        BrLastError(&e);
        return e;
    }
    void* handle = nullptr;
    std::vector<std::string> missing;
#define BR_MEMBER(name) decltype(&::name) name = nullptr;
    BR_FUNCTIONS(BR_MEMBER)
#undef BR_MEMBER
};

inline std::vector<uint8_t> bytesOf(std::initializer_list<uint8_t> b) { return b; }

// One chip on COM1 at 115200 baud.
class LinkTest : public testing::Test {
protected:
    explicit LinkTest(int generation = 2) : chip(generation), peer(chip), scopedClock(clock) {
        ini.setPort(1, 0, peer.slavePath());
    }
    void SetUp() override { ASSERT_NE(br.handle, nullptr) << ::dlerror(); }
    void TearDown() override {
        auto l = peer.lock();
        EXPECT_TRUE(chip.violations.empty()) << chip.violations.front();
    }
    // Opens COM1 and logs in; the byte log starts empty afterwards.
    void openAndLogin() {
        ASSERT_EQ(br.BrInitCom(1), 1);
        ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
        ASSERT_TRUE(peer.waitForReceived(14));
        peer.clearReceived();
    }
    // A status round trip: the chip has handled every byte sent before it.
    void sync() {
        int stopped = 0;
        ASSERT_EQ(br.BrIsStopped(&stopped), 1);
    }
    std::vector<uint8_t> log() { return peer.received(); }

    lumora::Chip chip;
    lumora::PtyPeer peer;
    brlink::testing::BrlinkIni ini;
    vel::ManualClock clock;
    vel::ScopedProcessClock scopedClock;
    Br br;
};

class LinkTestGen : public LinkTest, public testing::WithParamInterface<int> {
protected:
    LinkTestGen() : LinkTest(GetParam()) {}
};
