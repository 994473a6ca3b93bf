// The four exports of a COM server module.
//
//   const vel::ModuleClass kClasses[] = {vel::moduleClass<Foo>(CLSID_Foo), ...};
//   void registerServer();    // may throw; or return HRESULT
//   void unregisterServer();
//   VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
//
// No exception leaves an export: an OleError gives its HRESULT (and error info), bad_alloc
// E_OUTOFMEMORY, anything else E_FAIL with the exception's text as error info.
#pragma once

#include <span>

#include "vel/com/errorinfo.h"
#include "vel/module/class_factory.h"
#include "vel/module/module_state.h"

namespace vel {

// A CLSID served by the module and how to make its class object.
struct ModuleClass {
    CLSID clsid;
    HRESULT (*createClassObject)(REFIID riid, void** ppv) noexcept;
};

template <class T>
constexpr ModuleClass moduleClass(const CLSID& clsid) {
    return {clsid, &ClassFactory<T>::create};
}

namespace module {

inline HRESULT getClassObject(std::span<const ModuleClass> classes, REFCLSID clsid, REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const ModuleClass& c : classes)
        if (c.clsid == clsid) return c.createClassObject(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

template <class F>
HRESULT runRegistration(F&& f) noexcept {
    return safecall(E_FAIL, std::forward<F>(f));
}

}  // namespace module
}  // namespace vel

#define VEL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

#define VEL_MODULE_EXPORTS(classTable, registerFunction, unregisterFunction)                            \
    VEL_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) noexcept {    \
        return ::vel::module::getClassObject(classTable, clsid, riid, ppv);                            \
    }                                                                                                   \
    VEL_MODULE_EXPORT HRESULT DllCanUnloadNow() noexcept { return ::vel::module::canUnloadNow(); }      \
    VEL_MODULE_EXPORT HRESULT DllRegisterServer() noexcept {                                            \
        return ::vel::module::runRegistration([] { return registerFunction(); });                       \
    }                                                                                                   \
    VEL_MODULE_EXPORT HRESULT DllUnregisterServer() noexcept {                                          \
        return ::vel::module::runRegistration([] { return unregisterFunction(); });                     \
    }
