/*
 * Provides the COM base shared by products. It covers reference counting, interface mapping,
 * identity strings and parameter and list accessors. It also forwards memory, scratch,
 * level-detector and graph-frequency calls to a pal::Pal. Library code calls SetIdentity and then
 * ProductInit, which runs a fixed chain of virtual steps: pal and parameters, names, graphs, pal
 * transducers and model, parameter groups, then channel headings. Many steps are hooks with empty
 * defaults here. Calls that need the pal go through RequirePal, which refuses unless the pal's
 * prol object exists and is initialized.
 */
#include "keel/library/product_base.h"

#include "keel/library/graphs.h"
#include "keel/library/keyed_collection.h"
#include "keel/pal/pal_errors.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/module/module_state.h"

namespace keel {
namespace {

HRESULT copyText(const std::u16string& text, BSTR* result) {
    if (!result) return E_POINTER;
    *result = vel::allocBstr(text);
    return *result ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT handOut(const vel::ComPtr<T>& member, T** result) {
    if (!result) return E_POINTER;
    *result = member.get();
    if (*result) (*result)->AddRef();
    return S_OK;
}

// The control parameters of every product.
const ParamDef kControlParams[] = {
    {u"SamplingRate", 0, 1, 0, fDiscrete, -1, 0, u"", 0, 0, 0, 0, 0, -1},
    {u"MS0PullUpDown", 0, 1, 0, fDiscrete, -1, 1, u"", 0, 0, 0, 0, 0, -1},
    {u"MS1PullUpDown", 0, 1, 0, fDiscrete, -1, 1, u"", 0, 0, 0, 0, 0, -1},
};

}  // namespace

ProductBase::ProductBase(FrameworkGeneration generation, prol::ProlVariant variant)
    : generation_(generation), variant_(variant) {
    // Each live product is counted in the module state, balanced by the destructor.
    vel::module::objectCreated();
}

ProductBase::~ProductBase() {
    {
        std::lock_guard guard(lock_);
        // Shutdown runs under lock_, so the pal is released while no other locked call can be
        // using it.
        Shutdown();
    }
    vel::module::objectDestroyed();
}

HRESULT ProductBase::QueryInterface(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IProductWithUtilities5 is offered only for the Later generation. IIDs not listed here are
    // passed to QueryMore so subclasses can add interfaces.
    if (riid == IUnknown::iid || riid == IDispatch::iid || riid == IProduct::iid || riid == IProduct2::iid ||
        riid == IProductWithUtilities::iid || riid == IProductWithUtilities2::iid ||
        riid == IProductWithUtilities3::iid || riid == IProductWithUtilities4::iid ||
        (riid == IProductWithUtilities5::iid && generation_ == FrameworkGeneration::Later))
        *ppv = static_cast<IProductWithUtilities5*>(this);
    else if (riid == ISupportErrorInfo::iid)
        *ppv = static_cast<ISupportErrorInfo*>(this);
    else
        *ppv = QueryMore(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ProductBase::AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG ProductBase::Release() noexcept {
    const ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

void* ProductBase::QueryMore(REFIID) noexcept { return nullptr; }

void ProductBase::SetIdentity(std::u16string name, double maxOutput, double maxGain) {
    // The title starts as a copy of the name; the copy is taken before the move so both are set.
    title_ = name;
    name_ = std::move(name);
    maxOutput_ = maxOutput;
    maxGain_ = maxGain;
}

HRESULT ProductBase::RequirePal(pal::Pal*& result) {
    result = pal_.get();
    // The pal, its prol and the prol's initialized state are all required. On failure result is
    // null and the error comes from ReportProlError.
    if (!result || !result->GetProl() || !result->GetProl()->Initialized()) {
        result = nullptr;
        return pal::ReportProlError(0);
    }
    return S_OK;
}

// --- IProduct -----------------------------------------------------------------------------

HRESULT ProductBase::get_Name(BSTR* result) noexcept { return copyText(name_, result); }
HRESULT ProductBase::get_Title(BSTR* result) noexcept { return copyText(title_, result); }
HRESULT ProductBase::get_IntParameters(IParameters** result) noexcept { return handOut(intParameters_, result); }
HRESULT ProductBase::get_ExtParameters(IParameters** result) noexcept { return handOut(extParameters_, result); }

HRESULT ProductBase::get_ControllerMemory(IMemory** result) noexcept {
    // The property form reads ROM resistor memory with no since memory, through the virtual Ex
    // call so subclass overrides apply.
    return GetControllerMemoryEx(fROM, fResistor, nullptr, result);
}

HRESULT ProductBase::put_ControllerMemory(IMemory* value) noexcept { return SetControllerMemoryEx(value); }
HRESULT ProductBase::get_ControllerInfo(IControllerInfo** result) noexcept { return handOut(controllerInfo_, result); }
HRESULT ProductBase::get_Graphs(IGraphs** result) noexcept { return handOut(graphs_, result); }
HRESULT ProductBase::get_Hybrid(BSTR* result) noexcept { return copyText(hybrid_, result); }

HRESULT ProductBase::get_IsAcoustic(VARIANT_BOOL* result) noexcept {
    if (!result) return E_POINTER;
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT ProductBase::get_HasWDRC(VARIANT_BOOL* result) noexcept { return get_IsAcoustic(result); }

HRESULT ProductBase::get_MaxOutput(double* result) noexcept {
    if (!result) return E_POINTER;
    *result = maxOutput_;
    return S_OK;
}

// --- IProduct2 ----------------------------------------------------------------------------

HRESULT ProductBase::GetFull(MemoryConstants Type, IMemory** result) noexcept {
    std::lock_guard guard(lock_);
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
    return pal->GetFull(Type, result);
}

HRESULT ProductBase::GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                           IMemory** result) noexcept {
    return vel::safecall([&]() -> HRESULT {
        pal::SystemConfig s;
        std::lock_guard guard(lock_);
        pal::Pal* pal = nullptr;
        if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
        HRESULT hr = S_OK;
        // Resistor memory is built from int parameters and control memory from ext parameters; any
        // other type passes a default config to the pal.
        if (Type == fResistor)
            hr = ConfigFromParams(s);
        else if (Type == fControl)
            hr = ControlConfigFromParams(s);
        if (FAILED(hr)) return hr;
        return pal->GetControllerMemoryEx(location, Type, since, s, result);
    });
}

HRESULT ProductBase::SetControllerMemoryEx(IMemory* mem) noexcept {
    return vel::safecall([&]() -> HRESULT {
        pal::SystemConfig s;
        std::lock_guard guard(lock_);
        pal::Pal* pal = nullptr;
        if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
        // The pal is checked before mem, so a missing pal is reported even when mem is null.
        if (!mem) return E_POINTER;
        MemoryConstants type = fResistor;
        if (HRESULT hr = mem->get_Type(&type); FAILED(hr)) return hr;
        if (HRESULT hr = pal->SetControllerMemoryEx(mem, s); FAILED(hr)) return hr;
        if (type == fControl) return ControlParamsFromConfig(s);
        // Resistor parameters are updated only when nothing was left undecoded; otherwise the
        // memory is accepted with parameters unchanged.
        if (type == fResistor && s.Undecoded == 0) return ParamsFromConfig(s);
        return S_OK;
    });
}

HRESULT ProductBase::get_MaxGain(double* result) noexcept {
    if (!result) return E_POINTER;
    *result = maxGain_;
    return S_OK;
}

HRESULT ProductBase::get_ParamGroups(IParamGroups** result) noexcept { return handOut(paramGroups_, result); }
HRESULT ProductBase::get_ChannelHeadings(ITextList** result) noexcept { return handOut(channelHeadings_, result); }

HRESULT ProductBase::get_NumChannels(LONG* result) noexcept {
    if (!result) return E_POINTER;
    *result = 2;
    return S_OK;
}

HRESULT ProductBase::get_ParameterMap(BSTR* result) noexcept { return copyText(parameterMap_, result); }

// --- IProductWithUtilities..5 ---------------------------------------------------------------

#define VEL_FORWARD_TO_PAL(call)                                   \
    pal::Pal* pal = nullptr;                                       \
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;       \
    return pal->call

HRESULT ProductBase::EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) noexcept {
    // Each forwarder gets the pal through RequirePal and returns the pal's own result; none of
    // them takes lock_.
    VEL_FORWARD_TO_PAL(EnableToneGenerator(prg, ear, enabled));
}
HRESULT ProductBase::ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG Max, double* data,
                                        LONG* actual) noexcept {
    VEL_FORWARD_TO_PAL(ReadLevelDetectors(prg, ear, Max, data, actual));
}
HRESULT ProductBase::ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) noexcept {
    VEL_FORWARD_TO_PAL(ReadLevelDetectorsSafe(prg, ear, Max, data));
}
HRESULT ProductBase::InitScratch(LONG length) noexcept { VEL_FORWARD_TO_PAL(InitScratch(length)); }
HRESULT ProductBase::ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** result) noexcept {
    VEL_FORWARD_TO_PAL(ScratchArrayToMemory(n, data, result));
}
HRESULT ProductBase::MemoryToScratchArray(IMemory* mem, LONG Max, uint8_t* data, LONG* actual) noexcept {
    VEL_FORWARD_TO_PAL(MemoryToScratchArray(mem, Max, data, actual));
}
HRESULT ProductBase::ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** result) noexcept {
    VEL_FORWARD_TO_PAL(ScratchArrayToMemorySafe(data, n, result));
}
HRESULT ProductBase::MemoryToScratchArraySafe(IMemory* mem, LONG Max, SAFEARRAY** data) noexcept {
    VEL_FORWARD_TO_PAL(MemoryToScratchArraySafe(mem, Max, data));
}
HRESULT ProductBase::ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* result) noexcept {
    VEL_FORWARD_TO_PAL(ReadVCLevel(prg, ear, result));
}
HRESULT ProductBase::SetGraphFrequencies(LONG n, const double* data) noexcept {
    VEL_FORWARD_TO_PAL(SetGraphFrequencies(n, data));
}
HRESULT ProductBase::SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) noexcept {
    VEL_FORWARD_TO_PAL(SetGraphFrequenciesSafe(data, n));
}
HRESULT ProductBase::get_MemoryMapCompatibility(INT* result) noexcept {
    VEL_FORWARD_TO_PAL(get_MemoryMapCompatibility(result));
}
HRESULT ProductBase::put_MemoryMapCompatibility(INT value) noexcept {
    VEL_FORWARD_TO_PAL(put_MemoryMapCompatibility(value));
}
HRESULT ProductBase::get_SourceInputType(InputTypeConstants* result) noexcept {
    VEL_FORWARD_TO_PAL(get_SourceInputType(result));
}
HRESULT ProductBase::put_SourceInputType(InputTypeConstants value) noexcept {
    VEL_FORWARD_TO_PAL(put_SourceInputType(value));
}

