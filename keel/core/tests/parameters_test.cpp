// Parameters, their collection, the plain lists and the parameter groups.
#include <gtest/gtest.h>

#include "keel/testing/expect.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/enum.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::KeelTestEnv;
using keel::testing::take;

class Parameters : public ::testing::Test {
protected:
    // Creates a list-type parameter with min 0, the given max and the given initial value, in
    // units "dB", then queries IParameter3.
    vel::ComPtr<IParameter3> make(const char* name, LONG initial, LONG max = 10) {
        vel::BStr n(name), units("dB");
        vel::ComPtr<ICreateParameter> p;
        EXPECT_EQ(env_.core()->CreateParameter(n.get(), 0, max, initial, fList, units.get(), p.put()), S_OK);
        return p.as<IParameter3>();
    }
    // Stays -1 if get_Count fails.
    static LONG count(IValueList* list) {
        LONG n = -1;
        EXPECT_EQ(list->get_Count(&n), S_OK);
        return n;
    }

    KeelTestEnv env_;
};

// After put_Value(5), the copy's value and default are both 5. The source keeps its default of 3,
// so Copy takes the current value as the new default.
TEST_F(Parameters, CopyTakesTheCurrentValueAndSharesTheLists) {
    auto source = make("Gain", 3);
    ASSERT_EQ(source->put_Value(5), S_OK);
    vel::ComPtr<IParameter2> copy;
    ASSERT_EQ(source->Copy(copy.put()), S_OK);
    LONG value = 0, def = 0;
    EXPECT_EQ(copy->get_Value(&value), S_OK);
    EXPECT_EQ(copy->get_DefaultValue(&def), S_OK);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(def, 5);
    EXPECT_EQ(source->get_DefaultValue(&def), S_OK);
    EXPECT_EQ(def, 3);

    vel::ComPtr<IValueList> sourceList, copyList;
    ASSERT_EQ(source->get_List(sourceList.put()), S_OK);
    ASSERT_EQ(copy->get_List(copyList.put()), S_OK);
    // The value list and the text list are the same objects in source and copy, not duplicates.
    EXPECT_EQ(sourceList.get(), copyList.get());
    vel::ComPtr<ITextList> sourceTexts, copyTexts;
    ASSERT_EQ(source->get_TextList(sourceTexts.put()), S_OK);
    ASSERT_EQ(copy->get_TextList(copyTexts.put()), S_OK);
    EXPECT_EQ(sourceTexts.get(), copyTexts.get());

    // A value added through the copy appears in the source's list, because the list is shared.
    ASSERT_EQ(copy.as<ICreateParameter>()->AddValue(2.5), S_OK);
    EXPECT_EQ(count(sourceList.get()), 1);
    double d = 0;
    EXPECT_EQ(sourceList->get_Item(0, &d), S_OK);
    EXPECT_EQ(d, 2.5);

    // SetList replaces the attachment of one parameter only; null detaches.
    vel::ComPtr<IValueList> other;
    ASSERT_EQ(env_.core()->CreateValueList(other.put()), S_OK);
    EXPECT_EQ(copy->SetList(other.get()), S_OK);
    ASSERT_EQ(copy->get_List(copyList.put()), S_OK);
    EXPECT_EQ(copyList.get(), other.get());
    EXPECT_EQ(copy->SetTextList(nullptr), S_OK);
    ASSERT_EQ(copy->get_TextList(copyTexts.put()), S_OK);
    EXPECT_FALSE(copyTexts);
}

