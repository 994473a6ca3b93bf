// Decoding the reply vectors of the NOAHlink channel: one dimension, 1-byte elements, more than
// 2 of them; byte 1 the payload length L, the payload from byte 3, at least L + 3 elements.
#pragma once

#include <cstdint>

#include "vel/com/safearray.h"

namespace brlink {

enum class NoahlinkReplyMode {
    Normal,  // min(wanted, L) bytes
    Block,   // min(wanted, elements - 3) bytes: the replies of a batch
};

// Copies the payload bytes to out (room for wanted bytes) and gives their number, or -1 when the
// vector is not a reply.
int DecodeNoahlinkReply(SAFEARRAY* reply, int wanted, NoahlinkReplyMode mode, uint8_t* out);

}  // namespace brlink
