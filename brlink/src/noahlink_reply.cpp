#include "brlink/noahlink_reply.h"

#include <algorithm>
#include <cstring>

namespace brlink {

int DecodeNoahlinkReply(SAFEARRAY* reply, int wanted, NoahlinkReplyMode mode, uint8_t* out) {
    if (!reply || SafeArrayGetDim(reply) != 1 || SafeArrayGetElemsize(reply) != 1) return -1;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(reply, 1, &lower)) || FAILED(SafeArrayGetUBound(reply, 1, &upper))) return -1;
    const int64_t elements = int64_t(upper) - lower + 1;
    if (elements <= 2) return -1;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(reply, &data))) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int64_t length = bytes[1];
    int copied = -1;
    if (elements >= length + 3) {
        const int64_t available = mode == NoahlinkReplyMode::Normal ? length : elements - 3;
        copied = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(wanted, available), 0, INT32_MAX));
        if (copied > 0) std::memcpy(out, bytes + 3, static_cast<size_t>(copied));
    }
    SafeArrayUnaccessData(reply);
    return copied;
}

}  // namespace brlink
