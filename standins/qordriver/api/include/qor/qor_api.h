// QorDriver: the KX2 driver library as this system calls it. Plain C functions returning a 16-bit
// result, 0 for success. The plug-in binds 35 names (kQorFunctionNames, in binding order) and
// calls 18 of them (QOR_CALLED_FUNCTIONS); the library exports exactly those 18.
//
// The library keeps one program block and one configuration block per channel (1 right, 0 left):
// Qor_set_params/Qor_set_config store the caller's blocks for the channel selected last,
// Qor_get_params/Qor_get_config copy them out, Qor_read fills them from the instrument and
// Qor_load(-2) writes them into it. The constant first argument of the block calls is 1.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

// ---- the two blocks ---------------------------------------------------------------------------
// Both are little-endian byte images, exchanged whole.

// The program block: 29 fields of four signed 16-bit values, one per program column 0..3; field
// k of column p lies at byte 8k + 2p.
struct TQorParams {
    uint8_t bytes[232];
};

// The configuration block: 35 fields of 16 or 32 bits, back to back (kQorConfigLayout).
struct TQorConfig {
    uint8_t bytes[80];
};

static_assert(sizeof(TQorParams) == 232 && alignof(TQorParams) == 1);
static_assert(sizeof(TQorConfig) == 80 && alignof(TQorConfig) == 1);

// Results.
enum QorResult : int16_t {
    QOR_OK = 0,
    QOR_ERR_CLOSED = 1,         // Qor_initialize has not opened the programming box
    QOR_ERR_ARGUMENT = 2,       // a first argument other than 1, a null address, a value out of range
    QOR_ERR_NO_INSTRUMENT = 3,  // no instrument answers on the selected channel
    QOR_READ_WITH_WARNING = 6,  // Qor_read: the blocks were read and are usable
};

// ---- the functions ----------------------------------------------------------------------------

inline constexpr int QOR_CURVE_POINTS = 65;

// The 18 called functions: name and parameter list.
#define QOR_CALLED_FUNCTIONS(X)                                           \
    X(Qor_initialize, (void))                                             \
    X(Qor_close, (void))                                                  \
    X(Qor_detect, (int16_t * platformId))                                 \
    X(Qor_read, (int32_t program))                                        \
    X(Qor_connected, (void))                                              \
    X(Qor_load, (int32_t mode))                                           \
    X(Qor_lock, (void))                                                   \
    X(Qor_audio_on, (void))                                               \
    X(Qor_get_params, (int32_t one, TQorParams * block))                  \
    X(Qor_set_params, (int32_t one, const TQorParams* block))             \
    X(Qor_get_config, (int32_t one, TQorConfig * block))                  \
    X(Qor_set_config, (int32_t one, const TQorConfig* block))             \
    X(Qor_get_active_program, (int16_t * program))                        \
    X(Qor_set_active_program, (int16_t program))                          \
    X(Qor_set_RL_channel, (int32_t channel))                              \
    X(Qor_set_interface_type, (int32_t type))                             \
    X(Qor_set_mic_response, (const float* curve /* QOR_CURVE_POINTS */))  \
    X(Qor_set_platform_id, (int16_t platformId))

extern "C" {
#define QOR_DECLARE_TYPE(name, params) typedef int16_t(*name##_fn) params;
QOR_CALLED_FUNCTIONS(QOR_DECLARE_TYPE)
#undef QOR_DECLARE_TYPE
}

// Every name the plug-in binds, in binding order.
inline constexpr std::array<std::string_view, 35> kQorFunctionNames = {
    "Qor_initialize",         "Qor_close",                "Qor_detect",
    "Qor_read",               "Qor_connected",            "Qor_load",
    "Qor_lock",               "Qor_audio_on",             "Qor_get_last_interface_error",
    "Qor_get_params",         "Qor_set_params",           "Qor_get_config",
    "Qor_set_config",         "Qor2_get_params",          "Qor2_set_params",
    "Qor2_get_config",        "Qor2_set_config",          "Qor_get_active_program",
    "Qor_set_active_program", "Qor_get_RL_channel",       "Qor_set_RL_channel",
    "Qor_get_interface_type", "Qor_set_interface_type",   "Qor_get_FR_array",
    "Qor_set_mic_response",   "Qor_set_mic_response_Int", "Qor_set_rec_response",
    "Qor_set_rec_response_Int", "Qor_AutoFit",            "Qor_SetToTest",
    "Qor_set_platform_id",    "Qor_MicCal",               "Qor_get_IntFR_array",
    "Qor_mute",               "Qor_ResetBootStatus",
};

// ---- field access -----------------------------------------------------------------------------

