/*
 * Connects script-visible controls to the devices behind a controller provider. A
 * TVelControllerPort joins a provider through a reference whose change hook adds and removes it,
 * picks the device of its side_ (0 right, 1 left), and forwards parameter reads and writes.
 * Controls registered with AddBoundControl are refreshed by UpdateAllChildComponents after each
 * change. Operations on both sides try every connected side first and then raise the first
 * failure, with its side named. TDSP_ParameterUpdater is one such control: it binds to a port in
 * the same way and shows a parameter's value, and compression ratios, in a ParameterTable cell.
 */
#include "vel/host/port.h"

#include <QLocale>
#include <cmath>
#include <optional>

#include "vel/com/errorinfo.h"
#include "vel/contract/device_identifier.h"
#include "vel/contract/records.h"
#include "vel/host/provider.h"
#include "vel/paths.h"
#include "vel/text/utf.h"

namespace vel::host {

using contract::fromWordBool;
using contract::toWordBool;

namespace {

// 1 names the left side and every other value the right, matching side 0 being right in
// ProductIdentifer.
const char* sideName(int side) { return side == 1 ? "Left" : "Right"; }

// The exception being handled, with the side named in front of its text.
std::exception_ptr namingSide(const char* side) {
    // Must run inside a catch block, since the bare throw rethrows the exception being handled. An
    // exception not derived from std::exception escapes from here unchanged.
    try {
        throw;
    } catch (const OleError& e) {
        // Keeps the HRESULT and source and prefixes the description, or what() when that is empty:
        // "timeout" on the left becomes "Left side: timeout".
        return std::make_exception_ptr(
            OleError(e.hr, e.source, std::string(side) + " side: " + (e.description.empty() ? e.what() : e.description)));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(HostError(std::string(side) + " side: " + e.what()));
    }
}

// The first failure of a per-side operation, raised once every side was attempted.
class SideFailures {
public:
    void record(const char* side) {
        // Later failures are dropped, so the raised error always names the first side that failed.
        if (!first_) first_ = namingSide(side);
    }
    void raise() {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

// CR, LF and CRLF each end a line, and empty lines in between are kept; a final break adds no
// empty line. "a\r\n\nb" gives "a", "", "b".
std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// The device's parameter of that name; nil when it has none, a failed call included.
ComPtr<IDSP_Parameter> parameterOf(IDevice* device, const std::u16string& name) {
    ComPtr<IDSP_Parameter> p;
    // A failed lookup is treated like a missing parameter, and its error info is cleared instead
    // of raised.
    if (FAILED(device->Get_ParameterByName(BStr(name).get(), p.put()))) {
        clearErrorInfo();
        return nullptr;
    }
    return p;
}

// Non-list types, and a list getter that returns nil, give 0; a failed call raises through
// OleCheck.
int32_t listCount(IDSP_Parameter* p, TOleEnum type) {
    int32_t count = 0;
    if (type == ParamType::ValueList) {
        ComPtr<IDSP_Parameter_ValueList> list;
        OleCheck(p->Get_ValueList(list.put()));
        if (list) OleCheck(list->Get_Count(&count));
    } else if (type == ParamType::TextList) {
        ComPtr<IDSP_Parameter_TextList> list;
        OleCheck(p->Get_TextValueList(list.put()));
        if (list) OleCheck(list->Get_Count(&count));
    } else if (type == ParamType::TextDoubleList) {
        ComPtr<IDSP_Parameter_TextDouble> list;
        OleCheck(p->Get_TextDoubleValueList(list.put()));
        if (list) OleCheck(list->Get_Count(&count));
    }
    return count;
}

}  // namespace

// ---- TVBADynList

double TVBADynList::Item(int32_t index) const {
    // An index outside the list gives 0 rather than raising.
    if (index < 0 || index >= Count()) return 0;
    return items_[static_cast<size_t>(index)];
}

// ---- TVelControllerPort

TVelControllerPort::TVelControllerPort(components::Component* owner) : Component(owner) {
    // Runs whenever the Provider reference changes: it leaves the previous provider and joins the
    // new one. The dynamic_cast makes an object that is not a provider count as none.
    provider_.onChange = [this] {
        auto* p = dynamic_cast<TVelControllerProvider*>(provider_.get());
        if (registeredWith_ && registeredWith_ != p) registeredWith_->RemovePort(this);
        registeredWith_ = p;
        if (p) p->AddPort(this);
    };
}

TVelControllerPort::~TVelControllerPort() {
    // The hook is cleared first, so tearing down provider_ cannot call back into a port being
    // destroyed.
    provider_.onChange = nullptr;
    if (registeredWith_) registeredWith_->RemovePort(this);
    registeredWith_ = nullptr;
    boundObjects_.clear();
    bound_.clear();
}

TVelControllerProvider* TVelControllerPort::provider() const { return registeredWith_; }

void TVelControllerPort::setProvider(TVelControllerProvider* provider) { provider_.set(provider); }

std::u16string TVelControllerPort::ProductIdentifer() const {
    TVelControllerProvider* p = provider();
    if (!p) return {};
    // Side 0 reads the right port's detection record and side 1 the left's; any other side_ gives
    // an empty identifier.
    if (side_ == 0) return std::u16string(bstrView(p->detection().PortRight.Device_Identifer));
    if (side_ == 1) return std::u16string(bstrView(p->detection().PortLeft.Device_Identifer));
    return {};
}

ComPtr<IDevice> TVelControllerPort::sideDevice(int side) const {
    ComPtr<IDevice> device;
    TVelControllerProvider* p = provider();
    if (!p || !p->devices() || (side != 0 && side != 1)) return device;
    // A failed lookup gives nil, and the error info is cleared either way.
    if (FAILED(p->devices()->Get_Device(static_cast<TOleEnum>(side), device.put()))) device = nullptr;
    clearErrorInfo();
    return device;
}

bool TVelControllerPort::sideConnected(int side) const {
    TVelControllerProvider* p = provider();
    if (!p) return false;
    if (side == 0) return fromWordBool(p->detection().PortRight.Connected);
    if (side == 1) return fromWordBool(p->detection().PortLeft.Connected);
    return false;
}

ComPtr<IDevice> TVelControllerPort::GetDevice() const { return sideDevice(side_); }

// No device and a failed read both give 0, which cannot be told apart from a real value of 0.
int32_t TVelControllerPort::GetParameterValues(const std::u16string& name) {
    ComPtr<IDevice> d = GetDevice();
    if (!d) return 0;
    int32_t value = 0;
    if (FAILED(d->Get_ParamValue(BStr(name).get(), &value))) {
        clearErrorInfo();
        return 0;
    }
    return value;
}

void TVelControllerPort::SetParameterValues(const std::u16string& name, int32_t value) {
    // Without a device nothing happens; with one, a failed write raises.
    if (ComPtr<IDevice> d = GetDevice()) OleCheck(d->Set_ParamValue(BStr(name).get(), value));
}

void TVelControllerPort::UpdateAllChildComponents() {
    // A copy: controls may unbind (or bind) while they are updated.
    const std::vector<IParameterBoundControl*> controls = bound_;
    // Checks the live list, so a control unbound by an earlier control's update is skipped, and
    // one that unbound itself during its own update is not invalidated.
    auto stillBound = [this](IParameterBoundControl* c) { return std::find(bound_.begin(), bound_.end(), c) != bound_.end(); };
    for (IParameterBoundControl* c : controls) {
        if (!stillBound(c)) continue;
        // A busy control is not updated but is still invalidated.
        if (!c->GetBusy()) c->UpdateComponent(*this);
        if (stillBound(c)) c->Invalidate();
    }
    // Without a provider, neither the native handler nor the script event runs; when a native
    // handler is set, the script event is not fired.
    if (!provider()) return;
    if (OnAfterUpdateControls)
        OnAfterUpdateControls();
    else
        fireEvent("OnAfterUpdateControls", {components::Value::of(static_cast<components::ReflectedObject*>(this))});
}

double TVelControllerPort::GetFrequencyResponse(double dbLevel, double frequency) {
    TVelControllerProvider* p = provider();
    return p ? p->GetSideResponse(side_, dbLevel, frequency) : 0;
}

// No device, no such parameter or no value list give an empty list.
std::unique_ptr<TVBADynList> TVelControllerPort::ParameterRealValueList(const std::u16string& name) {
    auto list = std::make_unique<TVBADynList>();
    try {
        ComPtr<IDevice> d = GetDevice();
        if (!d) return list;
        ComPtr<IDSP_Parameter> p = parameterOf(d.get(), name);
        if (!p) return list;
        ComPtr<IDSP_Parameter_ValueList> values;
        OleCheck(p->Get_ValueList(values.put()));
        if (!values) return list;
        int32_t count = 0;
        OleCheck(values->Get_Count(&count));
        for (int32_t i = 0; i < count; ++i) {
            double v = 0;
            OleCheck(values->Get_Item(i, &v));
            list->AddItem(v);
        }
    } catch (const std::exception&) {
        // The list as far as it got.
    }
    return list;
}

// Missing device, parameter or list raise instead of giving an index. Otherwise the nearest entry
// wins, ties keep the earlier index, and entries farther than 1000000 are never chosen, leaving 0.
// For the list 0, 5, 10 and realValue 6, the distances are 6, 1 and 4, giving index 1.
int32_t TVelControllerPort::RealValueToIndex(const std::u16string& name, double realValue) {
    ComPtr<IDevice> d = GetDevice();
    if (!d) throw HostError("RealValueToIndex: no device on this side");
    ComPtr<IDSP_Parameter> p = parameterOf(d.get(), name);
    if (!p) throw HostError("RealValueToIndex: the device has no parameter " + toUtf8(name));
    ComPtr<IDSP_Parameter_ValueList> values;
    OleCheck(p->Get_ValueList(values.put()));
    if (!values) throw HostError("RealValueToIndex: parameter " + toUtf8(name) + " has no value list");
    int32_t count = 0;
    OleCheck(values->Get_Count(&count));
    double best = 1000000;
    int32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        double v = 0;
        OleCheck(values->Get_Item(i, &v));
        const double distance = std::fabs(realValue - v);
        if (distance < best) {
            best = distance;
            result = i;
        }
    }
    return result;
}

void TVelControllerPort::WriteCurrentMemory() {
    TVelControllerProvider* p = provider();
    // Writes happen only in immediate-write mode.
    if (!p || !p->immediateWrite()) return;
    ComPtr<IDevice> d = GetDevice();
    if (!d) return;
    try {
        int32_t page = 0;
        OleCheck(d->Get_MemoryPage(&page));
        // The page currently selected is written back; a failure goes to the provider's
        // CommunicationAborted instead of being raised.
        OleCheck(d->WriteMemory(page));
    } catch (const std::exception&) {
        p->CommunicationAborted();
    }
}

// Parses "name=steps;name=steps", e.g. "Gain=2;Comp=-1", and moves each parameter that many list
// steps. The whole string is checked before anything changes.
bool TVelControllerPort::FastModifyString(const std::string& modify) {
    struct Pair {
        std::u16string name;
        int32_t steps;
    };
    std::vector<std::string> pieces;
    size_t start = 0;
    // Using <= yields a piece after the last ';', so "a=1;" splits into "a=1" and "", and an empty
    // string into one empty piece.
    while (start <= modify.size()) {
        size_t end = modify.find(';', start);
        if (end == std::string::npos) end = modify.size();
        pieces.push_back(modify.substr(start, end - start));
        start = end + 1;
    }
    // Only a final empty piece is dropped; an empty piece in the middle, as in "a=1;;b=2", has no
    // '=' and fails the whole string.
    if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();  // a trailing ";" (or nothing)
    std::vector<Pair> pairs;
    for (const std::string& piece : pieces) {
        const size_t eq = piece.find('=');
        // Each piece needs exactly one '='.
        if (eq == std::string::npos || piece.find('=', eq + 1) != std::string::npos) return false;
        int32_t steps = 0;
        // A non-integer count or -999 rejects the whole string.
        if (!TryStrToInt(piece.substr(eq + 1), steps) || steps == -999) return false;
        pairs.push_back({toUtf16(piece.substr(0, eq)), steps});
    }
    // An empty string, or just ";", succeeds without touching the device.
    if (pairs.empty()) return true;
    // All names are checked against the device's name list before any write, so one unknown name
    // changes nothing.
    for (const Pair& pair : pairs)
        if (!ParameterExists(pair.name)) return false;
    ComPtr<IDevice> d = GetDevice();
    if (!d) return false;
    for (const Pair& pair : pairs) {
        ComPtr<IDSP_Parameter> parameter = parameterOf(d.get(), pair.name);
        // A name that passed ParameterExists but still cannot be looked up is skipped, as is a
        // count of 0.
        if (!parameter || pair.steps == 0) continue;
        const int32_t step = pair.steps > 0 ? 1 : -1;
        // Moves one step at a time, and each step is checked with IsValidIndex, so movement stops
        // at the list's ends. With value 8 in a 10-entry list, +5 gives 9 and then stays there.
        for (int32_t i = 0; i < std::abs(pair.steps); ++i) {
            int32_t current = 0;
            OleCheck(parameter->Get_Value(&current));
            if (IsValidIndex(parameter.get(), current + step))
                SetParameterValues(pair.name, GetParameterValues(pair.name) + step);
        }
    }
    return true;
}

double TVelControllerPort::Lys1CalcVCLevel() {
    ComPtr<IDevice> d = GetDevice();
    double level = 0;
    if (!d || FAILED(d->Get_Lys1VCLevel(&level))) {
        clearErrorInfo();
        return 0;
    }
    return level;
}

void TVelControllerPort::Test() {
    if (ComPtr<IDevice> d = GetDevice()) OleCheck(d->Test());
}

// Each CRLF becomes a comma and a lone CR or LF is kept, so "A\r\nB\r\n" gives "A,B,".
std::string TVelControllerPort::ParamNamesAsCSV() {
    ComPtr<IDevice> d = GetDevice();
    if (!d) return {};
    BStr names;
    OleCheck(d->Get_ParamNames(names.put()));
    std::u16string text(names.view());
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += u',';
            ++i;
        } else {
            out += text[i];
        }
    }
    return toUtf8(out);
}

