// INI files with the meaning of the Windows profile functions.
//
// Sections and keys compare by ASCII folding; the first section and the first key of a name win.
// Keys before the first section, lines without "=", and lines whose first non-blank character is
// ";" are ignored. Keys and values are trimmed of blanks and tabs, and one pair of matching quotes
// (' or ") around a value is removed. A missing file reads as empty and is not created by reads.
//
// Reads use a parse cached per file (device and inode) and redone when its size, mtime or ctime
// change, so reading a large file key by key stays linear and another process's change is seen.
//
// Writes keep every other line, the line-ending style and the encoding (a Windows-1252 file stays
// Windows-1252 while its characters fit, else becomes UTF-8; new files are UTF-8 with CR LF). They
// go to a temporary file in the same folder that is renamed over the old one, keeping its mode; a
// missing file is created, a missing folder never.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class IniFile {
public:
    // A name without any folder part lies in the Windows directory (vel::windowsFolder()); other
    // relative names are stored names below the program folder (vel::programPath: "\" allowed,
    // absolute-looking or ".." names refused); absolute paths are taken as they are. Every name
    // is looked up case-insensitively. A refused or empty name behaves as a missing file that
    // cannot be written.
    explicit IniFile(std::filesystem::path path);

    // The file as it is found now (empty when the name was refused).
    std::filesystem::path path() const;
    bool exists() const;

    std::string readString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    // vel::TryStrToInt of the value, else the fallback.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // "." as separator; the fallback when absent or not a number.
    double readFloat(std::string_view section, std::string_view key, double fallback) const;
    // An integer value other than 0 is true; the fallback when absent or not an integer.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;

    // Key names of the section in file order, repeated keys included.
    std::vector<std::string> readSection(std::string_view section) const;
    // "key=value" for each key line of the section; the value is the one a lookup of the key gives.
    std::vector<std::string> readSectionValues(std::string_view section) const;
    // Section names in file order, each name once.
    std::vector<std::string> readSections() const;
    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;

    // Replaces the first occurrence of the key in place, or adds it after the last key of its
    // section, or adds the section at the end. Refuses (false) CR, LF or NUL anywhere, text that
    // is not UTF-8, a section with "]", an empty key, and a key with "=" or beginning with "[" or
    // ";". A failed write returns false and leaves the old file whole.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInteger(std::string_view section, std::string_view key, int64_t value);
    bool writeBool(std::string_view section, std::string_view key, bool value);
    // Removes every section of the name with all its lines. True also when there was none.
    bool eraseSection(std::string_view section);
    // Removes every line of the key in the (first) section. True also when there was none.
    bool deleteKey(std::string_view section, std::string_view key);

private:
    std::filesystem::path requested_;  // resolved lazily: the file may appear later
    bool refused_ = false;
};

namespace ini_detail {
// For the fuzz target: the reads of INI bytes (every section with its keys and looked-up
// values), and whether the parsed lines render back to the decoded text.
std::string dump(std::string_view bytes);
bool rendersBack(std::string_view bytes);
}  // namespace ini_detail

}  // namespace vel
