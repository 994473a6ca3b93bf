/*
 * Binds a product's data tables to the product framework and answers the IAlderProduct interfaces.
 * The constructor binds a ConfigMap from the data's mapping, parameter and value-list tables, and
 * the map converts IntParameters to and from a pal::SystemConfig. The start-up hooks fill the
 * parameter map, the PAL tables, transducers, parameter groups and channel headings from the data.
 * Most interface members check for a configuration descriptor and a PAL and then forward to the
 * PAL. Programming members build an empty controller memory, add requests to it and burn or write
 * it. BuildTrimmerLuts steps kept parameters through their values to pack LUT blocks, and restores
 * their values on exit.
 */
#include "keel/library/alder_product.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "keel/pal/pal_errors.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"

namespace keel {
namespace {

// The order matters: QueryMore and InterfaceSupportsErrorInfo accept only the first alderLevel
// entries. For example, alderLevel 3 answers IAlderProduct, IAlderProduct2 and IAlderProduct3.
constexpr IID kAlderInterfaces[8] = {IAlderProduct::iid,  IAlderProduct2::iid, IAlderProduct3::iid,
                                     IAlderProduct4::iid, IAlderProduct5::iid, IAlderProduct6::iid,
                                     IAlderProduct7::iid, IAlderProduct8::iid};

// Per-parameter tables of BuildTrimmerLuts hold ParamIDs 0..99.
constexpr std::int32_t kKeptIds = 100;
// ParamID that BuildTrimmerLuts keeps only when its key is negative, and sets to low or high as
// each LUT record's Select48 asks.
constexpr std::int32_t kSelectorId = 48;
// Upper bound on the number of configurations packed into one LUT block, applied after the
// per-block limit.
constexpr std::int32_t kMaxPackedConfigs = 16;
// Bits in one 32-byte block. A record of width w fits 256 / w entries, so width 16 gives 16
// entries and width 32 gives 8.
constexpr std::int32_t kBlockBits = 256;
// The LUT table rows that give the scale of scale kinds 0, 1, 2 and 3 or more.
constexpr LONG kScaleLuts[4] = {5, 6, 13, 14};

// Looks the item up by index through a VARIANT. Returns an empty pointer when params is null, the
// call fails or the item is null, and callers skip such entries.
vel::ComPtr<IParameter3> parameterAt(IParameters* params, LONG index) {
    vel::Variant at(static_cast<std::int32_t>(index));
    vel::ComPtr<IParameter> p;
    if (!params || FAILED(params->get_Item(at.ptr(), p.put())) || !p) return {};
    return p.as<IParameter3>();
}

// Gives 0 on a null collection or a failed call, so loops over the result do not run.
LONG parameterCount(IParameters* params) {
    LONG n = 0;
    if (!params || FAILED(params->get_Count(&n))) return 0;
    return n;
}

// The HRESULT of get_Value is not checked, and v starts at 0.
LONG valueOf(IParameter* p) {
    LONG v = 0;
    p->get_Value(&v);
    return v;
}

// True only when the call succeeds and reports a non-false flag.
bool trimmerCompatible(IParameter3* p) {
    VARIANT_BOOL b = VARIANT_FALSE;
    return SUCCEEDED(p->get_TrimmerCompatible(&b)) && b != VARIANT_FALSE;
}

// Starts at -1 so that a failed call yields an id every caller treats as out of range.
LONG paramIdOf(IParameter3* p) {
    LONG id = -1;
    p->get_ParamID(&id);
    return id;
}

// A parameter that BuildTrimmerLuts steps or holds: its value is given back at the end.
struct Kept {
    // remembered is the value before BuildTrimmerLuts ran. base is the value the parameter is held
    // at while other records are built. min and max bound the stepping.
    vel::ComPtr<IParameter3> p;
    LONG remembered = 0;
    LONG base = 0;
    LONG min = 0;
    LONG max = 0;
};

// Remembers the kept parameters and gives every one its remembered value back on destruction.
class KeptParameters {
public:
    // Runs on every exit of BuildTrimmerLuts, early error returns included, so parameter values
    // leave the call as they entered it.
    ~KeptParameters() {
        for (auto& k : kept_)
            if (k) k->p->put_Value(k->remembered);
    }
    // Moves the parameter to its default value at once, so every record is built from defaults
    // unless a later step changes base.
    void keep(vel::ComPtr<IParameter3> p, LONG id) {
        Kept k;
        k.p = std::move(p);
        k.remembered = valueOf(k.p.get());
        k.p->get_DefaultValue(&k.base);
        k.p->get_Min(&k.min);
        k.p->get_Max(&k.max);
        k.p->put_Value(k.base);
        kept_[static_cast<std::size_t>(id)] = std::move(k);
    }
    // Null for ids outside 0..99 and for ids nothing was kept under.
    Kept* find(LONG id) {
        if (id < 0 || id >= kKeptIds || !kept_[static_cast<std::size_t>(id)]) return nullptr;
        return &*kept_[static_cast<std::size_t>(id)];
    }

private:
    // One slot per ParamID 0..99, indexed directly by the id.
    std::vector<std::optional<Kept>> kept_ = std::vector<std::optional<Kept>>(kKeptIds);
};

}  // namespace

// The map is bound once here; ConfigFromParams and ParamsFromConfig reuse it for the object's
// lifetime.
AlderProduct::AlderProduct(const AlderProductData& data)
    : ProductBase(data.generation, data.variant),
      data_(data),
      map_(mapping::ConfigMap::Bind(data.mapping, data.params, data.valueLists)) {}

AlderProduct::~AlderProduct() = default;

// Capped at 8 levels, and any matching IID is answered through the IAlderProduct8 cast. A null
// result lets ProductBase's QueryInterface report the interface as missing.
void* AlderProduct::QueryMore(REFIID riid) noexcept {
    for (int i = 0; i < data_.alderLevel && i < 8; ++i)
        if (riid == kAlderInterfaces[i]) return static_cast<IAlderProduct8*>(this);
    return nullptr;
}

// Accepts exactly the IIDs QueryMore accepts and defers every other IID to ProductBase.
HRESULT AlderProduct::InterfaceSupportsErrorInfo(REFIID riid) noexcept {
    for (int i = 0; i < data_.alderLevel && i < 8; ++i)
        if (riid == kAlderInterfaces[i]) return S_OK;
    return ProductBase::InterfaceSupportsErrorInfo(riid);
}

// InTrimmerMode as defined here reports false, so the trimmer-mode branches below return early.
bool AlderProduct::TrimmerMode() {
    VARIANT_BOOL on = VARIANT_FALSE;
    return SUCCEEDED(InTrimmerMode(&on)) && on != VARIANT_FALSE;
}

// E_NOTIMPL when the data carries no descriptor; IsFieldProduct reports that same case as a field
// product.
HRESULT AlderProduct::RequireDescriptor(const prol::ConfigDescriptor*& d) const {
    d = data_.descriptor;
    return d ? S_OK : E_NOTIMPL;
}

// Linear search that returns the first record with a matching id.
const LutRecord* AlderProduct::FindLutRecord(std::int32_t id) const {
    for (const LutRecord& r : data_.lutRecords)
        if (r.id == id) return &r;
    return nullptr;
}

// --- Product start-up -------------------------------------------------------------------------

HRESULT AlderProduct::SetNames() {
    // Only the parameter map is set; Hybrid keeps the ProductBase default.
    parameterMap_ = data_.parameterMap;
    return S_OK;
}

// The tables are handed over whenever a PAL object exists, even when the base start-up failed, and
// the base result is returned unchanged.
HRESULT AlderProduct::CreatePal() {
    const HRESULT hr = ProductBase::CreatePal();
    if (pal_) pal_->SetProductTables(data_.tables);
    return hr;
}

HRESULT AlderProduct::CreateProductParams(SharedLists& productLists) {
    return CreateProductParamsFrom(data_.params.data(), static_cast<std::int32_t>(data_.params.size()), productLists);
}

// Fails with PROL text 0 when there is no usable PAL.
HRESULT AlderProduct::ConfigurePalTransducers() {
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
    const TransducerSet& t = data_.transducers;
    return pal->SetTransducersShort(t.microphone, t.receiver, t.outputLimit);
}

HRESULT AlderProduct::ConfigurePalModel() {
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
    // The source type is fixed to speech-weighted for every product of this class.
    return pal->put_SourceInputType(fINPUT_SPEECHWEIGHTED);
}

HRESULT AlderProduct::BuildParamGroups() {
    // The base call creates the empty group list, and the groups are added to it in table order.
    if (HRESULT hr = ProductBase::BuildParamGroups(); FAILED(hr)) return hr;
    return vel::safecall([&]() -> HRESULT {
        for (const ParamGroupRow& g : data_.groups) {
            vel::BStr name(g.name);
            if (HRESULT hr = paramGroups_->Add(name.get(), g.key); FAILED(hr)) return hr;
            LONG count = 0;
            paramGroups_->get_Count(&count);
            vel::ComPtr<IParamGroup> group;
            // Count - 1 selects the group just added, which relies on Add appending at the end.
            if (HRESULT hr = paramGroups_->get_Item(count - 1, group.put()); FAILED(hr)) return hr;
            vel::ComPtr<ITextList> subgroups;
            if (HRESULT hr = group->get_Subgroups(subgroups.put()); FAILED(hr)) return hr;
            for (const OLECHAR* text : g.subgroups) {
                vel::BStr t(text);
                if (HRESULT hr = subgroups->Add(t.get()); FAILED(hr)) return hr;
            }
        }
        return S_OK;
    });
}

HRESULT AlderProduct::BuildChannelHeadings() {
    // The base call creates the empty list. A failing Add stops the loop, and the headings already
    // added stay.
    if (HRESULT hr = ProductBase::BuildChannelHeadings(); FAILED(hr)) return hr;
    return vel::safecall([&]() -> HRESULT {
        for (const OLECHAR* text : data_.channelHeadings) {
            vel::BStr t(text);
            if (HRESULT hr = channelHeadings_->Add(t.get()); FAILED(hr)) return hr;
        }
        return S_OK;
    });
}

// Both directions go through the bound map on IntParameters.
HRESULT AlderProduct::ConfigFromParams(pal::SystemConfig& s) { return map_.ConfigFromParams(intParameters_.get(), s); }

HRESULT AlderProduct::ParamsFromConfig(const pal::SystemConfig& s) {
    return map_.ParamsFromConfig(s, intParameters_.get());
}

// --- IAlderProduct ----------------------------------------------------------------------------

HRESULT AlderProduct::InTrimmerMode(VARIANT_BOOL* result) noexcept {
    // This class has no trimmer mode, so it reports false.
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    return S_OK;
}

template <class Call>
HRESULT AlderProduct::WithCurrentConfig(Call&& call) {
    // The descriptor is checked before the lock is taken. Under the lock, a fresh record is built
    // from the current parameters and handed to call, so the parameters cannot change in between.
    return vel::safecall([&]() -> HRESULT {
        const prol::ConfigDescriptor* d = nullptr;
        if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;
        std::lock_guard guard(Lock());
        pal::Pal* pal = nullptr;
        if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
        pal::SystemConfig s;
        if (HRESULT hr = ConfigFromParams(s); FAILED(hr)) return hr;
        return call(*pal, s);
    });
}

// The LUT values are computed for the configuration the parameters describe at this moment.
HRESULT AlderProduct::GetLUTValues(LONG pid, LONG Max, LONG* data, LONG* actual) noexcept {
    return WithCurrentConfig([&](pal::Pal& pal, pal::SystemConfig& s) { return pal.GetLUTValues(s, pid, Max, data, actual); });
}

HRESULT AlderProduct::GetLUTValuesSafe(LONG pid, LONG Max, SAFEARRAY** data) noexcept {
    return WithCurrentConfig([&](pal::Pal& pal, pal::SystemConfig& s) { return pal.GetLUTValuesSafe(s, pid, Max, data); });
}

// Forwards to the PAL when the product has a configuration descriptor d (else E_NOTIMPL).
#define VEL_FORWARD_WITH_DESCRIPTOR(call)                                \
    const prol::ConfigDescriptor* d = nullptr;                           \
    if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;        \
    pal::Pal* pal = nullptr;                                             \
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;             \
    return pal->call

HRESULT AlderProduct::GetLUTDims(LONG pid, LONG Max, LONG* data, LONG* actual) noexcept {
    // Requires a descriptor and a PAL; no lock is taken.
    VEL_FORWARD_WITH_DESCRIPTOR(GetLUTDims(pid, Max, data, actual));
}

HRESULT AlderProduct::GetLUTDimsSafe(LONG pid, LONG Max, SAFEARRAY** data) noexcept {
    VEL_FORWARD_WITH_DESCRIPTOR(GetLUTDimsSafe(pid, Max, data));
}

// ProgramConfiguration takes the product's lock itself.
HRESULT AlderProduct::ProgramBaseConfig(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) noexcept {
    return vel::safecall([&]() -> HRESULT {
        const prol::ConfigDescriptor* d = nullptr;
        if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;
        return ProgramConfiguration(prg, ear, verify, *d);
    });
}

HRESULT AlderProduct::ProgramTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) noexcept {
    return vel::safecall([&]() -> HRESULT {
        const prol::ConfigDescriptor* d = nullptr;
        if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;
        // Outside trimmer mode nothing is programmed.
        if (!TrimmerMode()) return S_OK;
        std::lock_guard guard(Lock());
        pal::Pal* pal = nullptr;
        if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
        std::array<prol::TrimmerAssignment, 8> table;
        if (HRESULT hr = TrimmerAssignmentTable(table); FAILED(hr)) return hr;
        vel::ComPtr<IMemory> memory;
        vel::ComPtr<IRequests> requests;
        if (HRESULT hr = prol::EmptyControllerMemory(prg, ear, memory, requests); FAILED(hr)) return hr;
        // The PAL turns the assignment table into requests, then packs the configuration pair with
        // no record, before the whole memory is burnt.
        if (HRESULT hr = pal->ProgramTrimmerAssignments(requests.get(), *d, 8, table.data()); FAILED(hr)) return hr;
        if (HRESULT hr = pal->PackConfigPair(requests.get(), *d, nullptr, false); FAILED(hr)) return hr;
        return prg->Burn(ear, -1, memory.get(), verify);
    });
}

