// The registry: file-backed hives HKLM (HKCR = HKLM\Software\Classes) and HKCU in the folder
// vel::registryFolder(). Key and value names compare by ASCII folding and keep their first case;
// key paths use "\" as separator; the empty value name is the key's default value.
// Empty path components ("\a\\b\") are skipped; HKCR's own key always exists.
// Functions return Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_BADDB, ...):
// ERROR_INVALID_HANDLE on a closed key, ERROR_KEY_DELETED when the key was deleted since it was
// opened (a key is held by its path: one recreated under that path is the same key again),
// ERROR_INVALID_PARAMETER for a key name with control characters or invalid UTF-8 or a key more
// than 512 levels deep, ERROR_BADDB while the hive file cannot be parsed (it is then never
// rewritten; stderr names the file and line).
// Safe to use from several threads; several processes may share the hives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vel/com/types.h"

namespace vel {

enum class RegRoot { HKLM, HKCU, HKCR };

enum class RegType : DWORD { None = 0, SZ = 1, BINARY = 3, DWORD = 4 };

// VEL_REGISTRY_DIR when set, else <program folder>/registry/; resolved at every top-level open.
std::filesystem::path registryFolder();

// An open key: its root and path. Every operation reads the hive as it is on disk now
// (rereading when another process changed it); a change is saved before the call returns.
class RegKey {
public:
    RegKey() = default;

    // ERROR_FILE_NOT_FOUND when the key does not exist.
    static LONG open(RegRoot root, std::string_view path, RegKey& out);
    // Creates missing keys along the path; *created tells whether the last one was new.
    static LONG create(RegRoot root, std::string_view path, RegKey& out, bool* created = nullptr);

    LONG openSubKey(std::string_view path, RegKey& out) const;
    LONG createSubKey(std::string_view path, RegKey& out, bool* created = nullptr) const;

    bool isOpen() const { return open_; }
    // Only closes this handle; nothing needs saving.
    void close() { open_ = false; }
    RegRoot root() const { return root_; }
    // Path below the root as stored (first case of each name), "" for the root itself.
    const std::string& path() const { return path_; }

    // type and data may be null. SZ data are the UTF-8 bytes without terminator, DWORD data four
    // bytes little endian. ERROR_FILE_NOT_FOUND when the value does not exist.
    LONG query(std::string_view name, RegType* type, std::vector<uint8_t>* data) const;
    // SZ values in UTF-8 (without terminator); ERROR_INVALID_DATA for another type (likewise
    // getDword and getBinary for values not of their type).
    LONG getString(std::string_view name, std::string& out) const;
    LONG getDword(std::string_view name, DWORD& out) const;
    LONG getBinary(std::string_view name, std::vector<uint8_t>& out) const;
    bool valueExists(std::string_view name) const;

    LONG setString(std::string_view name, std::string_view utf8);
    LONG setDword(std::string_view name, DWORD value);
    LONG setBinary(std::string_view name, const std::vector<uint8_t>& bytes);
    // SZ, DWORD (exactly four bytes) or BINARY, else ERROR_INVALID_PARAMETER. Any bytes round-trip.
    LONG setValue(std::string_view name, RegType type, const std::vector<uint8_t>& bytes);
    LONG deleteValue(std::string_view name);

    // Deletes a subkey without subkeys of its own (ERROR_ACCESS_DENIED while it has some); an empty
    // path deletes this key itself (ERROR_ACCESS_DENIED for a root).
    LONG deleteKey(std::string_view subPath);
    // Deletes a subkey with everything below it; an empty path deletes every subkey and value of
    // this key, which stays.
    LONG deleteTree(std::string_view subPath);

    // Names in the stable sorted order (ASCII-folded); the default value is listed as "".
    LONG enumKeys(std::vector<std::string>& out) const;
    LONG enumValues(std::vector<std::string>& out) const;

private:
    RegRoot root_ = RegRoot::HKLM;
    std::string path_;
    bool open_ = false;
    std::filesystem::path folder_;  // registryFolder() at the top-level open
};

}  // namespace vel
