// The controller port, the parameter updater and the script list over fakes.
#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include "vel/host/testing/host_fixture.h"
#include "vel/host/testing/table_device.h"
#include "vel/text/utf.h"

namespace vel::host::testing {
namespace {

using testkit::FakeScenario;

// Both sides connected to an in-process fake ("Vel900").
class Port : public HostFixture {
protected:
    // Only in-process fakes exist for these tests: the module class is taken out again.
    Port() { installation.registerModule(fakeModule, /*unregister=*/true); }

    // Adds fake 1, starts the host, records both sides as connected (Connected set to -1) and
    // connects by driver name; the scenario is returned so tests can read its log and working
    // values.
    std::shared_ptr<FakeScenario> connect(std::function<void(FakeScenario&)> configure = {}) {
        auto s = addFake(1, std::move(configure));
        startHost();
        TDetectionInfo info{};
        info.PortRight.Connected = -1;
        info.PortLeft.Connected = -1;
        provider->Set_DetectionInfo(info);
        EXPECT_TRUE(provider->ConnectDriver(u"Vel900"));
        return s;
    }
    // Reads working[page][parameter index] of the given device; .at throws if the page or the
    // index is out of range.
    int32_t value(FakeScenario& s, int device, const std::u16string& name) {
        auto& d = s.device(device);
        return d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(s.parameterIndex(name)));
    }
    // Counts log entries equal to the whole given text.
    size_t count(const FakeScenario& s, const std::string& entry) {
        return static_cast<size_t>(std::count(s.log.begin(), s.log.end(), entry));
    }
};

TEST_F(Port, DeviceBySide) {
    startHost();
    // No device collection exists before a connection.
    EXPECT_EQ(port->GetDevice(), nullptr) << "no device collection yet";
    provider.reset();
    fakes.clear();
    connect();
    port->SetSide(0);
    EXPECT_EQ(port->GetDevice().get(), provider->device(0));
    port->SetSide(1);
    EXPECT_EQ(port->GetDevice().get(), provider->device(1));
    // A side other than 0 or 1 has no device: getters then give neutral values (0, -1, false,
    // empty text), a non-empty FastModifyString fails, and RealValueToIndex throws.
    port->SetSide(7);
    EXPECT_EQ(port->GetDevice(), nullptr);
    EXPECT_EQ(port->GetParameterValues(u"Gain"), 0);
    EXPECT_EQ(port->GetMemoryPage(), -1);
    EXPECT_EQ(port->ReadVCLevel(), 0);
    EXPECT_FALSE(port->GetMute());
    EXPECT_EQ(port->ParamNamesAsCSV(), "");
    EXPECT_FALSE(port->FastModifyString("Gain=1"));
    EXPECT_TRUE(port->FastModifyString("")) << "no pairs: nothing to refuse";
    EXPECT_THROW(port->RealValueToIndex(u"Gain", 1), HostError);

    // A port with no provider gives defaults: no device, session type 3, empty texts and a
    // frequency response of 0.
    TVelControllerPort loose(nullptr);
    EXPECT_TRUE(loose.FastModifyString(""));
    EXPECT_EQ(loose.GetDevice(), nullptr);
    EXPECT_EQ(loose.GetSessionType(), 3);
    EXPECT_EQ(loose.GetProductIniFileName(), "");
    EXPECT_EQ(loose.ProductIdentifer(), u"");
    EXPECT_EQ(loose.GetFrequencyResponse(60, 1000), 0);
}

TEST_F(Port, FastModifyString) {
    struct Case {
        const char* text;
        bool result;
        int32_t gain;     // starts at 9 of 0..10
        int32_t program;  // starts at 1 of 0..2
    };
    // Steps are relative and clamp at the range ends: Gain 9 + 3 = 12 clamps to 10, Program 1 - 2
    // clamps to 0. Any unknown name, non-number, empty pair, missing or extra '=' or a step of
    // -999 refuses the whole string and changes nothing, though one trailing ';' is accepted.
    const Case cases[] = {
        {"Gain=3;Program=-2", true, 10, 0},
        {"Program=-2;Gain=-3", true, 6, 0},
        {"Gain=1;", true, 10, 1},
        {"", true, 9, 1},
        {"Gain=0", true, 9, 1},
        {"Gain=1;Nope=1", false, 9, 1},
        {"Gain=1;Program=a", false, 9, 1},
        {"Gain=x", false, 9, 1},
        {"Gain=-999", false, 9, 1},
        {"Gain=1;;Program=1", false, 9, 1},
        {"Gain", false, 9, 1},
        {"Gain=1=2", false, 9, 1},
    };
    auto s = connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from Gain 9 and Program 1.
        port->SetParameterValues(u"Gain", 9);
        port->SetParameterValues(u"Program", 1);
        EXPECT_EQ(port->FastModifyString(c.text), c.result);
        EXPECT_EQ(value(*s, 0, u"Gain"), c.gain);
        EXPECT_EQ(value(*s, 0, u"Program"), c.program);
    }

