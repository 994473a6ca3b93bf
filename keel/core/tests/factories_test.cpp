// The core's factories against the fields each one sets.
#include <gtest/gtest.h>

#include "keel/testing/expect.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/enum.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::KeelTestEnv;
using keel::testing::take;

// One field per getter of IParameter3; hasList and hasTextList record whether each list object
// exists.
struct Fields {
    std::string name, units;
    LONG value, defaultValue, min, max;
    ParameterConstants type;
    LONG channel, group, subgroup, paramId;
    VARIANT_BOOL trimmerCompatible;
    LONG assignedToTrimmer;
    bool hasList, hasTextList;
};

// Reads every field through its getter and expects each call to succeed; any list that exists must
// be empty.
Fields read(IParameter3* p) {
    Fields f{};
    BSTR s = nullptr;
    EXPECT_EQ(p->get_Name(&s), S_OK);
    f.name = take(s);
    EXPECT_EQ(p->get_Units(&s), S_OK);
    f.units = take(s);
    EXPECT_EQ(p->get_Value(&f.value), S_OK);
    EXPECT_EQ(p->get_DefaultValue(&f.defaultValue), S_OK);
    EXPECT_EQ(p->get_Min(&f.min), S_OK);
    EXPECT_EQ(p->get_Max(&f.max), S_OK);
    EXPECT_EQ(p->get_Type(&f.type), S_OK);
    EXPECT_EQ(p->get_Channel(&f.channel), S_OK);
    EXPECT_EQ(p->get_Group(&f.group), S_OK);
    EXPECT_EQ(p->get_Subgroup(&f.subgroup), S_OK);
    EXPECT_EQ(p->get_ParamID(&f.paramId), S_OK);
    EXPECT_EQ(p->get_TrimmerCompatible(&f.trimmerCompatible), S_OK);
    EXPECT_EQ(p->get_AssignedToTrimmer(&f.assignedToTrimmer), S_OK);
    vel::ComPtr<IValueList> list;
    EXPECT_EQ(p->get_List(list.put()), S_OK);
    f.hasList = static_cast<bool>(list);
    if (list) {
        LONG n = -1;
        EXPECT_EQ(list->get_Count(&n), S_OK);
        EXPECT_EQ(n, 0);
    }
    vel::ComPtr<ITextList> texts;
    EXPECT_EQ(p->get_TextList(texts.put()), S_OK);
    f.hasTextList = static_cast<bool>(texts);
    if (texts) {
        LONG n = -1;
        EXPECT_EQ(texts->get_Count(&n), S_OK);
        EXPECT_EQ(n, 0);
    }
    return f;
}

// Compares field by field, so a failure names the field that differs.
void expectFields(const Fields& got, const Fields& want) {
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.units, want.units);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.defaultValue, want.defaultValue);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.channel, want.channel);
    EXPECT_EQ(got.group, want.group);
    EXPECT_EQ(got.subgroup, want.subgroup);
    EXPECT_EQ(got.paramId, want.paramId);
    EXPECT_EQ(got.trimmerCompatible, want.trimmerCompatible);
    EXPECT_EQ(got.assignedToTrimmer, want.assignedToTrimmer);
    EXPECT_EQ(got.hasList, want.hasList);
    EXPECT_EQ(got.hasTextList, want.hasTextList);
}

