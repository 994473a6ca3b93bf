// The host component over in-process fakes: detection for the dialog, simulated connects,
// sessions, status and the host callback.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "vel/host/testing/host_fixture.h"
#include "vel/host/testing/stub_device.h"
#include "vel/host/testing/stub_plugin.h"
#include "vel/com/activation.h"
#include "vel/host/error_sink.h"
#include "vel/host/output_warning.h"
#include "vel/module/class_factory.h"
#include "vel/module/com_object.h"
#include "vel/plugin_ui/presenter.h"
#include "vel/text/utf.h"

namespace vel::host::testing {
namespace {

using testkit::FakeScenario;
using settings::idCancel;
using settings::idNo;
using settings::idYes;

// Tests the host provider component against in-process fake plug-ins from HostFixture. Covered are
// detection for a dialog, real and simulated connects, release order of plug-in objects, session
// type and online status from detection info, display names from product ini files, the
// IClientHost callbacks, receiver changes, control refresh order, the output-limit warning, the
// disconnection timer and message-box forwarding. Most tests clear the fixture's fakes, provider
// and recorded sessions for each case, register one fake with addFake, then call startHost so the
// provider sees only that fake. Checks read the fixture's recorders: a scenario's call log,
// sessions, statusMessages, and boxes, whose expected texts and answers are queued before the call
// that shows them.
const char* const kNotConnected = "The selected device ist not connected to the programmer.";
const char* const kSimulationQuestion = "No instrument detected. Check for propper cable\r\npress yes for simulation.";
const char* const kNothingDetected = "No device detected. Please check the cables!";

// Dialog double for DetectForDialog: chosen and simulation are what the provider reads, selected
// collects every identifier it asks the dialog to select, and closed turns true once closeDetected
// is called.
class FakeDialog : public DetectionDialog {
public:
    std::u16string chosen;
    bool simulation = false;
    std::vector<std::u16string> selected;
    bool closed = false;
    std::u16string GetSelectedIdentifier() const override { return chosen; }
    bool GetSimulation() const override { return simulation; }
    void SelectIdentifier(const std::u16string& id) override { selected.push_back(id); }
    void closeDetected() override { closed = true; }
};

// Only in-process fakes take part.
class Provider : public HostFixture {
protected:
    // Registers the fixture's fakeModule with the installation for every test built on this
    // fixture.
    Provider() { installation.registerModule(fakeModule, /*unregister=*/true); }

    // Keeps the scenario's log lines that start with any of the prefixes, in log order; a line
    // matching two prefixes is pushed twice.
    std::vector<std::string> filtered(const FakeScenario& s, std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& line : s.log)
            for (const char* p : prefixes)
                if (line.starts_with(p)) out.push_back(line);
        return out;
    }
};

// Scenario tweak that marks both sides as not connected, so detection finds no instrument at all.
void nothingConnected(FakeScenario& s) {
    s.right.connected = false;
    s.left.connected = false;
}

// A chosen identifier that is empty, equals the other side's identifier, or differs from the right
// side's only by a "Cfg" or "cfg" suffix in the middle segment still counts as the detected
// device: the dialog closes, simulation is switched off and one binaural session starts.
TEST_F(Provider, DetectionAcceptsTheChosenDevice) {
    struct Case {
        const char16_t* chosen;
        const char16_t* right;
    };
    for (Case c : {Case{u"", u"Vel900.FakeRight"}, Case{u"Vel900.FakeLeft", u"Vel900.FakeRight"},
                   Case{u"Vel002.110.Vel_Standard_LibraryCfg.KX3", u"Vel002.110.Vel_Standard_Library.KX3"},
                   Case{u"Vel002.110.Vel_Standard_Librarycfg.KX3", u"Vel002.110.Vel_Standard_Library.KX3"}}) {
        SCOPED_TRACE(toUtf8(c.chosen));
        // Reset per case so each iteration builds a fresh provider over exactly one fake and sees
        // only its own sessions.
        fakes.clear();
        provider.reset();
        sessions.clear();
        auto scenario = addFake(1, [&](FakeScenario& s) { s.right.identifier = c.right; });
        startHost();
        FakeDialog dialog;
        dialog.chosen = c.chosen;
        // Simulation is switched on first, so the expectations show that a real detection turns it
        // off again, with the plug-in told SetSimulationMode(0).
        provider->setSimulation(true);
        provider->DetectForDialog(dialog);
        EXPECT_TRUE(dialog.closed);
        EXPECT_FALSE(provider->simulation());
        EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Both});
        EXPECT_EQ(filtered(*scenario, {"plugin.SetSimulationMode"}), std::vector<std::string>{"plugin.SetSimulationMode(0)"});
        EXPECT_NE(provider->device(0), nullptr);
        EXPECT_NE(provider->device(1), nullptr);
    }
}

