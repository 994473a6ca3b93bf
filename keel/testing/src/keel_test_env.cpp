/*
 * Sets up the Keel test environment: a temporary installation, optionally with Keel registered in
 * its system folder and AnyLocation set to 1 under HKLM. VEL_WINDOWS_DIR is removed for the
 * environment's life and restored on destruction only if it was set before. Cores come from
 * CoCreateInstance by ProgID, with core() caching one, and connection failures are requested
 * through two environment variables that the destructor clears.
 */
#include "keel/testing/keel_test_env.h"

#include <cstdio>
#include <cstdlib>

#include "keel/testing/fake_component.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/registry.h"

namespace keel::testing {

namespace {

// Returns the previous value, or empty when it was unset, and unsets the variable either way.
std::optional<std::string> takeWindowsDir() {
    std::optional<std::string> saved;
    if (const char* v = std::getenv("VEL_WINDOWS_DIR")) saved = v;
    ::unsetenv("VEL_WINDOWS_DIR");
    return saved;
}

}  // namespace

std::filesystem::path keelModuleBuildPath() { return KEEL_MODULE_PATH; }
std::filesystem::path fakeComponentBuildPath() { return KEEL_FAKE_COMPONENT_PATH; }

ErrorObject takeErrorObject() {
    ErrorObject e;
    vel::ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over and clears the thread's error object, so a second call finds none
    // and returns an object with present false.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return e;
    e.present = true;
    vel::BStr text;
    if (SUCCEEDED(info->GetDescription(text.put()))) e.description = text.utf8();
    if (SUCCEEDED(info->GetSource(text.put()))) e.source = text.utf8();
    info->GetGUID(&e.guid);
    return e;
}

KeelTestEnv::KeelTestEnv(bool registerKeel, bool anyLocation) : savedWindowsDir_(takeWindowsDir()) {
    if (registerKeel) keelModule_ = installation_.addModule(keelModuleBuildPath(), "system");
    if (anyLocation) {
        vel::RegKey key;
        if (vel::RegKey::create(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL", key) != ERROR_SUCCESS ||
            key.setDword("AnyLocation", 1) != ERROR_SUCCESS)
            throw std::runtime_error("cannot write AnyLocation");
    }
}

KeelTestEnv::~KeelTestEnv() {
    // Releases the cached core before the members, the installation among them, are destroyed.
    core_ = nullptr;
    clearConnectionFailure();
    if (savedWindowsDir_)
        ::setenv("VEL_WINDOWS_DIR", savedWindowsDir_->c_str(), 1);
}

vel::ComPtr<ICore3> KeelTestEnv::core() {
    if (!core_) core_ = createCore();
    return core_;
}

vel::ComPtr<ICore3> KeelTestEnv::createCore(std::u16string_view progId) {
    std::u16string id(progId);
    CLSID clsid{};
    vel::OleCheck(CLSIDFromProgID(id.c_str(), &clsid));
    vel::ComPtr<ICore3> core;
    vel::OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ICore3::iid, core.putVoid()));
    return core;
}

std::filesystem::path KeelTestEnv::addFakeComponent() {
    return installation_.addModule(fakeComponentBuildPath(), "KEEL");
}

void KeelTestEnv::failConnections(HRESULT hr, std::string_view text) {
    char buf[16];
    // Formats the HRESULT as eight upper-case hex digits, e.g. E_FAIL becomes "0x80004005".
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    ::setenv(kFakeFailureHresultVariable, buf, 1);
    ::setenv(kFakeFailureTextVariable, std::string(text).c_str(), 1);
}

void KeelTestEnv::clearConnectionFailure() {
    ::unsetenv(kFakeFailureHresultVariable);
    ::unsetenv(kFakeFailureTextVariable);
}

}  // namespace keel::testing
