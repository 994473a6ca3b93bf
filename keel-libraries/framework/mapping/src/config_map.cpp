/*
 * Converts between a product's parameter values and the members of a SystemConfig using rows bound
 * once by Bind. slot() turns a Member and index into a pointer to one int32 or double field of the
 * record, and GetMember and SetMember read and write through it. Bind resolves each row's ParamID
 * to a table position, a Max and the list or table used for lookups. forward() and backward() turn
 * one value into the other, and the four conversion methods apply them to every row in order. A
 * default-constructed ConfigMap has no rows, so its conversions change nothing.
 */
#include "keel/mapping/config_map.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace keel::mapping {
namespace {

using pal::ChannelSettings;
using pal::FilterDescriptor;
using pal::SystemConfig;

// Where a member lives: an int32 or a double of the record.
struct Slot {
    // slot() sets exactly one of these two pointers; a non-null d marks a double member, which
    // IsDoubleMember relies on.
    std::int32_t* i = nullptr;
    double* d = nullptr;
};

// Both tests depend on the order of the Member enum: FilterType..FilterQ and
// FastAttack..SquelchRelease must stay contiguous, or members fall into the wrong group.
bool isFilterMember(Member m) { return m >= Member::FilterType && m <= Member::FilterQ; }
bool isChannelMember(Member m) { return m >= Member::FastAttack && m <= Member::SquelchRelease; }

// Filter members hold int32 indexes, never doubles. The default branch maps to QIndex, so only
// filter members may reach this function, and slot() makes sure of that.
Slot filterSlot(FilterDescriptor& f, Member m) {
    switch (m) {
        case Member::FilterType: return {&f.Type};
        case Member::FilterOrder: return {&f.Order};
        case Member::FilterFrequency: return {&f.FrequencyIndex};
        case Member::FilterGain: return {&f.GainIndex};
        default: return {&f.QIndex};
    }
}

// As with filters, the default branch is SquelchRelease, so only channel members may be passed
// here. The five threshold, gain, ratio and squelch-level members are doubles and the rest are
// int32.
Slot channelSlot(ChannelSettings& c, Member m) {
    switch (m) {
        case Member::FastAttack: return {&c.FastAttack};
        case Member::FastRelease: return {&c.FastRelease};
        case Member::SlowAttack: return {&c.SlowAttack};
        case Member::SlowRelease: return {&c.SlowRelease};
        case Member::CurveMode: return {&c.CurveMode};
        case Member::LowerThreshold: return {nullptr, &c.LowerThreshold};
        case Member::UpperThreshold: return {nullptr, &c.UpperThreshold};
        case Member::LowGain: return {nullptr, &c.LowGain};
        case Member::Ratio: return {nullptr, &c.Ratio};
        case Member::SquelchLevel: return {nullptr, &c.SquelchLevel};
        case Member::ChannelFlagA: return {&c.ChannelFlagA};
        case Member::ChannelFlagB: return {&c.ChannelFlagB};
        case Member::SquelchAttack: return {&c.SquelchAttack};
        default: return {&c.SquelchRelease};
    }
}

// index is not checked here. Bind rejects out-of-range row indexes, but a direct GetMember or
// SetMember call must pass a valid filter slot or channel itself.
Slot slot(SystemConfig& s, Member m, std::int32_t index) {
    if (isFilterMember(m)) return filterSlot(s.FilterDescriptors[index], m);
    if (isChannelMember(m)) return channelSlot(s.Channels[index], m);
    switch (m) {
        case Member::ConfigKind: return {&s.ConfigKind};
        case Member::ExplicitGainFlag: return {&s.ExplicitGainFlag};
        case Member::GainDb: return {nullptr, &s.GainDb};
        case Member::HeaderValueA: return {&s.HeaderValueA};
        case Member::HeaderValueB: return {&s.HeaderValueB};
        case Member::HeaderFlagC: return {&s.HeaderFlagC};
        case Member::HeaderFlagD: return {&s.HeaderFlagD};
        case Member::CompressorModeSelect: return {&s.CompressorModeSelect};
        case Member::ChannelMode: return {&s.ChannelMode};
        case Member::CrossoverHz: return {nullptr, &s.CrossoverHz};
        case Member::ExternalVolumeControl: return {&s.ExternalVolumeControl};
        case Member::VolumeControlDb: return {nullptr, &s.VolumeControlDb};
        case Member::WidebandGainDb: return {nullptr, &s.WidebandGainDb};
        case Member::LimiterEnable: return {&s.LimiterEnable};
        case Member::LimiterLevelDb: return {nullptr, &s.LimiterLevelDb};
        case Member::LimiterFastAttack: return {&s.LimiterFastAttack};
        case Member::LimiterFastRelease: return {&s.LimiterFastRelease};
        case Member::LimiterSlowAttack: return {&s.LimiterSlowAttack};
        case Member::LimiterSlowRelease: return {&s.LimiterSlowRelease};
        case Member::ToneFrequencyHz: return {nullptr, &s.ToneFrequencyHz};
        case Member::ToneLevelDb: return {nullptr, &s.ToneLevelDb};
        case Member::MemoryToneFrequencyHz: return {nullptr, &s.MemoryToneFrequencyHz};
        default: return {nullptr, &s.MemoryToneLevelDb};
    }
}

// NaN is the only value that fails v == v, and it gives 0. Other values are truncated and then
// clamped to the int32 range: 3.9 gives 3, -3.9 gives -3, and 1e12 or +inf gives 2147483647.
std::int32_t toInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// These three sources look values up in the parameter's own value list. Code and TableValue use
// the row's table, and RawValue and Constant use no list at all.
bool readsList(Source s) {
    return s == Source::ListValue || s == Source::KiloListValue || s == Source::TruncatedListValue;
}

// The member's value for a parameter value v.
double forward(const BoundRow& b, std::int32_t v) {
    // Constant ignores v, and RawValue passes v through unclamped. The other sources clamp v to
    // the list. For example, with list {0.5, 1, 2}, v = 7 gives 2, v = -1 gives 0.5, and
    // KiloListValue at v = 1 gives 1000.
    const MapRow& r = b.row;
    if (r.source == Source::Constant) return r.constant;
    if (r.source == Source::RawValue) return v;
    const auto last = static_cast<std::int32_t>(b.values.size()) - 1;
    const double x = b.values[static_cast<std::size_t>(std::clamp(v, 0, last))];
    switch (r.source) {
        case Source::KiloListValue: return 1000.0 * x;
        case Source::TruncatedListValue: return std::trunc(x);
        default: return x;
    }
}

// The parameter value for a member value m.
std::int32_t backward(const BoundRow& b, double m) {
    const MapRow& r = b.row;
    // For RawValue, NaN gives 0, and any other value is clamped to 0..Max and then truncated by
    // the cast. With Max 5, a member of 7.8 gives 5 and 3.6 gives 3.
    if (r.source == Source::RawValue) {
        if (!(m == m)) return 0;
        return static_cast<std::int32_t>(std::clamp(m, 0.0, static_cast<double>(b.max)));
    }
    // KiloListValue stores 1000 times the list value, so the member is scaled back before the
    // search: 1000 Hz is looked for as 1.0.
    const double searched = r.source == Source::KiloListValue ? m * 0.001 : m;
    // The search range stops at both Max and the last list entry, so a Max of 9 with a 4-entry
    // list searches 0..3. Code rows search the code table, so the parameter gets the index of the
    // nearest register code.
    const std::int32_t hi = std::min<std::int32_t>(b.max, static_cast<std::int32_t>(b.values.size()) - 1);
    return NearestIndex(searched, b.values.data(), 0, std::max(hi, 0));
}

// The message carries the row's ParamID, which is -1 for Constant rows.
[[noreturn]] void refuse(const MapRow& r, const std::string& why) {
    throw std::invalid_argument("mapping row of ParamID " + std::to_string(r.paramId) + ": " + why);
}

}  // namespace

