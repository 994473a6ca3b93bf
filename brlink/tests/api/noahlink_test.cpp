// The NOAHlink back-end through the Br functions: libbrlink.so with the NOAHlink stand-in server
// registered in a temporary installation and the simulated NOAHlink with a Lumora chip on each
// channel.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "br_fixture.h"
#include "fault_sweep.h"

namespace {

using Calls = std::vector<std::string>;
using vel::sim::NoahlinkCall;
using vel::sim::NoahlinkReplyFault;

// Key for BrGetInternalState whose out[0] carries the worker thread's id; it succeeds only while
// the interface is open, and after a failed open it returns 0 with lastError 255.
constexpr GUID kThreadState = vel::guid("{CFE4F6AC-E66B-443C-B398-3B5AF1ED006F}");
// A key the library does not answer; BrGetInternalState must return 0 and set lastError to 254.
constexpr GUID kOtherState = vel::guid("{00000001-0002-0003-0405-060708090A0B}");

// Opening a channel on line pair (a, a) and its configuration batch.
Calls opening(int a) {
    const std::string line = std::to_string(a);
    return {"7(2, 0, 0, " + line + ", " + line + ")",
            "32(0)",
            "16(1, 0)",
            "17(1, 1)",
            "18(1, 77)",
            "21(1, 0, 1, 7)",
            "21(1, 1, 0, 7)",
            "21(1, 2, 2, 3)",
            "21(1, 3, 2, 7)",
            "21(1, 4, 2, 7)",
            "21(1, 5, 2, 6)",
            "26(1, 11)",
            "11(1, 1, 142, 0, 1280, 7372800, 7372800)",
            "14(1, 1, 0, 0, 1, 8, 8)",
            "24(1, 1, 1)",
            "24(1, 0, 1)",
            "25(1, 1)",
            "33(1, 1)"};
}

// The three calls a channel that is already configured makes when it is closed; the failing
// right-channel open expects them on the left as well.
const Calls kClosing = {"17(1, 0)", "8(1)", "ReleaseChannel()"};

// Concatenates the lists in the order given, keeping duplicates.
Calls join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The reply count a send announced: "device, count, 0, replyCount, continued".
int replyCount(const NoahlinkCall& send) {
    // Reads the fourth number of a slot-9 call's args: "1, 4, 0, 2, 0" gives 2; fields sscanf
    // cannot parse stay 0, so a malformed entry counts as announcing no reply.
    int device = 0, count = 0, reserved = 0, replies = 0;
    std::sscanf(send.args.c_str(), "%d, %d, %d, %d", &device, &count, &reserved, &replies);
    return replies;
}

// A thread id of this process is alive while /proc/self/task holds an entry for it (Linux only).
bool threadAlive(pid_t thread) { return std::filesystem::exists("/proc/self/task/" + std::to_string(thread)); }

size_t threadCount() {
    size_t n = 0;
    // Each entry under /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

class NoahlinkApi : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(br.handle, nullptr) << ::dlerror(); }
    void TearDown() override {
        // gtest streams the message only when the expectation fails, so front() is never called on
        // an empty list; closing afterwards leaves the library closed for the next test.
        EXPECT_TRUE(link.left.violations.empty()) << link.left.violations.front();
        EXPECT_TRUE(link.right.violations.empty()) << link.right.violations.front();
        br.BrCloseCom();
    }
    void open() {
        ASSERT_EQ(br.BrInitCom(8), 1) << br.lastError();
        ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
        // The mark is taken after login, so since() and calls() see only the traffic a test
        // causes.
        mark();
    }
    void mark() { mark_ = link.noahlink.log().size(); }
    // The calls since the mark.
    std::vector<NoahlinkCall> since() {
        const std::vector<NoahlinkCall> all = link.noahlink.log();
        // The mark is clamped to the log size, so a log shorter than the mark yields an empty list
        // instead of starting past the end.
        return std::vector<NoahlinkCall>(all.begin() + static_cast<ptrdiff_t>(std::min(mark_, all.size())), all.end());
    }
    // The calls of one side since the mark, as slot texts.
    Calls calls(int side) {
        Calls out;
        for (const NoahlinkCall& c : since())
            if (c.side == side) out.push_back(c.slotText());
        return out;
    }
    int comError() {
        int code = -1;
        EXPECT_EQ(br.BrLastComInterfaceError(&code), 1);
        return code;
    }
    pid_t workerThread() {
        intptr_t out[2] = {0, 0};
        EXPECT_EQ(br.BrGetInternalState(kThreadState, out), 1);
        // The id is comparable with gettid() and with each NoahlinkCall's thread.
        return static_cast<pid_t>(out[0]);
    }

