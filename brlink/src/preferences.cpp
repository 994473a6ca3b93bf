/*
 * Locates brlink.ini and reads and writes its integer and string values through vel::IniFile. A
 * new IniFile is built for every call, so each read sees the file as it is now. The path is chosen
 * in this order: VEL_BRLINK_INI, then XDG_CONFIG_HOME, then HOME/.config, then /.config.
 */
#include "preferences.h"

#include <cstdlib>
#include <system_error>

#include <vel/ini.h>

namespace brlink {

std::filesystem::path preferencesPath() {
    if (const char* p = std::getenv("VEL_BRLINK_INI"); p && *p) return p;
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::filesystem::path(h) / ".config";
    else
        base = "/.config";
    return base / "brlink.ini";
}

namespace {
// The INI layer takes a bare name as one in the Windows directory: make the path absolute.
vel::IniFile preferencesFile() {
    std::error_code ec;
    auto p = std::filesystem::absolute(preferencesPath(), ec);
    // If absolute() fails, the path is passed on exactly as preferencesPath() gave it.
    return vel::IniFile(ec ? preferencesPath() : p);
}
}  // namespace

int readPreferenceInt(const char* section, const char* key) {
    return preferencesFile().readInteger(section, key, -1);
}

std::string readPreferenceString(const char* section, const char* key) {
    return preferencesFile().readString(section, key, "");
}

bool savePortPreferences(int speedCode, int comPort) {
    vel::IniFile file = preferencesFile();
    std::error_code ec;
    // The folder must exist before writing. A failed absolute() or create_directories returns
    // false before anything is written.
    const auto folder = std::filesystem::absolute(preferencesPath(), ec).parent_path();
    if (ec) return false;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    // Comm_Speed is written first, and if that fails, COM_Port is not attempted.
    return file.writeInteger("Communication", "Comm_Speed", speedCode) &&
           file.writeInteger("Communication", "COM_Port", comPort);
}

}  // namespace brlink
