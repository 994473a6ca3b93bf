/*
 * Specializes AlderProduct for a product whose resistor memory is eight trimmers, each 0..15, held
 * in the first eight int parameters. CreatePal seeds storedConfig_ from the field defaults.
 * GraphConfig refreshes storedConfig_ from the parameters and hands it to graphs. Reading a
 * resistor memory builds a fresh trimmer set from intParameters_ and passes it to the core.
 * Writing one either lets the pal decode a memory that carries requests, replacing storedConfig_,
 * or copies the trimmer values back into the parameters, clamped.
 */
#include "keel/library/field_product.h"

#include <algorithm>

#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"

namespace keel {
namespace {

// The trimmer parameters of a memory, in the order of the product's eight parameters.
const ValueParamDef kTrimmerParams[8] = {
    {u"R1", 0, 15, 0, fData, 0, nullptr, u""}, {u"R2", 0, 15, 0, fData, 0, nullptr, u""},
    {u"R3", 0, 15, 0, fData, 0, nullptr, u""}, {u"R4", 0, 15, 0, fData, 0, nullptr, u""},
    {u"R5", 0, 15, 0, fData, 0, nullptr, u""}, {u"R6", 0, 15, 0, fData, 0, nullptr, u""},
    {u"R7", 0, 15, 0, fData, 0, nullptr, u""}, {u"R8", 0, 15, 0, fData, 0, nullptr, u""},
};

// Returns how many requests the memory carries. It returns 0 when the memory lacks IMemory2 or has
// no request collection; get_Count's result is not checked, so n stays 0 if that call fails.
LONG requestCount(IMemory* mem) {
    vel::ComPtr<IMemory2> m2;
    vel::ComPtr<IRequests> requests;
    LONG n = 0;
    if (FAILED(mem->QueryInterface(IMemory2::iid, m2.putVoid())) || !m2) return 0;
    if (FAILED(m2->get_Requests(requests.put())) || !requests) return 0;
    requests->get_Count(&n);
    return n;
}

}  // namespace

FieldProduct::FieldProduct(const AlderProductData& data) : AlderProduct(data) {}

HRESULT FieldProduct::CreatePal() {
    const HRESULT hr = AlderProduct::CreatePal();
    // Runs after the base call, so field defaults, when present, overwrite whatever the base left
    // in storedConfig_; the base result is still returned.
    if (data_.fieldDefaults) storedConfig_ = *data_.fieldDefaults;
    return hr;
}

pal::SystemConfig FieldProduct::StoredConfig() {
    std::lock_guard guard(Lock());
    return storedConfig_;
}

HRESULT FieldProduct::GraphConfig(pal::SystemConfig& s) {
    std::lock_guard guard(Lock());
    // storedConfig_ is refreshed from the current parameters under the lock before it is copied
    // out; on failure s is left untouched.
    if (HRESULT hr = ConfigFromParams(storedConfig_); FAILED(hr)) return hr;
    s = storedConfig_;
    return S_OK;
}

HRESULT FieldProduct::NumberOfMemories(SHORT* result) noexcept {
    if (!result) return E_POINTER;
    *result = data_.fieldMemories;
    return S_OK;
}

HRESULT FieldProduct::GetControllerMemoryEx(LocationConstants, MemoryConstants Type, IMemory**,
                                            IMemory** result) noexcept {
    return vel::safecall([&]() -> HRESULT {
        if (!result) return E_POINTER;
        *result = nullptr;
        // Only resistor memories are supported here; the location and since arguments are ignored.
        if (Type != fResistor) return E_INVALIDARG;
        std::lock_guard guard(Lock());
        vel::ComPtr<IParameters> trimmers;
        if (HRESULT hr = CreateParamsFromTable(core_.get(), kTrimmerParams, 8, trimmers.put()); FAILED(hr)) return hr;
        // Copies the first eight int parameters by position into R1..R8, so their order must match
        // kTrimmerParams.
        for (std::int32_t i = 0; i < 8; ++i)
            SetParamValueByIndex(trimmers.get(), i, GetParamValueByIndex(intParameters_.get(), i));
        return core_->CreateMemory(controllerInfo_.get(), trimmers.get(), fResistor, result);
    });
}

HRESULT FieldProduct::SetControllerMemoryEx(IMemory* mem) noexcept {
    return vel::safecall([&]() -> HRESULT {
        if (!mem) return E_POINTER;
        std::lock_guard guard(Lock());
        MemoryConstants type = fResistor;
        if (HRESULT hr = mem->get_Type(&type); FAILED(hr)) return hr;
        // A memory with requests goes through the pal decoder, starting from storedConfig_. Only a
        // resistor memory writes the decoded result back; other types are decoded and discarded.
        if (requestCount(mem) > 0) {
            pal::Pal* pal = nullptr;
            if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
            pal::SystemConfig decoded = storedConfig_;
            if (HRESULT hr = pal->SetControllerMemoryEx(mem, decoded); FAILED(hr)) return hr;
            if (type == fResistor) storedConfig_ = decoded;
            return S_OK;
        }
        // Without requests, only resistor memories carry trimmer values; other types are accepted
        // and ignored.
        if (type != fResistor) return S_OK;
        vel::ComPtr<IParameters> values;
        if (HRESULT hr = mem->get_Parameters(values.put()); FAILED(hr)) return hr;
        // All eight trimmer names must exist, otherwise the memory is rejected before any
        // parameter changes.
        if (!values || FAILED(ParamsExist(kTrimmerParams, values.get(), 8))) return E_INVALIDARG;
        // A trimmer holds 0..15; a parameter takes at most its own Max.
        for (std::int32_t i = 0; i < 8; ++i) {
            const std::int32_t v = GetParamValueByName(values.get(), kTrimmerParams[i].Name);
            // Example: R3 reads 14 and data_.params[2].Max is 10, so parameter 2 becomes 10. A
            // negative value becomes 0, and an index past data_.params is limited to 15.
            const std::int32_t max = i < static_cast<std::int32_t>(data_.params.size()) ? data_.params[i].Max : 15;
            SetParamValueByIndex(intParameters_.get(), i, std::clamp(v, 0, max));
        }
        return S_OK;
    });
}

}  // namespace keel
