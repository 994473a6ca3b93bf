/*
 * Puts the component directory and a colon in front of PATH, once. The new value, terminator
 * included, must fit in kMaxPathBytes, or PATH is left unchanged.
 */
#include "search_path.h"

#include <cstdlib>
#include <string>

#include "keel/common/directories.h"

namespace keel {

namespace {
constexpr size_t kMaxPathBytes = 4096;
}

void prefixSearchPath() {
    const std::string prefix = (KeelComponentDirectory().string()) + ":";
    const char* old = std::getenv("PATH");
    if (!old) {
        // The +1 counts the terminating zero byte.
        if (prefix.size() + 1 <= kMaxPathBytes) ::setenv("PATH", prefix.c_str(), 1);
        return;
    }
    const std::string current = old;
    // Makes repeated calls no-ops once the prefix is in place.
    if (current.starts_with(prefix)) return;
    const std::string value = prefix + current;
    if (value.size() + 1 > kMaxPathBytes) return;
    ::setenv("PATH", value.c_str(), 1);
}

}  // namespace keel