// Traces the argument order: CreateParameter with -10, 40, 3 and fList gives min -10, max 40,
// value and default 3, channel, group and subgroup 0, ParamID -1 and both lists present.
TEST(KeelFactories, ParametersCarryTheFieldsOfTheirFactory) {
    KeelTestEnv env;
    auto core = env.core();
    vel::BStr name("Gain"), units("dB");

    vel::ComPtr<ICreateParameter> created;
    ASSERT_EQ(core->CreateParameter(name.get(), -10, 40, 3, fList, units.get(), created.put()), S_OK);
    expectFields(read(created.as<IParameter3>().get()),
                 {"Gain", "dB", 3, 3, -10, 40, fList, 0, 0, 0, -1, VARIANT_FALSE, 0, true, true});

    vel::ComPtr<IParameter2> second;
    // CreateParameter2 adds channel 2, group 3 and subgroup 4, and even for fTextList it creates
    // neither list.
    ASSERT_EQ(core->CreateParameter2(name.get(), 0, 7, 2, fTextList, units.get(), 2, 3, 4, second.put()), S_OK);
    expectFields(read(second.as<IParameter3>().get()),
                 {"Gain", "dB", 2, 2, 0, 7, fTextList, 2, 3, 4, -1, VARIANT_FALSE, 0, false, false});
    // Without a value list AddValue fails and attaches nothing.
    EXPECT_EQ(second.as<ICreateParameter>()->AddValue(1.5), E_FAIL);
    vel::ComPtr<IValueList> none;
    EXPECT_EQ(second->get_List(none.put()), S_OK);
    EXPECT_FALSE(none);

    vel::ComPtr<IParameter3> third;
    // The shorter CreateParameter3 call gives ParamID -1, trimmer compatible and AssignedToTrimmer
    // -1, while the full call stores 17, VARIANT_FALSE and 2 as given.
    ASSERT_EQ(core->CreateParameter3(name.get(), 0, 1, 1, fSingleBit, units.get(), 1, 0, 0, third.put()), S_OK);
    expectFields(read(third.get()), {"Gain", "dB", 1, 1, 0, 1, fSingleBit, 1, 0, 0, -1, VARIANT_TRUE, -1, false, false});
    // Reusing third.put() replaces the first parameter with the second before it is read.
    ASSERT_EQ(core->CreateParameter3(name.get(), 0, 1, 0, fData, units.get(), 0, 5, 6, 17, VARIANT_FALSE, 2,
                                     third.put()),
              S_OK);
    expectFields(read(third.get()), {"Gain", "dB", 0, 0, 0, 1, fData, 0, 5, 6, 17, VARIANT_FALSE, 2, false, false});
}

// MemoryCount keeps the low 16 bits as a signed short: 70000 minus 65536 is 4464, -1 stays -1, and
// 0x18000 leaves 0x8000, which reads as -32768.
TEST(KeelFactories, ControllerInfoKeepsTheLow16BitsOfItsCount) {
    KeelTestEnv env;
    vel::BStr name("X");
    for (auto [given, stored] : {std::pair<int32_t, SHORT>{5, 5}, {70000, 4464}, {-1, -1}, {0x18000, -32768}}) {
        vel::ComPtr<IControllerInfo> info;
        ASSERT_EQ(env.core()->CreateControllerInfo(name.get(), given, info.put()), S_OK);
        SHORT count = 0;
        EXPECT_EQ(info->get_MemoryCount(&count), S_OK);
        EXPECT_EQ(count, stored) << given;
        BSTR s = nullptr;
        EXPECT_EQ(info->get_Name(&s), S_OK);
        EXPECT_EQ(take(s), "X");
    }
}

// Namespace scope keeps both tables alive for the whole test, since the fast lists are built over
// them.
const double kValues[] = {0.5, 1.5, 2.5};
const OLECHAR* const kTexts[] = {u"Low", u"Mid", u"High"};