// A product without a configuration descriptor counts as a field product.
HRESULT AlderProduct::IsFieldProduct(VARIANT_BOOL* result) noexcept {
    if (!result) return E_POINTER;
    *result = data_.descriptor ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT AlderProduct::OtherLibraryID(SHORT* result) noexcept {
    if (!result) return E_POINTER;
    *result = data_.otherLibraryId;
    return S_OK;
}

HRESULT AlderProduct::OtherProductID(SHORT* result) noexcept {
    if (!result) return E_POINTER;
    *result = data_.otherProductId;
    return S_OK;
}

HRESULT AlderProduct::ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG Max, INT* data,
                                        LONG* actual) noexcept {
    VEL_FORWARD_WITH_DESCRIPTOR(ReadTrimmerLevels(prg, ear, Max, data, actual));
}

HRESULT AlderProduct::ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) noexcept {
    VEL_FORWARD_WITH_DESCRIPTOR(ReadTrimmerLevelsSafe(prg, ear, Max, data));
}

HRESULT AlderProduct::ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readvalues) noexcept {
    return vel::safecall([&]() -> HRESULT {
        const prol::ConfigDescriptor* d = nullptr;
        if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;
        // Unlike ProgramTrimmerAssignments, this path takes no lock.
        if (!TrimmerMode()) return S_OK;
        pal::Pal* pal = nullptr;
        if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
        std::array<prol::TrimmerAssignment, 8> table;
        if (HRESULT hr = TrimmerAssignmentTable(table); FAILED(hr)) return hr;
        if (HRESULT hr = pal->ReadTrimmerAssignments(prg, ear, readvalues, *d, 8, table.data()); FAILED(hr)) return hr;
        for (const prol::TrimmerAssignment& e : table) {
            // Entries with a negative index were not filled from a parameter and are skipped.
            if (e.index < 0) continue;
            vel::ComPtr<IParameter3> p = parameterAt(intParameters_.get(), e.index);
            if (!p) continue;
            p->put_AssignedToTrimmer(e.trimmer);
            // A value is written back only when values were requested and the parameter has a
            // trimmer (-1 means none).
            if (readvalues != VARIANT_FALSE && e.trimmer != -1) p->put_Value(e.value);
        }
        return S_OK;
    });
}

