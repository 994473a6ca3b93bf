/*
 * Reads a parameter's description in a fixed order: its type; then, for the three listed types,
 * the matching list's count and, unless only the count is asked for, its entries; then value,
 * units, enabled and visible. Every read goes through OleCheck, so the first failure throws and no
 * partly filled ParameterInfo reaches the caller. The three list readers share one shape: fetch
 * the list, treat a nil list as empty, clamp the count, then read each index in turn.
 */
#include "vel/contract/parameter_info.h"

#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"

namespace vel::contract {

namespace {

template <class List>
int32_t countOf(List* list) {
    int32_t n = 0;
    OleCheck(list->Get_Count(&n));
    // A negative count reads as 0, so reserve and the loops never see a huge size_t; for example,
    // -3 gives an empty list.
    return n < 0 ? 0 : n;
}

void readValueList(IDSP_Parameter* p, ParameterInfo& info, ListEntries entries) {
    ComPtr<IDSP_Parameter_ValueList> list;
    OleCheck(p->Get_ValueList(list.put()));
    // With a nil list, count stays 0 and the vectors stay empty, while the caller has already set
    // hasList.
    if (!list) return;
    info.count = countOf(list.get());
    if (entries == ListEntries::CountOnly) return;
    info.values.reserve(static_cast<size_t>(info.count));
    for (int32_t i = 0; i < info.count; ++i) {
        double v = 0;
        OleCheck(list->Get_Item(i, &v));
        info.values.push_back(v);
    }
}

void readTextList(IDSP_Parameter* p, ParameterInfo& info, ListEntries entries) {
    ComPtr<IDSP_Parameter_TextList> list;
    OleCheck(p->Get_TextValueList(list.put()));
    if (!list) return;
    info.count = countOf(list.get());
    if (entries == ListEntries::CountOnly) return;
    info.texts.reserve(static_cast<size_t>(info.count));
    for (int32_t i = 0; i < info.count; ++i) {
        BStr text;
        OleCheck(list->Get_Values(i, text.put()));
        info.texts.emplace_back(text.view());
    }
}

void readTextDoubleList(IDSP_Parameter* p, ParameterInfo& info, ListEntries entries) {
    ComPtr<IDSP_Parameter_TextDouble> list;
    OleCheck(p->Get_TextDoubleValueList(list.put()));
    if (!list) return;
    info.count = countOf(list.get());
    if (entries == ListEntries::CountOnly) return;
    for (int32_t i = 0; i < info.count; ++i) {
        OwnedRecord<TText_Double> item;
        // Text is copied into texts before item's destructor frees it. Pushing the text and the
        // double together keeps texts[i] and values[i] from the same entry.
        OleCheck(list->Get_Items(i, item.put()));
        info.texts.emplace_back(bstrView(item->Text));
        info.values.push_back(item->DoubleValue);
    }
}

}  // namespace

ParameterInfo readParameterInfo(IDSP_Parameter* parameter, ListEntries entries) {
    if (!parameter) throw OleError(E_POINTER, "readParameterInfo", "no parameter");
    ParameterInfo info;
    OleCheck(parameter->Get_ParamType(&info.type));
    switch (info.type) {
        case ParamType::ValueList:
            info.hasList = true;
            readValueList(parameter, info, entries);
            break;
        case ParamType::TextList:
            info.hasList = true;
            readTextList(parameter, info, entries);
            break;
        case ParamType::TextDoubleList:
            info.hasList = true;
            readTextDoubleList(parameter, info, entries);
            break;
        default:
            break;
    }
    OleCheck(parameter->Get_Value(&info.value));
    BStr units;
    OleCheck(parameter->Get_Units(units.put()));
    info.units.assign(units.view());
    WordBool flag = 0;
    OleCheck(parameter->Get_Enabled(&flag));
    info.enabled = fromWordBool(flag);
    // Reset so that a Get_Visible that writes nothing reads as false instead of inheriting the
    // enabled flag.
    flag = 0;
    OleCheck(parameter->Get_Visible(&flag));
    info.visible = fromWordBool(flag);
    return info;
}

}  // namespace vel::contract
