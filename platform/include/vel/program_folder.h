// The program folder: where the executable and every file of the application live.
#pragma once

#include <filesystem>

namespace vel {

// VEL_PROGRAM_DIR when set, else the folder of /proc/self/exe. Absolute, no trailing separator.
std::filesystem::path programFolder();

}  // namespace vel
