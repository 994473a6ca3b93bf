#include "vel/program_folder.h"

#include <cstdlib>
#include <system_error>

namespace vel {

std::filesystem::path programFolder() {
    namespace fs = std::filesystem;
    if (const char* dir = std::getenv("VEL_PROGRAM_DIR"); dir && *dir) {
        std::error_code ec;
        fs::path p = fs::absolute(dir, ec);
        if (ec) p = dir;
        p = p.lexically_normal();
        if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
        return p;
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

}  // namespace vel