// slot() is run on a throwaway record at index 0, which is in range for every member.
bool IsDoubleMember(Member m) {
    SystemConfig s;
    return slot(s, m, 0).d != nullptr;
}

// The const_cast only lets the read share slot(); nothing is written through the pointer.
double GetMember(const SystemConfig& s, Member m, std::int32_t index) {
    const Slot at = slot(const_cast<SystemConfig&>(s), m, index);
    return at.d ? *at.d : static_cast<double>(*at.i);
}

// A double member takes the value unchanged. An int32 member goes through toInt, so NaN gives 0
// and out-of-range values saturate.
void SetMember(SystemConfig& s, Member m, std::int32_t index, double value) {
    const Slot at = slot(s, m, index);
    if (at.d)
        *at.d = value;
    else
        *at.i = toInt(value);
}

ConfigMap ConfigMap::Bind(std::span<const MapRow> rows, std::span<const ParamDef> params,
                          std::span<const ValueListRow> lists) {
    ConfigMap map;
    for (const MapRow& r : rows) {
        // Filter members allow slots 0..kFilterSlots-1 and channel members 0 or 1. Every other
        // member accepts only index 0.
        const std::int32_t limit = isFilterMember(r.member) ? pal::kFilterSlots : isChannelMember(r.member) ? 2 : 1;
        if (r.index < 0 || r.index >= limit) refuse(r, "member index out of range");
        BoundRow b;
        b.row = r;
        // Constant rows keep position -1 and an empty values span. The conversion loops then read
        // 0 for them or skip them.
        if (r.source != Source::Constant) {
            const auto it = std::find_if(params.begin(), params.end(),
                                         [&](const ParamDef& p) { return p.ParamID == r.paramId; });
            if (it == params.end()) refuse(r, "no such parameter");
            // position is the parameter's index in params. ConfigFromParams and ParamsFromConfig
            // pass it straight to the by-index accessors of IParameters.
            b.position = static_cast<std::int32_t>(it - params.begin());
            b.max = it->Max;
            if (readsList(r.source)) {
                const auto list = std::find_if(lists.begin(), lists.end(),
                                               [&](const ValueListRow& l) { return l.key == it->ValueListKey; });
                // A list must hold at least one value, so forward's clamp bound, last, is never
                // negative.
                if (list == lists.end() || list->count < 1) refuse(r, "no value list");
                b.values = {list->values, static_cast<std::size_t>(list->count)};
            } else if (r.source != Source::RawValue) {
                if (!r.table || r.tableCount < 1) refuse(r, "no table");
                b.values = {r.table, static_cast<std::size_t>(r.tableCount)};
            }
        }
        // Rows keep their input order. When two rows set the same member, the later one wins in
        // the forward direction.
        map.rows_.push_back(b);
    }
    return map;
}

