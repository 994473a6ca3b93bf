// The device identifier: dot-separated fields whose first is the serving plug-in's driver name.
// It is outside input (from the instrument or the customer database) and names per-product files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::contract {

class DeviceIdentifier {
public:
    DeviceIdentifier() = default;
    explicit DeviceIdentifier(std::u16string_view text);
    explicit DeviceIdentifier(std::string_view utf8);

    const std::u16string& text() const noexcept { return text_; }
    std::string utf8() const;
    // Every field, empty ones included: "a..b" has three fields, "" has one.
    const std::vector<std::u16string>& fields() const noexcept { return fields_; }
    // The first field.
    const std::u16string& driverName() const noexcept { return fields_.front(); }
    bool empty() const noexcept { return text_.empty(); }

private:
    std::u16string text_;
    std::vector<std::u16string> fields_{std::u16string()};
};

// <folder>/<identifier><extension> when the identifier is a plain file name (no separators,
// no "..", no control characters); nothing otherwise, which callers treat as a missing file.
// extension includes its dot (".ini").
std::optional<std::filesystem::path> productFileName(const std::filesystem::path& folder,
                                                     std::u16string_view identifier, std::string_view extension);
std::optional<std::filesystem::path> productFileName(const std::filesystem::path& folder,
                                                     const DeviceIdentifier& identifier, std::string_view extension);

}  // namespace vel::contract
