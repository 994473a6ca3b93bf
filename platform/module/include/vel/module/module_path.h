// Where the module that contains this code was loaded from.
#pragma once

#include <filesystem>

namespace vel {

// The real path (symbolic links resolved) of the module this code is linked into; for code
// linked into the executable, the executable. Throws std::system_error when it cannot be found.
std::filesystem::path thisModulePath();

}  // namespace vel
