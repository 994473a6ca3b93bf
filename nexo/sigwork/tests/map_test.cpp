/*
 * Tests the DSP symbol map. It checks the built-in map's symbols and segments as seen through
 * Probe lookups, names the built-in map lacks, and the parser PUpdateDSPTable over map lines
 * installed by ScopedDspMap for its scope. Map lines are "SG name memcode start end" with codes 0
 * for P, 1 for X and 2 for Y, and "SY name value". Further tests cover which lookups reread the
 * map, and how SettingOffset comes from the SETTING1 and SETTING2 segments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe.h"
#include "sigwork/testing/test_map.h"

namespace {

using sigwork::testing::ScopedDspMap;
using sigwork::testing::TestMap;

// Describes one expected lookup, used both for symbols and for segments; segment lengths are
// always checked.
struct Var {
    const char* name;
    char mem;
    uint16_t start;
    int length;  // 0: not checked
};

TEST(BuiltInMap, HoldsTheNamesTheDeviceUses) {
    const Var vars[] = {
        {"EEPROM_R_W", 'P', 0x2000, 1},
        {"EEPROM_Address", 'P', 0x2001, 1},
        {"EEPROM_Counter", 'P', 0x2002, 1},
        {"EEPROM_Write_Enable", 'P', 0x2003, 1},
        {"EEPROM_Checksum_Request", 'P', 0x2004, 1},
        {"EEPROM_Ack", 'P', 0x2005, 1},
        {"EEPROM_Mem_Bank", 'P', 0x2006, 1},
        {"EEPROM_Start_Addr", 'P', 0x2007, 1},
        {"EEPROM_R_W_DIRECTION", 'P', 0x2008, 0},
        {"EEPROM_Proc", 'P', 0x2010, 0},
        {"EEPROM_Copy_inside", 'P', 0x2095, 0},
        {"EEPROM_Buffer", 'P', 0x216B, 2560},
        {"PC_jump_in_for_init_setting", 'P', 0x1300, 0},
        {"Nr_of_settings", 'X', 0x06A0, 1},
        {"Del_Mute_Time", 'X', 0x06A1, 1},
        {"Bat_Thr", 'X', 0x06A3, 1},
        {"Vol_Ctrl", 'X', 0x06A4, 1},
        {"Beep_Freq", 'X', 0x06A5, 1},
        {"Beep_Level", 'X', 0x06A6, 1},
        {"Beep_Switch", 'X', 0x06A7, 1},
        {"VC_Range", 'X', 0x06A9, 1},
        {"Output_Mode", 'X', 0x06AA, 1},
        {"SwitchThresholds", 'X', 0x06AB, 2},
        {"External_VC_Level", 'X', 0x06AD, 1},
        {"External_VC_Offset", 'X', 0x06AE, 1},
        {"VC_keylock", 'X', 0x0045, 1},
        {"push_enable", 'X', 0x0046, 1},
        {"vc_enable", 'X', 0x0047, 1},
        {"PerformBeepTone", 'X', 0x005D, 1},
        {"Channel_DB", 'X', 0x00B0, 14},
        {"Volume_Tbl_Base", 'Y', 0x0180, 17},
        {"Volume_Offset", 'Y', 0x0191, 1},
        {"PreAmp0", 'Y', 0x0601, 1},
        {"PreAmp1", 'Y', 0x0602, 1},
        {"AgcoThr", 'Y', 0x0603, 1},
        {"OutAtt0", 'Y', 0x0604, 1},
        {"OutAtt1", 'Y', 0x0605, 1},
        {"NR_FLAG", 'Y', 0x0606, 1},
        {"LowCutFilt", 'Y', 0x0607, 6},
        {"LowCutFilt_Mask", 'Y', 0x060D, 1},
        {"PeekingFilt", 'Y', 0x060E, 6},
        {"PeekingFilt_Mask", 'Y', 0x0614, 4},
        {"HighCutFilt", 'Y', 0x0618, 6},
        {"HighCutFilt_Mask", 'Y', 0x061E, 1},
        {"BandsFreq", 'Y', 0x061F, 1},
        {"ARLong_AlphasBetas1", 'Y', 0x0620, 28},
        {"Gain_Exponent1", 'Y', 0x063C, 1},
        {"Gainfunction_Parameters1", 'Y', 0x063D, 84},
        {"In_Cal1", 'Y', 0x0691, 14},
        {"In_Cal2", 'Y', 0x0791, 14},
        {"In_Cal3", 'Y', 0x0891, 14},
        {"In_Cal4", 'Y', 0x0991, 14},
        {"System_Exp1", 'Y', 0x069F, 1},
        {"System_Exp4", 'Y', 0x099F, 1},
        {"System_Cal1", 'Y', 0x06A0, 32},
        {"System_Cal2", 'Y', 0x07A0, 32},
        {"System_Cal3", 'Y', 0x08A0, 32},
        {"System_Cal4", 'Y', 0x09A0, 32},
        // EEPROM layout constants: the value is the start.
        {"EE_INDEX_LIST_START_ADDRESS", 'P', 0x1B23, 0},
        {"EE_SYSTEM_TABLE_START_ADDRESS", 'P', 0x1B2D, 0},
        {"EE_WORKING_PARAM_LIST_START_ADDRESS", 'P', 0x1B2D, 0},
        {"EE_V_Lookup_Tables_START_ADDRESS", 'P', 0x1B4E, 0},
        {"EE_SETTINGS1_START_ADDRESS", 'P', 0x1B61, 0},
        {"EE_SETTINGS2_START_ADDRESS", 'P', 0x1BF4, 0},
        {"EE_SETTINGS3_START_ADDRESS", 'P', 0x1C87, 0},
        {"EE_SETTINGS4_START_ADDRESS", 'P', 0x1D1A, 0},
        {"EE_SETTINGS5_START_ADDRESS", 'P', 0x1DAD, 0},
        {"EE_INPUT_GAIN_TABLE1_START_ADDRESS", 'P', 0x1B82, 0},
        {"EE_INPUT_GAIN_TABLE5_START_ADDRESS", 'P', 0x1DCE, 0},
        {"EE_CALIBRATION1_START_ADDRESS", 'P', 0x1E40, 0},
        {"EE_CALIBRATION2_START_ADDRESS", 'P', 0x1E70, 0},
        {"EE_CALIBRATION3_START_ADDRESS", 'P', 0x1EA0, 0},
        {"EE_CALIBRATION4_START_ADDRESS", 'P', 0x1ED0, 0},
        {"EE_SETTING1_LENGTH", 'P', 0x20, 0},
        {"EE_PARAM_LIST_LENGTH", 'P', 0x3D3, 0},
        {"EE_PARAM_LIST_1_START_ADDRESS", 'P', 0x2168, 0},
        {"EE_PARAM_LIST_8_START_ADDRESS", 'P', 0x3C2D, 0},
    };
    Probe p(0);
    for (const Var& v : vars) {
        uint16_t start = 0;
        int len = 0;
        char mem = 0;
        // ASSERT stops at the first missing name, so later checks never run against unset outputs.
        ASSERT_EQ(p.FindDSPVar(v.name, start, len, mem), 1) << v.name;
        EXPECT_EQ(mem, v.mem) << v.name;
        EXPECT_EQ(start, v.start) << v.name;
        if (v.length) {
            EXPECT_EQ(len, v.length) << v.name;
        }
    }

    // Segment lengths are end minus start plus one, for example main runs 0x1000 to 0x1231 for
    // 0x232 words.
    const Var segments[] = {
        {"SETTING1", 'Y', 0x0600, 32},          {"SETTING2", 'Y', 0x0700, 32},
        {"SETTING5", 'Y', 0x0A00, 32},          {"INPUT_GAIN_TABLE1", 'Y', 0x0620, 113},
        {"SYSTEM", 'X', 0x06A0, 32},            {"V_Lookup_Tables", 'Y', 0x0180, 18},
        {"CALIBRATION_TABLES1", 'Y', 0x0691, 47}, {"CALIBRATION_TABLES2", 'Y', 0x0791, 47},
        {"CALIBRATION_TABLES3", 'Y', 0x0891, 47}, {"CALIBRATION_TABLES4", 'Y', 0x0991, 47},
        {"INDEX_LIST", 'Y', 0x0A95, 9},         {"main", 'P', 0x1000, 0x232},
        {"EEP", 'P', 0x2000, 0xB6B},            {"host_interface_data", 'X', 0x005A, 5},
    };
    for (const Var& s : segments) {
        uint16_t start = 0;
        int len = 0;
        char mem = 0;
        ASSERT_EQ(p.FindSegment(s.name, start, len, mem), 1) << s.name;
        EXPECT_EQ(mem, s.mem) << s.name;
        EXPECT_EQ(start, s.start) << s.name;
        EXPECT_EQ(len, s.length) << s.name;
    }
    // 0x100 is SETTING2's start 0x700 minus SETTING1's start 0x600.
    EXPECT_EQ(p.SettingOffset, 0x100);
}

TEST(BuiltInMap, LacksWhatOnlyOtherProgramsHave) {
    Probe p(0);
    for (const char* name : {"Zoom1", "Delay1", "Mixer1", "Mixer2", "AllPass01", "DirMicStep", "ActivatorLevel", "Input1",
                             "FB_ctr", "Air_Delay", "Data_Log_Switch", "System_Cal5", "In_Cal5", "Free_X"}) {
        uint16_t start = 0;
        int len = 0;
        char mem = 0;
        EXPECT_EQ(p.FindDSPVar(name, start, len, mem), 0) << name;
        // A missing symbol gives 0x742 and a text that ends with the name looked up.
        EXPECT_EQ(p.ErrorNr, 0x742);
        EXPECT_EQ(p.ErrorText, std::string("Error : Can't find DSP var ") + name);
    }
    uint16_t start = 0;
    int len = 0;
    char mem = 0;
    // The error number is preset, so the 0 checked below shows that a missing segment clears it
    // rather than leaving it untouched.
    p.ErrorNr = 0x711;
    EXPECT_EQ(p.FindSegment("SETTING6", start, len, mem), 0);
    EXPECT_EQ(p.ErrorNr, 0);
    // The end-of-table segment itself cannot be found as a segment.
    EXPECT_EQ(p.FindSegment("__mem_next_free_locs__", start, len, mem), 0);
    EXPECT_EQ(p.GetDSPVarLen("Channel_DB"), 14);
    EXPECT_EQ(p.GetDSPVarLen("Zoom1"), 0);
    // GetDSPVarLen returns 0 for an unknown name and sets 0x742 like FindDSPVar.
    EXPECT_EQ(p.ErrorNr, 0x742);
}

struct MapCase {
    const char* name;
    std::vector<std::string> lines;
    // These are PUpdateDSPTable's expected return value and ErrorNr, where 0x711 also fixes the
    // text.
    int result;
    int error;
    // Expected entries: name, memory, start, end, length; names that must be absent.
    std::vector<std::tuple<std::string, char, uint16_t, uint16_t, int>> entries;
    std::vector<std::string> absent;
};

TEST(MapParser, BuildsTheTableOrStopsAtTheFirstSyntaxError) {
    const std::string longName(4000, 'n');
    // A symbol ends one word before the next symbol in its segment, or at the segment end if it is
    // last. So a covers 0x600 to 0x60F (16 words) and b 0x610 to 0x61F. In the constants segment,
    // k1 ends at 0x9 - 1 = 0x8 and k2 at the segment end 0x0, so their lengths come out negative
    // (8 - 0x1B23 + 1 and -8). On a syntax error, parsing stops with 0x711 and entries read before
    // the bad line stay in the table.
    const MapCase cases[] = {
        {"two symbols share their segment",
         {"SG SET 2 0x600 0x61f", "SY a 0x600", "SY b 0x610"},
         1, 0, {{"a", 'Y', 0x600, 0x60F, 16}, {"b", 'Y', 0x610, 0x61F, 16}}, {}},
        {"a later symbol replaces an earlier one",
         {"SG A 1 0x10 0x1f", "SY v 0x10", "SG B 0 0x20 0x2f", "SY v 0x24"},
         1, 0, {{"v", 'P', 0x24, 0x2F, 12}}, {}},
        {"constants may have no length",
         {"SG .....C 0 0x0 0x0", "SY k1 0x1b23", "SY k2 0x9"},
         1, 0, {{"k1", 'P', 0x1B23, 0x8, 8 - 0x1B23 + 1}, {"k2", 'P', 0x9, 0x0, -8}}, {}},
        {"the end segment ends the table",
         {"SG A 2 0x0 0x3", "SY a 0x0", "SG __mem_next_free_locs__ 31 0x0 0x0", "SY z 0x5", "SG B 2 0x8 0x9",
          "SY b 0x8"},
         1, 0, {{"a", 'Y', 0x0, 0x3, 4}}, {"z", "b"}},
        {"an empty line ends the table",
         {"SG A 2 0x0 0x1", "SY a 0x0", "", "SG B 2 0x2 0x3", "SY b 0x2"},
         1, 0, {{"a", 'Y', 0x0, 0x1, 2}}, {"b"}},
        {"tokens of any length", {"SG " + longName + " 1 0x0 0x7", "SY " + longName + " 0x2"},
         1, 0, {{longName, 'X', 0x2, 0x7, 6}}, {}},
        {"a segment line short of a field", {"SG A 2 0x0 0x1", "SY a 0x0", "SG B 2 0x600", "SY b 0x600"},
         0, 0x711, {{"a", 'Y', 0x0, 0x1, 2}}, {"b"}},
        {"a memory code other than 0, 1, 2", {"SG A 3 0x0 0x1", "SY a 0x0"}, 0, 0x711, {}, {"a"}},
        {"a memory code that is not a number", {"SG A Y 0x0 0x1", "SY a 0x0"}, 0, 0x711, {}, {"a"}},
        {"a symbol line without its value", {"SG A 2 0x0 0x1", "SY a"}, 0, 0x711, {}, {"a"}},
        {"a value that is not hexadecimal", {"SG A 2 0x0 0x1", "SY a 0xZ"}, 0, 0x711, {}, {"a"}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The scoped map is what PUpdateDSPTable reads, and it is replaced on each loop pass.
        ScopedDspMap map{TestMap(c.lines)};
        sigwork::Program p("test", 0);
        EXPECT_EQ(p.PUpdateDSPTable(), c.result);
        EXPECT_EQ(p.ErrorNr, c.error);
        if (c.error == 0x711) {
            EXPECT_EQ(p.ErrorText, "Error reading map file");
        }
        for (const auto& [name, mem, start, end, length] : c.entries) {
            auto it = p.DSPTable.find(name);
            // Only the first 20 characters are printed, so the 4000-character name does not flood
            // the failure message.
            ASSERT_NE(it, p.DSPTable.end()) << name.substr(0, 20);
            EXPECT_EQ(it->second.memory, mem);
            EXPECT_EQ(it->second.start, start);
            EXPECT_EQ(it->second.end, end);
            EXPECT_EQ(it->second.length, length);
        }
        for (const std::string& name : c.absent) EXPECT_EQ(p.DSPTable.count(name), 0u) << name;
    }
}

// FindDSPVar answers from the table built on first use, while FindSegment reads the map again on
// each call.
TEST(MapParser, FindSegmentReadsTheMapEachTimeTheTableOnce) {
    Probe p(0);
    uint16_t start = 0;
    int len = 0;
    char mem = 0;
    ASSERT_EQ(p.FindDSPVar("PreAmp0", start, len, mem), 1);
    const size_t entries = p.DSPTable.size();
    {
        ScopedDspMap map{TestMap::builtIn().without("PreAmp0").without("SETTING1")};
        // PreAmp0 is still found and the table size is unchanged, so the swapped map was not
        // reparsed.
        EXPECT_EQ(p.FindDSPVar("PreAmp0", start, len, mem), 1);
        EXPECT_EQ(p.DSPTable.size(), entries);
        EXPECT_EQ(p.FindSegment("SETTING1", start, len, mem), 0);
        // A segment missing from the current map returns 0 with ErrorNr 0.
        EXPECT_EQ(p.ErrorNr, 0);
    }
    EXPECT_EQ(p.FindSegment("SETTING1", start, len, mem), 1);
    EXPECT_EQ(start, 0x600);

    // A syntax error on the way to the segment is reported; past it, it is not reached.
    ScopedDspMap broken{TestMap({"SG A 2 0x0 0x1", "SY a", "SG B 1 0x2 0x3"})};
    // "SY a" lacks its value and comes before B, so the search reports 0x711.
    EXPECT_EQ(p.FindSegment("B", start, len, mem), 0);
    EXPECT_EQ(p.ErrorNr, 0x711);
    ScopedDspMap later{TestMap({"SG A 2 0x0 0x1", "SG B 1 0x2 0x3", "SG C 9 0x0 0x0"})};
    // Memory code 9 comes only after B, so B (X, 0x2 to 0x3, two words) is found before that line
    // is reached.
    EXPECT_EQ(p.FindSegment("B", start, len, mem), 1);
    EXPECT_EQ(mem, 'X');
    EXPECT_EQ(len, 2);
}

TEST(MapParser, SettingStrideNeedsBothSegments) {
    // Without either segment, SettingOffset stays 0 and the device reports 0x742 naming the
    // missing segment, although the text says "DSP var".
    for (const char* missing : {"SETTING1", "SETTING2"}) {
        ScopedDspMap map{TestMap::builtIn().without(missing)};
        sigwork::AlgComp device(1);
        EXPECT_EQ(device.SettingOffset, 0);
        EXPECT_EQ(device.ErrorNr, 0x742);
        EXPECT_EQ(device.ErrorText, std::string("Error : Can't find DSP var ") + missing);
    }
    ScopedDspMap moved{TestMap::builtIn().replace("SETTING2", "SG SETTING2 2 0x740 0x75f")};
    // SETTING2 moved to 0x740 gives 0x740 - 0x600 = 0x140.
    EXPECT_EQ(sigwork::AlgComp(0).SettingOffset, 0x140);
}

}  // namespace