#undef VEL_FORWARD_TO_PAL

// --- Virtual operations -------------------------------------------------------------------

HRESULT ProductBase::ProductInit(ICore* core, SharedLists& productLists, SharedLists& controlLists) {
    // core_ must be set first, since each later step builds on it.
    core_ = vel::ComPtr<ICore>(core);
    // Step results are ignored, so a failed step does not stop the later ones.
    CreateProductObjects(productLists, controlLists);
    SetNames();
    // Graphs come after the pal is created because each graph asks this product for a pal-backed
    // evaluator during Init.
    BuildGraphs();
    ConfigurePalTransducers();
    ConfigurePalModel();
    BuildParamGroups();
    BuildChannelHeadings();
    return S_OK;
}

void ProductBase::Shutdown() { DestroyPal(); }

HRESULT ProductBase::CreateProductObjects(SharedLists& productLists, SharedLists& controlLists) {
    // Nothing else is created when the pal fails. Control params, product lists and product params
    // then follow in that order, each only if the previous step succeeded.
    HRESULT hr = CreatePal();
    if (FAILED(hr)) return hr;
    hr = CreateControlParams(controlLists);
    if (SUCCEEDED(hr)) hr = PrepareProductLists(productLists);
    if (SUCCEEDED(hr)) hr = CreateProductParams(productLists);
    return hr;
}