    // A failed lookup is a missing parameter: its pair is skipped, the others still step.
    port->SetParameterValues(u"Gain", 9);
    s->failing = {"Get_ParameterByName"};
    // Every lookup fails, so both pairs are skipped and the call still returns true with Gain
    // unchanged.
    EXPECT_TRUE(port->FastModifyString("Gain=-3;Program=1"));
    EXPECT_EQ(value(*s, 0, u"Gain"), 9);
    s->failing.clear();
}

TEST_F(Port, ValueListsAndIndexes) {
    auto s = connect();
    // Gain: 0, 2, 4, ... 20.
    EXPECT_EQ(port->RealValueToIndex(u"Gain", 3), 1) << "a tie gives the lower index";
    // 7.2 is nearest to 8, Gain's index 4.
    EXPECT_EQ(port->RealValueToIndex(u"Gain", 7.2), 4);
    EXPECT_EQ(port->RealValueToIndex(u"Gain", 1e9), 0) << "nothing nearer than 1,000,000";
    EXPECT_THROW(port->RealValueToIndex(u"Nope", 1), HostError);

    auto list = port->ParameterRealValueList(u"Gain");
    // 0, 2, ... 20 gives 11 entries; Item outside 0..Count-1 returns 0, and an unknown name gives
    // an empty list instead of the HostError that RealValueToIndex raises.
    EXPECT_EQ(list->Count(), 11);
    EXPECT_EQ(list->Item(10), 20);
    EXPECT_EQ(list->Item(-1), 0);
    EXPECT_EQ(list->Item(list->Count()), 0);
    EXPECT_EQ(port->ParameterRealValueList(u"Nope")->Count(), 0);

    ComPtr<IDevice> d = port->GetDevice();
    // Fetches the raw parameter object by name from the current device through its out pointer.
    auto parameter = [&](const char16_t* name) {
        ComPtr<IDSP_Parameter> p;
        d->Get_ParameterByName(BStr(name).get(), p.put());
        return p;
    };
    struct Case {
        const char16_t* name;
        int32_t index;
        bool valid;
    };
    // Gain accepts 0..10 and Program 0..2; Attack refuses 3, while Info accepts 99.
    for (Case c : {Case{u"Gain", -1, false}, Case{u"Gain", 0, true}, Case{u"Gain", 10, true}, Case{u"Gain", 11, false},
                   Case{u"Program", 2, true}, Case{u"Program", 3, false}, Case{u"Attack", 3, false},
                   Case{u"Info", 99, true}}) {
        EXPECT_EQ(TVelControllerPort::IsValidIndex(parameter(c.name).get(), c.index), c.valid)
            << toUtf8(c.name) << " " << c.index;
    }
    EXPECT_FALSE(TVelControllerPort::IsValidIndex(nullptr, 0));
}

TEST_F(Port, ParameterNames) {
    // The extra parameter has an empty name: the CSV gets a trailing empty field, but
    // GetParamNames leaves it out.
    connect([](FakeScenario& s) { s.parameters.push_back({u"", 7, {}, {}, u"", {}, true, true}); });
    EXPECT_EQ(port->ParamNamesAsCSV(), "Gain,Program,Attack,Info,");
    EXPECT_EQ(port->GetParamNames(), (std::vector<std::u16string>{u"Gain", u"Program", u"Attack", u"Info"}));
    // Lookup by name ignores case but needs the whole name.
    EXPECT_TRUE(port->ParameterExists(u"gAiN"));
    EXPECT_FALSE(port->ParameterExists(u"Gai"));
}

