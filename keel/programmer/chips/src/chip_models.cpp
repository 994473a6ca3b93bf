/*
 * Holds the constant tables for each chip model and the lookups built on them. Traits and
 * ModelByName read one row of kTraits per model. GetMemoryDescriptor takes a model, a memory
 * number and a descriptor version and picks the parameter table for that memory, marking it as a
 * resistor, control or storage memory. DecodeIdentity turns the identity bytes a chip returns into
 * a model: the leading byte decides first, and digital parts also need a second byte.
 * PackCommandHeader and ReverseBits build the three-byte command header that the paged link sends
 * ahead of each read or write.
 */
#include "keel/chips/chip_models.h"

#include <iterator>

#include "keel/programmer/errors.h"

namespace keel::chips {
namespace {

// One row per model. Traits indexes this array by the numeric value of ChipModel, so the rows must
// stay in the enum's order and every enum value needs a row. ModelByName compares names against
// the first field of each row.
constexpr ModelTraits kTraits[] = {
    {u"KC7304", 7, 5, 0, 50, 100}, {u"KC7303", 5, 5, 0, 50, 100}, {u"KaspFPGA", 6, 5, 1, 50, 100},
    {u"KC7302", 6, 5, 1, 50, 100}, {u"Kasp1", 4, 5, 2, 50, 100},  {u"KC7301", 4, 5, 2, 50, 100},
    {u"KP812", 3, 6, 0, 20, 120},  {u"KP811", 2, 2, 0, 20, 25},   {u"KR930", 1, 5, 0, 100, 200},
};

// The unit label that trimmer() attaches to every list-valued row.
constexpr const char16_t* kOhms = u"kOhms";

// Builds a one-bit flag row ranging from 0 to 1. It starts at 0 unless initial says otherwise, and
// has no value list and an empty unit.
constexpr ValueParamDef bit(const char16_t* name, int32_t initial = 0) {
    return {name, 0, 1, initial, fSingleBit, 0, nullptr, u""};
}
// Builds a plain numeric row ranging from 0 to max inclusive. For example, data(u"HybridID", 255)
// allows 0..255 and starts at 0.
constexpr ValueParamDef data(const char16_t* name, int32_t max, int32_t initial = 0) {
    return {name, 0, max, initial, fData, 0, nullptr, u""};
}
// Builds a list-valued row whose raw value indexes the resistance array. The range is 0 to N-1, so
// a 16-entry list gives steps 0..15. The list pointer and its length travel with the row so that a
// step can be shown in kOhms.
template <size_t N>
constexpr ValueParamDef trimmer(const char16_t* name, const double (&values)[N]) {
    return {name, 0, static_cast<int32_t>(N) - 1, 0, fList, static_cast<int32_t>(N), values, kOhms};
}

// Gives the element count of a fixed array as the int32_t that descriptors hold.
#define VEL_COUNT(a) static_cast<int32_t>(std::size(a))

// Digital chips.
constexpr ValueParamDef kValidOnly[] = {bit(u"Valid", 1)};

// Control rows for KC7304; GetMemoryDescriptor also uses them for KaspFPGA and KC7302.
constexpr ValueParamDef kKC7304Control[] = {
    data(u"SerialID", 2147483647), data(u"HybridID", 255),  data(u"ManID", 255),
    data(u"LibraryID", 32767),     data(u"ProductID", 255), data(u"ControllerVersion", 8191)};

// KC7303 control rows; unlike KC7304 they include LibraryVer and use 16-bit ranges for more
// fields.
constexpr ValueParamDef kKC7303Control[] = {
    data(u"SerialID", 2147483647), data(u"HybridID", 255),   data(u"ManID", 255),
    data(u"LibraryID", 65535),     data(u"LibraryVer", 65535), data(u"ProductID", 65535),
    data(u"BirchAlgorithmVersion", 65535)};

// Eight 4-bit trimmer steps, used as the ordinary memories of KaspFPGA and KC7302.
constexpr ValueParamDef kKC7302Trimmers[] = {data(u"R1", 15), data(u"R2", 15), data(u"R3", 15), data(u"R4", 15),
                                             data(u"R5", 15), data(u"R6", 15), data(u"R7", 15), data(u"R8", 15)};

// The first twelve rows are version 0; version 2 adds groups 1 and 2.
constexpr ValueParamDef kKC7301Control[] = {
    bit(u"MSS"),
    data(u"BaudRate", 7),
    data(u"CurrentTrim", 15, 5),
    data(u"OscTrim", 31),
    data(u"BatteryTrim", 3, 2),
    bit(u"Invalid"),
    data(u"SerialID", 2147483647),
    data(u"HybridID", 255),
    data(u"ManID", 255),
    data(u"LibraryID", 65535),
    data(u"LibraryVer", 65535),
    data(u"ProductID", 65535),
    data(u"ADCurrentTrim", 7, 5),
    bit(u"MemChangeTone"),
    bit(u"MemChangeMultiBeep"),
    bit(u"PORTone"),
    bit(u"P3Switch"),
    bit(u"MemDOnly"),
    data(u"ControllerVersion", 8191),
    bit(u"IsKC7306"),
};
// Number of leading kKC7301Control rows exposed for descriptor version 0; version 2 exposes all 20
// rows.
constexpr int32_t kKC7301Version0Count = 12;

// KP812 trimmer lists (kOhms).
constexpr double kKP812R1[] = {0.15, 2.4, 3.8, 5.8, 7.9, 10.4, 13.8, 16.4, 20.2, 24.4, 29, 34.5, 40.5, 47.4, 55.2, 64};
constexpr double kKP812R2[] = {0.15, 1, 1.7, 2.5, 3.5, 5, 6.4, 8.9, 10.9, 13.4, 16.7, 21, 24.9, 30.6, 37.3, 45.5};
// Shared by R3 and R6 in kKP812Trimmers.
constexpr double kKP812R36[] = {0.15,   12.33, 24.66, 37,  49.33,  61.66,  74,  86.33,
                                98.66,  111,   123.33, 135.66, 148, 160.33, 172.66, 185};
constexpr double kKP812R4[] = {0.15, 2, 2.6, 3.5, 4.6, 7.2, 9.4, 12.5, 12.9, 20.2, 29.4, 44.9, 66.8, 92, 130.6, 184};
constexpr double kKP812R5[] = {7.3, 8.5, 9.9, 12.3, 14.4, 16.8, 19.3, 23, 27.6, 33.6, 38.6, 46, 55.2, 65.3, 77.3, 92};
// This list has 32 entries, so R7 ranges over steps 0..31. The last eight entries all hold the
// same value, so steps 24 to 31 show alike.
constexpr double kKP812R7[] = {0.15,    1.4,     1.8,     2.8,     3.7,     5.1,     6.9,     10.1,
                               14.3,    19.3,    29.4,    39.1,    71.8,    79.1,    129.7,   161,
                               207.9,   253.9,   280.6,   313.7,   341.3,   377.2,   416.8,   460,
                               1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000};
constexpr double kKP812R8[] = {0.15,    0.4,     0.5,     0.7,     0.8,     1.1,     1.4,     1.8,
                               2.2,     2.9,     3.7,     4.7,     6,       7.7,     9.9,     12.7,
                               16.3,    20.8,    26.7,    34.2,    43.8,    56.1,    71.8,    92,
                               1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000, 1000000};

// KP812 resistor memory rows, shared by memories 0 to 3. They hold eight trimmers, then the S flag
// and a Valid flag that starts at 1.
constexpr ValueParamDef kKP812Trimmers[] = {
    trimmer(u"R1", kKP812R1), trimmer(u"R2", kKP812R2), trimmer(u"R3", kKP812R36), trimmer(u"R4", kKP812R4),
    trimmer(u"R5", kKP812R5), trimmer(u"R6", kKP812R36), trimmer(u"R7", kKP812R7), trimmer(u"R8", kKP812R8),
    bit(u"S"),                bit(u"Valid", 1)};
// KP812 control memory rows, returned for memory 4.
constexpr ValueParamDef kKP812Control[] = {bit(u"MS"),
                                           bit(u"SO"),
                                           data(u"ManID", 127),
                                           data(u"HybridCode", 15),
                                           data(u"DeviceID", 4194303),
                                           bit(u"Valid", 1)};
// KP812 storage memory rows, returned for any memory above 4 that passes the range check.
constexpr ValueParamDef kKP812Storage[] = {data(u"XB", 65535), data(u"SerialID", 1048575)};

// KP811.
constexpr double kKP811R1[] = {69.5, 60, 51.5, 44, 38.4, 31.2, 27.2, 21.4, 18.2, 15, 11.1, 8.62, 6.51, 4.35, 2.75, 0.45};
constexpr double kKP811R2[] = {49.5, 40.9, 34, 27.1, 22.8, 17.8, 15, 12.2, 10, 6.72, 5.4, 3.7, 2.91, 1.92, 1.2, 0.14};
// Shared by R3 and R6 in kKP811Trimmers.
constexpr double kKP811R36[] = {0.46, 14.3, 27.3, 39.2, 54.2, 66.8, 80.8, 94.3, 107, 120, 134, 147, 160, 173, 187, 200};
constexpr double kKP811R4[] = {200, 143, 102, 71.5, 48.8, 32.8, 22.2, 13.9, 13.6, 10.6, 7.57, 5.1, 3.95, 2.91, 2.37, 0.14};
constexpr double kKP811R5[] = {100, 85.3, 72.1, 60, 50, 42, 36.5, 30.3, 25.6, 20.6, 18.3, 15.9, 13.7, 10.6, 9.38, 7.9};
constexpr double kKP811R7[] = {500,  450,  407,  375,  342,  304,  277,  226,  175,  142,  86.6,
                               78,   43.4, 32,   21,   15.5, 11.6, 7.5,  5.78, 3.66, 2.8,  2.1,
                               1.58, 0.14, 0.14, 0.14, 0.14, 0.14, 0.14, 0.14, 0.14, 0.14};
constexpr double kKP811R8[] = {100, 12.1, 7.17, 6.16, 4.22, 3.65, 2.62, 2.28, 1.88, 1.68, 1.23, 0.9, 0.71, 0.56, 0.44, 0.14};

// KP811's only control row. For this model memory 0 is the control memory and every other memory
// is a resistor memory.
constexpr ValueParamDef kKP811Control[] = {data(u"ManID", 63)};
constexpr ValueParamDef kKP811Trimmers[] = {
    trimmer(u"R1", kKP811R1), trimmer(u"R2", kKP811R2), trimmer(u"R3", kKP811R36), trimmer(u"R4", kKP811R4),
    trimmer(u"R5", kKP811R5), trimmer(u"R6", kKP811R36), trimmer(u"R7", kKP811R7), trimmer(u"R8", kKP811R8),
    bit(u"S")};

// KR930.
constexpr double kKR930R1[] = {0, 0.15, 0.21, 0.3, 0.43, 0.62, 0.88, 1.3, 1.8, 2.6, 3.6, 5.2, 7.4, 11, 15, 1000000};
// Shared by R2 and R3 in kKR930Memory.
constexpr double kKR930R23[] = {0, 1.5, 2.1, 3, 4.3, 6.2, 8.8, 13, 18, 26, 36, 52, 74, 110, 150, 1000000};
constexpr double kKR930R4[] = {0, 3, 4.3, 6.1, 8.7, 12, 18, 25, 36, 51, 73, 100, 150, 210, 300, 1000000};
// This list has 32 steps, so R5 ranges over 0..31 while the other KR930 trimmers have 16 steps.
constexpr double kKR930R5[] = {0,   1.3, 1.6, 2,   2.5, 3.2, 4,   5,   6.3, 7.9, 10,  13,   16,   20,  25,  32,
                               40,  50,  63,  79,  100, 130, 160, 200, 250, 320, 400, 500, 630, 790, 1000, 1000000};
constexpr double kKR930R6[] = {0, 8, 16, 24, 32, 40, 48, 56, 72, 100, 150, 210, 300, 420, 600, 1000000};

// KR930 resistor memory rows, used for each of memories 0 to 3.
constexpr ValueParamDef kKR930Memory[] = {
    bit(u"S1"),
    bit(u"S2"),
    trimmer(u"R1", kKR930R1),
    trimmer(u"R2", kKR930R23),
    trimmer(u"R3", kKR930R23),
    trimmer(u"R4", kKR930R4),
    trimmer(u"R5", kKR930R5),
    trimmer(u"R6", kKR930R6),
    bit(u"Valid", 1)};
// KR930 control memory rows, returned for memory 4 and above.
constexpr ValueParamDef kKR930Control[] = {data(u"Baud", 3), bit(u"MSS"), data(u"ManID", 255),
                                           data(u"DeviceID", 32767)};

// Pins the 32-entry lists, so a changed table length fails at compile time instead of quietly
// changing a trimmer's step range.
static_assert(std::size(kKP812R7) == 32 && std::size(kKP812R8) == 32 && std::size(kKP811R7) == 32 &&
              std::size(kKR930R5) == 32);

// The rows are static tables, so the descriptor's pointer stays valid for the life of the program.
constexpr MemoryDescriptor desc(MemoryConstants kind, const ValueParamDef* rows, int32_t count) {
    return {kind, count, rows};
}

// Digital models: memories 0-3 ordinary, memory 4 control.
MemoryDescriptor digital(int16_t memory, const ValueParamDef* ordinary, int32_t ordinaryCount,
                         const ValueParamDef* control, int32_t controlCount) {
    // Memories 0..3 get the ordinary rows as a resistor memory. Every higher number, already
    // bounded by the range check, gets the control rows.
    return memory < 4 ? desc(fResistor, ordinary, ordinaryCount) : desc(fControl, control, controlCount);
}

}  // namespace

// There is no bounds check here: the enum value indexes kTraits directly.
const ModelTraits& Traits(ChipModel model) noexcept { return kTraits[static_cast<int32_t>(model)]; }

// Searches kAllModels linearly for an exact, case-sensitive UTF-16 name match. An unknown name
// returns empty.
std::optional<ChipModel> ModelByName(std::u16string_view name) noexcept {
    for (ChipModel m : kAllModels) {
        if (name == Traits(m).name) return m;
    }
    return std::nullopt;
}

// *out is filled only on success. A null out returns E_POINTER. A memory outside 0..count-1 is
// reported as refused. A version the model does not take returns E_INVALIDARG.
HRESULT GetMemoryDescriptor(ChipModel model, int16_t memory, int32_t version, MemoryDescriptor* out) noexcept {
    if (!out) return E_POINTER;
    // The range check comes before any per-model rule, so each case below can assume the memory
    // lies within the model's count.
    if (memory < 0 || memory >= Traits(model).memoryCount) {
        return programmer::Report(programmer::kMsgMemoryOutOfRange, programmer::kErrRefused);
    }
    switch (model) {
        case ChipModel::KC7304:
            if (version != 0) return E_INVALIDARG;
            *out = digital(memory, kValidOnly, 1, kKC7304Control, VEL_COUNT(kKC7304Control));
            return S_OK;
        case ChipModel::KC7303:
            *out = digital(memory, kValidOnly, 1, kKC7303Control, VEL_COUNT(kKC7303Control));
            return S_OK;
        case ChipModel::KaspFPGA:
        case ChipModel::KC7302:
            // KaspFPGA and KC7302 share one layout and accept descriptor versions 0 and 1.
            if (version != 0 && version != 1) return E_INVALIDARG;
            *out = digital(memory, kKC7302Trimmers, VEL_COUNT(kKC7302Trimmers), kKC7304Control,
                           VEL_COUNT(kKC7304Control));
            return S_OK;
        case ChipModel::Kasp1:
        case ChipModel::KC7301:
            // The version decides how many KC7301 control rows are visible. For example, Kasp1
            // memory 4 at version 0 gives an fControl descriptor with 12 rows, while version 2
            // gives all 20.
            if (version != 0 && version != 2) return E_INVALIDARG;
            *out = digital(memory, kValidOnly, 1, kKC7301Control,
                           version == 0 ? kKC7301Version0Count : VEL_COUNT(kKC7301Control));
            return S_OK;
        case ChipModel::KP812:
            // Three bands of memory numbers: 0..3 are resistor memories, 4 is the control memory,
            // and anything above is storage.
            if (memory < 4) *out = desc(fResistor, kKP812Trimmers, VEL_COUNT(kKP812Trimmers));
            else if (memory == 4) *out = desc(fControl, kKP812Control, VEL_COUNT(kKP812Control));
            else *out = desc(fStorage, kKP812Storage, VEL_COUNT(kKP812Storage));
            return S_OK;
        case ChipModel::KP811:
            *out = memory == 0 ? desc(fControl, kKP811Control, VEL_COUNT(kKP811Control))
                               : desc(fResistor, kKP811Trimmers, VEL_COUNT(kKP811Trimmers));
            return S_OK;
        case ChipModel::KR930:
            *out = memory < 4 ? desc(fResistor, kKR930Memory, VEL_COUNT(kKR930Memory))
                              : desc(fControl, kKR930Control, VEL_COUNT(kKR930Control));
            return S_OK;
    }
    // Reached only for an enum value that none of the cases above handles.
    return E_INVALIDARG;
}

// Classifies the first identity byte by its bit fields. The two exact values are checked first. A
// byte whose top two bits are 01 and next two bits are 11 is KR930. A byte whose top two bits are
// 11 and low three bits are 010 is digital. For example, 0x72 is 0111 0010, so it is KR930, while
// 0xC2 is 1100 0010, so it is digital.
IdentityClass ClassifyIdentityByte(uint8_t b) noexcept {
    if (b == 0x09) return IdentityClass::KP811;
    if (b == 0x35) return IdentityClass::KP812;
    if ((b >> 6) == 0x1 && ((b >> 4) & 0x3) == 0x3) return IdentityClass::KR930;
    if ((b >> 6) == 0x3 && (b & 0x7) == 0x2) return IdentityClass::Digital;
    return IdentityClass::Unknown;
}

// Non-digital models are decided by the first byte alone. A digital first byte needs at least two
// bytes in digital, and the byte at index 1 picks the KC73xx model. Any other value yields empty.
std::optional<ChipModel> DecodeIdentity(uint8_t first, std::span<const uint8_t> digital) noexcept {
    switch (ClassifyIdentityByte(first)) {
        case IdentityClass::KP811: return ChipModel::KP811;
        case IdentityClass::KP812: return ChipModel::KP812;
        case IdentityClass::KR930: return ChipModel::KR930;
        case IdentityClass::Unknown: return std::nullopt;
        case IdentityClass::Digital: break;
    }
    if (digital.size() < 2) return std::nullopt;
    switch (digital[1]) {
        case 0x02: return ChipModel::KC7303;
        case 0x22: return ChipModel::KC7301;
        case 0x42: return ChipModel::KC7304;
        case 0x82: return ChipModel::KC7302;
        default: return std::nullopt;
    }
}

// Returns the low `bits` bits of value in reverse order and drops all higher bits. For example,
// ReverseBits(0b0011, 4) shifts in 1, 1, 0, 0 and returns 0b1100.
uint32_t ReverseBits(uint32_t value, int bits) noexcept {
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i) {
        out = (out << 1) | ((value >> i) & 1u);
    }
    return out;
}

