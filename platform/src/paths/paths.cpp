/*
 * Turns stored names into real paths under folders taken from environment variables or from the
 * program's folder, matching any missing path part against directory entries with asciiIEquals.
 * findCaseInsensitive does the matching one part at a time, and programPath and plainFileIn reject
 * names that could reach outside their folder before handing them to it.
 */
#include "vel/paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "../env_folder.h"
#include "vel/text/utf.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

// symlink_status counts a dangling link as present; an error counts as absent.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Appending an empty part adds a separator: "/a/Ini" becomes "/a/Ini/".
fs::path withTrailingSlash(fs::path p) {
    p /= "";
    return p;
}

}  // namespace

// A path that already exists is returned unchanged. Otherwise each part is kept if it exists as
// written, or replaced by the directory entry that asciiIEquals matches, taking the smallest name
// in byte order when several match, so "GAME.INI" wins over "Game.ini".
fs::path findCaseInsensitive(const fs::path& path) {
    if (path.empty() || present(path)) return path;
    fs::path cur;
    bool lost = false;  // a component is missing: the rest keeps its case
    for (const fs::path& part : path) {
        const std::string name = part.native();
        // Roots, ".", ".." and empty parts are passed through without a search.
        if (lost || name == "." || name == ".." || name.empty() || part.has_root_directory() || part.has_root_name()) {
            cur /= part;
            continue;
        }
        fs::path exact = cur / part;
        if (present(exact)) {
            cur = std::move(exact);
            continue;
        }
        std::string best;
        std::error_code ec;
        // A relative path starts its search in the current directory.
        for (fs::directory_iterator it(cur.empty() ? fs::path(".") : cur, ec), end; !ec && it != end; it.increment(ec)) {
            std::string entry = it->path().filename().native();
            if (asciiIEquals(entry, name) && (best.empty() || entry < best)) best = std::move(entry);
        }
        if (best.empty()) {
            // Once a part cannot be found, the remaining parts are appended exactly as given.
            lost = true;
            cur = std::move(exact);
        } else {
            cur /= best;
        }
    }
    return cur;
}

// Backslashes become slashes; names that are rooted, carry a drive letter or contain a ".." part
// give an empty path. For example, "Data\\x.ini" becomes programFolder()/Data/x.ini with its case
// matched.
fs::path programPath(std::string_view storedName) {
    std::string name(storedName);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || name[0] == '/') return {};
    if (name.size() >= 2 && name[1] == ':') return {};  // a drive letter
    fs::path rel(name);
    for (const fs::path& part : rel)
        if (part == "..") return {};
    return findCaseInsensitive(programFolder() / rel);
}

fs::path iniFolder() { return withTrailingSlash(findCaseInsensitive(programFolder() / "Ini")); }

fs::path windowsFolder() {
    if (auto dir = detail::folderFromEnvironment("VEL_WINDOWS_DIR")) return *dir;
    return programFolder();
}

fs::path systemFolder() { return windowsFolder() / "system"; }
fs::path keelFolder() { return windowsFolder() / "KEEL"; }

fs::path commonAppDataFolder() {
    if (auto dir = detail::folderFromEnvironment("VEL_COMMON_APPDATA_DIR")) return *dir;
    return programFolder() / "ProgramData";
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == ".") return false;
    // Any "..", even inside a name such as "a..b", is refused.
    if (name.find("..") != std::string_view::npos) return false;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

std::optional<fs::path> plainFileIn(const fs::path& folder, std::string_view name, std::string_view extension) {
    std::string file(name);
    file += extension;
    // Both the bare name and the name with its extension must pass, so an extension such as "/x"
    // is refused as well.
    if (!isPlainFileName(name) || !isPlainFileName(file)) return std::nullopt;
    return findCaseInsensitive(folder / file);
}

}  // namespace vel
