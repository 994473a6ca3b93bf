// The NOAHlink stand-in server, registered into a temporary installation and created by COM: its
// registration, its exports and slots, and the simulated NOAHlink seen through its objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "noahlink/noahlink.h"
#include "vel/clock.h"
#include "vel/com/activation.h"
#include "vel/registry.h"
#include "vel/sim/noahlink.h"
#include "vel/testing/shared_objects.h"
#include "vel/testing/temp_installation.h"
#include "vel/testing/vtable_slot.h"

#include "lumora/chip.h"

namespace {

using vel::sim::Noahlink;
using vel::sim::NoahlinkReplyFault;

// These are the InprocServer32 keys of the device and channel classes; the default value of each
// holds the path of the registered module.
const std::string kDeviceKey = "CLSID\\{B68D3EA1-BC81-11D4-9D21-00D0B76688DD}\\InprocServer32";
const std::string kChannelKey = "CLSID\\{D26FE757-22D9-44B2-8FA7-76CDBAB0DAEB}\\InprocServer32";

// Answers every byte with its complement.
class Complement : public lumora::Device {
public:
    // Each byte sent is answered by its complement, so 0x10 comes back as 0xEF; both sides use
    // this device.
    void receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) override {
        for (uint8_t b : in) out.push_back(static_cast<uint8_t>(~b));
    }
};

// An empty string stands for a key that is missing or has no default string value.
std::string registeredServer(const std::string& key) {
    vel::RegKey k;
    std::string path;
    if (vel::RegKey::open(vel::RegRoot::HKCR, key, k) != ERROR_SUCCESS || k.getString("", path) != ERROR_SUCCESS)
        return "";
    return path;
}

SAFEARRAY* bytes(std::initializer_list<uint8_t> values) {
    // A VT_UI1 vector with lower bound 0, filled through pvData; the caller destroys it.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(values.size()));
    std::copy(values.begin(), values.end(), static_cast<uint8_t*>(psa->pvData));
    return psa;
}

// Elements of a one-dimensional array of bytes.
std::vector<uint8_t> elements(SAFEARRAY* psa) {
    // hi starts at -1 so that the result is empty if the bounds are not read; otherwise the count
    // is hi - lo + 1.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(psa, 1, &lo);
    SafeArrayGetUBound(psa, 1, &hi);
    const auto* p = static_cast<const uint8_t*>(psa->pvData);
    return std::vector<uint8_t>(p, p + (hi - lo + 1));
}

TEST(NoahlinkServer, RegistersBothClassesAndExportsOnlyTheComEntryPoints) {
    vel::testing::TempInstallation inst;
    // addModule places the module at modules/NOAHlink.so in the installation, and both keys
    // already point there.
    const std::filesystem::path installed = inst.addModule(NOAHLINK_MODULE);
    EXPECT_EQ(installed, inst.path() / "modules" / "NOAHlink.so");
    EXPECT_EQ(registeredServer(kDeviceKey), installed.string());
    EXPECT_EQ(registeredServer(kChannelKey), installed.string());
    // With true as its second argument, the call leaves both keys unregistered, as the next checks
    // expect.
    inst.registerModule(installed, true);
    EXPECT_EQ(registeredServer(kDeviceKey), "");
    EXPECT_EQ(registeredServer(kChannelKey), "");

    EXPECT_EQ(vel::testing::definedSymbols(NOAHLINK_MODULE),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}));
}

