// Reply vectors of the NOAHlink server are outside input: a server may hand back any array. The
// input shapes one array and a wanted count; decoding it in both modes never reads outside the
// array (its data are allocated to size, so a sanitizer sees any overrun), never copies more than
// wanted or than the array holds past its header, and copies the payload bytes as they stand.
//
// Input: dimensions (1 + byte % 3), element type (byte % 3: 1-byte, 2-byte, 4-byte), lower bound
// (signed byte), element count (two bytes, little endian, at most 599), length byte L, wanted
// count (two bytes, signed, little endian), then the payload from element 3 on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brlink/noahlink_reply.h"
#include "vel/com/variant.h"

namespace {

constexpr size_t kHeader = 8;

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const UINT dims = 1 + data[0] % 3;
    const VARTYPE types[3] = {VT_UI1, VT_I2, VT_I4};
    const VARTYPE vt = types[data[1] % 3];
    const LONG lower = static_cast<int8_t>(data[2]);
    const ULONG count = (data[3] | data[4] << 8) % 600;
    const uint8_t length = data[5];
    const int wanted = static_cast<int16_t>(data[6] | data[7] << 8);
    const uint8_t* payload = data + kHeader;
    const size_t payloadSize = size - kHeader;

    SAFEARRAYBOUND bounds[3] = {{count, lower}, {1, 0}, {1, 0}};
    SAFEARRAY* reply = SafeArrayCreate(vt, dims, bounds);
    if (!reply) return 0;
    // The bytes as the server would lay them out: 0, L, 0, payload.
    const size_t bytes = static_cast<size_t>(count) * SafeArrayGetElemsize(reply);
    std::vector<uint8_t> image(bytes, 0);
    if (bytes > 1) image[1] = length;
    for (size_t i = 3; i < bytes && i - 3 < payloadSize; ++i) image[i] = payload[i - 3];
    if (bytes) std::memcpy(reply->pvData, image.data(), bytes);

    for (brlink::NoahlinkReplyMode mode : {brlink::NoahlinkReplyMode::Normal, brlink::NoahlinkReplyMode::Block}) {
        // Exactly the room asked for.
        std::vector<uint8_t> out(wanted > 0 ? static_cast<size_t>(wanted) : 0);
        const int copied = brlink::DecodeNoahlinkReply(reply, wanted, mode, out.data());
        const bool valid = dims == 1 && vt == VT_UI1 && count > 2 && count >= length + 3u;
        if (copied < 0) {
            check(!valid);
            continue;
        }
        check(valid);
        check(copied <= std::max(wanted, 0) && static_cast<ULONG>(copied) <= count - 3);
        if (mode == brlink::NoahlinkReplyMode::Normal) check(copied <= length);
        check(copied == 0 || std::memcmp(out.data(), image.data() + 3, static_cast<size_t>(copied)) == 0);
    }
    SafeArrayDestroy(reply);
    return 0;
}
