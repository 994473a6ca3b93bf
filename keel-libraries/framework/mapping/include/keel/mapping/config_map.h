// ConfigMap: the rows that turn a product's parameter values into a SystemConfig
// (ConfigFromParams) and a decoded SystemConfig back into parameter values (ParamsFromConfig).
// Both directions run the same rows, so they cannot drift apart.
//
// A row names the member it sets (with its channel or filter slot), where the value comes from
// and the parameter it reads (by ParamID):
//
//   Constant            member := the row's constant
//   Code                member := the row's code list at the parameter's value (a register code)
//   ListValue           member := the parameter's own value list at its value
//   KiloListValue       member := 1000 x that list value
//   TableValue          member := the row's table at the parameter's value
//   TruncatedListValue  member := the list value truncated toward zero
//   RawValue            member := the parameter's value
//
// Backwards, each row that reads a parameter sets it to the NearestIndex of the member's value
// in its list or table over 0..Max (a KiloListValue member times 0.001; RawValue the member
// itself, held to 0..Max), in row order. Constant rows touch nothing.
//
//   constexpr keel::mapping::MapRow kRows[] = {
//       keel::mapping::Code(Member::FilterOrder, 0, 58, kOrderCodes),
//       keel::mapping::KiloListValue(Member::CrossoverHz, 0, 1), ...};
//   auto map = keel::mapping::ConfigMap::Bind(kRows, kParams, kValueLists);
//   map.ConfigFromParams(params, s);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "keel/framework/param_defs.h"
#include "keel/pal/system_config.h"

namespace keel::mapping {

// The SystemConfig members a row can set. Filter* members take the filter slot (0..7) as their
// index, the channel members (FastAttack..SquelchRelease) the channel (0, 1); the others 0.
enum class Member : std::uint8_t {
    ConfigKind,
    ExplicitGainFlag,
    GainDb,
    HeaderValueA,
    HeaderValueB,
    HeaderFlagC,
    HeaderFlagD,
    CompressorModeSelect,
    ChannelMode,
    CrossoverHz,
    FilterType,
    FilterOrder,
    FilterFrequency,
    FilterGain,
    FilterQ,
    FastAttack,
    FastRelease,
    SlowAttack,
    SlowRelease,
    CurveMode,
    LowerThreshold,
    UpperThreshold,
    LowGain,
    Ratio,
    SquelchLevel,
    ChannelFlagA,
    ChannelFlagB,
    SquelchAttack,
    SquelchRelease,
    ExternalVolumeControl,
    VolumeControlDb,
    WidebandGainDb,
    LimiterEnable,
    LimiterLevelDb,
    LimiterFastAttack,
    LimiterFastRelease,
    LimiterSlowAttack,
    LimiterSlowRelease,
    ToneFrequencyHz,
    ToneLevelDb,
    MemoryToneFrequencyHz,
    MemoryToneLevelDb,
};

enum class Source : std::uint8_t { Constant, Code, ListValue, KiloListValue, TableValue, TruncatedListValue, RawValue };

struct MapRow {
    Member member;
    std::int32_t index;    // filter slot or channel
    Source source;
    std::int32_t paramId;  // the parameter read; -1 for constants
    double constant;
    const double* table;   // Code and TableValue rows
    std::int32_t tableCount;
};

constexpr MapRow Constant(Member m, std::int32_t index, double value) {
    return {m, index, Source::Constant, -1, value, nullptr, 0};
}
template <std::size_t N>
constexpr MapRow Code(Member m, std::int32_t index, std::int32_t paramId, const double (&codes)[N]) {
    return {m, index, Source::Code, paramId, 0.0, codes, static_cast<std::int32_t>(N)};
}
template <std::size_t N>
constexpr MapRow TableValue(Member m, std::int32_t index, std::int32_t paramId, const double (&table)[N]) {
    return {m, index, Source::TableValue, paramId, 0.0, table, static_cast<std::int32_t>(N)};
}
constexpr MapRow ListValue(Member m, std::int32_t index, std::int32_t paramId) {
    return {m, index, Source::ListValue, paramId, 0.0, nullptr, 0};
}
constexpr MapRow KiloListValue(Member m, std::int32_t index, std::int32_t paramId) {
    return {m, index, Source::KiloListValue, paramId, 0.0, nullptr, 0};
}
constexpr MapRow TruncatedListValue(Member m, std::int32_t index, std::int32_t paramId) {
    return {m, index, Source::TruncatedListValue, paramId, 0.0, nullptr, 0};
}
constexpr MapRow RawValue(Member m, std::int32_t index, std::int32_t paramId) {
    return {m, index, Source::RawValue, paramId, 0.0, nullptr, 0};
}

// Whether the member holds a double (else an int32).
bool IsDoubleMember(Member m);
// The member's current value in s (an int32 member as a double).
double GetMember(const pal::SystemConfig& s, Member m, std::int32_t index);
// Sets the member; an int32 member takes the value truncated toward zero (saturated).
void SetMember(pal::SystemConfig& s, Member m, std::int32_t index, double value);

// A row bound to the product's parameter table.
struct BoundRow {
    MapRow row;
    std::int32_t position = -1;       // of the parameter in the product table (-1: constant)
    std::int32_t max = 0;             // the parameter's Max
    std::span<const double> values;   // the list or table the row looks values up in
};

class ConfigMap {
public:
    ConfigMap() = default;

    // Binds the rows to the product table and the library's value lists. Throws
    // std::invalid_argument when a row names a ParamID the table lacks, a list row's parameter
    // has no value list among lists, or a member index is out of range.
    static ConfigMap Bind(std::span<const MapRow> rows, std::span<const ParamDef> params,
                          std::span<const ValueListRow> lists);

    // Sets every member of the rows from the parameter values (an index outside the list or
    // table is held to its ends). The other members of s keep their values.
    HRESULT ConfigFromParams(IParameters* params, pal::SystemConfig& s) const;
    // Sets every parameter that a row reads, in row order.
    HRESULT ParamsFromConfig(const pal::SystemConfig& s, IParameters* params) const;

    // The same on plain values (indexed by table position), for checks without COM objects.
    void ConfigFromValues(std::span<const std::int32_t> values, pal::SystemConfig& s) const;
    void ValuesFromConfig(const pal::SystemConfig& s, std::span<std::int32_t> values) const;

    const std::vector<BoundRow>& Rows() const { return rows_; }
    // Table positions of the parameters the rows read, in first-read order.
    std::vector<std::int32_t> ReadPositions() const;

private:
    std::vector<BoundRow> rows_;
};

}  // namespace keel::mapping
