// Interfaces of the core and its catalogs. Rows stand in vtable order; `Dispid` names each
// member's dispatch identifier.
#pragma once

#include "keel/enums.h"
#include "vel/com/dispatch.h"

// Declared ahead so the interfaces below can name each other by pointer before their definitions.
struct ICatalog;
struct ICatalogEntry;
struct ICore;
struct IControllerInfo;
struct ICreateParameter;
struct ICreateParameters;
struct IMemory;
struct IParameter2;
struct IParameter3;
struct IParameters;
struct IParamGroups;
struct ITextList;
struct IValueList;

// Implemented by every component that a catalog entry creates.
struct ISupportsCatalog : IDispatch {
    // Callers pass this iid to QueryInterface, so the value must not change: a different value
    // would no longer match what components built against this header answer to.
    static constexpr IID iid = vel::guid("{E89CDBF8-E350-11D3-B7A8-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID SetCoreConnection = 0x60020000;
    };
    // The ICore pointer is an in-parameter, so under COM rules a component that keeps it must
    // AddRef it.
    virtual HRESULT SetCoreConnection(ICore* coreitf) noexcept = 0;
};

// Identifiers of this level use the 0x6002 high word, and each derived level takes the next one
// (ICore2 0x6003, ICore3 0x6004), so identifiers in this chain never collide.
struct ICore : IDispatch {
    static constexpr IID iid = vel::guid("{0E75C81C-9E96-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Programmers = 0x60020000;
        static constexpr DISPID Libraries = 0x60020001;
        static constexpr DISPID Version = 0x60020002;
        static constexpr DISPID CreateMemory = 0x60020003;
        static constexpr DISPID CreateControllerInfo = 0x60020004;
        static constexpr DISPID CreateParameter = 0x60020005;
        static constexpr DISPID CreateParameterList = 0x60020006;
        static constexpr DISPID CreateValueList = 0x60020007;
    };
    // Under COM out-parameter rules the caller owns what comes back: interfaces must be released
    // and the BSTR from get_Version freed with SysFreeString.
    virtual HRESULT get_Programmers(ICatalog** result) noexcept = 0;
    virtual HRESULT get_Libraries(ICatalog** result) noexcept = 0;
    virtual HRESULT get_Version(BSTR* result) noexcept = 0;
    // memtype takes one of the MemoryConstants values fResistor, fControl, fStorage or fScratch.
    virtual HRESULT CreateMemory(IControllerInfo* ControllerInfo, IParameters* Parameters, MemoryConstants memtype,
                                 IMemory** result) noexcept = 0;
    virtual HRESULT CreateControllerInfo(BSTR Name, int32_t nmemories, IControllerInfo** result) noexcept = 0;
    // The result is ICreateParameter, an IUnknown-based interface whose only member is AddValue,
    // not an IParameter.
    virtual HRESULT CreateParameter(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                    ICreateParameter** result) noexcept = 0;
    // ICreateParameters is IUnknown-based, so its Add cannot be reached through IDispatch.
    virtual HRESULT CreateParameterList(ICreateParameters** result) noexcept = 0;
    virtual HRESULT CreateValueList(IValueList** result) noexcept = 0;
};

// ICore2 only appends slots after those of ICore, so an ICore2 pointer also works wherever an
// ICore is expected. Reordering any virtual here would move slots that compiled callers index
// directly.
struct ICore2 : ICore {
    static constexpr IID iid = vel::guid("{2F8AC901-C3F2-4B10-A829-260799DAB8ED}");
    struct Dispid {
        static constexpr DISPID CreateParameter2 = 0x60030000;
        static constexpr DISPID CreateParamGroupList = 0x60030001;
        static constexpr DISPID CreateTextList = 0x60030002;
        static constexpr DISPID CreateFastValueList = 0x60030003;
        static constexpr DISPID CreateFastTextList = 0x60030004;
    };
    virtual HRESULT CreateParameter2(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                     LONG chan, LONG Group, LONG Subgroup, IParameter2** result) noexcept = 0;
    virtual HRESULT CreateParamGroupList(IParamGroups** result) noexcept = 0;
    virtual HRESULT CreateTextList(ITextList** result) noexcept = 0;
    // The array is not copied: it must stay valid and unchanged for the list's whole life.
    virtual HRESULT CreateFastValueList(LONG n, const double* data, IValueList** result) noexcept = 0;
    // Zero-terminated UTF-16 strings (static tables); not copied, as above.
    virtual HRESULT CreateFastTextList(LONG n, const OLECHAR* const* data, ITextList** result) noexcept = 0;
};

struct ICore3 : ICore2 {
    static constexpr IID iid = vel::guid("{95CCA285-C5BB-46BC-A3F5-9B65DDABD059}");
    struct Dispid {
        static constexpr DISPID CreateParameter3 = 0x60040000;
    };
    virtual HRESULT CreateParameter3(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                     LONG chan, LONG Group, LONG Subgroup, LONG pid, VARIANT_BOOL trimmercomp,
                                     LONG AssignedToTrimmer, IParameter3** result) noexcept = 0;
    // The optional arguments with their defaults (-1, true, -1).
    HRESULT CreateParameter3(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                             LONG chan, LONG Group, LONG Subgroup, IParameter3** result) noexcept {
        // The overload is not virtual, so it takes no vtable slot. Both overloads live in ICore3,
        // so neither hides the other.
        return CreateParameter3(Name, Min, Max, initial, Type, Units, chan, Group, Subgroup, -1, VARIANT_TRUE, -1,
                                result);
    }
};

// Item uses DISPID_VALUE, which makes it the default member. NewEnum uses DISPID_NEWENUM, which is
// where automation clients look for get__NewEnum when enumerating.
struct ICatalog : IDispatch {
    static constexpr IID iid = vel::guid("{E89CDBF7-E350-11D3-B7A8-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Count = 0x60020000;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    // The index comes as a VARIANT pointer, so one slot serves whatever index types the
    // implementation accepts.
    virtual HRESULT get_Item(VARIANT* index, ICatalogEntry** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

// Name takes DISPID_VALUE in place of 0x60020000, so Title and CreateObject start at 0x60020001.
struct ICatalogEntry : IDispatch {
    static constexpr IID iid = vel::guid("{E89CDBF6-E350-11D3-B7A8-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Name = DISPID_VALUE;
        static constexpr DISPID Title = 0x60020001;
        static constexpr DISPID CreateObject = 0x60020002;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    virtual HRESULT get_Title(BSTR* result) noexcept = 0;
    // The result is only an IDispatch. Callers QueryInterface it for ISupportsCatalog or richer
    // interfaces.
    virtual HRESULT CreateObject(IDispatch** result) noexcept = 0;
};

// ManID and LibraryID are SHORT and use the 0x6003 high word, the same pair that ILibrary2 offers.
struct ICatalogEntry2 : ICatalogEntry {
    static constexpr IID iid = vel::guid("{E8933F22-E704-4B32-859A-F56B41747BFE}");
    struct Dispid {
        static constexpr DISPID ManID = 0x60030000;
        static constexpr DISPID LibraryID = 0x60030001;
    };
    virtual HRESULT get_ManID(SHORT* result) noexcept = 0;
    virtual HRESULT get_LibraryID(SHORT* result) noexcept = 0;
};