double TVelControllerPort::ReadVCLevel() {
    ComPtr<IDevice> d = GetDevice();
    double level = 0;
    if (!d || FAILED(d->Get_VCLevelDetector(&level))) {
        clearErrorInfo();
        return 0;
    }
    return level;
}

void TVelControllerPort::Autofit2(int32_t level1, const TTargetList& t1, int32_t level2, const TTargetList& t2,
                                  int32_t level3, const TTargetList& t3, const TTargetList& ucl) {
    if (ComPtr<IDevice> d = GetDevice()) OleCheck(d->Autofit2(level1, t1, level2, t2, level3, t3, ucl));
}

std::vector<std::u16string> TVelControllerPort::GetParamNames() {
    ComPtr<IDevice> d = GetDevice();
    if (!d) return {};
    BStr names;
    OleCheck(d->Get_ParamNames(names.put()));
    // The names come one per line, split as splitLines does.
    return splitLines(names.view());
}

// Names compare without regard to ASCII case, so "gain" matches "Gain".
bool TVelControllerPort::ParameterExists(const std::u16string& name) {
    for (const std::u16string& n : GetParamNames())
        if (asciiIEquals(n, name)) return true;
    return false;
}

bool TVelControllerPort::SetParamValueAndRefresh(const std::u16string& name, int32_t value) {
    ComPtr<IDevice> d = GetDevice();
    if (!d) return false;
    // The graph is marked unprepared even when the write failed, and that call's own result is
    // ignored.
    const bool ok = SUCCEEDED(d->Set_ParamValue(BStr(name).get(), value));
    d->Set_GraphPrepared(toWordBool(false));
    clearErrorInfo();
    return ok;
}

