/*
 * Implements ProgrammerEngine and the installation check that gates it. SetCoreConnection stores
 * the core and builds the Controllers collection from a fixed table. WhichChip reads identity bits
 * through the transport and keeps one controller model per ear in models_. The device operations
 * then follow one path: EarReady paces and selects the ear, the model acts on the Memory's
 * parameters and requests, and End stamps lastAccess_ so that the next EarReady on the same ear
 * can sleep out the model's access interval. Empty Memories are built through the core from each
 * model's memory descriptor.
 */
#include "keel/programmer/engine.h"

#include <filesystem>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "keel/common/controllers.h"
#include "keel/common/directories.h"
#include "keel/framework/param_defs.h"
#include "keel/programmer/errors.h"
#include "keel/programmer/model_factory.h"
#include "vel/clock.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"
#include "vel/module/module_path.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace keel {

using chips::ChipModel;
using chips::ControllerModel;
using programmer::Report;

namespace {

// The nine models of the Controllers collection, in its order, with their memory counts.
struct ControllerEntry {
    const char16_t* name;
    int32_t memories;
};
// The order here is the order of the collection, and each count is passed to the core as that
// controller's number of memories.
constexpr ControllerEntry kControllerList[] = {
    {u"KR930", 5},  {u"KP811", 2},    {u"KP812", 6},  {u"KC7301", 5}, {u"Kasp1", 5},
    {u"KC7302", 5}, {u"KaspFPGA", 5}, {u"KC7303", 5}, {u"KC7304", 5},
};

// Each models_[ear] lookup in this file comes after this check, either directly or through
// EarReady, which applies it before touching the array.
bool validEar(EarConstants ear) { return ear == fLeft || ear == fRight; }

// Failing to open or query the key gives false. The value must be a REG_DWORD of exactly four
// bytes equal to 01 00 00 00, which is 1 in the little-endian order that REG_DWORD uses, so values
// such as 2 or 256 fail.
bool anyLocation() {
    vel::RegKey key;
    if (vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL", key) != ERROR_SUCCESS) return false;
    vel::RegType type = vel::RegType::None;
    std::vector<uint8_t> data;
    if (key.query("AnyLocation", &type, &data) != ERROR_SUCCESS) return false;
    if (type != vel::RegType::DWORD || data.size() != 4) return false;
    return data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
}

// The wanted folder is made weakly canonical, falling back to the raw path on error. Both sides
// are then compared after folding only ASCII letters to lower case.
bool inKeelFolder() {
    const std::filesystem::path folder = vel::thisModulePath().parent_path();
    const std::filesystem::path wanted = WindowsDirectory() / "keel";
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(wanted, ec);
    if (ec) canonical = wanted;
    return vel::asciiToLower(folder.string()) == vel::asciiToLower(canonical.string());
}

// E_UNEXPECTED without an error object: the core has not been connected.
HRESULT notConnected() noexcept {
    vel::clearErrorInfo();
    return E_UNEXPECTED;
}

// Gives null both for a null memory and for one without IMemory2. The QueryInterface result is not
// checked, so callers test the pointer.
vel::ComPtr<IMemory2> memory2(IMemory* memory) {
    vel::ComPtr<IMemory2> m;
    if (memory) memory->QueryInterface(IMemory2::iid, m.putVoid());
    return m;
}

// The parameters, requests and request count of a Memory.
struct MemoryParts {
    vel::ComPtr<IParameters> parameters;
    vel::ComPtr<IRequests> requests;
    LONG count = 0;
};

// Fills in order parameters, requests and count. A Memory without IMemory2 gives E_NOINTERFACE,
// and null requests give E_POINTER. On failure, parts may be left partly filled.
HRESULT partsOf(IMemory* memory, MemoryParts& parts) noexcept {
    if (!memory) return E_POINTER;
    if (HRESULT hr = memory->get_Parameters(parts.parameters.put()); FAILED(hr)) return hr;
    vel::ComPtr<IMemory2> m2 = memory2(memory);
    if (!m2) return E_NOINTERFACE;
    if (HRESULT hr = m2->get_Requests(parts.requests.put()); FAILED(hr)) return hr;
    if (!parts.requests) return E_POINTER;
    return parts.requests->get_Count(&parts.count);
}

}  // namespace

// The view spans SysStringLen characters, so the whole BSTR is matched, including any embedded
// nulls.
std::optional<ChipModel> ControllerByName(BSTR name) noexcept {
    if (!name) return std::nullopt;
    return chips::ModelByName(std::u16string_view(name, SysStringLen(name)));
}

// An exception from the registry or filesystem checks counts as not installed and falls through to
// the report.
HRESULT CheckComponentInstallation() noexcept {
    try {
        if (anyLocation() || inKeelFolder()) return S_OK;
    } catch (...) {
    }
    return Report(programmer::kMsgInstallation, programmer::kErrRefused);
}

// An empty maker is replaced, so makeModel_ is never empty and Make can call it without a check.
ProgrammerEngine::ProgrammerEngine(ProgrammerTransport& transport, ModelMaker makeModel)
    : transport_(transport), makeModel_(makeModel ? std::move(makeModel) : ModelMaker(&MakeControllerModel)) {}

// The result of Close is dropped. The models, which hold pointers to this engine and the
// transport, are destroyed while both still exist.
ProgrammerEngine::~ProgrammerEngine() {
    if (open_) transport_.Close();
    models_[0].reset();
    models_[1].reset();
    std::lock_guard lock(connection_);
    controllers_ = nullptr;
    core_ = nullptr;
}

ControllerModel* ProgrammerEngine::model(EarConstants ear) const noexcept {
    return validEar(ear) ? models_[ear].get() : nullptr;
}

std::unique_ptr<ControllerModel> ProgrammerEngine::Make(ChipModel model, EarConstants ear) {
    return makeModel_(model, ear, this, &transport_);
}

// Either out pointer may be null when the caller only needs the test. Both members must be set:
// SetCoreConnection stores core_ first, so a failed collection build still reads as not connected.
HRESULT ProgrammerEngine::RequireCore(vel::ComPtr<ICore>* core, vel::ComPtr<IControllers>* controllers) const noexcept {
    std::lock_guard lock(connection_);
    if (!core_ || !controllers_) return notConnected();
    if (core) *core = core_;
    if (controllers) *controllers = controllers_;
    return S_OK;
}

// Called on every exit after EarReady. The tick is a uint32 millisecond count, and EarReady's
// unsigned subtraction copes with its wrap.
HRESULT ProgrammerEngine::End(HRESULT hr) noexcept {
    transport_.AfterAccess();
    lastAccess_ = vel::ProcessClock().tickCount();
    return hr;
}

// The installation check runs first, so an uninstalled component never stores a core. If a
// CreateControllerInfo or add fails, controllers_ keeps its previous value while core_ already
// holds the new core. The transport receives the core last.
HRESULT ProgrammerEngine::SetCoreConnection(ICore* core) noexcept {
    return vel::safecall(E_FAIL, [&]() -> HRESULT {
        if (HRESULT hr = CheckComponentInstallation(); FAILED(hr)) return hr;
        if (!core) return E_POINTER;
        vel::ComPtr<ICore> held(core);
        {
            std::lock_guard lock(connection_);
            core_ = held;
        }
        vel::ComPtr<keel::Controllers> list = vel::make<keel::Controllers>();
        for (const ControllerEntry& e : kControllerList) {
            vel::BStr name(std::u16string_view(e.name));
            vel::ComPtr<IControllerInfo> info;
            if (HRESULT hr = core->CreateControllerInfo(name.get(), e.memories, info.put()); FAILED(hr)) return hr;
            if (HRESULT hr = list->add(info.get()); FAILED(hr)) return hr;
        }
        {
            std::lock_guard lock(connection_);
            controllers_ = vel::ComPtr<IControllers>(list.get());
        }
        return transport_.SetCoreConnection(core);
    });
}

// Before a connection this gives S_OK with a null result. Otherwise the caller receives its own
// AddRef'd reference.
HRESULT ProgrammerEngine::Controllers(IControllers** result) noexcept {
    if (!result) return E_POINTER;
    std::lock_guard lock(connection_);
    *result = controllers_.get();
    if (*result) (*result)->AddRef();
    return S_OK;
}

// open_ changes only on success, and a second Open goes to the transport again.
HRESULT ProgrammerEngine::Open(LONG hWnd) noexcept {
    HRESULT hr = transport_.Open(hWnd);
    if (SUCCEEDED(hr)) open_ = true;
    return hr;
}

// When not open, the transport is left untouched. The models are dropped and open_ is cleared even
// if the transport's Close fails, so later device calls need Open and then WhichChip again.
HRESULT ProgrammerEngine::Close() noexcept {
    if (!open_) return S_OK;
    HRESULT hr = transport_.Close();
    models_[0].reset();
    models_[1].reset();
    open_ = false;
    return hr;
}

// On the same ear, only the rest of the interval is slept. Example: interval 30, last access at
// tick 1000, now 1012, so elapsed is 12 and the sleep is 18. Across the wrap, a last access at
// 0xFFFFFFF0 and now at 5 give 21. A different ear, or the first access when lastEar_ is -1,
// sleeps the model's side-switch delay instead. An unidentified ear that is allowed skips pacing
// and chip configuration. lastEar_ moves only when SelectSide succeeds.
HRESULT ProgrammerEngine::EarReady(EarConstants ear, bool allowUnidentified) noexcept {
    if (!open_) return Report(programmer::kMsgNotOpened);
    if (!validEar(ear)) return E_INVALIDARG;
    ControllerModel* m = models_[ear].get();
    if (!m) {
        if (!allowUnidentified) return Report(programmer::kMsgNotIdentified);
    } else {
        vel::Clock& clock = vel::ProcessClock();
        if (lastEar_ == ear) {
            const uint32_t elapsed = clock.tickCount() - lastAccess_;
            const uint32_t interval = m->AccessInterval();
            if (elapsed < interval) clock.sleepMs(interval - elapsed);
        } else {
            clock.sleepMs(m->SideSwitchDelay());
        }
        if (HRESULT hr = transport_.ConfigureForChip(ear, m->TypeCode()); FAILED(hr)) return hr;
    }
    HRESULT hr = transport_.SelectSide(ear);
    if (SUCCEEDED(hr)) lastEar_ = ear;
    return hr;
}

HRESULT ProgrammerEngine::WhichChip(EarConstants ear, BSTR forcecontroller, IControllerInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (!open_) return Report(programmer::kMsgNotOpened);
    if (!validEar(ear)) return E_INVALIDARG;
    vel::ComPtr<IControllers> controllers;
    if (HRESULT hr = RequireCore(nullptr, &controllers); FAILED(hr)) return hr;
    // The old model is dropped before probing, so any failure below leaves the ear unidentified.
    models_[ear].reset();

    std::optional<ChipModel> chosen;
    if (!forcecontroller || SysStringLen(forcecontroller) == 0) {
        // Automatic identification runs EarReady with an unidentified ear allowed. The measured
        // timing is not used afterwards. Eight bits are read into buffer[0], and only a byte
        // classed as digital triggers 24 more bits, or three bytes, for the decoder.
        if (HRESULT hr = EarReady(ear, true); FAILED(hr)) return End(hr);
        vel::Clock& clock = vel::ProcessClock();
        int32_t timing = 0;
        if (HRESULT hr = transport_.MeasureTiming(ear, &timing); FAILED(hr)) return End(hr);
        clock.sleepMs(50);
        uint8_t buffer[4] = {};
        if (HRESULT hr = transport_.ReadBits(ear, buffer, 8); FAILED(hr)) return End(hr);
        clock.sleepMs(50);
        uint8_t digital[4] = {};
        size_t digitalBytes = 0;
        if (chips::ClassifyIdentityByte(buffer[0]) == chips::IdentityClass::Digital) {
            if (HRESULT hr = transport_.ReadBits(ear, digital, 24); FAILED(hr)) return End(hr);
            digitalBytes = 3;
        }
        chosen = chips::DecodeIdentity(buffer[0], std::span<const uint8_t>(digital, digitalBytes));
        if (!chosen) return End(Report(programmer::kMsgNoDevice));
        // The probe model is temporary. When it does not implement Kasp1Probe, the decoded model
        // stands.
        if (*chosen == ChipModel::KC7301) {
            // Only the KC7301 model answers the question; a model without it is no Kasp1.
            std::unique_ptr<ControllerModel> probe = Make(ChipModel::KC7301, ear);
            if (auto* kasp = dynamic_cast<Kasp1Probe*>(probe.get())) {
                bool isKasp1 = false;
                if (HRESULT hr = kasp->IsKasp1(&isKasp1); FAILED(hr)) return End(hr);
                if (isKasp1) chosen = ChipModel::Kasp1;
            }
        }
    } else {
        // A forced name touches no device, so its failure returns without End.
        chosen = ControllerByName(forcecontroller);
        if (!chosen) return Report(programmer::kMsgUnknownController);
    }

    // Make may throw on allocation or return null, and both become E_OUTOFMEMORY. The result is
    // the collection's entry for the new model's name.
    try {
        models_[ear] = Make(*chosen, ear);
    } catch (...) {
        return End(E_OUTOFMEMORY);
    }
    if (!models_[ear]) return End(E_OUTOFMEMORY);
    vel::Variant name(std::u16string_view(models_[ear]->Name()));
    VARIANT index = name.get();
    return End(controllers->get_Item(&index, info));
}

// With a controller name, a temporary model is made for the ear, or for fLeft when the ear is
// invalid, and neither models_ nor the device is touched. Without a name, the identified model at
// the ear supplies the descriptor.
HRESULT ProgrammerEngine::GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** memory) noexcept {
    if (!memory) return E_POINTER;
    *memory = nullptr;
    if (HRESULT hr = RequireCore(nullptr, nullptr); FAILED(hr)) return hr;
    try {
        std::unique_ptr<ControllerModel> temporary;
        ControllerModel* m = nullptr;
        if (controllername && SysStringLen(controllername) > 0) {
            std::optional<ChipModel> chosen = ControllerByName(controllername);
            if (!chosen) return Report(programmer::kMsgUnknownController);
            temporary = Make(*chosen, validEar(ear) ? ear : fLeft);
            m = temporary.get();
            if (!m) return E_OUTOFMEMORY;
        } else {
            m = model(ear);
            if (!m) return Report(programmer::kMsgNoController);
        }
        chips::MemoryDescriptor descriptor;
        if (HRESULT hr = m->GetMemoryDescriptor(memoryno, m->DescriptorVersion(), &descriptor); FAILED(hr)) return hr;
        return MakeEmptyMemory(m->Name(), descriptor, memory);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// The info is looked up by name, with a null name becoming an empty key. Parameters are built from
// the descriptor's table, and the core makes a Memory of the descriptor's kind. *memory is set
// only when every step succeeds.
HRESULT ProgrammerEngine::MakeEmptyMemory(const char16_t* name, const chips::MemoryDescriptor& descriptor,
                                          IMemory** memory) noexcept {
    if (!memory) return E_POINTER;
    *memory = nullptr;
    vel::ComPtr<ICore> core;
    vel::ComPtr<IControllers> controllers;
    if (HRESULT hr = RequireCore(&core, &controllers); FAILED(hr)) return hr;
    return vel::safecall(E_FAIL, [&]() -> HRESULT {
        vel::Variant key(std::u16string_view(name ? name : u""));
        VARIANT index = key.get();
        vel::ComPtr<IControllerInfo> info;
        if (HRESULT hr = controllers->get_Item(&index, info.put()); FAILED(hr)) return hr;
        vel::ComPtr<IParameters> parameters;
        if (HRESULT hr = CreateParamsFromTable(core.get(), descriptor.definitions, descriptor.count, parameters.put());
            FAILED(hr))
            return hr;
        vel::ComPtr<IMemory> made;
        if (HRESULT hr = core->CreateMemory(info.get(), parameters.get(), descriptor.kind, made.put()); FAILED(hr))
            return hr;
        *memory = made.detach();
        return S_OK;
    });
}

HRESULT ProgrammerEngine::CheckMemory(EarConstants ear, SHORT memoryno, IMemory* memory) noexcept {
    if (memoryno < 0 || memoryno > 99) return S_OK;
    // The checks go in this order: identified model, number below the model's memory count, Memory
    // type equal to the version-0 descriptor's kind, and finally presence of the descriptor's
    // parameters.
    ControllerModel* m = model(ear);
    if (!m) return Report(programmer::kMsgNotIdentified);
    if (memoryno >= m->MemoryCount()) return Report(programmer::kMsgMemoryOutOfRange);
    if (!memory) return E_POINTER;
    MemoryConstants type = fResistor;
    if (HRESULT hr = memory->get_Type(&type); FAILED(hr)) return hr;
    chips::MemoryDescriptor descriptor;
    if (HRESULT hr = m->GetMemoryDescriptor(memoryno, 0, &descriptor); FAILED(hr)) return hr;
    if (type != descriptor.kind) return Report(programmer::kMsgWrongStructure);
    vel::ComPtr<IParameters> parameters;
    if (HRESULT hr = memory->get_Parameters(parameters.put()); FAILED(hr)) return hr;
    return ParamsExist(descriptor.definitions, parameters.get(), descriptor.count);
}

// With keepGiven and a non-null *control, the caller's Memory is used as given. Otherwise any
// incoming reference is released and an empty Memory is made for the first memory whose kind is
// fControl. Example: five memories with the control one at index 4 give number 4. With no control
// memory, number stays at MemoryCount. EarReady without allowUnidentified guarantees that
// models_[ear] is non-null.
HRESULT ProgrammerEngine::RunInit(EarConstants ear, IMemory** control, LONG* result, bool keepGiven) noexcept {
    if (!control || !result) return E_POINTER;
    if (HRESULT hr = EarReady(ear, false); FAILED(hr)) return End(hr);
    ControllerModel& m = *models_[ear];
    if (!keepGiven || !*control) {
        SHORT number = m.MemoryCount();
        for (SHORT i = 0; i < m.MemoryCount(); ++i) {
            chips::MemoryDescriptor d;
            if (SUCCEEDED(m.GetMemoryDescriptor(i, m.DescriptorVersion(), &d)) && d.kind == fControl) {
                number = i;
                break;
            }
        }
        if (*control) {
            (*control)->Release();
            *control = nullptr;
        }
        if (HRESULT hr = GetEmpty(ear, number, nullptr, control); FAILED(hr)) return End(hr);
    }
    MemoryParts parts;
    if (HRESULT hr = partsOf(*control, parts); FAILED(hr)) return End(hr);
    int32_t timing = 0;
    // *result receives the timing even when the model's Init fails.
    HRESULT hr = m.Init(parts.parameters.get(), parts.requests.get(), parts.count, &timing);
    *result = timing;
    return End(hr);
}

// Init treats *control as output only and nulls it first, so RunInit does not Release whatever the
// caller left there. InitEx treats it as in/out.
HRESULT ProgrammerEngine::Init(EarConstants ear, IMemory** control, LONG* result) noexcept {
    if (control) *control = nullptr;
    return RunInit(ear, control, result, false);
}

HRESULT ProgrammerEngine::InitEx(EarConstants ear, IMemory** control, LONG* result) noexcept {
    return RunInit(ear, control, result, true);
}

HRESULT ProgrammerEngine::Timing(EarConstants ear, LONG* result) noexcept {
    if (!result) return E_POINTER;
    if (HRESULT hr = EarReady(ear, false); FAILED(hr)) return End(hr);
    int32_t timing = 0;
    HRESULT hr = models_[ear]->Timing(&timing);
    *result = timing;
    return End(hr);
}

// Same in/out rule as RunInit: ReadEx reads into a caller's non-null Memory, while Read always
// builds an empty one for memoryno.
HRESULT ProgrammerEngine::RunRead(EarConstants ear, SHORT memoryno, IMemory** memory, bool keepGiven) noexcept {
    if (!memory) return E_POINTER;
    if (HRESULT hr = EarReady(ear, false); FAILED(hr)) return End(hr);
    if (!keepGiven || !*memory) {
        if (*memory) {
            (*memory)->Release();
            *memory = nullptr;
        }
        HRESULT hr = GetEmpty(ear, memoryno, nullptr, memory);
        if (FAILED(hr)) return keepGiven ? End(hr) : hr;
    }
    MemoryParts parts;
    if (HRESULT hr = partsOf(*memory, parts); FAILED(hr)) return End(hr);
    return End(models_[ear]->Read(memoryno, parts.parameters.get(), parts.requests.get(), parts.count));
}

HRESULT ProgrammerEngine::Read(EarConstants ear, SHORT memoryno, IMemory** memory) noexcept {
    if (memory) *memory = nullptr;
    return RunRead(ear, memoryno, memory, false);
}

HRESULT ProgrammerEngine::ReadEx(EarConstants ear, SHORT memoryno, IMemory** memory) noexcept {
    return RunRead(ear, memoryno, memory, true);
}

HRESULT ProgrammerEngine::Write(EarConstants ear, SHORT memoryno, IMemory* memory) noexcept {
    if (HRESULT hr = EarReady(ear, false); FAILED(hr)) return End(hr);
    if (HRESULT hr = CheckMemory(ear, memoryno, memory); FAILED(hr)) return End(hr);
    MemoryParts parts;
    if (HRESULT hr = partsOf(memory, parts); FAILED(hr)) return End(hr);
    // Write passes 0, 0 in the two slots where Burn passes 1 and the verify flag.
    return End(models_[ear]->Write(memoryno, parts.parameters.get(), parts.requests.get(), parts.count, 0, 0));
}

HRESULT ProgrammerEngine::Burn(EarConstants ear, SHORT memoryno, IMemory* memory, VARIANT_BOOL verify) noexcept {
    if (HRESULT hr = EarReady(ear, false); FAILED(hr)) return End(hr);
    if (HRESULT hr = CheckMemory(ear, memoryno, memory); FAILED(hr)) return End(hr);
    MemoryParts parts;
    if (HRESULT hr = partsOf(memory, parts); FAILED(hr)) return End(hr);
    ControllerModel& m = *models_[ear];
    // Any non-zero verify is true, for the model as for the engine's own check.
    HRESULT hr = m.Write(memoryno, parts.parameters.get(), parts.requests.get(), parts.count, 1, verify != 0 ? 1 : 0);
    // The engine's own check runs only after a successful write with verify set, and then only
    // when the type code is not 6 or the Memory has no requests.
    if (SUCCEEDED(hr) && verify != 0 && (m.TypeCode() != 6 || parts.count == 0)) hr = VerifyBurn(m, memoryno, memory);
    return End(hr);
}

// After waiting one access interval, the Memory is copied, the device is read into the copy, and
// the parameter values are compared index by index over the read-back count. The first mismatch is
// reported.
HRESULT ProgrammerEngine::VerifyBurn(ControllerModel& m, SHORT memoryno, IMemory* memory) noexcept {
    vel::ProcessClock().sleepMs(m.AccessInterval());
    vel::ComPtr<IMemory2> source = memory2(memory);
    if (!source) return E_NOINTERFACE;
    vel::ComPtr<IMemory> copy;
    if (HRESULT hr = source->Copy(VARIANT_FALSE, copy.put()); FAILED(hr)) return hr;
    MemoryParts readBack;
    if (HRESULT hr = partsOf(copy.get(), readBack); FAILED(hr)) return hr;
    if (HRESULT hr = m.Read(memoryno, readBack.parameters.get(), readBack.requests.get(), 0); FAILED(hr)) return hr;
    vel::ComPtr<IParameters> burnt;
    if (HRESULT hr = memory->get_Parameters(burnt.put()); FAILED(hr)) return hr;
    LONG n = 0;
    if (HRESULT hr = readBack.parameters->get_Count(&n); FAILED(hr)) return hr;
    for (LONG i = 0; i < n; ++i) {
        if (GetParamValueByIndex(readBack.parameters.get(), i) != GetParamValueByIndex(burnt.get(), i))
            return Report(programmer::kMsgBurnVerifyFailed);
    }
    return S_OK;
}

// End is not used here: lastAccess_ moves only when the model was asked to switch, while
// AfterAccess runs even when EarReady failed.
HRESULT ProgrammerEngine::SwitchToMemory(EarConstants ear, SHORT memoryno) noexcept {
    HRESULT hr = EarReady(ear, false);
    if (SUCCEEDED(hr)) {
        ControllerModel& m = *models_[ear];
        if (memoryno >= 0 && memoryno < m.MemoryCount()) {
            hr = m.SwitchToMemory(memoryno, 0);
            lastAccess_ = vel::ProcessClock().tickCount();
        } else {
            hr = Report(programmer::kMsgMemoryOutOfRange);
        }
    }
    transport_.AfterAccess();
    return hr;
}

namespace {
HRESULT getOption(const std::atomic<bool>& option, VARIANT_BOOL* result) noexcept {
    if (!result) return E_POINTER;
    *result = option.load() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
// Only exactly VARIANT_TRUE stores true, so a value of 1 stores false. This differs from Burn,
// where any non-zero verify counts.
HRESULT putOption(std::atomic<bool>& option, VARIANT_BOOL value) noexcept {
    option.store(value == VARIANT_TRUE);
    return S_OK;
}
}  // namespace

HRESULT ProgrammerEngine::get_CheckSerialID(VARIANT_BOOL* result) noexcept { return getOption(checkSerialId_, result); }
HRESULT ProgrammerEngine::put_CheckSerialID(VARIANT_BOOL value) noexcept { return putOption(checkSerialId_, value); }
HRESULT ProgrammerEngine::get_EnableQuietMode(VARIANT_BOOL* result) noexcept { return getOption(quietMode_, result); }
HRESULT ProgrammerEngine::put_EnableQuietMode(VARIANT_BOOL value) noexcept { return putOption(quietMode_, value); }
HRESULT ProgrammerEngine::get_EnableBypassDuringRead(VARIANT_BOOL* result) noexcept {
    return getOption(bypassDuringRead_, result);
}
HRESULT ProgrammerEngine::put_EnableBypassDuringRead(VARIANT_BOOL value) noexcept {
    return putOption(bypassDuringRead_, value);
}

}  // namespace keel
