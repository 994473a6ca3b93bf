// The window's handlers of the designer.
#include <QApplication>
#include <QWidget>

#include "vel/controls/diagram.h"
#include "vel/host/port.h"
#include "vel/settings/translator.h"
#include "vel/shell/designer.h"
#include "vel/shell/layout_host.h"
#include "vel/text/format.h"

namespace vel::shell {

using components::Component;
using components::TControl;
using components::Value;

namespace {

// Binds a placed control to the port through its published port property: always, or only when
// it has none yet. True when it was bound.
bool bindTo(Component& c, host::TVelControllerPort& port, const char* property, bool always) {
    const components::PropInfo* p = c.classInfo().findProperty(property);
    if (!p || p->kind != components::PropKind::Reference || !p->get || !p->set) return false;
    if (!always && p->get(c).object) return false;
    p->set(c, Value::of(static_cast<components::ReflectedObject*>(&port)));
    return true;
}

}  // namespace

void LayoutHost::installDesignerHandlers() {
    TRFDesigner& d = designer();
    d.OnChange = [this](TRFDesigner& designer) {
        Component* c = designer.selection();
        std::string caption;
        if (auto* control = dynamic_cast<TControl*>(c))
            caption = Format("Name: %s; Class: %s; Left: %d; Top: %d; Width: %d; Height: %d", control->name(),
                             control->className(), control->left(), control->top(), control->width(), control->height());
        else if (c)
            caption = Format("Name: %s; Class: %s", c->name(), c->className());
        else
            caption = "[no selected controls]";
        form_.setCaption(caption);
    };
    d.OnComponentEditable = [](Component& c) { return c.name() != "RFCScripter" && c.name() != "VBLang"; };
    d.OnControlDblClick = [this](Component& c) {
        site_.translator().ShowMessageBox("Double-click on " + c.name(), 4, settings::mbOK);
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    };
    d.OnAddControl = [this](Component& c) {
        if (!dynamic_cast<TControl*>(&c)) {
            auto ref = std::make_unique<components::ComponentRef>();
            ref->set(&c);
            loaded_.push_back(std::move(ref));
        }
        host::TVelControllerPort* p = port();
        if (!p) return;
        const std::string cls = c.className();
        bool bound = false;
        if (cls == "TVelDiagramm")
            bound = bindTo(c, *p, "ConrollerPort", false);
        else if (cls == "TDSPSlider" || cls == "TDSP_MuteButton")
            bound = bindTo(c, *p, "ControllerPort", true);
        else if (cls == "TDSPCheckbox" || cls == "TDSPRadioButton" || cls == "TDSPAdvancedModeButton" ||
                 cls == "TVelProgrammingModeBox" || cls == "TDSP_Chart")
            bound = bindTo(c, *p, "ControllerPort", false);
        if (bound) p->UpdateAllChildComponents();
    };
}

}  // namespace vel::shell
