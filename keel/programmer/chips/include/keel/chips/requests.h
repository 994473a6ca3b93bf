// One request of a Memory's queue as the controller models read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "keel/data.h"

namespace keel::chips {

// The most data bytes any model takes from a request.
inline constexpr size_t kMaxRequestData = 64;

struct RequestView {
    vel::ComPtr<IRequest> request;
    LONG address = 0;
    LONG subAddress = 0;
    bool absolute = false;
    std::array<uint8_t, kMaxRequestData> data{};  // zeros beyond n
    size_t n = 0;                                 // bytes the request carries, at most the limit
};

// Reads request `index` of the queue, taking at most `limit` (<= kMaxRequestData) data bytes.
HRESULT LoadRequest(IRequests* requests, LONG index, size_t limit, RequestView& view) noexcept;

}  // namespace keel::chips
