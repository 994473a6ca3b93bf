// Parameter: a named integer value with range, default, type, units, channel and group, trimmer
// properties and the value and text lists its value indexes. Min and Max are not enforced.
#pragma once

#include <string>

#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

// Holds every scalar property of a Parameter by value. Copy duplicates the whole record, so a
// field added here is carried into copies with no extra code.
struct ParameterFields {
    std::u16string name;
    std::u16string units;
    LONG value = 0;
    LONG defaultValue = 0;
    LONG min = 0;
    LONG max = 0;
    ParameterConstants type = fSingleBit;
    LONG channel = 0;
    LONG group = 0;
    LONG subgroup = 0;
    // Starts at -1, unlike the other numbers, which start at 0.
    LONG paramId = -1;
    // Kept as a C++ bool and turned into a VARIANT_BOOL only when read.
    bool trimmerCompatible = false;
    // One of only two fields, with value, that callers can change after construction.
    LONG assignedToTrimmer = 0;
};

// Answers the IParameter3 dispatch interface and ICreateParameter. Error info is declared for all
// four interfaces, the older IParameter and IParameter2 included.
class Parameter final
    : public vel::ComObject<Parameter, vel::DispatchStub<IParameter3>, ICreateParameter,
                            SupportErrorInfo<IParameter, IParameter2, IParameter3, ICreateParameter>> {
public:
    // Both lists may be empty pointers. get_List and get_TextList then pass them out as they are.
    Parameter(ParameterFields fields, vel::ComPtr<IValueList> list, vel::ComPtr<ITextList> textList)
        : f_(std::move(fields)), list_(std::move(list)), textList_(std::move(textList)) {}

    void* queryInterfaceMore(REFIID riid) noexcept;

    // IParameter
    HRESULT get_Name(BSTR* result) noexcept override;
    HRESULT get_Type(ParameterConstants* result) noexcept override;
    HRESULT get_Value(LONG* result) noexcept override;
    HRESULT put_Value(LONG value) noexcept override;
    HRESULT get_Min(LONG* result) noexcept override;
    HRESULT get_Max(LONG* result) noexcept override;
    HRESULT get_List(IValueList** result) noexcept override;
    HRESULT get_Units(BSTR* result) noexcept override;
    // IParameter2
    HRESULT get_DefaultValue(LONG* result) noexcept override;
    HRESULT get_Channel(LONG* result) noexcept override;
    HRESULT get_Group(LONG* result) noexcept override;
    HRESULT get_Subgroup(LONG* result) noexcept override;
    HRESULT get_TextList(ITextList** result) noexcept override;
    HRESULT Copy(IParameter2** result) noexcept override;
    HRESULT SetList(IValueList* valuelist) noexcept override;
    HRESULT SetTextList(ITextList* TextList) noexcept override;
    // IParameter3
    HRESULT get_ParamID(LONG* result) noexcept override;
    HRESULT get_TrimmerCompatible(VARIANT_BOOL* result) noexcept override;
    HRESULT get_AssignedToTrimmer(LONG* result) noexcept override;
    HRESULT put_AssignedToTrimmer(LONG value) noexcept override;
    // ICreateParameter: appends to the attached value list; E_FAIL when none is attached.
    HRESULT AddValue(double Value) noexcept override;

private:
    // Written only by the two put_ methods. Copy reads it whole.
    ParameterFields f_;
    // Can be replaced or emptied at any time by SetList. Copies made earlier keep the list they
    // took.
    vel::ComPtr<IValueList> list_;
    vel::ComPtr<ITextList> textList_;
};

}  // namespace keel
