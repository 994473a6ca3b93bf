// brlink.ini: where it lies and the few values the serial back-ends keep in it.
#pragma once

#include <filesystem>
#include <string>

namespace brlink {

// $VEL_BRLINK_INI when set, else ${XDG_CONFIG_HOME:-~/.config}/brlink.ini.
std::filesystem::path preferencesPath();
// The integer value of the key, -1 when it is missing or not a number.
int readPreferenceInt(const char* section, const char* key);
std::string readPreferenceString(const char* section, const char* key);
// Writes "Comm_Speed" and "COM_Port" of section "Communication", creating folder and file.
bool savePortPreferences(int speedCode, int comPort);

}  // namespace brlink