// When the chosen identifier matches no detected side, the provider shows a "Warning" box and
// keeps the dialog open. It selects the right side's identifier, or the left one's if the right is
// empty, and starts no session.
TEST_F(Provider, DetectionOfAnotherDeviceWarnsAndSelectsIt) {
    struct Case {
        const char16_t* right;
        const char16_t* expectedSelection;
    };
    for (Case c : {Case{u"Vel900.FakeRight", u"Vel900.FakeRight"}, Case{u"", u"Vel900.FakeLeft"}}) {
        fakes.clear();
        provider.reset();
        addFake(1, [&](FakeScenario& s) { s.right.identifier = c.right; });
        startHost();
        // Translation 3007 supplies the warning text, which is why the box is expected with
        // exactly that string.
        translations[3007] = u"Anderes Gerät";
        boxes.expect("Anderes Gerät");
        FakeDialog dialog;
        dialog.chosen = u"Vel900.Other";
        provider->DetectForDialog(dialog);
        EXPECT_FALSE(dialog.closed);
        EXPECT_EQ(dialog.selected, std::vector<std::u16string>{c.expectedSelection});
        ASSERT_FALSE(boxes.shown.empty());
        EXPECT_EQ(boxes.shown.back().caption, "Warning");
        EXPECT_TRUE(sessions.empty());
        translations.clear();
    }
}

// With no side connected, a non-empty chosen identifier makes the provider ask a "Confirmation"
// about simulating. Only idYes closes the dialog, turns simulation on and starts one session. An
// empty choice only gets the "Information" box. Every case reports a busy "Detect device" status
// of type 5, then a non-busy "No instrument detected!".
TEST_F(Provider, NothingDetected) {
    struct Case {
        const char16_t* chosen;
        const char* box;
        int32_t answer;
        bool closed;
    };
    for (Case c : {Case{u"Vel900.Chosen", kSimulationQuestion, idYes, true},
                   Case{u"Vel900.Chosen", kSimulationQuestion, idNo, false},
                   Case{u"Vel900.Chosen", kSimulationQuestion, idCancel, false},
                   Case{u"", kNothingDetected, settings::idOK, false}}) {
        SCOPED_TRACE(std::string(c.box) + " " + std::to_string(c.answer));
        fakes.clear();
        provider.reset();
        statusMessages.clear();
        sessions.clear();
        addFake(1, nothingConnected);
        startHost();
        boxes.expect(c.box, c.answer);
        FakeDialog dialog;
        dialog.chosen = c.chosen;
        provider->DetectForDialog(dialog);
        EXPECT_EQ(dialog.closed, c.closed);
        EXPECT_EQ(provider->simulation(), c.closed);
        ASSERT_GE(statusMessages.size(), 2u);
        EXPECT_EQ(statusMessages[0].MessageType, 5u);
        EXPECT_NE(statusMessages[0].Buisy, 0);
        EXPECT_EQ(statusMessages[0].MessageText, "Detect device");
        EXPECT_EQ(statusMessages[1].Buisy, 0);
        EXPECT_EQ(statusMessages[1].MessageText, "No instrument detected!");
        // *c.chosen tests the first character, so only the empty identifier expects the
        // Information caption.
        EXPECT_EQ(boxes.shown.back().caption, *c.chosen ? "Confirmation" : "Information");
        EXPECT_EQ(sessions.size(), c.closed ? 1u : 0u);
    }
}

// In simulation the chosen text loses its CR/LF ("Vel900.Sim\r\nDevice" becomes
// "Vel900.SimDevice") and the part before the dot names the driver. The log shows init, both
// devices initialised, simulation mode set to -1, then both devices initialised again. The plug-in
// receives the provider itself as its IClientHost.
TEST_F(Provider, SimulatedConnectByDriverName) {
    auto scenario = addFake(1, [](FakeScenario& s) { s.driverName = u"Vel900"; });
    startHost();
    FakeDialog dialog;
    dialog.simulation = true;
    dialog.chosen = u"Vel900.Sim\r\nDevice";
    provider->DetectForDialog(dialog);
    EXPECT_TRUE(dialog.closed);
    EXPECT_TRUE(provider->simulation());
    EXPECT_EQ(bstrToUtf8(provider->detection().PortRight.Device_Identifer), "Vel900.SimDevice");
    EXPECT_EQ(bstrToUtf8(provider->detection().Drivername), "Vel900");
    EXPECT_EQ(filtered(*scenario, {"plugin.InitPlugin", "plugin.Get_Devices", "device0.", "device1.", "plugin.SetSimulationMode"}),
              (std::vector<std::string>{"plugin.InitPlugin(0)", "plugin.Get_Devices()", "device0.InitDevice(Vel900.SimDevice)",
                                        "device1.InitDevice(Vel900.SimDevice)", "plugin.SetSimulationMode(-1)",
                                        "device0.InitDevice(Vel900.SimDevice)", "device1.InitDevice(Vel900.SimDevice)"}));
    EXPECT_EQ(scenario->host, static_cast<IClientHost*>(provider.get()));
    EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Both});
}

