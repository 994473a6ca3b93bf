// A temporary installation (vel::testing::TempInstallation) with a Windows folder of its own:
// VEL_PROGRAM_DIR and VEL_WINDOWS_DIR point into it while it lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/testing/temp_installation.h"

namespace vel::test {

// Adds a "windows" folder inside a temporary installation and points VEL_WINDOWS_DIR at it.
// Copying is deleted so that only one destructor restores the variable.
class TempFolder {
public:
    // windows_ is built from installation_.path(), which works because installation_ is declared
    // first and so is constructed first.
    TempFolder() : windows_(installation_.path() / "windows") {
        std::filesystem::create_directories(windows_);
        const char* old = std::getenv("VEL_WINDOWS_DIR");
        // The earlier value is kept so that the destructor can put it back, or remove the variable
        // if it was unset.
        savedWindows_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("VEL_WINDOWS_DIR", windows_.c_str(), 1);
    }
    ~TempFolder() {
        if (savedWindows_)
            ::setenv("VEL_WINDOWS_DIR", savedWindows_->c_str(), 1);
        else
            ::unsetenv("VEL_WINDOWS_DIR");
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return installation_.path(); }
    const std::filesystem::path& windows() const { return windows_; }

    // Writes bytes below the program folder, making folders as needed.
    std::filesystem::path writeFile(const std::filesystem::path& relative, std::string_view bytes) const {
        return installation_.writeFile(relative, bytes);
    }
    // Unlike writeFile, this writes at any path, truncates an existing file and reports no errors.
    static std::filesystem::path writeAt(const std::filesystem::path& p, std::string_view bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Returns the whole file, or an empty string if it cannot be opened.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    vel::testing::TempInstallation installation_;
    std::filesystem::path windows_;
    std::optional<std::string> savedWindows_;
};

}  // namespace vel::test
