// Error texts of the PAL and PROL layers and their reporting through the COM error object.
//
// Each library module calls SetLibraryErrorIdentity once with its class id and ProgID; every
// report then sets the thread's IErrorInfo (GUID = that class, source = the ProgID,
// description = the text) and returns the HRESULT of the text's family.
#pragma once

#include <string>
#include <string_view>

#include "vel/com/guid.h"
#include "vel/com/types.h"

namespace keel::pal {

inline constexpr HRESULT kHrValidation = MAKE_HRESULT(1, FACILITY_ITF, 0x5E8);  // configuration checks
inline constexpr HRESULT kHrGeneral = MAKE_HRESULT(1, FACILITY_ITF, 0x5E9);     // most failures
inline constexpr HRESULT kHrLookup = MAKE_HRESULT(1, FACILITY_ITF, 0x5EC);      // transducer / frequency look-ups
inline constexpr HRESULT kHrSevere = MAKE_HRESULT(1, FACILITY_ITF, 0x5F0);      // overflow, unsupported feature

// PAL table, codes 0..16.
enum class PalError : int {
    InvalidBoolean = 0,
    BetaNotPositive = 1,
    TooFewCrossoverElements = 2,
    TooFewAgcElements = 3,
    ScratchBlockMissing = 4,
    InvalidBiquadFormat = 5,
    FilterNotFound = 6,
    NotEnoughIoParameters = 7,
    MicCompensationIncompatible = 8,
    TelecoilNotCalibrated = 9,
    InvalidMicAttenuation = 10,
    InvalidLowCutType = 11,
    InvalidHighCutType = 12,
    UnsupportedFilterOrder = 13,
    UnsupportedFilterType = 14,
    NotchDepthOutOfRange = 15,
    CornerOrder = 16,
};

inline constexpr int kPalErrorCount = 17;
inline constexpr int kProlErrorCount = 53;

// PROL codes named by this framework's callers.
namespace prol {
inline constexpr int kNotInitialized = 0;
inline constexpr int kTransducerRange = 18;
inline constexpr int kInvalidPage = 22;
inline constexpr int kPageReserved = 37;
inline constexpr int kNotEnoughData = 38;
inline constexpr int kBadFrequencyIndex = 43;
}  // namespace prol

// Texts; an out-of-range code gives an empty view.
std::string_view PalErrorText(PalError code);
std::string_view ProlErrorText(int code);
// "channel 1" for index 0, "channel 2" for index 1; empty otherwise.
std::string_view ChannelName(int index);

// HRESULT family of a PROL text.
HRESULT ProlErrorHresult(int code);

// Identity of the library module the errors are reported for.
void SetLibraryErrorIdentity(const CLSID& clsid, std::string_view progId);

// Set the thread's error information and return the HRESULT.
HRESULT ReportPalError(PalError code);
HRESULT ReportProlError(int code);
HRESULT ReportProlError(int code, HRESULT hr);
// Description "<name>: <text>", e.g. "channel 2: ...".
HRESULT ReportProlErrorFor(int code, std::string_view name);
HRESULT ReportProlErrorFor(int code, std::string_view name, HRESULT hr);

}  // namespace keel::pal