// A negative index is never valid; any index from 0 up is valid for non-list types, and for list
// types it must be below the list's count.
bool TVelControllerPort::IsValidIndex(IDSP_Parameter* parameter, int32_t index) {
    if (!parameter || index < 0) return false;
    TOleEnum type = 0;
    OleCheck(parameter->Get_ParamType(&type));
    if (type != ParamType::ValueList && type != ParamType::TextList && type != ParamType::TextDoubleList) return true;
    return index < listCount(parameter, type);
}

int32_t TVelControllerPort::GetMemoryPage() {
    ComPtr<IDevice> d = GetDevice();
    // -1 without a device, which SwitchSide treats as nothing to apply.
    if (!d) return -1;
    int32_t page = 0;
    OleCheck(d->Get_MemoryPage(&page));
    return page;
}

// Left is written first, then right. Each side falls back to the other side's device when its own
// is nil, so one device can receive both calls. Controls refresh before the first failure is
// raised.
void TVelControllerPort::SetMemoryPageBothSides(int32_t memory) {
    SideFailures failures;
    ComPtr<IDevice> right = sideDevice(0);
    ComPtr<IDevice> left = sideDevice(1);
    if (sideConnected(1)) {
        try {
            if (IDevice* d = left ? left.get() : right.get()) OleCheck(d->Set_MemoryPage(memory));
        } catch (const std::exception&) {
            failures.record("Left");
        }
    }
    if (sideConnected(0)) {
        try {
            if (IDevice* d = right ? right.get() : left.get()) OleCheck(d->Set_MemoryPage(memory));
        } catch (const std::exception&) {
            failures.record("Right");
        }
    }
    UpdateAllChildComponents();
    failures.raise();
}