TEST(NoahlinkServer, ChannelSlotsInTableOrder) {
    using vel::testing::vtableSlot;
    using C = INoahlinkChannel;
    // The three IUnknown methods take slots 0 to 2, so the channel's own methods start at 3; the
    // pairs sample the unused slots at both ends and include every named method.
    const std::vector<std::pair<ptrdiff_t, int>> slots = {
        {vtableSlot(&C::Unused03), 3},    {vtableSlot(&C::Unused06), 6},      {vtableSlot(&C::Open), 7},
        {vtableSlot(&C::Close), 8},       {vtableSlot(&C::Send), 9},          {vtableSlot(&C::Unused10), 10},
        {vtableSlot(&C::SetSpeed), 11},   {vtableSlot(&C::SetFormat), 14},    {vtableSlot(&C::SetMode), 16},
        {vtableSlot(&C::SetActive), 17},  {vtableSlot(&C::SetLevel), 18},     {vtableSlot(&C::SetLine), 21},
        {vtableSlot(&C::SetLineState), 24}, {vtableSlot(&C::SetListen), 25},  {vtableSlot(&C::SetReplyWait), 26},
        {vtableSlot(&C::FetchReply), 27}, {vtableSlot(&C::Unused31), 31},     {vtableSlot(&C::BeginBatch), 32},
        {vtableSlot(&C::EndBatch), 33},   {vtableSlot(&C::Query), 34},        {vtableSlot(&C::SetParameters), 35},
    };
    for (const auto& [slot, wanted] : slots) EXPECT_EQ(slot, wanted);
}

class NoahlinkObjects : public testing::Test {
protected:
    // Side 0 gets the left device and side 1 the right before the simulation is installed; the
    // destructor uninstalls it before any member is destroyed.
    NoahlinkObjects() {
        noahlink.attach(0, &left);
        noahlink.attach(1, &right);
        Noahlink::install(&noahlink);
    }
    ~NoahlinkObjects() override { Noahlink::install(nullptr); }

    vel::ComPtr<INoahlinkChannel> channel() {
        vel::ComPtr<INoahlinkChannel> c;
        // EXPECT is used rather than ASSERT because the helper returns a value; on failure the
        // returned pointer is empty.
        EXPECT_EQ(CoCreateInstance(CLSID_NoahlinkChannel, nullptr, CLSCTX_ALL, INoahlinkChannel::iid, c.putVoid()), S_OK);
        return c;
    }
    // A channel opened on a side.
    vel::ComPtr<INoahlinkChannel> opened(int side) {
        vel::ComPtr<INoahlinkChannel> c = channel();
        int32_t h1 = 0, h2 = 0;
        uint8_t index = 0;
        // Mode 2 with both lines equal to the side is the form Open accepts in these tests, and
        // the device index it writes is 1.
        EXPECT_EQ(c->Open(2, 0, 0, side, side, &h1, &h2, &index), S_OK);
        EXPECT_EQ(index, 1);
        return c;
    }
    std::vector<uint8_t> fetch(INoahlinkChannel& c) {
        SAFEARRAY* reply = nullptr;
        // The fetched array belongs to the caller, so it is copied out and destroyed here.
        EXPECT_EQ(c.FetchReply(1, &reply), S_OK);
        if (!reply) return {};
        std::vector<uint8_t> out = elements(reply);
        SafeArrayDestroy(reply);
        return out;
    }
    HRESULT send(INoahlinkChannel& c, std::initializer_list<uint8_t> values, int replyCount, int count = -1) {
        SAFEARRAY* data = bytes(values);
        // A negative count sends the whole vector; an explicit count lets a test send fewer bytes
        // than the vector holds, or ask for more.
        const HRESULT hr = c.Send(1, count < 0 ? static_cast<int32_t>(values.size()) : count, 0, replyCount, 0, &data);
        SafeArrayDestroy(data);
        return hr;
    }
    HRESULT endBatch(INoahlinkChannel& c, int execute, int32_t* run = nullptr) {
        SAFEARRAY* result = nullptr;
        const HRESULT hr = c.EndBatch(1, execute, &result);
        // The first element of the result array is read as the number of calls the batch ran.
        if (result && run) *run = static_cast<int32_t*>(result->pvData)[0];
        SafeArrayDestroy(result);
        return hr;
    }

    // Members are built in order: the installation registers the module so CoCreateInstance can
    // find it, then the clock at 0 becomes the process clock before the simulation exists.
    vel::testing::TempInstallation installation{{NOAHLINK_MODULE}};
    vel::ManualClock clock{0};
    vel::ScopedProcessClock scopedClock{clock};
    Noahlink noahlink;
    Complement left;
    Complement right;
};

