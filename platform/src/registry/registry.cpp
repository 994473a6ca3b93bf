/*
 * Implements RegKey on top of the hive store. A handle holds a root, a folder and a path, and each
 * call resolves that path again in the hive as it is on disk now. Reads go through readHive.
 * Writes go through changeHive with a lambda that sets changed only when it alters the tree, so an
 * unchanged hive is not rewritten. HKCR is mapped onto Software\Classes inside the HKLM hive. A
 * handle whose own key has vanished gets ERROR_KEY_DELETED, while a missing subkey or value gets
 * ERROR_FILE_NOT_FOUND.
 */
#include "vel/registry.h"

#include <cstdlib>
#include <functional>
#include <system_error>

#include "hive_store.h"
#include "key_tree.h"
#include "vel/program_folder.h"

namespace vel {

using reg::Key;

namespace {

constexpr std::string_view kClassesPath[] = {"Software", "Classes"};  // HKCR within HKLM

// Every root other than HKCU, HKCR included, uses the HKLM hive file. The HKCU file is owner-only
// (0600), the other is world-readable (0644).
reg::HiveFile hiveOf(RegRoot root, const std::filesystem::path& folder) {
    if (root == RegRoot::HKCU) return {folder, "HKCU.reg", "HKEY_CURRENT_USER", 0600};
    return {folder, "HKLM.reg", "HKEY_LOCAL_MACHINE", 0644};
}

using Parts = std::vector<std::string_view>;

// The key of a root: HKCR's exists always (empty until something is written below it).
const Key* rootKey(const Key& hive, RegRoot root) {
    // A shared empty key lets reads of HKCR succeed, with nothing listed, before Software\Classes
    // exists.
    static const Key empty;
    if (root != RegRoot::HKCR) return &hive;
    const Key* k = &hive;
    for (auto name : kClassesPath)
        if (!(k = k->find(name))) return &empty;
    return k;
}

// The root's key for a change. HKCR's is created only when create is set, else null when missing.
Key* rootKeyForChange(Key& hive, RegRoot root, bool create, bool& changed) {
    if (root != RegRoot::HKCR) return &hive;
    Key* k = &hive;
    for (auto name : kClassesPath) {
        if (!create) {
            if (!(k = k->find(name))) return nullptr;
            continue;
        }
        bool created = false;
        k = &k->obtain(name, &created);
        // Reports the creation of Software or Classes, so that a change which only creates them is
        // still saved.
        changed |= created;
    }
    return k;
}

// Follows parts from key; appends the stored names ("\name" each) to stored when given.
template <class K>
K* descend(K* key, const Parts& parts, std::string* stored = nullptr) {
    for (auto name : parts) {
        // A null starting key, as rootKeyForChange returns for a missing HKCR, falls through as
        // null, so callers can check the result once.
        if (!key) return nullptr;
        auto it = key->subkeys.find(name);
        if (it == key->subkeys.end()) return nullptr;
        // Takes the name from the map key, so the returned path uses the stored case. For example,
        // "software" gives "\Software" when the key is stored as "Software".
        if (stored) *stored += '\\' + it->first;
        key = it->second.get();
    }
    return key;
}

std::string joinBelow(const std::string& base, const std::string& storedSuffix) {
    // The suffix starts with "\", which must be dropped under a root handle. Base "" with "\A\B"
    // gives "A\B"; base "X" with "\A" gives "X\A".
    if (base.empty()) return storedSuffix.empty() ? std::string() : storedSuffix.substr(1);
    return base + storedSuffix;
}

// Runs fn on the key at (root, path) as on disk now; ERROR_KEY_DELETED when it is gone.
LONG readKey(RegRoot root, const std::filesystem::path& folder, const std::string& path,
             const std::function<LONG(const Key&)>& fn) {
    Parts self = reg::splitKeyPath(path);
    return reg::readHive(hiveOf(root, folder), [&](const Key& hive) {
        const Key* key = descend(rootKey(hive, root), self);
        return key ? fn(*key) : ERROR_KEY_DELETED;
    });
}

// Changes the key at (root, path) under the hive lock; fn sets changed when it changed anything.
LONG changeKey(RegRoot root, const std::filesystem::path& folder, const std::string& path,
               const std::function<LONG(Key&, bool&)>& fn) {
    Parts self = reg::splitKeyPath(path);
    return reg::changeHive(hiveOf(root, folder), [&](Key& hive, bool& changed) {
        // HKCR's own key is created on demand; no other key is.
        Key* key = descend(rootKeyForChange(hive, root, self.empty(), changed), self);
        return key ? fn(*key, changed) : ERROR_KEY_DELETED;
    });
}

bool validNames(const Parts& parts) {
    for (auto p : parts)
        if (!reg::isValidKeyName(p)) return false;
    return true;
}

}  // namespace

std::filesystem::path registryFolder() {
    // A non-empty VEL_REGISTRY_DIR wins. If absolute() fails, the raw string is used. Normalizing
    // makes spellings like "x/./y" and "x/y" give the same cache key.
    if (const char* dir = std::getenv("VEL_REGISTRY_DIR"); dir && *dir) {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(dir, ec);
        if (ec) p = dir;
        return p.lexically_normal();
    }
    return programFolder() / "registry";
}

LONG RegKey::open(RegRoot root, std::string_view path, RegKey& out) {
    // A handle on the root itself, with an empty path, is made without touching the disk. The disk
    // is read in openSubKey.
    RegKey base;
    base.root_ = root;
    base.open_ = true;
    base.folder_ = registryFolder();
    return base.openSubKey(path, out);
}

LONG RegKey::create(RegRoot root, std::string_view path, RegKey& out, bool* created) {
    RegKey base;
    base.root_ = root;
    base.open_ = true;
    base.folder_ = registryFolder();
    return base.createSubKey(path, out, created);
}

LONG RegKey::openSubKey(std::string_view path, RegKey& out) const {
    if (!open_) {
        out = RegKey{};
        return ERROR_INVALID_HANDLE;
    }
    std::string stored;
    Parts self = reg::splitKeyPath(path_);
    Parts sub = reg::splitKeyPath(path);
    LONG rc = reg::readHive(hiveOf(root_, folder_), [&](const Key& hive) {
        const Key* key = descend(rootKey(hive, root_), self);
        // The handle's own path is resolved first, so a vanished parent gives ERROR_KEY_DELETED
        // and not the ERROR_FILE_NOT_FOUND of a missing subkey.
        if (!key) return ERROR_KEY_DELETED;
        return descend(key, sub, &stored) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (rc != ERROR_SUCCESS) {
        out = RegKey{};
        return rc;
    }
    // The copy keeps root and folder, and only the path is extended.
    RegKey result = *this;
    result.path_ = joinBelow(path_, stored);
    out = std::move(result);
    return ERROR_SUCCESS;
}

LONG RegKey::createSubKey(std::string_view path, RegKey& out, bool* created) const {
    if (!open_) {
        out = RegKey{};
        return ERROR_INVALID_HANDLE;
    }
    Parts sub = reg::splitKeyPath(path);
    // Counts the full depth below the hive root, with HKCR adding its two Classes components.
    // Example: an HKCR handle 510 deep plus one new name gives 513, which exceeds 512 and is
    // refused. Only the new names are validated.
    size_t depth = reg::splitKeyPath(path_).size() + sub.size();
    if (root_ == RegRoot::HKCR) depth += std::size(kClassesPath);
    if (!validNames(sub) || depth > reg::kMaxKeyDepth) {
        out = RegKey{};
        return ERROR_INVALID_PARAMETER;
    }
    // Most creations during a registration find the key already there: no lock, no write.
    RegKey existing;
    LONG rc = openSubKey(path, existing);
    if (rc == ERROR_SUCCESS) {
        if (created) *created = false;
        out = std::move(existing);
        return ERROR_SUCCESS;
    }
    // ERROR_KEY_DELETED and read errors are returned as they are, without taking the lock.
    if (rc != ERROR_FILE_NOT_FOUND) {
        out = RegKey{};
        return rc;
    }
    Parts self = reg::splitKeyPath(path_);
    std::string stored;
    bool lastCreated = false;
    rc = reg::changeHive(hiveOf(root_, folder_), [&](Key& hive, bool& changed) {
        stored.clear();
        Key* key = descend(rootKeyForChange(hive, root_, true, changed), self);
        if (!key) return ERROR_KEY_DELETED;
        for (auto name : sub) {
            auto it = key->subkeys.find(name);
            // Only the last component decides *created. Another process may have created the key
            // between the check above and the lock, and then nothing is changed or written.
            lastCreated = it == key->subkeys.end();
            if (lastCreated) it = key->subkeys.emplace(std::string(name), std::make_unique<Key>()).first;
            changed |= lastCreated;
            stored += '\\' + it->first;
            key = it->second.get();
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        out = RegKey{};
        return rc;
    }
    if (created) *created = lastCreated;
    RegKey result = *this;
    result.path_ = joinBelow(path_, stored);
    out = std::move(result);
    return ERROR_SUCCESS;
}

}  // namespace vel

namespace vel {

LONG RegKey::query(std::string_view name, RegType* type, std::vector<uint8_t>* data) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    return readKey(root_, folder_, path_, [&](const Key& key) {
        auto it = key.values.find(name);
        if (it == key.values.end()) return ERROR_FILE_NOT_FOUND;
        if (type) *type = it->second.type;
        // The data is copied out while the lock is held, so the caller never sees the cached tree.
        if (data) *data = it->second.data;
        return ERROR_SUCCESS;
    });
}

LONG RegKey::getString(std::string_view name, std::string& out) const {
    RegType type;
    std::vector<uint8_t> data;
    LONG rc = query(name, &type, &data);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != RegType::SZ) return ERROR_INVALID_DATA;
    out.assign(data.begin(), data.end());
    return ERROR_SUCCESS;
}

LONG RegKey::getDword(std::string_view name, DWORD& out) const {
    RegType type;
    std::vector<uint8_t> data;
    LONG rc = query(name, &type, &data);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != RegType::DWORD || data.size() != 4) return ERROR_INVALID_DATA;
    // Little-endian: the bytes 2a 00 00 00 give 42, matching setDword's byte order.
    out = DWORD{data[0]} | DWORD{data[1]} << 8 | DWORD{data[2]} << 16 | DWORD{data[3]} << 24;
    return ERROR_SUCCESS;
}

LONG RegKey::getBinary(std::string_view name, std::vector<uint8_t>& out) const {
    RegType type;
    std::vector<uint8_t> data;
    LONG rc = query(name, &type, &data);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != RegType::BINARY) return ERROR_INVALID_DATA;
    out = std::move(data);
    return ERROR_SUCCESS;
}

bool RegKey::valueExists(std::string_view name) const { return query(name, nullptr, nullptr) == ERROR_SUCCESS; }

LONG RegKey::setString(std::string_view name, std::string_view utf8) {
    return setValue(name, RegType::SZ, std::vector<uint8_t>(utf8.begin(), utf8.end()));
}

LONG RegKey::setDword(std::string_view name, DWORD value) {
    return setValue(name, RegType::DWORD,
                    {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                     static_cast<uint8_t>(value >> 24)});
}

LONG RegKey::setBinary(std::string_view name, const std::vector<uint8_t>& bytes) {
    return setValue(name, RegType::BINARY, bytes);
}

LONG RegKey::setValue(std::string_view name, RegType type, const std::vector<uint8_t>& bytes) {
    if (!open_) return ERROR_INVALID_HANDLE;
    // Any other RegType is refused here, before the lock is taken.
    if (type != RegType::SZ && type != RegType::DWORD && type != RegType::BINARY) return ERROR_INVALID_PARAMETER;
    if (type == RegType::DWORD && bytes.size() != 4) return ERROR_INVALID_PARAMETER;
    return changeKey(root_, folder_, path_, [&](Key& key, bool& changed) {
        reg::Value v{type, bytes};
        auto it = key.values.find(name);
        if (it == key.values.end()) {
            key.values.emplace(std::string(name), std::move(v));
            changed = true;
        } else if (!(it->second == v)) {
            it->second = std::move(v);  // the name keeps its first case
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegKey::deleteValue(std::string_view name) {
    if (!open_) return ERROR_INVALID_HANDLE;
    return changeKey(root_, folder_, path_, [&](Key& key, bool& changed) {
        auto it = key.values.find(name);
        // A missing name leaves changed unset, so nothing is written.
        if (it == key.values.end()) return ERROR_FILE_NOT_FOUND;
        key.values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

enum class DeleteMode { Key, Tree };

LONG deleteBelow(RegRoot root, const std::filesystem::path& folder, const std::string& path, std::string_view subPath,
                 DeleteMode mode) {
    Parts self = reg::splitKeyPath(path);
    Parts sub = reg::splitKeyPath(subPath);
    // With no subpath, Tree mode empties the handle's own key, a root included, but keeps the key
    // itself.
    if (sub.empty() && mode == DeleteMode::Tree) {
        return changeKey(root, folder, path, [&](Key& key, bool& changed) {
            if (!key.subkeys.empty() || !key.values.empty()) changed = true;
            key.subkeys.clear();
            key.values.clear();
            return ERROR_SUCCESS;
        });
    }
    return reg::changeHive(hiveOf(root, folder), [&](Key& hive, bool& changed) {
        Parts full = self;
        full.insert(full.end(), sub.begin(), sub.end());
        // A root cannot be deleted. A non-empty subpath or handle path is always needed.
        if (full.empty()) return ERROR_ACCESS_DENIED;  // a root
        Key* base = rootKeyForChange(hive, root, false, changed);
        // A null base means only HKCR without Software\Classes: on a root handle the target is
        // missing; otherwise the handle's key is gone.
        if (!base) return self.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;  // HKCR, still empty
        if (!descend(base, self)) return ERROR_KEY_DELETED;
        std::string_view name = full.back();
        full.pop_back();
        // Example: deleteKey("") on a handle at A\B gives full {A, B}, name B and parent A, so the
        // handle's own key is removed.
        Key* parent = descend(base, full);
        if (!parent) return ERROR_FILE_NOT_FOUND;
        auto it = parent->subkeys.find(name);
        if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        // Key mode refuses a key that has subkeys. Values do not block the delete.
        if (mode == DeleteMode::Key && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG RegKey::deleteKey(std::string_view subPath) {
    if (!open_) return ERROR_INVALID_HANDLE;
    return deleteBelow(root_, folder_, path_, subPath, DeleteMode::Key);
}

LONG RegKey::deleteTree(std::string_view subPath) {
    if (!open_) return ERROR_INVALID_HANDLE;
    return deleteBelow(root_, folder_, path_, subPath, DeleteMode::Tree);
}

LONG RegKey::enumKeys(std::vector<std::string>& out) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    LONG rc = readKey(root_, folder_, path_, [&](const Key& key) {
        for (const auto& [name, child] : key.subkeys) names.push_back(name);
        return ERROR_SUCCESS;
    });
    // On failure, out keeps its old contents.
    if (rc == ERROR_SUCCESS) out = std::move(names);
    return rc;
}

LONG RegKey::enumValues(std::vector<std::string>& out) const {
    if (!open_) return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    LONG rc = readKey(root_, folder_, path_, [&](const Key& key) {
        for (const auto& [name, value] : key.values) names.push_back(name);
        return ERROR_SUCCESS;
    });
    if (rc == ERROR_SUCCESS) out = std::move(names);
    return rc;
}

}  // namespace vel
