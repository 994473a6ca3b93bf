// A temporary program folder for these tests: VEL_PROGRAM_DIR and VEL_WINDOWS_DIR point into it
// while it lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::test {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-services-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = std::filesystem::canonical(tmpl);
        program_ = root_ / "program";
        windows_ = root_ / "windows";
        std::filesystem::create_directories(program_);
        std::filesystem::create_directories(windows_);
        save("VEL_PROGRAM_DIR", program_);
        save("VEL_WINDOWS_DIR", windows_);
    }
    ~TempFolder() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return program_; }
    const std::filesystem::path& windows() const { return windows_; }

    // Writes bytes below the program folder, making folders as needed.
    std::filesystem::path writeFile(const std::filesystem::path& relative, std::string_view bytes) const {
        return writeAt(program_ / relative, bytes);
    }
    static std::filesystem::path writeAt(const std::filesystem::path& p, std::string_view bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void save(const char* name, const std::filesystem::path& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }

    std::filesystem::path root_, program_, windows_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vel::test
