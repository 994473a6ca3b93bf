// DSP maps for tests: the built-in map as text, changed line by line, installed for a scope.
//
//   auto map = sigwork::testing::TestMap::builtIn().without("PC_jump_in_for_init_setting");
//   sigwork::testing::ScopedDspMap scoped(map);   // before the objects that read the map
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sigwork::testing {

class TestMap {
public:
    explicit TestMap(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    // The lines of the map that the library compiles in, comments left out.
    static TestMap builtIn();

    // Drops the line that defines name (a symbol line, or a segment line alone).
    TestMap& without(std::string_view name);
    // Replaces the line that defines name.
    TestMap& replace(std::string_view name, std::string line);
    // Inserts line after the line that defines name.
    TestMap& insertAfter(std::string_view name, std::string line);

    const std::vector<std::string>& lines() const { return lines_; }

private:
    size_t find(std::string_view name) const;
    std::vector<std::string> lines_;
};

// Makes map the DSP map of every Sigwork object while it lives; the built-in one afterwards.
class ScopedDspMap {
public:
    explicit ScopedDspMap(const TestMap& map);
    ~ScopedDspMap();
    ScopedDspMap(const ScopedDspMap&) = delete;
    ScopedDspMap& operator=(const ScopedDspMap&) = delete;

private:
    std::vector<std::string> lines_;
    std::vector<std::string_view> views_;
};

}  // namespace sigwork::testing
