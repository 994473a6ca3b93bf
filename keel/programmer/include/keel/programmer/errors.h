// The error convention of the programmer components: every failure leaves a COM error object
// with the IID of IProgrammer as its GUID, no source and a text of a message table, and returns
// an HRESULT (0x800405EF unless the raising code says otherwise).
#pragma once

#include <cstdint>
#include <string_view>

#include "vel/com/types.h"

namespace keel::programmer {

inline constexpr HRESULT kErrDefault = static_cast<HRESULT>(0x800405EFu);
inline constexpr HRESULT kErrRefused = static_cast<HRESULT>(0x800405F0u);
inline constexpr HRESULT kErrE8 = static_cast<HRESULT>(0x800405E8u);
inline constexpr HRESULT kErrE9 = static_cast<HRESULT>(0x800405E9u);
inline constexpr HRESULT kErrED = static_cast<HRESULT>(0x800405EDu);
inline constexpr HRESULT kErrEE = static_cast<HRESULT>(0x800405EEu);

// Rows of the engine's and controller models' message table.
enum Message : int32_t {
    kMsgNotOpened = 0,
    kMsgNotInitialized = 1,
    kMsgNotIdentified = 2,
    kMsgNoDevice = 3,
    kMsgNoController = 4,
    kMsgMemoryOutOfRange = 5,
    kMsgUnknownController = 6,
    kMsgWrongStructure = 7,
    kMsgBurnVerifyFailed = 8,
    kMsgNotSameModel = 9,
    kMsgBurnOnlyAddress = 10,
    kMsgNeedAbsoluteAddresses = 11,
    kMsgInvalidAddress = 12,
    kMsgMemoryNotValid = 13,
    kMsgBurnRegistersInvalid = 14,
    kMsgStaticModeBurn = 15,
    kMsgStaticModeSwitch = 16,
    kMsgNewDevice = 17,
    kMsgIncompatibleConfiguration = 18,
    kMsgSwitchFailed = 19,
    kMsgInstallation = 20,
    kMsgBurnBaudRate = 21,
    kMsgAnalogNotSupported = 22,
    kMsgIncompatibleCommand = 23,
    kMsgCrcFailed = 24,
    kMsgWriteBaudRate = 25,
    kMsgInvalidMode = 26,
    kMsgInvalidCommand = 27,
};

inline constexpr int32_t kMessageCount = 28;

// The text of a row (empty for a row outside the table).
std::string_view MessageText(int32_t row) noexcept;

// Installs the error object for text (UTF-8) and returns hr.
HRESULT Report(std::string_view text, HRESULT hr = kErrDefault) noexcept;
// The same with the text of a message-table row.
HRESULT Report(Message row, HRESULT hr = kErrDefault) noexcept;

}  // namespace keel::programmer