TEST_F(NoahlinkObjects, ObjectsForwardEveryCallAndCountThemselves) {
    vel::ComPtr<INoahlinkDevice> device;
    ASSERT_EQ(CoCreateInstance(CLSID_NoahlinkDevice, nullptr, CLSCTX_ALL, INoahlinkDevice::iid, device.putVoid()), S_OK);
    EXPECT_EQ(noahlink.devices(), 1);
    {
        vel::ComPtr<INoahlinkChannel> c = opened(0);
        EXPECT_EQ(noahlink.channels(), 1);
        EXPECT_TRUE(noahlink.isOpen(0));
        // The slots nobody calls.
        const std::vector<HRESULT> unused = {c->Unused03(), c->Unused04(), c->Unused05(), c->Unused06(),
                                             c->Unused10(), c->Unused12(), c->Unused13(), c->Unused15(),
                                             c->Unused19(), c->Unused20(), c->Unused22(), c->Unused23(),
                                             c->Unused28(), c->Unused29(), c->Unused30(), c->Unused31()};
        for (HRESULT hr : unused) EXPECT_EQ(hr, E_NOTIMPL);
        // Calls are logged per side by slot number with their integer arguments; Open's pointer
        // arguments do not appear.
        EXPECT_EQ(noahlink.calls(0),
                  (std::vector<std::string>{"7(2, 0, 0, 0, 0)", "3()", "4()", "5()", "6()", "10()", "12()", "13()",
                                            "15()", "19()", "20()", "22()", "23()", "28()", "29()", "30()", "31()"}));
        // Every forwarded call reached the simulation on the test's own thread.
        for (const auto& call : noahlink.log()) EXPECT_EQ(call.thread, ::gettid());
    }
    // Released without Close: the side is free again.
    EXPECT_EQ(noahlink.channels(), 0);
    EXPECT_FALSE(noahlink.isOpen(0));
    // Releasing the last reference ran ReleaseChannel, which freed side 0 and was logged last.
    EXPECT_EQ(noahlink.calls(0).back(), "ReleaseChannel()");
    device = nullptr;
    EXPECT_EQ(noahlink.devices(), 0);

    // A refused creation.
    noahlink.failCall("CreateChannel", E_OUTOFMEMORY);
    vel::ComPtr<INoahlinkChannel> c;
    EXPECT_EQ(CoCreateInstance(CLSID_NoahlinkChannel, nullptr, CLSCTX_ALL, INoahlinkChannel::iid, c.putVoid()),
              E_OUTOFMEMORY);
    EXPECT_EQ(noahlink.channels(), 0);
}

TEST_F(NoahlinkObjects, OpenTakesOneSidePerObjectAndTheDeviceIndexIsOne) {
    vel::ComPtr<INoahlinkChannel> l = channel();
    int32_t h1 = 0, h2 = 0;
    uint8_t index = 0;
    // Not open yet.
    EXPECT_EQ(l->Close(1), E_UNEXPECTED);
    EXPECT_EQ(l->BeginBatch(0), E_UNEXPECTED);
    // A mode other than 2, unequal lines and a line outside 0 and 1 are argument errors; a null
    // handle pointer gives E_POINTER.
    const struct { int mode, a, b; HRESULT hr; } refused[] = {{1, 0, 0, E_INVALIDARG}, {2, 0, 1, E_INVALIDARG},
                                                             {2, 2, 2, E_INVALIDARG}};
    for (const auto& r : refused) EXPECT_EQ(l->Open(r.mode, 0, 0, r.a, r.b, &h1, &h2, &index), r.hr);
    EXPECT_EQ(l->Open(2, 0, 0, 0, 0, nullptr, &h2, &index), E_POINTER);
    ASSERT_EQ(l->Open(2, 0, 0, 0, 0, &h1, &h2, &index), S_OK);
    EXPECT_EQ(index, 1);
    // An object holds one side, so a second Open on it is refused even for the free side.
    EXPECT_EQ(l->Open(2, 0, 0, 1, 1, &h1, &h2, &index), E_UNEXPECTED);
    // Any index but 1 is refused.
    for (int32_t bad : {0, 2, 255}) EXPECT_EQ(l->SetMode(bad, 0), E_INVALIDARG) << bad;
    EXPECT_EQ(l->SetMode(1, 0), S_OK);

    // The left side is taken; another program's claim and any other failure as planted.
    vel::ComPtr<INoahlinkChannel> other = channel();
    // A side held by another object gives NOAHLINK_E_IN_USE; refuseOpen plants a result for side 1
    // until it is reset with S_OK.
    EXPECT_EQ(other->Open(2, 0, 0, 0, 0, &h1, &h2, &index), NOAHLINK_E_IN_USE);
    for (HRESULT hr : {NOAHLINK_E_IN_USE_ELSEWHERE, E_ACCESSDENIED}) {
        noahlink.refuseOpen(1, hr);
        EXPECT_EQ(other->Open(2, 0, 0, 1, 1, &h1, &h2, &index), hr);
    }
    noahlink.refuseOpen(1, S_OK);
    EXPECT_EQ(other->Open(2, 0, 0, 1, 1, &h1, &h2, &index), S_OK);
    ASSERT_EQ(l->Close(1), S_OK);
    EXPECT_FALSE(noahlink.isOpen(0));
    EXPECT_TRUE(noahlink.isOpen(1));
}

