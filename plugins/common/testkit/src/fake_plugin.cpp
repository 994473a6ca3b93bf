/*
 * Implements the fake plug-in object, its device collection, the lifetime helper every fake object
 * holds, and the class factory that creates plug-ins. Each FakeLife counts its object in
 * scenario.liveObjects and logs its final release, and each method enters through scenario.enter
 * before doing any work. InitPlugin or Set_ClientHost stores the host in the scenario; detection
 * then reports to that host and fills the caller's record from the scenario's two sides.
 * Get_Devices creates the two devices once per plugin and wraps them in a new FakeDevices on each
 * call. The scenario's fault flags make the plugin and devices misbehave on purpose.
 */
#include "vel/testkit/fake_plugin.h"

#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/module/module_state.h"

namespace vel::testkit {

using contract::toWordBool;

// The count rises here and falls in the destructor, so a test can check that every object died.
// The destructor's log line is what the release-order test reads.
FakeLife::FakeLife(std::shared_ptr<FakeScenario> scenario, std::string name)
    : scenario_(std::move(scenario)), name_(std::move(name)) {
    ++scenario_->liveObjects;
}

FakeLife::~FakeLife() {
    --scenario_->liveObjects;
    scenario_->released(name_);
}

FakePlugin::FakePlugin(std::shared_ptr<FakeScenario> s) : life_(std::move(s), "plugin") {}

// With hostCallOnFinalRelease set and a host stored, the plugin calls the host while it is being
// destroyed; the conformance self-test expects the suite to report this.
FakePlugin::~FakePlugin() {
    FakeScenario& s = life_.scenario();
    if (s.faults.hostCallOnFinalRelease && s.host) s.host->UpdateComponents(0);
}

template <class F>
HRESULT FakePlugin::run(const char* method, const std::string& arguments, F&& body) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), method, arguments);
        return body();
    });
}

HRESULT FakePlugin::Test() noexcept {
    return run("Test", "", [] {});
}

HRESULT FakePlugin::Get_Drivername(BSTR* name) noexcept {
    return run("Get_Drivername", "", [&] { *name = allocBstr(std::u16string_view(life_.scenario().driverName)); });
}

HRESULT FakePlugin::Connect() noexcept {
    return run("Connect", "", [] {});
}

HRESULT FakePlugin::Get_Version(BSTR* version) noexcept {
    return run("Get_Version", "", [&] { *version = allocBstr(std::u16string_view(life_.scenario().version)); });
}

HRESULT FakePlugin::InitConnection() noexcept {
    return run("InitConnection", "", [] {});
}

// Host and programmer type go into the scenario, where detection and the plugin's destructor read
// the host.
HRESULT FakePlugin::InitPlugin(IClientHost* host, TOleEnum programmerType) noexcept {
    return run("InitPlugin", std::to_string(programmerType), [&] {
        life_.scenario().host = host;
        life_.scenario().programmerType = programmerType;
    });
}

// The devices are created on the first call only and reused later. With sharedDevice, slot 1 holds
// the same object as slot 0, so both sides get one device. The out-pointer is cleared first, so a
// failure leaves it null.
HRESULT FakePlugin::Get_Devices(IDevices** devices) noexcept {
    return run("Get_Devices", "", [&] {
        *devices = nullptr;
        const auto& s = life_.shared();
        if (!devices_[0]) {
            devices_[0] = make<FakeDevice>(s, 0);
            devices_[1] = s->sharedDevice ? devices_[0] : make<FakeDevice>(s, 1);
        }
        *devices = make<FakeDevices>(s, devices_).detach();
    });
}

// Successful is true when either side is connected: right connected and left not still gives true.
// FreeRecord runs on info before its fields are overwritten.
void FakePlugin::fillDetection(TDetectionInfo2& info) const {
    const FakeScenario& s = life_.scenario();
    auto port = [](const FakeSide& side) {
        return TPortInfo{toWordBool(side.connected), allocBstr(std::u16string_view(side.controllerInfo)),
                         allocBstr(std::u16string_view(side.identifier)), allocBstr(std::u16string_view(side.serial))};
    };
    contract::FreeRecord(info);
    info.PortRight = port(s.right);
    info.PortLeft = port(s.left);
    info.Successful = toWordBool(s.right.connected || s.left.connected);
    info.Drivername = allocBstr(std::u16string_view(s.driverName));
    info.WeakEar = s.weakEar;
}

