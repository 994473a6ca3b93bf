// Graph objects of a product: GraphBase (IGraph2) with its key lists and the evaluator that the
// product's PAL makes for its kind; SystemGraph ("System", kind 0) and CrossoverGraph
// ("CrossoverFreq", kind 1).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "keel/common/error_support.h"
#include "keel/library.h"
#include "keel/pal/pal.h"
#include "vel/module/com_object.h"

namespace keel {

class ProductBase;

class GraphBase : public vel::DispatchStub<IGraph2>, public SupportErrorInfo<IGraph, IGraph2> {
public:
    GraphBase(const GraphBase&) = delete;
    GraphBase& operator=(const GraphBase&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override;
    ULONG AddRef() noexcept override;
    ULONG Release() noexcept override;

    // Keeps the product (not counted: it outlives its graphs), makes the key lists and asks the
    // product for the evaluator of the graph's kind; the evaluator answers points once the key
    // lists were made. Always S_OK.
    HRESULT Init(ICore* core, ProductBase* product, bool acoustic);

    HRESULT get_Name(BSTR* result) noexcept override;
    HRESULT get_Title(BSTR* result) noexcept override;
    HRESULT get_ChannelCount(SHORT* result) noexcept override;
    HRESULT get_KeyFrequencies(IValueList** result) noexcept override;
    HRESULT get_KeyInputLevels(IValueList** result) noexcept override;
    // Under the graph's lock: the product's record of its current values, then the evaluator.
    // Without an evaluator E_FAIL.
    HRESULT Prepare() noexcept override;
    // No lock; E_FAIL without an evaluator.
    HRESULT CalcPoint(double inputlevel, double freq, INT chan, double* result) noexcept override;
    HRESULT CalcPointByFreqIndex(double inputlevel, LONG freqindex, INT chan, double* result) noexcept override;

protected:
    GraphBase();
    virtual ~GraphBase();

    HRESULT CreateKeyLists(ICore* core, bool acoustic, int channels);
    virtual void SetNames() = 0;
    virtual HRESULT SetKeyLists(bool acoustic, int channels) = 0;

    std::u16string name_;
    std::u16string title_;
    vel::ComPtr<IValueList> keyFrequencies_;
    vel::ComPtr<IValueList> keyInputLevels_;
    SHORT channelCount_ = 1;
    std::int32_t kind_ = 0;

private:
    std::recursive_mutex lock_;
    std::atomic<ULONG> refs_{0};
    std::unique_ptr<pal::GraphAdapter> evaluator_;
    pal::GraphAdapter* active_ = nullptr;
    ProductBase* product_ = nullptr;
};

class SystemGraph final : public GraphBase {
public:
    static vel::ComPtr<SystemGraph> Create() { return vel::ComPtr<SystemGraph>(new SystemGraph()); }

protected:
    void SetNames() override;
    HRESULT SetKeyLists(bool acoustic, int channels) override;
};

class CrossoverGraph final : public GraphBase {
public:
    static vel::ComPtr<CrossoverGraph> Create() { return vel::ComPtr<CrossoverGraph>(new CrossoverGraph()); }

protected:
    void SetNames() override;
    HRESULT SetKeyLists(bool acoustic, int channels) override;
};

}  // namespace keel