void TVelControllerPort::ChangeMemoryPage(int32_t memory) {
    SideFailures failures;
    // Left first, then right; disconnected sides are skipped.
    for (int side : {1, 0}) {
        if (!sideConnected(side)) continue;
        try {
            if (ComPtr<IDevice> d = sideDevice(side)) OleCheck(d->UserChangeMemoryPage(memory));
        } catch (const std::exception&) {
            failures.record(sideName(side));
        }
    }
    UpdateAllChildComponents();
    failures.raise();
}

void TVelControllerPort::ReadAllMemories() {
    SideFailures failures;
    // Right first, then left.
    for (int side : {0, 1}) {
        if (!sideConnected(side)) continue;
        try {
            if (ComPtr<IDevice> d = sideDevice(side)) OleCheck(d->ReadAllMemories());
        } catch (const std::exception&) {
            failures.record(sideName(side));
        }
    }
    UpdateAllChildComponents();
    failures.raise();
}

void TVelControllerPort::SetDeviceDumps(const std::u16string& leftDump, const std::u16string& rightDump) {
    SideFailures failures;
    for (int side : {1, 0}) {
        if (!sideConnected(side)) continue;
        const std::u16string& dump = side == 1 ? leftDump : rightDump;
        try {
            if (ComPtr<IDevice> d = sideDevice(side)) {
                // An empty dump resets that side's device instead of writing a dump.
                if (!dump.empty())
                    OleCheck(d->Set_DeviceDump(BStr(dump).get()));
                else
                    OleCheck(d->ResetDevice());
            }
        } catch (const std::exception&) {
            failures.record(sideName(side));
        }
    }
    UpdateAllChildComponents();
    failures.raise();
}