TEST(KeelFactories, FastListsReadStaticTablesAndRefuseChanges) {
    KeelTestEnv env;
    auto core = env.core();
    vel::ComPtr<IValueList> values;
    ASSERT_EQ(core->CreateFastValueList(3, kValues, values.put()), S_OK);
    vel::ComPtr<ITextList> texts;
    ASSERT_EQ(core->CreateFastTextList(3, kTexts, texts.put()), S_OK);

    LONG count = 0;
    EXPECT_EQ(values->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(texts->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    double d = 0;
    EXPECT_EQ(values->get_Item(1, &d), S_OK);
    EXPECT_EQ(d, 1.5);
    BSTR s = nullptr;
    EXPECT_EQ(texts->get_Item(2, &s), S_OK);
    // The returned BSTR carries its length, which is four for High.
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(take(s), "High");

    for (LONG bad : {3, -1}) {
        keel::testing::expectCoreError(values->get_Item(bad, &d), "Index out of bounds.");
        keel::testing::expectCoreError(texts->get_Item(bad, &s), "Index out of bounds.");
    }
    vel::BStr extra("Extra");
    // Changes are refused with KEEL_E_INVALIDCALL and no error object, and the count is still 3
    // afterwards.
    keel::testing::expectPlainFailure(values->Add(9.0), keel::KEEL_E_INVALIDCALL);
    keel::testing::expectPlainFailure(values->Clear(), keel::KEEL_E_INVALIDCALL);
    keel::testing::expectPlainFailure(texts->Add(extra.get()), keel::KEEL_E_INVALIDCALL);
    keel::testing::expectPlainFailure(texts->Clear(), keel::KEEL_E_INVALIDCALL);
    EXPECT_EQ(values->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);

    // Enumerators hand out copies.
    vel::ComPtr<IUnknown> unk;
    ASSERT_EQ(texts->get__NewEnum(unk.put()), S_OK);
    auto e = unk.as<IEnumVARIANT>();
    std::vector<std::string> seen;
    vel::Variant v;
    while (e->Next(1, v.put(), nullptr) == S_OK) {
        ASSERT_EQ(v.vt(), VT_BSTR);
        seen.push_back(*v.toUtf8());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Low", "Mid", "High"}));
    ASSERT_EQ(values->get__NewEnum(unk.put()), S_OK);
    e = unk.as<IEnumVARIANT>();
    std::vector<double> numbers;
    // Values enumerate as VT_R8 in table order.
    while (e->Next(1, v.put(), nullptr) == S_OK) {
        ASSERT_EQ(v.vt(), VT_R8);
        numbers.push_back(v.get().dblVal);
    }
    EXPECT_EQ(numbers, (std::vector<double>{0.5, 1.5, 2.5}));

    // A negative count is refused as an invalid argument, and a null table as a null pointer.
    EXPECT_EQ(core->CreateFastValueList(-1, kValues, values.put()), E_INVALIDARG);
    EXPECT_EQ(core->CreateFastTextList(2, nullptr, texts.put()), E_POINTER);
}

// The memory hands back the very info and parameter objects it was given. The type starts as
// fResistor so the getter must overwrite it, and the request queue starts empty.
TEST(KeelFactories, MemoriesHoldTheGivenObjectsAndAnEmptyQueue) {
    KeelTestEnv env;
    auto core = env.core();
    vel::BStr name("KC7302");
    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(core->CreateControllerInfo(name.get(), 5, info.put()), S_OK);
    vel::ComPtr<ICreateParameters> params;
    ASSERT_EQ(core->CreateParameterList(params.put()), S_OK);
    auto iparams = params.as<IParameters>();
    ASSERT_TRUE(iparams);

    vel::ComPtr<IMemory> memory;
    ASSERT_EQ(core->CreateMemory(info.get(), iparams.get(), fControl, memory.put()), S_OK);
    vel::ComPtr<IControllerInfo> gotInfo;
    vel::ComPtr<IParameters> gotParams;
    MemoryConstants type = fResistor;
    EXPECT_EQ(memory->get_ControllerInfo(gotInfo.put()), S_OK);
    EXPECT_EQ(memory->get_Parameters(gotParams.put()), S_OK);
    EXPECT_EQ(memory->get_Type(&type), S_OK);
    EXPECT_EQ(gotInfo.get(), info.get());
    EXPECT_EQ(gotParams.get(), iparams.get());
    EXPECT_EQ(type, fControl);
    vel::ComPtr<IRequests> requests;
    ASSERT_EQ(memory.as<IMemory2>()->get_Requests(requests.put()), S_OK);
    LONG count = -1;
    EXPECT_EQ(requests->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);

    BSTR version = nullptr;
    EXPECT_EQ(core->get_Version(&version), S_OK);
    // The version string is fixed and compared exactly.
    EXPECT_EQ(take(version), "4.4.1 [07/22/2008]");
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(core->CreateValueList(nullptr), E_POINTER);
}

}  // namespace