// Simulation names with a short part before the dot, no dot or no text fall back to driver
// "ORV001", which no fake serves. The dialog stays open, no devices are held and the fake never
// sees InitPlugin. The left identifier is the chosen text, or kDefaultDeviceIdentifier when it is
// empty.
TEST_F(Provider, ShortSimulationNamesUseTheDefaultDriver) {
    for (const char16_t* chosen : {u"Vel90.Short", u"NoDotAtAll", u""}) {
        SCOPED_TRACE(toUtf8(chosen));
        fakes.clear();
        provider.reset();
        auto scenario = addFake(1, [](FakeScenario& s) { s.driverName = u"Vel900"; });
        startHost();
        FakeDialog dialog;
        dialog.simulation = true;
        dialog.chosen = chosen;
        provider->DetectForDialog(dialog);
        EXPECT_FALSE(dialog.closed);
        EXPECT_EQ(bstrToUtf8(provider->detection().Drivername), "ORV001");
        EXPECT_EQ(bstrToUtf8(provider->detection().PortLeft.Device_Identifer),
                  *chosen ? toUtf8(chosen) : toUtf8(kDefaultDeviceIdentifier));
        EXPECT_EQ(provider->devices(), nullptr) << "nothing connected";
        EXPECT_TRUE(filtered(*scenario, {"plugin.InitPlugin"}).empty());
    }
}

// Whichever of the four plug-in calls fails, ConnectDriver of the matching driver throws a
// HostError with the same "Error on initialisation" text.
TEST_F(Provider, FailingInitialisationOfTheMatchedPlugin) {
    for (const char* failing : {"InitPlugin", "Get_Devices", "InitDevice", "Get_Device"}) {
        SCOPED_TRACE(failing);
        fakes.clear();
        provider.reset();
        addFake(1, [&](FakeScenario& s) {
            s.driverName = u"Vel500";
            s.failing = {failing};
        });
        startHost();
        try {
            provider->ConnectDriver(u"Vel500");
            ADD_FAILURE() << "no error";
        } catch (const HostError& e) {
            EXPECT_STREQ(e.what(), "Error on initialisation");
        }
    }
    // No fake serves Vel501, so ConnectDriver answers false instead of throwing, while the plug-in
    // from the last failed probe is still held.
    EXPECT_FALSE(provider->ConnectDriver(u"Vel501"));
    EXPECT_NE(provider->GetDriverPlugin(), nullptr) << "the last probed plug-in stays held";
}

// ReleaseDevices and destroying the provider must each leave no fake COM object alive.
TEST_F(Provider, ReleaseDevicesAndDestructionLetGoOfEverything) {
    auto scenario = addFake(1);
    startHost();
    ASSERT_TRUE(provider->ConnectDriver(u"Vel900"));
    EXPECT_GT(scenario->liveObjects, 0);
    provider->ReleaseDevices();
    EXPECT_EQ(scenario->liveObjects, 0);
    // The last two releases: the collection, then the plug-in (which held the devices).
    auto devices = std::find(scenario->log.rbegin(), scenario->log.rend(), "release devices");
    auto plugin = std::find(scenario->log.rbegin(), scenario->log.rend(), "release plugin");
    // Reverse iterators count from the end, so devices being greater than plugin means the
    // collection's release comes earlier in the log than the plug-in's.
    EXPECT_GT(devices, plugin) << "the collection goes before the plug-in";

    // Reconnects so that destruction, not ReleaseDevices, has to do the releasing this time.
    ASSERT_TRUE(provider->ConnectDriver(u"Vel900"));
    provider.reset();
    EXPECT_EQ(scenario->liveObjects, 0);
}

// A plug-in ("Vel600") whose collection hands out a new device object per call, so that the
// host's release of each object is its final release and can be logged.
std::vector<std::string> releaseLog;

// Device whose destructor logs its name; because each Get_Device call makes a new one, the host's
// release is its last and shows in releaseLog.
class LoggedDevice final : public ComObject<LoggedDevice, StubDevice> {
public:
    explicit LoggedDevice(std::string name) : name_(std::move(name)) {}
    ~LoggedDevice() override { releaseLog.push_back("release " + name_); }
    HRESULT InitDevice(BSTR) noexcept override { return S_OK; }

private:
    std::string name_;
};

class LoggedDevices final : public ComObject<LoggedDevices, IDevices> {
public:
    ~LoggedDevices() override { releaseLog.push_back("release devices"); }
    // Side 0 yields a device named "right" and side 1 one named "left"; any larger side gives a
    // null device and E_INVALIDARG.
    HRESULT Get_Device(TOleEnum side, IDevice** device) noexcept override {
        *device = side > 1 ? nullptr : make<LoggedDevice>(side == 0 ? "right" : "left").detach();
        return *device ? S_OK : E_INVALIDARG;
    }
};

