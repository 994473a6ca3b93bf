/*
 * Routes application errors to an installed sink, or to an error message box when no sink is set.
 * The sink lives in a function-local static; setApplicationErrorSink swaps it and returns the
 * previous one, so a caller can put that back later. errorText turns any held exception into
 * display text.
 */
#include "vel/host/error_sink.h"

#include <stdexcept>

#include "vel/settings/message_box.h"

namespace vel::host {

namespace {

ApplicationErrorSink& installedSink() {
    static ApplicationErrorSink sink;
    return sink;
}

void showErrorBox(std::exception_ptr error) {
    settings::MessageBoxRequest request;
    request.text = errorText(error);
    request.caption = "Error";
    request.icon = settings::MessageIcon::Error;
    request.buttons = settings::ButtonGroup::OK;
    settings::MessageBoxPresenter::current().show(request);
}

}  // namespace

ApplicationErrorSink setApplicationErrorSink(ApplicationErrorSink sink) {
    ApplicationErrorSink previous = std::move(installedSink());
    installedSink() = std::move(sink);
    return previous;
}

void reportApplicationError(std::exception_ptr error) noexcept {
    try {
        // An empty sink falls back to the message box.
        if (installedSink())
            installedSink()(error);
        else
            showErrorBox(error);
    } catch (...) {
        // An error while reporting an error is dropped.
    }
}

std::string errorText(std::exception_ptr error) {
    try {
        // A null pointer and an exception not derived from std::exception both end in "Unknown
        // error".
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown error";
}

}  // namespace vel::host
