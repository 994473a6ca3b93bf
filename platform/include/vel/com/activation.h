// COM initialisation and activation of in-process servers through the registry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vel/com/unknown.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* serverInfo, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv);
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD clsContext, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);  // free with CoTaskMemFree

void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* p, size_t size);
void CoTaskMemFree(void* p);

namespace vel {

// Whether a file may be loaded as code: an absolute path to a regular file; the file and its
// folder owned by root or the effective user and not writable by group or others. On refusal returns
// E_ACCESSDENIED (unsafe) or HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (missing) and a reason.
// Symbolic links are resolved first (realpath); the file and folder that pass are the real ones.
HRESULT checkModulePath(const std::filesystem::path& path, std::string* reason = nullptr);

// Checks path with checkModulePath and loads its real path with dlopen(RTLD_NOW | RTLD_LOCAL),
// once per real path; a module stays loaded for the life of the process. A file that fails the
// check is never loaded; one that dlopen refuses gives HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
HRESULT loadModule(const std::filesystem::path& path, void** handle, std::string* reason = nullptr);

// A library named the Windows way ("HIP32225.DLL", "MCard32"): the file <base>.so, base being the
// name without a ".dll" ending, found case-insensitively in the program folder, then in the system
// folder. Nothing else is searched: no bare name, no LD_LIBRARY_PATH, no current folder. A name
// that is not a plain file name is never looked for. Gives the path, or nothing.
std::optional<std::filesystem::path> findLibrary(std::string_view name);

// findLibrary, then loadModule. A library found nowhere gives
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) and a reason naming the file and the folders searched.
HRESULT loadLibraryByName(std::string_view name, void** handle, std::string* reason = nullptr);

// CoInitialize(Ex) counts per thread: the first call gives S_OK, further calls with the same
// model S_FALSE, another model RPC_E_CHANGED_MODE. CoCreateInstance, CoGetClassObject and
// CoRegisterClassObject fail with CO_E_NOTINITIALIZED on a thread without COM.
// Activation order: the built-in classes (the component categories manager), then class objects
// of CoRegisterClassObject, then HKCR\CLSID\{clsid}\InprocServer32 (default value: module path).
// Any CLSCTX with an in-process bit means in-process; others give REGDB_E_CLASSNOTREG. Every
// failure leaves error info naming the class and, for a module, its path and the reason.

// Whether the calling thread has initialised COM.
bool comInitialized();

template <class T>
HRESULT createInstance(REFCLSID clsid, ComPtr<T>& out, DWORD clsContext = CLSCTX_INPROC_SERVER) {
    return CoCreateInstance(clsid, nullptr, clsContext, T::iid, out.putVoid());
}

}  // namespace vel
