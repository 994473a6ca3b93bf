// TRFCScripter (the main window's RFCScripter): holds the form's script source and runs it in one
// engine per form. The engine sees the form's published members, the components the form owns
// and the form by its name (vel/script/binding.h), the registered script constants (TGraphMode)
// and MsgBox through the translator.
//
// While the scripter lives it is the event resolver of the component model: a handler named in a
// layout that is no published method of the owner runs the script routine of that name, and with
// AutoAssign an event that names no handler runs the routine <Component>_<Event without "On">
// ("btnTest_Click"). The sender comes first, then the event's values; a routine may declare fewer
// parameters (the rest are dropped), more gives error 450.
//
// Errors the script does not handle go to the application error sink as vbs::ScriptError.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vel/components/component.h"
#include "vel/vbscript/engine.h"

namespace vel::settings {
class TTranslator;
}

namespace vel::script {

class TRFCScripter : public components::Component {
    VEL_OBJECT(TRFCScripter)
public:
    explicit TRFCScripter(components::Component* owner);
    ~TRFCScripter() override;

    // ---- published
    const std::string& language() const { return language_; }
    void setLanguage(std::string language) { language_ = std::move(language); }
    bool autoAssign() const { return autoAssign_; }
    void setAutoAssign(bool on) { autoAssign_ = on; }
    components::ComponentRef& langCompRef() { return langComp_; }
    components::ComponentRef& inspectorRef() { return inspector_; }

    // ---- the script
    // The form whose scripts this scripter runs: its owner.
    components::Component* form() const { return owner(); }
    const std::u16string& source() const { return source_; }
    // Makes text the source and starts a new engine for the form: the code is compiled and its
    // top-level statements run once. A compile error keeps the text as the source, goes to the
    // error sink and runs nothing; false then (and after an unhandled run-time error).
    bool setSource(std::u16string text, std::string sourceName);
    // Runs code in the form's global scope (ExecuteGlobal); errors go to the sink. False after an
    // error.
    bool executeGlobal(const std::u16string& code);
    bool hasRoutine(std::u16string_view name) const;
    // Calls a routine with the given values; errors go to the sink (false then).
    bool call(std::u16string_view name, std::vector<vbs::Variant> args);
    // The engine of the form (null before the first source).
    vbs::Engine* engine() const { return engine_.get(); }

    // MsgBox goes through this translator's ShowMessageBox (an empty one by default); the form
    // sets it again whenever it replaces its translator.
    void setTranslator(const settings::TTranslator* translator);

private:
    // The event resolvers.
    bool runNamed(components::Component& sender, std::string_view handler, std::vector<components::Value>& args);
    bool runAutomatic(components::Component& sender, std::string_view event, std::vector<components::Value>* args);
    bool belongsToForm(const components::Component& c) const;
    bool runRoutine(const std::u16string& name, std::vector<components::Value>& args);
    void report(const std::exception_ptr& error);
    std::shared_ptr<vbs::Engine> newEngine();

    std::string language_ = "VBScript";
    bool autoAssign_ = true;
    components::ComponentRef langComp_;
    components::ComponentRef inspector_;
    std::u16string source_;
    std::shared_ptr<vbs::Engine> engine_;
    // Shared with the engines' MsgBox, so that an engine still running after the scripter is
    // freed finds no dangling translator.
    struct MessageBoxContext {
        const settings::TTranslator* translator = nullptr;
    };
    std::shared_ptr<MessageBoxContext> context_;
};

// "OnClick" -> "btnTest_Click" for a component named btnTest.
std::u16string automaticRoutineName(const components::Component& sender, std::string_view event);

}  // namespace vel::script