void TVelControllerPort::SetDeviceMute(bool mute) {
    // Affects only the current side; SetMute covers both connected sides.
    if (ComPtr<IDevice> d = GetDevice()) OleCheck(d->Set_Mute(toWordBool(mute)));
}

void TVelControllerPort::SetMute(bool mute) {
    TVelControllerProvider* p = provider();
    // In simulation, or without a provider, muting does nothing.
    if (!p || p->simulation()) return;
    SideFailures failures;
    for (int side : {0, 1}) {
        if (!sideConnected(side)) continue;
        try {
            if (ComPtr<IDevice> d = sideDevice(side)) OleCheck(d->Set_Mute(toWordBool(mute)));
        } catch (const std::exception&) {
            failures.record(sideName(side));
        }
    }
    failures.raise();
}

// The page is read from the old side before side_ changes; without a device the side still
// switches but nothing else happens. If SetMemoryPageBothSides raises, the remaining steps are
// skipped with side_ already switched.
void TVelControllerPort::SwitchSide(int32_t side) {
    const int32_t memory = GetMemoryPage();
    side_ = side;
    if (memory < 0) return;
    SetMemoryPageBothSides(memory);
    UpdateAllChildComponents();
    TVelControllerProvider* p = provider();
    if (p && p->simulation()) {
        TStatusMessage message{0, memory, toWordBool(false), nullptr};
        p->OnStatusMessage(message);
    }
}

// Reads the home side's page, selects it on both sides, and needs both sides connected before
// copying the home side's memory dump to the other side. Each failure names the side it happened
// on.
void TVelControllerPort::CopyMemoryToOtherSide() {
    const int32_t home = side_;
    ComPtr<IDevice> d = GetDevice();
    if (!d) return;
    const int32_t other = home == 0 ? 1 : 0;
    // A failed switch raises here, naming its side, before anything is copied.
    int32_t memory = 0;
    BStr dump;
    try {
        OleCheck(d->Get_MemoryPage(&memory));
    } catch (const std::exception&) {
        std::rethrow_exception(namingSide(sideName(home)));
    }
    SetMemoryPageBothSides(memory);
    if (!sideConnected(0) || !sideConnected(1)) return;
    try {
        OleCheck(d->Get_MemoryDump(dump.put()));
    } catch (const std::exception&) {
        std::rethrow_exception(namingSide(sideName(home)));
    }
    std::u16string normalised;
    // Rewrites the dump with CRLF after every line, the last one included, so "a\nb" becomes
    // "a\r\nb\r\n".
    for (const std::u16string& line : splitLines(dump.view())) normalised += line + u"\r\n";
    // Puts side_ back to the home side when the function ends, including when the write below
    // raises.
    struct Restore {
        int32_t& side;
        int32_t home;
        ~Restore() { side = home; }
    } restore{side_, home};
    // GetDevice reads side_, so switching it here makes the next lookup return the other side's
    // device.
    side_ = other;
    try {
        if (ComPtr<IDevice> target = GetDevice()) OleCheck(target->Set_MemoryDump(BStr(normalised).get()));
    } catch (const std::exception&) {
        std::rethrow_exception(namingSide(sideName(other)));
    }
}

