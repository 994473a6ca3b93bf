/*
 * Holds the message texts of the PAL and PROL error codes and reports them as COM error
 * information. Each report reads the library CLSID and ProgID set by SetLibraryErrorIdentity under
 * a mutex. It then sets the error info through vel::setErrorInfo and returns the given HRESULT, so
 * callers can return the call directly. PAL errors always use kHrGeneral; PROL codes get an
 * HRESULT from ProlErrorHresult unless the caller passes one.
 */
#include "keel/pal/pal_errors.h"

#include <array>
#include <mutex>

#include "vel/com/errorinfo.h"

namespace keel::pal {
namespace {

// Indexed by PalError value, so its order must match the enum.
constexpr std::array<std::string_view, kPalErrorCount> kPalTexts = {
    "Invalid boolean value. [PAL]",
    "The value for beta must be greater than 0. [PAL]",
    "Too few crossover elements. [PAL]",
    "Too few AGC elements. [PAL]",
    "Scratch block missing in platform config. [PAL]",
    "Invalid biquad format. [PAL]",
    "Filter not found. [PAL]",
    "Not enough I/O parameters were specified. [PAL]",
    "The mic compensation filter is not compatible with the current version of Tindra. [PAL]",
    "The telecoil has not been calibrated and hence cannot be used. [PAL]",
    "The mic attenuation can only be 0, -6, or -12 dB. [PAL]",
    "Invalid low cut filter type. [PAL]",
    "Invalid high cut filter type. [PAL]",
    "Unsupported filter order. [PAL]",
    "Unsupported filter type. [PAL]",
    "The notch depth must be between -30 dB and 30 dB. [PAL]",
    "The low frequency corner cannot be higher than the high frequency corner. [PAL]",
};

// Used exactly as issued, double and missing blanks included.
constexpr std::array<std::string_view, kProlErrorCount> kProlTexts = {
    "The PROL must be initialized before that method may be used. [PROL]",
    "Invalid boolean value. [PROL]",
    "Too many biquads. [PROL]",
    "Not enough biquads. [PROL]",
    "Invalid biquad format. [PROL]",
    "Too few crossover elements. [PROL]",
    "Too few AGC elements. [PROL]",
    "Filter not found. [PROL]",
    "The compression ratio must be greater than 1. [PROL]",
    "The low level gain must be less than 42 dB and greater than the high level gain. [PROL]",
    "The high level gain must be less than 42 dB. [PROL]",
    "The I/O curve has been configured in an invalid way. [PROL]",
    "The lower threshold is too low.  It must be higher than approximately -100 dBV or 30 dBSPL. [PROL]",
    "The upper threshold must be greater than the lower threshold. [PROL]",
    "The wideband gain values must be less than 30 dB. [PROL]",
    "The internal volume control level must be less than 0 dB. [PROL]",
    "Invalid shift value. [PROL]",
    "The channel number must be between 0 and 3. [PROL]",
    "The frequency specified was out of the range of one of the transducer look-up tables. [PROL]",
    "The crossover frequencies must be at least 200 Hz apart. [PROL]",
    "The release time must be greater than the attack time. [PROL]",
    "There is not enough scratch space available in the specified page. [PROL]",
    "An invalid page number was specified. [PROL]",
    "The PAL tried to use more scratch space than was allocated. [PROL]",
    "Invalid scratch memory type. [PROL]",
    "The notch depth must be between 2 dB and 30 dB. [PROL]",
    "Filter failed stability check. [PROL]",
    "Filter has coefficients that are out of range (-2, 2). [PROL]",
    "HRX block not found. [PROL]",
    "HRX block not needed. [PROL]",
    "Redundant HRX block. [PROL]",
    "Invalid block name. [PROL]",
    "The HRX thresholds must be in the range 0-15. [PROL]",
    "Bad graph number. [PROL]",
    "Complex input signals are not supported by this library. [PROL]",
    "Error accessing file. [PROL]",
    "The incorrect number of bits was read. [PROL]",
    "That page is reserved. [PROL]",
    "Not enough data was supplied. [PROL]",
    "Invalid use of fScratch (refer to IProductWithUtilities). [PROL]",
    "There is insufficient scratch space available. [PROL]",
    "Scratch space must be initialized with InitScratch before it can be used. [PROL]",
    "The notch CF2 parameter must be greater than CF1.  [PROL]",
    "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [PROL]",
    "The lower threshold must be greater than the squelch threshold. [PROL]",
    "An invalid parameter ID was specified.  [PROL]",
    "The minimum tone generator frequency is 62.5 Hz.  [PROL]",
    "An overflow error occurred when calculating a lookup table.  [PROL]",
    "An unrecoverable configuration problem occurred.  [PROL]",
    "The allocated scratch size must be a number that is a multiple of 32. [PROL]",
    "Disabling/enabling the lowbat feature is not supported for this library. [PROL]",
    "The passed array has invalid dimensions.[PROL]",
    "The number of memories must be an integer between 1 and 4. [PROL]",
};

// Names that ChannelName hands out for use as a prefix in ReportProlErrorFor.
constexpr std::array<std::string_view, 2> kChannelNames = {"channel 1", "channel 2"};

// Identity shared by all reports. lock guards both fields against a concurrent
// SetLibraryErrorIdentity.
struct Identity {
    std::mutex lock;
    GUID clsid{};
    std::string progId;
};

Identity& identity() {
    // Function-local static, built on first use.
    static Identity id;
    return id;
}

// Copies the identity under the lock and calls setErrorInfo after releasing it, so the mutex is
// not held during that call.
HRESULT report(std::string_view description, HRESULT hr) {
    GUID clsid;
    std::string progId;
    {
        Identity& id = identity();
        std::lock_guard<std::mutex> guard(id.lock);
        clsid = id.clsid;
        progId = id.progId;
    }
    vel::setErrorInfo(clsid, progId, description);
    return hr;
}

}  // namespace

// An out-of-range code gives an empty text, which report passes on as it is.
std::string_view PalErrorText(PalError code) {
    const int i = static_cast<int>(code);
    return (i >= 0 && i < kPalErrorCount) ? kPalTexts[i] : std::string_view{};
}

std::string_view ProlErrorText(int code) {
    return (code >= 0 && code < kProlErrorCount) ? kProlTexts[code] : std::string_view{};
}

std::string_view ChannelName(int index) {
    return (index >= 0 && index < 2) ? kChannelNames[index] : std::string_view{};
}

// Codes 8–15, 26, 27, 32 and 44 (gain, threshold, ratio, volume and coefficient rules) map to
// kHrValidation. Codes 18 and 43 (frequency look-ups) map to kHrLookup, and 47, 48, 50 and 52 map
// to kHrSevere. Any other code, such as 16 (invalid shift), gives kHrGeneral.
HRESULT ProlErrorHresult(int code) {
    switch (code) {
        case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
        case 26: case 27: case 32: case 44:
            return kHrValidation;
        case 18: case 43:
            return kHrLookup;
        case 47: case 48: case 50: case 52:
            return kHrSevere;
        default:
            return kHrGeneral;
    }
}

// Applies to reports made after it returns. The ProgID is copied into owned storage, so the
// caller's view need not outlive the call.
void SetLibraryErrorIdentity(const CLSID& clsid, std::string_view progId) {
    Identity& id = identity();
    std::lock_guard<std::mutex> guard(id.lock);
    id.clsid = clsid;
    id.progId = std::string(progId);
}

HRESULT ReportPalError(PalError code) { return report(PalErrorText(code), kHrGeneral); }

// The code-only overloads choose the HRESULT with ProlErrorHresult; the overloads taking an
// HRESULT let the caller override it.
HRESULT ReportProlError(int code) { return ReportProlError(code, ProlErrorHresult(code)); }

HRESULT ReportProlError(int code, HRESULT hr) { return report(ProlErrorText(code), hr); }

HRESULT ReportProlErrorFor(int code, std::string_view name) {
    return ReportProlErrorFor(code, name, ProlErrorHresult(code));
}

// The message reads "<name>: <text>", for example "channel 1: Invalid shift value. [PROL]" for
// code 16.
HRESULT ReportProlErrorFor(int code, std::string_view name, HRESULT hr) {
    std::string text(name);
    text += ": ";
    text += ProlErrorText(code);
    return report(text, hr);
}

}  // namespace keel::pal
