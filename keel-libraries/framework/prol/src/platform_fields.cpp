/*
 * Describes each register field of controller blocks 0, 10, 61, 62 and 63. A table entry gives a
 * field's bit range, codec, presence condition, member kind, accessor into PlatformState and
 * display name. PlatformFields exposes the table in declaration order. FieldEncoded and
 * FieldDecoded filter entries by the state's hybrid value and the Prol variant. In block 63, bits
 * 0–31 are ReferenceLevel unless hybrid is 2, where they are AltReferenceLevel and ReferenceLevel
 * moves to block 62 bits 195–226. The entry for bits 5–9 of block 0 has no accessor and is never
 * decoded.
 */
#include "keel/prol/platform_fields.h"

#include <array>

namespace keel::prol {
namespace {

// Expands to a member kind plus a capture-less lambda returning the address of a member of
// s.platform as void*. The kind tells the caller which type to cast that pointer back to, such as
// Int, Byte, Float or Double.
#define VEL_PLATFORM_MEMBER(kind, expr) \
    MemberKind::kind, [](PlatformState& s) -> void* { return &s.platform.expr; }
// Same as above, but for members held directly on PlatformState rather than its platform record;
// the table uses it for the block 61 floats and words.
#define VEL_STATE_MEMBER(kind, expr) \
    MemberKind::kind, [](PlatformState& s) -> void* { return &s.expr; }

using enum FieldCodec;
using enum FieldCondition;

// In block order; block 0 in the order of the record's members.
constexpr PlatformField kFields[] = {
    {0, 0, 2, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits0), "Bits0"},
    {0, 3, 4, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits3), "Bits3"},
    {0, 5, 9, Selected, Always, MemberKind::Int, nullptr, "selected clock divider"},
    {0, 10, 13, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits10), "Bits10"},
    {0, 14, 17, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits14), "Bits14"},
    {0, 18, 18, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits18), "Bits18"},
    {0, 19, 22, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits19), "Bits19"},
    {0, 23, 23, Plain, Always, VEL_PLATFORM_MEMBER(Int, PlatformValueA), "PlatformValueA"},
    {0, 24, 24, Plain, Always, VEL_PLATFORM_MEMBER(Int, PlatformValueB), "PlatformValueB"},
    {0, 25, 25, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits25), "Bits25"},
    {0, 26, 33, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[0]), "Bytes26[0]"},
    {0, 34, 41, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[1]), "Bytes26[1]"},
    {0, 42, 49, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[2]), "Bytes26[2]"},
    {0, 50, 57, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[3]), "Bytes26[3]"},
    {0, 58, 65, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[4]), "Bytes26[4]"},
    {0, 66, 73, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[5]), "Bytes26[5]"},
    {0, 74, 81, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[6]), "Bytes26[6]"},
    {0, 82, 89, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[7]), "Bytes26[7]"},
    {0, 90, 97, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[8]), "Bytes26[8]"},
    {0, 98, 105, Plain, Always, VEL_PLATFORM_MEMBER(Byte, Bytes26[9]), "Bytes26[9]"},
    {0, 106, 113, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bytes106[0]), "Bytes106[0]"},
    {0, 114, 121, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bytes106[1]), "Bytes106[1]"},
    {0, 122, 129, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bytes106[2]), "Bytes106[2]"},
    {0, 130, 137, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bytes106[3]), "Bytes106[3]"},
    {0, 138, 145, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bytes106[4]), "Bytes106[4]"},
    {0, 146, 150, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits146[0]), "Bits146[0]"},
    {0, 151, 155, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits146[1]), "Bits146[1]"},
    {0, 156, 160, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits146[2]), "Bits146[2]"},
    {0, 161, 165, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits146[3]), "Bits146[3]"},
    {0, 166, 170, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits166), "Bits166"},
    {0, 171, 172, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits171), "Bits171"},
    {0, 173, 174, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits173), "Bits173"},
    {0, 175, 175, Plain, Always, VEL_PLATFORM_MEMBER(Int, ReceiverFlag), "ReceiverFlag"},
    {0, 176, 176, Plain, Always, VEL_PLATFORM_MEMBER(Int, FirstOption), "FirstOption"},
    {0, 177, 180, Rev4, Always, VEL_PLATFORM_MEMBER(Int, Bits177), "Bits177"},
    {0, 181, 181, Plain, Always, VEL_PLATFORM_MEMBER(Int, SecondOption), "SecondOption"},
    {0, 182, 182, Plain, Always, VEL_PLATFORM_MEMBER(Int, ClearedA), "ClearedA"},
    {0, 183, 183, Inverted, Always, VEL_PLATFORM_MEMBER(Int, ClearedB), "ClearedB"},
    {0, 184, 191, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits184), "Bits184"},
    {0, 192, 199, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits192), "Bits192"},
    {0, 200, 200, Plain, Always, VEL_PLATFORM_MEMBER(Int, OneShotA), "OneShotA"},
    {0, 201, 201, Plain, Always, VEL_PLATFORM_MEMBER(Int, OneShotB), "OneShotB"},
    {0, 202, 202, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits202), "Bits202"},
    {0, 203, 203, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits203), "Bits203"},
    {0, 204, 217, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits204), "Bits204"},
    {0, 218, 227, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits218), "Bits218"},
    {0, 228, 228, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits228[0]), "Bits228[0]"},
    {0, 229, 229, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits228[1]), "Bits228[1]"},
    {0, 230, 230, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits228[2]), "Bits228[2]"},
    {0, 231, 231, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits228[3]), "Bits228[3]"},
    {0, 232, 239, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits232), "Bits232"},

    {10, 0, 19, Q20, Always, VEL_PLATFORM_MEMBER(Double, SmoothingCoefficient), "SmoothingCoefficient"},

    {61, 0, 31, F32, Always, VEL_STATE_MEMBER(Float, block61Floats[0]), "block61Floats[0]"},
    {61, 32, 63, F32, Always, VEL_STATE_MEMBER(Float, block61Floats[1]), "block61Floats[1]"},
    {61, 64, 95, F32, Always, VEL_STATE_MEMBER(Float, block61Floats[2]), "block61Floats[2]"},
    {61, 96, 127, F32, Always, VEL_STATE_MEMBER(Float, block61Floats[3]), "block61Floats[3]"},
    {61, 128, 159, Plain, Always, VEL_STATE_MEMBER(Int, block61Words[0]), "block61Words[0]"},
    {61, 160, 191, Plain, Always, VEL_STATE_MEMBER(Int, block61Words[1]), "block61Words[1]"},
    {61, 192, 223, Plain, Always, VEL_STATE_MEMBER(Int, block61Words[2]), "block61Words[2]"},

    {62, 0, 15, Plain, Always, VEL_PLATFORM_MEMBER(Int, ReferenceFrequencyHz), "ReferenceFrequencyHz"},
    {62, 16, 47, F32, Always, VEL_PLATFORM_MEMBER(Float, ClockHz), "ClockHz"},
    {62, 48, 56, Plain, Always, VEL_PLATFORM_MEMBER(Int, ConfigField), "ConfigField"},
    {62, 57, 72, Revision, Always, VEL_PLATFORM_MEMBER(Int, ConfigRevision), "ConfigRevision"},
    {62, 73, 104, F32, Always, VEL_PLATFORM_MEMBER(Float, AltClockHz), "AltClockHz"},
    {62, 105, 109, Plain, Always, VEL_PLATFORM_MEMBER(Int, AltClockDivider), "AltClockDivider"},
    {62, 110, 114, Plain, Always, VEL_PLATFORM_MEMBER(Int, MainClockDivider), "MainClockDivider"},
    {62, 115, 115, Plain, Always, VEL_PLATFORM_MEMBER(Int, ClockSelect), "ClockSelect"},
    {62, 116, 123, Plain, Always, VEL_PLATFORM_MEMBER(Int, PatchScale), "PatchScale"},
    {62, 124, 124, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits124), "Bits124"},
    {62, 125, 132, Plain, Always, VEL_PLATFORM_MEMBER(Int, TrimmerRanges[0]), "TrimmerRanges[0]"},
    {62, 133, 140, Plain, Always, VEL_PLATFORM_MEMBER(Int, TrimmerRanges[1]), "TrimmerRanges[1]"},
    {62, 141, 148, Plain, Always, VEL_PLATFORM_MEMBER(Int, TrimmerRanges[2]), "TrimmerRanges[2]"},
    {62, 149, 156, Plain, Always, VEL_PLATFORM_MEMBER(Int, TrimmerRanges[3]), "TrimmerRanges[3]"},
    {62, 157, 157, Plain, Always, VEL_PLATFORM_MEMBER(Int, Bits157), "Bits157"},
    {62, 160, 167, Plain, Always, VEL_PLATFORM_MEMBER(Int, PatchOffset), "PatchOffset"},
    {62, 168, 168, Plain, Always, VEL_PLATFORM_MEMBER(Int, PatchFlag), "PatchFlag"},
    {62, 169, 176, Plain, Always, VEL_PLATFORM_MEMBER(Int, LibraryId), "LibraryId"},
    {62, 177, 184, Plain, Always, VEL_PLATFORM_MEMBER(Int, ProductId), "ProductId"},
    {62, 185, 194, Plain, Always, VEL_PLATFORM_MEMBER(Int, ManufacturerId), "ManufacturerId"},
    {62, 195, 226, F32, Hybrid2, VEL_PLATFORM_MEMBER(Float, ReferenceLevel), "ReferenceLevel"},

    {63, 0, 31, F32, NotHybrid2, VEL_PLATFORM_MEMBER(Float, ReferenceLevel), "ReferenceLevel"},
    {63, 0, 31, F32, Hybrid2, VEL_PLATFORM_MEMBER(Float, AltReferenceLevel), "AltReferenceLevel"},
    {63, 32, 63, F32, Always, VEL_PLATFORM_MEMBER(Float, OutputLevel), "OutputLevel"},
    {63, 64, 71, Plain, Always, VEL_PLATFORM_MEMBER(Int, VolumeSteps), "VolumeSteps"},
    {63, 72, 72, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStageOverride), "IoStageOverride"},
    {63, 73, 77, Inv5, Always, VEL_PLATFORM_MEMBER(Int, IoStage[0]), "IoStage[0]"},
    {63, 78, 80, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[1]), "IoStage[1]"},
    {63, 81, 82, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[2]), "IoStage[2]"},
    {63, 83, 87, Inv5, Always, VEL_PLATFORM_MEMBER(Int, IoStage[3]), "IoStage[3]"},
    {63, 88, 92, Inv5, Always, VEL_PLATFORM_MEMBER(Int, IoStage[4]), "IoStage[4]"},
    {63, 93, 108, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[5]), "IoStage[5]"},
    {63, 109, 124, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[6]), "IoStage[6]"},
    {63, 125, 140, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[7]), "IoStage[7]"},
    {63, 141, 146, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[8]), "IoStage[8]"},
    {63, 147, 162, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[9]), "IoStage[9]"},
    {63, 163, 178, Plain, Always, VEL_PLATFORM_MEMBER(Int, IoStage[10]), "IoStage[10]"},
    {63, 179, 179, Plain, Always, VEL_PLATFORM_MEMBER(Int, Block8ValueFlag), "Block8ValueFlag"},
    {63, 180, 199, Signed, Always, VEL_PLATFORM_MEMBER(Int, Block8Value), "Block8Value"},
    {63, 200, 200, Plain, Always, VEL_PLATFORM_MEMBER(Int, GainOverride), "GainOverride"},
    {63, 201, 232, F32, Always, VEL_PLATFORM_MEMBER(Float, GainOffset), "GainOffset"},
};