std::u16string TVelControllerPort::GetDeviceDump(int32_t side) {
    if (!sideConnected(side)) return {};
    ComPtr<IDevice> d = sideDevice(side);
    if (!d) return {};
    BStr dump;
    OleCheck(d->Get_DeviceDump(dump.put()));
    return std::u16string(dump.view());
}

void TVelControllerPort::SetMemToDefault(int32_t memory) {
    if (ComPtr<IDevice> d = GetDevice()) OleCheck(d->SetMemToDefault(memory, toWordBool(true)));
}

bool TVelControllerPort::GetMute() {
    ComPtr<IDevice> d = GetDevice();
    WordBool mute = 0;
    if (!d || FAILED(d->Get_Mute(&mute))) {
        clearErrorInfo();
        return false;
    }
    return fromWordBool(mute);
}

int32_t TVelControllerPort::GetSessionType() const {
    TVelControllerProvider* p = provider();
    return p ? static_cast<int32_t>(p->sessionType()) : 3;
}

int32_t TVelControllerPort::GetLevelDetectorValue(int32_t side) const {
    // Only sides 0 and 1 have a stored value; other sides read -1, and writes to them are ignored.
    return side == 0 || side == 1 ? levelDetector_[side] : -1;
}

void TVelControllerPort::SetLevelDetectorValue(int32_t side, int32_t value) {
    if (side == 0 || side == 1) levelDetector_[side] = value;
}

std::string TVelControllerPort::GetProductIniFileName() const {
    if (!provider()) return {};
    // Built from the ini folder and the product identifier; gives empty when no file name can be
    // formed.
    auto file = contract::productFileName(iniFolder(), ProductIdentifer(), ".ini");
    return file ? file->string() : std::string();
}

void TVelControllerPort::InvalidateGraph() {
    if (ComPtr<IDevice> d = GetDevice()) OleCheck(d->Set_GraphPrepared(toWordBool(false)));
}

void TVelControllerPort::RefreshChildComponents() {
    // Busy controls keep their current state. Controls unbound during the loop are skipped.
    const std::vector<IParameterBoundControl*> controls = bound_;
    for (IParameterBoundControl* c : controls)
        if (std::find(bound_.begin(), bound_.end(), c) != bound_.end() && !c->GetBusy()) c->RestoreDesignState();
}

void TVelControllerPort::FlushPendingWrites() {
    // Only bound objects that implement IPendingWrite are flushed, and objects unbound during the
    // loop are skipped.
    const std::vector<components::Component*> objects = boundObjects_;
    for (components::Component* object : objects)
        if (std::find(boundObjects_.begin(), boundObjects_.end(), object) != boundObjects_.end())
            if (auto* pending = dynamic_cast<IPendingWrite*>(object)) pending->FlushPendingWrite();
}

void TVelControllerPort::AddBoundControl(components::Component* object, IParameterBoundControl* control) {
    // boundObjects_ and bound_ are parallel lists with one entry per control at the same index. A
    // null or already-bound control is ignored.
    if (!control || std::find(bound_.begin(), bound_.end(), control) != bound_.end()) return;
    boundObjects_.push_back(object);
    bound_.push_back(control);
}