HRESULT AlderProduct::NumberOfMemories(SHORT* result) noexcept {
    if (!result) return E_POINTER;
    const prol::ConfigDescriptor* d = nullptr;
    if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;
    *result = static_cast<SHORT>(d->MemoriesLessOne() + 1);
    return S_OK;
}

// Needs neither a descriptor nor a PAL. It sends a single request and uses Write rather than Burn.
HRESULT AlderProduct::Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) noexcept {
    return vel::safecall([&]() -> HRESULT {
        vel::ComPtr<IMemory> memory;
        vel::ComPtr<IRequests> requests;
        if (HRESULT hr = prol::EmptyControllerMemory(prg, ear, memory, requests); FAILED(hr)) return hr;
        const LONG sub = enablemute != VARIANT_FALSE ? 0x2B : 0x2A;
        if (HRESULT hr = requests->AddRequest(26, sub, VARIANT_TRUE, 0, nullptr); FAILED(hr)) return hr;
        return prg->Write(ear, -1, memory.get());
    });
}

// Only LUT records whose key equals memno are built. With a non-negative key the selector
// parameter is not kept.
HRESULT AlderProduct::BurnMemSpecificLUT(IProgrammer2* prg, EarConstants ear, SHORT memno, VARIANT_BOOL verify) noexcept {
    return vel::safecall([&]() -> HRESULT {
        const prol::ConfigDescriptor* d = nullptr;
        if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;
        std::lock_guard guard(Lock());
        vel::ComPtr<IMemory> memory;
        vel::ComPtr<IRequests> requests;
        if (HRESULT hr = prol::EmptyControllerMemory(prg, ear, memory, requests); FAILED(hr)) return hr;
        if (HRESULT hr = BuildTrimmerLuts(*d, requests.get(), 0, 1, memno); FAILED(hr)) return hr;
        LONG count = 0;
        if (HRESULT hr = requests->get_Count(&count); FAILED(hr)) return hr;
        // When no record produced a request, nothing is burnt and S_OK is returned.
        if (count < 1) return S_OK;
        return prg->Burn(ear, -1, memory.get(), verify);
    });
}

