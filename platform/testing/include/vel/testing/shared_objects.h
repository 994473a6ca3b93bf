// What tests ask of shared objects: the names one defines, and whether one is loaded.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vel::testing {

// The names a 64-bit ELF shared object defines in its dynamic symbol table (empty when the file
// cannot be read as one).
std::set<std::string> definedSymbols(const std::filesystem::path& path);

// Whether a file (its real path) is mapped into this process as a shared object.
bool isLoaded(const std::filesystem::path& file);

}  // namespace vel::testing
