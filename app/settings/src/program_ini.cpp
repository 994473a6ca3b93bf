/*
 * Locates and edits the program's Vel.INI. Reads use a per-user copy under the config directory
 * once that file exists, and otherwise the file in the program folder, found whatever the case of
 * its name. Writes to the Main section first try the program folder file. If that fails, they copy
 * the file to the per-user location and write there, after which all reads and writes use the
 * copy.
 */
#include "vel/settings/program_ini.h"

#include <cstdlib>
#include <system_error>

#include "vel/ini.h"
#include "vel/paths.h"
#include "vel/program_folder.h"

namespace fs = std::filesystem;

namespace vel::settings {

namespace {
constexpr const char* kMain = "Main";

fs::path installedIni() { return findCaseInsensitive(programFolder() / "Vel.INI"); }

// Because of the && chain, writing stops at the first failed pair. Returns false if the per-user
// copy cannot be made.
bool writeMain(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    fs::path user = userProgramIniPath();
    std::error_code ec;
    if (!fs::exists(user, ec)) {
        IniFile installed(installedIni());
        bool ok = true;
        for (const auto& [k, v] : values) ok = ok && installed.writeString(kMain, k, v);
        if (ok) return true;
        // the program folder is not writable: continue in a per-user copy
        fs::create_directories(user.parent_path(), ec);
        fs::path src = installedIni();
        if (fs::is_regular_file(src, ec)) {
            fs::copy_file(src, user, fs::copy_options::overwrite_existing, ec);
            if (ec) return false;
        }
    }
    IniFile copy(user);
    bool ok = true;
    for (const auto& [k, v] : values) ok = ok && copy.writeString(kMain, k, v);
    return ok;
}
}  // namespace

fs::path userProgramIniPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "VelFit2" / "Vel.INI";
}

fs::path programIniPath() {
    std::error_code ec;
    fs::path user = userProgramIniPath();
    if (fs::is_regular_file(user, ec)) return user;
    return installedIni();
}

std::vector<std::string> GetDeviceDisplayList() { return IniFile(programIniPath()).readSectionValues("DeviceDisplayList"); }

std::vector<std::string> GetMainSettings() { return IniFile(programIniPath()).readSectionValues(kMain); }

std::string GetMainSetting(std::string_view name) { return IniFile(programIniPath()).readString(kMain, name, ""); }

bool SetLanguagePath(std::string_view path) {
    // For "fr" this gives languages\fr\Lang.ini, with backslashes on every platform; both keys are
    // written in one call.
    std::string langFile = "languages\\" + std::string(path) + "\\Lang.ini";
    return writeMain({{"lang_path", path}, {"LangFile", langFile}});
}

bool SetMainSetting(std::string_view name, std::string_view value) { return writeMain({{name, value}}); }

}  // namespace vel::settings
