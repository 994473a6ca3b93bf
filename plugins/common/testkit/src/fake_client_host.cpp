/*
 * Records each call a plugin makes on the client-host interface as a HostCall with the method name
 * and a text rendering of its arguments, so tests can inspect calls and count them with callCount.
 * Each interface method runs its body through safecall, records the call first, then answers from
 * configurable fields such as applicationHandle, programmerType, iniFolder, translations and
 * mayExceedOutputLimit. It also keeps copies of received records: detection infos, status messages
 * and receiver changes. Calls that arrive while detached_ is set are still recorded, but they are
 * flagged and counted in violations_.
 */
#include "vel/testkit/fake_client_host.h"

#include <algorithm>

#include "vel/com/errorinfo.h"

namespace vel::testkit {

namespace {

// Converts a BSTR to UTF-8 for the argument strings built below.
std::string text(BSTR s) { return bstrToUtf8(s); }

}  // namespace

// Renders one port as space-separated key=value pairs, with the numeric Connected field printed by
// std::to_string.
std::string describe(const TPortInfo& p) {
    return "Connected=" + std::to_string(p.Connected) + " Id=" + text(p.Device_Identifer) + " Serial=" +
           text(p.SerialID) + " Info=" + text(p.ControllerInfo);
}

// Nests both port renderings in braces, right port first, so a detection info reads as "Right{...}
// Left{...} Successful=... Drivername=...".
std::string describe(const TDetectionInfo& d) {
    return "Right{" + describe(d.PortRight) + "} Left{" + describe(d.PortLeft) +
           "} Successful=" + std::to_string(d.Successful) + " Drivername=" + text(d.Drivername);
}

// Counts recorded calls whose method name matches exactly; a name that was never called gives 0.
size_t FakeClientHost::callCount(std::string_view method) const {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) { return c.method == method; }));
}

void FakeClientHost::record(std::string method, std::string arguments) {
    // A call made after detachment is still appended, so the log stays complete, but it also bumps
    // the violation counter and carries the detached flag in its HostCall.
    if (detached_) ++violations_;
    calls.push_back(HostCall{std::move(method), std::move(arguments), detached_});
}

HRESULT FakeClientHost::QueryInterface(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IUnknown::iid || riid == IClientHost::iid) ? static_cast<IClientHost*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
}

HRESULT FakeClientHost::UpdateComponents(TOleEnum ignored) noexcept {
    return safecall([&] { record("UpdateComponents", std::to_string(ignored)); });
}

HRESULT FakeClientHost::UpdateParameter(TOleEnum kind, BSTR name) noexcept {
    return safecall([&] { record("UpdateParameter", std::to_string(kind) + " " + text(name)); });
}

HRESULT FakeClientHost::Get_ApplicationHandle(int32_t* handle) noexcept {
    return safecall([&]() -> HRESULT {
        record("Get_ApplicationHandle", "");
        // Caches the value it hands out, -1 when no handle is configured, and writes it before
        // checking, so a caller sees -1 even when the call then fails.
        applicationHandleStored = applicationHandle.value_or(-1);
        if (handle) *handle = applicationHandleStored;
        // Without a configured handle the method throws an E_FAIL OleError after the call was
        // recorded and the out value was written.
        if (!applicationHandle) throw OleError(E_FAIL, "FakeClientHost", "Get_ApplicationHandle not implemented");
        return S_OK;
    });
}

HRESULT FakeClientHost::Get_ProgrammerType(TOleEnum* type) noexcept {
    return safecall([&] {
        record("Get_ProgrammerType", "");
        // Null out-pointers are tolerated here and in the other getters: the call is still
        // recorded and nothing is written.
        if (type) *type = programmerType;
    });
}

HRESULT FakeClientHost::Set_DetectionInfo(const TDetectionInfo& info) noexcept {
    return safecall([&] {
        record("Set_DetectionInfo", describe(info));
        // Keeps a copy of the record in arrival order next to the textual log entry.
        detectionInfos.emplace_back(info);
    });
}

HRESULT FakeClientHost::Get_GetIniFilePath(BSTR* path) noexcept {
    return safecall([&] {
        record("Get_GetIniFilePath", "");
        // Returns a newly allocated BSTR holding iniFolder.
        if (path) *path = allocBstr(std::u16string_view(iniFolder));
    });
}

HRESULT FakeClientHost::OnStatusMessage(const TStatusMessage& m) noexcept {
    return safecall([&] {
        record("OnStatusMessage", "Type=" + std::to_string(m.MessageType) + " Memory=" + std::to_string(m.MemoryNo) +
                                      " Buisy=" + std::to_string(m.Buisy) + " Text=" + text(m.MessageText));
        statusMessages.emplace_back(m);
    });
}

HRESULT FakeClientHost::Translate(int32_t textId, WordBool* found, BSTR* out) noexcept {
    return safecall([&] {
        record("Translate", std::to_string(textId));
        auto it = translations.find(textId);
        // found reports whether textId has an entry; *out is nullptr when it does not, so callers
        // must check found before using the text.
        if (found) *found = contract::toWordBool(it != translations.end());
        if (out) *out = it != translations.end() ? allocBstr(std::u16string_view(it->second)) : nullptr;
    });
}

HRESULT FakeClientHost::DetectionInfo2(const TDetectionInfo2& info) noexcept {
    return safecall([&] {
        // The extended record is converted to a plain TDetectionInfo, held in an OwnedRecord, only
        // so it can be rendered with the same describe() as Set_DetectionInfo; the stored copy is
        // the original extended record.
        contract::OwnedRecord<TDetectionInfo> plain = contract::OwnedRecord<TDetectionInfo>::adopt(contract::toDetectionInfo(info));
        record("DetectionInfo2", describe(plain.get()) + " WeakEar=" + std::to_string(info.WeakEar));
        detectionInfos2.emplace_back(info);
    });
}

HRESULT FakeClientHost::OnReceiverChanged(int32_t receiverId, BSTR receiverName, TOleEnum conduction,
                                          TOleEnum sessionType) noexcept {
    return safecall([&] {
        record("OnReceiverChanged", std::to_string(receiverId) + " " + text(receiverName) + " " +
                                        std::to_string(conduction) + " " + std::to_string(sessionType));
        // Copies the receiver name into a std::u16string so the stored change does not depend on
        // the caller's BSTR.
        receiverChanges.push_back({receiverId, std::u16string(bstrView(receiverName)), conduction, sessionType});
    });
}

// The targets argument is ignored; only the call itself is recorded.
HRESULT FakeClientHost::OnRequestFittings(TBinauralTargets*) noexcept {
    return safecall([&] { record("OnRequestFittings", ""); });
}

HRESULT FakeClientHost::OnExceedOutputLimit(WordBool* mayExceed) noexcept {
    return safecall([&] {
        record("OnExceedOutputLimit", "");
        // Answers with the configurable mayExceedOutputLimit flag, converted to a WordBool.
        if (mayExceed) *mayExceed = contract::toWordBool(mayExceedOutputLimit);
    });
}

}  // namespace vel::testkit
