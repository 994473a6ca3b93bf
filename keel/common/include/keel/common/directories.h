// The folders of the installation that stand for the Windows notions.
#pragma once

#include <filesystem>

namespace keel {

// $VEL_WINDOWS_DIR when set, else the program folder.
std::filesystem::path WindowsDirectory();
// <Windows directory>/system: where the Keel module must lie.
std::filesystem::path SystemDirectory();
// <Windows directory>/KEEL: the programmer components and product libraries.
std::filesystem::path KeelComponentDirectory();

}  // namespace keel
