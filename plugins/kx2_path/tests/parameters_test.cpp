// The 32 parameters: the table, the lookup, the value rules and where values go.
#include <cmath>

#include "vel/com/variant.h"
#include "vel/contract/parameter_info.h"
#include "vel/kx2/kest_parameters.h"
#include "vel/kx2/kest_plugin.h"
#include "vel/kx2/testing/kx2_fixture.h"
#include "vel/text/format.h"
#include "vel/text/utf.h"

namespace vel::kx2::testing {
namespace {

using qor::ConfigField;
using qor::ParamField;
using vel::sim::kLeftChannel;
using vel::sim::kRightChannel;

class Kx2Parameters : public Kx2Fixture {
protected:
    // Records a non-fatal failure unless the lookup returns S_OK, and returns whatever p then
    // holds.
    ComPtr<IDSP_Parameter> parameter(TOleEnum side, std::u16string_view name) {
        BStr n(name);
        ComPtr<IDSP_Parameter> p;
        EXPECT_EQ(device(side)->Get_ParameterByName(n.get(), p.put()), S_OK);
        return p;
    }
    int32_t value(TOleEnum side, std::u16string_view name) {
        // -99 shows an unwritten value.
        int32_t v = -99;
        EXPECT_EQ(parameter(side, name)->Get_Value(&v), S_OK);
        return v;
    }
    // Reads an instrument memory with this configuration into the left device.
    void readLeft(const std::function<void(TQorConfig&)>& change, int16_t wheel = 0) {
        // Starts from the factory configuration, so change alters only the fields a test needs;
        // wheel is the box's wheel value for the left channel, 0 unless given.
        TQorConfig config = vel::sim::Kx2Box::factoryConfig();
        change(config);
        box.setMemory(kLeftChannel, vel::sim::Kx2Box::factoryParams(), config);
        box.setWheel(kLeftChannel, wheel);
        ASSERT_EQ(device(Side::Left)->ReadMemory(0), S_OK);
    }
};

// type 0 has a value list and type 1 a text list; first and last are the end entries as text.
TEST_F(Kx2Parameters, TheTable) {
    struct Row {
        const char16_t* name;
        TOleEnum type;
        int32_t count;
        std::string first, last;  // entries as text
    };
    // Rows follow the device's order: their names joined must equal Get_ParamNames, and position
    // lookup uses the same order.
    const Row rows[] = {
        {u"input_mux", 0, 4, "0", "3"},
        {u"preamp_gain", 0, 8, "0", "30"},
        {u"LowCutSlope", 1, 4, "0 dB/oct", "18 dB/oct"},
        {u"hp_filter_corner", 0, 7, "200", "3000"},
        {u"HighCut", 1, 7, "Off", "1250 Hz"},
        {u"EQ1Centre", 1, 7, "Off", "2000 Hz"},
        {u"Crossover", 0, 7, "1000", "7000"},
        {u"CR2", 1, 7, "1:1", "4.0 : 1"},
        {u"TH2", 0, 7, "40", "70"},
        {u"HC_time_const", 0, 16, "3", "400"},
        {u"HC_expansion", 0, 4, "20", "50"},
        {u"CR1", 1, 7, "1:1", "4.0 : 1"},
        {u"TH1", 0, 7, "40", "70"},
        {u"LC_time_const", 0, 16, "0", "15"},
        {u"LC_expansion", 0, 4, "20", "50"},
        {u"EQ1000_gain", 0, 7, "-10", "5"},
        {u"EQ1500_gain", 0, 7, "-10", "5"},
        {u"EQ2000_gain", 0, 7, "-10", "5"},
        {u"EQ2500_gain", 0, 7, "-10", "5"},
        {u"EQ3000_gain", 0, 7, "-10", "5"},
        {u"EQ3500_gain", 0, 7, "-10", "5"},
        {u"EQ4000_gain", 0, 7, "-10", "5"},
        {u"EQ4500_gain", 0, 7, "-10", "5"},
        {u"EQ5000_gain", 0, 7, "-10", "5"},
        {u"EQ6500_gain", 0, 7, "-10", "5"},
        {u"OverallGain", 0, 48, "47", "0"},
        {u"AGCO", 1, 7, "Off", "-20 dB"},
        {u"MPO_time_const", 1, 2, "40ms", "not used"},
        {u"aux2", 0, 2, "0", "1"},
        {u"ExternalVC", 0, 2, "0", "1"},
        {u"ExternalLowCutSlope", 0, 2, "0", "1"},
        {u"VC", 0, 32, "0", "-46.5"},
    };
    BStr names;
    ASSERT_EQ(device(Side::Right)->Get_ParamNames(names.put()), S_OK);
    std::u16string expectedNames;
    // Names are joined by "\r\n" between entries, with none at the end.
    for (const Row& row : rows) expectedNames += (expectedNames.empty() ? u"" : u"\r\n") + std::u16string(row.name);
    EXPECT_EQ(names.view(), expectedNames);
    int32_t count = 0;
    device(Side::Right)->Get_ParameterCount(&count);
    // The device must report 32, one for each row.
    EXPECT_EQ(count, 32);

    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.name));
        ComPtr<IDSP_Parameter> p = parameter(Side::Right, row.name);
        ASSERT_TRUE(p);
        const contract::ParameterInfo info = contract::readParameterInfo(p.get());
        EXPECT_EQ(info.type, row.type);
        EXPECT_EQ(info.count, row.count);
        EXPECT_TRUE(info.units.empty());
        // Values are printed with %g, so 30.0 gives "30" and -46.5 stays "-46.5".
        auto text = [&](size_t i) {
            return row.type == 1 ? toUtf8(info.texts.at(i)) : Format("%g", info.values.at(i));
        };
        EXPECT_EQ(text(0), row.first);
        EXPECT_EQ(text(static_cast<size_t>(row.count - 1)), row.last);
        ComPtr<IDSP_Parameter_ValueList> values;
        ComPtr<IDSP_Parameter_TextList> texts;
        ComPtr<IDSP_Parameter_TextDouble> textDoubles;
        p->Get_ValueList(values.put());
        p->Get_TextValueList(texts.put());
        p->Get_TextDoubleValueList(textDoubles.put());
        // Each parameter offers a value list for type 0 or a text list for type 1, and no
        // text-double list.
        EXPECT_EQ(values.get() != nullptr, row.type == 0);
        EXPECT_EQ(texts.get() != nullptr, row.type == 1);
        EXPECT_EQ(textDoubles.get(), nullptr);
    }
    // The steps of the long lists.
    const contract::ParameterInfo gain = contract::readParameterInfo(parameter(Side::Right, u"OverallGain").get());
    // OverallGain runs from 47 down to 0 in 48 entries, so entry 20 is 47 - 20 = 27.
    EXPECT_EQ(gain.values[20], 27);
    const contract::ParameterInfo vc = contract::readParameterInfo(parameter(Side::Right, u"VC").get());
    // VC steps by -1.5: entry 1 is -1.5 and entry 31 is 31 × -1.5 = -46.5.
    EXPECT_EQ(vc.values[31], -46.5);
    EXPECT_EQ(vc.values[1], -1.5);
    const contract::ParameterInfo hc = contract::readParameterInfo(parameter(Side::Right, u"HC_time_const").get());
    EXPECT_EQ(hc.values[10], -1);
}

