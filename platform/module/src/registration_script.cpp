/*
 * Builds a list of registry entries, then applies or removes it. key() and its Key handles record
 * each declared key once, as an Entry with its root, normalized path, mode, values and segment
 * depth. A Key holds an index rather than a pointer, so it stays valid as entries_ grows.
 * registerServer walks the entries shallowest first and throws at the first error.
 * unregisterServer walks them deepest first, so children go before their parents, and throws its
 * first error only at the end.
 */
#include "vel/module/registration_script.h"

#include <algorithm>

#include "vel/com/errorinfo.h"
#include "vel/module/module_path.h"
#include "vel/text/utf.h"

namespace vel {

namespace {

std::string normalizePath(std::string_view path) {
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('\\', i);
        if (end == std::string_view::npos) end = path.size();
        if (end > i) {
            if (!out.empty()) out += '\\';
            out.append(path.substr(i, end - i));
        }
        i = end + 1;
    }
    return out;
}

// Splits off the last segment: CLSID\{x} gives CLSID and {x}, and a one-segment path gives an
// empty parent path.
std::pair<std::string, std::string> splitLast(const std::string& path) {
    size_t pos = path.rfind('\\');
    if (pos == std::string::npos) return {std::string(), path};
    return {path.substr(0, pos), path.substr(pos + 1)};
}

// Throws with the module's file name as the error source and a message such as cannot create
// HKEY_CLASSES_ROOT\CLSID\{x} (error N), where N is the registry's code.
[[noreturn]] void fail(LONG rc, const std::filesystem::path& module, std::string_view what, RegRoot root,
                       std::string_view path) {
    throw OleError(HRESULT_FROM_WIN32(static_cast<uint32_t>(rc)), module.filename().string(),
                   std::string(what) + " " + RegistrationScript::displayName(root, path) + " (error " +
                       std::to_string(rc) + ")");
}

}  // namespace

RegistrationScript::Key& RegistrationScript::Key::value(std::string_view name, std::string_view text) {
    script_->addValue(index_, {std::string(name), std::string(text)});
    return *this;
}

RegistrationScript::Key& RegistrationScript::Key::value(std::string_view name, DWORD number) {
    script_->addValue(index_, {std::string(name), number});
    return *this;
}

RegistrationScript::Key& RegistrationScript::Key::binary(std::string_view name, std::vector<uint8_t> bytes) {
    script_->addValue(index_, {std::string(name), std::move(bytes)});
    return *this;
}

// The new path is built from e before key() runs, so a reallocation of entries_ inside key() does
// not affect it.
RegistrationScript::Key RegistrationScript::Key::key(std::string_view subPath, KeyMode mode) {
    const Entry& e = script_->entries_[index_];
    return script_->key(e.root, e.path + "\\" + std::string(subPath), mode);
}

RegistrationScript::Key RegistrationScript::key(RegRoot root, std::string_view path, KeyMode mode) {
    std::string p = normalizePath(path);
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        // Matching ignores ASCII case, and a repeated Default declaration keeps an earlier
        // ForceRemove or NoRemove.
        if (e.root == root && asciiIEquals(e.path, p)) {
            if (mode != KeyMode::Default) e.mode = mode;
            return Key(this, i);
        }
    }
    // Depth counts segments: an empty path is 0, CLSID is 1 and CLSID\{x}\InprocServer32 is 3.
    size_t depth = p.empty() ? 0 : static_cast<size_t>(std::count(p.begin(), p.end(), '\\')) + 1;
    entries_.push_back({root, std::move(p), mode, {}, depth});
    return Key(this, entries_.size() - 1);
}

void RegistrationScript::addValue(size_t index, Value v) {
    auto& values = entries_[index].values;
    for (Value& old : values) {
        // A value named again, in any ASCII case, replaces the earlier one in its place rather
        // than adding a second.
        if (asciiIEquals(old.name, v.name)) {
            old = std::move(v);
            return;
        }
    }
    values.push_back(std::move(v));
}

RegistrationScript& RegistrationScript::define(std::string name, std::string text) {
    defines_.emplace_back(std::move(name), std::move(text));
    return *this;
}

RegistrationScript& RegistrationScript::addClass(const ClassRegistration& c) {
    const std::string clsid = guidToString(c.clsid);
    // ForceRemove on the CLSID key makes every subkey declared below it go with its tree on
    // unregistration, whatever mode those subkeys have.
    Key cls = key(RegRoot::HKCR, "CLSID\\" + clsid, KeyMode::ForceRemove);
    cls.value("", c.description);
    Key server = cls.key("InprocServer32");
    server.value("", c.serverPath);
    if (!c.threadingModel.empty()) server.value("ThreadingModel", c.threadingModel);
    if (!c.progId.empty()) cls.key("ProgID").value("", c.progId);
    if (!c.versionIndependentProgId.empty())
        cls.key("VersionIndependentProgID").value("", c.versionIndependentProgId);
    if (c.programmable) cls.key("Programmable");
    if (c.typeLib != GUID_NULL) cls.key("TypeLib").value("", guidToString(c.typeLib));

    if (!c.progId.empty()) {
        key(RegRoot::HKCR, c.progId).value("", c.description).key("CLSID").value("", clsid);
    }
    // A version-independent ProgID equal to the ProgID, ignoring ASCII case, would merge into the
    // same entry through key(), and its CurVer would name that same key, so it is skipped.
    if (!c.versionIndependentProgId.empty() && !asciiIEquals(c.versionIndependentProgId, c.progId)) {
        Key vi = key(RegRoot::HKCR, c.versionIndependentProgId);
        vi.value("", c.description).key("CLSID").value("", clsid);
        if (!c.progId.empty()) vi.key("CurVer").value("", c.progId);
    }
    return *this;
}

