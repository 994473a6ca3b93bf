// vel::RegistrationScript: the registry entries a module makes on registration and takes away
// on unregistration.
//
//   vel::RegistrationScript script;
//   script.key(vel::RegRoot::HKCR, "Component Categories", vel::KeyMode::NoRemove);
//   script.key(vel::RegRoot::HKLM, "SOFTWARE\\Maker\\Thing", vel::KeyMode::ForceRemove)
//       .value("", "%MODULE%").value("Flags", DWORD{1});
//   script.addClass({.clsid = CLSID_Foo, .description = "Foo", .threadingModel = "Both",
//                    .progId = "Maker.Foo.1", .versionIndependentProgId = "Maker.Foo"});
//   script.registerServer();      // or unregisterServer()
//
// Key modes:
//  - Default: created on registration; on unregistration the script's values are deleted and
//    then the key, unless subkeys or values the script did not write remain.
//  - ForceRemove: replaced whole on registration (its old tree is deleted first); its tree is
//    deleted on unregistration.
//  - NoRemove: created on registration; kept with its values on unregistration (keys declared
//    below it are still handled by their own mode).
// Keys the script does not declare (parents of declared keys) are created as needed and never
// removed. In string values %MODULE% becomes the module's path and %NAME% a define()d text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vel/com/guid.h"
#include "vel/registry.h"

namespace vel {

enum class KeyMode { Default, ForceRemove, NoRemove };

// The standard entries of a creatable class. With designated initializers name every member up
// to the last one set (g++ -Wextra warns about skipped ones).
struct ClassRegistration {
    CLSID clsid{};
    std::string description;
    // "Apartment", "Both", "Free", "Neutral"; empty: no ThreadingModel value.
    std::string threadingModel;
    // "Maker.Class.1"; empty: no ProgID keys.
    std::string progId;
    // "Maker.Class"; empty: none (and no CurVer).
    std::string versionIndependentProgId;
    // TypeLib subkey; GUID_NULL: none.
    GUID typeLib{};
    // Programmable subkey.
    bool programmable = true;
    // Path of the server; the module's own path (%MODULE%) by default.
    std::string serverPath = "%MODULE%";
};

class RegistrationScript {
public:
    struct Value {
        std::string name;
        std::variant<std::string, DWORD, std::vector<uint8_t>> data;
    };

    // A declared key; adds values and subkeys.
    class Key {
    public:
        // SZ value ("" is the default value).
        Key& value(std::string_view name, std::string_view text);
        Key& value(std::string_view name, const char* text) { return value(name, std::string_view(text)); }
        Key& value(std::string_view name, DWORD number);
        Key& binary(std::string_view name, std::vector<uint8_t> bytes);
        // A key below this one.
        Key key(std::string_view subPath, KeyMode mode = KeyMode::Default);

    private:
        friend class RegistrationScript;
        Key(RegistrationScript* script, size_t index) : script_(script), index_(index) {}
        RegistrationScript* script_;
        size_t index_;
    };

    // Declares a key (path separated by "\"); declaring it again adds to the same entry, and a
    // mode other than Default replaces the earlier one.
    Key key(RegRoot root, std::string_view path, KeyMode mode = KeyMode::Default);

    // The standard class entries: HKCR\CLSID\{CLSID} (ForceRemove) with the description,
    // InprocServer32 (path, ThreadingModel), ProgID, VersionIndependentProgID, Programmable,
    // TypeLib; HKCR\<ProgID> (description, CLSID) and HKCR\<VersionIndependentProgID>
    // (description, CLSID, CurVer).
    RegistrationScript& addClass(const ClassRegistration& c);

    // %name% in string values becomes text.
    RegistrationScript& define(std::string name, std::string text);

    // Throw OleError (HRESULT_FROM_WIN32 of the registry's code) naming the key. Unregistration
    // goes on past a failure and throws the first one at the end. modulePath replaces %MODULE%;
    // empty: vel::thisModulePath().
    void registerServer(const std::filesystem::path& modulePath = {}) const;
    void unregisterServer(const std::filesystem::path& modulePath = {}) const;

    // "HKEY_CLASSES_ROOT\CLSID\{...}".
    static std::string displayName(RegRoot root, std::string_view path);

private:
    struct Entry {
        RegRoot root;
        std::string path;
        KeyMode mode;
        std::vector<Value> values;
        size_t depth;
    };

    void addValue(size_t index, Value v);
    std::string expand(std::string_view text, const std::filesystem::path& modulePath) const;
    std::vector<const Entry*> byDepth() const;

    std::vector<Entry> entries_;
    std::vector<std::pair<std::string, std::string>> defines_;
};

}  // namespace vel
