/*
 * Connects a script engine to a form's components and serves their events. Building a scripter
 * makes it the active one and installs two static resolvers on Component. runNamed runs the
 * handler named in the layout, and runAutomatic (AutoAssign) runs a routine named Sender_Event;
 * both go through runRoutine, which passes as many arguments as the routine declares. setSource
 * builds a new engine every time, so routines and globals from an earlier source are gone even if
 * the new source fails to compile. Script errors never escape: report sends them to the
 * application error sink.
 */
#include "vel/script/scripter.h"

#include "vel/host/error_sink.h"
#include "vel/script/binding.h"
#include "vel/script/script_interface.h"
#include "vel/settings/translator.h"
#include "vel/text/strings.h"
#include "vel/text/utf.h"

namespace vel::script {

using components::Component;
using components::Value;

namespace {

// The scripter that serves the component model's events: the one created last.
TRFCScripter*& activeScripter() {
    // Only one scripter serves events at a time. A newer scripter takes over, and after that an
    // older one receives no events.
    static TRFCScripter* active = nullptr;
    return active;
}

// The MsgBox handler uses this when no translator is set, or after the scripter that owned the
// context has been destroyed.
const settings::TTranslator& emptyTranslator() {
    static const settings::TTranslator t{settings::TTranslator::Empty{}};
    return t;
}

// MsgBox's buttons value: the icon to the box kind, the button group to the button set.
int32_t boxKind(int32_t buttons) {
    // Example: vbCritical + vbYesNo is 20. 20 & 0x70 gives 16, so kind 1, and 20 & 0x0F gives 4,
    // so Yes|No. A value with no listed icon, such as vbYesNoCancel alone, gets kind 4.
    switch (buttons & 0x70) {
    case 16: return 1;  // vbCritical: error
    case 48: return 0;  // vbExclamation: warning
    case 64: return 2;  // vbInformation
    case 32: return 3;  // vbQuestion: confirmation
    default: return 4;
    }
}

uint32_t buttonSet(int32_t buttons) {
    using namespace settings;
    // The low four bits pick the button group. 0 (vbOKOnly) and any value above 5 fall back to OK
    // alone.
    switch (buttons & 0x0F) {
    case 1: return mbOK | mbCancel;
    case 2: return mbAbort | mbRetry | mbIgnore;
    case 3: return mbYes | mbNo | mbCancel;
    case 4: return mbYes | mbNo;
    case 5: return mbRetry | mbCancel;
    default: return mbOK;
    }
}

}  // namespace

std::u16string automaticRoutineName(const Component& sender, std::string_view event) {
    std::string_view e = event;
    // A leading "On" in any letter case is dropped only when something follows it. For a sender
    // named btnTest, OnClick gives btnTest_Click, but an event named just On stays On.
    if (e.size() > 2 && (e[0] == 'O' || e[0] == 'o') && (e[1] == 'n' || e[1] == 'N')) e.remove_prefix(2);
    return toUtf16(sender.name() + "_" + std::string(e));
}

// context_ is shared, so engines made here can outlive the scripter and still learn it is gone,
// because they see a null translator.
TRFCScripter::TRFCScripter(Component* owner) : Component(owner), context_(std::make_shared<MessageBoxContext>()) {
    // The resolvers are static on Component and capture nothing. They reach the scripter through
    // activeScripter, so with no active scripter every event stays unhandled.
    activeScripter() = this;
    Component::setEventResolver([](Component& sender, std::string_view handler, std::vector<Value>& args) {
        TRFCScripter* s = activeScripter();
        return s && s->runNamed(sender, handler, args);
    });
    Component::setAutoEventResolver([](Component& sender, std::string_view event, std::vector<Value>* args) {
        TRFCScripter* s = activeScripter();
        return s && s->runAutomatic(sender, event, args);
    });
}

TRFCScripter::~TRFCScripter() {
    // Engines may still hold this context through their MsgBox handler. Clearing the pointer makes
    // an engine that outlives the scripter fall back to the empty translator.
    context_->translator = nullptr;
    // Only the active scripter removes the resolvers. Destroying an older one leaves the newest
    // one serving events.
    if (activeScripter() == this) {
        activeScripter() = nullptr;
        Component::setEventResolver({});
        Component::setAutoEventResolver({});
    }
}

std::shared_ptr<vbs::Engine> TRFCScripter::newEngine() {
    auto engine = std::make_shared<vbs::Engine>();
    // Names the script does not declare are looked up on the form and its components. Without a
    // form the engine has no host.
    if (form()) engine->setHost(bindFormScope(*form()));
    // Each element of a script type becomes a Long constant equal to its position. For TGraphMode
    // that gives GM_Frequency_Output 0, GM_Frequency_Gain 1 and GM_Input_Output 2.
    for (const ScriptType& type : scriptTypes())
        for (size_t i = 0; i < type.elements.size(); ++i)
            engine->addConstant(toUtf16(type.elements[i]), vbs::Variant::lng(static_cast<int32_t>(i)));
    // The title argument is ignored. The handler holds the shared context rather than this, so
    // each call reads whichever translator is current.
    engine->setMessageBox([context = context_](const std::u16string& prompt, int32_t buttons, const std::u16string&) {
        const settings::TTranslator& t = context->translator ? *context->translator : emptyTranslator();
        const int32_t answer = t.ShowMessageBox(toUtf8(prompt), boxKind(buttons), buttonSet(buttons));
        // A zero answer from the translator reaches the script as idCancel.
        return answer == 0 ? int32_t{settings::idCancel} : answer;
    });
    return engine;
}

void TRFCScripter::setTranslator(const settings::TTranslator* translator) { context_->translator = translator; }

void TRFCScripter::report(const std::exception_ptr& error) { host::reportApplicationError(error); }

// Returns false after reporting a compile error or an unhandled run-time error.
bool TRFCScripter::setSource(std::u16string text, std::string sourceName) {
    // The text and the fresh engine are stored before compiling. A failing source is therefore
    // still returned by source(), and it leaves an engine with no routines, so earlier handlers
    // stop running.
    source_ = std::move(text);
    // The local shared_ptr keeps this engine alive through addCode, even if engine_ is replaced
    // while the code runs.
    std::shared_ptr<vbs::Engine> engine = newEngine();
    engine_ = engine;
    std::shared_ptr<const vbs::Program> program;
    try {
        program = vbs::Engine::compile(source_, std::move(sourceName));
        engine->addCode(program);
    } catch (...) {
        report(std::current_exception());
        return false;
    }
    return true;
}

bool TRFCScripter::executeGlobal(const std::u16string& code) {
    // With no source yet, the code runs in a new empty engine, which then stays as engine_.
    if (!engine_) engine_ = newEngine();
    std::shared_ptr<vbs::Engine> engine = engine_;
    try {
        // The code is compiled and run in the global scope, so its variables and routines join
        // those of the current source.
        engine->addCode(code, "ExecuteGlobal");
    } catch (...) {
        report(std::current_exception());
        return false;
    }
    return true;
}

bool TRFCScripter::hasRoutine(std::u16string_view name) const { return engine_ && engine_->hasRoutine(name); }

bool TRFCScripter::call(std::u16string_view name, std::vector<vbs::Variant> args) {
    std::shared_ptr<vbs::Engine> engine = engine_;
    if (!engine) return false;
    try {
        engine->call(name, std::move(args));
    } catch (...) {
        report(std::current_exception());
        return false;
    }
    return true;
}

bool TRFCScripter::belongsToForm(const Component& c) const {
    // Walks the owner chain starting at the component itself. Returns true for the form and
    // anything it owns directly or indirectly, and false for everything when there is no form.
    for (const Component* p = &c; p; p = p->owner())
        if (p == form()) return true;
    return false;
}

// Returns true even after an error, so the caller treats the event as handled either way.
bool TRFCScripter::runRoutine(const std::u16string& name, std::vector<Value>& args) {
    std::shared_ptr<vbs::Engine> engine = engine_;
    // A name that parameterCount does not know counts as taking no arguments. Callers check
    // hasRoutine first.
    const size_t declared = engine->parameterCount(name).value_or(0);
    // If the routine declares more parameters than there are values, error 450 is reported and
    // nothing runs. Example: Sub X(Sender, A, B, C) for an event carrying Sender and one value has
    // 4 > 2.
    if (declared > args.size()) {
        report(std::make_exception_ptr(vbs::ScriptError::of(vbs::err::WrongArgumentCount, toUtf8(name))));
        return true;
    }
    std::vector<vbs::Variant> values;
    // Extra values are dropped: only the first `declared` are converted. Sub X(Sender) therefore
    // gets just the sender of a two-value event.
    for (size_t i = 0; i < declared; ++i) values.push_back(toVariant(args[i]));
    try {
        engine->call(name, std::move(values));
    } catch (...) {
        report(std::current_exception());
    }
    return true;
}

bool TRFCScripter::runNamed(Component& sender, std::string_view handler, std::vector<Value>& args) {
    // An unknown handler name, or a component outside the form, returns false, so the event is not
    // handled here.
    if (!engine_ || !belongsToForm(sender)) return false;
    const std::u16string name = toUtf16(handler);
    if (!engine_->hasRoutine(name)) return false;
    return runRoutine(name, args);
}

bool TRFCScripter::runAutomatic(Component& sender, std::string_view event, std::vector<Value>* args) {
    // AutoAssign needs a named component, because the routine name starts with the component's
    // name.
    if (!autoAssign_ || !engine_ || sender.name().empty() || !belongsToForm(sender)) return false;
    const std::u16string name = automaticRoutineName(sender, event);
    if (!engine_->hasRoutine(name)) return false;
    // A null args only asks whether a routine would run; nothing is called.
    if (!args) return true;
    return runRoutine(name, *args);
}

}  // namespace vel::script
