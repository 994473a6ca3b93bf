// The core: Core lists the components of the two KEEL categories, Core2 those of the mirror keys
// below HKLM\SOFTWARE\Orvex\KEEL. Both make the shared data objects through their factories.
#pragma once

#include <memory>

#include "catalog.h"
#include "keel/common/error_support.h"
#include "keel/core.h"
#include "vel/module/com_object.h"

namespace keel {

// Chooses where build finds the components: the component categories or the mirror registry keys.
enum class CatalogSource { Categories, MirrorKeys };

// Everything the two core classes share.
class CoreBase : public vel::DispatchStub<ICore3> {
public:
    // ICore
    HRESULT get_Programmers(ICatalog** result) noexcept override;
    HRESULT get_Libraries(ICatalog** result) noexcept override;
    // Returns a new BSTR of the same fixed version text on every call.
    HRESULT get_Version(BSTR* result) noexcept override;
    // Holds the given ControllerInfo and Parameters references rather than copying them.
    HRESULT CreateMemory(IControllerInfo* ControllerInfo, IParameters* Parameters, MemoryConstants memtype,
                         IMemory** result) noexcept override;
    HRESULT CreateControllerInfo(BSTR Name, int32_t nmemories, IControllerInfo** result) noexcept override;
    HRESULT CreateParameter(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                            ICreateParameter** result) noexcept override;
    HRESULT CreateParameterList(ICreateParameters** result) noexcept override;
    HRESULT CreateValueList(IValueList** result) noexcept override;
    // ICore2
    HRESULT CreateParameter2(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                             LONG chan, LONG Group, LONG Subgroup, IParameter2** result) noexcept override;
    HRESULT CreateParamGroupList(IParamGroups** result) noexcept override;
    HRESULT CreateTextList(ITextList** result) noexcept override;
    HRESULT CreateFastValueList(LONG n, const double* data, IValueList** result) noexcept override;
    HRESULT CreateFastTextList(LONG n, const OLECHAR* const* data, ITextList** result) noexcept override;
    // ICore3
    using ICore3::CreateParameter3;
    HRESULT CreateParameter3(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                             LONG chan, LONG Group, LONG Subgroup, LONG pid, VARIANT_BOOL trimmercomp,
                             LONG AssignedToTrimmer, IParameter3** result) noexcept override;

    // Maps ICore and ICore2 onto the ICore3 pointer; other IIDs yield null.
    void* queryInterfaceMore(REFIID riid) noexcept;

protected:
    // Protected: only the two ComObject classes below construct a core, and each calls build in
    // its constructor.
    CoreBase();
    ~CoreBase();
    // Puts the component folder in front of PATH and builds the two catalogs.
    void build(CatalogSource source);
    // Copying is deleted because a copy would share link_ while the link points at the original,
    // and either destructor would clear it.
    CoreBase(const CoreBase&) = delete;
    CoreBase& operator=(const CoreBase&) = delete;

private:
    // Shared with every catalog entry, so it outlives this core. Its core pointer is this object
    // until the destructor nulls it.
    std::shared_ptr<CoreLink> link_;
    // Both catalogs are set by build and stay unchanged afterwards; get_Programmers and
    // get_Libraries hand out extra references to them.
    vel::ComPtr<Catalog> programmers_;
    vel::ComPtr<Catalog> libraries_;
};

// Both concrete classes expose the same members and differ only in the CatalogSource their
// constructor passes to build.
class Core final : public vel::ComObject<Core, CoreBase, SupportErrorInfo<ICore, ICore2, ICore3>> {
public:
    Core() { build(CatalogSource::Categories); }
};

class Core2 final : public vel::ComObject<Core2, CoreBase, SupportErrorInfo<ICore, ICore2, ICore3>> {
public:
    Core2() { build(CatalogSource::MirrorKeys); }
};

}  // namespace keel
