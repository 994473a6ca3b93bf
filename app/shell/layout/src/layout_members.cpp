/*
 * Registers script-visible members on a reflected class so that scripts can reach a LayoutHost:
 * three properties, a VBAHelper reference property, and a set of procedures and functions. Each
 * member is stored as a lambda that looks up the host from the reflected object through the
 * caller's hostOf function at call time and then forwards to the matching LayoutHost method,
 * converting Value arguments and results on the way. Member names and parameter lists come from
 * declaration strings parsed by MethodInfo::parse. Six of those strings also come from
 * scriptRoutineDeclarations, which other code can read. Every property added here reports isStored
 * as false.
 */
#include "vel/shell/layout_members.h"

#include "vel/script/script_interface.h"
#include "vel/shell/layout_host.h"

namespace vel::shell {

using components::ClassInfo;
using components::MethodInfo;
using components::PropInfo;
using components::PropKind;
using components::ReflectedObject;
using components::Value;

namespace {

using HostOf = std::function<LayoutHost&(ReflectedObject&)>;

// hostOf and run are copied into the invoke lambda, so they outlive this call. The host is looked
// up again on every invocation rather than once at registration.
void method(ClassInfo& cls, const HostOf& hostOf, std::string_view declaration,
            std::function<Value(LayoutHost&, std::vector<Value>&)> run) {
    MethodInfo m = MethodInfo::parse(declaration);
    m.invoke = [hostOf, run](ReflectedObject& o, std::vector<Value>& args) { return run(hostOf(o), args); };
    cls.addMethod(std::move(m));
}

// Getter and setter work on a LayoutHost and are wrapped the same way as in method(). A no-op
// setter makes the property read-only in effect.
void property(ClassInfo& cls, std::string name, PropKind kind, std::function<Value(LayoutHost&)> get,
              std::function<void(LayoutHost&, const Value&)> set, const HostOf& hostOf) {
    PropInfo p;
    p.name = std::move(name);
    p.kind = kind;
    p.get = [hostOf, get](ReflectedObject& o) { return get(hostOf(o)); };
    p.set = [hostOf, set](ReflectedObject& o, const Value& v) { set(hostOf(o), v); };
    p.isStored = [](ReflectedObject&) { return false; };
    cls.addProperty(std::move(p));
}

// args.at(0) throws std::out_of_range when a call arrives with no arguments, instead of reading
// past the end.
std::string text(const std::vector<Value>& args) { return args.at(0).toString(); }

}  // namespace

// addLayoutMembers picks these entries by position (d[0] to d[5]). Reordering or inserting here
// changes which handler each declaration is bound to.
const std::vector<std::string>& scriptRoutineDeclarations() {
    // A function-local static, built once on first use; C++11 makes that initialisation
    // thread-safe.
    static const std::vector<std::string> d = {
        "function GetVBScriptFile(Filename : String) : String;",
        "procedure VBASleep(Time : Integer);",
        "procedure ShowLimitReachedDialog;",
        "procedure ReadLevelDetector;",
        "function ComponentExists(ComponentName: String): Boolean;",
        "procedure ExtraSettingsExecute;",
    };
    return d;
}

void addLayoutMembers(ClassInfo& cls, HostOf hostOf) {
    property(
        cls, "LayoutMode", PropKind::Integer, [](LayoutHost& h) { return Value::of(h.LayoutMode()); },
        [](LayoutHost& h, const Value& v) { h.SetLayoutMode(static_cast<int32_t>(v.toInteger())); }, hostOf);
    // Writes are dropped, so scripts can read GUILayoutFileName but not change it. The same holds
    // for GUIScriptFileName below.
    property(
        cls, "GUILayoutFileName", PropKind::String, [](LayoutHost& h) { return Value::of(h.GUILayoutFileName()); },
        [](LayoutHost&, const Value&) {}, hostOf);
    property(
        cls, "GUIScriptFileName", PropKind::String, [](LayoutHost& h) { return Value::of(h.GUIScriptFileName()); },
        [](LayoutHost&, const Value&) {}, hostOf);
    {
        // Built by hand rather than with property() because a reference property also needs
        // targetClassName and the reference accessor.
        PropInfo p;
        p.name = "VBAHelper";
        p.kind = PropKind::Reference;
        p.targetClassName = "THelperModule";
        // Hands out the host's ComponentRef itself, not a copy, so the reflection layer binds
        // directly to the stored reference.
        p.reference = [hostOf](ReflectedObject& o) -> components::ComponentRef& { return hostOf(o).vbaHelperRef(); };
        p.get = [hostOf](ReflectedObject& o) {
            return Value::of(static_cast<ReflectedObject*>(hostOf(o).vbaHelperRef().get()));
        };
        p.set = [hostOf](ReflectedObject& o, const Value& v) {
            // When the Value holds no THelperModule, dynamic_cast yields nullptr and SetVBAHelper
            // receives nullptr.
            hostOf(o).SetVBAHelper(dynamic_cast<script::THelperModule*>(v.object));
        };
        p.isStored = [](ReflectedObject&) { return false; };
        cls.addProperty(std::move(p));
    }

    // Procedures return an empty Value. Only the functions below wrap a result with Value::of.
    method(cls, hostOf, "procedure LoadGUILayoutFile(FileName: String);", [](LayoutHost& h, std::vector<Value>& a) {
        h.LoadGUILayoutFile(text(a));
        return Value();
    });
    method(cls, hostOf, "procedure SaveGUILayoutFile(FileName: String);", [](LayoutHost& h, std::vector<Value>& a) {
        h.SaveGUILayoutFile(text(a));
        return Value();
    });
    method(cls, hostOf, "procedure LoadGUIScript(FileName: String);", [](LayoutHost& h, std::vector<Value>& a) {
        h.LoadGUIScript(text(a));
        return Value();
    });
    method(cls, hostOf, "procedure SaveGUIScript(FileName: String);", [](LayoutHost& h, std::vector<Value>& a) {
        h.SaveGUIScript(text(a));
        return Value();
    });
    method(cls, hostOf, "procedure PanelEQualizerDisplayStatusChanged(Value: Integer);",
           [](LayoutHost& h, std::vector<Value>& a) {
               // The script integer is narrowed to int32_t with static_cast, with no range check.
               h.PanelEQualizerDisplayStatusChanged(static_cast<int32_t>(a.at(0).toInteger()));
               return Value();
           });

    // Declarations 0 and 4 are functions returning a String and a Boolean. The rest are
    // procedures.
    const std::vector<std::string>& d = scriptRoutineDeclarations();
    method(cls, hostOf, d[0], [](LayoutHost& h, std::vector<Value>& a) { return Value::of(h.GetVBScriptFile(text(a))); });
    method(cls, hostOf, d[1], [](LayoutHost& h, std::vector<Value>& a) {
        h.VBASleep(static_cast<int32_t>(a.at(0).toInteger()));
        return Value();
    });
    method(cls, hostOf, d[2], [](LayoutHost& h, std::vector<Value>&) {
        h.ShowLimitReachedDialog();
        return Value();
    });
    method(cls, hostOf, d[3], [](LayoutHost& h, std::vector<Value>&) {
        h.ReadLevelDetector();
        return Value();
    });
    method(cls, hostOf, d[4], [](LayoutHost& h, std::vector<Value>& a) { return Value::of(h.ComponentExists(text(a))); });
    method(cls, hostOf, d[5], [](LayoutHost& h, std::vector<Value>&) {
        h.ExtraSettingsExecute();
        return Value();
    });
}

}  // namespace vel::shell