TEST_F(Parameters, CopyCarriesEveryField) {
    vel::BStr name("Treble"), units("Hz");
    vel::ComPtr<IParameter3> source;
    // Arguments, in order: min -4, max 12, initial 6, fDiscrete, units, then channel 1, group 4,
    // subgroup 7, id 33, not trimmer compatible, assigned trimmer 5.
    ASSERT_EQ(env_.core()->CreateParameter3(name.get(), -4, 12, 6, fDiscrete, units.get(), 1, 4, 7, 33, VARIANT_FALSE, 5,
                                            source.put()),
              S_OK);
    ASSERT_EQ(source->put_Value(9), S_OK);
    vel::ComPtr<IParameter2> copied;
    ASSERT_EQ(source->Copy(copied.put()), S_OK);
    vel::ComPtr<IParameter3> copy = copied.as<IParameter3>();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());

    vel::BStr copyName, copyUnits;
    // Every output starts at a value different from the expected one, so a getter that writes
    // nothing fails its check.
    ParameterConstants type = fSingleBit;
    LONG min = 0, max = 0, value = 0, def = 0, channel = 0, group = 0, subgroup = 0, pid = 0, trimmer = 0;
    VARIANT_BOOL compatible = VARIANT_TRUE;
    ASSERT_EQ(copy->get_Name(copyName.put()), S_OK);
    ASSERT_EQ(copy->get_Units(copyUnits.put()), S_OK);
    ASSERT_EQ(copy->get_Type(&type), S_OK);
    ASSERT_EQ(copy->get_Min(&min), S_OK);
    ASSERT_EQ(copy->get_Max(&max), S_OK);
    ASSERT_EQ(copy->get_Value(&value), S_OK);
    ASSERT_EQ(copy->get_DefaultValue(&def), S_OK);
    ASSERT_EQ(copy->get_Channel(&channel), S_OK);
    ASSERT_EQ(copy->get_Group(&group), S_OK);
    ASSERT_EQ(copy->get_Subgroup(&subgroup), S_OK);
    ASSERT_EQ(copy->get_ParamID(&pid), S_OK);
    ASSERT_EQ(copy->get_TrimmerCompatible(&compatible), S_OK);
    ASSERT_EQ(copy->get_AssignedToTrimmer(&trimmer), S_OK);
    EXPECT_EQ(copyName.utf8(), "Treble");
    EXPECT_EQ(copyUnits.utf8(), "Hz");
    EXPECT_EQ(type, fDiscrete);
    EXPECT_EQ(min, -4);
    EXPECT_EQ(max, 12);
    EXPECT_EQ(value, 9);
    // The default is 9, the value at copy time, not the initial 6.
    EXPECT_EQ(def, 9);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(group, 4);
    EXPECT_EQ(subgroup, 7);
    EXPECT_EQ(pid, 33);
    EXPECT_EQ(compatible, VARIANT_FALSE);
    EXPECT_EQ(trimmer, 5);
}

// put_Value accepts values above max, below min and up to the largest LONG, and reads each back
// unchanged.
TEST_F(Parameters, ValueIsNotCheckedAgainstTheRange) {
    auto p = make("Gain", 3, 10);
    for (LONG v : {11, -5, 0x7FFFFFFF}) {
        EXPECT_EQ(p->put_Value(v), S_OK);
        LONG got = 0;
        EXPECT_EQ(p->get_Value(&got), S_OK);
        EXPECT_EQ(got, v);
    }
    EXPECT_EQ(p->put_AssignedToTrimmer(4), S_OK);
    LONG trimmer = 0;
    EXPECT_EQ(p->get_AssignedToTrimmer(&trimmer), S_OK);
    EXPECT_EQ(trimmer, 4);
}

// Two parameters named "Vol" are both kept, so the count is 3.
TEST_F(Parameters, CollectionKeepsDuplicatesAndIndexesTheLater) {
    vel::ComPtr<ICreateParameters> list;
    ASSERT_EQ(env_.core()->CreateParameterList(list.put()), S_OK);
    auto first = make("Vol", 1), second = make("Vol", 2), other = make("Tone", 3);
    for (auto& p : {first, second, other}) EXPECT_EQ(list->Add(p.get()), S_OK);
    EXPECT_EQ(list->Add(nullptr), E_POINTER);
    auto params = list.as<IParameters>();
    LONG n = 0;
    EXPECT_EQ(params->get_Count(&n), S_OK);
    EXPECT_EQ(n, 3);

    // The Variant is built from a const char*, an int or a double, choosing lookup by name or by
    // position.
    auto at = [&](vel::Variant index) {
        vel::ComPtr<IParameter> p;
        EXPECT_EQ(params->get_Item(index.ptr(), p.put()), S_OK);
        return p;
    };
    // Name lookup returns the later duplicate (second). Cast to void* because IParameter and
    // IParameter3 are different pointer types.
    EXPECT_EQ(static_cast<void*>(at("Vol").get()), static_cast<void*>(second.get()));
    EXPECT_EQ(static_cast<void*>(at(0).get()), static_cast<void*>(first.get()));
    // Index 1.99 selects position 1, so a fractional index is truncated.
    EXPECT_EQ(static_cast<void*>(at(1.99).get()), static_cast<void*>(second.get()));

    vel::ComPtr<IParameter> none;
    vel::Variant missing("vol"), beyond(3), date;
    // Name lookup is case-sensitive, so "vol" is not found. Position 3 of 3 is outside the list.
    keel::testing::expectCoreError(params->get_Item(missing.ptr(), none.put()), "Element not found.");
    keel::testing::expectCoreError(params->get_Item(beyond.ptr(), none.put()), "Index out of bounds.");
    // A VT_DATE index is refused with KEEL_E_INVALIDCALL and no core error text.
    date.ptr()->vt = VT_DATE;
    keel::testing::expectPlainFailure(params->get_Item(date.ptr(), none.put()), keel::KEEL_E_INVALIDCALL);

    vel::ComPtr<IUnknown> unk;
    ASSERT_EQ(params->get__NewEnum(unk.put()), S_OK);
    auto e = unk.as<IEnumVARIANT>();
    vel::Variant v;
    std::vector<LONG> values;
    // The enumerator yields each parameter as VT_DISPATCH in insertion order, duplicates included.
    while (e->Next(1, v.put(), nullptr) == S_OK) {
        ASSERT_EQ(v.vt(), VT_DISPATCH);
        LONG value = 0;
        v.query<IParameter>()->get_Value(&value);
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<LONG>{1, 2, 3}));
}

