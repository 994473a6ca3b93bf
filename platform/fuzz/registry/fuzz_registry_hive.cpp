// Arbitrary bytes as a hive file: the parser never crashes, reports a line for every error,
// and whatever it accepts is written canonically (writing the reread text changes nothing).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hive_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vel::reg;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view root = "HKEY_LOCAL_MACHINE";
    Key parsed;
    ParseError err;
    if (!parseHive(text, root, parsed, err)) {
        if (err.line == 0 || err.message.empty()) std::abort();
        return 0;
    }
    const std::string once = writeHive(parsed, root);
    Key again;
    if (!parseHive(once, root, again, err)) std::abort();
    if (writeHive(again, root) != once) std::abort();
    return 0;
}
