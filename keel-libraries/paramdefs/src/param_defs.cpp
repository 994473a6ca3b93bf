/*
 * Builds Keel parameter collections from static row tables and reads or writes parameter values.
 * createFromDefs carries the steps shared by the two ParamDef tables. It gets a parameter list
 * (new from the core, or the caller's collection in add mode), checks for the needed core
 * interface, and creates one parameter per named row through a per-table callback. It then
 * attaches value and text lists from the SharedLists, and only at the end stores the collection in
 * *collection. CreateParamsFromTable follows its own simpler path and fills fList rows from inline
 * values. Lookups by name or index go through itemByName and itemByIndex, which turn any failure
 * into a null pointer, and NearestIndex bisects a monotonic table.
 */
#include "keel/framework/param_defs.h"

#include "keel/library.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"

namespace keel {
namespace {

// Returned from the ICore3 path when the core offers no ICore3, after the version text is set as
// error info.
constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x800A0005u);

// A BSTR VARIANT for a name; VT_ERROR (E_OUTOFMEMORY) when the string cannot be made, so that
// the lookup fails.
class NameVariant {
public:
    explicit NameVariant(const OLECHAR* name) noexcept {
        VariantInit(&v_);
        // A null name is looked up as the empty string rather than passed on.
        BSTR s = SysAllocString(name ? name : u"");
        if (s) {
            v_.vt = VT_BSTR;
            v_.bstrVal = s;
        } else {
            v_.vt = VT_ERROR;
            v_.scode = E_OUTOFMEMORY;
        }
    }
    // VariantClear frees the BSTR; the VT_ERROR case holds nothing to free.
    ~NameVariant() { VariantClear(&v_); }
    VARIANT* get() noexcept { return &v_; }

private:
    VARIANT v_;
};

vel::ComPtr<IParameter> itemByName(IParameters* params, const OLECHAR* name) noexcept {
    vel::ComPtr<IParameter> p;
    if (!params) return p;
    NameVariant index(name);
    // Any failure of get_Item, including a missing name, yields null, which callers treat as not
    // found.
    if (FAILED(params->get_Item(index.get(), p.put()))) p.reset();
    return p;
}

vel::ComPtr<IParameter> itemByIndex(IParameters* params, int32_t i) noexcept {
    vel::ComPtr<IParameter> p;
    if (!params) return p;
    // A VT_I4 variant holds no resource, so no VariantClear is needed.
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    if (FAILED(params->get_Item(&index, p.put()))) p.reset();
    return p;
}

// Shared body of the two table creations; make(row, out IParameter2) creates one parameter.
template <class Row, class Make>
HRESULT createFromDefs(ICore* core, SharedLists& lists, const Row* rows, int32_t count, IParameters** collection,
                       bool needCore3, Make make) {
    // Both pointers are required; *collection itself may be null, which selects a new collection.
    if (!core || !collection) return E_POINTER;
    vel::ComPtr<ICreateParameters> list;
    vel::ComPtr<IParameters> existing;
    const bool addMode = *collection != nullptr;
    HRESULT hr;
    if (addMode) {
        existing = vel::ComPtr<IParameters>(*collection);
        // Add mode appends through the ICreateParameters interface of the caller's own object
        // rather than building a copy.
        hr = (*collection)->QueryInterface(ICreateParameters::iid, list.putVoid());
    } else {
        hr = core->CreateParameterList(list.put());
    }
    if (FAILED(hr)) return hr;
    if (!list) return E_FAIL;

    vel::ComPtr<ICore3> core3;
    // The result is not checked: a null core3 is only an error when needCore3 is set.
    core->QueryInterface(ICore3::iid, core3.putVoid());
    if (needCore3 && !core3) {
        vel::setErrorInfo(ILibrary::iid, "", kCoreVersionText);
        return kInvalidCall;
    }
    vel::ComPtr<ICore2> core2;
    // The ICore2 path requires ICore2, and a failed query returns its HRESULT as is.
    if (!needCore3) {
        hr = core->QueryInterface(ICore2::iid, core2.putVoid());
        if (FAILED(hr)) return hr;
    }

    // Rows are read until count or the first null Name, whichever comes first.
    for (int32_t i = 0; i < count && rows[i].Name; ++i) {
        const Row& row = rows[i];
        // In add mode a name already in the collection is skipped, so its parameter and value stay
        // untouched.
        if (addMode && itemByName(existing.get(), row.Name)) continue;
        vel::ComPtr<IParameter2> param;
        hr = make(core3.get(), core2.get(), row, param);
        if (FAILED(hr)) return hr;
        if (!param) return E_FAIL;
        // A negative key keeps the shared default list; a key of 0 or more is looked up in the map
        // instead.
        vel::ComPtr<IValueList> values = lists.defaultValueList;
        if (row.ValueListKey >= 0) LookupList(lists.valueLists, row.ValueListKey, values.put());
        vel::ComPtr<ITextList> texts = lists.defaultTextList;
        if (row.TextListKey >= 0) LookupList(lists.textLists, row.TextListKey, texts.put());
        // The SetList and SetTextList results are not checked.
        param->SetList(values.get());
        param->SetTextList(texts.get());
        hr = list->Add(param.get());
        if (FAILED(hr)) return hr;
    }

    vel::ComPtr<IParameters> result;
    hr = list->QueryInterface(IParameters::iid, result.putVoid());
    if (FAILED(hr)) return hr;
    // The caller's reference is released only here, after every row succeeded, and replaced by the
    // one result holds; any earlier return leaves *collection pointing where it did.
    if (addMode) (*collection)->Release();
    *collection = result.detach();
    return S_OK;
}

}  // namespace