// Plug-in reporting driver "Vel600" whose device collection is a fresh LoggedDevices, logging its
// own destruction last.
class LoggedPlugin final : public ComObject<LoggedPlugin, StubPlugin> {
public:
    ~LoggedPlugin() override { releaseLog.push_back("release plugin"); }

protected:
    std::u16string_view driverName() const noexcept override { return u"Vel600"; }
    IDevices* makeDevices() noexcept override { return make<LoggedDevices>().detach(); }
};

// Registers LoggedPlugin in-process and in the category while it lives.
class LoggedPluginRegistration {
public:
    // Class id under which the factory is registered with COM and added to the plug-in category.
    static constexpr CLSID kClass = guid("{0FACE600-0000-4000-8000-000000000600}");
    // Registers the class factory for in-process, multiple use and keeps the cookie for
    // revocation; OleCheck throws if registration fails.
    LoggedPluginRegistration() {
        OleCheck(CoRegisterClassObject(kClass, make<ClassFactory<LoggedPlugin>>()->identity(), CLSCTX_INPROC_SERVER,
                                       REGCLS_MULTIPLEUSE, &cookie_));
        testkit::registerPluginCategory(kClass);
    }
    // Undoes the constructor in reverse order: the category entry first, then the class object.
    ~LoggedPluginRegistration() {
        testkit::unregisterPluginCategory(kClass);
        CoRevokeClassObject(cookie_);
    }

private:
    DWORD cookie_ = 0;
};

// ReleaseDevices lets go of the left device before the right, while destruction releases right
// before left; in both cases the collection follows and the plug-in goes last.
TEST_F(Provider, ReleaseOrdersOfReleaseDevicesAndDestruction) {
    LoggedPluginRegistration registration;
    startHost();

    ASSERT_TRUE(provider->ConnectDriver(u"Vel600"));
    // Cleared after connecting so only releases caused by the next step are compared.
    releaseLog.clear();
    provider->ReleaseDevices();
    EXPECT_EQ(releaseLog, (std::vector<std::string>{"release left", "release right", "release devices", "release plugin"}));

    ASSERT_TRUE(provider->ConnectDriver(u"Vel600"));
    releaseLog.clear();
    provider.reset();
    EXPECT_EQ(releaseLog, (std::vector<std::string>{"release right", "release left", "release devices", "release plugin"}));
}

// Both sides connected give a binaural session that is left-weak only for weak ear 1, so 0 and 5
// both mean right-weak. One side gives that side's monaural type, and no side gives
// SE_Monaural_Left with ps_None. The port reports the same type as the provider.
TEST_F(Provider, SessionTypeOnlineStatusAndWeakEar) {
    struct Case {
        bool right;
        bool left;
        TOleEnum weakEar;
        TSessionType type;
        TPortOnlineStatus status;
    };
    startHost();
    for (Case c : {Case{true, true, 0, SE_Binaural_RightWeak, ps_Both}, Case{true, true, 1, SE_Binaural_LeftWeak, ps_Both},
                   Case{true, true, 5, SE_Binaural_RightWeak, ps_Both}, Case{true, false, 1, SE_Monaural_Right, ps_Right},
                   Case{false, true, 0, SE_Monaural_Left, ps_Left}, Case{false, false, 0, SE_Monaural_Left, ps_None}}) {
        TDetectionInfo2 info{};
        // Connected uses -1 for true, the COM boolean convention, and 0 for false.
        info.PortRight.Connected = c.right ? -1 : 0;
        info.PortLeft.Connected = c.left ? -1 : 0;
        info.WeakEar = c.weakEar;
        provider->DetectionInfo2(info);
        EXPECT_EQ(provider->sessionType(), c.type);
        EXPECT_EQ(provider->GetOnlineStatus(), c.status);
        EXPECT_EQ(port->GetSessionType(), c.type);
    }
    // Set_DetectionInfo keeps the weak ear.
    TDetectionInfo plain{};
    plain.PortRight.Connected = -1;
    plain.PortLeft.Connected = -1;
    // TDetectionInfo carries no weak ear, so Set_DetectionInfo keeps whatever the last
    // DetectionInfo2 set: 0 here, 1 after weakLeft.
    provider->Set_DetectionInfo(plain);
    EXPECT_EQ(provider->GetWeakEar(), 0u);
    TDetectionInfo2 weakLeft{};
    weakLeft.WeakEar = 1;
    provider->DetectionInfo2(weakLeft);
    provider->Set_DetectionInfo(plain);
    EXPECT_EQ(provider->GetWeakEar(), 1u);
    // weakLeft marked no side connected, but the following plain info connects both, so the
    // session becomes binaural with the kept left weak ear.
    EXPECT_EQ(provider->sessionType(), SE_Binaural_LeftWeak);
}

