// The component categories manager, built into the runtime (CoCreateInstance of
// CLSID_StdComponentCategoriesMgr). Categories live in HKCR\Component Categories\{catid}
// (description per locale, lower-case hex value name); class memberships in
// HKCR\CLSID\{clsid}\Implemented Categories\{catid} and ...\Required Categories\{catid}.
#pragma once

#include "vel/com/enum.h"

struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];  // 127 characters and the terminator
};

struct IEnumCATEGORYINFO : IUnknown {
    static constexpr IID iid = vel::guid("{0002E011-0000-0000-C000-000000000046}");
    virtual HRESULT Next(ULONG celt, CATEGORYINFO* items, ULONG* fetched) noexcept = 0;
    virtual HRESULT Skip(ULONG celt) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    virtual HRESULT Clone(IEnumCATEGORYINFO** out) noexcept = 0;
};

struct ICatRegister : IUnknown {
    static constexpr IID iid = vel::guid("{0002E012-0000-0000-C000-000000000046}");
    virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) noexcept = 0;
    virtual HRESULT UnRegisterCategories(ULONG count, CATID* catids) noexcept = 0;
    virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept = 0;
    virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept = 0;
    virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept = 0;
    virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept = 0;
};

struct ICatInformation : IUnknown {
    static constexpr IID iid = vel::guid("{0002E013-0000-0000-C000-000000000046}");
    virtual HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** out) noexcept = 0;
    virtual HRESULT GetCategoryDesc(REFCATID catid, LCID lcid, LPOLESTR* description) noexcept = 0;
    // A class is listed when it implements one of the implemented categories ((ULONG)-1: any
    // class; 0 is E_INVALIDARG) and requires none outside the required ones (cRequired 0: only
    // classes requiring no category; (ULONG)-1: no filter). Listed in the order of the registry
    // (sorted by folded CLSID text).
    virtual HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID* implemented, ULONG cRequired,
                                            const CATID* required, IEnumGUID** out) noexcept = 0;
    virtual HRESULT IsClassOfCategories(REFCLSID clsid, ULONG cImplemented, const CATID* implemented,
                                        ULONG cRequired, const CATID* required) noexcept = 0;
    virtual HRESULT EnumImplCategoriesOfClass(REFCLSID clsid, IEnumGUID** out) noexcept = 0;
    virtual HRESULT EnumReqCategoriesOfClass(REFCLSID clsid, IEnumGUID** out) noexcept = 0;
};

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = vel::guid("{0002E005-0000-0000-C000-000000000046}");
