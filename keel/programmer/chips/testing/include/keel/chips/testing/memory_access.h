// Test access to Memory objects: requests, their data, parameters by name.
#pragma once

#include <cstdint>
#include <vector>

#include "keel/data.h"
#include "keel/framework/param_defs.h"

namespace keel::testing {

// Returns an empty pointer when the memory does not expose IMemory2. AddRequest and RequestData
// use the result without a check, so they need a memory that does.
inline vel::ComPtr<IRequests> RequestsOf(IMemory* memory) {
    vel::ComPtr<IMemory2> m2;
    memory->QueryInterface(IMemory2::iid, m2.putVoid());
    vel::ComPtr<IRequests> requests;
    if (m2) m2->get_Requests(requests.put());
    return requests;
}

// absolute is passed as VARIANT_TRUE or VARIANT_FALSE, and the byte count comes from the vector's
// size.
inline void AddRequest(IMemory* memory, LONG address, LONG subAddress, bool absolute, std::vector<uint8_t> data) {
    RequestsOf(memory)->AddRequest(address, subAddress, absolute ? VARIANT_TRUE : VARIANT_FALSE,
                                   static_cast<LONG>(data.size()), data.data());
}

// Reads into a 256-byte buffer and trims it to the count GetData reports. A missing item leaves
// the count at 0, so the result is an empty vector.
inline std::vector<uint8_t> RequestData(IMemory* memory, LONG index) {
    vel::ComPtr<IRequest> r;
    RequestsOf(memory)->get_Item(index, r.put());
    std::vector<uint8_t> out(256);
    LONG n = 0;
    if (r) r->GetData(static_cast<LONG>(out.size()), out.data(), &n);
    out.resize(static_cast<size_t>(n));
    return out;
}

inline vel::ComPtr<IParameters> ParametersOf(IMemory* memory) {
    vel::ComPtr<IParameters> p;
    memory->get_Parameters(p.put());
    return p;
}

// Looks the parameter up by name in the memory's parameter set.
inline int32_t ParamOf(IMemory* memory, const char16_t* name) {
    return GetParamValueByName(ParametersOf(memory).get(), name);
}

inline void SetParamValue(IMemory* memory, const char16_t* name, int32_t value) {
    SetParamValueByName(ParametersOf(memory).get(), name, value);
}

// A byte pattern: first, first + step, ... (mod 256).
inline std::vector<uint8_t> Pattern(size_t n, uint8_t first, uint8_t step = 1) {
    std::vector<uint8_t> out(n);
    // The sum wraps at 256; for example, Pattern(3, 0xFE) gives FE, FF, 00.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i * step);
    return out;
}

}  // namespace keel::testing
