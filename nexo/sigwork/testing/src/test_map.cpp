/*
 * Loads the DSP map file named by SIGWORK_MAP_PATH, keeping only non-empty lines that do not start
 * with '#', and lets a test drop, replace or insert lines by variable name. ScopedDspMap copies a
 * TestMap's lines and installs them through Program::SetDspMap for its lifetime, then installs an
 * empty map on destruction.
 */
#include "sigwork/testing/test_map.h"

#include <fstream>
#include <stdexcept>

#include "sigwork/program.h"

namespace sigwork::testing {

TestMap TestMap::builtIn() {
    std::ifstream in(SIGWORK_MAP_PATH);
    if (!in) throw std::runtime_error("cannot read " SIGWORK_MAP_PATH);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return TestMap(std::move(lines));
}

size_t TestMap::find(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view l = lines_[i];
        // The name must start at column 3 and be followed by a space, so "In_Cal1" does not match
        // a line "SY In_Cal1_end 0x69e".
        if (l.size() > 3 + name.size() && l.substr(3, name.size()) == name && l[3 + name.size()] == ' ') return i;
    }
    // without, replace and insertAfter all go through find, so each throws on a name no line
    // defines.
    throw std::invalid_argument("no line defines " + std::string(name));
}

TestMap& TestMap::without(std::string_view name) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(find(name)));
    return *this;
}

TestMap& TestMap::replace(std::string_view name, std::string line) {
    lines_[find(name)] = std::move(line);
    return *this;
}

TestMap& TestMap::insertAfter(std::string_view name, std::string line) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(find(name)) + 1, std::move(line));
    return *this;
}

ScopedDspMap::ScopedDspMap(const TestMap& map) : lines_(map.lines()) {
    // The views point into this object's own copy of the lines, so they stay valid until the
    // destructor has removed the map.
    views_.assign(lines_.begin(), lines_.end());
    // Ends the list with one default, empty view after the last line.
    views_.emplace_back();
    Program::SetDspMap(views_);
}

ScopedDspMap::~ScopedDspMap() { Program::SetDspMap({}); }

}  // namespace sigwork::testing
