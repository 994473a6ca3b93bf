// Folder named by an environment variable: absolute, normalised, no trailing separator.
#pragma once

#include <filesystem>
#include <optional>

namespace vel::detail {

// Nothing when the variable is unset or empty.
std::optional<std::filesystem::path> folderFromEnvironment(const char* name);

}  // namespace vel::detail
