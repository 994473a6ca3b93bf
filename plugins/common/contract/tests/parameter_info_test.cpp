// readParameterInfo: the host's order of calls, every list type, and failures as OleError.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/com/errorinfo.h"
#include "vel/contract/parameter_info.h"
#include "vel/contract/records.h"

namespace {

using namespace vel::contract;

// Stack-owned objects: reference counting is not under test here.
template <class I>
struct Unowned : I {
    // Answers only for the wrapped interface and IUnknown. Any other IID gets a null *ppv and
    // E_NOINTERFACE, so the caller never keeps an unset pointer.
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        *ppv = (riid == I::iid || riid == IUnknown::iid) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // AddRef and Release count nothing. The fakes live on the test's stack, so a read that
    // releases the lists it was handed must not delete them.
    ULONG AddRef() noexcept override { return 2; }
    ULONG Release() noexcept override { return 1; }
};

// One Log is shared by a parameter and its three lists. This puts the calls to all four objects
// into one sequence that a test can compare exactly. failAt names the single call that is to fail.
struct Log {
    std::vector<std::string> calls;
    std::string failAt;
    // The name is recorded before the failure check, so a failing call is always the last entry;
    // the failure test relies on this through calls.back(). Error info is set with the description
    // "<name> failed" before E_FAIL is returned, and the test expects readParameterInfo to carry
    // that text into OleError.
    HRESULT hit(const char* name) {
        calls.emplace_back(name);
        if (failAt != name) return S_OK;
        vel::setErrorInfo(GUID_NULL, "FakeParameter", std::string(name) + " failed");
        return E_FAIL;
    }
};

// Reports three entries, and entry i is i*0.5, so a full read yields {0, 0.5, 1}. Add and Clear
// return E_NOTIMPL because reading a parameter has no reason to change its list.
struct Values : Unowned<IDSP_Parameter_ValueList> {
    Log* log;
    explicit Values(Log* l) : log(l) {}
    HRESULT Add(double) noexcept override { return E_NOTIMPL; }
    HRESULT Clear() noexcept override { return E_NOTIMPL; }
    // The out value is written before the call is logged, so even a failing call leaves it filled.
    // The test therefore hinges on the returned HRESULT, not on the output.
    HRESULT Get_Item(int32_t i, double* v) noexcept override {
        *v = i * 0.5;
        return log->hit("ValueList.Get_Item");
    }
    HRESULT Get_Count(int32_t* n) noexcept override {
        *n = 3;
        return log->hit("ValueList.Get_Count");
    }
};

// Two entries. The first is a null BSTR and the second "on", so a full read must give {u"",
// u"on"}.
struct Texts : Unowned<IDSP_Parameter_TextList> {
    Log* log;
    explicit Texts(Log* l) : log(l) {}
    HRESULT Get_Count(int32_t* n) noexcept override {
        *n = 2;
        return log->hit("TextList.Get_Count");
    }
    HRESULT Get_Values(int32_t i, BSTR* t) noexcept override {
        *t = i == 0 ? nullptr : vel::allocBstr(std::string_view("on"));  // a null BSTR reads as ""
        return log->hit("TextList.Get_Values");
    }
    HRESULT Add(BSTR) noexcept override { return E_NOTIMPL; }
};

// One pair, the text "2 µs" with the value 2e-6. The reader is expected to split the pair into
// texts and values.
struct Pairs : Unowned<IDSP_Parameter_TextDouble> {
    Log* log;
    explicit Pairs(Log* l) : log(l) {}
    HRESULT Get_Count(int32_t* n) noexcept override {
        *n = 1;
        return log->hit("TextDouble.Get_Count");
    }
    // A new BSTR is allocated on each call and handed to the caller inside the record.
    HRESULT Get_Items(int32_t, TText_Double* item) noexcept override {
        *item = TText_Double{vel::allocBstr(std::string_view("2 µs")), 2e-6};
        return log->hit("TextDouble.Get_Items");
    }
    HRESULT Add(const TText_Double&) noexcept override { return E_NOTIMPL; }
};

// A fake parameter holding its Log and the three lists, each given &log so that every call joins
// one sequence. type chooses which list getter the reader calls, and nilList makes the list
// getters succeed while handing out a null list.
struct Parameter : Unowned<IDSP_Parameter> {
    Log log;
    // Defaults to the value-list type, so a default Parameter takes the value-list path.
    TOleEnum type = ParamType::ValueList;
    bool nilList = false;
    Values values{&log};
    Texts texts{&log};
    Pairs pairs{&log};

