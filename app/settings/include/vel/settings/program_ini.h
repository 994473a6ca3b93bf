// Vel.INI, the program INI beside the program: language, device list, picture, guide.
//
// An installed program folder may be read-only. When Vel.INI cannot be written there, the first
// write copies it to $XDG_CONFIG_HOME/VelFit2/Vel.INI (~/.config when unset) and writes the copy;
// from then on every read uses the copy.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vel::settings {

// The file the reads use now: the per-user copy when it exists, else <program folder>/Vel.INI.
std::filesystem::path programIniPath();
// Where the per-user copy lives.
std::filesystem::path userProgramIniPath();

// "key=value" of section DeviceDisplayList, in file order (empty when the section is absent).
std::vector<std::string> GetDeviceDisplayList();
// "key=value" of section Main.
std::vector<std::string> GetMainSettings();
// One value of section Main ("" when absent).
std::string GetMainSetting(std::string_view name);
// Main/lang_path = path and Main/LangFile = "languages\<path>\Lang.ini"; creates the file when
// needed. False when neither the program folder nor the per-user copy could be written.
bool SetLanguagePath(std::string_view path);
// Writes one key of section Main with the same fallback.
bool SetMainSetting(std::string_view name, std::string_view value);

}  // namespace vel::settings
