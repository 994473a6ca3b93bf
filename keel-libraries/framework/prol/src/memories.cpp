// Controller memories: building a memory from a configuration, the full read memory of a type,
// and decoding a read memory.
#include <algorithm>
#include <cstring>

#include "keel/chips/chip_models.h"
#include "keel/common/errors.h"
#include "keel/framework/param_defs.h"
#include "keel/pal/pal_errors.h"
#include "keel/prol/prol.h"
#include "prol_texts.h"

namespace keel::prol {
namespace {

// Address of a block request for a location; 0 when the location does not take the block.
LONG writeAddress(LocationConstants location, bool romOnly) {
    // Blocks marked romOnly are never sent to registers: they get 0 for fRegisters and address 1
    // for fROMandRegisters.
    switch (location) {
        case fROM: return 1;
        case fRegisters: return romOnly ? 0 : 2;
        case fROMandRegisters: return romOnly ? 1 : 3;
        default: return 0;
    }
}

// Resistor memories use non-absolute requests; every other type is absolute.
VARIANT_BOOL absoluteFor(MemoryConstants type) { return type != fResistor ? VARIANT_TRUE : VARIANT_FALSE; }

// Fails with the As error if the memory does not expose IMemory2.
HRESULT requestsOf(IMemory* memory, vel::ComPtr<IRequests>& requests) {
    vel::ComPtr<IMemory2> m2;
    if (HRESULT hr = vel::ComPtr<IMemory>(memory).As(&m2); FAILED(hr)) return hr;
    return m2->get_Requests(requests.put());
}

}  // namespace

HRESULT Prol::NewMemory(MemoryConstants type, IMemory** result) {
    // Accepts types fResistor through fScratch.
    if (type < fResistor || type > fScratch) return KEEL_E_INVALIDCALL;
    const ValueParamDef* rows = nullptr;
    std::int32_t count = 0;
    // Resistor and control memories take their parameter definitions from the KC7302 descriptors 0
    // and 4; other types get an empty table.
    if (type == fResistor || type == fControl) {
        chips::MemoryDescriptor d;
        const std::int16_t memory = type == fResistor ? 0 : 4;
        if (HRESULT hr = chips::GetMemoryDescriptor(chips::ChipModel::KC7302, memory, 1, &d); FAILED(hr)) return hr;
        rows = d.definitions;
        count = d.count;
    }
    vel::ComPtr<IParameters> params;
    if (HRESULT hr = CreateParamsFromTable(core_.get(), rows, count, params.put()); FAILED(hr)) return hr;
    return core_->CreateMemory(controllerInfo_.get(), params.get(), type, result);
}

// Decides whether a block must be written by comparing it with request index of the old memory. A
// length below 1 is never needed. With no old requests, the block is always needed.
HRESULT Prol::BlockNeeded(int block, int index, const std::uint8_t* data, int n, IRequests* newRequests,
                          IRequests* oldRequests, bool& needed) {
    needed = false;
    if (n < 1) return S_OK;
    if (!oldRequests) {
        needed = true;
        return S_OK;
    }
    // Records the new data at sub-address 2·block before comparing, so the refreshed baseline
    // holds every encoded block even when it is unchanged.
    if (HRESULT hr = newRequests->AddRequest(0, 2 * block, VARIANT_FALSE, n, data); FAILED(hr)) return hr;
    vel::ComPtr<IRequest> old;
    if (FAILED(oldRequests->get_Item(index, old.put())) || !old) {
        needed = true;
        return S_OK;
    }
    LONG sub = 0;
    std::uint8_t bytes[kBlockBytes] = {};
    LONG actual = 0;
    // The block is needed if the old request cannot be read, belongs to another block, holds fewer
    // than n bytes, or differs.
    if (FAILED(old->get_SubAddress(&sub)) || sub / 2 != block ||
        FAILED(old->GetData(std::min(n, kBlockBytes), bytes, &actual)) || actual < n ||
        std::memcmp(bytes, data, static_cast<size_t>(n)) != 0)
        needed = true;
    return S_OK;
}

// With since set, the result starts as a plain copy of *since and receives only changed blocks.
// *since is then replaced by a refreshed copy whose requests are cleared and refilled with current
// data, to act as the next baseline. The caller's old *since is released. Without since, a fresh
// memory receives every encoded block.
HRESULT Prol::BuildMemory(LocationConstants location, MemoryConstants type, IMemory** since, pal::ChipConfig& c,
                          IMemory** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!initialized_) return pal::ReportProlError(text::kNotInitialized);
    if (type == fScratch) return pal::ReportProlError(text::kScratchType);
    // fScratch is rejected above with its own error; the upper bound here is fStorage.
    if (type < fResistor || type > fStorage) return KEEL_E_INVALIDCALL;

