// Per-user settings below HKEY_CURRENT_USER\Software\Vel\VelFit: programmer type and write mode.
#pragma once

#include <cstdint>
#include <optional>

#include "vel/registry.h"

namespace vel::settings {

inline constexpr const char* kVelFitKey = "Software\\Vel\\VelFit";

// Opens (creating when missing) the settings key on construction and closes it when freed.
class TVelRegistry {
public:
    TVelRegistry();
    bool ok() const { return key_.isOpen(); }
    RegKey& key() { return key_; }

private:
    RegKey key_;
};

enum ProgrammerType : int32_t { ptHiPro = 0, ptMicrocard = 1, ptOrvUsb = 2 };

// "HIPro" 0, "Microcard" 1, "ORV_USB" 2, compared case-sensitively; anything else (also a
// missing value) 0.
int32_t GetProgrammerType();
// "HIPro", "Microcard", "ORV_USB" for 0, 1, 2, an empty string for any other value. Failures are
// swallowed.
void SetProgrammerType(int32_t type);
// WriteMode (a DWORD): true when missing or unreadable, false when the key cannot be created.
bool GetWriteMode();
void SetWriteMode(bool on);

}  // namespace vel::settings
