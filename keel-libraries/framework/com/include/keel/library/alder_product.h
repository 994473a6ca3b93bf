// AlderProduct: the product class of the Alder platform, a ProductBase that also answers
// IAlderProduct..IAlderProduct8 up to its product's level. It programs the chip's base
// configuration and look-up tables, supports trimmers, mute, the low-battery option, the number
// of memories and the field-product pairing. Device access goes through the caller's
// programmer: an empty memory from GetEmpty, its requests filled, then Write or Burn.
//
// Everything product-specific comes from the product's AlderProductData: parameter table,
// mapping rows (ConfigFromParams / ParamsFromConfig), configuration descriptor, look-up-table
// records, PROL tables, transducers, groups and channel headings.
//
// The COM members are the hooks a derived product overrides (FieldProduct does). Members that
// need the configuration descriptor answer E_NOTIMPL when the product has none.
#pragma once

#include <array>

#include "keel/library/alder_product_data.h"
#include "keel/library/product_base.h"
#include "keel/mapping/config_map.h"

namespace keel {

class AlderProduct : public ProductBase, public IAlderProduct8 {
public:
    explicit AlderProduct(const AlderProductData& data);

    // IUnknown, one final overrider for both bases.
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override { return ProductBase::QueryInterface(riid, ppv); }
    ULONG AddRef() noexcept override { return ProductBase::AddRef(); }
    ULONG Release() noexcept override { return ProductBase::Release(); }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) noexcept override;

    // IAlderProduct
    HRESULT InTrimmerMode(VARIANT_BOOL* result) noexcept override;
    // Under the product's lock: a default record filled by ConfigFromParams, then the PAL.
    HRESULT GetLUTValues(LONG pid, LONG Max, LONG* data, LONG* actual) noexcept override;
    HRESULT GetLUTValuesSafe(LONG pid, LONG Max, SAFEARRAY** data) noexcept override;
    HRESULT GetLUTDims(LONG pid, LONG Max, LONG* data, LONG* actual) noexcept override;
    HRESULT GetLUTDimsSafe(LONG pid, LONG Max, SAFEARRAY** data) noexcept override;
    // ProgramConfiguration with the product's descriptor.
    HRESULT ProgramBaseConfig(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) noexcept override;
    // Only in trimmer mode, which the products never enter: S_OK otherwise.
    HRESULT ProgramTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) noexcept override;
    HRESULT IsFieldProduct(VARIANT_BOOL* result) noexcept override;
    HRESULT OtherLibraryID(SHORT* result) noexcept override;
    HRESULT OtherProductID(SHORT* result) noexcept override;
    // IAlderProduct2
    HRESULT ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG Max, INT* data, LONG* actual) noexcept override;
    HRESULT ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) noexcept override;
    // IAlderProduct3
    HRESULT ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readvalues) noexcept override;
    // The descriptor's memories (Platform value 19 plus 1).
    HRESULT NumberOfMemories(SHORT* result) noexcept override;
    // IAlderProduct4: one request {26, 43 (mute) or 42, absolute, no data}, written.
    HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) noexcept override;
    // IAlderProduct5: the look-up tables of memory memno, burnt when there are any.
    HRESULT BurnMemSpecificLUT(IProgrammer2* prg, EarConstants ear, SHORT memno, VARIANT_BOOL verify) noexcept override;
    // IAlderProduct6
    HRESULT VBatEnable(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablevbat) noexcept override;
    HRESULT IsVBatEnabled(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* result) noexcept override;
    HRESULT VBatIDExists(VARIANT_BOOL* result) noexcept override;
    HRESULT ConfiguredWithLibID(LONG* result) noexcept override;
    HRESULT ConfiguredWithProdID(LONG* result) noexcept override;
    HRESULT ConfiguredWithManID(LONG* result) noexcept override;
    HRESULT SetConfiguredWithParams(LONG libid, LONG prodid, LONG mid) noexcept override;
    // IAlderProduct7
    HRESULT get_HybridVal(INT* result) noexcept override;
    // IAlderProduct8: E_NOTIMPL in trimmer mode or with a paired product.
    HRESULT GetMaxNumMemories(IProgrammer2* prg, EarConstants ear, LONG* result) noexcept override;
    HRESULT SetMaxNumMemories(IProgrammer2* prg, EarConstants ear, LONG nmems) noexcept override;

    const AlderProductData& Data() const { return data_; }
    const mapping::ConfigMap& Map() const { return map_; }

    // --- Hooks of the Alder platform ----------------------------------------------------------
    // Burns the base configuration with its look-up tables, program words and trimmer words
    // (under the product's lock); the first failure ends it, so nothing is burnt after one.
    virtual HRESULT ProgramConfiguration(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify,
                                         const prol::ConfigDescriptor& d);
    // Adds the look-up-table blocks whose record key is key (-1: the base configuration) to
    // requests; the kept parameters get their values back on every path.
    virtual HRESULT BuildTrimmerLuts(const prol::ConfigDescriptor& d, IRequests* requests, std::int32_t low,
                                     std::int32_t high, std::int32_t key);
    // Eight entries: the trimmer-compatible parameters in collection order (at most eight).
    virtual HRESULT TrimmerAssignmentTable(std::array<prol::TrimmerAssignment, 8>& table);

protected:
    ~AlderProduct() override;

    void* QueryMore(REFIID riid) noexcept override;

    HRESULT SetNames() override;
    HRESULT CreatePal() override;
    HRESULT CreateProductParams(SharedLists& productLists) override;
    HRESULT ConfigurePalTransducers() override;
    HRESULT ConfigurePalModel() override;
    HRESULT BuildParamGroups() override;
    HRESULT BuildChannelHeadings() override;
    HRESULT ConfigFromParams(pal::SystemConfig& s) override;
    HRESULT ParamsFromConfig(const pal::SystemConfig& s) override;

    // Whether InTrimmerMode answers true.
    bool TrimmerMode();
    // The descriptor, or E_NOTIMPL.
    HRESULT RequireDescriptor(const prol::ConfigDescriptor*& d) const;
    // Descriptor and PAL for the memory-count members: E_NOTIMPL in trimmer mode or with a paired
    // product.
    HRESULT RequireMemoryCount(const prol::ConfigDescriptor*& d, pal::Pal*& pal);
    // Under the product's lock: call(PAL, a default record filled by ConfigFromParams).
    template <class Call>
    HRESULT WithCurrentConfig(Call&& call);
    // The look-up-table record of an id (null when the library has none).
    const LutRecord* FindLutRecord(std::int32_t id) const;

    const AlderProductData& data_;
    mapping::ConfigMap map_;
};

}  // namespace keel
