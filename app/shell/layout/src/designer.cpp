/*
 * An application-wide event filter (DesignFilter), installed only while the designer is active,
 * turns mouse and key input inside the design control's widget tree into select, drag-move,
 * drag-resize, delete and double-click calls on TRFDesigner. TRFDesigner keeps the selection,
 * checks components against the locked, transparent and protected name lists, and creates, places,
 * deletes or renames components. After each change it calls changed(), which re-inspects the
 * selection in the inspector and then fires OnChange. TRFCInspector owns a tool window with a
 * class list, Add and Delete buttons and a two-column grid. Its rows come from the reflection
 * tables, edits go back through setText, and refill rebuilds the grid.
 */
#include "vel/shell/designer.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "vel/shell/layout_classes.h"
#include "vel/text/strings.h"

namespace vel::shell {

using components::ClassInfo;
using components::Component;
using components::PropInfo;
using components::PropKind;
using components::ReflectedObject;
using components::TControl;

// Mouse and key input on the design control while the designer is active.
class DesignFilter : public QObject {
public:
    explicit DesignFilter(TRFDesigner& d) : d_(d) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        TControl* root = d_.designControl();
        // The filter watches every widget of the application, so events for widgets outside the
        // design control's widget (or with no design control) pass on untouched by returning
        // false.
        if (!w || !root || !root->widget() || !(w == root->widget() || root->widget()->isAncestorOf(w))) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            // Presses of other buttons are swallowed so they never reach the controls being
            // designed.
            if (m->button() != Qt::LeftButton) return true;
            TControl* c = d_.controlAt(w);
            // A click on empty space (the root itself), outside any control, or on a locked
            // control clears the selection and ends any drag.
            if (!c || c == root || !d_.select(c)) {
                d_.select(nullptr);
                dragging_ = nullptr;
                return true;
            }
            dragging_ = c;
            // Moves are measured from the press position and the bounds at the press, not step by
            // step: a press at (100,100) then a move to (110,95) gives bounds shifted by +10, -5.
            start_ = m->globalPosition().toPoint();
            bounds_ = c->bounds();
            const QPoint local = c->widget()->mapFromGlobal(start_);
            // The resize grip is the 6-pixel corner at the lower right: for a 75x25 control, a
            // press at local x >= 69 and y >= 19 resizes instead of moving.
            resizing_ = local.x() >= c->width() - 6 && local.y() >= c->height() - 6;
            moved_ = false;
            return true;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            // Moves apply only while the dragged control is still the selection, so a selection
            // changed mid-drag (for example by Delete) stops the drag.
            if (!dragging_ || !(m->buttons() & Qt::LeftButton) || d_.selection() != dragging_) return true;
            const QPoint delta = m->globalPosition().toPoint() - start_;
            if (resizing_)
                dragging_->setBounds(bounds_.x(), bounds_.y(), std::max(1, bounds_.width() + delta.x()),
                                     std::max(1, bounds_.height() + delta.y()));
            else
                dragging_->setBounds(bounds_.x() + delta.x(), bounds_.y() + delta.y(), bounds_.width(), bounds_.height());
            moved_ = true;
            return true;
        }
        case QEvent::MouseButtonRelease:
            // changed() runs once per drag, on release; a click without movement already reported
            // through select().
            if (moved_) d_.changed();
            dragging_ = nullptr;
            moved_ = false;
            return true;
        case QEvent::MouseButtonDblClick: {
            TControl* c = d_.controlAt(w);
            if (c && c != root && d_.OnControlDblClick) d_.OnControlDblClick(*c);
            return true;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Delete) {
                d_.deleteSelection();
                return true;
            }
            // Keys other than Delete go on to their widgets.
            return false;
        }
        default: return false;
        }
    }

private:
    TRFDesigner& d_;
    TControl* dragging_ = nullptr;
    QPoint start_;
    QRect bounds_;
    bool resizing_ = false;
    bool moved_ = false;
};

// ---- TRFDesigner

TRFDesigner::TRFDesigner(Component* owner) : Component(owner) {}

TRFDesigner::~TRFDesigner() = default;

