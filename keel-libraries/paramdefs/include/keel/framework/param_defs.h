// Parameter-definition tables and the helpers that turn them into parameter collections of the
// Keel core, read and write values by name or position, and map physical values to list indices.
//
//   keel::CreateParamsFromTable(core, rows, count, params.put());
//   int32_t v = keel::GetParamValueByName(params.get(), u"Valid");
#pragma once

#include <cstdint>
#include <map>

#include "keel/core.h"
#include "keel/data.h"
#include "vel/com/unknown.h"

namespace keel {

// One row of a product parameter table.
struct ParamDef {
    const OLECHAR* Name;
    int32_t Min;
    int32_t Max;
    int32_t Initial;
    ParameterConstants Type;
    int32_t ValueListKey;  // -1: none
    int32_t TextListKey;   // -1: none
    const OLECHAR* Units;  // "" when none
    int32_t Channel;
    int32_t Group;
    int32_t Subgroup;
    int32_t ParamID;
    int32_t TrimmerCompatible;  // 0 or -1
    int32_t AssignedToTrimmer;  // -1: none
};

// ParamDef without ParamID, TrimmerCompatible and AssignedToTrimmer.
struct ParamDef2 {
    const OLECHAR* Name;
    int32_t Min;
    int32_t Max;
    int32_t Initial;
    ParameterConstants Type;
    int32_t ValueListKey;
    int32_t TextListKey;
    const OLECHAR* Units;
    int32_t Channel;
    int32_t Group;
    int32_t Subgroup;
};

// A row that carries its value list inline (ValueCount doubles at Values).
struct ValueParamDef {
    const OLECHAR* Name;
    int32_t Min;
    int32_t Max;
    int32_t Initial;
    ParameterConstants Type;
    int32_t ValueCount;
    const double* Values;
    const OLECHAR* Units;
};

// A value list of a library table: count doubles under a key (a ParamDef's ValueListKey).
struct ValueListRow {
    int32_t key;
    int32_t count;
    const double* values;
};

// A text list: count zero-terminated UTF-16 strings under a key (a ParamDef's TextListKey).
struct TextListRow {
    int32_t key;
    int32_t count;
    const OLECHAR* const* texts;
};

using ValueListMap = std::map<int32_t, vel::ComPtr<IValueList>>;
using TextListMap = std::map<int32_t, vel::ComPtr<ITextList>>;

// One set of a library's shared lists: value and text lists by key plus the empty defaults.
struct SharedLists {
    ValueListMap valueLists;
    TextListMap textLists;
    vel::ComPtr<IValueList> defaultValueList;
    vel::ComPtr<ITextList> defaultTextList;
};

// The text reported when the core is older than version 3 (with KEEL_E_INVALIDCALL).
inline constexpr const char* kCoreVersionText = "This library requires KEEL Core Component version 3.0.0 or later.";

// Creates the parameters of rows [0, count) up to the first row without a name, through
// ICore3::CreateParameter3, into a new collection (*collection null) or appended to *collection
// (existing names keep their values). On success *collection holds the completed collection; on
// failure it is left as it was. A failing factory call stops with its HRESULT.
HRESULT CreateParamsFromDefs(ICore* core, SharedLists& lists, const ParamDef* rows, int32_t count,
                             IParameters** collection) noexcept;
// The same through ICore2::CreateParameter2.
HRESULT CreateParamsFromDefs2(ICore* core, SharedLists& lists, const ParamDef2* rows, int32_t count,
                              IParameters** collection) noexcept;
// A new collection with one parameter per row; fList rows get their inline values.
HRESULT CreateParamsFromTable(ICore* core, const ValueParamDef* rows, int32_t count, IParameters** result) noexcept;

// Value access; a missing name or index reads 0 and writes nothing.
int32_t GetParamValueByName(IParameters* params, const OLECHAR* name) noexcept;
void SetParamValueByName(IParameters* params, const OLECHAR* name, int32_t value) noexcept;
int32_t GetParamValueByIndex(IParameters* params, int32_t index) noexcept;
void SetParamValueByIndex(IParameters* params, int32_t index, int32_t value) noexcept;

// S_OK when every name of rows [0, count) is in params, else E_FAIL.
HRESULT ParamsExist(const ValueParamDef* rows, IParameters* params, int32_t count) noexcept;

// The list of key with a reference added; an unknown key gets an empty entry and yields null.
HRESULT LookupList(ValueListMap& map, int32_t key, IValueList** result) noexcept;
HRESULT LookupList(TextListMap& map, int32_t key, ITextList** result) noexcept;

// The index in lo..hi whose entry of table (ascending or descending) is nearest to value;
// a tie goes to the later index.
int32_t NearestIndex(double value, const double* table, int32_t lo, int32_t hi) noexcept;

}  // namespace keel
