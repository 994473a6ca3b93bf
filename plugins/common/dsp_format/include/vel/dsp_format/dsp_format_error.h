// The one exception type of the device-description binding.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vel::dsp_format {

class DspFormatError : public std::runtime_error {
public:
    enum class Kind {
        Parse,       // the text is not well-formed XML
        Conversion,  // an integer attribute is missing, empty or not a 32-bit decimal
        Index,       // an item index or insert position is out of range
        Root,        // the document element is not a DSP_Device
        Text,        // a text for an attribute holds a NUL or a lone surrogate, which XML cannot carry
    };

    DspFormatError(Kind kind, std::string message, std::ptrdiff_t offset = -1)
        : std::runtime_error(std::move(message)), kind_(kind), offset_(offset) {}

    Kind kind() const noexcept { return kind_; }
    // Byte offset into the UTF-8 text of a parse error; -1 for the other kinds.
    std::ptrdiff_t offset() const noexcept { return offset_; }

private:
    Kind kind_;
    std::ptrdiff_t offset_;
};

}  // namespace vel::dsp_format