HRESULT AlderProduct::VBatEnable(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablevbat) noexcept {
    VEL_FORWARD_WITH_DESCRIPTOR(VBatEnable(prg, ear, enablevbat, *d));
}

HRESULT AlderProduct::IsVBatEnabled(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* result) noexcept {
    VEL_FORWARD_WITH_DESCRIPTOR(IsVBatEnabled(prg, ear, result));
}

HRESULT AlderProduct::VBatIDExists(VARIANT_BOOL* result) noexcept {
    VEL_FORWARD_WITH_DESCRIPTOR(VBatIDExists(*d, result));
}

#undef VEL_FORWARD_WITH_DESCRIPTOR

#define VEL_FORWARD_TO_PAL(call)                                   \
    pal::Pal* pal = nullptr;                                       \
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;       \
    return pal->call

// These members need a PAL but no descriptor.
HRESULT AlderProduct::ConfiguredWithLibID(LONG* result) noexcept { VEL_FORWARD_TO_PAL(ConfiguredWithLibID(result)); }
HRESULT AlderProduct::ConfiguredWithProdID(LONG* result) noexcept { VEL_FORWARD_TO_PAL(ConfiguredWithProdID(result)); }
HRESULT AlderProduct::ConfiguredWithManID(LONG* result) noexcept { VEL_FORWARD_TO_PAL(ConfiguredWithManID(result)); }
HRESULT AlderProduct::SetConfiguredWithParams(LONG libid, LONG prodid, LONG mid) noexcept {
    VEL_FORWARD_TO_PAL(SetConfiguredWithParams(libid, prodid, mid));
}