    HRESULT Get_Name(BSTR* n) noexcept override {
        *n = vel::allocBstr(std::string_view("Gain"));
        return log.hit("Get_Name");
    }
    HRESULT Get_Value(int32_t* v) noexcept override {
        *v = 1;
        return log.hit("Get_Value");
    }
    HRESULT Set_Value(int32_t) noexcept override { return log.hit("Set_Value"); }
    HRESULT Get_ParamType(TOleEnum* t) noexcept override {
        *t = type;
        return log.hit("Get_ParamType");
    }
    HRESULT Get_Units(BSTR* u) noexcept override {
        *u = vel::allocBstr(std::string_view("dB"));
        return log.hit("Get_Units");
    }
    // Shared body of the three list getters: it hands out the embedded list, or null when nilList
    // is set, then logs under the getter's name.
    template <class L>
    HRESULT hand(L* list, L** out, const char* name) {
        *out = nilList ? nullptr : list;
        return log.hit(name);
    }
    HRESULT Get_ValueList(IDSP_Parameter_ValueList** l) noexcept override { return hand<IDSP_Parameter_ValueList>(&values, l, "Get_ValueList"); }
    HRESULT Get_TextValueList(IDSP_Parameter_TextList** l) noexcept override { return hand<IDSP_Parameter_TextList>(&texts, l, "Get_TextValueList"); }
    HRESULT Get_TextDoubleValueList(IDSP_Parameter_TextDouble** l) noexcept override {
        return hand<IDSP_Parameter_TextDouble>(&pairs, l, "Get_TextDoubleValueList");
    }
    HRESULT Get_Visible(WordBool* v) noexcept override {
        *v = 1;  // non-zero other than -1 still reads as true
        return log.hit("Get_Visible");
    }
    HRESULT Set_Visible(WordBool) noexcept override { return log.hit("Set_Visible"); }
    HRESULT Get_Enabled(WordBool* e) noexcept override {
        *e = 0;
        return log.hit("Get_Enabled");
    }
    HRESULT Set_Enabled(WordBool) noexcept override { return log.hit("Set_Enabled"); }
};

using Calls = std::vector<std::string>;

// For a value list the reader must ask for the type first, then the list, its count, one Get_Item
// per entry (three here), and only then value, units, enabled and visible, with enabled before
// visible.
TEST(ReadParameterInfo, ReadsInTheHostsOrderForEveryListType) {
    Parameter p;
    ParameterInfo info = readParameterInfo(&p);
    EXPECT_EQ(p.log.calls, (Calls{"Get_ParamType", "Get_ValueList", "ValueList.Get_Count", "ValueList.Get_Item",
                                  "ValueList.Get_Item", "ValueList.Get_Item", "Get_Value", "Get_Units",
                                  "Get_Enabled", "Get_Visible"}));
    EXPECT_TRUE(info.hasList);
    EXPECT_EQ(info.count, 3);
    EXPECT_EQ(info.values, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(info.value, 1);
    EXPECT_EQ(info.units, u"dB");
    EXPECT_FALSE(info.enabled);
    EXPECT_TRUE(info.visible);

    // The log is cleared between reads so each expectation sees only that read's calls.
    p.log.calls.clear();
    p.type = ParamType::TextList;
    // CountOnly fetches and counts the list but reads no entries. No TextList.Get_Values appears,
    // and texts stays empty while count is still 2.
    info = readParameterInfo(&p, ListEntries::CountOnly);
    EXPECT_EQ(p.log.calls, (Calls{"Get_ParamType", "Get_TextValueList", "TextList.Get_Count", "Get_Value",
                                  "Get_Units", "Get_Enabled", "Get_Visible"}));
    EXPECT_EQ(info.count, 2);
    EXPECT_TRUE(info.texts.empty());

    // The log is not cleared here, so only the result is checked, not the calls.
    info = readParameterInfo(&p);
    EXPECT_EQ(info.texts, (std::vector<std::u16string>{u"", u"on"}));

    p.type = ParamType::TextDoubleList;
    info = readParameterInfo(&p);
    EXPECT_EQ(info.texts, (std::vector<std::u16string>{u"2 µs"}));
    EXPECT_EQ(info.values, (std::vector<double>{2e-6}));
}

// A type that is none of the three list types makes the reader call no list getter, giving hasList
// false and count 0. A list type whose getter hands out null still sets hasList but gives count 0.
TEST(ReadParameterInfo, OtherTypesAndNilListsHaveAnEmptyRange) {
    Parameter p;
    p.type = 7;
    ParameterInfo info = readParameterInfo(&p);
    EXPECT_FALSE(info.hasList);
    EXPECT_EQ(info.count, 0);
    EXPECT_EQ(p.log.calls, (Calls{"Get_ParamType", "Get_Value", "Get_Units", "Get_Enabled", "Get_Visible"}));

    Parameter nil;
    nil.nilList = true;
    info = readParameterInfo(&nil);
    EXPECT_TRUE(info.hasList);
    EXPECT_EQ(info.count, 0);
}

// Failures are placed at the first call, inside the entry loop, in the middle and at the last
// call. Each gets a fresh Parameter, and calls.back() equal to the method shows that the read
// stopped at the failing call. A null parameter must also raise OleError rather than crash.
TEST(ReadParameterInfo, AFailingCallRaisesOleErrorWithItsErrorInfo) {
    for (const char* method : {"Get_ParamType", "ValueList.Get_Item", "Get_Units", "Get_Visible"}) {
        Parameter p;
        p.log.failAt = method;
        try {
            readParameterInfo(&p);
            ADD_FAILURE() << method << " did not raise";
        } catch (const vel::OleError& e) {
            EXPECT_EQ(e.hr, E_FAIL);
            EXPECT_EQ(e.description, std::string(method) + " failed");
            EXPECT_EQ(p.log.calls.back(), method);
        }
    }
    EXPECT_THROW(readParameterInfo(nullptr), vel::OleError);
}

}  // namespace