// The low six bits of c fill the top six bits of the 24-bit header; the rest depends on the
// family. For example, KC7304 with c 0x20 and a 1 gives code 0x80 and r 0x2000, so the header is
// {0x82, 0x00, 0x0B}.
std::array<uint8_t, 3> PackCommandHeader(ChipFamily family, uint8_t c, uint32_t a) noexcept {
    const uint8_t code = static_cast<uint8_t>((c & 0x3F) << 2);
    switch (family) {
        case ChipFamily::KC7301:
        case ChipFamily::KC7304: {
            // KC7301 and KC7304 carry 14 reversed address bits, then a four-bit tail that differs
            // between the two families.
            const uint32_t r = ReverseBits(a, 14);
            const uint8_t tail = family == ChipFamily::KC7301 ? 0xD : 0xB;
            return {static_cast<uint8_t>(code | ((r >> 12) & 0x3)), static_cast<uint8_t>((r >> 4) & 0xFF),
                    static_cast<uint8_t>(((r & 0xF) << 4) | tail)};
        }
        case ChipFamily::KC7302: {
            // KC7302 carries 10 reversed address bits, followed by a fixed third byte.
            const uint32_t r = ReverseBits(a, 10);
            return {static_cast<uint8_t>(code | ((r >> 8) & 0x3)), static_cast<uint8_t>(r & 0xFF), 0x7D};
        }
        case ChipFamily::KC7303:
            // KC7303 carries 15 address bits in normal order, followed by three zero bits.
            return {static_cast<uint8_t>(code | ((a >> 13) & 0x3)), static_cast<uint8_t>((a >> 5) & 0xFF),
                    static_cast<uint8_t>((a & 0x1F) << 3)};
    }
    // A family not listed above yields an all-zero header.
    return {0, 0, 0};
}

}  // namespace keel::chips
