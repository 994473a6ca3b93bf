// Parameter groups: ParamGroup (name, key, its own Subgroups text list) and ParamGroups
// (groups in insertion order, found by position only).
#pragma once

#include <string>

#include "keel/common/collection.h"
#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

class ParamGroup final
    : public vel::ComObject<ParamGroup, vel::DispatchStub<IParamGroup>, SupportErrorInfo<IParamGroup>> {
public:
    // Makes an empty Subgroups list.
    ParamGroup(std::u16string name, LONG key);

    HRESULT get_Name(BSTR* result) noexcept override;
    HRESULT get_Key(LONG* result) noexcept override;
    HRESULT get_Subgroups(ITextList** result) noexcept override;

private:
    std::u16string name_;
    LONG key_;
    vel::ComPtr<ITextList> subgroups_;
};

class ParamGroups final
    : public vel::ComObject<ParamGroups, vel::DispatchStub<IParamGroups>, SupportErrorInfo<IParamGroups>> {
public:
    HRESULT Add(BSTR groupname, LONG groupkey) noexcept override;
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(LONG index, IParamGroup** result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    Collection<IParamGroup> groups_;
};

}  // namespace keel
