/*
 * Implements the core object behind both creatable core classes. Construction publishes the object
 * through a CoreLink, build fills the programmer and library catalogs, and the Create members are
 * factories for the data objects. Each factory goes through factory, which nulls the out slot,
 * runs the maker inside safecall and hands out the detached new reference. The three
 * CreateParameter forms start from the same baseFields. They differ in which extra fields they set
 * and in whether value and text lists are attached.
 */
#include "core.h"

#include "controller_info.h"
#include "keel/ids.h"
#include "memory.h"
#include "out_params.h"
#include "param_groups.h"
#include "parameter.h"
#include "parameters.h"
#include "search_path.h"
#include "text_lists.h"
#include "value_lists.h"
#include "vel/com/errorinfo.h"

namespace keel {

namespace {

constexpr std::u16string_view kVersion = u"4.4.1 [07/22/2008]";

// Holds the fields common to every CreateParameter form. initial becomes both the current and the
// default value, so a fresh parameter starts at its default.
ParameterFields baseFields(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units) {
    ParameterFields f;
    f.name = vel::bstrView(name);
    f.units = vel::bstrView(units);
    f.min = min;
    f.max = max;
    f.value = initial;
    f.defaultValue = initial;
    f.type = type;
    return f;
}

// Makes an object and hands it out as I; E_OUTOFMEMORY when it cannot be made.
template <class I, class Make>
HRESULT factory(I** result, Make&& make) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    // *result is assigned only after make returns, so on a throw it keeps the null written above.
    return vel::safecall(E_OUTOFMEMORY, [&] { *result = make(); });
}

}  // namespace

// The link is made before this is published; the catalogs built later hold the same link, which
// outlives the core.
CoreBase::CoreBase() : link_(std::make_shared<CoreLink>()) { link_->core.store(this, std::memory_order_release); }

// Clearing the pointer lets catalog entries still held by clients see that the core is gone, so
// their CreateObject returns E_UNEXPECTED instead of calling into a destroyed object.
CoreBase::~CoreBase() { link_->core.store(nullptr, std::memory_order_release); }

void CoreBase::build(CatalogSource source) {
    prefixSearchPath();
    // Categories reads the two component category IDs; any other source reads the mirror keys
    // named Programmers and Libraries.
    if (source == CatalogSource::Categories) {
        programmers_ = buildCategoryCatalog(CATID_KeelControllerComponents, link_);
        libraries_ = buildCategoryCatalog(CATID_KeelProductLibraries, link_);
    } else {
        programmers_ = buildMirrorCatalog("Programmers", link_);
        libraries_ = buildMirrorCatalog("Libraries", link_);
    }
}

void* CoreBase::queryInterfaceMore(REFIID riid) noexcept {
    // Both older interface IIDs are answered with the ICore3 pointer, which carries the members of
    // all three versions.
    if (riid == ICore::iid || riid == ICore2::iid) return static_cast<ICore3*>(this);
    return nullptr;
}

HRESULT CoreBase::get_Programmers(ICatalog** result) noexcept { return copyRef(programmers_, result); }
HRESULT CoreBase::get_Libraries(ICatalog** result) noexcept { return copyRef(libraries_, result); }
HRESULT CoreBase::get_Version(BSTR* result) noexcept { return copyText(kVersion, result); }

HRESULT CoreBase::CreateMemory(IControllerInfo* ControllerInfo, IParameters* Parameters, MemoryConstants memtype,
                               IMemory** result) noexcept {
    return factory(result, [&]() -> IMemory* {
        return static_cast<IMemory2*>(vel::make<Memory>(vel::ComPtr<IControllerInfo>(ControllerInfo),
                                                        vel::ComPtr<IParameters>(Parameters), memtype)
                                          .detach());
    });
}

