// Node streams come from layout files: any bytes either fail to read or read into a tree that
// the writer stores and that reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vel/assistant/node_stream.h"

using namespace vel::assistant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NodeStream first;
    try {
        first = readNodeStream(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const NodeStreamError&) {
        return 0;
    }
    // Every text read came from Windows-1252 bytes, so the writer takes it.
    const std::string written = writeNodeStream(first.root);
    NodeStream second = readNodeStream(written);
    if (!(second.root == first.root)) std::abort();
    if (second.format != 2) std::abort();
    if (writeNodeStream(second.root) != written) std::abort();
    return 0;
}