namespace qor {

// Program block fields, in block order.
enum class ParamField : int {
    input_mux, preamp_gain, hp_filter_order, hp_filter_corner, lp_filter_corner, feedback_notch,
    channel_crossover, HC_ratio, HC_threshold, HC_time_const, HC_expansion, LC_ratio, LC_threshold,
    LC_time_const, LC_expansion, EQ1000_gain, EQ1500_gain, EQ2000_gain, EQ2500_gain, EQ3000_gain,
    EQ3500_gain, EQ4000_gain, EQ4500_gain, EQ5000_gain, EQ6500_gain, matrix_gain, MPO_level,
    MPO_time_const, aux2,
};
inline constexpr int kParamFieldCount = 29;
inline constexpr int kProgramColumns = 4;

inline constexpr std::array<std::string_view, kParamFieldCount> kParamFieldNames = {
    "input_mux",      "preamp_gain",    "hp_filter_order", "hp_filter_corner", "lp_filter_corner",
    "feedback_notch", "channel_crossover", "HC_ratio",     "HC_threshold",     "HC_time_const",
    "HC_expansion",   "LC_ratio",       "LC_threshold",    "LC_time_const",    "LC_expansion",
    "EQ1000_gain",    "EQ1500_gain",    "EQ2000_gain",     "EQ2500_gain",      "EQ3000_gain",
    "EQ3500_gain",    "EQ4000_gain",    "EQ4500_gain",     "EQ5000_gain",      "EQ6500_gain",
    "matrix_gain",    "MPO_level",      "MPO_time_const",  "aux2",
};

// Configuration block fields, in block order.
enum class ConfigField : int {
    number_of_programs, program_switch_mode, HPFO_MAP, HPFC_MAP, LPF_MAP, FBN_MAP, HCTH_MAP, LCTH_MAP,
    HCR_MAP, LCR_MAP, TG_MAP, MPO_MAP, VC_MAP, aux3, trim_dir_1, trim_dir_2, trim_dir_3, trim_dir_4,
    trim_pos_1, trim_pos_2, trim_pos_3, trim_pos_4, VC_pos, MANF_ID, MANF_reserve_1, MANF_reserve_2,
    MANF_reserve_3, MANF_reserve_4, aux1, reserved1, reserved2, reserved3, test, AlgVer_Major,
    AlgVer_Minor,
};
inline constexpr int kConfigFieldCount = 35;

struct FieldLayout {
    std::string_view name;
    uint8_t offset;
    uint8_t width;  // bytes: 2 or 4
};

inline constexpr std::array<FieldLayout, kConfigFieldCount> kConfigLayout = {{
    {"number_of_programs", 0, 2}, {"program_switch_mode", 2, 2}, {"HPFO_MAP", 4, 2},  {"HPFC_MAP", 6, 2},
    {"LPF_MAP", 8, 2},            {"FBN_MAP", 10, 2},            {"HCTH_MAP", 12, 2}, {"LCTH_MAP", 14, 2},
    {"HCR_MAP", 16, 2},           {"LCR_MAP", 18, 2},            {"TG_MAP", 20, 2},   {"MPO_MAP", 22, 2},
    {"VC_MAP", 24, 2},            {"aux3", 26, 2},               {"trim_dir_1", 28, 2}, {"trim_dir_2", 30, 2},
    {"trim_dir_3", 32, 2},        {"trim_dir_4", 34, 2},         {"trim_pos_1", 36, 2}, {"trim_pos_2", 38, 2},
    {"trim_pos_3", 40, 2},        {"trim_pos_4", 42, 2},         {"VC_pos", 44, 2},   {"MANF_ID", 46, 2},
    {"MANF_reserve_1", 48, 4},    {"MANF_reserve_2", 52, 4},     {"MANF_reserve_3", 56, 4},
    {"MANF_reserve_4", 60, 4},    {"aux1", 64, 2},               {"reserved1", 66, 4}, {"reserved2", 70, 2},
    {"reserved3", 72, 2},         {"test", 74, 2},               {"AlgVer_Major", 76, 2},
    {"AlgVer_Minor", 78, 2},
}};

constexpr const FieldLayout& layout(ConfigField f) { return kConfigLayout[static_cast<size_t>(f)]; }

// The fields lie back to back and fill the block.
constexpr bool configLayoutIsContiguous() {
    unsigned at = 0;
    for (const FieldLayout& f : kConfigLayout) {
        if (f.offset != at || (f.width != 2 && f.width != 4)) return false;
        at += f.width;
    }
    return at == sizeof(TQorConfig);
}
static_assert(configLayoutIsContiguous());
static_assert(layout(ConfigField::VC_MAP).offset == 24);
static_assert(layout(ConfigField::VC_pos).offset == 44);
static_assert(layout(ConfigField::MANF_reserve_1).offset == 48 && layout(ConfigField::MANF_reserve_1).width == 4);
static_assert(layout(ConfigField::aux1).offset == 64);
static_assert(layout(ConfigField::reserved1).offset == 66 && layout(ConfigField::reserved1).width == 4);
static_assert(layout(ConfigField::AlgVer_Minor).offset == 78);

// Byte offset of field k in program column p.
constexpr size_t paramOffset(ParamField k, int column) {
    return 8 * static_cast<size_t>(k) + 2 * static_cast<size_t>(column);
}
static_assert(paramOffset(ParamField::aux2, 3) == 230);

inline int16_t get(const TQorParams& b, ParamField k, int column) {
    const size_t at = paramOffset(k, column);
    return static_cast<int16_t>(static_cast<uint16_t>(b.bytes[at] | (b.bytes[at + 1] << 8)));
}

inline void set(TQorParams& b, ParamField k, int column, int16_t value) {
    const size_t at = paramOffset(k, column);
    const auto u = static_cast<uint16_t>(value);
    b.bytes[at] = static_cast<uint8_t>(u & 0xFF);
    b.bytes[at + 1] = static_cast<uint8_t>(u >> 8);
}

// A 16-bit field sign-extended, a 32-bit field whole.
inline int32_t get(const TQorConfig& b, ConfigField f) {
    const FieldLayout& l = layout(f);
    uint32_t u = 0;
    for (int i = l.width - 1; i >= 0; --i) u = (u << 8) | b.bytes[l.offset + i];
    if (l.width == 2) return static_cast<int16_t>(static_cast<uint16_t>(u));
    return static_cast<int32_t>(u);
}

// A 16-bit field takes the low 16 bits of the value.
inline void set(TQorConfig& b, ConfigField f, int32_t value) {
    const FieldLayout& l = layout(f);
    auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < l.width; ++i) {
        b.bytes[l.offset + i] = static_cast<uint8_t>(u & 0xFF);
        u >>= 8;
    }
}

}  // namespace qor

inline bool operator==(const TQorParams& a, const TQorParams& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }
inline bool operator==(const TQorConfig& a, const TQorConfig& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }
