/*
 * Implements the Parameter object. The getters copy the stored ParameterFields and the two
 * attached lists out through copyValue, copyText and copyRef. put_Value, put_AssignedToTrimmer,
 * SetList and SetTextList overwrite that state in place. Copy builds a new Parameter that holds
 * the same list objects and takes the current value as its default. AddValue forwards to whichever
 * value list is attached, so SetList must come before it.
 */
#include "parameter.h"

#include "out_params.h"

namespace keel {

void* Parameter::queryInterfaceMore(REFIID riid) noexcept {
    // Both the IParameter and IParameter2 IIDs are answered with the IParameter3 pointer. Any
    // other IID yields nullptr here.
    if (riid == IParameter::iid || riid == IParameter2::iid) return static_cast<IParameter3*>(this);
    return nullptr;
}

HRESULT Parameter::get_Name(BSTR* result) noexcept { return copyText(f_.name, result); }
HRESULT Parameter::get_Type(ParameterConstants* result) noexcept { return copyValue(f_.type, result); }
HRESULT Parameter::get_Value(LONG* result) noexcept { return copyValue(f_.value, result); }

// Stores any LONG as it is. Min and Max are only reported to callers, never used to clamp.
HRESULT Parameter::put_Value(LONG value) noexcept {
    f_.value = value;
    return S_OK;
}

HRESULT Parameter::get_Min(LONG* result) noexcept { return copyValue(f_.min, result); }
HRESULT Parameter::get_Max(LONG* result) noexcept { return copyValue(f_.max, result); }
HRESULT Parameter::get_List(IValueList** result) noexcept { return copyRef(list_, result); }
HRESULT Parameter::get_Units(BSTR* result) noexcept { return copyText(f_.units, result); }
HRESULT Parameter::get_DefaultValue(LONG* result) noexcept { return copyValue(f_.defaultValue, result); }
HRESULT Parameter::get_Channel(LONG* result) noexcept { return copyValue(f_.channel, result); }
HRESULT Parameter::get_Group(LONG* result) noexcept { return copyValue(f_.group, result); }
HRESULT Parameter::get_Subgroup(LONG* result) noexcept { return copyValue(f_.subgroup, result); }
HRESULT Parameter::get_TextList(ITextList** result) noexcept { return copyRef(textList_, result); }

HRESULT Parameter::Copy(IParameter2** result) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    // *result was cleared just before, so it stays null if the lambda does not finish.
    return vel::safecall(E_OUTOFMEMORY, [&] {
        ParameterFields copy = f_;
        // The copy's default is the source's current value. For example, value 5 with default 2
        // gives a copy with value 5 and default 5.
        copy.defaultValue = f_.value;
        *result = vel::make<Parameter>(std::move(copy), list_, textList_).detach();
    });
}

HRESULT Parameter::SetList(IValueList* valuelist) noexcept {
    // Accepts null, which leaves the parameter with no value list, so AddValue then returns
    // E_FAIL.
    list_ = vel::ComPtr<IValueList>(valuelist);
    return S_OK;
}

HRESULT Parameter::SetTextList(ITextList* TextList) noexcept {
    textList_ = vel::ComPtr<ITextList>(TextList);
    return S_OK;
}

HRESULT Parameter::get_ParamID(LONG* result) noexcept { return copyValue(f_.paramId, result); }

HRESULT Parameter::get_TrimmerCompatible(VARIANT_BOOL* result) noexcept {
    // The stored bool becomes VARIANT_TRUE (-1) or VARIANT_FALSE (0), so automation callers never
    // see 1 for true.
    return copyValue(f_.trimmerCompatible ? VARIANT_TRUE : VARIANT_FALSE, result);
}

HRESULT Parameter::get_AssignedToTrimmer(LONG* result) noexcept { return copyValue(f_.assignedToTrimmer, result); }

HRESULT Parameter::put_AssignedToTrimmer(LONG value) noexcept {
    f_.assignedToTrimmer = value;
    return S_OK;
}

HRESULT Parameter::AddValue(double Value) noexcept {
    if (!list_) return E_FAIL;
    return list_->Add(Value);
}

}  // namespace keel
