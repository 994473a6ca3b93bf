// The run-time designer of layouts: TRFDesigner (the window's cmpFormDesigner) and its object
// inspector TRFCInspector (RFCInspector1), a property grid over the reflection tables.
//
// While Active, mouse input on the design control (the workspace) selects a control (a click),
// moves it (a drag) or resizes it (a drag from its lower right corner, 6 pixels); Delete removes
// the selection; a double click reports the control. Controls named in LockedControls cannot be
// selected, those in TransparentControls are not listed, those in ProtectedControls are neither
// deleted nor renamed. addControl places a control of a layout class by name. The window's
// handlers are the On... functions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>

#include "vel/components/controls.h"

class QObject;
class QWidget;
class QTableWidget;
class QComboBox;

namespace vel::shell {

class TRFCInspector;

class TRFDesigner : public components::Component {
    VEL_OBJECT(TRFDesigner)
public:
    explicit TRFDesigner(components::Component* owner);
    ~TRFDesigner() override;

    // ---- published
    bool active() const { return active_; }
    void setActive(bool on);
    components::ComponentRef& designControlRef() { return designControl_; }
    components::ComponentRef& inspectorRef() { return inspector_; }
    bool showNonVisual() const { return showNonVisual_; }
    void setShowNonVisual(bool on) { showNonVisual_ = on; }
    components::TStrings lockedControls;
    components::TStrings transparentControls;
    components::TStrings protectedControls;

    // ---- the window's handlers
    std::function<void(TRFDesigner&)> OnChange;
    std::function<bool(components::Component&)> OnComponentEditable;
    std::function<void(components::Component&)> OnControlDblClick;
    std::function<void(components::Component&)> OnAddControl;

    // ---- designing
    components::TControl* designControl() const;
    // The selected component, or none.
    components::Component* selection() const { return selection_.get(); }
    // Selects a component (none clears); locked ones are refused (false).
    bool select(components::Component* c);
    // A new component of a layout class on parent (the design control when null), its top left
    // at `at`; named <class without T><n>; fires OnAddControl; selected. Null for a class that is
    // no layout class.
    components::Component* addControl(const std::string& className, components::TControl* parent, QPoint at);
    // Places a new component made elsewhere (owned by the window) the same way.
    void place(components::Component* c, components::TControl* parent, QPoint at);
    // Deletes the selection unless it is protected or locked; true when deleted.
    bool deleteSelection();
    // Renames a component unless it is protected; throws std::invalid_argument for a bad name.
    bool rename(components::Component& c, const std::string& name);
    // Moves or resizes the selected control.
    void moveSelection(int dx, int dy);
    void resizeSelection(int dw, int dh);

    bool isLocked(const components::Component& c) const;
    bool isTransparent(const components::Component& c) const;
    bool isProtected(const components::Component& c) const;
    bool isEditable(components::Component& c) const;
    // The window's components the inspector lists: all but the transparent ones (and, without
    // ShowNonVisual, only controls).
    std::vector<components::Component*> listed() const;

    // The control whose widget (or a widget below it) is w, inside the design control.
    components::TControl* controlAt(QWidget* w) const;
    // The design changed: the inspector shows the selection again and OnChange runs.
    void changed();

private:
    static bool named(const components::TStrings& list, const components::Component& c);

    bool active_ = false;
    bool showNonVisual_ = false;
    components::ComponentRef designControl_;
    components::ComponentRef inspector_;
    components::ComponentRef selection_;
    std::unique_ptr<QObject> filter_;
};

// The property grid: one row per published property of the selection (Name first), shown as
// text (PropInfo::toText) and written back from text (PropInfo::fromText).
class TRFCInspector : public components::Component {
    VEL_OBJECT(TRFCInspector)
public:
    explicit TRFCInspector(components::Component* owner);
    ~TRFCInspector() override;

    components::ComponentRef& rootRef() { return root_; }
    components::ComponentRef& designerRef() { return designer_; }
    components::ComponentRef& scripterRef() { return scripter_; }

    // The inspected component (refills the grid).
    void inspect(components::Component* c);
    components::Component* inspected() const { return inspected_.get(); }
    // Row texts as shown: "Name", then "Left", ... (Font.Color etc. for object properties).
    std::vector<std::pair<std::string, std::string>> rows() const;
    // Writes a property from its text; false (with the reason in error) when refused.
    bool setText(const std::string& property, const std::string& text, std::string& error);
    QWidget* widget() const { return window_.get(); }

private:
    void refill();
    components::ComponentRef root_;
    components::ComponentRef designer_;
    components::ComponentRef scripter_;
    components::ComponentRef inspected_;
    std::unique_ptr<QWidget> window_;
    QTableWidget* grid_ = nullptr;
    QComboBox* classes_ = nullptr;
    bool filling_ = false;
};

}  // namespace vel::shell
