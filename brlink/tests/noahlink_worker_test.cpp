// The NOAHlink worker and back-end below the Br functions: workers whose apartment or thread
// fails, requests after the loop ended, the line sequences and the other in-process requests, the
// decoding of replies and the bound of a block's destination. The stand-in server is registered
// in a temporary installation; the simulated NOAHlink answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "brlink/errors.h"
#include "brlink/interfaces.h"
#include "brlink/noahlink_reply.h"
#include "brlink/noahlink_worker.h"
#include "noahlink_link.h"

namespace {

using brlink::NoahlinkInterface;
using brlink::NoahlinkThreadWorker;
using Calls = std::vector<std::string>;

// A worker whose thread cannot join the apartment.
class ApartmentRefused : public NoahlinkThreadWorker {
public:
    // Exercises NoahlinkThreadWorker both directly and through NoahlinkInterface, whose
    // constructor can take a factory that makes the worker. ApartmentRefused and NoThread override
    // the apartment-join and thread-start hooks so that opening fails. The NoahlinkThread fixture
    // pairs a worker with the simulated NOAHlink in link and renders that device's call log as
    // side-prefixed slot text. A worker must be started and its device opened before messages are
    // posted; before Start or after CloseDevice, requests return E_FAIL. The final test feeds
    // hand-built SAFEARRAYs to DecodeNoahlinkReply.
    explicit ApartmentRefused(std::atomic<int>* left) : left_(left) {}

protected:
    HRESULT JoinApartment() override { return RPC_E_CHANGED_MODE; }
    // Counts calls, so the test can show that LeaveApartment is skipped when the join failed.
    void LeaveApartment() override { ++*left_; }

private:
    std::atomic<int>* left_;
};

// A worker that gets no thread.
class NoThread : public NoahlinkThreadWorker {
protected:
    // Throws the same exception type that std::thread's constructor throws when no thread can be
    // created.
    std::thread StartThread(std::function<void()>) override {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    }
};

class NoahlinkThread : public testing::Test {
protected:
    // Opens a worker on the simulated NOAHlink; the log starts empty afterwards.
    void openWorker() {
        // Start must come before OpenDevice; the simulated link numbers the first opened device 1.
        ASSERT_EQ(worker.Start(), S_OK);
        int device = 0;
        ASSERT_EQ(worker.OpenDevice(&device), S_OK);
        EXPECT_EQ(device, 1);
        // Clearing here keeps the open's own calls out of the sequences the tests compare.
        link.noahlink.clearLog();
    }
    // The calls of every side, in order, as "L 21(1, 4, 1, 3)".
    Calls calls() {
        Calls out;
        // Side 0 is rendered as the left device and any other side as the right.
        for (const auto& c : link.noahlink.log()) out.push_back((c.side == 0 ? "L " : "R ") + c.slotText());
        return out;
    }

