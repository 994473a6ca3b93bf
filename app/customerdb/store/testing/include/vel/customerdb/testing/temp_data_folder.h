// TempDataFolder: a temporary folder that stands for the machine's common application data
// (VEL_COMMON_APPDATA_DIR names it while the object lives), for tests of the customer database.
//
//   TempDataFolder folder;                  // <tmp>/common does not exist yet
//   vel::customerdb::TData data;            // creates <tmp>/common/VelFit2/DB/DBDSP.sqlite
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vel::customerdb::testing {

class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    // The temporary root (exists) and the common application data folder below it (created by
    // the first opening of the database).
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& common() const { return common_; }
    // The database file (vel::customerdb::databaseFile()).
    std::filesystem::path databaseFile() const;

private:
    std::filesystem::path root_;
    std::filesystem::path common_;
    std::optional<std::string> saved_;
};

// The whole content of a file ("" when it cannot be read).
std::string readFileBytes(const std::filesystem::path& file);
// The permission bits of a file or folder (-1 when it does not exist).
int fileMode(const std::filesystem::path& path);

}  // namespace vel::customerdb::testing