TEST_F(Port, SetParamValueAndRefreshInvalidatesTheGraphAfterSuccessAndFailure) {
    auto s = connect();
    EXPECT_TRUE(port->SetParamValueAndRefresh(u"Gain", 4));
    EXPECT_EQ(value(*s, 0, u"Gain"), 4);
    ASSERT_GE(s->log.size(), 2u);
    // The value write comes second to last and the graph invalidation last.
    EXPECT_EQ(s->log[s->log.size() - 2].rfind("device0.Set_ParamValue(", 0), 0u);
    EXPECT_EQ(s->log.back(), "device0.Set_GraphPrepared(0.000000)");

    s->failing = {"Set_ParamValue"};
    s->log.clear();
    // A failed write returns false and keeps the old value, and the graph is still invalidated
    // afterwards.
    EXPECT_FALSE(port->SetParamValueAndRefresh(u"Gain", 6));
    EXPECT_EQ(value(*s, 0, u"Gain"), 4);
    EXPECT_EQ(s->log.back(), "device0.Set_GraphPrepared(0.000000)") << "the graph is invalidated after a failure too";
    s->failing.clear();
}

TEST_F(Port, WriteCurrentMemory) {
    auto s = connect();
    port->WriteCurrentMemory();
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 0u) << "ImmediateWrite is off";
    // Memory is written only while ImmediateWrite is on.
    provider->setImmediateWrite(true);
    port->WriteCurrentMemory();
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);

    int disconnections = 0;
    provider->OnDetectDisconnection = [&] { ++disconnections; };
    // Interval 0 lets the timer fire on the next round of event processing.
    provider->disconnectionTimer().setInterval(0);
    // A failed WriteMemory does not propagate: it shows the communication box and starts the
    // disconnection timer, whose handler then runs once.
    s->failing = {"WriteMemory"};
    boxes.expect("Kommunikation abgebrochen");
    EXPECT_NO_THROW(port->WriteCurrentMemory());
    EXPECT_TRUE(provider->disconnectionTimer().isActive());
    // Processes events up to 100 times until the handler has run.
    for (int i = 0; i < 100 && disconnections == 0; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(disconnections, 1);
}

// Records update, restore and invalidate calls under its name; tests set busy to have updates
// skipped and onUpdate to run code during an update.
class RecordingControl : public IParameterBoundControl {
public:
    RecordingControl(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& n) override { name_ = n; }
    bool GetBusy() override { return busy; }
    void SetBusy(bool b) override { busy = b; }
    void UpdateComponent(TVelControllerPort& p) override {
        log_.push_back("update " + name_);
        if (onUpdate) onUpdate(p);
    }
    void SaveDesignState() override {}
    void RestoreDesignState() override { log_.push_back("restore " + name_); }
    void Invalidate() override { log_.push_back("invalidate " + name_); }
    bool busy = false;
    std::function<void(TVelControllerPort&)> onUpdate;

private:
    // Refers to the test's vector, which must outlive the control.
    std::vector<std::string>& log_;
    std::string name_;
};

