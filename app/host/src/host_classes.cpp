// The reflection tables of the host component, the controller port, the parameter updater and
// the script list.
#include <mutex>

#include "vel/host/port.h"
#include "vel/host/provider.h"
#include "vel/text/utf.h"

namespace vel::host {

using components::Component;
using components::Value;

namespace {

// at() raises std::out_of_range when the script passed fewer arguments than the declared signature
// needs.
std::u16string arg16(const std::vector<Value>& args, size_t i) { return toUtf16(args.at(i).toString()); }

}  // namespace

void registerHostClasses() {
    // std::call_once keeps the class tables from being registered twice, even when several threads
    // call this function.
    static std::once_flag once;
    std::call_once(once, [] {
        // The provider's three flags default to false; the SessionType names are listed in order
        // together with the provider's getter and setter, and SE_Binaural_RightWeak is the
        // default.
        VEL_CLASS(TVelControllerProvider, Component)
            .prop("Simulation", &TVelControllerProvider::simulation, &TVelControllerProvider::setSimulation, false)
            .prop("ImmediateWrite", &TVelControllerProvider::immediateWrite, &TVelControllerProvider::setImmediateWrite,
                  false)
            .prop("CanIgnoreOutputLimit", &TVelControllerProvider::canIgnoreOutputLimit,
                  &TVelControllerProvider::setCanIgnoreOutputLimit, false)
            .enumeration("SessionType",
                         {"SE_Monaural_Left", "SE_Monaural_Right", "SE_Binaural_LeftWeak", "SE_Binaural_RightWeak"},
                         &TVelControllerProvider::sessionType, &TVelControllerProvider::setSessionType,
                         SE_Binaural_RightWeak)
            .notStored()
            .events({"OnQuitApplication", "OnGetApplicationHandle", "OnDSPStatus", "OnNewSession",
                     "OnSearchTranslation", "OnShowProgressWindow", "OnReceiverChangedGUI", "OnTranslateForm",
                     "OnDetectDisconnection"});

        VEL_CLASS(TVBADynList, components::Persistent)
            .method("procedure AddItem(Value : Double);",
                    [](TVBADynList& l, std::vector<Value>& a) {
                        l.AddItem(a.at(0).toFloat());
                        return Value();
                    })
            .method("function Item(Index : Integer) : Double;",
                    [](TVBADynList& l, std::vector<Value>& a) {
                        // The script's integer is narrowed to int32_t; an index outside the list
                        // yields 0 rather than an error.
                        return Value::of(l.Item(static_cast<int32_t>(a.at(0).toInteger())));
                    })
            .method("function Count: Integer;", [](TVBADynList& l, std::vector<Value>&) { return Value::of(l.Count()); })
            // The script's references own a list a method returned: Free only ends its use, and
            // the last reference destroys it (vel/script/binding.h).
            .method("procedure Free;", [](TVBADynList&, std::vector<Value>&) { return Value(); });

        VEL_CLASS(TVelControllerPort, Component)
            .prop(
                "ProductIdentifer", [](TVelControllerPort& p) { return toUtf8(p.ProductIdentifer()); },
                [](TVelControllerPort&, const std::string&) {})
            .notStored()
            .ref<TVelControllerProvider>("Provider", &TVelControllerPort::providerRef)
            .event("OnAfterUpdateControls")
            .method("function GetParameterValues(Parametername: string): Integer;",
                    [](TVelControllerPort& p, std::vector<Value>& a) { return Value::of(p.GetParameterValues(arg16(a, 0))); })
            .method("procedure SetParameterValues(Parametername: string; const Value: Integer);",
                    [](TVelControllerPort& p, std::vector<Value>& a) {
                        p.SetParameterValues(arg16(a, 0), static_cast<int32_t>(a.at(1).toInteger()));
                        return Value();
                    })
            .method("procedure UpdateAllChildComponents;",
                    [](TVelControllerPort& p, std::vector<Value>&) {
                        p.UpdateAllChildComponents();
                        return Value();
                    })
            .method("function GetFrequencyResponse(dbLevel, Frequency: Double): Double;",
                    [](TVelControllerPort& p, std::vector<Value>& a) {
                        return Value::of(p.GetFrequencyResponse(a.at(0).toFloat(), a.at(1).toFloat()));
                    })
            // A new list for the caller, who owns it.
            .method("function ParameterRealValueList(Parametername: string): TVBADynList;",
                    [](TVelControllerPort& p, std::vector<Value>& a) {
                        // release() takes the list out of the unique_ptr, so the returned script
                        // value is its only holder.
                        return Value::of(static_cast<components::ReflectedObject*>(
                            p.ParameterRealValueList(arg16(a, 0)).release()));
                    })
            .method("function RealValueToIndex(Parametername: String; RealValue : Double) : Integer;",
                    [](TVelControllerPort& p, std::vector<Value>& a) {
                        return Value::of(p.RealValueToIndex(arg16(a, 0), a.at(1).toFloat()));
                    })
            .method("procedure WriteCurrentMemory;",
                    [](TVelControllerPort& p, std::vector<Value>&) {
                        p.WriteCurrentMemory();
                        return Value();
                    })
            .method("function FastModifyString(Modify: string): Boolean;",
                    [](TVelControllerPort& p, std::vector<Value>& a) {
                        // The script string is passed on as UTF-8; the port splits and parses it
                        // itself.
                        return Value::of(p.FastModifyString(a.at(0).toString()));
                    })
            .method("function Lys1CalcVCLevel: Double;",
                    [](TVelControllerPort& p, std::vector<Value>&) { return Value::of(p.Lys1CalcVCLevel()); })
            .method("procedure Test;",
                    [](TVelControllerPort& p, std::vector<Value>&) {
                        p.Test();
                        return Value();
                    })
            .method("function ParamNamesAsCSV: String;",
                    [](TVelControllerPort& p, std::vector<Value>&) { return Value::of(p.ParamNamesAsCSV()); })
            .method("function ReadVCLevel: Double;",
                    [](TVelControllerPort& p, std::vector<Value>&) { return Value::of(p.ReadVCLevel()); });

        // The updater exposes only its port reference, and assigning it binds the updater to that
        // port.
        VEL_CLASS(TDSP_ParameterUpdater, Component).ref<TVelControllerPort>("ControllerPort", &TDSP_ParameterUpdater::portRef);
    });
}

}  // namespace vel::host