TEST_F(Parameters, PlainListsGrowClearAndRefusePositionsOutside) {
    vel::ComPtr<IValueList> values;
    ASSERT_EQ(env_.core()->CreateValueList(values.put()), S_OK);
    vel::ComPtr<ITextList> texts;
    ASSERT_EQ(env_.core()->CreateTextList(texts.put()), S_OK);
    BSTR s = nullptr;
    double d = 0;
    // Both empty lists refuse position 0.
    keel::testing::expectCoreError(texts->get_Item(0, &s), "Index out of bounds.");
    keel::testing::expectCoreError(values->get_Item(0, &d), "Index out of bounds.");

    vel::BStr a("a"), b("b");
    EXPECT_EQ(texts->Add(a.get()), S_OK);
    EXPECT_EQ(texts->Add(b.get()), S_OK);
    EXPECT_EQ(values->Add(1.0), S_OK);
    // A negative position is refused like any other outside the list.
    keel::testing::expectCoreError(texts->get_Item(-1, &s), "Index out of bounds.");
    keel::testing::expectCoreError(values->get_Item(-1, &d), "Index out of bounds.");
    // Texts are kept in insertion order, so position 1 is the second added.
    EXPECT_EQ(texts->get_Item(1, &s), S_OK);
    EXPECT_EQ(take(s), "b");

    EXPECT_EQ(texts->Clear(), S_OK);
    LONG n = -1;
    EXPECT_EQ(texts->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);
}

// Add takes a name and a key, and groups are read back by position.
TEST_F(Parameters, GroupsEachHaveTheirOwnSubgroups) {
    vel::ComPtr<IParamGroups> groups;
    ASSERT_EQ(env_.core()->CreateParamGroupList(groups.put()), S_OK);
    vel::BStr g1("Basic"), g2("Fine");
    EXPECT_EQ(groups->Add(g1.get(), 10), S_OK);
    EXPECT_EQ(groups->Add(g2.get(), 20), S_OK);
    LONG n = 0;
    EXPECT_EQ(groups->get_Count(&n), S_OK);
    EXPECT_EQ(n, 2);

    vel::ComPtr<IParamGroup> first, second;
    ASSERT_EQ(groups->get_Item(0, first.put()), S_OK);
    ASSERT_EQ(groups->get_Item(1, second.put()), S_OK);
    BSTR s = nullptr;
    EXPECT_EQ(first->get_Name(&s), S_OK);
    EXPECT_EQ(take(s), "Basic");
    LONG key = 0;
    EXPECT_EQ(second->get_Key(&key), S_OK);
    EXPECT_EQ(key, 20);

    // Each group returns the same subgroup list on every call, and a different list from any other
    // group. "Lows" added to the first group is therefore seen through again, but not in the
    // second group.
    vel::ComPtr<ITextList> sub1, sub2, again;
    ASSERT_EQ(first->get_Subgroups(sub1.put()), S_OK);
    ASSERT_EQ(second->get_Subgroups(sub2.put()), S_OK);
    ASSERT_EQ(first->get_Subgroups(again.put()), S_OK);
    ASSERT_TRUE(sub1 && sub2);
    EXPECT_NE(sub1.get(), sub2.get());
    EXPECT_EQ(sub1.get(), again.get());
    vel::BStr lows("Lows");
    EXPECT_EQ(sub1->Add(lows.get()), S_OK);
    EXPECT_EQ(sub2->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(again->get_Count(&n), S_OK);
    EXPECT_EQ(n, 1);

    vel::ComPtr<IParamGroup> none;
    // Position 2 of 2 and position -1 are refused.
    keel::testing::expectCoreError(groups->get_Item(2, none.put()), "Index out of bounds.");
    keel::testing::expectCoreError(groups->get_Item(-1, none.put()), "Index out of bounds.");
}

}  // namespace
