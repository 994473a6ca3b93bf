// Parameter-definition tables through the real Keel core.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "keel/framework/param_defs.h"
#include "keel/library.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/bstr.h"
#include "vel/com/variant.h"
#include "vel/com/dispatch.h"

namespace {

using keel::testing::KeelTestEnv;

std::string nameOf(IParameters* params, int32_t i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    vel::ComPtr<IParameter> p;
    if (FAILED(params->get_Item(&index, p.put()))) return "<none>";
    vel::BStr name;
    p->get_Name(name.put());
    return name.utf8();
}

// Reads Count and then the name at every index from 0 to n-1. Comparing the result checks both
// which rows exist and their order. If get_Count fails, n stays 0 and the list is empty.
std::vector<std::string> namesOf(IParameters* params) {
    LONG n = 0;
    params->get_Count(&n);
    std::vector<std::string> out;
    for (LONG i = 0; i < n; ++i) out.push_back(nameOf(params, i));
    return out;
}

// Looks a parameter up by name through a BSTR variant. VariantClear frees the SysAllocString copy
// once the lookup is done. The get_Item result is not checked, so callers ASSERT_TRUE the pointer
// before using it.
vel::ComPtr<IParameter2> param2(IParameters* params, const OLECHAR* name) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_BSTR;
    index.bstrVal = SysAllocString(name);
    vel::ComPtr<IParameter> p;
    params->get_Item(&index, p.put());
    VariantClear(&index);
    return p.as<IParameter2>();
}

// Every row gets range 0..10, type fList and unit dB. The 42 is the value the first test reads
// back through get_ParamID. Only the name, the initial value and the two list keys vary from row
// to row.
keel::ParamDef def(const OLECHAR* name, int32_t initial, int32_t valueKey, int32_t textKey) {
    return {name, 0, 10, initial, fList, valueKey, textKey, u"dB", 0, 1, 0, 42, -1, -1};
}

