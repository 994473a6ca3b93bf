// The walks over the workspace that loading and scripts need.
#include <QCoreApplication>
#include <QWidget>

#include "vel/controls/diagram.h"
#include "vel/controls/slider.h"
#include "vel/shell/designer.h"
#include "vel/shell/layout_host.h"

namespace vel::shell {

using components::Component;
using components::TControl;

namespace {

// Only controls that pass this check are descended into. Children of other kinds of container are
// not searched.
bool isCustomControl(const TControl& c) { return c.isA("TCustomControl"); }

// Depth-first search by name at any nesting depth through custom controls. The parent itself is
// never compared.
bool containsControl(const TControl& parent, const std::string& name) {
    for (const TControl* c : parent.controls()) {
        if (c->name() == name) return true;
        if (isCustomControl(*c) && containsControl(*c, name)) return true;
    }
    return false;
}

// A TSimpleSlider whose name differs is not descended into. Recursion happens only for non-slider
// custom controls.
controls::TSimpleSlider* findSlider(const TControl& parent, const std::string& name) {
    for (TControl* c : parent.controls()) {
        if (auto* s = dynamic_cast<controls::TSimpleSlider*>(c)) {
            if (s->name() == name) return s;
        } else if (isCustomControl(*c)) {
            if (auto* found = findSlider(*c, name)) return found;
        }
    }
    return nullptr;
}

}  // namespace

// Clears the designer selection first, so it holds no pointer to controls deleted below. The while
// loop ends only because deleting a child removes it from controls().
void LayoutHost::ClearWorkspace() {
    if (TControl* ws = workspace()) {
        designer().select(nullptr);
        while (!ws->controls().empty()) delete ws->controls().front();
        // The workspace is skipped here because it is deleted by itself right after. Deleting it
        // twice would be a double free.
        for (auto& ref : loaded_)
            if (Component* c = ref->get(); c && c != ws) delete c;
        loaded_.clear();
        delete workspace();
        workspace_.set(nullptr);
    }
    // Repaint and event processing run even when there was no workspace to clear.
    if (QWidget* w = form_.widget()) w->repaint();
    QCoreApplication::processEvents();
}

bool LayoutHost::ComponentExists(const std::string& componentName) const {
    const TControl* ws = workspace();
    return ws && containsControl(*ws, componentName);
}

// Looks only at direct children of the workspace and returns the first diagram not in
// GM_Input_Output mode. Nested diagrams are not found.
controls::TVelDiagramm* LayoutHost::FindFrequencyDiagramm() const {
    if (const TControl* ws = workspace())
        for (TControl* c : ws->controls())
            if (auto* d = dynamic_cast<controls::TVelDiagramm*>(c); d && d->graphMode() != controls::GM_Input_Output)
                return d;
    return nullptr;
}

controls::TSimpleSlider* LayoutHost::FindSliderByName(const std::string& name) const {
    const TControl* ws = workspace();
    return ws ? findSlider(*ws, name) : nullptr;
}

// Compares the exact class name over all of the form's components, not just the workspace, so
// components of subclasses are not listed.
std::vector<std::string> LayoutHost::ListComponentsOfClass(const std::string& className) const {
    std::vector<std::string> names;
    for (const Component* c : form_.components())
        if (c->className() == className) names.push_back(c->name());
    return names;
}

}  // namespace vel::shell
