/*
 * Finds the program's folder: an environment override first, then the folder of the running
 * executable, then the current directory, with folderFromEnvironment making the override absolute
 * and normalised.
 */
#include "vel/program_folder.h"

#include <cstdlib>
#include <system_error>

#include "env_folder.h"

namespace vel {

namespace detail {

std::optional<std::filesystem::path> folderFromEnvironment(const char* name) {
    namespace fs = std::filesystem;
    const char* dir = std::getenv(name);
    if (!dir || !*dir) return std::nullopt;
    std::error_code ec;
    // A relative value is resolved against the current directory; if that fails the value is used
    // as given.
    fs::path p = fs::absolute(dir, ec);
    if (ec) p = dir;
    p = p.lexically_normal();
    // Drops a trailing separator: "/opt/vel/" becomes "/opt/vel", while "/" has no relative part
    // and stays as is.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace detail

std::filesystem::path programFolder() {
    namespace fs = std::filesystem;
    if (auto dir = detail::folderFromEnvironment("VEL_PROGRAM_DIR")) return *dir;
    std::error_code ec;
    // Linux's /proc/self/exe names the running executable.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

}  // namespace vel
