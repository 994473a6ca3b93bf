// The texts a failing programmer reports, written out for tests, and a check of the error object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "keel/programmer.h"
#include "keel/testing/keel_test_env.h"

namespace keel::testing {

// IsProgrammerError compares hr to one of these codes exactly, and uses kProgrammerError when no
// code is given.
inline constexpr HRESULT kProgrammerError = static_cast<HRESULT>(0x800405EFu);
// The code that BeforeInit expects when KP811, KP812 or KR930 refuses to read a non-control
// memory.
inline constexpr HRESULT kProgrammerRefused = static_cast<HRESULT>(0x800405F0u);
inline constexpr HRESULT kProgrammerE8 = static_cast<HRESULT>(0x800405E8u);
inline constexpr HRESULT kProgrammerE9 = static_cast<HRESULT>(0x800405E9u);
inline constexpr HRESULT kProgrammerED = static_cast<HRESULT>(0x800405EDu);

// Each text must match the error description character for character, because IsProgrammerError
// compares the two with !=.
inline constexpr const char* kTextNotInitialized = "The device for the specified ear has not been initialized (using Init).";
inline constexpr const char* kTextOutOfRange = "The memory that you chose is out of range.";
inline constexpr const char* kTextWrongStructure = "The wrong structure for the given controller and memory number was used.";
// The double space after the first sentence is part of the expected text, as it is in several
// texts below.
inline constexpr const char* kTextVerifyFailed =
    "Burn verification failed.  The settings were not correctly programmed into the device.";
inline constexpr const char* kTextNotSameModel =
    "The connected controller is not the same model that was identified by WhichChip.";
inline constexpr const char* kTextBurnOnly = "An attempt was made to write to an address that can only be burned to.";
inline constexpr const char* kTextNeedAbsolute = "Requests in the control word must have absolute addresses.";
inline constexpr const char* kTextInvalidAddress = "An invalid memory address was requested.";
inline constexpr const char* kTextMustBeValid = "The memory must be valid to be able to switch to it.";
inline constexpr const char* kTextBorelTindra =
    "It is not possible to burn to the Borel or Tindra registers if the memory is not valid.";
inline constexpr const char* kTextStaticBurn = "It is not possible to burn to the other memories while in static mode.";
inline constexpr const char* kTextStaticSwitch =
    "It is not possible to switch to the other memories while in static mode.";
inline constexpr const char* kTextNewDevice =
    "A new device has been connected to programming box.  The new device must be initialized before it can be burned.";
inline constexpr const char* kTextIncompatibleConfiguration =
    "The present configuration is incompatible with the connected device.";
inline constexpr const char* kTextSwitchFailed = "The programming box was unable to switch to the requested memory.";
inline constexpr const char* kTextBurnBaud =
    "Only baud rates 0 to 2 may be permanently programmed into the device, to ensure compatibility with lower speed "
    "programming boxes.";
inline constexpr const char* kTextIncompatibleCommand = "The requested command is not compatible with the connected device.";
inline constexpr const char* kTextCrc = "The CRC returning from the part failed.  The data may have been corrupted.";
inline constexpr const char* kTextWriteBaud = "Only baud rates 0 to 6 may be written into the device.";
inline constexpr const char* kTextInvalidMode =
    "The connected part has been set into an invalid mode.  Please return the part to Orvex.";
inline constexpr const char* kTextUsbAnalogBurn = "The ZOZ Erezoderav cannot burn to programmable analog devices.";

// hr is `expected` with an error object under the IID of IProgrammer carrying text, no source.
inline ::testing::AssertionResult IsProgrammerError(HRESULT hr, const std::string& text,
                                                    HRESULT expected = kProgrammerError) {
    // The error object is taken before hr is checked. Every call therefore consumes the pending
    // error even when it fails, and a wrong hr still prints the error's description.
    const ErrorObject e = takeErrorObject();
    // The checks run in a fixed order: code, presence, text, interface, then source. The first
    // mismatch becomes the failure message.
    if (hr != expected)
        return ::testing::AssertionFailure() << "hr 0x" << std::hex << static_cast<uint32_t>(hr) << " (" << e.description
                                             << ")";
    if (!e.present) return ::testing::AssertionFailure() << "no error object";
    if (e.description != text) return ::testing::AssertionFailure() << "text: " << e.description;
    // The error must be recorded under the IID of IProgrammer.
    if (!(e.guid == IProgrammer::iid)) return ::testing::AssertionFailure() << "not under IProgrammer";
    // Any non-empty source makes the check fail.
    if (!e.source.empty()) return ::testing::AssertionFailure() << "source: " << e.source;
    return ::testing::AssertionSuccess();
}

}  // namespace keel::testing
