// Paths of the application's files: stored names below the program folder, the Windows-style
// system folders, case-insensitive lookup and plain file names from outside input.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "vel/program_folder.h"

namespace vel {

// A stored relative name ("Ini\languages\de\Lang.ini"; "\" or "/") as a path below the program
// folder, found case-insensitively. Empty names, absolute names and names with a ".." component
// give an empty path: they are treated as missing.
std::filesystem::path programPath(std::string_view storedName);

// <program folder>/Ini/ (with trailing "/").
std::filesystem::path iniFolder();

// The Windows directory: VEL_WINDOWS_DIR when set, else the program folder. The System directory
// is its "system" folder, the Keel folder its "KEEL" folder. No trailing separator.
std::filesystem::path windowsFolder();
std::filesystem::path systemFolder();
std::filesystem::path keelFolder();

// The folder for data that every user of the machine shares: VEL_COMMON_APPDATA_DIR when set,
// else the program folder's "ProgramData" folder. No trailing separator.
std::filesystem::path commonAppDataFolder();

// Each component taken exactly when it exists, else the folder's entry equal to it by ASCII
// folding (the byte-wise first of several); components below the first missing one keep their
// given case. An existing path comes back unchanged.
std::filesystem::path findCaseInsensitive(const std::filesystem::path& path);

// A file name that is safe to build from outside input: non-empty, at most 255 bytes, not ".",
// without "/", "\", ".." or control characters (below 0x20, 0x7F).
bool isPlainFileName(std::string_view name);

// folder/name+extension (found case-insensitively) when name+extension is a plain name, else
// nullopt. extension includes its dot (".ini"); it may be empty.
std::optional<std::filesystem::path> plainFileIn(const std::filesystem::path& folder, std::string_view name,
                                                 std::string_view extension);

}  // namespace vel