// With define X=1, a%X%b gives a1b. With no x defined, 5%x%MODULE% keeps 5%x and then expands
// MODULE, because the closing % of an unknown name is reused as an opening one. MODULE is checked
// before any define, and names match case-sensitively.
std::string RegistrationScript::expand(std::string_view text, const std::filesystem::path& modulePath) const {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find('%', i);
        if (start == std::string_view::npos) break;
        size_t end = text.find('%', start + 1);
        if (end == std::string_view::npos) break;
        std::string_view name = text.substr(start + 1, end - start - 1);
        const std::string* replacement = nullptr;
        std::string modulePathText;
        if (name == "MODULE") {
            modulePathText = modulePath.string();
            replacement = &modulePathText;
        } else {
            for (const auto& [n, v] : defines_)
                if (n == name) replacement = &v;
        }
        if (replacement) {
            out.append(text.substr(i, start - i));
            out += *replacement;
            i = end + 1;
        } else {
            // Not a variable: keep the first '%' and look again from the second.
            out.append(text.substr(i, end - i));
            i = end;
        }
    }
    out.append(text.substr(i));
    return out;
}

std::vector<const RegistrationScript::Entry*> RegistrationScript::byDepth() const {
    std::vector<const Entry*> order;
    for (const Entry& e : entries_) order.push_back(&e);
    // The sort is stable, so entries of equal depth keep declaration order, and shallower entries,
    // declared parents included, come before their children.
    std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->depth < b->depth; });
    return order;
}

std::string RegistrationScript::displayName(RegRoot root, std::string_view path) {
    std::string out;
    switch (root) {
        case RegRoot::HKLM: out = "HKEY_LOCAL_MACHINE"; break;
        case RegRoot::HKCU: out = "HKEY_CURRENT_USER"; break;
        case RegRoot::HKCR: out = "HKEY_CLASSES_ROOT"; break;
    }
    if (!path.empty()) {
        out += '\\';
        out.append(path);
    }
    return out;
}

void RegistrationScript::registerServer(const std::filesystem::path& modulePath) const {
    const std::filesystem::path module = modulePath.empty() ? thisModulePath() : modulePath;
    for (const Entry* e : byDepth()) {
        if (e->path.empty()) continue;
        // Because parents come first, a ForceRemove key is deleted and recreated before its
        // declared children are written, so their new contents survive. A missing key or parent
        // counts as nothing to delete.
        if (e->mode == KeyMode::ForceRemove) {
            auto [parentPath, name] = splitLast(e->path);
            RegKey parent;
            LONG rc = RegKey::open(e->root, parentPath, parent);
            if (rc == ERROR_SUCCESS) rc = parent.deleteTree(name);
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) fail(rc, module, "cannot replace", e->root, e->path);
        }
        RegKey k;
        LONG rc = RegKey::create(e->root, e->path, k);
        if (rc != ERROR_SUCCESS) fail(rc, module, "cannot create", e->root, e->path);
        for (const Value& v : e->values) {
            if (const auto* s = std::get_if<std::string>(&v.data))
                rc = k.setString(v.name, expand(*s, module));
            else if (const auto* d = std::get_if<DWORD>(&v.data))
                rc = k.setDword(v.name, *d);
            else
                rc = k.setBinary(v.name, std::get<std::vector<uint8_t>>(v.data));
            // The first failed write throws at once; keys and values written before it stay in
            // place.
            if (rc != ERROR_SUCCESS)
                fail(rc, module, "cannot write value \"" + v.name + "\" of", e->root, e->path);
        }
    }
}

void RegistrationScript::unregisterServer(const std::filesystem::path& modulePath) const {
    const std::filesystem::path module = modulePath.empty() ? thisModulePath() : modulePath;
    std::vector<const Entry*> order = byDepth();
    LONG firstRc = ERROR_SUCCESS;
    const Entry* firstFailure = nullptr;
    // Only the first real failure is kept; ERROR_FILE_NOT_FOUND means the key is already gone and
    // does not count as a failure.
    auto note = [&](LONG rc, const Entry* e) {
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && !firstFailure) {
            firstRc = rc;
            firstFailure = e;
        }
    };
    // Deepest first, so a Default parent is checked for leftovers only after its declared children
    // have been handled.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Entry* e = *it;
        if (e->path.empty() || e->mode == KeyMode::NoRemove) continue;
        auto [parentPath, name] = splitLast(e->path);
        RegKey parent;
        LONG rc = RegKey::open(e->root, parentPath, parent);
        if (rc != ERROR_SUCCESS) {
            note(rc, e);
            continue;
        }
        if (e->mode == KeyMode::ForceRemove) {
            note(parent.deleteTree(name), e);
            continue;
        }
        RegKey k;
        rc = parent.openSubKey(name, k);
        if (rc != ERROR_SUCCESS) {
            note(rc, e);
            continue;
        }
        for (const Value& v : e->values) note(k.deleteValue(v.name), e);
        std::vector<std::string> subkeys, values;
        rc = k.enumKeys(subkeys);
        if (rc == ERROR_SUCCESS) rc = k.enumValues(values);
        if (rc != ERROR_SUCCESS) {
            note(rc, e);
            continue;
        }
        // The key is removed only if nothing remains once the script's values are deleted, so a
        // key holding entries written by others is kept.
        if (subkeys.empty() && values.empty()) note(parent.deleteKey(name), e);
    }
    if (firstFailure) fail(firstRc, module, "cannot remove", firstFailure->root, firstFailure->path);
}

}  // namespace vel