#undef VEL_FORWARD_TO_PAL

// Returns the stored field, which starts at 1.
HRESULT AlderProduct::get_HybridVal(INT* result) noexcept {
    if (!result) return E_POINTER;
    *result = hybridVal_;
    return S_OK;
}

// E_NOTIMPL in trimmer mode or when the product names another library (otherLibraryId other than
// -1). Otherwise both the descriptor and the PAL are required.
HRESULT AlderProduct::RequireMemoryCount(const prol::ConfigDescriptor*& d, pal::Pal*& pal) {
    if (TrimmerMode() || data_.otherLibraryId != -1) return E_NOTIMPL;
    if (HRESULT hr = RequireDescriptor(d); FAILED(hr)) return hr;
    return RequirePal(pal);
}

HRESULT AlderProduct::GetMaxNumMemories(IProgrammer2* prg, EarConstants ear, LONG* result) noexcept {
    const prol::ConfigDescriptor* d = nullptr;
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequireMemoryCount(d, pal); FAILED(hr)) return hr;
    return pal->GetMaxNumMemories(prg, ear, *d, result);
}

HRESULT AlderProduct::SetMaxNumMemories(IProgrammer2* prg, EarConstants ear, LONG nmems) noexcept {
    const prol::ConfigDescriptor* d = nullptr;
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequireMemoryCount(d, pal); FAILED(hr)) return hr;
    return pal->SetMaxNumMemories(prg, ear, *d, nmems);
}

