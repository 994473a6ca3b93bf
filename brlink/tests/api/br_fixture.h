// End-to-end fixtures: the built libbrlink.so loaded with dlopen, a simulated chip behind a
// pseudo-terminal (a temporary brlink.ini mapping COM1 to it), behind the simulated HI-PRO box or
// on a channel of the simulated NOAHlink, and a manual process clock.
#pragma once

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <vel/clock.h>

#include "brlink/brlink.h"
#include "brlink_ini.h"
#include "hipro_link.h"
#include "noahlink_link.h"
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

// The link a suite case runs over.
class ChipLink {
public:
    virtual ~ChipLink() = default;
    // The interface type of BrInitCom.
    virtual int type() const = 0;
    virtual lumora::Chip& chip() = 0;
    // Hold while touching the chip's state.
    virtual std::unique_lock<std::mutex> lock() = 0;
    // Every byte the chip received, in order.
    virtual std::vector<uint8_t> received() = 0;
    virtual void clearReceived() = 0;
    virtual bool waitForReceived(size_t n) = 0;
    // Whether WaitForBreak polls the chip's state (else it waits for the chip's 'B').
    virtual bool pollsForBreak() const = 0;
    // Polling links: how long WaitForBreak(1000) takes while the DSP runs.
    virtual int64_t runningWaitOf1000Ms() const { return 0; }
    // The idle sequence of Resync.
    virtual std::vector<uint8_t> resyncBytes() const { return {0xFF, 0x1B, 0x1B}; }
    // What went wrong on the chip's side.
    virtual std::vector<std::string> violations() = 0;
};

// RS-232: COM1 at 115200 baud to a chip behind a pseudo-terminal.
class PtyChipLink final : public ChipLink {
public:
    explicit PtyChipLink(int generation) : chip_(generation), peer_(chip_), scopedClock_(clock_) {
        ini_.setPort(1, 0, peer_.slavePath());
    }
    int type() const override { return 1; }
    lumora::Chip& chip() override { return chip_; }
    std::unique_lock<std::mutex> lock() override { return peer_.lock(); }
    std::vector<uint8_t> received() override { return peer_.received(); }
    void clearReceived() override { peer_.clearReceived(); }
    bool waitForReceived(size_t n) override { return peer_.waitForReceived(n); }
    bool pollsForBreak() const override { return false; }
    std::vector<std::string> violations() override {
        auto l = peer_.lock();
        return chip_.violations;
    }

private:
    lumora::Chip chip_;
    lumora::PtyPeer peer_;
    brlink::testing::BrlinkIni ini_;
    vel::ManualClock clock_;
    vel::ScopedProcessClock scopedClock_;
};

// HI-PRO: the stand-in in the program folder, the chip on the box's side 0 (ear 0).
class HiProChipLink final : public ChipLink {
public:
    explicit HiProChipLink(int generation) : link_(generation) {}
    int type() const override { return 2; }
    lumora::Chip& chip() override { return link_.left; }
    std::unique_lock<std::mutex> lock() override { return std::unique_lock<std::mutex>(mutex_); }
    std::vector<uint8_t> received() override { return link_.line(0).received(); }
    void clearReceived() override { link_.line(0).clearReceived(); }
    bool waitForReceived(size_t n) override { return received().size() >= n; }
    bool pollsForBreak() const override { return true; }
    // Five polls, 25 ms apart.
    int64_t runningWaitOf1000Ms() const override { return 4 * 25; }
    std::vector<std::string> violations() override {
        std::vector<std::string> all = link_.left.violations;
        for (const std::string& v : link_.line(0).violations()) all.push_back("line: " + v);
        return all;
    }

private:
    brlink::testing::HiProLink link_;
    std::mutex mutex_;
};

// NOAHlink: the stand-in server registered, the chip on the left channel (ear 0).
class NoahlinkChipLink final : public ChipLink {
public:
    explicit NoahlinkChipLink(int generation) : link_(generation) {}
    int type() const override { return 8; }
    lumora::Chip& chip() override { return link_.left; }
    std::unique_lock<std::mutex> lock() override { return std::unique_lock<std::mutex>(mutex_); }
    std::vector<uint8_t> received() override { return link_.noahlink.received(0); }
    void clearReceived() override { link_.noahlink.clearReceived(0); }
    bool waitForReceived(size_t n) override { return received().size() >= n; }
    bool pollsForBreak() const override { return true; }
    // Polls on multiples of 250 ms until more than 1000 + 250 ms have passed.
    int64_t runningWaitOf1000Ms() const override { return 1500; }
    std::vector<uint8_t> resyncBytes() const override { return {0x1B, 0x1B, 0x1B}; }
    std::vector<std::string> violations() override { return link_.left.violations; }

private:
    brlink::testing::NoahlinkLink link_;
    std::mutex mutex_;
};

enum class LinkKind { Rs232, HiPro, Noahlink };

// A suite case over each kind of link, with chips of generation 2 and 1.
class LinkSuite : public testing::TestWithParam<std::tuple<LinkKind, int>> {
protected:
    LinkSuite() {
        const auto [kind, generation] = GetParam();
        if (kind == LinkKind::Rs232)
            link = std::make_unique<PtyChipLink>(generation);
        else if (kind == LinkKind::HiPro)
            link = std::make_unique<HiProChipLink>(generation);
        else
            link = std::make_unique<NoahlinkChipLink>(generation);
    }
    void SetUp() override { ASSERT_NE(br.handle, nullptr) << ::dlerror(); }
    void TearDown() override {
        const std::vector<std::string> v = link->violations();
        EXPECT_TRUE(v.empty()) << v.front();
        // The library stays loaded: the next case finds its interface closed.
        br.BrCloseCom();
    }
    int generation() const { return std::get<1>(GetParam()); }
    // Opens the link and logs in; the byte log starts empty afterwards.
    void openAndLogin() {
        ASSERT_EQ(br.BrInitCom(link->type()), 1) << br.lastError();
        ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
        ASSERT_TRUE(link->waitForReceived(14));
        link->clearReceived();
    }
    // A status round trip: the chip has handled every byte sent before it.
    void sync() {
        int stopped = 0;
        ASSERT_EQ(br.BrIsStopped(&stopped), 1);
    }
    std::vector<uint8_t> log() { return link->received(); }

    std::unique_ptr<ChipLink> link;
    Br br;
};

inline std::string linkCaseName(const testing::TestParamInfo<std::tuple<LinkKind, int>>& info) {
    const char* const kinds[] = {"Rs232", "HiPro", "Noahlink"};
    return kinds[static_cast<int>(std::get<0>(info.param))] + std::string("Gen") + std::to_string(std::get<1>(info.param));
}