// Display names come from the DisplayName key under [Product_Information] in Ini/<identifier>.ini,
// and the file name matches regardless of case. A file without the key gives "unknown" and a
// missing file gives "". Identifiers with a slash or equal to ".." give "", and a disconnected
// side gives "No device connected.".
TEST_F(Provider, DeviceDisplayNames) {
    writeFile("Ini/Vel900.Named.ini", "[Product_Information]\r\nDisplayName=Fancy 9\r\n");
    writeFile("Ini/Vel900.Unnamed.ini", "[Other]\r\nx=1\r\n");
    writeFile("Ini/vel900.lower.ini", "[Product_Information]\r\nDisplayName=Lower\r\n");
    startHost();
    struct Case {
        bool connected;
        const char16_t* identifier;
        const char* expected;
    };
    for (Case c : {Case{true, u"Vel900.Named", "Fancy 9"}, Case{true, u"Vel900.Unnamed", "unknown"},
                   Case{true, u"VEL900.LOWER", "Lower"}, Case{true, u"Vel900.Missing", ""},
                   Case{true, u"../Ini/Vel900.Named", ""}, Case{true, u"..", ""}, Case{true, u"a/b", ""},
                   Case{false, u"Vel900.Named", "No device connected."}}) {
        SCOPED_TRACE(toUtf8(c.identifier));
        TDetectionInfo2 info{};
        info.PortLeft.Connected = c.connected ? -1 : 0;
        info.PortLeft.Device_Identifer = allocBstr(std::u16string_view(c.identifier));
        provider->DetectionInfo2(info);
        // The caller owns the BSTR and frees it right after handing the info over; the
        // display-name lookup that follows still answers.
        SysFreeString(info.PortLeft.Device_Identifer);
        EXPECT_EQ(provider->GetDeviceDisplayName(1), c.expected);
        port->SetSide(1);
        // An identifier is plain when it has no slash and is not ".."; the port's ini file name is
        // empty exactly for the others.
        const bool plain = std::u16string_view(c.identifier).find(u'/') == std::u16string_view::npos &&
                           std::u16string_view(c.identifier) != u"..";
        EXPECT_EQ(port->GetProductIniFileName().empty(), !plain) << port->GetProductIniFileName();
    }
    // Side 0 was never connected in this test, and 7 is out of range; both answer with the text of
    // translation 3008.
    translations[3008] = u"Kein Gerät";
    EXPECT_EQ(provider->GetDeviceDisplayName(0), "Kein Gerät");
    EXPECT_EQ(provider->GetDeviceDisplayName(7), "Kein Gerät");
}

TEST_F(Provider, SideResponse) {
    addFake(1);
    startHost();
    // Before any driver is connected, and later for an out-of-range side, the response is 65 for
    // input 60.
    EXPECT_EQ(provider->GetSideResponse(0, 60, 1000), 65);
    ASSERT_TRUE(provider->ConnectDriver(u"Vel900"));
    EXPECT_EQ(provider->GetSideResponse(7, 60, 1000), 65);
    // The fake answers input + the sum of the current memory's value indexes + f / 1000.
    EXPECT_EQ(provider->GetSideResponse(0, 60, 2000), 60 + 5 + 0 + 1 + 0 + 2);
    port->SetSide(1);
    EXPECT_EQ(port->GetFrequencyResponse(60, 2000), provider->GetSideResponse(1, 60, 2000));
}

