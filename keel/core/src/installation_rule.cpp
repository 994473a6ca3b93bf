/*
 * Decides whether the module's class objects may be handed out. A registry flag can allow any
 * location; otherwise the module's folder must match the System directory. checkInstallation tries
 * the flag first and only then the folder test.
 */
#include "installation_rule.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "keel/common/directories.h"
#include "vel/module/module_path.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace keel {

namespace {

bool anyLocation() {
    vel::RegKey key;
    if (vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL", key) != ERROR_SUCCESS) return false;
    vel::RegType type = vel::RegType::None;
    std::vector<uint8_t> data;
    if (key.query("AnyLocation", &type, &data) != ERROR_SUCCESS) return false;
    if (type != vel::RegType::DWORD && type != vel::RegType::BINARY) return false;
    // Exactly four bytes are required. Bytes 01 00 00 00 assemble to 1 and allow any location; any
    // other value, or a missing key or value, falls through to the folder test.
    if (data.size() != 4) return false;
    const uint32_t value = data[0] | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 24);
    return value == 1;
}

bool inSystemDirectory() {
    const std::filesystem::path folder = vel::thisModulePath().parent_path();
    std::error_code ec;
    // If canonicalising fails, the raw System directory path is compared instead.
    std::filesystem::path system = std::filesystem::weakly_canonical(SystemDirectory(), ec);
    if (ec) system = SystemDirectory();
    return vel::asciiToLower(folder.string()) == vel::asciiToLower(system.string());
}

}  // namespace

HRESULT checkInstallation() noexcept {
    try {
        // Exceptions from the registry or filesystem work are swallowed and end up in the failure
        // path below.
        if (anyLocation() || inSystemDirectory()) return S_OK;
    } catch (...) {
    }
    std::fputs("KEEL.DLL must be installed in the Windows System directory to function properly.\n", stderr);
    return E_FAIL;
}

}  // namespace keel