HRESULT ProductBase::SetNames() { return S_OK; }

HRESULT ProductBase::BuildGraphs() {
    return vel::safecall([&]() -> HRESULT {
        auto collection = vel::make<GraphCollection>();
        VARIANT_BOOL acoustic = VARIANT_FALSE;
        get_IsAcoustic(&acoustic);
        // The system graph is added to the collection before the crossover graph.
        const vel::ComPtr<GraphBase> graphs[2] = {vel::ComPtr<GraphBase>(SystemGraph::Create().get()),
                                                  vel::ComPtr<GraphBase>(CrossoverGraph::Create().get())};
        for (const vel::ComPtr<GraphBase>& g : graphs) {
            // Init's result is not checked; a graph without an evaluator is still listed and
            // answers E_FAIL when evaluated.
            g->Init(core_.get(), this, acoustic == VARIANT_TRUE);
            vel::BStr name;
            if (HRESULT hr = g->get_Name(name.put()); FAILED(hr)) return hr;
            collection->add(static_cast<IGraph*>(g.get()), std::u16string(vel::bstrView(name.get())));
        }
        graphs_ = vel::ComPtr<IGraphs>(collection.get());
        return S_OK;
    });
}

HRESULT ProductBase::ConfigurePalTransducers() { return S_OK; }
HRESULT ProductBase::ConfigurePalModel() { return S_OK; }

HRESULT ProductBase::BuildParamGroups() {
    // Parameter groups and headings need ICore2; with a plain core these return E_NOINTERFACE and
    // leave the members null.
    vel::ComPtr<ICore2> core2 = core_.as<ICore2>();
    if (!core2) return E_NOINTERFACE;
    return core2->CreateParamGroupList(paramGroups_.put());
}