HRESULT CreateParamsFromDefs(ICore* core, SharedLists& lists, const ParamDef* rows, int32_t count,
                             IParameters** collection) noexcept {
    // needCore3 is true: each row goes through ICore3::CreateParameter3 with its ParamID and
    // trimmer fields.
    return vel::safecall(E_OUTOFMEMORY, [&] { return createFromDefs(core, lists, rows, count, collection, true,
                          [](ICore3* core3, ICore2*, const ParamDef& row, vel::ComPtr<IParameter2>& out) {
                              vel::BStr name(std::u16string_view(row.Name));
                              vel::BStr units(std::u16string_view(row.Units ? row.Units : u""));
                              vel::ComPtr<IParameter3> p;
                              // Any nonzero TrimmerCompatible, such as -1, becomes VARIANT_TRUE.
                              HRESULT hr = core3->CreateParameter3(
                                  name.get(), row.Min, row.Max, row.Initial, row.Type, units.get(), row.Channel,
                                  row.Group, row.Subgroup, row.ParamID,
                                  row.TrimmerCompatible ? VARIANT_TRUE : VARIANT_FALSE, row.AssignedToTrimmer,
                                  p.put());
                              // The IParameter3 is handed on as IParameter2; out stays null if
                              // creation gave nothing, which createFromDefs reports as E_FAIL.
                              if (SUCCEEDED(hr) && p) out = vel::ComPtr<IParameter2>(p.get());
                              return hr;
                          }); });
}

HRESULT CreateParamsFromDefs2(ICore* core, SharedLists& lists, const ParamDef2* rows, int32_t count,
                              IParameters** collection) noexcept {
    // needCore3 is false: the core must offer ICore2, and the core3 argument goes unused.
    return vel::safecall(E_OUTOFMEMORY, [&] { return createFromDefs(core, lists, rows, count, collection, false,
                          [](ICore3*, ICore2* core2, const ParamDef2& row, vel::ComPtr<IParameter2>& out) {
                              vel::BStr name(std::u16string_view(row.Name));
                              vel::BStr units(std::u16string_view(row.Units ? row.Units : u""));
                              return core2->CreateParameter2(name.get(), row.Min, row.Max, row.Initial, row.Type,
                                                             units.get(), row.Channel, row.Group, row.Subgroup,
                                                             out.put());
                          }); });
}

HRESULT CreateParamsFromTable(ICore* core, const ValueParamDef* rows, int32_t count, IParameters** result) noexcept {
    // Checked before the body, so a null core or result returns E_POINTER without touching
    // anything.
    if (!core || !result) return E_POINTER;
    return vel::safecall(E_OUTOFMEMORY, [&]() -> HRESULT {
        vel::ComPtr<ICreateParameters> list;
        HRESULT hr = core->CreateParameterList(list.put());
        if (FAILED(hr)) return hr;
        if (!list) return E_FAIL;
        // Unlike the ParamDef tables, every row up to count is created; a null Name becomes an
        // empty name rather than ending the table.
        for (int32_t i = 0; i < count; ++i) {
            const ValueParamDef& row = rows[i];
            vel::BStr name(std::u16string_view(row.Name ? row.Name : u""));
            vel::BStr units(std::u16string_view(row.Units ? row.Units : u""));
            vel::ComPtr<ICreateParameter> created;
            hr = core->CreateParameter(name.get(), row.Min, row.Max, row.Initial, row.Type, units.get(),
                                       created.put());
            if (FAILED(hr)) return hr;
            // CreateParameter yields ICreateParameter; without an IParameter interface the row
            // cannot be added.
            vel::ComPtr<IParameter> param = created.as<IParameter>();
            if (!param) return E_NOINTERFACE;
            // Inline values go into the parameter's own list only for fList rows with a positive
            // count and a values pointer; a null list from get_List skips them.
            if (row.Type == fList && row.ValueCount > 0 && row.Values) {
                vel::ComPtr<IValueList> values;
                hr = param->get_List(values.put());
                if (FAILED(hr)) return hr;
                if (values) {
                    for (int32_t k = 0; k < row.ValueCount; ++k) {
                        hr = values->Add(row.Values[k]);
                        if (FAILED(hr)) return hr;
                    }
                }
            }
            hr = list->Add(param.get());
            if (FAILED(hr)) return hr;
        }
        vel::ComPtr<IParameters> out;
        hr = list->QueryInterface(IParameters::iid, out.putVoid());
        if (FAILED(hr)) return hr;
        *result = out.detach();
        return S_OK;
    });
}