HRESULT CoreBase::CreateControllerInfo(BSTR Name, int32_t nmemories, IControllerInfo** result) noexcept {
    return factory(result, [&] {
        // Only the low 16 bits of nmemories are kept. 70000 (0x11170) becomes 0x1170 = 4464, and
        // -1 becomes 0xFFFF, which reads back as SHORT -1.
        return vel::make<ControllerInfo>(std::u16string(vel::bstrView(Name)),
                                         static_cast<SHORT>(static_cast<uint32_t>(nmemories) & 0xFFFF))
            .detach();
    });
}

HRESULT CoreBase::CreateParameter(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                  ICreateParameter** result) noexcept {
    return factory(result, [&]() -> ICreateParameter* {
        // Only this first form attaches a fresh empty value list and text list to the parameter;
        // CreateParameter2 and CreateParameter3 pass null for both.
        vel::ComPtr<IValueList> list(vel::make<ValueList>().get());
        vel::ComPtr<ITextList> texts(vel::make<TextList>().get());
        return vel::make<Parameter>(baseFields(Name, Min, Max, initial, Type, Units), std::move(list), std::move(texts))
            .detach();
    });
}

HRESULT CoreBase::CreateParameterList(ICreateParameters** result) noexcept {
    return factory(result, [&]() -> ICreateParameters* { return vel::make<Parameters>().detach(); });
}

HRESULT CoreBase::CreateValueList(IValueList** result) noexcept {
    return factory(result, [&] { return vel::make<ValueList>().detach(); });
}

HRESULT CoreBase::CreateParameter2(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                   LONG chan, LONG Group, LONG Subgroup, IParameter2** result) noexcept {
    return factory(result, [&]() -> IParameter2* {
        ParameterFields f = baseFields(Name, Min, Max, initial, Type, Units);
        // Channel, group and subgroup are stored as given, with no check against any group list.
        f.channel = chan;
        f.group = Group;
        f.subgroup = Subgroup;
        return vel::make<Parameter>(std::move(f), nullptr, nullptr).detach();
    });
}

HRESULT CoreBase::CreateParamGroupList(IParamGroups** result) noexcept {
    return factory(result, [&] { return vel::make<ParamGroups>().detach(); });
}

HRESULT CoreBase::CreateTextList(ITextList** result) noexcept {
    return factory(result, [&] { return vel::make<TextList>().detach(); });
}

HRESULT CoreBase::CreateFastValueList(LONG n, const double* data, IValueList** result) noexcept {
    // The slot is nulled before validation, so it reads null even when the length checks fail. A
    // null result still reaches factory and gets E_POINTER, but only after the n checks, so n = -1
    // with a null slot returns E_INVALIDARG.
    if (result) *result = nullptr;
    if (n < 0) return E_INVALIDARG;
    // n = 0 with a null data pointer is allowed and makes an empty list.
    if (n > 0 && !data) return E_POINTER;
    return factory(result, [&] { return vel::make<FastValueList>(data, n).detach(); });
}

HRESULT CoreBase::CreateFastTextList(LONG n, const OLECHAR* const* data, ITextList** result) noexcept {
    // Same checks, in the same order, as CreateFastValueList.
    if (result) *result = nullptr;
    if (n < 0) return E_INVALIDARG;
    if (n > 0 && !data) return E_POINTER;
    return factory(result, [&] { return vel::make<FastTextList>(data, n).detach(); });
}

HRESULT CoreBase::CreateParameter3(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                   LONG chan, LONG Group, LONG Subgroup, LONG pid, VARIANT_BOOL trimmercomp,
                                   LONG AssignedToTrimmer, IParameter3** result) noexcept {
    return factory(result, [&]() -> IParameter3* {
        ParameterFields f = baseFields(Name, Min, Max, initial, Type, Units);
        f.channel = chan;
        f.group = Group;
        f.subgroup = Subgroup;
        f.paramId = pid;
        // Any nonzero VARIANT_BOOL counts as true, so 1 is accepted as well as VARIANT_TRUE.
        f.trimmerCompatible = trimmercomp != VARIANT_FALSE;
        f.assignedToTrimmer = AssignedToTrimmer;
        return vel::make<Parameter>(std::move(f), nullptr, nullptr).detach();
    });
}

}  // namespace keel
