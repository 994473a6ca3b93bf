// The application error sink: errors that cannot propagate out of an event handler (Qt's event
// loop must not be unwound) end here. By default it shows an error box with the error's text;
// the main window installs its own.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace vel::host {

using ApplicationErrorSink = std::function<void(std::exception_ptr)>;

// Installs a sink (empty: the default); returns the previous one.
ApplicationErrorSink setApplicationErrorSink(ApplicationErrorSink sink);
// Hands an error to the sink; never throws.
void reportApplicationError(std::exception_ptr error) noexcept;
// The error's text ("Unknown error" for anything that is not a std::exception).
std::string errorText(std::exception_ptr error);

}  // namespace vel::host