// Builds the newer record and reports it to the host in the form the scenario selects, then
// converts it to the older record for the caller. The copy converted for Set_DetectionInfo is
// adopted by an OwnedRecord that lives only for that call.
HRESULT FakePlugin::DetectDevices(WordBool reserved, TDetectionInfo* info) noexcept {
    return run("DetectDevices", std::to_string(reserved), [&] {
        contract::OwnedRecord<TDetectionInfo2> found;
        fillDetection(found.get());
        FakeScenario& s = life_.scenario();
        if (s.host) {
            if (s.reportThroughDetectionInfo2)
                s.host->DetectionInfo2(found.get());
            else
                s.host->Set_DetectionInfo(contract::OwnedRecord<TDetectionInfo>::adopt(contract::toDetectionInfo(found.get())).get());
        }
        *info = contract::toDetectionInfo(found.get());
    });
}

// Not wrapped by run, because it returns a WordBool rather than an HRESULT. An injected failure or
// a throwing hook therefore yields false. Programmer types up to ProgrammerType::Usb count as
// supported.
WordBool FakePlugin::SupportsProgrammer(TOleEnum programmerType) noexcept {
    try {
        life_.scenario().enter(life_.name(), "SupportsProgrammer", std::to_string(programmerType));
        return toWordBool(programmerType <= ProgrammerType::Usb);
    } catch (...) {
        return 0;
    }
}

HRESULT FakePlugin::Disconnect() noexcept {
    return run("Disconnect", "", [] {});
}

HRESULT FakePlugin::SetSimulationMode(WordBool simulation) noexcept {
    return run("SetSimulationMode", std::to_string(simulation),
               [&] { life_.scenario().simulation = contract::fromWordBool(simulation); });
}

HRESULT FakePlugin::Set_ClientHost(IClientHost* host) noexcept {
    return run("Set_ClientHost", "", [&] { life_.scenario().host = host; });
}

// Reports the record to the host, if one is set, and then hands the record itself to the caller
// through release.
HRESULT FakePlugin::DetectDevices2(WordBool reserved, TDetectionInfo2* info) noexcept {
    return run("DetectDevices2", std::to_string(reserved), [&] {
        contract::OwnedRecord<TDetectionInfo2> found;
        fillDetection(found.get());
        FakeScenario& s = life_.scenario();
        if (s.host) s.host->DetectionInfo2(found.get());
        *info = found.release();
    });
}

FakeDevices::FakeDevices(std::shared_ptr<FakeScenario> s, std::array<ComPtr<FakeDevice>, 2> devices)
    : life_(std::move(s), "devices"), devices_(std::move(devices)) {}

// Sides above Side::Left fail with E_INVALIDARG and leave *device null. With leakReference, an
// extra reference is taken and recorded in scenario.leaked. The device then outlives the client's
// release until releaseLeaks runs.
HRESULT FakeDevices::Get_Device(TOleEnum side, IDevice** device) noexcept {
    return safecall([&] {
        FakeScenario& s = life_.scenario();
        s.enter(life_.name(), "Get_Device", std::to_string(side));
        *device = nullptr;
        if (side > Side::Left) throw OleError(E_INVALIDARG, "FakeDevices", "no side " + std::to_string(side));
        ComPtr<FakeDevice> d = devices_[side];
        if (s.faults.leakReference) {
            d->AddRef();
            s.leaked.push_back(d->identity());
        }
        *device = d.detach();
    });
}

// Follows the usual order: a null ppv returns E_POINTER, then *ppv is cleared, then aggregation is
// refused. Each call makes a new FakePlugin on the factory's scenario, and QueryInterface decides
// whether the requested interface is given out.
HRESULT FakePluginFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return safecall([&] { return make<FakePlugin>(scenario_)->QueryInterface(riid, ppv); });
}

// Forwards to the module lock count and returns S_OK either way.
HRESULT FakePluginFactory::LockServer(BOOL lock) noexcept {
    if (lock)
        module::lock();
    else
        module::unlock();
    return S_OK;
}

}  // namespace vel::testkit