    IMemory* sinceMemory = since ? *since : nullptr;
    vel::ComPtr<IMemory> memory;
    if (sinceMemory) {
        vel::ComPtr<IMemory2> s2;
        if (HRESULT hr = vel::ComPtr<IMemory>(sinceMemory).As(&s2); FAILED(hr)) return hr;
        if (HRESULT hr = s2->Copy(VARIANT_FALSE, memory.put()); FAILED(hr)) return hr;
    } else if (HRESULT hr = NewMemory(type, memory.put()); FAILED(hr)) {
        return hr;
    }

    // Only resistor memories recompute and validate c before encoding.
    if (type == fResistor) {
        if (HRESULT hr = RecomputeDerived(false, c); FAILED(hr)) return hr;
        if (HRESULT hr = ValidateChipConfig(c); FAILED(hr)) return hr;
    }

    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = requestsOf(memory.get(), requests); FAILED(hr)) return hr;

    vel::ComPtr<IRequests> oldRequests;
    vel::ComPtr<IMemory> refreshed;
    vel::ComPtr<IRequests> newRequests;
    if (sinceMemory) {
        if (HRESULT hr = requestsOf(sinceMemory, oldRequests); FAILED(hr)) return hr;
        vel::ComPtr<IMemory2> s2;
        if (HRESULT hr = vel::ComPtr<IMemory>(sinceMemory).As(&s2); FAILED(hr)) return hr;
        if (HRESULT hr = s2->Copy(VARIANT_TRUE, refreshed.put()); FAILED(hr)) return hr;
        if (HRESULT hr = requestsOf(refreshed.get(), newRequests); FAILED(hr)) return hr;
        // Cleared so BlockNeeded refills it block by block.
        if (HRESULT hr = newRequests->Clear(); FAILED(hr)) return hr;
    }

    int index = 0;
    const VARIANT_BOOL absolute = absoluteFor(type);
    for (const BlockInfo& row : BlocksOfType(type)) {
        std::uint8_t data[kBlockBytes] = {};
        const bool encoded = EncodeBlock(row.block, c, data);
        bool needed = false;
        // A block that fails to encode passes length 0 and is never written, but index still
        // advances.
        if (HRESULT hr = BlockNeeded(row.block, index++, data, encoded ? kBlockBytes : 0, newRequests.get(),
                                     oldRequests.get(), needed);
            FAILED(hr))
            return hr;
        const LONG address = writeAddress(location, row.romOnly);
        // Needed blocks are still skipped when writeAddress gives 0 for this location.
        if (needed && address != 0)
            if (HRESULT hr = requests->AddRequest(address, 2 * row.block, absolute, kBlockBytes, data); FAILED(hr))
                return hr;
    }

    // Reserved pages are written from c.Scratch as non-absolute requests to address 1, and only
    // for locations that include ROM.
    if (type == fResistor) {
        for (std::int32_t page : reservedPages_) {
            bool needed = false;
            if (HRESULT hr = BlockNeeded(page, index++, c.Scratch[page], kBlockBytes, newRequests.get(),
                                         oldRequests.get(), needed);
                FAILED(hr))
                return hr;
            if (needed && (location == fROM || location == fROMandRegisters))
                if (HRESULT hr = requests->AddRequest(1, 2 * page, VARIANT_FALSE, kBlockBytes, c.Scratch[page]);
                    FAILED(hr))
                    return hr;
        }
    }

    // *since is swapped only after every step has succeeded. Any early return leaves it untouched,
    // and the ComPtr releases refreshed.
    if (sinceMemory) {
        (*since)->Release();
        *since = refreshed.detach();
    }
    *result = memory.detach();
    return S_OK;
}

