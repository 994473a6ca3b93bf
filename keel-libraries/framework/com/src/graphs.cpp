/*
 * Implements the graph objects a product exposes. GraphBase supplies COM reference counting, name
 * and title strings, key lists and forwarding to a graph evaluator. SystemGraph and CrossoverGraph
 * supply names, graph kind and key lists. Init must run first: it creates the two key lists, lets
 * the subclass set names and kind, fills the lists, then asks the product for an evaluator of that
 * kind. Only when both the lists and the evaluator succeed does active_ point at the evaluator;
 * otherwise Prepare and the point calls return E_FAIL.
 */
#include "keel/library/graphs.h"

#include <initializer_list>

#include "keel/library/product_base.h"
#include "vel/com/bstr.h"
#include "vel/module/module_state.h"

namespace keel {
namespace {

HRESULT copyText(const std::u16string& text, BSTR* result) {
    if (!result) return E_POINTER;
    *result = vel::allocBstr(text);
    return *result ? S_OK : E_OUTOFMEMORY;
}

// Hands out the member with one added reference for the caller; an unset member gives S_OK with a
// null result.
template <class T>
HRESULT handOut(const vel::ComPtr<T>& member, T** result) {
    if (!result) return E_POINTER;
    *result = member.get();
    if (*result) (*result)->AddRef();
    return S_OK;
}

// Appends the values in order and stops at the first failing Add, so a partly filled list can
// remain.
HRESULT fill(IValueList* list, std::initializer_list<double> values) {
    for (double v : values)
        if (HRESULT hr = list->Add(v); FAILED(hr)) return hr;
    return S_OK;
}

}  // namespace

// Each live graph is counted in the module state, balanced by the destructor.
GraphBase::GraphBase() { vel::module::objectCreated(); }

GraphBase::~GraphBase() { vel::module::objectDestroyed(); }

HRESULT GraphBase::QueryInterface(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Every graph interface maps to the IGraph2 base, so they all share one pointer identity.
    if (riid == IUnknown::iid || riid == IDispatch::iid || riid == IGraph::iid || riid == IGraph2::iid)
        *ppv = static_cast<IGraph2*>(this);
    else if (riid == ISupportErrorInfo::iid)
        *ppv = static_cast<ISupportErrorInfo*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG GraphBase::AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG GraphBase::Release() noexcept {
    // acq_rel ordering makes writes from other releasing threads visible to the thread that
    // deletes the object.
    const ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

HRESULT GraphBase::Init(ICore* core, ProductBase* product, bool acoustic) {
    std::lock_guard guard(lock_);
    product_ = product;
    LONG channels = 0;
    product->get_NumChannels(&channels);
    const HRESULT lists = CreateKeyLists(core, acoustic, static_cast<int>(channels));
    // Init always returns S_OK. A failed key list or evaluator only leaves active_ null, which
    // later calls report as E_FAIL.
    if (product->CreateGraphEvaluator(kind_, evaluator_) == S_OK && SUCCEEDED(lists)) active_ = evaluator_.get();
    return S_OK;
}

HRESULT GraphBase::CreateKeyLists(ICore* core, bool acoustic, int channels) {
    // kind_ is reset before anything can fail, so a null core leaves kind 0. SetNames sets the
    // real kind before SetKeyLists and before Init asks for an evaluator.
    kind_ = 0;
    if (!core) return E_POINTER;
    if (HRESULT hr = core->CreateValueList(keyFrequencies_.put()); FAILED(hr)) return hr;
    if (HRESULT hr = core->CreateValueList(keyInputLevels_.put()); FAILED(hr)) return hr;
    SetNames();
    return SetKeyLists(acoustic, channels);
}

HRESULT GraphBase::get_Name(BSTR* result) noexcept { return copyText(name_, result); }
HRESULT GraphBase::get_Title(BSTR* result) noexcept { return copyText(title_, result); }

HRESULT GraphBase::get_ChannelCount(SHORT* result) noexcept {
    if (!result) return E_POINTER;
    *result = channelCount_;
    return S_OK;
}

HRESULT GraphBase::get_KeyFrequencies(IValueList** result) noexcept { return handOut(keyFrequencies_, result); }
HRESULT GraphBase::get_KeyInputLevels(IValueList** result) noexcept { return handOut(keyInputLevels_, result); }

HRESULT GraphBase::Prepare() noexcept {
    std::lock_guard guard(lock_);
    if (!active_) return E_FAIL;
    return vel::safecall([&]() -> HRESULT {
        pal::SystemConfig s;
        // A fresh config is pulled from the product on every Prepare, so parameter changes since
        // the last call reach the evaluator.
        if (HRESULT hr = product_->GraphConfig(s); FAILED(hr)) return hr;
        return active_->Prepare(s);
    });
}

HRESULT GraphBase::CalcPoint(double inputlevel, double freq, INT chan, double* result) noexcept {
    // Returns E_FAIL when Init did not obtain an evaluator.
    if (!active_) return E_FAIL;
    return active_->CalcPoint(inputlevel, freq, chan, result);
}

HRESULT GraphBase::CalcPointByFreqIndex(double inputlevel, LONG freqindex, INT chan, double* result) noexcept {
    if (!active_) return E_FAIL;
    return active_->CalcPointByFreqIndex(inputlevel, freqindex, chan, result);
}

void SystemGraph::SetNames() {
    name_ = u"System";
    title_ = u"System Graph";
    kind_ = prol::kSystemGraph;
}

HRESULT SystemGraph::SetKeyLists(bool acoustic, int channels) {
    channelCount_ = 1;
    // The system graph has four key input levels either way; acoustic products use positive
    // levels, others negative ones.
    HRESULT hr = acoustic ? fill(keyInputLevels_.get(), {40, 60, 80, 100}) : fill(keyInputLevels_.get(), {-90, -70, -50, -30});
    if (FAILED(hr)) return hr;
    // Key frequencies follow the channel count: 1, 2 or 4 channels give 1, 2 or 4 frequencies. Any
    // other count leaves the list empty and still succeeds.
    switch (channels) {
        case 1: return fill(keyFrequencies_.get(), {1000});
        case 2: return fill(keyFrequencies_.get(), {500, 4000});
        case 4: return fill(keyFrequencies_.get(), {200, 500, 2000, 6000});
        default: return S_OK;
    }
}

void CrossoverGraph::SetNames() {
    name_ = u"CrossoverFreq";
    title_ = u"Crossover Frequency";
    kind_ = prol::kCrossoverGraph;
}

HRESULT CrossoverGraph::SetKeyLists(bool acoustic, int channels) {
    // One curve per channel and a single key input level: 50 for acoustic, -80 otherwise. The
    // frequency list stays empty.
    channelCount_ = static_cast<SHORT>(channels);
    return fill(keyInputLevels_.get(), {acoustic ? 50.0 : -80.0});
}

}  // namespace keel