TControl* TRFDesigner::designControl() const { return dynamic_cast<TControl*>(designControl_.get()); }

void TRFDesigner::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    if (on) {
        // A new filter per activation starts with no drag in progress.
        filter_ = std::make_unique<DesignFilter>(*this);
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(filter_.get());
    } else {
        filter_.reset();
        // Switching off clears the selection, which through changed() also empties the inspector.
        select(nullptr);
    }
    // The inspector window is visible exactly while the designer is active.
    if (auto* inspector = dynamic_cast<TRFCInspector*>(inspector_.get()); inspector && inspector->widget())
        inspector->widget()->setVisible(on);
}

bool TRFDesigner::named(const components::TStrings& list, const Component& c) {
    // Components without a name never match a list, so they are never locked, transparent or
    // protected.
    if (c.name().empty()) return false;
    for (const std::string& n : list.lines())
        if (SameText(n, c.name())) return true;
    return false;
}

bool TRFDesigner::isLocked(const Component& c) const { return named(lockedControls, c); }
bool TRFDesigner::isTransparent(const Component& c) const { return named(transparentControls, c); }
bool TRFDesigner::isProtected(const Component& c) const { return named(protectedControls, c); }
// With no OnComponentEditable handler, every component is editable.
bool TRFDesigner::isEditable(Component& c) const { return !OnComponentEditable || OnComponentEditable(c); }

std::vector<Component*> TRFDesigner::listed() const {
    std::vector<Component*> out;
    if (!owner()) return out;
    for (Component* c : owner()->components()) {
        if (isTransparent(*c)) continue;
        if (!showNonVisual_ && !dynamic_cast<TControl*>(c)) continue;
        out.push_back(c);
    }
    return out;
}

void TRFDesigner::changed() {
    // The inspector is refreshed before OnChange runs, so the handler sees it already showing the
    // selection.
    if (auto* inspector = dynamic_cast<TRFCInspector*>(inspector_.get())) inspector->inspect(selection());
    if (OnChange) OnChange(*this);
}

bool TRFDesigner::select(Component* c) {
    // The lock check comes first, so a locked component is refused even if it is already selected;
    // null is always accepted.
    if (c && isLocked(*c)) return false;
    // Selecting the current selection again fires nothing.
    if (c == selection_.get()) return true;
    selection_.set(c);
    changed();
    return true;
}

namespace {

// Depth-first search through controls() by widget identity; the root itself can match.
TControl* findByWidget(TControl& root, QWidget* w) {
    if (root.widget() == w) return &root;
    for (TControl* c : root.controls())
        if (TControl* found = findByWidget(*c, w)) return found;
    return nullptr;
}

}  // namespace

TControl* TRFDesigner::controlAt(QWidget* w) const {
    TControl* root = designControl();
    if (!root) return nullptr;
    // Walks up from w through its parents, so a press on an inner widget maps to the nearest
    // enclosing control; the walk stops at the design control's widget.
    for (QWidget* x = w; x; x = x->parentWidget()) {
        if (TControl* c = findByWidget(*root, x)) return c;
        if (x == root->widget()) break;
    }
    return nullptr;
}

Component* TRFDesigner::addControl(const std::string& className, TControl* parent, QPoint at) {
    const auto& names = layoutClassNames();
    // The name must be one of the layout classes, compared with SameText.
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, className); }))
        return nullptr;
    const ClassInfo* cls = components::ClassRegistry::instance().find(className);
    Component* form = owner();
    if (!cls || cls->isAbstract() || !form) return nullptr;
    Component* c = cls->factory()(form);
    // The leading T is dropped for the base name: TButton gives Button; a one-letter class name is
    // kept whole.
    std::string base = cls->name().substr(cls->name().size() > 1 && cls->name()[0] == 'T' ? 1 : 0);
    // The first free number is taken: with Button1 free and Button2 used, the new component is
    // Button1; with both used, Button3.
    for (int n = 1;; ++n)
        if (!form->findComponent(base + std::to_string(n))) {
            c->setName(base + std::to_string(n));
            break;
        }
    place(c, parent, at);
    return c;
}