HRESULT ProductBase::BuildChannelHeadings() {
    vel::ComPtr<ICore2> core2 = core_.as<ICore2>();
    if (!core2) return E_NOINTERFACE;
    return core2->CreateTextList(channelHeadings_.put());
}

HRESULT ProductBase::CreatePal() {
    // A bad_alloc from make_unique becomes E_OUTOFMEMORY.
    HRESULT hr = vel::safecall(E_OUTOFMEMORY, [&] { pal_ = std::make_unique<pal::Pal>(variant_); });
    if (FAILED(hr)) return hr;
    hr = pal_->Init(core_.get());
    // The Earlier generation stops after pal Init and returns its result. The Later generation
    // always returns S_OK; a failed Init skips the product config, but the hybrid value is still
    // set.
    if (generation_ == FrameworkGeneration::Earlier) return hr;
    if (SUCCEEDED(hr)) {
        SetProductConfig(storedConfig_);
        pal_->SetProductInfo(storedConfig_);
    }
    hybridVal_ = HybridValue();
    pal_->SetHybrid(hybridVal_);
    return S_OK;
}

HRESULT ProductBase::PrepareProductLists(SharedLists&) { return S_OK; }

HRESULT ProductBase::CreateControlParams(SharedLists& controlLists) {
    return CreateParamsFromDefs(core_.get(), controlLists, kControlParams, 3, extParameters_.put());
}

HRESULT ProductBase::AddParameter(const ParamDef2& row, std::int32_t max, SharedLists& lists) {
    // Example: a row with Min 5 and max 3 gets Max 3 and Min 3, so Min never exceeds Max.
    ParamDef2 changed = row;
    changed.Max = max;
    if (changed.Min > max) changed.Min = max;
    // A default row follows the one real row, and the count passed is 1.
    const ParamDef2 rows[2] = {changed, ParamDef2{}};
    IParameters* collection = intParameters_.get();
    // The existing collection gets an extra reference before the call; attach then adopts whatever
    // pointer the call leaves in collection.
    if (collection) collection->AddRef();
    HRESULT hr = CreateParamsFromDefs2(core_.get(), lists, rows, 1, &collection);
    intParameters_ = vel::ComPtr<IParameters>::attach(collection);
    return hr;
}

void ProductBase::DestroyPal() { pal_.reset(); }

void ProductBase::SetProductConfig(pal::SystemConfig& config) {
    // CreatePal applies this only for the Later generation and only after a successful pal Init.
    config.ConfiguredWith[0] = 1.1;
    config.ConfiguredWith[1] = 5.0;
}

HRESULT ProductBase::CreateGraphEvaluator(std::int32_t kind, std::unique_ptr<pal::GraphAdapter>& result) {
    pal::Pal* pal = nullptr;
    if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
    return pal->CreateGraph(kind, result);
}

HRESULT ProductBase::ControlConfigFromParams(pal::SystemConfig& s) {
    // Reads the three control parameters by name into ClockSelect and the two platform values;
    // ControlParamsFromConfig writes them back the same way.
    s.ClockSelect = GetParamValueByName(extParameters_.get(), u"SamplingRate");
    s.PlatformValueA = GetParamValueByName(extParameters_.get(), u"MS0PullUpDown");
    s.PlatformValueB = GetParamValueByName(extParameters_.get(), u"MS1PullUpDown");
    return S_OK;
}

HRESULT ProductBase::ControlParamsFromConfig(const pal::SystemConfig& s) {
    SetParamValueByName(extParameters_.get(), u"SamplingRate", s.ClockSelect);
    SetParamValueByName(extParameters_.get(), u"MS0PullUpDown", s.PlatformValueA);
    SetParamValueByName(extParameters_.get(), u"MS1PullUpDown", s.PlatformValueB);
    return S_OK;
}

HRESULT ProductBase::GraphConfig(pal::SystemConfig& s) {
    // Locks the product so the parameter read does not interleave with a memory write.
    std::lock_guard guard(lock_);
    return ConfigFromParams(s);
}

HRESULT ProductBase::CreateProductParamsFrom(const ParamDef* rows, std::int32_t count, SharedLists& lists) {
    vel::BStr controller(u"KC7302");
    // Controller info is created before the int parameters; if it fails, no int parameters are
    // created.
    if (HRESULT hr = core_->CreateControllerInfo(controller.get(), 5, controllerInfo_.put()); FAILED(hr)) return hr;
    return CreateParamsFromDefs(core_.get(), lists, rows, count, intParameters_.put());
}

}  // namespace keel
