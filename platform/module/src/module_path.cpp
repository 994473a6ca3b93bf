#include "vel/module/module_path.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

namespace vel {

namespace {
// An address inside this module: velmodule is linked statically into each module.
const char anchor = 0;
}  // namespace

std::filesystem::path thisModulePath() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "cannot locate the module");
    std::string name = map->l_name ? map->l_name : "";
    if (name.empty()) {
        // The executable itself has no name in the link map.
        std::error_code ec;
        name = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (ec) throw std::system_error(ec, "cannot locate the executable");
    }
    std::unique_ptr<char, decltype(&::free)> real(::realpath(name.c_str(), nullptr), &::free);
    if (!real) throw std::system_error(errno, std::generic_category(), "cannot resolve " + name);
    return real.get();
}

}  // namespace vel