TEST_F(NoahlinkObjects, SendsCollectExactlyTheAnnouncedReplyBytes) {
    vel::ComPtr<INoahlinkChannel> c = opened(1);
    ASSERT_EQ(send(*c, {0x10, 0x20, 0x30}, 2), S_OK);  // the third answer is dropped
    ASSERT_EQ(send(*c, {0x40}, 3), S_OK);              // one answer short
    ASSERT_EQ(send(*c, {0x50, 0x60}, 0, 1), S_OK);     // only the first byte goes
    EXPECT_EQ(noahlink.received(1), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50}));
    // Worked through: 0x10 and 0x20 give 0xEF and 0xDF, 0x40 gives 0xBF, and the count-1 send
    // expects nothing, so L is 3 and the payload starts at byte 3; the second fetch finds the
    // collection emptied.
    EXPECT_EQ(fetch(*c), (std::vector<uint8_t>{0, 3, 0, 0xEF, 0xDF, 0xBF}));
    EXPECT_EQ(fetch(*c), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_TRUE(noahlink.received(0).empty());
    // There is one exchange per Send, including the one that expected no reply.
    EXPECT_EQ(noahlink.exchanges(1), 3u);

    // Counts the vector cannot hold.
    EXPECT_EQ(send(*c, {1, 2}, 0, 3), E_INVALIDARG);
    // A negative replyCount is refused too, and a null array pointer gives E_POINTER.
    EXPECT_EQ(send(*c, {1, 2}, -1), E_INVALIDARG);
    EXPECT_EQ(c->Send(1, 1, 0, 0, 0, nullptr), E_POINTER);

    // More than 255 bytes: L stops at 255, the whole collection follows.
    std::vector<uint8_t> many(300, 0x0F);
    SAFEARRAY* data = SafeArrayCreateVector(VT_UI1, 0, 300);
    std::copy(many.begin(), many.end(), static_cast<uint8_t*>(data->pvData));
    // All 300 bytes are answered: the reply has 3 + 300 = 303 elements, the length byte stops at
    // 255, and each 0x0F comes back as 0xF0.
    ASSERT_EQ(c->Send(1, 300, 0, 300, 1, &data), S_OK);
    SafeArrayDestroy(data);
    const std::vector<uint8_t> reply = fetch(*c);
    ASSERT_EQ(reply.size(), 303u);
    EXPECT_EQ(reply[1], 255);
    EXPECT_TRUE(std::all_of(reply.begin() + 3, reply.end(), [](uint8_t b) { return b == 0xF0; }));
}