// The provider's IClientHost does no reference counting: AddRef and Release always return
// 0xFFFFFFFF, and the test owns its lifetime.
TEST_F(Provider, ClientHostBasics) {
    startHost();
    IClientHost* host = provider.get();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(host->AddRef(), 0xFFFFFFFFu);
        EXPECT_EQ(host->Release(), 0xFFFFFFFFu);
    }
    IClientHost* queried = nullptr;
    EXPECT_EQ(host->QueryInterface(IClientHost::iid, reinterpret_cast<void**>(&queried)), S_OK);
    EXPECT_EQ(queried, host);

    int32_t handle = 0;
    EXPECT_EQ(host->Get_ApplicationHandle(&handle), S_OK);
    // 4242 comes from the fixture's OnGetApplicationHandle handler.
    EXPECT_EQ(handle, 4242);
    provider->OnGetApplicationHandle = nullptr;
    // Without a handler the call sets the handle to -1 and returns E_NOTIMPL, leaving COM error
    // info behind.
    EXPECT_EQ(host->Get_ApplicationHandle(&handle), E_NOTIMPL);
    EXPECT_EQ(handle, -1);
    try {
        // OleCheck turns the HRESULT into an OleError whose description comes from the error info
        // the failed call left.
        OleCheck(E_NOTIMPL);
    } catch (const OleError& e) {
        EXPECT_EQ(e.description, "Get_ApplicationHandle not implemented");
    }
    provider->OnGetApplicationHandle = []() -> int32_t { throw std::runtime_error("no window"); };
    // A throwing handler is turned into E_FAIL; clearErrorInfo drops the error info that call
    // left.
    EXPECT_EQ(host->Get_ApplicationHandle(&handle), E_FAIL);
    clearErrorInfo();

    translations[77] = u"Siebenundsiebzig";
    WordBool found = 0;
    BStr text;
    EXPECT_EQ(host->Translate(77, &found, text.put()), S_OK);
    EXPECT_NE(found, 0);
    EXPECT_EQ(text.view(), u"Siebenundsiebzig");
    // An unknown id still returns S_OK, but with found set to 0 and an empty text; the same
    // happens once the search handler is removed.
    EXPECT_EQ(host->Translate(78, &found, text.put()), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(text.empty());
    provider->OnSearchTranslation = nullptr;
    EXPECT_EQ(host->Translate(77, &found, text.put()), S_OK);
    EXPECT_EQ(found, 0);

    BStr folder;
    EXPECT_EQ(host->Get_GetIniFilePath(folder.put()), S_OK);
    // The ini folder is the installation's Ini directory with a trailing slash.
    EXPECT_EQ(folder.utf8(), (installation.path() / "Ini").string() + "/");

    SetProgrammerType(2);
    TOleEnum type = 0;
    EXPECT_EQ(host->Get_ProgrammerType(&type), S_OK);
    EXPECT_EQ(type, 2u);

    // Aggregate initialisation follows the field order of TStatusMessage; the fixture records
    // MessageType, MemoryNo and the text as sent.
    TStatusMessage status{3, 2, -1, allocBstr(std::u16string_view(u"Brennen"))};
    EXPECT_EQ(host->OnStatusMessage(status), S_OK);
    SysFreeString(status.MessageText);
    ASSERT_EQ(statusMessages.size(), 1u);
    EXPECT_EQ(statusMessages[0].MessageType, 3u);
    EXPECT_EQ(statusMessages[0].MemoryNo, 2);
    EXPECT_EQ(statusMessages[0].MessageText, "Brennen");

    // OnRequestFittings shows the "Binaural fitting" box and leaves the targets unchanged.
    boxes.expect("Binaural fitting");
    TBinauralTargets targets{};
    targets.SessionType = 77;
    EXPECT_EQ(host->OnRequestFittings(&targets), S_OK);
    EXPECT_EQ(targets.SessionType, 77u) << "left untouched";
    EXPECT_EQ(host->UpdateParameter(0, nullptr), S_OK);
}

TEST_F(Provider, ReceiverChange) {
    startHost();
    BStr name(u"Power receiver");
    // With no OnReceiverChangedGUI handler the call still succeeds but stores no receiver name.
    EXPECT_EQ(provider->OnReceiverChanged(4, name.get(), 1, 2), S_OK);
    EXPECT_TRUE(provider->receiverName().empty()) << "nobody listens";

    std::vector<std::pair<int32_t, TSessionType>> events;
    provider->OnReceiverChangedGUI = [&](TVelControllerProvider& sender, int32_t id, const std::u16string& receiver,
                                         int32_t conduction, TSessionType type) {
        EXPECT_EQ(&sender, provider.get());
        EXPECT_EQ(receiver, u"Power receiver");
        EXPECT_EQ(conduction, 1);
        events.emplace_back(id, type);
    };
    // Whether the last argument is 1 or 7, the handler receives SE_Monaural_Right here.
    EXPECT_EQ(provider->OnReceiverChanged(4, name.get(), 1, 1), S_OK);
    EXPECT_EQ(provider->OnReceiverChanged(5, name.get(), 1, 7), S_OK);
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, TSessionType>>{{4, SE_Monaural_Right}, {5, SE_Monaural_Right}}));
    EXPECT_EQ(provider->receiverName(), u"Power receiver");
}

