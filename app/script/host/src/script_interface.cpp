/*
 * Registers the script-visible metadata once per process: published properties and methods go into
 * class tables and the ClassRegistry, and script types go into a static list. routine parses a
 * declaration text into a MethodInfo and attaches a typed callback that casts the reflected object
 * to its class. registerScriptInterface runs every registration under a single call_once, so
 * repeated calls add nothing twice. TDataModule is declared before THelperModule is placed under
 * it, and TGraphMode is pushed before the converter routine that returns it.
 */
#include "vel/script/script_interface.h"

#include <mutex>

#include "vel/controls/bound_classes.h"
#include "vel/controls/diagram_geometry.h"
#include "vel/controls/dsp_tables.h"
#include "vel/host/provider.h"
#include "vel/script/scripter.h"
#include "vel/vbscript/error.h"

namespace vel::script {

using components::ClassInfo;
using components::Component;
using components::MethodInfo;
using components::TStrings;
using components::Value;

namespace {

// A function-local static, so scriptTypes() returns an empty list before registration.
std::vector<ScriptType>& types() {
    static std::vector<ScriptType> t;
    return t;
}

// A routine of a class by its declaration text.
template <typename Cls>
void routine(std::string_view declaration, std::function<Value(Cls&, std::vector<Value>&)> run) {
    MethodInfo m = MethodInfo::parse(declaration);
    // dynamic_cast to a reference throws std::bad_cast if the object is not a Cls.
    m.invoke = [run](components::ReflectedObject& o, std::vector<Value>& args) {
        return run(dynamic_cast<Cls&>(o), args);
    };
    Cls::staticClass().addMethod(std::move(m));
}

// Both table classes pass their objects to this one function as a BandTable, so StepUp and
// StepDown behave the same for each.
Value stepUp(controls::BandTable& t, std::vector<Value>&) {
    t.StepUp();
    return Value();
}

Value stepDown(controls::BandTable& t, std::vector<Value>&) {
    t.StepDown();
    return Value();
}

void stringListMembers() {
    routine<TStrings>("function Add(const S: string): Integer;", [](TStrings& s, std::vector<Value>& a) {
        s.add(a.at(0).toString());
        // Returns the new line's index: 0 after adding to an empty list.
        return Value::of(static_cast<int32_t>(s.count() - 1));
    });
    routine<TStrings>("procedure Clear;", [](TStrings& s, std::vector<Value>&) {
        s.clear();
        return Value();
    });
    routine<TStrings>("function Count: Integer;",
                      [](TStrings& s, std::vector<Value>&) { return Value::of(static_cast<int32_t>(s.count())); });
    routine<TStrings>("function Strings(Index: Integer): string;", [](TStrings& s, std::vector<Value>& a) {
        const int64_t i = a.at(0).toInteger();
        // Negative and past-the-end indexes both give SubscriptOutOfRange; the argument count has
        // already been checked against the declaration.
        if (i < 0 || static_cast<size_t>(i) >= s.count()) throw vbs::ScriptError::of(vbs::err::SubscriptOutOfRange);
        return Value::of(s.lines()[static_cast<size_t>(i)]);
    });
    components::PropInfo text;
    text.name = "Text";
    text.kind = components::PropKind::String;
    text.get = [](components::ReflectedObject& o) { return Value::of(dynamic_cast<TStrings&>(o).text()); };
    text.set = [](components::ReflectedObject& o, const Value& v) { dynamic_cast<TStrings&>(o).setText(v.toString()); };
    // Text reports itself as not stored, so streaming never writes it.
    text.isStored = [](components::ReflectedObject&) { return false; };
    TStrings::staticClass().addProperty(std::move(text));
}

}  // namespace

const std::vector<ScriptType>& scriptTypes() { return types(); }

void registerScriptInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        controls::registerBoundControlClasses();
        components::ClassRegistry::instance().abstractClass("TDataModule", "TComponent");

        VEL_CLASS(TRFCScripter, Component)
            .prop("Language", &TRFCScripter::language, &TRFCScripter::setLanguage, "VBScript")
            .prop("AutoAssign", &TRFCScripter::autoAssign, &TRFCScripter::setAutoAssign, true)
            .ref("LangComp", "TVBLang", &TRFCScripter::langCompRef)
            .ref("Inspector", "TRFCInspector", &TRFCScripter::inspectorRef);
        VEL_CLASS_UNDER(THelperModule, "TDataModule");

        // In registration order: the type, then the routines class by class.
        types().push_back({"TGraphMode", 1, {"GM_Frequency_Output", "GM_Frequency_Gain", "GM_Input_Output"}});
        VEL_CLASS(TVBATypeConverter, Component)
            .method("function IntToGraphMode(Mode: Integer): TGraphMode;", [](TVBATypeConverter&, std::vector<Value>& a) {
                // The integer goes through controls::IntToGraphMode and comes back as its ordinal.
                return Value::of(static_cast<int32_t>(controls::IntToGraphMode(static_cast<int32_t>(a.at(0).toInteger()))));
            });
        // TMainform's routines come with the layout members; TVBADynList and TVelControllerPort
        // have theirs from the host's tables.
        host::registerHostClasses();
        routine<controls::TDSP_GainTable>("procedure StepUp;", stepUp);
        routine<controls::TDSP_GainTable>("procedure StepDown;", stepDown);
        routine<controls::TDSP_CompressionTable>("procedure StepUp;", stepUp);
        routine<controls::TDSP_CompressionTable>("procedure StepDown;", stepDown);

        stringListMembers();
    });
}

}  // namespace vel::script