// A core that offers ICore and ICore2 only, delegating to a real one.
class OldCore final : public vel::DispatchStub<ICore> {
public:
    explicit OldCore(vel::ComPtr<ICore3> inner) : inner_(std::move(inner)) {}
    // Answers only IUnknown, IDispatch and ICore; any other interface gets E_NOINTERFACE. This
    // gives CreateParamsFromDefs a core that cannot be queried for ICore3, while every ICore call
    // still reaches the real core.
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (riid == IUnknown::iid || riid == IDispatch::iid || riid == ICore::iid) {
            *ppv = static_cast<ICore*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() noexcept override { return ++refs_; }
    // The count starts at 1 and Release never deletes the object. The test's stack object must
    // therefore outlive every reference it hands out.
    ULONG Release() noexcept override { return --refs_; }  // lives on the stack
    HRESULT get_Programmers(ICatalog** r) noexcept override { return inner_->get_Programmers(r); }
    HRESULT get_Libraries(ICatalog** r) noexcept override { return inner_->get_Libraries(r); }
    HRESULT get_Version(BSTR* r) noexcept override { return inner_->get_Version(r); }
    HRESULT CreateMemory(IControllerInfo* c, IParameters* p, MemoryConstants t, IMemory** r) noexcept override {
        return inner_->CreateMemory(c, p, t, r);
    }
    HRESULT CreateControllerInfo(BSTR n, int32_t m, IControllerInfo** r) noexcept override {
        return inner_->CreateControllerInfo(n, m, r);
    }
    HRESULT CreateParameter(BSTR n, LONG a, LONG b, LONG i, ParameterConstants t, BSTR u,
                            ICreateParameter** r) noexcept override {
        return inner_->CreateParameter(n, a, b, i, t, u, r);
    }
    HRESULT CreateParameterList(ICreateParameters** r) noexcept override { return inner_->CreateParameterList(r); }
    HRESULT CreateValueList(IValueList** r) noexcept override { return inner_->CreateValueList(r); }

private:
    vel::ComPtr<ICore3> inner_;
    std::atomic<ULONG> refs_{1};
};

// Each test gets a fresh core and a SharedLists holding default value and text lists. It also gets
// valueLists[3] and textLists[4], the keys that the list-key test expects to resolve.
class ParamDefs : public ::testing::Test {
protected:
    void SetUp() override {
        core = env.core();
        ASSERT_TRUE(core);
        // The core is fetched and asserted first, because every list is created through it. A
        // failed ASSERT in SetUp ends the test before its body runs.
        ASSERT_EQ(core->CreateValueList(lists.defaultValueList.put()), S_OK);
        ASSERT_EQ(core->CreateTextList(lists.defaultTextList.put()), S_OK);
        ASSERT_EQ(core->CreateValueList(lists.valueLists[3].put()), S_OK);
        ASSERT_EQ(core->CreateTextList(lists.textLists[4].put()), S_OK);
    }
    KeelTestEnv env;
    vel::ComPtr<ICore3> core;
    keel::SharedLists lists;
};

TEST_F(ParamDefs, AddModeKeepsValuesAndAppendsMissingRows) {
    const keel::ParamDef first[] = {def(u"A", 1, -1, -1), def(u"B", 2, -1, -1)};
    vel::ComPtr<IParameters> params;
    ASSERT_EQ(keel::CreateParamsFromDefs(core.get(), lists, first, 2, params.put()), S_OK);
    // B is set to 7, which differs from its table initial of 2. This lets the second pass show
    // whether existing values are kept.
    keel::SetParamValueByName(params.get(), u"B", 7);

    // Tracing the table: A and B already exist and keep their place and values. C and D are
    // appended after them, so index 2 is C with initial 3. The null name ends the table, so E is
    // never read.
    const keel::ParamDef all[] = {def(u"C", 3, -1, -1), def(u"B", 2, -1, -1), def(u"A", 1, -1, -1),
                                  def(u"D", 4, -1, -1), def(nullptr, 0, -1, -1), def(u"E", 5, -1, -1)};
    // detach hands the reference to raw so the in/out call can keep or replace the collection.
    // attach then gives ownership back to params.
    IParameters* raw = params.detach();
    ASSERT_EQ(keel::CreateParamsFromDefs(core.get(), lists, all, 6, &raw), S_OK);
    params = vel::ComPtr<IParameters>::attach(raw);
    // The null name ends the table; existing values stay; new rows come after the old ones.
    EXPECT_EQ(namesOf(params.get()), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(keel::GetParamValueByName(params.get(), u"B"), 7);
    EXPECT_EQ(keel::GetParamValueByIndex(params.get(), 2), 3);
    auto p3 = param2(params.get(), u"C").as<IParameter3>();
    ASSERT_TRUE(p3);
    LONG id = 0;
    p3->get_ParamID(&id);
    EXPECT_EQ(id, 42);
}

// Key 3 and key 4 exist in the fixture's lists and key 9 has no entry in either. A key of -1
// selects the default lists.
TEST_F(ParamDefs, ListKeysSelectTheSetsListsOrNone) {
    const keel::ParamDef rows[] = {def(u"Known", 0, 3, 4), def(u"Unknown", 0, 9, 9), def(u"Negative", 0, -1, -1)};
    // The same three expectations run for both entry points. The ParamDef2 rows repeat the def()
    // values without the trailing fields of ParamDef.
    for (bool viaDefs2 : {false, true}) {
        SCOPED_TRACE(viaDefs2 ? "CreateParamsFromDefs2" : "CreateParamsFromDefs");
        vel::ComPtr<IParameters> params;
        if (viaDefs2) {
            const keel::ParamDef2 rows2[] = {
                {u"Known", 0, 10, 0, fList, 3, 4, u"dB", 0, 1, 0},
                {u"Unknown", 0, 10, 0, fList, 9, 9, u"dB", 0, 1, 0},
                {u"Negative", 0, 10, 0, fList, -1, -1, u"dB", 0, 1, 0},
            };
            ASSERT_EQ(keel::CreateParamsFromDefs2(core.get(), lists, rows2, 3, params.put()), S_OK);
        } else {
            ASSERT_EQ(keel::CreateParamsFromDefs(core.get(), lists, rows, 3, params.put()), S_OK);
        }
        struct Expect {
            const OLECHAR* name;
            IValueList* values;
            ITextList* texts;
        };
        for (const Expect& e : {Expect{u"Known", lists.valueLists[3].get(), lists.textLists[4].get()},
                                Expect{u"Unknown", nullptr, nullptr},
                                Expect{u"Negative", lists.defaultValueList.get(), lists.defaultTextList.get()}}) {
            auto p = param2(params.get(), e.name);
            ASSERT_TRUE(p);
            vel::ComPtr<IValueList> v;
            vel::ComPtr<ITextList> t;
            p->get_List(v.put());
            p->get_TextList(t.put());
            EXPECT_EQ(v.get(), e.values);
            EXPECT_EQ(t.get(), e.texts);
        }
    }
}

TEST_F(ParamDefs, CoreWithoutVersion3IsRefused) {
    // Wraps the fixture's real core, so only the missing ICore3 interface differs from a
    // successful call.
    OldCore old(core);
    const keel::ParamDef rows[] = {def(u"A", 1, -1, -1)};
    const keel::ParamDef first[] = {def(u"Z", 1, -1, -1)};
    vel::ComPtr<IParameters> existing;
    ASSERT_EQ(keel::CreateParamsFromDefs(core.get(), lists, first, 1, existing.put()), S_OK);
    // raw is borrowed without detach because the refused call is expected to leave it untouched.
    // existing keeps ownership throughout.
    IParameters* raw = existing.get();
    // Besides the HRESULT, the call must leave an error object with the core-version text and
    // ILibrary's iid. It must also leave both the pointer and the collection's single row Z
    // unchanged.
    EXPECT_EQ(keel::CreateParamsFromDefs(&old, lists, rows, 1, &raw), static_cast<HRESULT>(0x800A0005u));
    auto error = keel::testing::takeErrorObject();
    EXPECT_EQ(error.description, keel::kCoreVersionText);
    EXPECT_EQ(error.guid, ILibrary::iid);
    EXPECT_EQ(raw, existing.get());
    EXPECT_EQ(namesOf(existing.get()), std::vector<std::string>{"Z"});
}

TEST_F(ParamDefs, TableFillsListValuesAndParamsExistFindsMissingNames) {
    static const double kValues[] = {0.5, 1.5, 2.5};
    const keel::ValueParamDef rows[] = {
        {u"P1", 0, 2, 1, fList, 3, kValues, u"kOhms"}, {u"P2", 0, 1, 0, fSingleBit, 0, nullptr, u""},
        {u"P3", 0, 9, 0, fData, 0, nullptr, u""},     {u"P4", 0, 9, 0, fData, 0, nullptr, u""},
        {u"P5", 0, 9, 0, fData, 0, nullptr, u""},     {u"P6", 0, 9, 0, fData, 0, nullptr, u""},
        {u"P7", 0, 9, 0, fData, 0, nullptr, u""},     {u"P8", 0, 9, 0, fData, 0, nullptr, u""},
    };
    vel::ComPtr<IParameters> params;
    // Only the first 7 of the 8 rows are passed, so P8 is never created. P1 is fList with 3 values
    // taken from kValues, and item 2 reads 2.5.
    ASSERT_EQ(keel::CreateParamsFromTable(core.get(), rows, 7, params.put()), S_OK);
    auto p1 = param2(params.get(), u"P1");
    vel::ComPtr<IValueList> values;
    ASSERT_EQ(p1->get_List(values.put()), S_OK);
    LONG n = 0;
    values->get_Count(&n);
    ASSERT_EQ(n, 3);
    double v = 0;
    values->get_Item(2, &v);
    EXPECT_EQ(v, 2.5);

    // A count of 7 finds every row. A count of 8 reaches the missing P8 and gives E_FAIL. A count
    // of 0 checks nothing and succeeds.
    EXPECT_EQ(keel::ParamsExist(rows, params.get(), 7), S_OK);
    EXPECT_EQ(keel::ParamsExist(rows, params.get(), 8), E_FAIL);  // P8 was not created
    EXPECT_EQ(keel::ParamsExist(rows, params.get(), 0), S_OK);

    // A missing name reads 0 and writes nothing.
    EXPECT_EQ(keel::GetParamValueByName(params.get(), u"Missing"), 0);
    keel::SetParamValueByName(params.get(), u"Missing", 5);
    // Index 99 is past the 7 rows: the write does nothing and the read gives 0. The unchanged
    // count of 7 shows that neither miss added a row.
    keel::SetParamValueByIndex(params.get(), 99, 5);
    EXPECT_EQ(keel::GetParamValueByIndex(params.get(), 99), 0);
    EXPECT_EQ(namesOf(params.get()).size(), 7u);
}

// out starts as a non-null marker so the test can see LookupList overwrite it with null. The
// lookup also inserts an empty entry for key 5. A null out pointer gives E_POINTER even though the
// key now exists.
TEST(LookupList, UnknownKeyGetsAnEmptyEntry) {
    keel::ValueListMap map;
    IValueList* out = reinterpret_cast<IValueList*>(1);
    EXPECT_EQ(keel::LookupList(map, 5, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(map.count(5), 1u);
    EXPECT_EQ(keel::LookupList(map, 5, static_cast<IValueList**>(nullptr)), E_POINTER);
}

// The tables hold 45..60, which is 16 entries with last = 15, in ascending and in reversed order.
// For 52.5 ascending, 52 is at index 7 and 53 at index 8, and the tie takes 8. In the descending
// table 53 is at 7 and 52 at 8, so the tie gives 52. Values outside the range land on the end
// entries.
TEST(NearestIndex, AscendingDescendingAndSingleEntry) {
    std::vector<double> up, down;
    for (int v = 45; v <= 60; ++v) up.push_back(v);
    down.assign(up.rbegin(), up.rend());
    const int32_t last = static_cast<int32_t>(up.size()) - 1;
    struct Case {
        double value;
        double upEntry;    // entry chosen in the ascending table
        double downEntry;  // entry chosen in the descending table
    };
    // A tie goes to the later index: 53 ascending, 52 descending.
    for (const Case& c : {Case{52.5, 53, 52}, Case{52.4, 52, 52}, Case{52.6, 53, 53}, Case{100, 60, 60},
                          Case{-3, 45, 45}, Case{45, 45, 45}, Case{60, 60, 60}, Case{50, 50, 50}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(up[keel::NearestIndex(c.value, up.data(), 0, last)], c.upEntry);
        EXPECT_EQ(down[keel::NearestIndex(c.value, down.data(), 0, last)], c.downEntry);
    }
    // A one-entry range returns its only index. With a lower bound of 3, the 52.5 tie still
    // resolves to index 8, which holds 53.
    EXPECT_EQ(keel::NearestIndex(100, up.data(), 4, 4), 4);
    EXPECT_EQ(keel::NearestIndex(52.5, up.data(), 3, last), 8);
}

}  // namespace