// Records the order in which ports update their controls.
class RecordingControl : public IParameterBoundControl {
public:
    // Holds a reference to the shared log, which must outlive the control; update, restore and
    // invalidate calls are logged with the control's name.
    RecordingControl(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& n) override { name_ = n; }
    bool GetBusy() override { return busy; }
    void SetBusy(bool b) override { busy = b; }
    void UpdateComponent(TVelControllerPort&) override { log_.push_back("update " + name_); }
    void SaveDesignState() override {}
    void RestoreDesignState() override { log_.push_back("restore " + name_); }
    void Invalidate() override { log_.push_back("invalidate " + name_); }
    bool busy = false;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// UpdateComponents refreshes only connected sides, the right port before the left, and each
// control is updated and then invalidated.
TEST_F(Provider, UpdateComponentsRefreshesRightThenLeft) {
    startHost();
    // A second port set to side 1 and attached to the provider, so the provider has a left port
    // next to the fixture's right one.
    auto* leftPort = new TVelControllerPort(provider.get());
    leftPort->SetSide(1);
    leftPort->setProvider(provider.get());
    std::vector<std::string> log;
    RecordingControl left(log, "L"), right(log, "R");
    leftPort->AddBoundControl(nullptr, &left);
    components::Component rightOwner(nullptr);
    port->AddBoundControl(&rightOwner, &right);
    TDetectionInfo info{};
    info.PortLeft.Connected = -1;
    provider->Set_DetectionInfo(info);
    EXPECT_EQ(provider->UpdateComponents(0), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"update L", "invalidate L"}));
    log.clear();
    info.PortRight.Connected = -1;
    provider->Set_DetectionInfo(info);
    EXPECT_EQ(provider->UpdateComponents(0), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"update R", "invalidate R", "update L", "invalidate L"}));
    // Unbinds both stack controls so no port still refers to them when they go out of scope.
    port->RemoveBoundControl(&rightOwner);
    leftPort->RemoveBoundControl(nullptr);
}

// Answers the output warning: ticks `ticked` boxes and presses OK or Cancel.
void answerOutputWarning(int ticked, bool ok) {
    // A zero-delay single shot runs once the modal form's event loop is spinning, so it must be
    // queued before the blocking OnExceedOutputLimit call. It then ticks the first `ticked` of the
    // four boxes and presses OK or Cancel.
    QTimer::singleShot(0, [ticked, ok] {
        auto* form = dynamic_cast<TFormOutputWarning*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        QCheckBox* boxes[] = {form->chk1, form->chk2, form->chk3, form->chk4};
        for (int i = 0; i < ticked; ++i) boxes[i]->setChecked(true);
        (ok ? form->btnOK : form->btnCancel)->click();
    });
}

// Ignoring the output limit is allowed only with all four boxes ticked and OK pressed; after that
// the warning is never shown again, and the translation hook runs once per form shown.
TEST_F(Provider, OutputWarning) {
    startHost();
    int translated = 0;
    provider->OnTranslateForm = [&](QWidget& form) {
        EXPECT_NE(dynamic_cast<TFormOutputWarning*>(&form), nullptr);
        ++translated;
    };
    // Starts at -1 so the test sees the first answer reset it to 0.
    WordBool may = -1;
    answerOutputWarning(3, true);
    EXPECT_EQ(provider->OnExceedOutputLimit(&may), S_OK);
    EXPECT_EQ(may, 0);
    EXPECT_FALSE(provider->canIgnoreOutputLimit());
    answerOutputWarning(4, false);
    EXPECT_EQ(provider->OnExceedOutputLimit(&may), S_OK);
    EXPECT_EQ(may, 0);
    answerOutputWarning(4, true);
    EXPECT_EQ(provider->OnExceedOutputLimit(&may), S_OK);
    EXPECT_NE(may, 0);
    EXPECT_TRUE(provider->canIgnoreOutputLimit());
    EXPECT_EQ(translated, 3);
    // Never asked again.
    EXPECT_EQ(provider->OnExceedOutputLimit(&may), S_OK);
    EXPECT_NE(may, 0);
    EXPECT_EQ(translated, 3);
}

// Each CommunicationAborted call shows its message box, while OnDetectDisconnection fires only
// from the timer, and only once for the two calls.
TEST_F(Provider, CommunicationAbortedShowsTheMessageThenFiresOnce) {
    startHost();
    int fired = 0;
    provider->OnDetectDisconnection = [&] { ++fired; };
    // Interval 0 lets the timer fire on the next event processing instead of after a delay.
    provider->disconnectionTimer().setInterval(0);
    boxes.expect("Kommunikation abgebrochen");
    boxes.expect("Kommunikation abgebrochen");
    provider->CommunicationAborted();
    EXPECT_EQ(fired, 0) << "not before the timer";
    provider->CommunicationAborted();
    // Processes events until the handler fires, then once more, so a second firing would show up
    // as 2.
    for (int i = 0; i < 100 && fired == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(provider->disconnectionTimer().isActive());
}

}  // namespace
}  // namespace vel::host::testing

