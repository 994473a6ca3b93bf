// keel::McardLibrary: the Microcard driver mcard32 as the Microcard programmer component loads it,
// once for the process and shared by every MicrocardTransport.
//
// The first Load finds the file:
// - with useExisting, where the library search finds "mcard32.dll" (vel::findLibrary: the program
//   folder, then the system folder); a file in the system folder (its real folder, ASCII letters
//   folded) is never loaded: the Keel folder's copy is loaded in its place;
// - without useExisting, the Keel folder's copy: <Windows directory>/KEEL/mcard32.so, only while
//   the Windows directory's name is shorter than 4079 characters.
// A file that is missing or refused by vel::loadModule gives row 3; a missing name of the eleven
// row 4. Every Load then checks the version text: up to three numbers separated by ".", missing
// ones 0, at least 3.0.11 (row 5 otherwise, and for a text that is not a number or overflows).
// A failed load leaves the library unloaded. The load count is never released: the driver stays
// for the life of the process (a loaded module is never unloaded).
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>

#include "mcard32/mcard32.h"
#include "vel/com/types.h"

namespace keel {

class McardLibrary {
public:
    // The driver's eleven functions that the transport binds.
    static const char* const kFunctions[11];

    // A library of the file found as above.
    McardLibrary();
    // A driver given as a table (tests, fuzzing): nothing is looked for; Load only checks the
    // version.
    explicit McardLibrary(const Mcard32Table& preset);
    McardLibrary(const McardLibrary&) = delete;
    McardLibrary& operator=(const McardLibrary&) = delete;

    // Loads and binds when not loaded, checks the version, counts the load. Failures are reported
    // through the programmer error convention (rows 3, 4, 5, or the driver's code).
    HRESULT Load(bool useExisting) noexcept;
    bool loaded() const noexcept { return loadCount_.load() > 0; }
    int loadCount() const noexcept { return loadCount_.load(); }
    // The bound functions (placeholders while not loaded).
    const Mcard32Table& functions() const noexcept { return table_; }
    // The real path of the file loaded (empty for a preset table or while not loaded).
    std::filesystem::path path() const;

private:
    HRESULT loadFile(bool useExisting);
    HRESULT checkVersion() noexcept;

    mutable std::mutex mutex_;
    bool preset_ = false;
    Mcard32Table table_;
    std::filesystem::path path_;
    std::atomic<int> loadCount_{0};
};

// The process's library.
McardLibrary& ProcessMcardLibrary();

}  // namespace keel
