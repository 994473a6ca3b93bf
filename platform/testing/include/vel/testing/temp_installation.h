// vel::testing::TempInstallation: a temporary program folder and registry for one test.
//
//   vel::testing::TempInstallation inst({VEL_TESTSERVER_PATH});   // copied and registered
//   ... CoCreateInstance(...) ...
//
// While it lives: VEL_PROGRAM_DIR and VEL_REGISTRY_DIR name its folders, COM is initialised on
// the constructing thread. Modules are copied into <program folder>/modules/ (or where asked)
// and registered by running the real vel-regsvr in a child process. The destructor restores
// the environment, uninitialises COM and removes both folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::testing {

// The exit code and the combined stdout/stderr of a child process.
struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Runs program with args (no shell) in our environment changed by extraEnvironment: "NAME=value"
// sets a variable, a bare "NAME" removes it.
RunResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnvironment = {});

// The vel-regsvr of this build.
std::filesystem::path regsvrPath();

class TempInstallation {
public:
    // Copies each module (a build path) into modules/ and registers it; throws on failure.
    explicit TempInstallation(const std::vector<std::filesystem::path>& modules = {});
    ~TempInstallation();
    TempInstallation(const TempInstallation&) = delete;
    TempInstallation& operator=(const TempInstallation&) = delete;

    // The program folder and the registry folder (absolute, real paths).
    const std::filesystem::path& path() const { return program_; }
    const std::filesystem::path& registryDir() const { return registry_; }

    // Copies a module below the program folder (folder relative to it) without registering it;
    // returns the installed path.
    std::filesystem::path copyModule(const std::filesystem::path& buildPath,
                                     const std::filesystem::path& relativeFolder = "modules");
    // Copies and registers; returns the installed path. Throws std::runtime_error with
    // vel-regsvr's output when registration fails.
    std::filesystem::path addModule(const std::filesystem::path& buildPath,
                                    const std::filesystem::path& relativeFolder = "modules");

    // Runs vel-regsvr on installed modules: registers, or unregisters with unregister = true.
    // Throws std::runtime_error with its output on failure.
    void registerModule(const std::filesystem::path& installed, bool unregister = false) const;
    // Runs vel-regsvr with these arguments (the registry folder given), whatever the result.
    RunResult runRegsvr(const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnvironment = {}) const;

    // Writes bytes to a file below the program folder, making folders (0755) as needed; the
    // file gets mode 0644 (0755 with executable = true). Returns its path.
    std::filesystem::path writeFile(const std::filesystem::path& relativePath, std::string_view bytes,
                                    bool executable = false) const;

    // The HKLM hive's text ("" while it does not exist).
    std::string hklmText() const;

private:
    void cleanUp() noexcept;

    std::filesystem::path program_;
    std::filesystem::path registry_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
    bool comInitialized_ = false;
};

}  // namespace vel::testing