TEST_F(Port, UpdatingTheBoundControls) {
    startHost();
    std::vector<std::string> log;
    components::Component a(nullptr), b(nullptr), c(nullptr);
    RecordingControl ca(log, "a"), cb(log, "b"), cc(log, "c");
    port->AddBoundControl(&a, &ca);
    port->AddBoundControl(&b, &cb);
    port->AddBoundControl(&c, &cc);
    int after = 0;
    port->OnAfterUpdateControls = [&] { ++after; };

    // A busy control is skipped for the update but still invalidated; OnAfterUpdateControls fires
    // once per pass.
    cb.busy = true;
    port->UpdateAllChildComponents();
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "invalidate a", "invalidate b", "update c", "invalidate c"}));
    EXPECT_EQ(after, 1);

    // a unbinds itself and c during its update; a nested pass is allowed.
    log.clear();
    cb.busy = false;
    bool nested = false;
    // During a's update, a and c are unbound and one nested pass runs.
    ca.onUpdate = [&](TVelControllerPort& p) {
        p.RemoveBoundControl(&a);
        p.RemoveBoundControl(&c);
        if (!nested) {
            nested = true;
            p.UpdateAllChildComponents();
        }
    };
    port->UpdateAllChildComponents();
    // The nested pass sees only b; the outer pass then skips the removed a and c entirely, so a
    // gets no invalidate.
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update b", "invalidate b", "update b", "invalidate b"}));
    // Only b is still bound.
    EXPECT_EQ(port->boundControls().size(), 1u);

    log.clear();
    // RefreshChildComponents calls RestoreDesignState on each bound control.
    port->RefreshChildComponents();
    EXPECT_EQ(log, std::vector<std::string>{"restore b"});
    // Without a provider the pass still updates controls but skips the hook: after stays 3, from 1
    // plus the nested and outer passes.
    port->setProvider(nullptr);
    port->UpdateAllChildComponents();
    EXPECT_EQ(after, 3) << "not fired without a host";
    // b is unbound before the test's stack objects are destroyed.
    port->RemoveBoundControl(&b);
}

TEST_F(Port, SwitchSideInSimulationReportsTheMemory) {
    auto s = connect();
    provider->setSimulation(true);
    port->SetSide(0);
    // Sets page 1 on both devices; in simulation a switch of side then reports one status message
    // with memory 1, type 0, not busy and empty text.
    port->SetMemoryPageBothSides(1);
    port->SwitchSide(1);
    EXPECT_EQ(port->GetSide(), 1);
    ASSERT_EQ(statusMessages.size(), 1u);
    EXPECT_EQ(statusMessages[0].MessageType, 0u);
    EXPECT_EQ(statusMessages[0].MemoryNo, 1);
    EXPECT_EQ(statusMessages[0].Buisy, 0);
    EXPECT_EQ(statusMessages[0].MessageText, "");
    EXPECT_EQ(s->device(1).page, 1);

    provider->setSimulation(false);
    // Outside simulation a switch adds no message.
    port->SwitchSide(0);
    EXPECT_EQ(statusMessages.size(), 1u);
}

TEST_F(Port, PerSideFailuresAreRaisedAfterEverySideWasTried) {
    auto s = connect();
    int calls = 0;
    // The left side is attempted first and fails; the right one succeeds.
    s->onEntry["Set_MemoryPage"] = [&] {
        if (++calls == 1) throw OleError(E_FAIL, "FakeDevice", "left broke");
    };
    std::vector<std::string> log;
    components::Component owner(nullptr);
    RecordingControl control(log, "x");
    port->AddBoundControl(&owner, &control);
    try {
        port->SetMemoryPageBothSides(1);
        ADD_FAILURE() << "no error";
    } catch (const OleError& e) {
        EXPECT_NE(e.description.find("Left side"), std::string::npos) << e.description;
    }
    EXPECT_EQ(s->device(0).page, 1);
    EXPECT_EQ(s->device(1).page, 0);
    // The bound control was updated despite the error.
    EXPECT_EQ(log.front(), "update x") << "the controls were still refreshed";

    s->onEntry.clear();
    s->failing = {"ReadAllMemories"};
    // The error is raised only after both devices were asked.
    EXPECT_THROW(port->ReadAllMemories(), OleError);
    EXPECT_EQ(count(*s, "device0.ReadAllMemories()") + count(*s, "device1.ReadAllMemories()"), 2u);
    s->failing = {"Set_Mute"};
    EXPECT_THROW(port->SetMute(true), OleError);
    EXPECT_THROW(port->SetDeviceMute(true), OleError);
    s->failing.clear();
    port->RemoveBoundControl(&owner);
}

