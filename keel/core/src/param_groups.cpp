/*
 * Parameter groups hold a name, a key and a subgroup text list that each group makes empty at
 * construction. ParamGroups::Add builds a group from a BSTR name and stores it. get_Subgroups
 * hands out the group's own list, so subgroups added through it change the group itself.
 */
#include "param_groups.h"

#include "out_params.h"
#include "text_lists.h"

namespace keel {

ParamGroup::ParamGroup(std::u16string name, LONG key)
    : name_(std::move(name)), key_(key), subgroups_(upcast<ITextList>(vel::make<TextList>())) {}

HRESULT ParamGroup::get_Name(BSTR* result) noexcept { return copyText(name_, result); }
HRESULT ParamGroup::get_Key(LONG* result) noexcept { return copyValue(key_, result); }
HRESULT ParamGroup::get_Subgroups(ITextList** result) noexcept { return copyRef(subgroups_, result); }

HRESULT ParamGroups::Add(BSTR groupname, LONG groupkey) noexcept {
    return vel::safecall(E_OUTOFMEMORY, [&] {
        auto group = vel::make<ParamGroup>(std::u16string(vel::bstrView(groupname)), groupkey);
        // A throw while making or storing the group becomes E_OUTOFMEMORY.
        groups_.add(group.get());
    });
}

HRESULT ParamGroups::get_Count(LONG* result) noexcept { return groups_.count(result); }
HRESULT ParamGroups::get_Item(LONG index, IParamGroup** result) noexcept { return groups_.itemAt(index, result); }
HRESULT ParamGroups::get__NewEnum(IUnknown** result) noexcept { return groups_.newEnum(result); }

}  // namespace keel
