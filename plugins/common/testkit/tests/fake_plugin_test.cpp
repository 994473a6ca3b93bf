// The in-memory fake: memories and their copies, status messages, failure injection, entry
// hooks, the shared device and the log of final releases.
#include <gtest/gtest.h>

#include <algorithm>

#include "vel/com/errorinfo.h"
#include "vel/testkit/fake_client_host.h"
#include "vel/testkit/fake_plugin.h"

namespace {

using namespace vel::testkit;
using vel::ComPtr;

// Holds a scenario, a recording host, the plugin and both devices; connect must run before any
// device is used.
struct Fixture {
    std::shared_ptr<FakeScenario> s = std::make_shared<FakeScenario>();
    FakeClientHost host;
    ComPtr<IDriverPlugin> plugin;
    ComPtr<IDevices> devices;
    ComPtr<IDevice> right, left;

    void connect() {
        // Makes the plugin directly rather than through the factory, so no COM registration is
        // needed. InitPlugin gives it the fixture's host to receive status messages.
        plugin = ComPtr<IDriverPlugin>(vel::make<FakePlugin>(s).get());
        plugin->InitPlugin(&host, ProgrammerType::HiPro);
        ASSERT_EQ(plugin->Get_Devices(devices.put()), S_OK);
        ASSERT_EQ(devices->Get_Device(Side::Right, right.put()), S_OK);
        ASSERT_EQ(devices->Get_Device(Side::Left, left.put()), S_OK);
    }
    // Returns Gain's current index on a device, or -1 if the call leaves v unset.
    int32_t gain(IDevice* d) {
        vel::BStr name(std::string_view("Gain"));
        int32_t v = -1;
        EXPECT_EQ(d->Get_ParamValue(name.get(), &v), S_OK);
        return v;
    }
};

// Set followed by ReadMemory restores the instrument copy, while WriteMemory first makes the
// change stick. Read, Write, Read and Burn each send a start and an end message, giving eight:
// messages 0 and 1 belong to the first read and message 7 to the burn.
TEST(FakePlugin, MemoriesMoveBetweenWorkingAndInstrumentCopies) {
    Fixture f;
    f.host.translations[FakeScenario::kStatusTextIds[0]] = u"Lese Speicher";
    f.connect();
    vel::BStr name(std::string_view("Gain"));
    ASSERT_EQ(f.right->Set_ParamValue(name.get(), 9), S_OK);
    ASSERT_EQ(f.right->ReadMemory(0), S_OK);  // instrument -> working: the change is gone
    EXPECT_EQ(f.gain(f.right.get()), 5);

    ASSERT_EQ(f.right->Set_ParamValue(name.get(), 9), S_OK);
    ASSERT_EQ(f.right->WriteMemory(0), S_OK);
    ASSERT_EQ(f.right->ReadMemory(0), S_OK);
    EXPECT_EQ(f.gain(f.right.get()), 9);
    EXPECT_EQ(f.gain(f.left.get()), 5) << "the other side has its own device";

    WordBool burned = 0;
    f.right->Get_DeviceIsBurned(&burned);
    EXPECT_EQ(burned, 0);
    ASSERT_EQ(f.right->BurnMemory(0), S_OK);
    f.right->Get_DeviceIsBurned(&burned);
    EXPECT_EQ(burned, -1);

    // Status: start busy, end not busy, texts translated when the host knows them.
    ASSERT_EQ(f.host.statusMessages.size(), 8u);
    EXPECT_EQ(vel::bstrView(f.host.statusMessages[0]->MessageText), u"Lese Speicher");
    EXPECT_EQ(f.host.statusMessages[0]->Buisy, -1);
    EXPECT_EQ(f.host.statusMessages[1]->Buisy, 0);
    EXPECT_EQ(vel::bstrView(f.host.statusMessages[2]->MessageText), u"Writing memory");
    EXPECT_EQ(f.host.statusMessages[7]->MessageType, StatusKind::Burning);
    EXPECT_EQ(f.host.callCount("UpdateComponents"), 2u);
}

// Page 0 sums Gain 5, Program 0, Attack 1 and Info 0. Page 1 sums 3+2+2+0. A frequency of 2000
// adds 2.
TEST(FakePlugin, ResponseFollowsTheDocumentedFormula) {
    Fixture f;
    f.connect();
    double out = 0;
    ASSERT_EQ(f.right->GetFrequencyResponse(50, 2000, &out), S_OK);
    EXPECT_DOUBLE_EQ(out, 50 + (5 + 0 + 1 + 0) + 2.0);
    f.right->Set_MemoryPage(1);
    f.right->GetFrequencyResponse(50, 2000, &out);
    EXPECT_DOUBLE_EQ(out, 50 + (3 + 2 + 2 + 0) + 2.0);
}

// The failure is injected before connect. The call returns E_FAIL, names the method in its
// description and sends no status messages.
TEST(FakePlugin, InjectedFailureNamesItsMethod) {
    Fixture f;
    f.s->failing.insert("WriteMemory");
    f.connect();
    HRESULT hr = f.right->WriteMemory(0);
    EXPECT_EQ(hr, E_FAIL);
    try {
        vel::OleCheck(hr);
    } catch (const vel::OleError& e) {
        EXPECT_NE(e.description.find("WriteMemory"), std::string::npos) << e.description;
    }
    EXPECT_EQ(f.host.statusMessages.size(), 0u) << "a failing method does nothing";
}

// The hook erases itself first, so the nested ReadMemory(1) does not run it again. From inside the
// outer call it sees page 1, and the log holds both reads.
TEST(FakePlugin, EntryHooksAllowReentrantCalls) {
    Fixture f;
    f.connect();
    int32_t pageSeenInside = -1;
    IDevice* right = f.right.get();
    f.s->onEntry["ReadMemory"] = [&] {
        f.s->onEntry.erase("ReadMemory");  // once
        right->Get_MemoryPage(&pageSeenInside);
        right->ReadMemory(1);
    };
    f.right->Set_MemoryPage(1);
    ASSERT_EQ(f.right->ReadMemory(0), S_OK);
    EXPECT_EQ(pageSeenInside, 1);
    auto reads = std::count_if(f.s->log.begin(), f.s->log.end(), [](const std::string& l) { return l.find("ReadMemory") != std::string::npos; });
    EXPECT_EQ(reads, 2);
}

TEST(FakePlugin, SharedDeviceServesBothSides) {
    Fixture f;
    f.s->sharedDevice = true;
    f.connect();
    EXPECT_EQ(f.right.get(), f.left.get());
}

// The dump shows Attack at index 1 with its text. Loading it back after setting Gain to 10
// restores 5, and a dump with a different root element fails with E_FAIL.
TEST(FakePlugin, DumpsRoundTripThroughTheXmlBinding) {
    Fixture f;
    f.connect();
    vel::BStr name(std::string_view("Gain"));
    vel::BStr dump;
    ASSERT_EQ(f.right->Get_DeviceDump(dump.put()), S_OK);
    EXPECT_NE(dump.utf8().find(R"(<param name="Attack" value="1" As_Text="2 µs" unit="ms"/>)"), std::string::npos)
        << dump.utf8();
    f.right->Set_ParamValue(name.get(), 10);
    ASSERT_EQ(f.right->Set_DeviceDump(dump.get()), S_OK);
    EXPECT_EQ(f.gain(f.right.get()), 5);

    vel::BStr bad(std::string_view("<Other/>"));
    EXPECT_EQ(f.right->Set_DeviceDump(bad.get()), E_FAIL);
}

// Releasing in this order drops FakeDevices first, then the plugin, whose array still holds both
// devices. std::array destroys its elements last to first, so device1 is logged before device0.
TEST(FakePlugin, LogsEveryFinalReleaseInOrder) {
    Fixture f;
    f.connect();
    EXPECT_GT(f.s->liveObjects, 0);
    f.right = nullptr;
    f.left = nullptr;
    f.devices = nullptr;
    f.plugin = nullptr;
    EXPECT_EQ(f.s->liveObjects, 0);
    std::vector<std::string> releases;
    for (const std::string& line : f.s->log)
        if (line.rfind("release ", 0) == 0) releases.push_back(line);
    EXPECT_EQ(releases, (std::vector<std::string>{"release devices", "release plugin", "release device1", "release device0"}));
}

}  // namespace
