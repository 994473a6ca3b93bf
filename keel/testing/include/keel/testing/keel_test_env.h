// keel::testing::KeelTestEnv: a temporary installation with the Keel module registered.
//
//   keel::testing::KeelTestEnv env;           // Keel in <program folder>/system, AnyLocation = 1
//   vel::ComPtr<ICore3> core = env.core();    // a Keel.Core2, made on first use
//
// The Windows directory is the program folder (VEL_WINDOWS_DIR is unset while the environment
// lives and restored afterwards).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "keel/keel.h"
#include "vel/testing/temp_installation.h"

namespace keel::testing {

// The built modules.
std::filesystem::path keelModuleBuildPath();
std::filesystem::path fakeComponentBuildPath();

// The description, GUID and source of the calling thread's error object (taken and cleared).
struct ErrorObject {
    bool present = false;
    std::string description;
    std::string source;
    GUID guid{};
};
ErrorObject takeErrorObject();

class KeelTestEnv {
public:
    // Options: register Keel and set AnyLocation = 1 (both by default).
    explicit KeelTestEnv(bool registerKeel = true, bool anyLocation = true);
    ~KeelTestEnv();
    KeelTestEnv(const KeelTestEnv&) = delete;
    KeelTestEnv& operator=(const KeelTestEnv&) = delete;

    vel::testing::TempInstallation& installation() { return installation_; }
    // The installed Keel module (empty when not registered).
    const std::filesystem::path& keelModule() const { return keelModule_; }

    // A Keel.Core2 as ICore3, made on the first call.
    vel::ComPtr<ICore3> core();
    // A new core of the given ProgID (throws vel::OleError when it cannot be made).
    vel::ComPtr<ICore3> createCore(std::u16string_view progId = u"Keel.Core2");

    // Copies KeelFakeComponent into the Keel component folder and registers it; returns its path.
    std::filesystem::path addFakeComponent();

    // The fake components' SetCoreConnection fails with hr and text until cleared.
    static void failConnections(HRESULT hr, std::string_view text);
    static void clearConnectionFailure();

private:
    std::optional<std::string> savedWindowsDir_;
    vel::testing::TempInstallation installation_;
    std::filesystem::path keelModule_;
    vel::ComPtr<ICore3> core_;
};

}  // namespace keel::testing