namespace vel::host::testing {
namespace {

// The default error sink shows the exception's what() text with an error icon; an exception that
// is not a std::exception becomes "Unknown error".
TEST_F(Provider, DefaultErrorSinkShowsAnErrorBox) {
    boxes.expect("boom");
    reportApplicationError(std::make_exception_ptr(std::runtime_error("boom")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, settings::MessageIcon::Error);
    EXPECT_EQ(errorText(std::make_exception_ptr(42)), "Unknown error");
}

// While any host component lives, plugin_ui message boxes go to the program's boxes with caption,
// icon and buttons passed through. Only when the last component goes is the earlier presenter
// current again.
TEST_F(Provider, PluginBoxesAreTheProgramsBoxesWhileAHostComponentLives) {
    plugin_ui::Presenter* before = &plugin_ui::Presenter::current();
    startHost();
    auto second = std::make_unique<TVelControllerProvider>(nullptr);
    boxes.expect("Error reading device: Code 3", settings::idOK);
    boxes.expect("Sure?", settings::idNo);
    EXPECT_EQ(plugin_ui::messageBox("Error reading device: Code 3", "", plugin_ui::MessageIcon::Error), settings::idOK);
    EXPECT_EQ(plugin_ui::messageBox("Sure?", "Hint", plugin_ui::MessageIcon::Question, plugin_ui::ButtonGroup::YesNo),
              settings::idNo);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].icon, settings::MessageIcon::Error);
    EXPECT_EQ(boxes.shown[1].caption, "Hint");
    EXPECT_EQ(boxes.shown[1].buttons, settings::ButtonGroup::YesNo);

    // The first component to go leaves the forwarding to the other; the last one removes it.
    provider.reset();
    // Clears the fixture's port pointer once the provider has been destroyed.
    port = nullptr;
    EXPECT_NE(&plugin_ui::Presenter::current(), before);
    second.reset();
    EXPECT_EQ(&plugin_ui::Presenter::current(), before);
}

// A session opens the device of each connected side and carries on when one side's Get_Device or
// InitDevice fails; the online status still follows the detection.
TEST_F(Provider, NewSessionOpensTheConnectedSidesAndSkipsAFailingOne) {
    // One side connected: only its device is asked for.
    {
        auto scenario = addFake(1, [](FakeScenario& s) { s.left.connected = false; });
        startHost();
        FakeDialog dialog;
        provider->DetectForDialog(dialog);
        EXPECT_TRUE(dialog.closed);
        EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Right});
        EXPECT_NE(provider->device(0), nullptr);
        EXPECT_EQ(provider->device(1), nullptr);
        // The left side is not connected, so its device is never requested.
        EXPECT_TRUE(filtered(*scenario, {"devices.Get_Device(1)"}).empty());
    }
    // Get_Device of the left side fails: the right side is opened and the session starts.
    {
        fakes.clear();
        provider.reset();
        sessions.clear();
        auto scenario = addFake(1, [](FakeScenario& s) {
            // The hook checks the latest log line, which names the call being entered, and breaks
            // only the left side's Get_Device.
            s.onEntry["Get_Device"] = [&s] {
                if (s.log.back().ends_with("Get_Device(1)")) throw OleError(E_FAIL, "FakePlugin", "left broke");
            };
        });
        startHost();
        FakeDialog dialog;
        provider->DetectForDialog(dialog);
        EXPECT_TRUE(dialog.closed);
        EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Both});
        EXPECT_NE(provider->device(0), nullptr);
        EXPECT_EQ(provider->device(1), nullptr);
    }
    // In simulation the session's InitDevice of the right side fails: the left side is still
    // initialised and the session starts.
    {
        fakes.clear();
        provider.reset();
        sessions.clear();
        auto scenario = addFake(1, [](FakeScenario& s) {
            s.driverName = u"Vel900";
            // Shared so every copy of the hook counts into the same number.
            auto calls = std::make_shared<int>(0);
            s.onEntry["InitDevice"] = [&s, calls] {
                // The first device0 InitDevice belongs to the connect and the second to the
                // session, matching the log in SimulatedConnectByDriverName, so only the session's
                // right-side init fails.
                if (s.log.back().starts_with("device0.") && ++*calls == 2)
                    throw OleError(E_FAIL, "FakePlugin", "right broke");
            };
        });
        startHost();
        FakeDialog dialog;
        dialog.simulation = true;
        dialog.chosen = u"Vel900.Sim";
        provider->DetectForDialog(dialog);
        EXPECT_TRUE(dialog.closed);
        EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Both});
        const std::vector<std::string> inits = filtered(*scenario, {"device0.InitDevice", "device1.InitDevice"});
        ASSERT_EQ(inits.size(), 4u);
        EXPECT_EQ(inits[3], "device1.InitDevice(Vel900.Sim)") << "the left side after the right one failed";
    }
}

// A failing Get_Devices during detection is not swallowed: DetectForDialog throws the OleError,
// the dialog stays open and no session starts.
TEST_F(Provider, NewSessionRaisesAFailingDeviceCollection) {
    auto scenario = addFake(1, [](FakeScenario& s) { s.failing = {"Get_Devices"}; });
    startHost();
    FakeDialog dialog;
    EXPECT_THROW(provider->DetectForDialog(dialog), OleError);
    EXPECT_FALSE(dialog.closed);
    EXPECT_TRUE(sessions.empty());
}

}  // namespace
}  // namespace vel::host::testing