// --- Hooks ------------------------------------------------------------------------------------

HRESULT AlderProduct::TrimmerAssignmentTable(std::array<prol::TrimmerAssignment, 8>& table) {
    // Takes the first eight trimmer-compatible parameters in collection order; further ones are
    // left out. valueCount is the size of the range, so min 0 and max 15 give 16. index is the
    // position in IntParameters, which ReadTrimmerAssignments uses to write results back.
    table.fill(prol::TrimmerAssignment{});
    IParameters* params = intParameters_.get();
    const LONG n = parameterCount(params);
    std::size_t next = 0;
    for (LONG i = 0; i < n && next < table.size(); ++i) {
        vel::ComPtr<IParameter3> p = parameterAt(params, i);
        if (!p || !trimmerCompatible(p.get())) continue;
        prol::TrimmerAssignment& e = table[next++];
        LONG min = 0, max = 0, assigned = -1;
        p->get_Min(&min);
        p->get_Max(&max);
        p->get_AssignedToTrimmer(&assigned);
        e.paramId = paramIdOf(p.get());
        e.valueCount = max - min + 1;
        e.trimmer = assigned;
        e.index = i;
    }
    return S_OK;
}

HRESULT AlderProduct::ProgramConfiguration(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify,
                                           const prol::ConfigDescriptor& d) {
    // Steps in order: base blocks, LUT blocks with key -1, the configuration pair, trimmer slots
    // when TrimmerKind is 2, the burn, then ApplyHybrid.
    std::lock_guard guard(Lock());
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = prol::EmptyControllerMemory(prg, ear, memory, requests); FAILED(hr)) return hr;

    // The list ends at block -1. Each 32-byte block is requested at twice its block number, so
    // block 5 goes to 10.
    for (const prol::BaseBlock* b = d.baseBlocks; b && b->block != -1; ++b)
        if (HRESULT hr = requests->AddRequest(1, 2 * b->block, VARIANT_TRUE, 32, b->data); FAILED(hr)) return hr;

    // Key -1 selects the records not tied to one memory, and it also keeps the selector parameter.
    if (HRESULT hr = BuildTrimmerLuts(d, requests.get(), 0, 1, -1); FAILED(hr)) return hr;
    if (HRESULT hr = pal->PackConfigPair(requests.get(), d, nullptr, true); FAILED(hr)) return hr;

    const bool trimmers = d.TrimmerKind() == 2;
    if (trimmers) {
        // Entry k carries the k-th trimmer slot other than the battery-voltage one.
        std::array<prol::TrimmerAssignment, 8> entries;
        // Each entry starts with paramId 0 and is then filled from a slot. The slot list ends at
        // id 0, the battery-voltage slot is passed over, and each filled entry gets 16 values.
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = {0, 0, static_cast<std::int32_t>(i), 0, -1};
        std::size_t k = 0;
        for (const prol::TrimmerSlot* s = d.trimmerSlots; s && s->id != 0 && k < entries.size(); ++s) {
            if (s->id == prol::kSlotBatteryVoltage) continue;
            entries[k].paramId = s->id;
            entries[k].valueCount = 16;
            ++k;
        }
        if (HRESULT hr = pal->ProgramTrimmerAssignments(requests.get(), d, 8, entries.data()); FAILED(hr)) return hr;
    }

    // A failed burn returns before ApplyHybrid.
    if (HRESULT hr = prg->Burn(ear, -1, memory.get(), verify); FAILED(hr)) return hr;

    // Without trimmers the flag is true. With trimmers it is true only if some IntParameter is
    // trimmer-compatible, and the loop stops at the first one found.
    bool flag = true;
    if (trimmers) {
        flag = false;
        IParameters* params = intParameters_.get();
        const LONG n = parameterCount(params);
        for (LONG i = 0; i < n && !flag; ++i) {
            vel::ComPtr<IParameter3> p = parameterAt(params, i);
            flag = p && trimmerCompatible(p.get());
        }
    }
    return pal->ApplyHybrid(d, flag ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT AlderProduct::BuildTrimmerLuts(const prol::ConfigDescriptor& d, IRequests* requests, std::int32_t low,
                                       std::int32_t high, std::int32_t key) {
    // The lock is recursive, so callers that already hold it, such as ProgramConfiguration and
    // BurnMemSpecificLUT, can enter.
    std::lock_guard guard(Lock());
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
    if (!requests) return E_POINTER;

    // Declared before any step that can fail, so every return restores the parameters.
    KeptParameters kept;
    IParameters* params = intParameters_.get();
    const LONG n = parameterCount(params);
    for (LONG i = 0; i < n; ++i) {
        vel::ComPtr<IParameter3> p = parameterAt(params, i);
        if (!p) continue;
        const LONG id = paramIdOf(p.get());
        if (id < 0 || id >= kKeptIds) continue;
        // Kept are the trimmer-compatible parameters, plus the selector only when key is negative.
        // Ids outside 0..99 are never kept.
        if (trimmerCompatible(p.get()) || (id == kSelectorId && key < 0)) kept.keep(std::move(p), id);
    }

    // With a configuration of I/O-curve mode 2, ratios and thresholds start from the end of their
    // range that gives the smaller ratio or the higher threshold.
    if (d.TrimmerKind() == 2) {
        // The probe reads channel 0's curve mode with the kept parameters at their defaults.
        pal::SystemConfig probe;
        if (HRESULT hr = ConfigFromParams(probe); FAILED(hr)) return hr;
        if (probe.Channels[0].CurveMode == 2) {
            struct Probe {
                LONG id;
                int channel;
                bool ratio;
            };
            // Each probe gives a ParamID, the channel to compare, and whether the ratio or the
            // lower threshold decides.
            constexpr Probe kProbes[] = {{11, 0, true}, {12, 1, true}, {3, 0, false},
                                         {4, 1, false}, {85, 0, false}, {84, 0, true}};
            for (const Probe& pr : kProbes) {
                Kept* k = kept.find(pr.id);
                if (!k) continue;
                pal::SystemConfig a, b;
                k->p->put_Value(k->min);
                if (HRESULT hr = ConfigFromParams(a); FAILED(hr)) return hr;
                k->p->put_Value(k->max);
                if (HRESULT hr = ConfigFromParams(b); FAILED(hr)) return hr;
                const pal::ChannelSettings& ca = a.Channels[pr.channel];
                const pal::ChannelSettings& cb = b.Channels[pr.channel];
                // For a ratio, base becomes min when the value at max gives a larger ratio. For a
                // threshold, base becomes min when the value at max gives a lower threshold. Later
                // probes see the bases set by earlier ones.
                const bool toMin = pr.ratio ? cb.Ratio > ca.Ratio : cb.LowerThreshold < ca.LowerThreshold;
                k->base = toMin ? k->min : k->max;
                k->p->put_Value(k->base);
            }
        }
    }

    HRESULT hr = S_OK;
    // The block list ends at id 0, and the loop stops after the first failure. Blocks without a
    // record or with another key are skipped.
    for (const prol::LutBlock* lb = d.lutBlocks; lb && lb->id != 0 && SUCCEEDED(hr); ++lb) {
        const LutRecord* r = FindLutRecord(lb->id);
        if (!r || r->Key() != key) continue;

        // The stepping parameter is the first positive ParamID of the record that was kept; ids
        // not kept are passed over.
        Kept* stepping = nullptr;
        for (int j = 0; j < 4 && !stepping; ++j)
            if (r->ParamIds()[j] > 0) stepping = kept.find(r->ParamIds()[j]);

        double scale = 1.0;
        if (r->Scaled()) {
            pal::SystemConfig s;
            if (hr = ConfigFromParams(s); FAILED(hr)) break;
            LONG value = 0, actual = 0;
            // The row comes from ScaleKind clamped to 0..3, so kind 7 reads row 14 and kind -1
            // reads row 5. It is read with the stepping parameter at its base.
            const LONG lut = kScaleLuts[std::clamp(r->ScaleKind(), 0, 3)];
            if (hr = pal->GetLUTValues(s, lut, 1, &value, &actual); FAILED(hr)) break;
            scale = value;
        }

        Kept* selector = key < 0 ? kept.find(kSelectorId) : nullptr;
        // Select48 1 sets high for this record only, and it is put back to low afterwards.
        // Select48 0 sets low. Other values leave the selector as it is.
        if (selector && r->Select48() == 1) selector->p->put_Value(high);
        if (selector && r->Select48() == 0) selector->p->put_Value(low);

        // A width of 0 gives 0 entries, so the record packs nothing.
        const std::int32_t perBlock = r->Width() > 0 ? kBlockBits / r->Width() : 0;
        std::int32_t first = 0;
        std::int32_t count = 1;
        if (stepping) {
            // UpperEntries continues after the first block's worth: min 0, width 16 and max 31
            // give first 16 and count 16. Otherwise the run starts at min, so min 0 and max 9 give
            // count 10.
            if (r->UpperEntries()) {
                first = stepping->min + perBlock;
                count = stepping->max - first + 1;
            } else {
                first = stepping->min;
                count = std::min(perBlock, stepping->max - stepping->min + 1);
            }
        }
        // A count below 1, such as when max lies below first, skips packing for this record.
        count = std::min({count, perBlock, kMaxPackedConfigs});

        if (!r->Skipped() && count >= 1) {
            // Configuration j is built with the stepping parameter at first + j. All of them are
            // packed into one 32-byte block requested at twice the block number.
            std::vector<pal::SystemConfig> configs(static_cast<std::size_t>(count));
            for (std::int32_t j = 0; j < count && SUCCEEDED(hr); ++j) {
                if (stepping) stepping->p->put_Value(first + j);
                hr = ConfigFromParams(configs[static_cast<std::size_t>(j)]);
            }
            std::uint8_t bytes[32] = {};
            if (SUCCEEDED(hr)) hr = pal->PackConfigSet(r->PackingId(), configs.data(), count, r->Scaled(), scale, d, bytes);
            if (SUCCEEDED(hr)) hr = requests->AddRequest(1, 2 * lb->block, VARIANT_TRUE, 32, bytes);
        }

        // Returning to base means the next record starts from the same parameter state.
        if (stepping) stepping->p->put_Value(stepping->base);
        if (selector && r->Select48() == 1) selector->p->put_Value(low);
    }
    // The first failure or S_OK. The kept values are restored when kept goes out of scope.
    return hr;
}

}  // namespace keel