// An index past the end (7 for Crossover's seven values) or -1 gives S_OK and 0.0 from a value
// list.
TEST_F(Kx2Parameters, ListObjects) {
    ComPtr<IDSP_Parameter_ValueList> values;
    parameter(Side::Right, u"Crossover")->Get_ValueList(values.put());
    double item = 1;
    EXPECT_EQ(values->Get_Item(7, &item), S_OK);
    EXPECT_EQ(item, 0.0);
    EXPECT_EQ(values->Get_Item(-1, &item), S_OK);
    EXPECT_EQ(item, 0.0);
    ComPtr<IDSP_Parameter_ValueList> small;
    parameter(Side::Right, u"aux2")->Get_ValueList(small.put());
    // Add appends: aux2's two entries plus 3 give count 3, with the new value at index 2.
    small->Add(3);
    int32_t count = 0;
    small->Get_Count(&count);
    EXPECT_EQ(count, 3);
    small->Get_Item(2, &item);
    EXPECT_EQ(item, 3.0);

    ComPtr<IDSP_Parameter_TextList> texts;
    parameter(Side::Right, u"MPO_time_const")->Get_TextValueList(texts.put());
    BStr text;
    // Index 2 is one past MPO_time_const's two texts and answers S_OK with empty text, while -1
    // gives E_FAIL.
    EXPECT_EQ(texts->Get_Values(2, text.put()), S_OK);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(texts->Get_Values(-1, text.put()), E_FAIL);
}

