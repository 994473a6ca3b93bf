// Libraries found by name in the program and system folders.
#include <system_error>

#include "vel/com/activation.h"
#include "vel/paths.h"
#include "vel/text/utf.h"

namespace vel {

namespace {

namespace fs = std::filesystem;

// "HIP32225.DLL" -> "HIP32225.so".
std::string sharedObjectName(std::string_view name) {
    // The suffix test ignores case, so "a.DLL" becomes "a.so". A name without the suffix just
    // gains ".so", and a bare ".dll" becomes ".dll.so".
    constexpr std::string_view kDll = ".dll";
    if (name.size() > kDll.size() && asciiIEquals(name.substr(name.size() - kDll.size()), kDll))
        name.remove_suffix(kDll.size());
    return std::string(name) + ".so";
}

}  // namespace

std::optional<fs::path> findLibrary(std::string_view name) {
    try {
        const std::string file = sharedObjectName(name);
        // Both the given name and the derived file name must pass isPlainFileName before any
        // folder is searched.
        if (!isPlainFileName(name) || !isPlainFileName(file)) return std::nullopt;
        // The program folder is searched before the system folder, and the first regular file
        // found wins.
        for (const fs::path& folder : {programFolder(), systemFolder()}) {
            const fs::path candidate = findCaseInsensitive(folder / file);
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) return candidate;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

HRESULT loadLibraryByName(std::string_view name, void** handle, std::string* reason) {
    if (!handle) return E_POINTER;
    *handle = nullptr;
    try {
        // A found path still goes through loadModule's ownership and permission checks before it
        // is loaded.
        if (std::optional<fs::path> path = findLibrary(name)) return loadModule(*path, handle, reason);
        if (reason) {
            *reason = isPlainFileName(name) ? sharedObjectName(name) + " is in neither " + programFolder().string() +
                                                  " nor " + systemFolder().string()
                                            : "\"" + std::string(name) + "\" is not a plain file name";
        }
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace vel
