// Safety check and loading of in-process servers and other code modules.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "vel/com/activation.h"

namespace vel {

namespace {

// The message is stored only when the caller passed a reason pointer. The HRESULT is returned
// either way.
HRESULT refuse(HRESULT hr, std::string text, std::string* reason) {
    if (reason) *reason = std::move(text);
    return hr;
}

HRESULT missingOrDenied(int err, const std::string& what, std::string* reason) {
    // A missing path component maps to module not found. Any other stat or realpath error becomes
    // access denied with the errno text.
    if (err == ENOENT || err == ENOTDIR)
        return refuse(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), what + " does not exist", reason);
    return refuse(E_ACCESSDENIED, what + " cannot be examined: " + std::strerror(err), reason);
}

// Checks path and gives the real path that passed.
HRESULT checkAndResolve(const std::filesystem::path& path, std::string& real, std::string* reason) {
    if (path.empty() || !path.is_absolute()) return refuse(E_ACCESSDENIED, "the path is not absolute", reason);
    // realpath resolves symbolic links and dot segments, so the checks, the cache key and dlopen
    // all apply to the final file.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return missingOrDenied(errno, "the file", reason);
    real = resolved;
    std::free(resolved);
    // Messages name the resolved path only when it differs from the path the caller gave.
    const std::string name = real == path.string() ? std::string("the file") : "the file " + real;

    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return missingOrDenied(errno, name, reason);
    if (!S_ISREG(st.st_mode)) return refuse(E_ACCESSDENIED, name + " is not a regular file", reason);
    const uid_t me = ::geteuid();
    // The file must be owned by root or the effective user and must not be writable by group or
    // others.
    if (st.st_uid != 0 && st.st_uid != me)
        return refuse(E_ACCESSDENIED, name + " is owned by another user", reason);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(E_ACCESSDENIED, name + " is writable by group or others", reason);

    // The folder directly holding the resolved file must meet the same owner and writability
    // rules.
    const std::string folder = std::filesystem::path(real).parent_path().string();
    if (::stat(folder.c_str(), &st) != 0) return missingOrDenied(errno, "the folder " + folder, reason);
    if (st.st_uid != 0 && st.st_uid != me)
        return refuse(E_ACCESSDENIED, "the folder " + folder + " is owned by another user", reason);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(E_ACCESSDENIED, "the folder " + folder + " is writable by group or others", reason);
    return S_OK;
}

// Maps each resolved path to its dlopen handle, so the same file reached through different paths
// yields one handle.
struct LoadedModules {
    std::mutex mutex;
    std::map<std::string, void*> byRealPath;
};

LoadedModules& loaded() {
    static LoadedModules* m = new LoadedModules;  // modules are never unloaded
    return *m;
}

}  // namespace

// Runs the same checks as loadModule without loading anything; the resolved path is discarded.
HRESULT checkModulePath(const std::filesystem::path& path, std::string* reason) {
    try {
        std::string real;
        return checkAndResolve(path, real, reason);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT loadModule(const std::filesystem::path& path, void** handle, std::string* reason) {
    if (!handle) return E_POINTER;
    *handle = nullptr;
    try {
        std::string real;
        HRESULT hr = checkAndResolve(path, real, reason);
        if (FAILED(hr)) return hr;
        LoadedModules& m = loaded();
        {
            std::lock_guard lock(m.mutex);
            // A file already loaded skips dlopen, but it has still passed checkAndResolve on this
            // call.
            if (auto it = m.byRealPath.find(real); it != m.byRealPath.end()) {
                *handle = it->second;
                return S_OK;
            }
        }
        // Not under the lock: the module's initialisation may load further modules.
        void* h = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* err = ::dlerror();
            return refuse(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
                          std::string("the file cannot be loaded: ") + (err ? err : "unknown error"), reason);
        }
        // If another thread recorded the same file in the meantime, emplace keeps that entry.
        // dlopen of one file returns the same handle, so both callers still agree.
        std::lock_guard lock(m.mutex);
        m.byRealPath.emplace(real, h);
        *handle = h;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace vel