// Positions past the end of values read as 0, and so do constant rows, whose forward ignores the
// value. Members that no row names keep their contents.
void ConfigMap::ConfigFromValues(std::span<const std::int32_t> values, SystemConfig& s) const {
    for (const BoundRow& b : rows_) {
        const std::int32_t v = b.position >= 0 && static_cast<std::size_t>(b.position) < values.size()
                                   ? values[static_cast<std::size_t>(b.position)]
                                   : 0;
        SetMember(s, b.row.member, b.row.index, forward(b, v));
    }
}

void ConfigMap::ValuesFromConfig(const SystemConfig& s, std::span<std::int32_t> values) const {
    for (const BoundRow& b : rows_) {
        // Constant rows and positions outside values are skipped, so those entries keep what the
        // caller put in them.
        if (b.position < 0 || static_cast<std::size_t>(b.position) >= values.size()) continue;
        values[static_cast<std::size_t>(b.position)] = backward(b, GetMember(s, b.row.member, b.row.index));
    }
}

// A null params returns E_POINTER before any member is touched. Otherwise each row's member is set
// and S_OK is returned.
HRESULT ConfigMap::ConfigFromParams(IParameters* params, SystemConfig& s) const {
    if (!params) return E_POINTER;
    for (const BoundRow& b : rows_) {
        const std::int32_t v = b.position >= 0 ? GetParamValueByIndex(params, b.position) : 0;
        SetMember(s, b.row.member, b.row.index, forward(b, v));
    }
    return S_OK;
}

// Rows run in order, so when two rows read the same parameter, the value from the later row is the
// one that stays.
HRESULT ConfigMap::ParamsFromConfig(const SystemConfig& s, IParameters* params) const {
    if (!params) return E_POINTER;
    for (const BoundRow& b : rows_)
        if (b.position >= 0) SetParamValueByIndex(params, b.position, backward(b, GetMember(s, b.row.member, b.row.index)));
    return S_OK;
}

// Each position appears once, in the order a row first reads it; constant rows, with position -1,
// are left out.
std::vector<std::int32_t> ConfigMap::ReadPositions() const {
    std::vector<std::int32_t> out;
    for (const BoundRow& b : rows_)
        if (b.position >= 0 && std::find(out.begin(), out.end(), b.position) == out.end()) out.push_back(b.position);
    return out;
}

}  // namespace keel::mapping
