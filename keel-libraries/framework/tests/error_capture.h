// Reads (and clears) the thread's error information for assertions.
#pragma once

#include <optional>
#include <string>

#include "vel/com/errorinfo.h"

namespace keel::test {

// One IErrorInfo copied out: its GUID, plus its source and description converted to UTF-8.
struct CapturedError {
    GUID guid{};
    std::string source;
    std::string description;
};

// GetErrorInfo hands over and clears the thread's error object, so each error is read only once;
// returns nullopt when none is set or the call fails.
inline std::optional<CapturedError> TakeError() {
    vel::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return std::nullopt;
    CapturedError e;
    info->GetGUID(&e.guid);
    vel::BStr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    e.source = source.utf8();
    e.description = description.utf8();
    return e;
}

// Gives a placeholder instead of an empty string when no error is set, so an assertion mismatch
// shows why.
inline std::string TakeDescription() {
    const auto e = TakeError();
    return e ? e->description : std::string("<no error info>");
}

}  // namespace keel::test