    brlink::testing::NoahlinkLink link;
    NoahlinkThreadWorker worker;
};

TEST_F(NoahlinkThread, ApartmentOrThreadRefusedFailsOpenAtOnce) {
    std::atomic<int> left{0};
    NoahlinkInterface refused([&] { return std::make_unique<ApartmentRefused>(&left); });
    int arg = 0;
    EXPECT_EQ(refused.Open(&arg), 0);
    // Open returns 0 and sets error 0x602, and the refused join's HRESULT is kept as the interface
    // error.
    EXPECT_EQ(refused.error, 0x602);
    int code = 0;
    refused.LastComInterfaceError(&code);
    EXPECT_EQ(code, RPC_E_CHANGED_MODE);
    EXPECT_FALSE(refused.isOpen());
    EXPECT_EQ(left.load(), 0);  // an apartment never joined is never left

    NoahlinkInterface threadless([] { return std::make_unique<NoThread>(); });
    EXPECT_EQ(threadless.Open(&arg), 0);
    EXPECT_EQ(threadless.error, 0x602);
    threadless.LastComInterfaceError(&code);
    // A thread that could not start has no HRESULT of its own, so E_FAIL is recorded.
    EXPECT_EQ(code, E_FAIL);
    EXPECT_FALSE(threadless.isOpen());
    EXPECT_EQ(threadless.Close(0), 0);
    // Closing an interface that never opened fails with 0x601, and neither attempt reached the
    // simulated device.
    EXPECT_EQ(threadless.error, 0x601);
    EXPECT_TRUE(link.noahlink.log().empty());
}

TEST_F(NoahlinkThread, RequestsOutsideTheLoopFailAtOnce) {
    // Before Start no loop runs, so the request fails instead of waiting.
    EXPECT_EQ(worker.BeginBatch(), E_FAIL);
    openWorker();
    ASSERT_EQ(worker.CloseDevice(0), S_OK);
    // After CloseDevice the loop has ended, so batch and line requests fail the same way and no
    // device stays open.
    EXPECT_EQ(worker.BeginBatch(), E_FAIL);
    brlink::NoahlinkLineArgs args{0, 3};
    EXPECT_EQ(worker.Post(brlink::kNoahlinkLineSequenceA, &args), E_FAIL);
    EXPECT_EQ(link.noahlink.devices(), 0);

    // NullNoahlinkWorker answers every request with E_FAIL, and its getters return 0 without
    // writing out, which still holds 7.
    brlink::NullNoahlinkWorker& null = brlink::NullNoahlinkWorker::instance();
    int out = 7;
    SAFEARRAY* array = nullptr;
    const std::vector<HRESULT> requests = {null.Start(),         null.OpenDevice(&out), null.CloseDevice(0),
                                           null.BeginBatch(),    null.EndBatch(),       null.ReadReply(&array),
                                           null.Send(1, 0, 0, &array), null.SetSpeed(0), null.SetSide(0)};
    for (HRESULT hr : requests) EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(null.GetError(), 0);
    EXPECT_EQ(null.GetThreadId(&out), 0);
    EXPECT_EQ(null.GetDeviceIndex(&out), 0);
    EXPECT_EQ(out, 7);
}

TEST_F(NoahlinkThread, LineSequencesReachTheSidesLeftFirst) {
    openWorker();
    // In NoahlinkLineArgs, a first field of 0 runs the sequence. A second field of 3 reaches both
    // sides, as the L and R calls show; 2 below reaches only the right side.
    brlink::NoahlinkLineArgs both{0, 3};
    ASSERT_EQ(worker.Post(brlink::kNoahlinkLineSequenceA, &both), S_OK);
    // Sequence A runs two rounds of: slot 9 to both sides, then 21 and 24 on the left, then the
    // same on the right. Afterwards each side has received the bytes 0x5A 0x41.
    EXPECT_EQ(calls(), (Calls{"L 9(1, 1, 0, 0, 0)", "R 9(1, 1, 0, 0, 0)", "L 21(1, 4, 1, 3)", "L 24(1, 1, 1)",
                              "R 21(1, 4, 1, 3)", "R 24(1, 1, 1)", "L 9(1, 1, 0, 0, 0)", "R 9(1, 1, 0, 0, 0)",
                              "L 21(1, 1, 3, 3)", "L 24(1, 0, 1)", "R 21(1, 1, 3, 3)", "R 24(1, 0, 1)"}));
    EXPECT_EQ(link.noahlink.received(0), (std::vector<uint8_t>{0x5A, 0x41}));
    EXPECT_EQ(link.noahlink.received(1), (std::vector<uint8_t>{0x5A, 0x41}));

    link.noahlink.clearLog();
    brlink::NoahlinkLineArgs right{0, 2};
    ASSERT_EQ(worker.Post(brlink::kNoahlinkLineSequenceB, &right), S_OK);
    EXPECT_EQ(calls(), (Calls{"R 21(1, 1, 0, 3)", "R 24(1, 0, 1)", "R 21(1, 4, 0, 3)", "R 24(1, 1, 1)",
                              "R 21(1, 4, 2, 3)", "R 24(1, 1, 1)", "R 9(1, 1, 0, 0, 0)"}));
    // Sequence B ends with slot 9 on the right, after which the right side's last received byte is
    // 0x1B.
    EXPECT_EQ(link.noahlink.received(1).back(), 0x1B);

    link.noahlink.clearLog();
    for (unsigned message : {brlink::kNoahlinkLineSequenceA, brlink::kNoahlinkLineSequenceB}) {
        // A first field of 1 succeeds without any call and 2 is rejected with E_FAIL, for both
        // sequences.
        brlink::NoahlinkLineArgs quiet{1, 3}, unknown{2, 3};
        EXPECT_EQ(worker.Post(message, &quiet), S_OK);
        EXPECT_EQ(worker.Post(message, &unknown), E_FAIL);
    }
    EXPECT_TRUE(calls().empty());

    // The first failure ends a sequence.
    link.noahlink.failCall("SetLineState", E_ABORT, 0);
    // The failing call's E_ABORT is returned as it is, and the log stops after the left side's
    // first pair, so the right side is never reached.
    EXPECT_EQ(worker.Post(brlink::kNoahlinkLineSequenceB, &both), E_ABORT);
    EXPECT_EQ(calls(), (Calls{"L 21(1, 1, 0, 3)", "L 24(1, 0, 1)"}));
    ASSERT_EQ(worker.CloseDevice(0), S_OK);
}

TEST_F(NoahlinkThread, ParametersQueryAndUnknownMessagesOnTheSelectedChannel) {
    openWorker();
    // SetSide(1) selects the right channel, so the parameter and query calls below are logged with
    // R.
    ASSERT_EQ(worker.SetSide(1), S_OK);
    brlink::NoahlinkParameterArgs p{11, 22, 33};
    ASSERT_EQ(worker.Post(brlink::kNoahlinkParameters, &p), S_OK);
    link.noahlink.setQueryAnswer(1, 5, 6, 7);
    brlink::NoahlinkQueryArgs q{44};
    ASSERT_EQ(worker.Post(brlink::kNoahlinkQuery, &q), S_OK);
    // The query writes the three answers set on the simulated device back into r1, r2 and r3 of q.
    EXPECT_EQ(std::vector<int>({q.r1, q.r2, q.r3}), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(calls(), (Calls{"R 35(1, 11, 0, 0, 22, 0, 0, 33, 0)", "R 34(1, 44)"}));
    // Message numbers that the worker does not handle return E_FAIL.
    for (unsigned message : {0x400u, 0x408u, 0x4FFu, 0x504u}) EXPECT_EQ(worker.Post(message, 0), E_FAIL) << message;
    // Arguments of another type.
    EXPECT_EQ(worker.Post(brlink::kNoahlinkQuery, 3), E_INVALIDARG);
    // Only the parameter and query calls are logged, so none of the rejected posts reached the
    // device.
    EXPECT_EQ(calls().size(), 2u);

    int thread = 0, index = 0;
    EXPECT_EQ(worker.GetThreadId(&thread), 1);
    // The thread id reported is the one the simulated device saw its last call on.
    EXPECT_EQ(thread, link.noahlink.log().back().thread);
    EXPECT_EQ(worker.GetDeviceIndex(&index), 1);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(worker.CloseDevice(0), S_OK);
    // After CloseDevice the getter still succeeds but reports index 0.
    EXPECT_EQ(worker.GetDeviceIndex(&index), 1);
    EXPECT_EQ(index, 0);
}

TEST_F(NoahlinkThread, BlockStoresNoMoreWordsThanItAnnounced) {
    // link8 is built with the default constructor and opens on the same simulated NOAHlink.
    NoahlinkInterface link8;
    int arg = 0;
    ASSERT_EQ(link8.Open(&arg), 1) << link8.error;
    ASSERT_EQ(link8.Login(), 1) << link8.error;
    int index = 0;
    ASSERT_EQ(link8.GetDeviceIndex(&index), 1);
    EXPECT_EQ(index, 1);
    link.left.P[0x0100] = 0x1111;
    link.left.P[0x0101] = 0x2222;
    // The second slot holds a sentinel, and BeginBlock(1, words) announces a single word.
    brlink::word words[2] = {0, 0xDEAD};
    brlink::word scratch = 0;
    ASSERT_EQ(link8.BeginBlock(1, words), 1);
    ASSERT_EQ(link8.ReadProgramWord(0x0100, &scratch, 0), 1);
    // A second read in a one-word block fails with error 255 and leaves the sentinel 0xDEAD in
    // words[1].
    EXPECT_EQ(link8.ReadProgramWord(0x0101, &scratch, 0), 0);
    EXPECT_EQ(link8.error, 255);
    ASSERT_EQ(link8.EndBlock(), 1);
    // EndBlock stores the one announced read, 0x1111 from P:0x0100, into words[0].
    EXPECT_EQ(words[0], 0x1111);
    EXPECT_EQ(words[1], 0xDEAD);
    ASSERT_EQ(link8.Close(0), 1);
    // Once the link is closed, GetDeviceIndex fails with error 253.
    EXPECT_EQ(link8.GetDeviceIndex(&index), 0);
    EXPECT_EQ(link8.error, 253);
}

TEST(NoahlinkReply, DecodesOneDimensionalByteVectors) {
    struct Case {
        std::vector<uint8_t> bytes;
        LONG lower;
        int wanted;
        brlink::NoahlinkReplyMode mode;
        int copied;
    };
    using M = brlink::NoahlinkReplyMode;
    // The second element, L, counts data bytes that start at the fourth element, counted from the
    // lower bound. Fewer than L + 3 elements, or fewer than three, gives -1, and a Normal reply
    // copies at most L bytes. For example, {0, 2, 0, A1, A2, A3} with wanted 3 copies 2 bytes as
    // Normal and 3 as Block.
    const Case cases[] = {
        {{0, 2, 0, 0xA1, 0xA2, 0xA3}, 0, 3, M::Normal, 2},   // L bounds a normal reply
        {{0, 2, 0, 0xA1, 0xA2, 0xA3}, 0, 3, M::Block, 3},    // the elements bound a batch's
        {{0, 2, 0, 0xA1, 0xA2, 0xA3}, 0, 1, M::Block, 1},    // never more than wanted
        {{0, 2, 0, 0xA1, 0xA2}, 7, 2, M::Normal, 2},         // any lower bound
        {{0, 0, 0}, 0, 2, M::Normal, 0},
        {{0, 3, 0, 0xA1, 0xA2}, 0, 2, M::Block, -1},         // fewer than L + 3 elements
        {{0, 0}, 0, 0, M::Normal, -1},                       // two elements
    };
    for (const Case& c : cases) {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, c.lower, static_cast<ULONG>(c.bytes.size()));
        std::copy(c.bytes.begin(), c.bytes.end(), static_cast<uint8_t*>(psa->pvData));
        uint8_t out[8] = {};
        EXPECT_EQ(brlink::DecodeNoahlinkReply(psa, c.wanted, c.mode, out), c.copied);
        // Copied bytes must run A1, A2 and on from out[0], so the data is taken right after the
        // three leading elements.
        for (int i = 0; i < c.copied; ++i) EXPECT_EQ(out[i], 0xA1 + i);
        SafeArrayDestroy(psa);
    }
    SAFEARRAY* wide = SafeArrayCreateVector(VT_I2, 0, 4);
    uint8_t out[4] = {};
    // An array of 16-bit elements and a null array are both rejected with -1.
    EXPECT_EQ(brlink::DecodeNoahlinkReply(wide, 1, M::Normal, out), -1);
    SafeArrayDestroy(wide);
    EXPECT_EQ(brlink::DecodeNoahlinkReply(nullptr, 1, M::Normal, out), -1);
}

}  // namespace
