// ProductBase: the framework product class of a product library (controller "KC7302", chip
// "KQ5170_S01_PAL"). It owns the product's parameters, controller info, graphs, parameter groups,
// channel headings and its PAL, and converts between parameter values and controller memories
// through hooks that each product supplies.
//
// Extending it (the Alder-platform class and the products of the four libraries):
//  - Construct with the framework generation and the register-layer variant: the earlier
//    generation answers IProductWithUtilities..4 only and initialises its PAL with the core
//    alone; the later one answers ..5 and hands the PAL its product information and hybrid value.
//  - Implement CreateProductParams (usually CreateProductParamsFrom with the product table),
//    ConfigFromParams and ParamsFromConfig; override the other virtual operations where the
//    product differs. They run in the order listed below during ProductInit.
//  - Further interfaces (IAlderProduct..8) come from QueryMore. A class adding an interface with
//    its own IUnknown base must also declare QueryInterface, AddRef and Release forwarding to
//    ProductBase's, so that one final overrider serves every base.
//  - Members that need the PAL call RequirePal: a product whose PAL could not be made or
//    initialised answers them with PROL text 0 (0x800405E9).
//  - Lock() is the product's recursive lock: it is held while memories are built or decoded,
//    look-up tables computed and graphs configured; the IProductWithUtilities forwarders take no
//    lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "keel/common/error_support.h"
#include "keel/framework/param_defs.h"
#include "keel/library.h"
#include "keel/pal/pal.h"
#include "vel/com/dispatch.h"

