/*
 * Keeps the message table as fixed strings and turns a row or free text into the calling thread's
 * COM error object, tagged with IProgrammer's IID and an empty source, then returns whatever
 * HRESULT the caller passed. The Message overload of Report goes through MessageText, so a row
 * outside the table reports an empty description instead of reading past the array.
 */
#include "keel/programmer/errors.h"

#include "keel/programmer.h"
#include "vel/com/errorinfo.h"

namespace keel::programmer {
namespace {

// Indexed directly by Message values, so the order must follow the enum, rows 0 to 27; errors_test
// compares every string, including the double spaces after full stops.
constexpr std::string_view kTexts[kMessageCount] = {
    "The programming box has not been opened (using Open).",
    "The device for the specified ear has not been initialized (using Init).",
    "The device for the specified ear has not been identified (using WhichChip).",
    "Either no device or an unrecognized device is connected.",
    "A controller must be specified.",
    "The memory that you chose is out of range.",
    "An unrecognized controller name was specified.",
    "The wrong structure for the given controller and memory number was used.",
    "Burn verification failed.  The settings were not correctly programmed into the device.",
    "The connected controller is not the same model that was identified by WhichChip.",
    "An attempt was made to write to an address that can only be burned to.",
    "Requests in the control word must have absolute addresses.",
    "An invalid memory address was requested.",
    "The memory must be valid to be able to switch to it.",
    "It is not possible to burn to the Borel or Tindra registers if the memory is not valid.",
    "It is not possible to burn to the other memories while in static mode.",
    "It is not possible to switch to the other memories while in static mode.",
    "A new device has been connected to programming box.  The new device must be initialized before it can be "
    "burned.",
    "The present configuration is incompatible with the connected device.",
    "The programming box was unable to switch to the requested memory.",
    "The controller component DLL must be installed in the Windows\\KEEL directory to function properly.",
    "Only baud rates 0 to 2 may be permanently programmed into the device, to ensure compatibility with lower "
    "speed programming boxes.",
    "Analog devices are not presently supported by the ZOZ Erezoderav.",
    "The requested command is not compatible with the connected device.",
    "The CRC returning from the part failed.  The data may have been corrupted.",
    "Only baud rates 0 to 6 may be written into the device.",
    "The connected part has been set into an invalid mode.  Please return the part to Orvex.",
    "The previous command was invalid.  Please return the part to Orvex.",
};

}  // namespace

std::string_view MessageText(int32_t row) noexcept {
    // Both ends are checked, so -1 and 28 (kMessageCount) each give an empty view rather than an
    // out-of-bounds read.
    return (row >= 0 && row < kMessageCount) ? kTexts[row] : std::string_view();
}

HRESULT Report(std::string_view text, HRESULT hr) noexcept {
    // The empty braces leave the source blank; hr comes back untouched so callers can write return
    // Report(...) in one step.
    vel::setErrorInfo(IProgrammer::iid, {}, text);
    return hr;
}

HRESULT Report(Message row, HRESULT hr) noexcept { return Report(MessageText(row), hr); }

}  // namespace keel::programmer
