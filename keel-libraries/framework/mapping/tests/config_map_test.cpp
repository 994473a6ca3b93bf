// The mapping rows on a small product of every row kind: forwards, backwards, the bounds of
// lists and ranges, and the rows that a table refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "keel/mapping/config_map.h"

namespace {

using keel::ParamDef;
using keel::ValueListRow;
using keel::mapping::ConfigMap;
using keel::mapping::MapRow;
using keel::mapping::Member;
using keel::pal::SystemConfig;
namespace m = keel::mapping;

// Checks that ConfigMap, bound from the rows kRows against the parameter table kParams and the
// value lists kLists, turns a vector of parameter values into SystemConfig members
// (ConfigFromValues) and turns them back (ValuesFromConfig). A value's position is its parameter's
// index in kParams, so position 6 belongs to Unread, which no row names. The tests trace every row
// kind forwards, the clamping of out-of-range indices, the nearest-index search backwards, a round
// trip, and the rows Bind refuses with std::invalid_argument. The last test covers SetMember,
// GetMember and IsDoubleMember on their own.
constexpr double kCrossovers[] = {0.5, 1, 1.25, 2};        // kHz
constexpr double kThresholds[] = {45, 46, 47, 48, 49, 50};  // one entry more than Max needs
constexpr double kLimits[] = {-30.5, -20.5, -10.5, 0};
constexpr double kOrderCodes[] = {1, 2, 3};
constexpr double kRatios[] = {1, 2, 4, 100};

constexpr ValueListRow kLists[] = {{0, 4, kCrossovers}, {1, 6, kThresholds}, {2, 4, kLimits}};

// Name, Min, Max, Initial, Type, VL, TL, Units, Channel, Group, Subgroup, ParamID, Trim, Assigned.
constexpr ParamDef kParams[] = {
    {u"Crossover", 0, 3, 1, fList, 0, -1, u"kHz", 0, 0, 0, 1, 0, -1},
    {u"TH1", 0, 4, 2, fList, 1, -1, u"dBSPL", 0, 0, 0, 3, 0, -1},
    {u"Order", 0, 2, 1, fTextList, -1, 1, u"", 0, 0, 0, 58, 0, -1},
    {u"CR2", 0, 3, 0, fTextList, -1, 0, u"", 1, 0, 0, 12, 0, -1},
    {u"AGCO", 0, 3, 3, fList, 2, -1, u"dB", 2, 0, 0, 31, 0, -1},
    {u"ExternalVC", 0, 1, 1, fSingleBit, -1, -1, u"", 0, 0, 0, 46, 0, -1},
    {u"Unread", 0, 9, 4, fList, 1, -1, u"", 0, 0, 0, 99, 0, -1},
};

// Each row after the constant names a member, a channel or filter slot, and a ParamID.
// ReadPositions shows that the six other rows read positions 0..5, the kParams indices of IDs 1,
// 3, 58, 12, 31 and 46.
constexpr MapRow kRows[] = {
    m::Constant(Member::HeaderValueB, 0, 37),
    m::KiloListValue(Member::CrossoverHz, 0, 1),
    m::ListValue(Member::LowerThreshold, 0, 3),
    m::Code(Member::FilterOrder, 2, 58, kOrderCodes),
    m::TableValue(Member::Ratio, 1, 12, kRatios),
    m::TruncatedListValue(Member::LimiterLevelDb, 0, 31),
    m::RawValue(Member::ExternalVolumeControl, 0, 46),
};

ConfigMap bound() { return ConfigMap::Bind(kRows, kParams, kLists); }

TEST(ConfigMap, EveryRowKindForwards) {
    // Traced through the rows: 2 picks 1.25 kHz, 4 picks threshold 49, 0 picks code 1, 1 picks
    // ratio 2, 1 picks limit -20.5, and 0 is passed through raw. The 9 at Unread's position is
    // ignored.
    const std::vector<std::int32_t> values = {2, 4, 0, 1, 1, 0, 9};
    SystemConfig s;
    s.CrossoverHz = -1;  // overwritten
    s.Channels[0].UpperThreshold = 77;  // no row sets it
    bound().ConfigFromValues(values, s);
    EXPECT_EQ(s.HeaderValueB, 37);
    EXPECT_DOUBLE_EQ(s.CrossoverHz, 1250.0);
    EXPECT_DOUBLE_EQ(s.Channels[0].LowerThreshold, 49.0);
    EXPECT_EQ(s.FilterDescriptors[2].Order, 1);
    EXPECT_DOUBLE_EQ(s.Channels[1].Ratio, 2.0);
    EXPECT_DOUBLE_EQ(s.LimiterLevelDb, -20.0);  // -20.5 truncated toward zero
    EXPECT_EQ(s.ExternalVolumeControl, 0);
    EXPECT_DOUBLE_EQ(s.Channels[0].UpperThreshold, 77.0);
}

TEST(ConfigMap, IndicesOutsideTheListAreHeldToItsEnds) {
    SystemConfig s;
    // -5 reads the first crossover (0.5 kHz). 40 reads the last threshold (50) even though TH1's
    // Max is 4. 99 reads the last code and the last ratio. Forwards, indices are held to the
    // list's ends, not to Min and Max.
    bound().ConfigFromValues(std::vector<std::int32_t>{-5, 40, 7, 99, 99, 0, 0}, s);
    EXPECT_DOUBLE_EQ(s.CrossoverHz, 500.0);
    EXPECT_DOUBLE_EQ(s.Channels[0].LowerThreshold, 50.0);  // the list's last entry
    EXPECT_EQ(s.FilterDescriptors[2].Order, 3);
    EXPECT_DOUBLE_EQ(s.Channels[1].Ratio, 100.0);
}

struct BackwardCase {
    const char* what;
    void (*set)(SystemConfig&);
    std::int32_t position;
    std::int32_t expected;
};

TEST(ConfigMap, BackwardsFindsTheNearestIndexWithinTheRange) {
    // Backwards, the member's value is matched to the nearest list entry whose index lies between
    // Min and Max. 46.5 is 0.5 from both 46 (index 1) and 47 (index 2) and gets 2. 60 stops at Max
    // 4 (49), although the list holds 50 at index 5.
    const BackwardCase cases[] = {
        {"1100 Hz is nearer 1.0 than 1.25", [](SystemConfig& s) { s.CrossoverHz = 1100; }, 0, 1},
        {"a tie goes to the higher index", [](SystemConfig& s) { s.Channels[0].LowerThreshold = 46.5; }, 1, 2},
        {"beyond Max stops at Max, not at the list's end", [](SystemConfig& s) { s.Channels[0].LowerThreshold = 60; }, 1, 4},
        {"NaN lands inside the range", [](SystemConfig& s) { s.Channels[0].LowerThreshold = std::nan(""); }, 1, 0},
        {"+inf lands on Max", [](SystemConfig& s) { s.Channels[0].LowerThreshold = HUGE_VAL; }, 1, 4},
        {"order 5 is nearest to code 3", [](SystemConfig& s) { s.FilterDescriptors[2].Order = 5; }, 2, 2},
        {"ratio 3 ties 2 and 4: the higher", [](SystemConfig& s) { s.Channels[1].Ratio = 3; }, 3, 2},
        {"the truncated level is searched in the list", [](SystemConfig& s) { s.LimiterLevelDb = -10; }, 4, 2},
        {"a raw value above Max is held to Max", [](SystemConfig& s) { s.ExternalVolumeControl = 7; }, 5, 1},
        {"a raw value below 0 is held to 0", [](SystemConfig& s) { s.ExternalVolumeControl = -3; }, 5, 0},
    };
    for (const BackwardCase& c : cases) {
        SCOPED_TRACE(c.what);
        SystemConfig s;
        c.set(s);
        // Filling with -1 shows which positions a row wrote; position 6 must stay -1.
        std::vector<std::int32_t> values(7, -1);
        bound().ValuesFromConfig(s, values);
        EXPECT_EQ(values[static_cast<size_t>(c.position)], c.expected);
        EXPECT_EQ(values[6], -1);  // no row reads it
    }
}

TEST(ConfigMap, BackwardsAfterForwardsGivesTheValuesBack) {
    const ConfigMap map = bound();
    for (std::int32_t v = 0; v <= 3; ++v) {
        // Order uses v % 3 and ExternalVC uses v % 2, so each value stays within its code count
        // and its Max. Truncated limits still come back: -30.5 becomes -30, and -30 is nearest to
        // -30.5 at index 0.
        const std::vector<std::int32_t> values = {v, v, v % 3, v, v, v % 2, 0};
        SystemConfig s;
        map.ConfigFromValues(values, s);
        std::vector<std::int32_t> back(7, 0);
        map.ValuesFromConfig(s, back);
        EXPECT_EQ(back, values) << "value " << v;
    }
    // The constant row and the unread parameter take no position.
    EXPECT_EQ(map.ReadPositions(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ConfigMap, RowsThatCannotBeBoundAreRefused) {
    // ID 77 is absent from kParams, and ID 58 has only a text list. Channel 2 and filter slot 8
    // are refused as out of range.
    const MapRow unknownParam[] = {m::ListValue(Member::LowGain, 0, 77)};
    const MapRow noList[] = {m::ListValue(Member::LowGain, 0, 58)};  // Order has a text list only
    const MapRow badChannel[] = {m::ListValue(Member::LowGain, 2, 3)};
    const MapRow badSlot[] = {m::Code(Member::FilterOrder, 8, 58, kOrderCodes)};
    for (std::span<const MapRow> rows : {std::span<const MapRow>(unknownParam), std::span<const MapRow>(noList),
                                         std::span<const MapRow>(badChannel), std::span<const MapRow>(badSlot)})
        EXPECT_THROW(ConfigMap::Bind(rows, kParams, kLists), std::invalid_argument);
}

TEST(ConfigMap, MembersOfBothKinds) {
    SystemConfig s;
    // FilterFrequency is an integer member, so 49.9 is stored as 49; a NaN written to ConfigKind
    // is stored as 0.
    keel::mapping::SetMember(s, Member::FilterFrequency, 7, 49.9);
    EXPECT_EQ(s.FilterDescriptors[7].FrequencyIndex, 49);
    keel::mapping::SetMember(s, Member::SquelchLevel, 1, -120.0);
    EXPECT_DOUBLE_EQ(s.Channels[1].SquelchLevel, -120.0);
    keel::mapping::SetMember(s, Member::ConfigKind, 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.ConfigKind, 0);
    EXPECT_TRUE(keel::mapping::IsDoubleMember(Member::MemoryToneLevelDb));
    EXPECT_FALSE(keel::mapping::IsDoubleMember(Member::LimiterSlowRelease));
    EXPECT_DOUBLE_EQ(keel::mapping::GetMember(s, Member::SquelchLevel, 1), -120.0);
}

}  // namespace