// A key that names a position from 0 to 31 selects by position; any other key must match a name
// exactly, case included, so "32", "-1", lower case and empty all give null.
TEST_F(Kx2Parameters, LookupByPositionOrExactName) {
    const struct {
        const char16_t* key;
        const char16_t* found;  // null: nil
    } rows[] = {{u"5", u"EQ1Centre"}, {u"0", u"input_mux"}, {u"31", u"VC"}, {u"32", nullptr}, {u"-1", nullptr},
                {u"lowcutslope", nullptr}, {u"LowCutSlope", u"LowCutSlope"}, {u"", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(toUtf8(row.key));
        ComPtr<IDSP_Parameter> p = parameter(Side::Left, row.key);
        if (!row.found) {
            EXPECT_EQ(p.get(), nullptr);
            continue;
        }
        ASSERT_TRUE(p);
        BStr name;
        p->Get_Name(name.put());
        EXPECT_EQ(name.view(), row.found);
    }
    BStr unknown(std::u16string_view(u"Nope"));
    int32_t v = 7;
    // v starts at 7, so the check proves an unknown name writes 0; setting one is accepted with
    // S_OK.
    EXPECT_EQ(device(Side::Left)->Get_ParamValue(unknown.get(), &v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(device(Side::Left)->Set_ParamValue(unknown.get(), 3), S_OK);
}

// Builds the list directly from fresh DeviceBlocks and a PluginState with an empty path, without
// the fixture or detection; an integer 5 and the string "5" select the same parameter.
TEST(Kx2ParameterList, ItemsByVariantFollowTheLookupRule) {
    auto state = std::make_shared<PluginState>(std::filesystem::path());
    auto blocks = std::make_shared<DeviceBlocks>();
    ComPtr<TDSP_Parameters> list = make<TDSP_Parameters>(blocks, state);
    int32_t count = 0;
    list->Get_Count(&count);
    EXPECT_EQ(count, 32);
    const struct {
        Variant key;
        const char16_t* found;
    } rows[] = {{Variant(int32_t{5}), u"EQ1Centre"}, {Variant(u"5"), u"EQ1Centre"}, {Variant(int32_t{-1}), nullptr},
                {Variant(u"CR1"), u"CR1"},            {Variant(u"cr1"), nullptr}};
    for (const auto& row : rows) {
        ComPtr<IDSP_Parameter> p;
        Variant key = row.key;
        ASSERT_EQ(list->Get_Item(key.ptr(), p.put()), S_OK);
        if (!row.found) {
            EXPECT_EQ(p.get(), nullptr);
            continue;
        }
        ASSERT_TRUE(p);
        BStr name;
        p->Get_Name(name.put());
        EXPECT_EQ(name.view(), row.found);
    }
}

// HighCut has seven entries, so only 0 to 6 count; 7, -1 and 100 are accepted with S_OK but change
// neither the value nor the kept block and make no library call.
TEST_F(Kx2Parameters, OutOfRangeValuesAreIgnoredWithoutALibraryCall) {
    detect();
    ComPtr<IDSP_Parameter> slope = parameter(Side::Right, u"HighCut");
    // Sets 3 before logging starts, giving the value the ignored sets must leave alone.
    ASSERT_EQ(slope->Set_Value(3), S_OK);
    box.startLog();
    for (int32_t index : {7, -1, 100}) EXPECT_EQ(slope->Set_Value(index), S_OK);
    EXPECT_TRUE(box.log().empty());
    int32_t v = 0;
    slope->Get_Value(&v);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(qor::get(box.kept(kRightChannel).params, ParamField::lp_filter_corner, 0), 3);
}

// With HPFO_MAP 1 and trim_pos_1 set, LowCutSlope reads 2 and is disabled, while Set_Value still
// stores hp_filter_order; turning ExternalLowCutSlope off clears HPFO_MAP and enables it again.
TEST_F(Kx2Parameters, LowCutSlopeFollowsTheTrimmerWhileItsMappingIsOn) {
    detect();
    readLeft([](TQorConfig& c) {
        qor::set(c, ConfigField::HPFO_MAP, 1);
        qor::set(c, ConfigField::trim_pos_1, 1);
    });
    ComPtr<IDSP_Parameter> slope = parameter(Side::Left, u"LowCutSlope");
    for (int32_t stored : {0, 1, 3}) {
        slope->Set_Value(stored);
        // The reading stays 2 for stored values 0, 1 and 3, so it comes from the configuration and
        // not from hp_filter_order.
        EXPECT_EQ(value(Side::Left, u"LowCutSlope"), 2) << stored;
        EXPECT_EQ(qor::get(box.kept(kLeftChannel).params, ParamField::hp_filter_order, 0), stored);
    }
    WordBool enabled = -1;
    slope->Get_Enabled(&enabled);
    EXPECT_EQ(enabled, 0);
    ComPtr<IDSP_Parameter> external = parameter(Side::Left, u"ExternalLowCutSlope");
    external->Set_Value(0);
    slope->Get_Enabled(&enabled);
    EXPECT_EQ(enabled, -1);
    // With the mapping off, the reading is the stored order last set in the loop, 3.
    EXPECT_EQ(value(Side::Left, u"LowCutSlope"), 3);
    EXPECT_EQ(qor::get(box.kept(kLeftChannel).config, ConfigField::HPFO_MAP), 0);
    external->Set_Value(1);
    slope->Get_Enabled(&enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(value(Side::Left, u"ExternalLowCutSlope"), 1);
}

// With VC_MAP 1 and wheel 10, VC reads 10 and ignores Set_Value; turning ExternalVC off zeroes VC
// and VC_pos and hides VC.
TEST_F(Kx2Parameters, ExternalVcZeroesTheWheelAndVcIsReadOnly) {
    detect();
    readLeft([](TQorConfig& c) { qor::set(c, ConfigField::VC_MAP, 1); }, 10);
    EXPECT_EQ(value(Side::Left, u"VC"), 10);
    ComPtr<IDSP_Parameter> vc = parameter(Side::Left, u"VC");
    vc->Set_Value(3);
    EXPECT_EQ(value(Side::Left, u"VC"), 10);
    WordBool visible = 0;
    parameter(Side::Left, u"ExternalVC")->Set_Value(1);
    vc->Get_Visible(&visible);
    EXPECT_EQ(visible, -1) << "outside simulation";
    parameter(Side::Left, u"ExternalVC")->Set_Value(0);
    EXPECT_EQ(value(Side::Left, u"VC"), 0);
    EXPECT_EQ(value(Side::Left, u"ExternalVC"), 0);
    vc->Get_Visible(&visible);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(qor::get(box.kept(kLeftChannel).config, ConfigField::VC_pos), 0);

    // In simulation, turning ExternalVC back on leaves VC hidden.
    plugin->SetSimulationMode(-1);
    parameter(Side::Left, u"ExternalVC")->Set_Value(1);
    vc->Get_Visible(&visible);
    EXPECT_EQ(visible, 0) << "in simulation";
}

// A parameter object fetched before ReadMemory gives the value read later (0, then 10), and on
// memory 1 gives that memory's defaults.
TEST_F(Kx2Parameters, HeldParametersReadLaterInstrumentValuesAndFollowTheMemory) {
    detect();
    ComPtr<IDSP_Parameter> gain = parameter(Side::Right, u"OverallGain");
    EXPECT_EQ(value(Side::Right, u"OverallGain"), 0);
    device(Side::Right)->ReadMemory(0);
    int32_t v = 0;
    gain->Get_Value(&v);
    EXPECT_EQ(v, 10);
    device(Side::Right)->Set_MemoryPage(1);
    gain->Get_Value(&v);
    EXPECT_EQ(v, 0) << "memory 1 still holds the defaults";
    // The device's dump lists every parameter with its value.
    BStr dump;
    device(Side::Right)->Get_MemoryDump(dump.put());
    // A prefix test: the dump starts with the first three parameters in table order, one
    // name=value line each.
    EXPECT_EQ(dump.utf8().rfind("input_mux=1\r\npreamp_gain=1\r\nLowCutSlope=0\r\n", 0), 0u);
    EXPECT_NE(dump.utf8().find("\r\nVC=0\r\n"), std::string::npos);
    // The last line also ends with "\r\n".
    EXPECT_EQ(dump.utf8().substr(dump.utf8().size() - 2), "\r\n");
}

}  // namespace
}  // namespace vel::kx2::testing
