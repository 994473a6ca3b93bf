/*
 * Splits an identifier into its dot-separated fields once, at construction, and maps identifiers
 * to per-product file names through the shared plain-file check, converting between UTF-8 and
 * UTF-16 at the edges.
 */
#include "vel/contract/device_identifier.h"

#include "vel/paths.h"
#include "vel/text/utf.h"

namespace vel::contract {

DeviceIdentifier::DeviceIdentifier(std::u16string_view text) : text_(text) {
    // Drops the single empty field that the member initializer supplies, so that only the loop
    // below decides the fields.
    fields_.clear();
    size_t start = 0;
    for (;;) {
        size_t dot = text_.find(u'.', start);
        // Each dot ends a field, so "a..b" gives "a", "" and "b", and "" gives one empty field;
        // fields_ is therefore never empty and driverName's front() is always valid.
        fields_.emplace_back(text_.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start));
        if (dot == std::u16string::npos) break;
        start = dot + 1;
    }
}

DeviceIdentifier::DeviceIdentifier(std::string_view utf8) : DeviceIdentifier(std::u16string_view(toUtf16(utf8))) {}

std::string DeviceIdentifier::utf8() const { return toUtf8(text_); }

std::optional<std::filesystem::path> productFileName(const std::filesystem::path& folder,
                                                     std::u16string_view identifier, std::string_view extension) {
    return plainFileIn(folder, toUtf8(identifier), extension);
}

std::optional<std::filesystem::path> productFileName(const std::filesystem::path& folder,
                                                     const DeviceIdentifier& identifier, std::string_view extension) {
    return productFileName(folder, std::u16string_view(identifier.text()), extension);
}

}  // namespace vel::contract
