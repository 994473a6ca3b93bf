// The table of the platform state's register fields: every member of PlatformConfig and block
// 61's words with the block and bits that carry it and the field's encoding. EncodeBlock and
// DecodeBlock of blocks 0, 10, 61, 62 and 63 run through it.
#pragma once

#include <cstdint>
#include <span>

#include "keel/prol/register_blocks.h"

namespace keel::prol {

enum class FieldCodec {
    Plain,      // the value's low bits; read back unsigned
    Signed,     // two's complement; read back sign-extended
    Inv5,       // 5-bit ones' complement
    Rev4,       // 4 bits in reverse order
    Inverted,   // one bit, 1 when the member is 0
    F32,        // IEEE single
    Q20,        // Q(20, 19, -1) of a double
    Selected,   // block 0 bits 5..9: the divider of the selected clock; not read back
    Revision,   // the constant 2, stored back into the member
};

// When a field is present.
enum class FieldCondition {
    Always,
    Hybrid2,     // only with hybrid value 2
    NotHybrid2,  // only with another hybrid value
};

enum class MemberKind { Int, Byte, Float, Double };

struct PlatformField {
    int block;
    int lo;
    int hi;
    FieldCodec codec;
    FieldCondition condition;
    MemberKind kind;
    void* (*member)(PlatformState&);  // null for Selected
    const char* name;
};

std::span<const PlatformField> PlatformFields();

// Whether the variant encodes (decodes) the field.
bool FieldEncoded(const PlatformField& f, const PlatformState& s, ProlVariant variant);
bool FieldDecoded(const PlatformField& f, const PlatformState& s, ProlVariant variant);

}  // namespace keel::prol