void TRFDesigner::place(Component* c, TControl* parent, QPoint at) {
    if (!c) return;
    if (!parent) parent = designControl();
    if (auto* control = dynamic_cast<TControl*>(c)) {
        if (parent) control->setParent(parent);
        // A control that has no size yet gets 75x25.
        control->setBounds(at.x(), at.y(), control->width() > 0 ? control->width() : 75,
                           control->height() > 0 ? control->height() : 25);
    } else if (parent) {
        // A non-visual component gets no widget parent; the parent is recorded as its stream
        // parent.
        c->streamParent().set(parent);
    }
    if (OnAddControl) OnAddControl(*c);
    // Clearing first makes select() fire changed() even when c was already the selection.
    selection_.set(nullptr);
    select(c);
}

bool TRFDesigner::deleteSelection() {
    Component* c = selection();
    // The design control itself is never deleted.
    if (!c || isProtected(*c) || isLocked(*c) || c == designControl()) return false;
    // The selection is reset before the delete, so changed() and the inspector never see the freed
    // component.
    selection_.set(nullptr);
    delete c;
    changed();
    return true;
}

bool TRFDesigner::rename(Component& c, const std::string& name) {
    if (isProtected(c)) return false;
    // If setName throws, changed() does not run and the exception reaches the caller.
    c.setName(name);
    changed();
    return true;
}

void TRFDesigner::moveSelection(int dx, int dy) {
    // A non-visual selection, or none, is left alone.
    if (auto* c = dynamic_cast<TControl*>(selection())) {
        c->setBounds(c->left() + dx, c->top() + dy, c->width(), c->height());
        changed();
    }
}

void TRFDesigner::resizeSelection(int dw, int dh) {
    if (auto* c = dynamic_cast<TControl*>(selection())) {
        c->setBounds(c->left(), c->top(), std::max(1, c->width() + dw), std::max(1, c->height() + dh));
        changed();
    }
}

// ---- TRFCInspector

TRFCInspector::TRFCInspector(Component* owner) : Component(owner) {
    // Without a QApplication there is no window; grid_ stays null, so refill() does nothing, while
    // rows() and setText() still work.
    if (!QApplication::instance()) return;
    window_ = std::make_unique<QWidget>(nullptr, Qt::Tool);
    window_->setWindowTitle("Object Inspector");
    auto* layout = new QVBoxLayout(window_.get());
    auto* row = new QHBoxLayout;
    classes_ = new QComboBox;
    for (const std::string& n : layoutClassNames()) classes_->addItem(QString::fromStdString(n));
    auto* add = new QPushButton("Add");
    auto* remove = new QPushButton("Delete");
    row->addWidget(classes_, 1);
    row->addWidget(add);
    row->addWidget(remove);
    layout->addLayout(row);
    grid_ = new QTableWidget(0, 2);
    grid_->setHorizontalHeaderLabels({"Property", "Value"});
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();
    layout->addWidget(grid_);
    window_->resize(320, 480);
    window_->hide();
    QObject::connect(add, &QPushButton::clicked, window_.get(), [this] {
        if (auto* d = dynamic_cast<TRFDesigner*>(designer_.get()))
            d->addControl(classes_->currentText().toStdString(), nullptr, QPoint(8, 8));
    });
    QObject::connect(remove, &QPushButton::clicked, window_.get(), [this] {
        if (auto* d = dynamic_cast<TRFDesigner*>(designer_.get())) d->deleteSelection();
    });
    QObject::connect(grid_, &QTableWidget::cellChanged, window_.get(), [this](int r, int c) {
        // Changes made by refill() itself and changes to the name column are ignored.
        if (filling_ || c != 1) return;
        std::string error;
        const std::string property = grid_->item(r, 0)->text().toStdString();
        // When a write is refused, the row is refilled with the current value; the error text is
        // not shown.
        if (!setText(property, grid_->item(r, 1)->text().toStdString(), error)) refill();
    });
}

TRFCInspector::~TRFCInspector() = default;

void TRFCInspector::inspect(Component* c) {
    inspected_.set(c);
    refill();
}

