// FakeClientHost: answers, deep-copied records, the missing application handle, detach.
#include <gtest/gtest.h>

#include "vel/com/errorinfo.h"
#include "vel/testkit/fake_client_host.h"

namespace {

using namespace vel::testkit;
using vel::contract::toWordBool;

// The host is a plain object, not reference counted: AddRef and Release always return 0xFFFFFFFF,
// so extra Releases do not destroy it. QueryInterface gives out only IClientHost and clears the
// out-pointer for anything else.
TEST(FakeClientHost, ReferenceCountingDoesNothing) {
    FakeClientHost host;
    IClientHost* callback = &host;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(callback->AddRef(), 0xFFFFFFFFu);
        EXPECT_EQ(callback->Release(), 0xFFFFFFFFu);
        EXPECT_EQ(callback->Release(), 0xFFFFFFFFu);
    }
    void* same = nullptr;
    EXPECT_EQ(callback->QueryInterface(IClientHost::iid, &same), S_OK);
    EXPECT_EQ(same, callback);
    EXPECT_EQ(callback->QueryInterface(IDevice::iid, &same), E_NOINTERFACE);
    EXPECT_EQ(same, nullptr);
}

// Without an applicationHandle, the call stores -1 and fails with error info, which OleCheck turns
// into an OleError carrying the description. Once a handle is set, the call returns it with S_OK.
TEST(FakeClientHost, MissingApplicationHandleStoresMinusOneAndFailsWithErrorInfo) {
    FakeClientHost host;
    IClientHost* callback = &host;
    int32_t handle = 0;
    HRESULT hr = callback->Get_ApplicationHandle(&handle);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(handle, -1);
    try {
        vel::OleCheck(hr);
        ADD_FAILURE();
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.description, "Get_ApplicationHandle not implemented");
    }

    host.applicationHandle = 0x1234;
    EXPECT_EQ(callback->Get_ApplicationHandle(&handle), S_OK);
    EXPECT_EQ(handle, 0x1234);
}

// Answers come from the host's public fields, and WordBool true is -1. Each call is also recorded,
// so five calls give five records in call order, with arguments as text.
TEST(FakeClientHost, AnswersFromTheTestsValues) {
    FakeClientHost host;
    host.translations[7] = u"Lesen";
    host.programmerType = ProgrammerType::Usb;
    host.iniFolder = u"/opt/vel/Ini/";
    host.mayExceedOutputLimit = true;
    IClientHost* callback = &host;

    WordBool found = 0;
    vel::BStr text;
    callback->Translate(7, &found, text.put());
    EXPECT_EQ(found, -1);
    EXPECT_EQ(text.view(), u"Lesen");
    callback->Translate(8, &found, text.put());
    EXPECT_EQ(found, 0);

    TOleEnum type = 0;
    callback->Get_ProgrammerType(&type);
    EXPECT_EQ(type, ProgrammerType::Usb);
    vel::BStr folder;
    callback->Get_GetIniFilePath(folder.put());
    EXPECT_EQ(folder.view(), u"/opt/vel/Ini/");
    WordBool may = 0;
    callback->OnExceedOutputLimit(&may);
    EXPECT_EQ(may, -1);

    ASSERT_EQ(host.calls.size(), 5u);
    EXPECT_EQ(host.calls[0].method, "Translate");
    EXPECT_EQ(host.calls[0].arguments, "7");
    EXPECT_EQ(host.calls[4].method, "OnExceedOutputLimit");
}

// The sender frees its string, and the BStr leaves scope, before the checks run. Passing therefore
// shows the host kept its own copies.
TEST(FakeClientHost, RecordsSurviveTheSendersFree) {
    FakeClientHost host;
    IClientHost* callback = &host;
    {
        TStatusMessage m{StatusKind::Reading, 1, toWordBool(true), SysAllocString(u"Reading memory")};
        callback->OnStatusMessage(m);
        SysFreeString(m.MessageText);
        vel::BStr name(std::string_view("Receiver S"));
        callback->OnReceiverChanged(3, name.get(), ReceiverType::AirConduction, SE_Binaural_LeftWeak);
    }
    ASSERT_EQ(host.statusMessages.size(), 1u);
    EXPECT_EQ(vel::bstrView(host.statusMessages[0]->MessageText), u"Reading memory");
    EXPECT_EQ(host.statusMessages[0]->Buisy, -1);
    ASSERT_EQ(host.receiverChanges.size(), 1u);
    EXPECT_EQ(host.receiverChanges[0].receiverName, u"Receiver S");
    EXPECT_EQ(host.receiverChanges[0].sessionType, SE_Binaural_LeftWeak);
}

// Calls after detach count as violations: one call before and two after give 2. Recorded arguments
// join the index and the name with a space.
TEST(FakeClientHost, CallsAfterDetachAreViolations) {
    FakeClientHost host;
    host.UpdateComponents(0);
    host.detach();
    host.UpdateComponents(0);
    vel::BStr name(std::string_view("Gain"));
    host.UpdateParameter(1, name.get());
    EXPECT_EQ(host.violations(), 2);
    EXPECT_FALSE(host.calls[0].afterDetach);
    EXPECT_TRUE(host.calls[2].afterDetach);
    EXPECT_EQ(host.calls[2].arguments, "1 Gain");
}

}  // namespace
