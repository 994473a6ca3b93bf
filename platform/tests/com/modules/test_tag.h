// The interface that the test modules' objects offer.
#pragma once

#include "vel/com/unknown.h"

struct ITestTag : IUnknown {
    static constexpr IID iid = vel::guid("{5B0F6C1E-2D7A-4E1B-9C3D-0A1B2C3D4E01}");
    virtual HRESULT Tag(LONG* value) noexcept = 0;
};

// Served by comtest_module; any other CLSID gives CLASS_E_CLASSNOTAVAILABLE.
inline constexpr CLSID CLSID_ModuleThing = vel::guid("{5B0F6C1E-2D7A-4E1B-9C3D-0A1B2C3D4E10}");
inline constexpr LONG kModuleTag = 42;