std::vector<std::pair<std::string, std::string>> TRFCInspector::rows() const {
    std::vector<std::pair<std::string, std::string>> out;
    Component* c = inspected_.get();
    if (!c) return out;
    out.emplace_back("Name", c->name());
    auto text = [](const PropInfo& p, ReflectedObject& o) -> std::string {
        try {
            // A property without a getter, or whose getter or text conversion throws, shows as
            // empty text.
            return p.get ? p.toText(p.get(o)) : std::string();
        } catch (const std::exception&) {
            return {};
        }
    };
    for (const PropInfo* p : c->classInfo().properties()) {
        // Object properties are expanded one level only (Font gives Font.Color and the like); a
        // null sub-object adds no rows, and object properties inside it are skipped.
        if (p->kind == PropKind::Object) {
            ReflectedObject* sub = p->get ? p->get(*c).object : nullptr;
            if (!sub) continue;
            for (const PropInfo* q : sub->classInfo().properties())
                if (q->kind != PropKind::Object) out.emplace_back(p->name + "." + q->name, text(*q, *sub));
            continue;
        }
        out.emplace_back(p->name, text(*p, *c));
    }
    return out;
}

bool TRFCInspector::setText(const std::string& property, const std::string& value, std::string& error) {
    Component* c = inspected_.get();
    if (!c) {
        error = "Nothing is selected";
        return false;
    }
    auto* designer = dynamic_cast<TRFDesigner*>(designer_.get());
    if (designer && !designer->isEditable(*c)) {
        error = c->name() + " cannot be edited";
        return false;
    }
    try {
        if (SameText(property, "Name")) {
            // Without a designer, setName runs and the comma expression yields false, so the
            // rename counts as done; with one, rename() refuses protected components.
            if (designer ? !designer->rename(*c, value) : (c->setName(value), false)) {
                error = c->name() + " cannot be renamed";
                return false;
            }
            // Only a refill is needed here: rename() has already called changed().
            refill();
            return true;
        }
        ReflectedObject* target = c;
        std::string name = property;
        // A dotted name addresses a property of an object property: Font.Color writes Color on the
        // object that Font returns.
        if (size_t dot = property.find('.'); dot != std::string::npos) {
            const PropInfo* outer = c->classInfo().findProperty(property.substr(0, dot));
            if (!outer || outer->kind != PropKind::Object || !outer->get) {
                error = "No property " + property;
                return false;
            }
            target = outer->get(*c).object;
            name = property.substr(dot + 1);
        }
        // A null sub-object gives the same "No property" error as an unknown name.
        const PropInfo* p = target ? target->classInfo().findProperty(name) : nullptr;
        if (!p || !p->set) {
            error = "No property " + property;
            return false;
        }
        if (p->kind == PropKind::Reference) {
            // A reference is written by component name, trimmed and looked up in root_ or else in
            // the inspected component's owner; empty text clears it, and a component of a class
            // the property does not accept is refused.
            Component* root = root_.get() ? root_.get() : c->owner();
            Component* ref = value.empty() || !root ? nullptr : root->findComponent(Trim(value));
            if (!value.empty() && (!ref || !p->targetAccepts(ref->classInfo()))) {
                error = "'" + value + "' is no component for " + property;
                return false;
            }
            p->set(*target, components::Value::of(static_cast<ReflectedObject*>(ref)));
        } else {
            p->set(*target, p->fromText(value));
        }
        if (designer) designer->changed();
        refill();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

void TRFCInspector::refill() {
    if (!grid_) return;
    // setItem emits cellChanged, so filling_ keeps the handler from treating the refill as user
    // edits.
    filling_ = true;
    const auto r = rows();
    grid_->setRowCount(static_cast<int>(r.size()));
    for (size_t i = 0; i < r.size(); ++i) {
        auto* name = new QTableWidgetItem(QString::fromStdString(r[i].first));
        // Only the value column can be edited.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        grid_->setItem(static_cast<int>(i), 0, name);
        grid_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::fromStdString(r[i].second)));
    }
    filling_ = false;
}

}  // namespace vel::shell