// Builds read requests with length 0 and no data, one per block of the type. Resistor memories use
// address 1 plus the reserved pages; other types use 33, and scratch adds absolute requests for
// each scratch_ page.
HRESULT Prol::GetFull(MemoryConstants type, IMemory** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!initialized_) return pal::ReportProlError(text::kNotInitialized);
    vel::ComPtr<IMemory> memory;
    if (HRESULT hr = NewMemory(type, memory.put()); FAILED(hr)) return hr;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = requestsOf(memory.get(), requests); FAILED(hr)) return hr;

    const LONG address = type == fResistor ? 1 : 33;
    const VARIANT_BOOL absolute = absoluteFor(type);
    for (const BlockInfo& row : BlocksOfType(type))
        if (HRESULT hr = requests->AddRequest(address, 2 * row.block, absolute, 0, nullptr); FAILED(hr)) return hr;
    if (type == fResistor)
        for (std::int32_t page : reservedPages_)
            if (HRESULT hr = requests->AddRequest(1, 2 * page, VARIANT_FALSE, 0, nullptr); FAILED(hr)) return hr;
    if (type == fScratch)
        for (const ScratchEntry& e : scratch_)
            if (HRESULT hr = requests->AddRequest(33, 2 * e.page, VARIANT_TRUE, 0, nullptr); FAILED(hr)) return hr;
    *result = memory.detach();
    return S_OK;
}

// Decodes into a copy of state_, which is committed only when every block of the type marked
// needsData shows as received in c. c itself is changed even when the call fails.
HRESULT Prol::DecodeMemory(IMemory* mem, MemoryConstants type, pal::ChipConfig& c) {
    if (!initialized_) return pal::ReportProlError(text::kNotInitialized);
    if (!mem) return E_POINTER;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = requestsOf(mem, requests); FAILED(hr)) return hr;
    LONG count = 0;
    if (HRESULT hr = requests->get_Count(&count); FAILED(hr)) return hr;

    PlatformState state = state_;
    for (LONG i = 0; i < count; ++i) {
        vel::ComPtr<IRequest> request;
        if (HRESULT hr = requests->get_Item(i, request.put()); FAILED(hr)) return hr;
        LONG sub = 0;
        if (HRESULT hr = request->get_SubAddress(&sub); FAILED(hr)) return hr;
        std::uint8_t data[kBlockBytes] = {};
        LONG actual = 0;
        if (HRESULT hr = request->GetData(kBlockBytes, data, &actual); FAILED(hr)) return hr;
        // Requests with fewer than kBlockBytes bytes or a negative sub-address are skipped.
        if (actual < kBlockBytes || sub < 0) continue;
        const int block = static_cast<int>(sub / 2);
        // Only blocks 0 through 63 are decoded and copied.
        if (block > 63) continue;
        prol::DecodeBlock(block, c, state, variant_, data);
        // Keeps the raw bytes so BuildMemory can write reserved pages back from c.Scratch.
        std::memcpy(c.Scratch[block], data, kBlockBytes);
    }
    for (const BlockInfo& row : BlocksOfType(type))
        if (row.needsData && !c.BlockReceived[row.block]) return pal::ReportProlError(text::kNotEnoughData);
    state_ = state;
    return S_OK;
}

}  // namespace keel::prol
