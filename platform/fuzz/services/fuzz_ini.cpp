// INI parser: any bytes parse, and the parsed lines render back to the decoded text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vel/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vel::ini_detail::dump(bytes);
    if (!vel::ini_detail::rendersBack(bytes)) std::abort();
    return 0;
}