TEST_F(Port, EverySideIsTriedAndTheFirstFailureNamesItsSide) {
    struct Case {
        const char* method;
        std::function<void(TVelControllerPort&)> action;
        const char* failingSide;     // tried first, fails
        const char* secondSideCall;  // still made
        bool refreshes;
    };
    // The side tried first depends on the method: left for ChangeMemoryPage and SetDeviceDumps,
    // right for ReadAllMemories and Set_Mute, which alone does not refresh the controls.
    const Case cases[] = {
        {"UserChangeMemoryPage", [](TVelControllerPort& p) { p.ChangeMemoryPage(1); }, "Left",
         "device0.UserChangeMemoryPage(1)", true},
        {"ResetDevice", [](TVelControllerPort& p) { p.SetDeviceDumps(u"", u""); }, "Left", "device0.ResetDevice()", true},
        {"ReadAllMemories", [](TVelControllerPort& p) { p.ReadAllMemories(); }, "Right", "device1.ReadAllMemories()", true},
        {"Set_Mute", [](TVelControllerPort& p) { p.SetMute(true); }, "Right", "device1.Set_Mute(1.000000)", false},
    };
    auto s = connect();
    std::vector<std::string> log;
    components::Component owner(nullptr);
    RecordingControl control(log, "x");
    port->AddBoundControl(&owner, &control);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        log.clear();
        int calls = 0;
        // Only the first call fails; calls reaching 2 shows the second side was still tried.
        s->onEntry[c.method] = [&] {
            if (++calls == 1) throw OleError(E_FAIL, "FakeDevice", "first side broke");
        };
        try {
            c.action(*port);
            ADD_FAILURE() << "no error";
        } catch (const OleError& e) {
            // The error text starts with the name of the side that failed.
            EXPECT_EQ(e.description.rfind(std::string(c.failingSide) + " side", 0), 0u) << e.description;
        }
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(count(*s, c.secondSideCall), 1u);
        EXPECT_EQ(!log.empty(), c.refreshes) << "the controls are still refreshed";
        s->onEntry.clear();
    }
    port->RemoveBoundControl(&owner);
}

TEST_F(Port, DumpsAndMute) {
    auto s = connect();
    // An empty dump resets its device; both devices are reset here.
    port->SetDeviceDumps(u"", u"");
    EXPECT_EQ(count(*s, "device1.ResetDevice()"), 1u);
    EXPECT_EQ(count(*s, "device0.ResetDevice()"), 1u);
    const std::u16string rightDump = port->GetDeviceDump(0);
    ASSERT_FALSE(rightDump.empty());
    // The first argument goes to the left device and the second to the right: the empty one resets
    // device1 again, the dump is written to device0.
    port->SetDeviceDumps(u"", rightDump);
    EXPECT_EQ(count(*s, "device0.Set_DeviceDump()"), 1u);
    EXPECT_EQ(count(*s, "device1.ResetDevice()"), 2u);

    // Muting is skipped while simulating.
    provider->setSimulation(true);
    port->SetMute(true);
    EXPECT_EQ(count(*s, "device0.Set_Mute(1.000000)"), 0u) << "skipped in simulation";
    provider->setSimulation(false);
    port->SetMute(true);
    EXPECT_EQ(count(*s, "device0.Set_Mute(1.000000)"), 1u);
    EXPECT_EQ(count(*s, "device1.Set_Mute(1.000000)"), 1u);
    EXPECT_TRUE(port->GetMute());

    // An unset value reads -1; a value stored for 1 reads back, while one written for 7 does not.
    EXPECT_EQ(port->GetLevelDetectorValue(0), -1);
    port->SetLevelDetectorValue(1, 17);
    port->SetLevelDetectorValue(7, 99);
    EXPECT_EQ(port->GetLevelDetectorValue(1), 17);
    EXPECT_EQ(port->GetLevelDetectorValue(7), -1);
}

// ---- the table device: copy, updater

class RecordingTable : public ParameterTable {
public:
    // Stands in for the table control: gain answers isGainTable, cells and ratios record writes,
    // and the layout fields hold what the design state saves and restores.
    bool gain = true;
    std::map<std::pair<int, int>, std::string> cells;
    // Each column keeps every ratio text written to it, in order.
    std::map<int, std::vector<std::string>> ratios;
    bool visible = true, enabled = true;
    // Non-zero starting values, so a restore can be told from a reset.
    int32_t top = 10, left = 20;
    int repaints = 0;
    bool isGainTable() const override { return gain; }
    void setCell(int column, int row, const std::string& text) override { cells[{column, row}] = text; }
    void setRatioCell(int column, const std::string& text) override { ratios[column].push_back(text); }
    bool tableVisible() const override { return visible; }
    void setTableVisible(bool on) override { visible = on; }
    bool tableEnabled() const override { return enabled; }
    void setTableEnabled(bool on) override { enabled = on; }
    int32_t tableTop() const override { return top; }
    void setTableTop(int32_t v) override { top = v; }
    int32_t tableLeft() const override { return left; }
    void setTableLeft(int32_t v) override { left = v; }
    void repaint() override { ++repaints; }
};

