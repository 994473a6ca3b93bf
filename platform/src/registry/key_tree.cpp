/*
 * Lookup, creation and name checks for the in-memory key tree. The subkey maps compare names with
 * ASCII case folded, so find and obtain match a name written in any ASCII case.
 */
#include "key_tree.h"

namespace vel::reg {

const Key* Key::find(std::string_view name) const {
    auto it = subkeys.find(name);
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::find(std::string_view name) {
    auto it = subkeys.find(name);
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key& Key::obtain(std::string_view name, bool* created) {
    auto it = subkeys.find(name);
    bool isNew = it == subkeys.end();
    // The map key is the name as first given, so a later obtain("SOFTWARE") returns the key stored
    // as "Software" and keeps that case.
    if (isNew) it = subkeys.emplace(std::string(name), std::make_unique<Key>()).first;
    if (created) *created = isNew;
    return *it->second;
}

bool isValidKeyName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // Rejects a backslash, C0 control bytes and DEL before the UTF-8 check.
        if (b == '\\' || b < 0x20 || b == 0x7F) return false;
    }
    return isValidUtf8(name);
}

std::vector<std::string_view> splitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop also runs when start equals size, so a final component is taken. Example: "\a\\b\"
    // gives {"a", "b"}.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace vel::reg
