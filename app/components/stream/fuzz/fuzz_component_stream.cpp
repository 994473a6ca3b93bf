// Reads a component stream in either form; whatever reads must write and read back to the same tree.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "vel/components/stream.h"

using namespace vel::components::stream;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    Document doc;
    try {
        doc = read(in);
    } catch (const StreamError&) {
        return 0;
    }
    // The binary form holds every tree the reader produces.
    std::string bin = writeBinary(doc);
    Document again = readBinary(bin);
    if (!(again.root == doc.root)) std::abort();
    // A tree read from binary must survive the text form unless it holds a value text cannot carry.
    try {
        std::string text = writeText(doc.root);
        Document fromText = readText(text);
        if (writeText(fromText.root) != text) std::abort();
    } catch (const std::domain_error&) {
    } catch (const std::length_error&) {
    }
    return 0;
}