namespace keel {

enum class FrameworkGeneration { Earlier, Later };

class ProductBase : public vel::DispatchStub<IProductWithUtilities5>,
                    public SupportErrorInfo<IProduct, IProduct2, IProductWithUtilities, IProductWithUtilities2,
                                            IProductWithUtilities3, IProductWithUtilities4, IProductWithUtilities5> {
public:
    ProductBase(const ProductBase&) = delete;
    ProductBase& operator=(const ProductBase&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override;
    ULONG AddRef() noexcept override;
    ULONG Release() noexcept override;

    // Name (and Title, equal to it), maximum output and maximum gain; set by the library before
    // ProductInit.
    void SetIdentity(std::u16string name, double maxOutput, double maxGain);

    // IProduct
    HRESULT get_Name(BSTR* result) noexcept override;
    HRESULT get_Title(BSTR* result) noexcept override;
    HRESULT get_IntParameters(IParameters** result) noexcept override;
    HRESULT get_ExtParameters(IParameters** result) noexcept override;
    HRESULT get_ControllerMemory(IMemory** result) noexcept override;
    HRESULT put_ControllerMemory(IMemory* value) noexcept override;
    HRESULT get_ControllerInfo(IControllerInfo** result) noexcept override;
    HRESULT get_Graphs(IGraphs** result) noexcept override;
    HRESULT get_Hybrid(BSTR* result) noexcept override;
    HRESULT get_IsAcoustic(VARIANT_BOOL* result) noexcept override;
    HRESULT get_HasWDRC(VARIANT_BOOL* result) noexcept override;
    HRESULT get_MaxOutput(double* result) noexcept override;
    // IProduct2
    HRESULT GetFull(MemoryConstants Type, IMemory** result) noexcept override;
    HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                  IMemory** result) noexcept override;
    HRESULT SetControllerMemoryEx(IMemory* mem) noexcept override;
    HRESULT get_MaxGain(double* result) noexcept override;
    HRESULT get_ParamGroups(IParamGroups** result) noexcept override;
    HRESULT get_ChannelHeadings(ITextList** result) noexcept override;
    HRESULT get_NumChannels(LONG* result) noexcept override;
    HRESULT get_ParameterMap(BSTR* result) noexcept override;
    // IProductWithUtilities..5: forwarded to the PAL without the product's lock.
    HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) noexcept override;
    HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG Max, double* data,
                               LONG* actual) noexcept override;
    HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) noexcept override;
    HRESULT InitScratch(LONG length) noexcept override;
    HRESULT ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** result) noexcept override;
    HRESULT MemoryToScratchArray(IMemory* mem, LONG Max, uint8_t* data, LONG* actual) noexcept override;
    HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** result) noexcept override;
    HRESULT MemoryToScratchArraySafe(IMemory* mem, LONG Max, SAFEARRAY** data) noexcept override;
    HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* result) noexcept override;
    HRESULT SetGraphFrequencies(LONG n, const double* data) noexcept override;
    HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) noexcept override;
    HRESULT get_MemoryMapCompatibility(INT* result) noexcept override;
    HRESULT put_MemoryMapCompatibility(INT value) noexcept override;
    HRESULT get_SourceInputType(InputTypeConstants* result) noexcept override;
    HRESULT put_SourceInputType(InputTypeConstants value) noexcept override;

    // --- Virtual operations, in order --------------------------------------------------------
    // Whole start-up: keeps the core, CreateProductObjects, SetNames, BuildGraphs,
    // ConfigurePalTransducers, ConfigurePalModel, BuildParamGroups, BuildChannelHeadings. S_OK
    // whatever the steps give.
    virtual HRESULT ProductInit(ICore* core, SharedLists& productLists, SharedLists& controlLists);
    // Called by ProductBase's destructor under the lock: DestroyPal. The destructor reaches only
    // ProductBase's own operation; a derived class that overrides Shutdown calls it from its
    // own destructor.
    virtual void Shutdown();
    // CreatePal; when it succeeded CreateControlParams, PrepareProductLists and
    // CreateProductParams, each only after the previous one succeeded.
    virtual HRESULT CreateProductObjects(SharedLists& productLists, SharedLists& controlLists);
    // Sets ParameterMap and Hybrid (the defaults: empty, "KQ5170_S01_PAL").
    virtual HRESULT SetNames();
    // The system graph and the crossover graph, into Graphs.
    virtual HRESULT BuildGraphs();
    // Transducer tables to the PAL; nothing by default.
    virtual HRESULT ConfigurePalTransducers();
    // Source type and compression modelling of the PAL; nothing by default.
    virtual HRESULT ConfigurePalModel();
    // An empty group list by default.
    virtual HRESULT BuildParamGroups();
    // An empty text list by default.
    virtual HRESULT BuildChannelHeadings();
    // Creates and starts the PAL (see the generations above). The later generation returns S_OK
    // also when the PAL's Init failed; the product then answers PAL members with PROL text 0.
    virtual HRESULT CreatePal();
    // Called with the product lists before the product parameters; S_OK by default.
    virtual HRESULT PrepareProductLists(SharedLists& productLists);
    // ControllerInfo and IntParameters.
    virtual HRESULT CreateProductParams(SharedLists& productLists) = 0;
    // ExtParameters: SamplingRate, MS0PullUpDown, MS1PullUpDown (text lists 0, 1, 1).
    virtual HRESULT CreateControlParams(SharedLists& controlLists);
    // One row into IntParameters with Max replaced by max (Min lowered to it when larger),
    // unless a parameter of that name exists.
    virtual HRESULT AddParameter(const ParamDef2& row, std::int32_t max, SharedLists& lists);
    virtual void DestroyPal();

    // --- Hooks of the configuration members -------------------------------------------------
    // StoredConfig's ConfiguredWith := {1.1, 5.0} before it is handed to the PAL.
    virtual void SetProductConfig(pal::SystemConfig& config);
    // The graph evaluator of a kind: the PAL's CreateGraph.
    virtual HRESULT CreateGraphEvaluator(std::int32_t kind, std::unique_ptr<pal::GraphAdapter>& result);
    // The hybrid value handed to the PAL by the later generation.
    virtual std::int32_t HybridValue() const { return 1; }
    // Product parameters <-> record.
    virtual HRESULT ConfigFromParams(pal::SystemConfig& s) = 0;
    virtual HRESULT ParamsFromConfig(const pal::SystemConfig& s) = 0;
    // ClockSelect, PlatformValueA, PlatformValueB <-> SamplingRate, MS0PullUpDown, MS1PullUpDown.
    virtual HRESULT ControlConfigFromParams(pal::SystemConfig& s);
    virtual HRESULT ControlParamsFromConfig(const pal::SystemConfig& s);
    // The record a graph is prepared from: ConfigFromParams on s under the product's lock.
    virtual HRESULT GraphConfig(pal::SystemConfig& s);

    std::recursive_mutex& Lock() { return lock_; }
    FrameworkGeneration Generation() const { return generation_; }
    const std::u16string& Name() const { return name_; }
    // The PAL, or PROL text 0 when the product has none or it is not initialised.
    HRESULT RequirePal(pal::Pal*& result);

protected:
    ProductBase(FrameworkGeneration generation, prol::ProlVariant variant);
    virtual ~ProductBase();

    // Further interfaces of a derived class; null when it has none for riid.
    virtual void* QueryMore(REFIID riid) noexcept;

    // CreateControllerInfo ("KC7302", 5 memories), then the product table into IntParameters.
    HRESULT CreateProductParamsFrom(const ParamDef* rows, std::int32_t count, SharedLists& lists);

    FrameworkGeneration generation_;
    prol::ProlVariant variant_;
    std::u16string name_;
    std::u16string title_;
    std::u16string hybrid_ = u"KQ5170_S01_PAL";
    std::u16string parameterMap_;
    double maxOutput_ = 0.0;
    double maxGain_ = 0.0;
    vel::ComPtr<ICore> core_;
    vel::ComPtr<IParameters> intParameters_;
    vel::ComPtr<IParameters> extParameters_;
    vel::ComPtr<IControllerInfo> controllerInfo_;
    vel::ComPtr<IGraphs> graphs_;
    vel::ComPtr<IParamGroups> paramGroups_;
    vel::ComPtr<ITextList> channelHeadings_;
    std::unique_ptr<pal::Pal> pal_;
    pal::SystemConfig storedConfig_;
    std::int32_t hybridVal_ = 1;

private:
    std::recursive_mutex lock_;
    std::atomic<ULONG> refs_{0};
};

}  // namespace keel