int32_t GetParamValueByName(IParameters* params, const OLECHAR* name) noexcept {
    LONG v = 0;
    if (auto p = itemByName(params, name)) {
        // A failed get_Value also reads 0, so 0 does not tell a stored 0 from a missing parameter.
        if (FAILED(p->get_Value(&v))) v = 0;
    }
    return v;
}

void SetParamValueByName(IParameters* params, const OLECHAR* name, int32_t value) noexcept {
    // The put_Value result is dropped; a missing name writes nothing.
    if (auto p = itemByName(params, name)) p->put_Value(value);
}

int32_t GetParamValueByIndex(IParameters* params, int32_t index) noexcept {
    LONG v = 0;
    if (auto p = itemByIndex(params, index)) {
        if (FAILED(p->get_Value(&v))) v = 0;
    }
    return v;
}

void SetParamValueByIndex(IParameters* params, int32_t index, int32_t value) noexcept {
    if (auto p = itemByIndex(params, index)) p->put_Value(value);
}

HRESULT ParamsExist(const ValueParamDef* rows, IParameters* params, int32_t count) noexcept {
    for (int32_t i = 0; i < count; ++i) {
        // A null params makes every lookup fail, so any count above 0 gives E_FAIL; count 0 gives
        // S_OK.
        if (!itemByName(params, rows[i].Name)) return E_FAIL;
    }
    return S_OK;
}

namespace {
template <class Map, class I>
HRESULT lookup(Map& map, int32_t key, I** result) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    try {
        // operator[] inserts an empty slot for an unknown key, which is why an allocation failure
        // is caught here; an unknown key then succeeds with *result null.
        auto& slot = map[key];
        // Copying into a ComPtr and detaching hands the caller its own reference while the map
        // keeps its own.
        if (slot) *result = vel::ComPtr<I>(slot).detach();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
}  // namespace

HRESULT LookupList(ValueListMap& map, int32_t key, IValueList** result) noexcept { return lookup(map, key, result); }
HRESULT LookupList(TextListMap& map, int32_t key, ITextList** result) noexcept { return lookup(map, key, result); }

int32_t NearestIndex(double value, const double* table, int32_t lo, int32_t hi) noexcept {
    // A single-entry range needs no search.
    if (lo == hi) return lo;
    // d is +1 for an ascending table and -1 for a descending one, so the d-scaled comparisons
    // below read as ascending either way; equal end values count as descending.
    const double d = (table[hi] - table[lo] > 0) ? 1.0 : -1.0;
    for (;;) {
        // lo < hi holds here, so mid + 1 <= hi and table[mid + 1] is in range.
        const int32_t mid = lo + (hi - lo) / 2;
        const bool belowOrAtMid = !(value - table[mid] > 0);
        const bool belowOrAtNext = !(value - table[mid + 1] > 0);
        // value lies between entries mid and mid + 1, so the nearer one is picked, the later on a
        // tie. With ascending {0, 10, 20, 30}, value 14 gives 6 > 4 and returns index 1; value 15
        // gives 5 > 5, false, and returns index 2.
        if (belowOrAtMid != belowOrAtNext) {
            return d * (table[mid + 1] - value) > d * (value - table[mid]) ? mid : mid + 1;
        }
        // Otherwise both neighbours sit on the same side of value: move past mid when value lies
        // beyond it in table order, else keep mid as the upper bound.
        if (d * value > d * table[mid]) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
        // Values outside the table end here at the nearer end; with the ascending table above, 40
        // narrows to index 3.
        if (lo == hi) return lo;
    }
}

}  // namespace keel
