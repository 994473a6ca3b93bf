/*
 * Finds, loads and binds the mcard32 driver for McardLibrary and checks its version. Load holds
 * the mutex and calls loadFile only for the first load of a library without a preset table, then
 * calls checkVersion on every call. A version failure right after such a fresh load puts the
 * placeholder table back and clears the path, so the next Load searches again. loadFile chooses
 * between the library search and the Keel folder's copy, using keelCopy and inSystemFolder.
 */
#include "keel/transports/microcard/mcard_library.h"

#include <optional>
#include <string>

#include "keel/transports/microcard/microcard_transport.h"
#include "mcard32/binding.h"
#include "mcard32/version.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/paths.h"
#include "vel/text/utf.h"

namespace keel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryName = "mcard32.dll";
constexpr const char* kKeelFile = "mcard32.so";
// The Windows directory's name must be shorter than this for the Keel folder's copy to be used.
constexpr size_t kLongestWindowsFolder = 4079;
// Compared as a std::array, so lexicographically: 3.1.0 passes because 1 > 0 in the second place,
// while 3.0.10 fails on the third.
constexpr std::array<int32_t, 3> kLowestVersion = {3, 0, 11};

// The Keel folder's copy, or nothing when the Windows directory's name is too long.
std::optional<fs::path> keelCopy() {
    const fs::path windows = vel::windowsFolder();
    if (windows.string().size() >= kLongestWindowsFolder) return std::nullopt;
    return vel::findCaseInsensitive(windows / "KEEL" / kKeelFile);
}

// On any error from weakly_canonical the folder is used as given, so a path that cannot be
// resolved still compares by its spelling.
fs::path realFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    return ec ? folder : real;
}

// Compares resolved folders with ASCII letters folded, so a system-folder copy reached through
// other letter case or a link is still caught.
bool inSystemFolder(const fs::path& file) {
    return vel::asciiToLower(realFolder(file.parent_path()).string()) ==
           vel::asciiToLower(realFolder(vel::systemFolder()).string());
}

}  // namespace

const char* const McardLibrary::kFunctions[11] = {
    "microcardGetVersion",   "microcardInit",        "microcardClose",       "microcardSetComPort",
    "microcardSearchComPort", "microcardReadWriteRaw", "microcardGetParamsEx", "microcardSetParamsEx",
    "microcardGetTiming",    "microcardSetSide",     "microcardDSDSetID",
};

McardLibrary::McardLibrary() : table_(mcard32::Placeholders()) {}

McardLibrary::McardLibrary(const Mcard32Table& preset) : preset_(true), table_(preset) {}

fs::path McardLibrary::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

HRESULT McardLibrary::loadFile(bool useExisting) {
    std::optional<fs::path> file;
    if (useExisting) {
        file = vel::findLibrary(kLibraryName);
        // A hit in the system folder is replaced by the Keel folder's copy; when that copy is
        // absent, the load ends in row 3.
        if (file && inSystemFolder(*file)) file = keelCopy();
    } else {
        file = keelCopy();
    }
    void* handle = nullptr;
    if (!file || FAILED(vel::loadModule(*file, &handle)) || !handle) return ReportMicrocard(kMcardNotFound);
    Mcard32Table bound = mcard32::Placeholders();
    if (mcard32::Bind(handle, bound, kFunctions)) return ReportMicrocard(kMcardFunctionMissing);
    // The table and path change only after every function has bound, so a failure leaves the
    // placeholders in place.
    table_ = bound;
    path_ = realFolder(*file);
    return S_OK;
}

HRESULT McardLibrary::checkVersion() noexcept {
    char text[MCARD_VERSION_TEXT_SIZE] = {};
    if (const int32_t code = table_.GetVersion(text)) return ReportMcardCode(code);
    const mcard32::Version v = mcard32::ParseVersion(text, sizeof text);
    if (v.count == 0 || v.numbers < kLowestVersion) return ReportMicrocard(kMcardWrongVersion);
    return S_OK;
}

HRESULT McardLibrary::Load(bool useExisting) noexcept {
    try {
        std::lock_guard lock(mutex_);
        const bool fresh = loadCount_.load() == 0;
        if (fresh && !preset_) {
            if (HRESULT hr = loadFile(useExisting); FAILED(hr)) return hr;
        }
        if (HRESULT hr = checkVersion(); FAILED(hr)) {
            if (fresh && !preset_) {
                table_ = mcard32::Placeholders();
                path_.clear();
            }
            return hr;
        }
        ++loadCount_;
        return S_OK;
    } catch (const std::bad_alloc&) {
        vel::clearErrorInfo();
        return E_OUTOFMEMORY;
    }
}

McardLibrary& ProcessMcardLibrary() {
    // Allocated and never deleted, so no destructor runs at exit; the local static is initialised
    // once, even with concurrent first calls.
    static McardLibrary* library = new McardLibrary;  // the driver stays for the life of the process
    return *library;
}

}  // namespace keel
