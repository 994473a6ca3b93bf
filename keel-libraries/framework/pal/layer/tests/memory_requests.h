// The request queue of a memory as plain values, for comparisons in tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "keel/keel.h"

namespace keel::test {

// One queued request reduced to plain fields. When filled by viewRequests, data comes through a
// 64-byte buffer and keeps the byte count that the memory reports.
struct RequestView {
    LONG address = 0;
    LONG subAddress = 0;
    bool absolute = false;
    std::vector<std::uint8_t> data;

    // Compares address, sub-address, absolute and the data length only.
    bool sameShape(const RequestView& o) const {
        // Byte values are ignored, so a request at the right place with the right length matches
        // whatever it holds. This lets the tests build their expectations with shapes(), which
        // zero-fills the data.
        return address == o.address && subAddress == o.subAddress && absolute == o.absolute &&
               data.size() == o.data.size();
    }
};

// Prints a request as {address, sub, abs|rel, N bytes}. expectShapes uses it to show which request
// differs.
inline std::ostream& operator<<(std::ostream& os, const RequestView& r) {
    return os << "{" << r.address << ", " << r.subAddress << ", " << (r.absolute ? "abs" : "rel") << ", "
              << r.data.size() << " bytes}";
}

// Returns an empty pointer when the memory does not answer to IMemory2, so callers must test the
// result before use; viewRequests does.
inline vel::ComPtr<IRequests> requestsOf(IMemory* memory) {
    vel::ComPtr<IRequests> requests;
    if (auto m2 = vel::ComPtr<IMemory>(memory).as<IMemory2>()) m2->get_Requests(requests.put());
    return requests;
}

// Walks the queue by index from 0 to Count-1 and keeps queue order, because expectShapes compares
// requests by position. A memory without a queue yields an empty vector.
inline std::vector<RequestView> viewRequests(IMemory* memory) {
    std::vector<RequestView> out;
    vel::ComPtr<IRequests> requests = requestsOf(memory);
    if (!requests) return out;
    LONG n = 0;
    requests->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        vel::ComPtr<IRequest> r;
        requests->get_Item(i, r.put());
        RequestView v;
        r->get_Address(&v.address);
        r->get_SubAddress(&v.subAddress);
        VARIANT_BOOL abs = VARIANT_FALSE;
        r->get_AbsoluteAddress(&abs);
        // Any value other than VARIANT_FALSE counts as absolute, not just VARIANT_TRUE.
        v.absolute = abs != VARIANT_FALSE;
        std::uint8_t bytes[64] = {};
        LONG actual = 0;
        r->GetData(64, bytes, &actual);
        v.data.assign(bytes, bytes + actual);
        out.push_back(std::move(v));
    }
    return out;
}

// A memory of the core holding the given requests (Type fResistor unless given).
inline vel::ComPtr<IMemory> memoryWith(ICore* core, const std::vector<RequestView>& requests,
                                       MemoryConstants type = fResistor) {
    vel::ComPtr<IMemory> memory;
    // The requests are added in vector order with the absolute flag mapped back to
    // VARIANT_TRUE/VARIANT_FALSE. viewRequests on the result lists them in that same order.
    core->CreateMemory(nullptr, nullptr, type, memory.put());
    vel::ComPtr<IRequests> queue = requestsOf(memory.get());
    for (const RequestView& r : requests)
        queue->AddRequest(r.address, r.subAddress, r.absolute ? VARIANT_TRUE : VARIANT_FALSE,
                          static_cast<LONG>(r.data.size()), r.data.data());
    return memory;
}

}  // namespace keel::test
