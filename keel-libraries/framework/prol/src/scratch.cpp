// Scratch memory: the product's own data in free pages of the chip.
#include <algorithm>
#include <cstring>
#include <vector>

#include "keel/pal/pal_errors.h"
#include "keel/prol/prol.h"
#include "prol_texts.h"
#include "safe_arrays.h"
#include "vel/com/errorinfo.h"

namespace keel::prol {

// Splits length bytes into one entry per page. pages must hold at least ceil(length / kBlockBytes)
// entries. A negative length counts as 0.
HRESULT Prol::InitScratch(LONG length, int count, const std::int32_t* pages) {
    if (count > 0 && !pages) return E_POINTER;
    const LONG bytes = std::max<LONG>(length, 0);
    // The product is computed in 64 bits so a large count cannot overflow.
    if (static_cast<std::int64_t>(count) * kBlockBytes < bytes) return pal::ReportProlError(text::kScratchSpace);
    return vel::safecall(E_OUTOFMEMORY, [&] {
        std::vector<ScratchEntry> entries;
        // For example, 2.5 pages of data gives two full entries plus a half-size entry in
        // TwoProductConfig. Other variants round up to three full entries.
        if (variant_ == ProlVariant::TwoProductConfig) {
            const LONG whole = bytes / kBlockBytes;
            for (LONG i = 0; i < whole; ++i) entries.push_back({kBlockBytes, pages[i]});
            if (bytes % kBlockBytes) entries.push_back({static_cast<std::int32_t>(bytes % kBlockBytes), pages[whole]});
        } else {
            const LONG n = (bytes + kBlockBytes - 1) / kBlockBytes;
            for (LONG i = 0; i < n; ++i) entries.push_back({kBlockBytes, pages[i]});
        }
        // The list is built aside and swapped in last, so if building fails, the previous scratch_
        // remains.
        scratch_.swap(entries);
        scratchInitialized_ = true;
    });
}

// Builds a scratch IMemory holding one write request per entry, in order, until n bytes are used.
// Entry i takes its data from offset kBlockBytes * i.
HRESULT Prol::ScratchArrayToMemory(LONG n, const std::uint8_t* data, IMemory** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!initialized_) return pal::ReportProlError(text::kNotInitialized);
    if (!scratchInitialized_) return pal::ReportProlError(text::kScratchNotInitialized);
    if (n > 0 && !data) return E_POINTER;
    vel::ComPtr<IMemory> memory;
    if (HRESULT hr = NewMemory(fScratch, memory.put()); FAILED(hr)) return hr;
    vel::ComPtr<IMemory2> m2;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = memory.As(&m2); FAILED(hr)) return hr;
    if (HRESULT hr = m2->get_Requests(requests.put()); FAILED(hr)) return hr;

    LONG remaining = std::max<LONG>(n, 0);
    for (size_t i = 0; i < scratch_.size() && remaining > 0; ++i) {
        const ScratchEntry& e = scratch_[i];
        std::uint8_t bytes[kBlockBytes] = {};
        const LONG size = std::clamp<LONG>(e.size, 0, kBlockBytes);
        // Copies at most the bytes that remain. The rest of the buffer stays zero, but the request
        // still carries the entry's full size.
        std::memcpy(bytes, data + kBlockBytes * i, static_cast<size_t>(std::min(size, remaining)));
        // The sub-address is twice the page number; MemoryToScratchArray divides by 2 to match it
        // back.
        if (HRESULT hr = requests->AddRequest(1, 2 * e.page, VARIANT_TRUE, size, bytes); FAILED(hr)) return hr;
        remaining -= size;
    }
    *result = memory.detach();
    return S_OK;
}

// Matches each request in mem to entries by page and copies entry i's data to offset kBlockBytes *
// i. Every entry with a positive size must be matched by some request, otherwise the result is
// kNotEnoughData. actual is the sum of the bytes copied per entry.
HRESULT Prol::MemoryToScratchArray(IMemory* mem, LONG max, std::uint8_t* data, LONG* actual) {
    if (!actual) return E_POINTER;
    if (!scratchInitialized_) return pal::ReportProlError(text::kScratchNotInitialized);
    if (!mem) return E_POINTER;
    if (max > 0 && !data) return E_POINTER;
    *actual = 0;
    const LONG limit = std::max<LONG>(max, 0);
    // A block is read only if it ends within limit rounded up to whole blocks. For example, with
    // limit at 1.5 blocks the rounded value is 2 blocks: entry 1 is read, but only its first half
    // block is copied.
    const LONG rounded = (limit + kBlockBytes - 1) / kBlockBytes * kBlockBytes;

    vel::ComPtr<IMemory2> m2;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = vel::ComPtr<IMemory>(mem).As(&m2); FAILED(hr)) return hr;
    if (HRESULT hr = m2->get_Requests(requests.put()); FAILED(hr)) return hr;
    LONG count = 0;
    if (HRESULT hr = requests->get_Count(&count); FAILED(hr)) return hr;

    std::vector<bool> matched(scratch_.size(), false);
    // Assigned rather than added, so a repeated request overwrites the same slot.
    std::vector<LONG> copied(scratch_.size(), 0);  // a page named twice counts once
    for (LONG r = 0; r < count; ++r) {
        vel::ComPtr<IRequest> request;
        if (HRESULT hr = requests->get_Item(r, request.put()); FAILED(hr)) return hr;
        LONG sub = 0;
        if (HRESULT hr = request->get_SubAddress(&sub); FAILED(hr)) return hr;
        for (size_t i = 0; i < scratch_.size(); ++i) {
            if (scratch_[i].page != sub / 2) continue;
            matched[i] = true;
            const LONG at = static_cast<LONG>(kBlockBytes * i);
            // A skipped entry still counts as matched for the check below.
            if (at + kBlockBytes > rounded) continue;
            std::uint8_t bytes[kBlockBytes] = {};
            LONG got = 0;
            if (HRESULT hr = request->GetData(kBlockBytes, bytes, &got); FAILED(hr)) return hr;
            // Only the caller's bytes are written, even where Max was rounded up.
            const LONG n = std::min<LONG>(kBlockBytes, limit - at);
            if (n > 0) {
                std::memcpy(data + at, bytes, static_cast<size_t>(n));
                copied[i] = n;
            }
        }
    }
    for (size_t i = 0; i < scratch_.size(); ++i)
        if (scratch_[i].size > 0 && !matched[i]) return pal::ReportProlError(text::kNotEnoughData);
    for (LONG n : copied) *actual += n;
    return S_OK;
}

HRESULT Prol::ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** result) {
    // A null or empty array reaches ScratchArrayToMemory as a count of 0 with null data.
    return UseSafeArray<std::uint8_t>(data, n, [&](const std::uint8_t* bytes, LONG count) {
        return ScratchArrayToMemory(count, bytes, result);
    });
}

HRESULT Prol::MemoryToScratchArraySafe(IMemory* mem, LONG max, SAFEARRAY** data) {
    // Sizes the array to whole blocks. FillSafeArray then shrinks it to the bytes actually copied.
    const LONG rounded = (std::max<LONG>(max, 0) + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    return FillSafeArray<std::uint8_t>(VT_UI1, rounded, data, [&](std::uint8_t* bytes, LONG n, LONG* actual) {
        return MemoryToScratchArray(mem, n, bytes, actual);
    });
}

}  // namespace keel::prol