class Updater : public Port {
protected:
    Updater() {
        // Two value lists, a text list, a mixed list and a parameter of another type; the first
        // two start at index 1.
        state->scenario->parameters = {
            {u"G80_1", ParamType::ValueList, {0, 10, 20, 30}, {}, u"dB", {1}, true, true},
            {u"G50_2", ParamType::ValueList, {0, 12.5, 25}, {}, u"dB", {1}, true, true},
            {u"Mode", ParamType::TextList, {}, {u"a", u"b"}, u"", {0}, true, true},
            {u"Mix", ParamType::TextDoubleList, {1, 2, 3}, {u"1", u"2", u"3"}, u"", {0}, true, true},
            {u"Flag", 9, {}, {}, u"", {0}, true, true},
        };
        // The table device is registered before startHost so the host can find the driver
        // "Vel800".
        registration = std::make_unique<TableDeviceRegistration>(state);
        startHost();
        TDetectionInfo info{};
        info.PortRight.Connected = -1;
        info.PortLeft.Connected = -1;
        provider->Set_DetectionInfo(info);
        EXPECT_TRUE(provider->ConnectDriver(u"Vel800"));
    }
    // The provider and its devices are released before the registration they came from.
    ~Updater() override {
        provider.reset();
        registration.reset();
    }
    // Reads the working value index of a parameter on device 0 at its current page.
    int32_t index(const char16_t* name) {
        auto& d = state->scenario->device(0);
        return d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(state->scenario->parameterIndex(name)));
    }
    std::shared_ptr<TableDeviceState> state = std::make_shared<TableDeviceState>();
    std::unique_ptr<TableDeviceRegistration> registration;
    RecordingTable table;
};