    brlink::testing::NoahlinkLink link;
    // Declared after link, br is built after the simulated NOAHlink and its installation and
    // destroyed before them.
    Br br;
    size_t mark_ = 0;
};

TEST_F(NoahlinkApi, OpenConfiguresLeftThenRightOnTheWorkerThread) {
    ASSERT_EQ(br.BrInitCom(8), 1) << br.lastError();
    // The opening batch is checked per channel: the left side opens line pair (0, 0), the right
    // (1, 1).
    EXPECT_EQ(calls(0), opening(0));
    EXPECT_EQ(calls(1), opening(1));
    const std::vector<NoahlinkCall> log = link.noahlink.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().text(), "CreateDevice()");
    // From the first right-channel call onward no left-channel call appears, so the left channel
    // is fully configured before the right one opens.
    const auto rightOpens = std::find_if(log.begin(), log.end(), [](const NoahlinkCall& c) { return c.side == 1; });
    EXPECT_TRUE(std::none_of(rightOpens, log.end(), [](const NoahlinkCall& c) { return c.side == 0; }));
    EXPECT_EQ(link.noahlink.devices(), 1);
    EXPECT_EQ(link.noahlink.channels(), 2);
    EXPECT_EQ(link.noahlink.settings(0).bitRate(), 57600u);
    int type = 0;
    ASSERT_EQ(br.BrGetComInterface(&type), 1);
    EXPECT_EQ(type, 8);

    // The left side is selected; every call comes from one thread, the worker's.
    ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
    // After login only the left channel has received bytes, showing it is the one selected.
    EXPECT_FALSE(link.noahlink.received(0).empty());
    EXPECT_TRUE(link.noahlink.received(1).empty());
    const pid_t worker = workerThread();
    // The worker must be a thread other than the test's own, and every server call logged since
    // the device was created must carry its id.
    EXPECT_NE(worker, ::gettid());
    for (const NoahlinkCall& c : link.noahlink.log()) EXPECT_EQ(c.thread, worker) << c.text();
    intptr_t out[2] = {0, 0};
    EXPECT_EQ(br.BrGetInternalState(kOtherState, out), 0);
    EXPECT_EQ(br.lastError(), 254);

    // Resync: three ESC in one send, then the status request.
    mark();
    ASSERT_EQ(br.BrConnect(), 1);
    const std::vector<NoahlinkCall> sent = since();
    ASSERT_GE(sent.size(), 2u);
    // Args read "device, count, 0, replyCount, continued": the three ESC are one send that expects
    // no reply, and 'S' is one byte that expects one reply.
    EXPECT_EQ(sent[0].slotText(), "9(1, 3, 0, 0, 0)");
    EXPECT_EQ(sent[0].data, bytesOf({0x1B, 0x1B, 0x1B}));
    EXPECT_EQ(sent[1].slotText(), "9(1, 1, 0, 1, 0)");
    EXPECT_EQ(sent[1].data, bytesOf({'S'}));

    // Close: both channels closed and released, left first, then the device; the thread ends.
    mark();
    ASSERT_EQ(br.BrCloseCom(), 1);
    EXPECT_EQ(calls(0), kClosing);
    EXPECT_EQ(calls(1), kClosing);
    // The device is released last, after both channels have closed.
    EXPECT_EQ(since().back().text(), "ReleaseDevice()");
    EXPECT_EQ(link.noahlink.devices(), 0);
    EXPECT_EQ(link.noahlink.channels(), 0);
    EXPECT_FALSE(threadAlive(worker));
}