TEST_F(NoahlinkObjects, BatchesRunInOrderOrAreDropped) {
    vel::ComPtr<INoahlinkChannel> c = opened(0);
    int32_t run = -1;
    // EndBatch with no batch open gives E_UNEXPECTED.
    EXPECT_EQ(endBatch(*c, 1), E_UNEXPECTED);
    ASSERT_EQ(c->BeginBatch(0), S_OK);
    ASSERT_EQ(send(*c, {0x01}, 1), S_OK);
    // 10 * 7372800 / 7680 = 9600 bit/s; until the batch runs, the side keeps its starting 57600.
    ASSERT_EQ(c->SetSpeed(1, 7, 122, 0, 7680, 7372800, 7372800), S_OK);
    ASSERT_EQ(c->SetLine(1, 2, 2, 3), S_OK);
    ASSERT_EQ(send(*c, {0x02, 0x03}, 2), S_OK);
    // Nothing has happened yet.
    EXPECT_TRUE(noahlink.received(0).empty());
    EXPECT_EQ(noahlink.settings(0).bitRate(), 57600u);
    EXPECT_TRUE(noahlink.inBatch(0));
    const auto log = noahlink.log();
    // The four calls since BeginBatch are logged and marked as batched.
    EXPECT_TRUE(std::all_of(log.end() - 4, log.end(), [](const vel::sim::NoahlinkCall& call) { return call.batched; }));
    ASSERT_EQ(endBatch(*c, 1, &run), S_OK);
    EXPECT_EQ(run, 4);
    EXPECT_FALSE(noahlink.inBatch(0));
    EXPECT_EQ(noahlink.received(0), (std::vector<uint8_t>{0x01, 0x02, 0x03}));
    EXPECT_EQ(noahlink.settings(0).bitRate(), 9600u);
    EXPECT_EQ(noahlink.settings(0).lines.at(2), std::make_pair(2, 3));
    EXPECT_EQ(fetch(*c), (std::vector<uint8_t>{0, 3, 0, 0xFE, 0xFD, 0xFC}));

    // Dropped: neither the send nor the setting.
    ASSERT_EQ(c->BeginBatch(0), S_OK);
    ASSERT_EQ(send(*c, {0x04}, 1), S_OK);
    ASSERT_EQ(c->SetMode(1, 5), S_OK);
    // Execute 0 runs nothing: the count is 0, no byte is received, no mode is set and nothing is
    // collected.
    ASSERT_EQ(endBatch(*c, 0, &run), S_OK);
    EXPECT_EQ(run, 0);
    EXPECT_EQ(noahlink.received(0).size(), 3u);
    EXPECT_FALSE(noahlink.settings(0).mode.has_value());
    EXPECT_EQ(fetch(*c), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(NoahlinkObjects, SpoiltRepliesComeInTheirShape) {
    vel::ComPtr<INoahlinkChannel> c = opened(0);
    struct Case {
        NoahlinkReplyFault fault;
        UINT dims;
        UINT elementSize;
        std::vector<uint8_t> bytes;  // of the first dimension
    };
    // Starting from the clean reply {0, 2, 0, 0xFE, 0xFD}, ZeroLength sets L to 0 but keeps the
    // payload, Short drops the last byte so fewer than L + 3 elements remain, and the last two
    // faults change the array's shape, so their bytes are not checked.
    const Case cases[] = {
        {NoahlinkReplyFault::None, 1, 1, {0, 2, 0, 0xFE, 0xFD}},
        {NoahlinkReplyFault::ZeroLength, 1, 1, {0, 0, 0, 0xFE, 0xFD}},
        {NoahlinkReplyFault::Short, 1, 1, {0, 2, 0, 0xFE}},
        {NoahlinkReplyFault::WideElements, 1, 2, {}},
        {NoahlinkReplyFault::TwoDimensions, 2, 1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.fault));
        ASSERT_EQ(send(*c, {0x01, 0x02}, 2), S_OK);
        // The fault is planted after the send and before the fetch; each fetch empties the
        // collection, so every case starts from the same two answers.
        noahlink.spoilReply(0, k.fault);
        SAFEARRAY* reply = nullptr;
        ASSERT_EQ(c->FetchReply(1, &reply), S_OK);
        EXPECT_EQ(SafeArrayGetDim(reply), k.dims);
        EXPECT_EQ(SafeArrayGetElemsize(reply), k.elementSize);
        if (!k.bytes.empty()) {
            EXPECT_EQ(elements(reply), k.bytes);
        }
        SafeArrayDestroy(reply);
    }
}

TEST_F(NoahlinkObjects, FaultsByNameSideAndNumber) {
    vel::ComPtr<INoahlinkChannel> l = opened(0);
    vel::ComPtr<INoahlinkChannel> r = opened(1);
    // As the calls below show, this fails SetMode only on side 1 and only twice, then lets it
    // pass.
    noahlink.failCall("SetMode", E_ABORT, 1, 2);
    EXPECT_EQ(l->SetMode(1, 0), S_OK);
    EXPECT_EQ(r->SetMode(1, 0), E_ABORT);
    EXPECT_EQ(r->SetMode(1, 0), E_ABORT);
    EXPECT_EQ(r->SetMode(1, 0), S_OK);
    // A failing call does nothing: the number 2 from here is the second send.
    noahlink.failCallNumber(noahlink.callCount() + 1, E_HANDLE);
    // As these two sends show, the planted number falls on the second one, which returns E_HANDLE.
    EXPECT_EQ(send(*l, {0x01}, 1), S_OK);
    EXPECT_EQ(send(*l, {0x02}, 1), E_HANDLE);
    EXPECT_EQ(noahlink.received(0), (std::vector<uint8_t>{0x01}));

    int32_t r1 = 0, r2 = 0, r3 = 0;
    // Side 1's next Query writes 7, 8 and 9 to its three result pointers.
    noahlink.setQueryAnswer(1, 7, 8, 9);
    EXPECT_EQ(r->Query(1, 4, &r1, &r2, &r3), S_OK);
    EXPECT_EQ(std::vector<int32_t>({r1, r2, r3}), (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(r->SetParameters(1, 1, 0, 0, 2, 0, 0, 3, 0), S_OK);
    // SetParameters is logged by slot number with all nine integers.
    EXPECT_EQ(noahlink.calls(1).back(), "35(1, 1, 0, 0, 2, 0, 0, 3, 0)");

    // Silent from the side's second exchange on.
    noahlink.silenceFrom(0, noahlink.exchanges(0) + 1);
    // 0x03 still goes through, but 0x04 is swallowed, which marks the fault as met; the reply
    // collected since the last fetch holds only the complements of 0x01 and 0x03.
    EXPECT_EQ(send(*l, {0x03}, 1), S_OK);
    EXPECT_FALSE(noahlink.faultMet());
    EXPECT_EQ(send(*l, {0x04}, 1), S_OK);
    EXPECT_TRUE(noahlink.faultMet());
    EXPECT_EQ(noahlink.received(0), (std::vector<uint8_t>{0x01, 0x03}));
    EXPECT_EQ(fetch(*l), (std::vector<uint8_t>{0, 2, 0, 0xFE, 0xFC}));
}

TEST_F(NoahlinkObjects, LineTimeAtTheSpeedRow) {
    // The meter reads the fixture's manual clock and stays attached to the simulation until the
    // end of the test.
    vel::sim::LineMeter meter(&clock);
    noahlink.meterLine(&meter);
    vel::ComPtr<INoahlinkChannel> c = opened(0);
    // 57,600 bit/s: 3 bytes out and 3 back are 60 bits.
    ASSERT_EQ(send(*c, {1, 2, 3}, 3), S_OK);
    // At ten bits per byte, 6 bytes are 60 bits, and 60e9 / 57600 = 1,041,666 ns after integer
    // division; at 9600 below it is 6,250,000 ns.
    EXPECT_EQ(meter.lineNs(), 60 * 1'000'000'000LL / 57600);
    meter.reset();
    ASSERT_EQ(c->SetSpeed(1, 7, 122, 0, 7680, 7372800, 7372800), S_OK);
    ASSERT_EQ(send(*c, {1, 2, 3}, 3), S_OK);
    EXPECT_EQ(meter.lineNs(), 60 * 1'000'000'000LL / 9600);
    // A period of 0 is refused, because the speed divides by it.
    EXPECT_EQ(c->SetSpeed(1, 7, 122, 0, 0, 7372800, 7372800), E_INVALIDARG);
    // Detached before the local meter is destroyed.
    noahlink.meterLine(nullptr);
}

}  // namespace