TEST_F(Updater, CopyMemoryToOtherSide) {
    auto& right = state->scenario->device(0);
    auto& left = state->scenario->device(1);
    right.page = 3;
    left.page = 1;
    port->SetSide(0);
    // From the right side on page 3: the left device switches to page 3 and takes the right dump;
    // the right gets no dump, and the port stays on side 0.
    port->CopyMemoryToOtherSide();
    EXPECT_EQ(left.page, 3);
    EXPECT_EQ(state->sides[1].writtenDumps, std::vector<std::u16string>{u"line1\r\nline2\r\nline3\r\n"});
    EXPECT_TRUE(state->sides[0].writtenDumps.empty());
    EXPECT_EQ(port->GetSide(), 0);

    // From the left side: the right side takes the left memory and dump.
    left.page = 2;
    port->SetSide(1);
    port->CopyMemoryToOtherSide();
    EXPECT_EQ(right.page, 2);
    EXPECT_EQ(state->sides[0].writtenDumps, std::vector<std::u16string>{u"left one\r\nleft two\r\n"});
    EXPECT_EQ(port->GetSide(), 1);

    // Each failure reaches the caller naming its side; after a failed switch nothing is copied.
    struct Case {
        const char* label;
        int from;
        // Points at one of the Side flags, so each case sets and then clears a different failure.
        bool TableDeviceState::Side::*fault;
        int faultySide;
        const char* prefix;
    };
    const Case cases[] = {
        {"switch of the other side fails", 0, &TableDeviceState::Side::failSetMemoryPage, 1, "Left side: "},
        {"switch of this side fails", 1, &TableDeviceState::Side::failSetMemoryPage, 1, "Left side: "},
        {"this side's dump cannot be read", 0, &TableDeviceState::Side::failGetMemoryDump, 0, "Right side: "},
        {"the other side refuses the dump", 1, &TableDeviceState::Side::failSetMemoryDump, 0, "Right side: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The side that would receive the copy.
        const int other = c.from == 0 ? 1 : 0;
        const size_t before = state->sides[other].writtenDumps.size();
        state->sides[c.faultySide].*c.fault = true;
        port->SetSide(c.from);
        try {
            port->CopyMemoryToOtherSide();
            ADD_FAILURE() << "no failure raised";
        } catch (const OleError& e) {
            EXPECT_EQ(e.description.rfind(c.prefix, 0), 0u) << e.description;
        }
        // No dump reaches the other side after any of these failures.
        EXPECT_EQ(state->sides[other].writtenDumps.size(), before) << "nothing copied";
        EXPECT_EQ(port->GetSide(), c.from) << "restored after the failure";
        state->sides[c.faultySide].*c.fault = false;
    }
}

TEST_F(Updater, StepCountValueIndexAndCells) {
    // With these arguments the updater writes cell column 0 row 1 and ratio column 0.
    TDSP_ParameterUpdater updater(nullptr, &table, 1, 0);
    EXPECT_EQ(updater.GetStepCount(), 0) << "no name, no port";
    updater.SetParameterName("G80_1");
    EXPECT_EQ(updater.GetStepCount(), 0) << "no port";
    EXPECT_EQ(updater.GetValueIndex(), 0);
    // Binding to a port repaints the table once.
    updater.setControllerPort(port);
    EXPECT_EQ(table.repaints, 1);
    struct Case {
        const char* name;
        int32_t steps;
        int32_t index;
    };
    // Value and text lists report their length, Flag's type gives -1, and an unknown name gives 0
    // steps with index -1.
    for (Case c : {Case{"G80_1", 4, 1}, Case{"Mode", 2, 0}, Case{"Mix", 3, 0}, Case{"Flag", -1, 0}, Case{"Nope", 0, -1}}) {
        updater.SetParameterName(c.name);
        EXPECT_EQ(updater.GetStepCount(), c.steps) << c.name;
        EXPECT_EQ(updater.GetValueIndex(), c.index) << c.name;
    }
    // Side 5 has no device, so both getters give -1.
    port->SetSide(5);
    EXPECT_EQ(updater.GetStepCount(), -1) << "no device";
    EXPECT_EQ(updater.GetValueIndex(), -1);
    port->SetSide(0);

    updater.SetParameterName("G80_1");
    // Channel 0 has compression 2.5, every other channel -1.
    state->compression = [](int channel) { return channel == 0 ? 2.5 : -1.0; };
    port->UpdateAllChildComponents();
    // G80_1 is at index 1, whose value 10 is shown with one decimal.
    EXPECT_EQ((table.cells[{0, 1}]), "10.0");
    EXPECT_EQ(table.ratios[0], (std::vector<std::string>{"1:1", "2.5:1"}));
    EXPECT_EQ(table.repaints, 2) << "invalidated by the pass";

    updater.SetParameterName("Mode");
    table.cells.clear();
    port->UpdateAllChildComponents();
    // A text list writes no cells.
    EXPECT_TRUE(table.cells.empty()) << "only value lists are shown";

    // Unbinding also removes the updater from the port's list; without a port the ratio cell gets
    // "UNDEF" after "1:1".
    updater.setControllerPort(nullptr);
    EXPECT_TRUE(port->boundControls().empty());
    table.ratios.clear();
    updater.UpdateRatioCell();
    EXPECT_EQ(table.ratios[0], (std::vector<std::string>{"1:1", "UNDEF"}));
}

TEST_F(Updater, RatioAndCellTexts) {
    struct Case {
        double compression;
        const char* c;
        const char* german;
    };
    // -1 prints as infinite and -999 as an error; other values use up to two decimals with
    // trailing zeros dropped and the default locale's separator.
    for (Case k : {Case{-1, "infinite:1", "infinite:1"}, Case{-999, "Error 0", "Error 0"}, Case{2.5, "2.5:1", "2,5:1"},
                   Case{3.333, "3.33:1", "3,33:1"}, Case{1, "1:1", "1:1"}}) {
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(formatCompressionRatio(k.compression), k.c);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(formatCompressionRatio(k.compression), k.german);
    }
    EXPECT_EQ(formatCellValue(12.5), "12,5");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(formatCellValue(12.5), "12.5");
    // -0.04 rounds to zero and is shown without a minus sign.
    EXPECT_EQ(formatCellValue(-0.04), "0.0");

    TDSP_ParameterUpdater updater(nullptr, &table, 0, 1);
    updater.SetParameterName("G50_2");
    updater.setControllerPort(port);
    // A compression lookup that throws writes "ERROR!" and does not escape the update pass.
    state->compression = [](int) -> double { throw std::runtime_error("broken"); };
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    port->UpdateAllChildComponents();
    QLocale::setDefault(QLocale::c());
    // G50_2 starts at index 1, value 12.5, shown with a German comma.
    EXPECT_EQ((table.cells[{1, 0}]), "12,5");
    EXPECT_EQ(table.ratios[1], (std::vector<std::string>{"1:1", "ERROR!"}));
}

TEST_F(Updater, SetValueCheckedTakesBackStepsPastTheLimits) {
    TDSP_ParameterUpdater g80(nullptr, &table, 1, 0);
    g80.SetParameterName("G80_1");
    g80.setControllerPort(port);
    // Saturated at 80 dB: raising the value is taken back, lowering it is kept.
    state->saturated = true;
    // Raising from 1 to 2 while saturated is taken back.
    g80.SetValueChecked(2);
    EXPECT_EQ(index(u"G80_1"), 1);
    g80.SetValueChecked(0);
    EXPECT_EQ(index(u"G80_1"), 0);
    state->saturated = false;
    g80.SetValueChecked(3);
    EXPECT_EQ(index(u"G80_1"), 3);
    // Index 4 is past the 4 steps (0..3), so the value stays at 3.
    g80.SetValueChecked(4);
    EXPECT_EQ(index(u"G80_1"), 3) << "beyond the step count";

    // At 50 dB the compression limit applies, saturated or not: compression grows with the index.
    TDSP_ParameterUpdater g50(nullptr, &table, 0, 1);
    g50.SetParameterName("G50_2");
    g50.setControllerPort(port);
    state->saturated = true;
    state->maxCompressionLimit = 2;
    // Compression is 1 + the current index: at index 1 it is 2, and at index 2 it would be 3.
    state->compression = [this](int) { return 1.0 + index(u"G50_2"); };
    g50.SetValueChecked(2);
    EXPECT_EQ(index(u"G50_2"), 1) << "3 is above the limit 2 and above 2 before";
    state->maxCompressionLimit = 2.5;
    g50.SetValueChecked(0);
    EXPECT_EQ(index(u"G50_2"), 0) << "lowering is kept";
    // Compression 5 is above the limit 2.5 but no higher than before, so raising to 2 is kept.
    state->compression = [](int) { return 5.0; };
    g50.SetValueChecked(2);
    EXPECT_EQ(index(u"G50_2"), 2) << "above the limit but not above before";
}

TEST_F(Updater, DesignState) {
    TDSP_ParameterUpdater first(nullptr, &table, 0, 0);
    TDSP_ParameterUpdater other(nullptr, &table, 1, 0);
    // Both save, but only the first updater's restore changes the table.
    first.SaveDesignState();
    other.SaveDesignState();
    table.visible = false;
    table.top = 99;
    other.RestoreDesignState();
    EXPECT_FALSE(table.visible) << "only the updater of column 0, row selector 0 restores";
    first.RestoreDesignState();
    EXPECT_TRUE(table.visible);
    EXPECT_EQ(table.top, 10);
}

TEST_F(Port, FailedParameterLookupCountsAsMissing) {
    auto s = connect();
    RecordingTable table;
    TDSP_ParameterUpdater updater(nullptr, &table, 1, 0);
    updater.setControllerPort(port);
    updater.SetParameterName("Gain");
    // Gain has 11 steps while lookups work.
    EXPECT_EQ(updater.GetStepCount(), 11);
    s->failing = {"Get_ParameterByName"};
    EXPECT_EQ(updater.GetStepCount(), 0) << "as for a missing parameter";
    EXPECT_EQ(updater.GetValueIndex(), -1);
    // Unbinds before the local table and updater are destroyed.
    updater.setControllerPort(nullptr);
}

}  // namespace
}  // namespace vel::host::testing