TEST_F(NoahlinkApi, FailedOpensLeaveTheInterfaceClosed) {
    // The server module's path, used to unregister it for the first case and to register it again
    // afterwards.
    const std::filesystem::path server = link.installation.path() / "modules" / "NOAHlink.so";
    struct Case {
        const char* cause;
        std::function<void()> plant;
        int error;
        HRESULT hr;
        Calls left;   // the left channel's calls
        Calls right;  // the right channel's
    };
    // A refusal code other than the two in-use codes, which must map to error 0x604.
    const HRESULT otherFailure = static_cast<HRESULT>(0x80041712u);
    const Calls leftConfigured = opening(0);
    // Each case plants one fault, expects BrInitCom to fail with that lastError and HRESULT, and
    // lists exactly the calls each channel made before giving up; a failing configuration step
    // ends the batch with 33(1, 0) and releases the channel without the 17 and 8 calls of
    // kClosing.
    const Case cases[] = {
        {"server not registered", [&] { link.installation.registerModule(server, true); }, 0x603,
         static_cast<HRESULT>(0x80040154u), {}, {}},
        {"in use", [&] { link.noahlink.refuseOpen(0, NOAHLINK_E_IN_USE); }, 0x605, NOAHLINK_E_IN_USE,
         {"7(2, 0, 0, 0, 0)"}, {}},
        {"in use elsewhere", [&] { link.noahlink.refuseOpen(0, NOAHLINK_E_IN_USE_ELSEWHERE); }, 0x605,
         NOAHLINK_E_IN_USE_ELSEWHERE, {"7(2, 0, 0, 0, 0)"}, {}},
        {"no NOAHlink", [&] { link.noahlink.refuseOpen(0, otherFailure); }, 0x604, otherFailure,
         {"7(2, 0, 0, 0, 0)"}, {}},
        {"a configuration step", [&] { link.noahlink.failCall("SetLine", E_ABORT, 0); }, 0x601, E_ABORT,
         {"7(2, 0, 0, 0, 0)", "32(0)", "16(1, 0)", "17(1, 1)", "18(1, 77)", "21(1, 0, 1, 7)", "33(1, 0)",
          "ReleaseChannel()"},
         {}},
        {"the right channel in use", [&] { link.noahlink.refuseOpen(1, NOAHLINK_E_IN_USE); }, 0x605, NOAHLINK_E_IN_USE,
         join({leftConfigured, kClosing}), {"7(2, 0, 0, 1, 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // Faults are cleared before each case so one case's fault cannot fire in the next.
        link.noahlink.clearFaults();
        c.plant();
        mark();
        // The thread count is taken before the open; getting it back afterwards shows the worker
        // started for the attempt has ended.
        const size_t threads = threadCount();
        EXPECT_EQ(br.BrInitCom(8), 0);
        EXPECT_EQ(br.lastError(), c.error);
        EXPECT_EQ(comError(), c.hr);
        EXPECT_EQ(calls(0), c.left);
        EXPECT_EQ(calls(1), c.right);
        // Closed: nothing held, the thread has ended.
        EXPECT_EQ(link.noahlink.devices(), 0);
        EXPECT_EQ(link.noahlink.channels(), 0);
        EXPECT_EQ(threadCount(), threads);
        // Every thread that made a server call during the failed attempt must be gone.
        for (const NoahlinkCall& call : since()) EXPECT_FALSE(threadAlive(call.thread));
        intptr_t out[2] = {0, 0};
        EXPECT_EQ(br.BrGetInternalState(kThreadState, out), 0);
        EXPECT_EQ(br.lastError(), 255);
        // Closing an interface that never opened fails with 0x601 and E_FAIL.
        EXPECT_EQ(br.BrCloseCom(), 0);
        EXPECT_EQ(br.lastError(), 0x601);
        EXPECT_EQ(comError(), E_FAIL);
        // Only the unregistering case needs the module put back, so the cases after it can find
        // the server.
        if (c.error == 0x603) link.installation.registerModule(server);
    }
    link.noahlink.clearFaults();
    // After every failure, a clean open must still succeed.
    ASSERT_EQ(br.BrInitCom(8), 1) << br.lastError();
}

TEST_F(NoahlinkApi, SecondOpenIsRefusedAndTheFirstConnectionKeepsWorking) {
    open();
    ASSERT_EQ(br.BrSetComSpeed(2), 1);
    const pid_t worker = workerThread();
    mark();
    // A second open is refused with 0x605 without a single server call and keeps the same worker
    // thread.
    EXPECT_EQ(br.BrInitCom(8), 0);
    EXPECT_EQ(br.lastError(), 0x605);
    EXPECT_EQ(comError(), E_FAIL);
    EXPECT_TRUE(since().empty());
    EXPECT_EQ(workerThread(), worker);
    // Still logged in at the speed it had: a register reads without a new login, speed 2 stays.
    link.left.reg[3] = 0x1357;
    BrWord v = 0;
    ASSERT_EQ(br.BrGetReg(3, &v), 1) << br.lastError();
    EXPECT_EQ(v, 0x1357);
    mark();
    // Repeating speed 2 sends nothing, so the speed code set before the refused open is still the
    // current one.
    ASSERT_EQ(br.BrSetComSpeed(2), 1);
    EXPECT_TRUE(since().empty());
}

TEST_F(NoahlinkApi, SpeedsReachBothChannels) {
    ASSERT_EQ(br.BrInitCom(8), 1);
    const std::string row0 = "11(1, 1, 142, 0, 1280, 7372800, 7372800)";
    const std::string row2 = "11(1, 7, 122, 0, 7680, 7372800, 7372800)";
    // A row is sent to both channels only when the code differs from the last accepted one: 0
    // sends nothing straight after open, 1 and 0 both send row0, and 3 and -1 fail with error 11,
    // send nothing and leave the accepted code at 2, so the final 0 resends row0.
    const struct { int code; int result; int error; std::string sent; } steps[] = {
        {0, 1, 0, ""}, {1, 1, 0, row0}, {2, 1, 0, row2}, {2, 1, 0, ""}, {3, 0, 11, ""}, {-1, 0, 11, ""}, {0, 1, 0, row0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.code);
        mark();
        EXPECT_EQ(br.BrSetComSpeed(s.code), s.result);
        EXPECT_EQ(br.lastError(), s.error);
        const Calls wanted = s.sent.empty() ? Calls{} : Calls{s.sent};
        EXPECT_EQ(calls(0), wanted);
        EXPECT_EQ(calls(1), wanted);
    }
    // The right channel ends at 57600 after code 0, as the left one did after open.
    EXPECT_EQ(link.noahlink.settings(1).bitRate(), 57600u);

    // A failing right channel: 0x601 with its HRESULT, the new code kept.
    link.noahlink.failCall("SetSpeed", E_ABORT, 1);
    mark();
    EXPECT_EQ(br.BrSetComSpeed(2), 0);
    EXPECT_EQ(br.lastError(), 0x601);
    EXPECT_EQ(comError(), E_ABORT);
    EXPECT_EQ(calls(0), Calls{row2});
    EXPECT_EQ(calls(1), Calls{row2});
    // Setting 2 again sends nothing, so the code was stored even though the right channel failed.
    mark();
    EXPECT_EQ(br.BrSetComSpeed(2), 1);
    EXPECT_TRUE(since().empty());
}

TEST_F(NoahlinkApi, EarsAndCallsNotSupported) {
    open();
    // Code 2 is refused with error 8; 1 routes traffic to the right chip and 0 back to the left.
    EXPECT_EQ(br.BrSetEar(2), 0);
    EXPECT_EQ(br.lastError(), 8);
    ASSERT_EQ(br.BrSetEar(1), 1);
    // The left channel's bytes are cleared so the emptiness check below sees only traffic after
    // switching to the right.
    link.noahlink.clearReceived(0);
    ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
    ASSERT_EQ(br.BrPutReg(11, 0x2468), 1);
    BrWord v = 0;
    ASSERT_EQ(br.BrGetReg(11, &v), 1);
    EXPECT_EQ(v, 0x2468);
    EXPECT_EQ(link.right.reg[11], 0x2468);
    EXPECT_TRUE(link.noahlink.received(0).empty());
    ASSERT_EQ(br.BrSetEar(0), 1);
    ASSERT_EQ(br.BrGetReg(11, &v), 1);
    EXPECT_FALSE(link.noahlink.received(0).empty());

    mark();
    // BrSetComPort returns 1 yet still sets 254, while the other two return 0; none of them
    // reaches the server.
    EXPECT_EQ(br.BrSetComPort(3), 1);
    EXPECT_EQ(br.lastError(), 254);
    EXPECT_EQ(br.BrSavePreferences(), 0);
    EXPECT_EQ(br.lastError(), 254);
    int present = -1;
    EXPECT_EQ(br.BrCheckForChip(&present), 0);
    EXPECT_EQ(br.lastError(), 254);
    EXPECT_TRUE(since().empty());
}

TEST_F(NoahlinkApi, BlockReadsCollectFifteenRepliesPerBatch) {
    open();
    // Forty known program words at 0x0300 let every case read back values it can check.
    for (int i = 0; i < 40; ++i) link.left.P[0x0300 + i] = static_cast<uint16_t>(0xC000 + i);
    // A program word: 'W' address 'P', four bytes with two back.
    const std::string firstSend = "9(1, 4, 0, 2, 0)", laterSend = "9(1, 4, 0, 2, 1)";
    // A batch: 32(0), the first send, one later send (last arg 1) per further word, 33(1, 1), then
    // 27(1).
    auto batch = [&](int sends) {
        Calls b = {"32(0)", firstSend};
        for (int i = 1; i < sends; ++i) b.push_back(laterSend);
        b.push_back("33(1, 1)");
        b.push_back("27(1)");
        return b;
    };
    const Calls emptyBatch = {"32(0)", "33(1, 1)"};
    // A batch holds at most fifteen reads: 16 words become 15 + 1, 31 become 15 + 15 + 1, 4 one
    // batch of 4; exactly 15 still ends with an empty batch that has no 27 call.
    const struct { int count; Calls sent; } cases[] = {
        {15, join({batch(15), emptyBatch})},
        {16, join({batch(15), batch(1)})},
        {31, join({batch(15), batch(15), batch(1)})},
        {4, batch(4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // One extra word initialised to 0xDEAD must survive, showing no more than count words are
        // written.
        std::vector<BrWord> words(c.count + 1, 0xDEAD);
        mark();
        ASSERT_EQ(br.BrReadPRAMBlock(0x0300, c.count, words.data()), 1) << br.lastError();
        EXPECT_EQ(calls(0), c.sent);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(words[i], 0xC000 + i) << i;
        EXPECT_EQ(words[c.count], 0xDEAD);
    }
}

TEST_F(NoahlinkApi, NoSendExceedsTheBufferAndLargeBlocksLand) {
    open();
    std::vector<BrWord> data(600);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BrWord>(0x3000 + i);
    ASSERT_EQ(br.BrWriteDRAMBlock(1, 0x0400, 600, data.data()), 1) << br.lastError();
    std::vector<BrWord> back(600);
    ASSERT_EQ(br.BrReadDRAMBlock(1, 0x0400, 600, back.data()), 1) << br.lastError();
    EXPECT_EQ(back, data);
    size_t largest = 0;
    for (const NoahlinkCall& c : since())
        if (c.slot == 9) largest = std::max(largest, c.data.size());
    // Across both 600-word transfers the largest slot-9 payload must be exactly 512 bytes, so
    // blocks are split into sends that reach but never exceed that size.
    EXPECT_EQ(largest, 512u);
}

TEST_F(NoahlinkApi, RepliesThatAreNotWhatWasAsked) {
    open();
    BrWord v = 0;
    // An empty reply fails with 18, every other malformed reply with 255.
    const struct { NoahlinkReplyFault fault; int error; } cases[] = {
        {NoahlinkReplyFault::ZeroLength, 18},
        {NoahlinkReplyFault::Short, 255},
        {NoahlinkReplyFault::WideElements, 255},
        {NoahlinkReplyFault::TwoDimensions, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        link.noahlink.spoilReply(0, c.fault);
        EXPECT_EQ(br.BrGetReg(11, &v), 0);
        EXPECT_EQ(br.lastError(), c.error);
    }
    // A failing FetchReply yields 17 and a failing Send 16, each with the server's HRESULT from
    // comError().
    link.noahlink.failCall("FetchReply", E_ABORT);
    EXPECT_EQ(br.BrGetReg(11, &v), 0);
    EXPECT_EQ(br.lastError(), 17);
    EXPECT_EQ(comError(), E_ABORT);
    link.noahlink.failCall("Send", E_HANDLE);
    EXPECT_EQ(br.BrGetReg(11, &v), 0);
    EXPECT_EQ(br.lastError(), 16);
    EXPECT_EQ(comError(), E_HANDLE);
    // The second comError() returns 0, so reading the interface error clears it.
    EXPECT_EQ(comError(), 0);
    // Inside a block a spoilt batch reply fails the read.
    std::vector<BrWord> words(3);
    link.noahlink.spoilReply(0, NoahlinkReplyFault::Short);
    EXPECT_EQ(br.BrReadPRAMBlock(0x0100, 3, words.data()), 0);
    EXPECT_EQ(br.lastError(), 255);
    link.noahlink.failCall("EndBatch", E_ABORT);
    EXPECT_EQ(br.BrReadPRAMBlock(0x0100, 3, words.data()), 0);
    // A failing end of batch gives 0x601 with the server's HRESULT.
    EXPECT_EQ(br.lastError(), 0x601);
    EXPECT_EQ(comError(), E_ABORT);
    // The next block begins a new batch.
    ASSERT_EQ(br.BrReadPRAMBlock(0x0100, 3, words.data()), 1) << br.lastError();
}

TEST_F(NoahlinkApi, WaitForBreakPollsOnMultiplesOfThePeriod) {
    open();
    // A wait of -2 is refused with error 12 before any poll.
    EXPECT_EQ(br.BrWaitForBreak(-2, nullptr), 0);
    EXPECT_EQ(br.lastError(), 12);

    // Running: polls at 0, 250 and 500 ms; more than 250 ms have passed at the last.
    ASSERT_EQ(br.BrRunDSP(), 1);
    mark();
    // Elapsed times are compared exactly using link.clock, not wall time.
    const int64_t start = link.clock.nowMs();
    int brk = -1;
    ASSERT_EQ(br.BrWaitForBreak(0, &brk), 1);
    EXPECT_EQ(brk, 0);
    EXPECT_EQ(link.clock.nowMs() - start, 500);
    std::vector<int64_t> polls;
    for (const NoahlinkCall& c : since())
        if (polls.empty() || polls.back() != c.atMs - start) polls.push_back(c.atMs - start);
    EXPECT_EQ(polls, (std::vector<int64_t>{0, 250, 500}));
    // 3000 ms wait 250 ms apart, 3001 ms 1000 ms apart, each until more than a period past the wait.
    const struct { int ms; int64_t passed; } waits[] = {{1, 500}, {3000, 3500}, {3001, 5000}, {60001, 70000}};
    for (const auto& w : waits) {
        SCOPED_TRACE(w.ms);
        const int64_t t = link.clock.nowMs();
        ASSERT_EQ(br.BrWaitForBreak(w.ms, &brk), 1);
        EXPECT_EQ(link.clock.nowMs() - t, w.passed);
    }

    // A break: '8' and gotBreak 1.
    ASSERT_EQ(br.BrStopDSP(), 1);
    // The break word at 0x0502 is reached when the DSP runs from 0x0500 with break enabled.
    link.left.P[0x0502] = 0x0022;
    ASSERT_EQ(br.BrPutReg(5, 0x0500), 1);
    ASSERT_EQ(br.BrBreakEnable(), 1);
    ASSERT_EQ(br.BrRunDSP(), 1);
    // The left channel's bytes are cleared so the '8' found below comes from this wait.
    link.noahlink.clearReceived(0);
    ASSERT_EQ(br.BrWaitForBreak(1000, &brk), 1);
    EXPECT_EQ(brk, 1);
    const std::vector<uint8_t> sent = link.noahlink.received(0);
    EXPECT_NE(std::find(sent.begin(), sent.end(), '8'), sent.end());

    // Stopped, but the reads after '8' get no answer: 1 with gotBreak 0. The status poll takes
    // three exchanges ('S', the resync, 'S'); the chip is silent from the fourth.
    link.noahlink.silenceFrom(0, link.noahlink.exchanges(0) + 3);
    brk = -1;
    EXPECT_EQ(br.BrWaitForBreak(0, &brk), 1);
    EXPECT_EQ(brk, 0);
    // faultMet() confirms the planted silence was actually reached during the wait.
    EXPECT_TRUE(link.noahlink.faultMet());
}

// ---- no false successes ----

class NoahlinkFaults : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(br.handle, nullptr) << ::dlerror(); }
    void TearDown() override { br.BrCloseCom(); }

    // A fresh chip on the left channel, an opened and logged-in link.
    void prepare() {
        // A new chip for each run, so a run that failed part way cannot leave state behind for the
        // next one.
        chip = std::make_unique<lumora::Chip>(2);
        link.noahlink.attach(0, chip.get());
        link.noahlink.clearFaults();
        br.BrCloseCom();
        br.lastError();
        ASSERT_EQ(br.BrInitCom(8), 1) << br.lastError();
        ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
        // The EEPROM operation needs BrConfigEEPROM after login before each run.
        if (op == SweepOp::Eeprom) {
            ASSERT_EQ(br.BrConfigEEPROM(), 1);
        }
    }
    bool run() { return runSweepOp(br, *chip, op, word); }

    // Every call of the server failing in turn, then the chip silenced from each exchange on. A
    // silence that only sends without an answer follow cannot be seen (nothing answers them):
    // such runs may succeed with the chip short of the data; every other run must fail.
    void sweep(SweepOp o) {
        op = o;
        prepare();
        // These baselines let the clean run count its own server calls and left-channel exchanges.
        const size_t callsBefore = link.noahlink.callCount();
        const size_t logBefore = link.noahlink.log().size();
        const size_t exchangesBefore = link.noahlink.exchanges(0);
        ASSERT_TRUE(run()) << br.lastError();
        const size_t calls = link.noahlink.callCount() - callsBefore;
        const size_t exchanges = link.noahlink.exchanges(0) - exchangesBefore;
        // The exchanges that wait for the chip's answer, in the order they ran.
        std::vector<bool> replies;
        const std::vector<NoahlinkCall> log = link.noahlink.log();
        // One entry per left-channel send, true when that send announced replies.
        for (size_t i = logBefore; i < log.size(); ++i)
            if (log[i].slot == 9 && log[i].side == 0) replies.push_back(replyCount(log[i]) > 0);
        // Each left send must be one exchange, so index k of replies matches exchange k given to
        // silenceFrom.
        ASSERT_EQ(replies.size(), exchanges);

        for (size_t k = 0; k < calls; ++k) {
            SCOPED_TRACE(::testing::Message() << "server call " << k);
            prepare();
            // The k-th server call of the run is made to fail; a run may absorb it and still
            // succeed, but a run that fails must leave a nonzero lastError.
            link.noahlink.failCallNumber(link.noahlink.callCount() + k, E_ABORT);
            if (!run()) {
                EXPECT_NE(br.lastError(), 0);
            }
        }
        size_t silentSeen = 0;
        for (size_t k = 0; k < exchanges; ++k) {
            SCOPED_TRACE(::testing::Message() << "chip silent from exchange " << k);
            prepare();
            link.noahlink.silenceFrom(0, link.noahlink.exchanges(0) + k);
            // Silence from exchange k can only be detected if some exchange from k onward waits
            // for an answer; otherwise the run is skipped.
            const bool answerFollows =
                std::find(replies.begin() + static_cast<ptrdiff_t>(k), replies.end(), true) != replies.end();
            if (!answerFollows) continue;
            ++silentSeen;
            EXPECT_FALSE(run());
            EXPECT_NE(br.lastError(), 0);
        }
        // A register write may consist only of sends that expect no answer, so it alone is allowed
        // to see no detectable silence.
        if (op != SweepOp::RegisterWrite) {
            EXPECT_GT(silentSeen, 0u);
        }
    }

    brlink::testing::NoahlinkLink link;
    Br br;
    SweepOp op = SweepOp::RegisterWrite;
    int word = 0;
    std::unique_ptr<lumora::Chip> chip;
};

TEST_F(NoahlinkFaults, RegisterWrite) { sweep(SweepOp::RegisterWrite); }
TEST_F(NoahlinkFaults, FortyWordBlockWrite) { sweep(SweepOp::BlockWrite); }
// EEPROM words: the first and the last of sixteen, each swept on its own (the writes differ only in
// their address; every request is a hand-over to the worker thread, so all sixteen would cost
// seconds and find nothing more).
TEST_F(NoahlinkFaults, FirstAndLastOfSixteenEepromWords) {
    for (int w : {0, 15}) {
        word = w;
        SCOPED_TRACE(::testing::Message() << "word " << word);
        sweep(SweepOp::Eeprom);
    }
}

}  // namespace
