// Runtime-internal pieces shared by the activation sources.
#pragma once

#include <string>

#include "vel/com/unknown.h"

namespace vel::detail {

// The process-wide table of CoRegisterClassObject.
HRESULT registerClassObject(REFCLSID clsid, IUnknown* object, DWORD flags, DWORD* cookie);
HRESULT revokeClassObject(DWORD cookie);
// The first live registration for clsid (a single-use one is handed out once), or null.
ComPtr<IUnknown> findClassObject(REFCLSID clsid);

// The class object of the built-in component categories manager (static, never freed).
IClassFactory* categoriesManagerFactory() noexcept;

// Error info with the runtime as source.
void setRuntimeError(const std::string& description) noexcept;

}  // namespace vel::detail
