// Saving a file whole: readers see the old content or the new one, never a part of either.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace vel {

// Writes bytes to a new temporary file beside target, flushes it and renames it over target.
// mode: the new file's permission bits (default 0666 less the umask). False on any failure;
// target is then unchanged and no temporary file is left.
bool replaceFile(const std::filesystem::path& target, std::string_view bytes,
                 std::optional<mode_t> mode = std::nullopt);

}  // namespace vel
