/*
 * Makes a unique temporary folder and points VEL_COMMON_APPDATA_DIR at its "common" subfolder
 * while the object lives. On destruction it restores the previous value of that variable, or
 * removes it, and deletes the whole tree.
 */
#include "vel/customerdb/testing/temp_data_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "vel/customerdb/database.h"

namespace vel::customerdb::testing {

namespace fs = std::filesystem;

TempDataFolder::TempDataFolder() {
    std::string pattern = (fs::temp_directory_path() / "vel-customerdb-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // canonical resolves links in the temporary path, so it matches paths built from the resolved
    // name.
    root_ = fs::canonical(pattern);
    common_ = root_ / "common";
    if (const char* old = std::getenv("VEL_COMMON_APPDATA_DIR")) saved_ = old;
    ::setenv("VEL_COMMON_APPDATA_DIR", common_.c_str(), 1);
}

TempDataFolder::~TempDataFolder() {
    if (saved_)
        ::setenv("VEL_COMMON_APPDATA_DIR", saved_->c_str(), 1);
    else
        ::unsetenv("VEL_COMMON_APPDATA_DIR");
    std::error_code ec;
    // Owner permissions are added so remove_all can enter folders a test made unreadable; errors
    // are ignored.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

fs::path TempDataFolder::databaseFile() const { return customerdb::databaseFile(); }

std::string readFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int fileMode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    // 07777 keeps the permission bits plus setuid, setgid and sticky.
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace vel::customerdb::testing
