/*
 * Reads and writes the programmer type and the write mode as values under a per-user registry key,
 * opening the key anew on each call. When the key cannot be created, reads return defaults and
 * writes do nothing.
 */
#include "vel/settings/vel_registry.h"

#include <string>

namespace vel::settings {

TVelRegistry::TVelRegistry() {
    if (RegKey::create(RegRoot::HKCU, kVelFitKey, key_) != ERROR_SUCCESS) key_.close();
}

int32_t GetProgrammerType() {
    TVelRegistry reg;
    std::string value;
    // Missing, unreadable or unknown values give ptHiPro, and the comparisons below are
    // case-sensitive.
    if (!reg.ok() || reg.key().getString("Programmer", value) != ERROR_SUCCESS) return ptHiPro;
    if (value == "Microcard") return ptMicrocard;
    if (value == "ORV_USB") return ptOrvUsb;
    return ptHiPro;
}

void SetProgrammerType(int32_t type) {
    TVelRegistry reg;
    if (!reg.ok()) return;
    const char* text = type == ptHiPro ? "HIPro" : type == ptMicrocard ? "Microcard" : type == ptOrvUsb ? "ORV_USB" : "";
    reg.key().setString("Programmer", text);
}

bool GetWriteMode() {
    TVelRegistry reg;
    if (!reg.ok()) return false;
    DWORD v = 0;
    // A missing or non-DWORD value means on, while a key that cannot be opened means off.
    if (reg.key().getDword("WriteMode", v) != ERROR_SUCCESS) return true;
    return v != 0;
}

void SetWriteMode(bool on) {
    TVelRegistry reg;
    if (reg.ok()) reg.key().setDword("WriteMode", on ? 1 : 0);
}

}  // namespace vel::settings