#undef VEL_PLATFORM_MEMBER
#undef VEL_STATE_MEMBER

// Hybrid2 entries exist only when hybrid is 2 and NotHybrid2 entries only otherwise, so the two
// overlapping block 63 entries at bits 0–31 never both apply. Always falls to the default.
bool present(const PlatformField& f, const PlatformState& s) {
    switch (f.condition) {
        case Hybrid2: return s.hybrid == 2;
        case NotHybrid2: return s.hybrid != 2;
        default: return true;
    }
}

}  // namespace

// Returns the whole table, including entries that FieldEncoded or FieldDecoded would reject, so
// callers must apply those filters themselves.
std::span<const PlatformField> PlatformFields() { return kFields; }

// Encoding includes the Selected entry. In the FieldEdition variant, a block 62 field is encoded
// only if it starts at bit 167 or lower, which ends with PatchOffset (160–167). PatchFlag and the
// identifier and level fields after it are left out. Other variants encode every present field.
bool FieldEncoded(const PlatformField& f, const PlatformState& s, ProlVariant variant) {
    if (!present(f, s)) return false;
    if (variant == ProlVariant::FieldEdition && f.block == 62) return f.lo <= 167;
    return true;
}

// Selected entries are never decoded because they carry no accessor. In block 62, FieldEdition
// decodes through PatchOffset, and TwoProductConfig also decodes PatchFlag at bit 168. Any other
// variant decodes every present block 62 field up to ReferenceLevel, which is present only when
// hybrid is 2.
bool FieldDecoded(const PlatformField& f, const PlatformState& s, ProlVariant variant) {
    if (!present(f, s) || f.codec == Selected) return false;
    if (f.block == 62) {
        if (variant == ProlVariant::FieldEdition) return f.lo <= 167;
        if (variant == ProlVariant::TwoProductConfig) return f.lo <= 168;
    }
    return true;
}

}  // namespace keel::prol
