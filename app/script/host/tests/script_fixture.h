// ScriptFixture: a test form with bound controls on a connected port (BoundControlFixture), a
// scripter owned by the form, and the application error sink recording what reaches it.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "vel/controls/testing/bound_fixture.h"
#include "vel/host/error_sink.h"
#include "vel/script/scripter.h"
#include "vel/script/script_interface.h"
#include "vel/text/utf.h"
#include "vel/vbscript/error.h"

namespace vel::script::testing {

class ScriptFixture : public controls::testing::BoundControlFixture {
protected:
    ScriptFixture() {
        registerScriptInterface();
        previousSink_ = host::setApplicationErrorSink([this](std::exception_ptr e) { errors.push_back(e); });
        scripter = new TRFCScripter(&form());
        scripter->setName("RFCScripter");
    }
    ~ScriptFixture() override { host::setApplicationErrorSink(previousSink_); }

    // Replaces the source; true when it compiled and ran.
    bool load(const std::string& code) { return scripter->setSource(toUtf16(code), "test.bas"); }
    // A global of the script as text ("<none>" when there is none, "<error>" when not text).
    std::string global(const std::string& name) {
        auto v = scripter->engine()->global(toUtf16(name));
        if (!v) return "<none>";
        try {
            return toUtf8(v->toString());
        } catch (const vbs::ScriptError&) {
            return "<error>";
        }
    }
    // The script errors that reached the sink.
    std::vector<vbs::ScriptError> scriptErrors() const {
        std::vector<vbs::ScriptError> out;
        for (const auto& e : errors) {
            try {
                std::rethrow_exception(e);
            } catch (const vbs::ScriptError& s) {
                out.push_back(s);
            } catch (...) {
            }
        }
        return out;
    }

    TRFCScripter* scripter = nullptr;  // owned by the form
    std::vector<std::exception_ptr> errors;

private:
    host::ApplicationErrorSink previousSink_;
};

}  // namespace vel::script::testing
