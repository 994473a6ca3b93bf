// The conformance checks, in the host's order.
#include "conformance_support.h"
#include "vel/contract/device_identifier.h"
#include "vel/contract/parameter_info.h"
#include "vel/contract/records.h"
#include "vel/dsp_format/dsp_format.h"
#include "vel/text/utf.h"

namespace vel::testkit {

using detail::expectOk;
using detail::failure;

namespace {

// Returns the object's IUnknown pointer, or nullptr when that QueryInterface fails. Under COM
// identity rules, comparing these pointers is how two interface pointers are shown to belong to
// one object.
IUnknown* identityOf(IUnknown* object) {
    ComPtr<IUnknown> unknown;
    if (FAILED(object->QueryInterface(IUnknown::iid, unknown.putVoid()))) return nullptr;
    return unknown.get();  // compared only, while the object lives
}

// "1.0.0.7": four dot-separated runs of decimal digits.
bool fourNumbers(std::u16string_view text) {
    int fields = 1;
    bool digits = false;
    for (char16_t c : text) {
        if (c == u'.') {
            if (!digits) return false;
            ++fields;
            digits = false;
        } else if (c >= u'0' && c <= u'9') {
            digits = true;
        } else {
            return false;
        }
    }
    return fields == 4 && digits;
}

std::string hex(const void* p) {
    char buffer[32];
    // snprintf truncates to the buffer size, so a long pointer text cannot overrun it.
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

}  // namespace

// Creates two objects, which must have different identities. QueryInterface must round-trip
// through IUnknown back to the same IDriverPlugin pointer, and an unknown IID must give
// E_NOINTERFACE and a null output. The host's probe sequence is then replayed. An OleError thrown
// by create ends the check with a single violation.
Violations checkCreation(ConformanceSession& s) {
    Violations v;
    try {
        ComPtr<IDriverPlugin> a = s.create();
        ComPtr<IDriverPlugin> b = s.create();
        if (identityOf(a.get()) == identityOf(b.get())) v.push_back("two creations gave the same object");

        IUnknown* id1 = identityOf(a.get());
        ComPtr<IUnknown> unknown;
        a->QueryInterface(IUnknown::iid, unknown.putVoid());
        ComPtr<IDriverPlugin> again;
        // When the IUnknown query at the line above failed, unknown is null and the test
        // short-circuits straight to the violation.
        if (!unknown || FAILED(unknown->QueryInterface(IDriverPlugin::iid, again.putVoid())) || again.get() != a.get())
            v.push_back("QueryInterface(IDriverPlugin) through IUnknown gives another pointer");
        // Falls back to a when the second query gave nothing, so the stability comparison against
        // id1 still runs.
        if (identityOf(again ? again.get() : a.get()) != id1) v.push_back("QueryInterface(IUnknown) is not stable");

        // The IID is expected not to be implemented by the plug-in, so the query must be refused.
        constexpr IID kUnknownIid = vel::guid("{0E5A7C3D-2B41-4F6A-9C8E-7D1F2A3B4C5D}");
        // The output starts non-null, so a plug-in that returns an error but leaves the output
        // untouched is caught at the next check.
        void* out = &v;  // a non-null sentinel that must be cleared
        HRESULT hr = a->QueryInterface(kUnknownIid, &out);
        if (hr != E_NOINTERFACE) v.push_back("QueryInterface of an unknown IID gives " + hresultText(hr));
        if (out != nullptr) v.push_back("QueryInterface of an unknown IID leaves " + hex(out) + " in the output");
        // Every reference from the identity checks is dropped here, so the probe below starts
        // without objects left over from them.
        a = nullptr;
        b = nullptr;
        again = nullptr;
        unknown = nullptr;

        // The host's probe: create, ask the name, release, create again, initialise.
        {
            ComPtr<IDriverPlugin> probe = s.create();
            BStr name;
            expectOk(v, "Get_Drivername of the probe", probe->Get_Drivername(name.put()));
            if (name.empty()) v.push_back("the probe reports an empty driver name");
        }
        // The probe's scope has already closed, so it was released before this second creation,
        // just as the host does before initialising.
        ComPtr<IDriverPlugin> plugin = s.create();
        expectOk(v, "InitPlugin after the probe", plugin->InitPlugin(&s.host, ProgrammerType::HiPro));
    } catch (const OleError& e) {
        v.push_back(std::string("creation failed: ") + e.what() + " " + e.description);
    }
    return v;
}

// The driver name must equal the target's expected name exactly. The version only has to be four
// dot-separated numbers.
Violations checkNames(ConformanceSession& s) {
    Violations v;
    ComPtr<IDriverPlugin> plugin = s.create();
    BStr name, version;
    expectOk(v, "Get_Drivername", plugin->Get_Drivername(name.put()));
    if (name.view() != s.target().driverName)
        v.push_back("Get_Drivername is \"" + name.utf8() + "\", expected \"" + toUtf8(s.target().driverName) + "\"");
    expectOk(v, "Get_Version", plugin->Get_Version(version.put()));
    if (!fourNumbers(version.view()))
        v.push_back("Get_Version \"" + version.utf8() + "\" is not four dot-separated numbers");
    return v;
}

// Runs InitPlugin and Get_Devices, then runs Get_Device and InitDevice with the target's
// identifier for each side. It then turns simulation mode on and initialises each obtained device
// again. A failure in InitPlugin or Get_Devices returns at once and leaves *out untouched.
// Per-side failures are recorded and the check carries on.
Violations checkConnect(ConformanceSession& s, Connection* out) {
    Violations v;
    Connection c;
    const ConformanceTarget& t = s.target();
    c.plugin = s.create();
    if (!expectOk(v, "InitPlugin", c.plugin->InitPlugin(&s.host, ProgrammerType::HiPro))) return v;
    if (!expectOk(v, "Get_Devices", c.plugin->Get_Devices(c.devices.put())) || !c.devices) {
        // If Get_Devices succeeded but gave nil, expectOk added nothing, so v is still empty and
        // this nil message is the only record. If Get_Devices failed, expectOk has already
        // recorded that failure.
        if (v.empty()) v.push_back("Get_Devices gave nil");
        return v;
    }
    // The array and c.device are both indexed by the side value, so this order has to follow the
    // numeric values of Side::Right and Side::Left.
    const std::u16string* ids[2] = {&t.rightIdentifier, &t.leftIdentifier};
    for (TOleEnum side : {Side::Right, Side::Left}) {
        const std::string tag = "side " + std::to_string(side);
        if (!expectOk(v, "Get_Device(" + std::to_string(side) + ")", c.devices->Get_Device(side, c.device[side].put())))
            continue;
        if (!c.device[side]) {
            v.push_back("Get_Device(" + std::to_string(side) + ") gave nil");
            continue;
        }
        BStr id(*ids[side]);
        expectOk(v, "InitDevice of " + tag, c.device[side]->InitDevice(id.get()));
    }
    // Runs after the first InitDevice of both sides, so the loop below shows whether each device
    // accepts InitDevice again after the mode change.
    expectOk(v, "SetSimulationMode(true)", c.plugin->SetSimulationMode(contract::toWordBool(true)));
    for (TOleEnum side : {Side::Right, Side::Left}) {
        if (!c.device[side]) continue;
        BStr id(*ids[side]);
        expectOk(v, "InitDevice again of side " + std::to_string(side), c.device[side]->InitDevice(id.get()));
    }
    // Reached only on the full path. The caller gets the plugin and device references moved into
    // out, or they are released here when out is null.
    if (out) *out = std::move(c);
    return v;
}

// Takes a snapshot of all values, then visits every listed parameter. For each, it checks the name
// and boolean flags, validates the list range and writes the current value back. Afterwards the
// values must be unchanged, an unknown name must not give an object, and the first parameter kept
// across the later lookups must still read the same value.
Violations checkParameters(ConformanceSession&, IDevice* device) {
    Violations v;
    const std::vector<std::u16string> names = detail::parameterNames(device, v);
    if (names.empty()) v.push_back("Get_ParamNames lists no parameter");
    const std::map<std::string, int32_t> before = detail::snapshotValues(device, v);

    ComPtr<IDSP_Parameter> held;
    int32_t heldValue = 0;
    for (const std::u16string& name : names) {
        const std::string n = toUtf8(name);
        ComPtr<IDSP_Parameter> p;
        BStr bname(name);
        if (!expectOk(v, "Get_ParameterByName(" + n + ")", device->Get_ParameterByName(bname.get(), p.put()))) continue;
        if (!p) {
            v.push_back("listed parameter " + n + " is nil");
            continue;
        }
        BStr own;
        if (expectOk(v, "Get_Name of " + n, p->Get_Name(own.put())) && own.view() != name)
            v.push_back("parameter " + n + " calls itself " + own.utf8());
        WordBool enabled = 0, visible = 0;
        // A WordBool true is -1 and false is 0, so any other value, such as 1, is reported.
        if (expectOk(v, "Get_Enabled of " + n, p->Get_Enabled(&enabled)) && enabled != 0 && enabled != -1)
            v.push_back("Get_Enabled of " + n + " is " + std::to_string(enabled) + ", not 0 or -1");
        if (expectOk(v, "Get_Visible of " + n, p->Get_Visible(&visible)) && visible != 0 && visible != -1)
            v.push_back("Get_Visible of " + n + " is " + std::to_string(visible) + ", not 0 or -1");
        contract::ParameterInfo info;
        try {
            // A throw from the read skips Set_Value and the held selection for this parameter
            // only.
            info = contract::readParameterInfo(p.get(), contract::ListEntries::CountOnly);
        } catch (const OleError& e) {
            v.push_back("reading " + n + " failed: " + e.what() + " " + e.description);
            continue;
        }
        bool inRange = true;
        if (info.hasList) {
            if (info.count < 1) v.push_back("the list of " + n + " (type " + std::to_string(info.type) + ") is empty");
            // A list with count 3 accepts values 0 to 2, so a value of 3 is out of range and
            // Set_Value is skipped. With count 0 nothing is in range, but only the empty-list
            // message is recorded.
            inRange = info.value >= 0 && info.value < info.count;
            if (!inRange && info.count >= 1)
                v.push_back("value " + std::to_string(info.value) + " of " + n + " lies outside its list of " +
                            std::to_string(info.count));
        }
        if (inRange) expectOk(v, "Set_Value of the current value of " + n, p->Set_Value(info.value));
        // The first parameter read successfully is kept, so the check at the end can confirm that
        // looking up other parameters does not alter an object the caller already holds.
        if (!held) {
            held = p;
            heldValue = info.value;
        }
    }
    const std::map<std::string, int32_t> after = detail::snapshotValues(device, v);
    if (std::string d = detail::differences(before, after); !d.empty())
        v.push_back("Set_Value of current values changed: " + d);

    ComPtr<IDSP_Parameter> unknown;
    BStr unknownName(std::string_view("NoSuchParameter_0x7F3A"));
    // Only a success that also yields a non-null object is a violation. A failure, or a success
    // with nil, is accepted.
    if (SUCCEEDED(device->Get_ParameterByName(unknownName.get(), unknown.put())) && unknown)
        v.push_back("an unknown name gives a parameter object");

    if (held) {
        int32_t value = 0;
        if (expectOk(v, "a held parameter after later lookups", held->Get_Value(&value)) && value != heldValue)
            v.push_back("a held parameter changed its value after later lookups");
    }
    return v;
}

// Sets each memory page and reads it back, then returns to page 0. It then runs each memory
// operation on the current page, and a call that posts status messages must not leave the last one
// busy.
Violations checkMemories(ConformanceSession& s, IDevice* device) {
    Violations v;
    int32_t count = 0;
    if (!expectOk(v, "Get_MemoryCount", device->Get_MemoryCount(&count))) return v;
    // A count below 1 is reported, and the page loop then runs zero times.
    if (count < 1) v.push_back("Get_MemoryCount is " + std::to_string(count));
    for (int32_t m = 0; m < count; ++m) {
        int32_t page = -1;
        if (expectOk(v, "Set_MemoryPage(" + std::to_string(m) + ")", device->Set_MemoryPage(m)) &&
            expectOk(v, "Get_MemoryPage", device->Get_MemoryPage(&page)) && page != m)
            v.push_back("Get_MemoryPage is " + std::to_string(page) + " after Set_MemoryPage(" + std::to_string(m) + ")");
    }
    if (count > 0) expectOk(v, "Set_MemoryPage(0)", device->Set_MemoryPage(0));

    int32_t page = 0;
    expectOk(v, "Get_MemoryPage", device->Get_MemoryPage(&page));
    const std::pair<std::string, std::function<HRESULT()>> calls[] = {
        {"InvalidateMemory", [&] { return device->InvalidateMemory(); }},
        {"ReadMemory", [&] { return device->ReadMemory(page); }},
        {"SyncMemory", [&] { return device->SyncMemory(); }},
        {"WriteMemory", [&] { return device->WriteMemory(page); }},
        {"BurnMemory", [&] { return device->BurnMemory(page); }},
    };
    for (const auto& [name, call] : calls) {
        // Counts the messages before the call, so only messages the call itself posted are
        // examined. A call that posts none is not checked for busy.
        const size_t first = s.host.statusMessages.size();
        expectOk(v, name, call());
        if (s.host.statusMessages.size() > first && s.host.statusMessages.back()->Buisy != 0)
            v.push_back("the last status message of " + name + " is still busy");
    }
    return v;
}

// Round-trips the device dump and, unless the target lists a "MemoryDump" deviation, the memory
// dump as well.
Violations checkDumps(ConformanceSession& s, IDevice* device) {
    Violations v;
    // Takes a snapshot, gets the dump, parses it as a DSP_Device document, sets it back and takes
    // another snapshot. A failure at any step ends this kind's round trip without a comparison.
    auto roundTrip = [&](const std::string& kind, auto get, auto set) {
        const std::map<std::string, int32_t> before = detail::snapshotValues(device, v);
        BStr dump;
        if (!expectOk(v, "Get_" + kind, get(dump.put()))) return;
        try {
            dsp_format::LoadDSP_Device(dump.view());
        } catch (const dsp_format::DspFormatError& e) {
            v.push_back("Get_" + kind + " is not a DSP_Device document: " + e.what());
            return;
        }
        if (!expectOk(v, "Set_" + kind + " of its own dump", set(dump.get()))) return;
        const std::map<std::string, int32_t> after = detail::snapshotValues(device, v);
        if (std::string d = detail::differences(before, after); !d.empty())
            v.push_back("Set_" + kind + " of its own dump changed: " + d);
    };
    roundTrip("DeviceDump", [&](BSTR* out) { return device->Get_DeviceDump(out); },
              [&](BSTR in) { return device->Set_DeviceDump(in); });
    if (!s.target().deviation("MemoryDump"))
        roundTrip("MemoryDump", [&](BSTR* out) { return device->Get_MemoryDump(out); },
                  [&](BSTR in) { return device->Set_MemoryDump(in); });
    return v;
}

Violations checkDetection(ConformanceSession& s) {
    Violations v;
    ComPtr<IDriverPlugin> plugin = s.create();
    // Unlike the other checks, this one initialises with the target's own programmer type rather
    // than HiPro.
    expectOk(v, "InitPlugin", plugin->InitPlugin(&s.host, s.target().programmerType));
    BStr name;
    expectOk(v, "Get_Drivername", plugin->Get_Drivername(name.put()));
    // Records both list sizes before detection, so only Set_DetectionInfo calls made during
    // DetectDevices are compared with the result.
    const size_t firstInfo = s.host.detectionInfos.size(), firstInfo2 = s.host.detectionInfos2.size();
    contract::OwnedRecord<TDetectionInfo> info;
    expectOk(v, "DetectDevices", plugin->DetectDevices(contract::toWordBool(false), info.put()));

    // Successful must equal whether at least one port reports connected.
    const bool connected = contract::fromWordBool(info->PortRight.Connected) || contract::fromWordBool(info->PortLeft.Connected);
    if (contract::fromWordBool(info->Successful) != connected)
        v.push_back("Successful is " + std::to_string(info->Successful) + " while a side connected is " +
                    (connected ? "true" : "false"));
    if (bstrView(info->Drivername) != name.view())
        v.push_back("Drivername \"" + bstrToUtf8(info->Drivername) + "\" differs from Get_Drivername \"" + name.utf8() + "\"");
    for (const TPortInfo* port : {&info->PortRight, &info->PortLeft}) {
        // Only connected ports carry an identifier that is checked against the driver name.
        if (!contract::fromWordBool(port->Connected)) continue;
        contract::DeviceIdentifier id(bstrView(port->Device_Identifer));
        if (id.driverName() != name.view())
            v.push_back("identifier \"" + id.utf8() + "\" does not begin with the driver name \"" + name.utf8() + "\"");
    }
    if (contract::fromWordBool(info->Successful)) {
        std::string reported;
        // The first record form is preferred. When only the second list grew, its last record is
        // converted to a TDetectionInfo held by an OwnedRecord, so both forms are described the
        // same way.
        if (s.host.detectionInfos.size() > firstInfo)
            reported = describe(s.host.detectionInfos.back().get());
        else if (s.host.detectionInfos2.size() > firstInfo2)
            reported = describe(contract::OwnedRecord<TDetectionInfo>::adopt(
                                    contract::toDetectionInfo(s.host.detectionInfos2.back().get())).get());
        // An empty description is taken to mean that no Set_DetectionInfo call arrived during
        // detection.
        if (reported.empty())
            v.push_back("a successful detection did not call Set_DetectionInfo");
        else if (reported != describe(info.get()))
            v.push_back("the host got {" + reported + "} but DetectDevices returned {" + describe(info.get()) + "}");
    }
    return v;
}

// Takes the Connection by value and releases the devices and the collection first. It detaches the
// host, then releases the plug-in. Everything must then be released, and the host must have seen
// no call after detaching. The host is attached again before returning.
Violations checkRelease(ConformanceSession& s, Connection c) {
    Violations v;
    c.device[0] = nullptr;
    c.device[1] = nullptr;
    c.devices = nullptr;
    // From the plug-in's final release on, the host may be gone.
    s.host.detach();
    // The plug-in goes last, so any host call made during its final release is marked afterDetach
    // and reported below.
    c.plugin = nullptr;
    std::string why;
    if (!s.allReleased(&why)) v.push_back("after the host's release: " + why);
    for (const HostCall& call : s.host.calls)
        if (call.afterDetach) v.push_back("host call after the final release: " + call.method + "(" + call.arguments + ")");
    s.host.attach();
    return v;
}

}  // namespace vel::testkit