void TVelControllerPort::RemoveBoundControl(components::Component* object) {
    // Removes the first entry for that object from both lists, which keeps their indices aligned.
    for (size_t i = 0; i < boundObjects_.size(); ++i) {
        if (boundObjects_[i] == object) {
            boundObjects_.erase(boundObjects_.begin() + static_cast<std::ptrdiff_t>(i));
            bound_.erase(bound_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// ---- number texts

FormatSettings userFormatSettings() {
    FormatSettings s;
    // Uses the default QLocale's decimal point, with "." when it yields nothing.
    s.decimalSeparator = QLocale().decimalPoint().toStdString();
    if (s.decimalSeparator.empty()) s.decimalSeparator = ".";
    return s;
}

// One decimal place in the user's separator: 12.34 gives "12.3", or "12,3" in a comma locale.
std::string formatCellValue(double value) { return FormatFixed(value, 1, userFormatSettings()); }

std::string formatCompressionRatio(double compression) {
    // -1 and -999 get fixed texts; any other value is formatted with FormatGeneral at precision 3
    // and ":1" appended.
    if (compression == -1) return "infinite:1";
    if (compression == -999) return "Error 0";
    return FormatGeneral(compression, 3, userFormatSettings()) + ":1";
}

// ---- TDSP_ParameterUpdater

TDSP_ParameterUpdater::TDSP_ParameterUpdater(components::Component* owner, ParameterTable* table, int rowSelector,
                                             int column)
    : Component(owner), table_(table), rowSelector_(rowSelector), column_(column) {
    // Mirrors the port's provider hook: the updater registers as both the object and the control,
    // and repaints its table when it joins a port.
    port_.onChange = [this] {
        auto* port = dynamic_cast<TVelControllerPort*>(port_.get());
        if (registeredWith_ && registeredWith_ != port) registeredWith_->RemoveBoundControl(this);
        registeredWith_ = port;
        if (port) {
            port->AddBoundControl(this, this);
            if (table_) table_->repaint();
        }
    };
}

TDSP_ParameterUpdater::~TDSP_ParameterUpdater() {
    port_.onChange = nullptr;
    if (registeredWith_) registeredWith_->RemoveBoundControl(this);
    registeredWith_ = nullptr;
}

TVelControllerPort* TDSP_ParameterUpdater::controllerPort() const { return registeredWith_; }

void TDSP_ParameterUpdater::setControllerPort(TVelControllerPort* port) { port_.set(port); }

// Gives 0 with no name, no port or no such parameter; gives -1 with no device, a non-list type or
// a failed call.
int32_t TDSP_ParameterUpdater::GetStepCount() {
    TVelControllerPort* port = controllerPort();
    if (name_.empty() || !port) return 0;
    try {
        ComPtr<IDevice> d = port->GetDevice();
        if (!d) return -1;
        ComPtr<IDSP_Parameter> p = parameterOf(d.get(), toUtf16(name_));
        if (!p) return 0;
        TOleEnum type = 0;
        OleCheck(p->Get_ParamType(&type));
        if (type != ParamType::ValueList && type != ParamType::TextList && type != ParamType::TextDoubleList) return -1;
        return listCount(p.get(), type);
    } catch (const std::exception&) {
        return -1;
    }
}

int32_t TDSP_ParameterUpdater::GetValueIndex() {
    TVelControllerPort* port = controllerPort();
    if (name_.empty() || !port) return 0;
    try {
        ComPtr<IDevice> d = port->GetDevice();
        if (!d) return -1;
        ComPtr<IDSP_Parameter> p = parameterOf(d.get(), toUtf16(name_));
        if (!p) return -1;
        int32_t value = 0;
        OleCheck(p->Get_Value(&value));
        return value;
    } catch (const std::exception&) {
        return -1;
    }
}

void TDSP_ParameterUpdater::SetValueChecked(int32_t index) {
    TVelControllerPort* port = controllerPort();
    // The index must lie inside the list; a parameter whose step count is 0 or -1 is never set
    // here.
    if (name_.empty() || !port || index < 0 || index >= GetStepCount()) return;
    try {
        ComPtr<IDevice> d = port->GetDevice();
        if (!d) return;
        ComPtr<IDSP_Parameter> p = parameterOf(d.get(), toUtf16(name_));
        if (!p) return;
        const char last = name_.back();
        // A final digit d selects channel d-1, so "...3" gives 2. A final '0' gives -1 and a
        // non-digit -2, and for both the value is set with no compression checks.
        const int channel = last >= '0' && last <= '9' ? (last - '0') - 1 : -2;
        // "80" anywhere in the name wins over "50"; only level 80 takes the saturation branch,
        // while 50 and -1 both take the compression check.
        const int level = name_.find("80") != std::string::npos ? 80 : name_.find("50") != std::string::npos ? 50 : -1;
        int32_t old = 0;
        OleCheck(p->Get_Value(&old));
        double compressionBefore = 0;
        // The compression is read before the change, so the check below can tell whether the move
        // made it worse.
        if (channel >= 0) OleCheck(d->Get_CalcCompression(channel, &compressionBefore));
        OleCheck(p->Set_Value(index));
        if (channel < 0) return;
        WordBool saturated = 0;
        if (level == 80) OleCheck(d->Get_SatuationReached(channel, &saturated));
        // At level 80 with saturation reached, a move to a larger real value is undone and a move
        // down is kept.
        if (level == 80 && fromWordBool(saturated)) {
            ComPtr<IDSP_Parameter_ValueList> values;
            OleCheck(p->Get_ValueList(values.put()));
            if (!values) return;
            double newValue = 0, oldValue = 0;
            OleCheck(values->Get_Item(index, &newValue));
            OleCheck(values->Get_Item(old, &oldValue));
            if (newValue > oldValue) OleCheck(p->Set_Value(old));
        } else {
            double compression = 0, limit = 0;
            OleCheck(d->Get_CalcCompression(channel, &compression));
            OleCheck(d->Get_MaxCompressionLimit(&limit));
            // The change is undone only when the new compression is both over the limit and higher
            // than before, so a move that lowers an over-limit compression stays.
            if (compression > limit && compression > compressionBefore) OleCheck(p->Set_Value(old));
        }
    } catch (const std::exception&) {
        // Ends quietly; a change already made stays.
    }
}

void TDSP_ParameterUpdater::UpdateRatioCell() {
    if (!table_) return;
    // "1:1" is written first and then overwritten: "UNDEF" without a port, the formatted ratio on
    // success, or "ERROR!" when there is no device or a call fails.
    table_->setRatioCell(column_, "1:1");
    TVelControllerPort* port = controllerPort();
    if (!port) {
        table_->setRatioCell(column_, "UNDEF");
        return;
    }
    try {
        ComPtr<IDevice> d = port->GetDevice();
        if (!d) throw HostError("no device");
        double compression = 0;
        // column_ serves as the channel number here.
        OleCheck(d->Get_CalcCompression(column_, &compression));
        table_->setRatioCell(column_, formatCompressionRatio(compression));
    } catch (const std::exception&) {
        table_->setRatioCell(column_, "ERROR!");
    }
}

void TDSP_ParameterUpdater::UpdateComponent(TVelControllerPort& port) {
    if (name_.empty() || !table_) return;
    try {
        ComPtr<IDevice> d = port.GetDevice();
        if (!d) return;
        ComPtr<IDSP_Parameter> p = parameterOf(d.get(), toUtf16(name_));
        if (!p) return;
        TOleEnum type = 0;
        OleCheck(p->Get_ParamType(&type));
        // Only value-list parameters are shown; the cell gets the real value at the current index,
        // and gain tables also get the ratio cell.
        if (type != ParamType::ValueList) return;
        int32_t index = 0;
        OleCheck(p->Get_Value(&index));
        ComPtr<IDSP_Parameter_ValueList> values;
        OleCheck(p->Get_ValueList(values.put()));
        if (!values) return;
        double value = 0;
        OleCheck(values->Get_Item(index, &value));
        table_->setCell(column_, rowSelector_, formatCellValue(value));
        if (table_->isGainTable()) UpdateRatioCell();
    } catch (const std::exception&) {
        // Nothing changes.
    }
}

void TDSP_ParameterUpdater::SaveDesignState() {
    // The name is saved even when there is no table.
    design_.name = name_;
    if (!table_) return;
    design_.visible = table_->tableVisible();
    design_.enabled = table_->tableEnabled();
    design_.top = table_->tableTop();
    design_.left = table_->tableLeft();
}

void TDSP_ParameterUpdater::RestoreDesignState() {
    // Only an updater at column 0 with row selector 0 writes the table's saved state back; any
    // other updater leaves the table alone.
    if (!table_ || column_ != 0 || rowSelector_ != 0) return;
    table_->setTableVisible(design_.visible);
    table_->setTableEnabled(design_.enabled);
    table_->setTableTop(design_.top);
    table_->setTableLeft(design_.left);
}

void TDSP_ParameterUpdater::Invalidate() {
    if (table_) table_->repaint();
}

}  // namespace vel::host
