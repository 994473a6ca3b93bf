// Persistent objects and components: the owner tree, names, tags, loading state, tracked
// references, event handler names and the properties a load did not know.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/components/reflect.h"

namespace vel::components {

class Persistent : public ReflectedObject {
    VEL_OBJECT_AS(Persistent, "TPersistent")
};

// A reference from one component to another that becomes nil when the target is freed.
// While unresolved (after a load, or never assigned), it keeps the target's name for saving.
class ComponentRef {
public:
    ComponentRef() = default;
    ~ComponentRef();
    ComponentRef(const ComponentRef&) = delete;
    ComponentRef& operator=(const ComponentRef&) = delete;

    Component* get() const { return target_; }
    void set(Component* target);
    // Called when the target changes or is freed (optional).
    std::function<void()> onChange;
    const std::string& pendingName() const { return pending_; }
    void setPendingName(std::string name) { pending_ = std::move(name); }

private:
    friend class Component;
    void targetFreed();
    Component* target_ = nullptr;
    std::string pending_;
};

// Event handlers are stored by name and looked up when the event fires.
using EventResolver = std::function<bool(Component& sender, std::string_view handler, std::vector<Value>& args)>;
// Asked for an event that names no handler (the script host's automatic assignment): runs what
// belongs to the event and answers true; with args null it only answers whether something would.
using AutoEventResolver = std::function<bool(Component& sender, std::string_view event, std::vector<Value>* args)>;

class Component : public Persistent {
    VEL_OBJECT_AS(Component, "TComponent")
public:
    explicit Component(Component* owner);
    // Frees the owned components, last first; references to this component become nil.
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& name() const { return name_; }
    // Names are identifiers, unique within the owner ignoring case; "" is always allowed.
    // Throws std::invalid_argument ("A component named %s already exists").
    void setName(const std::string& name);
    int32_t tag() const { return tag_; }
    void setTag(int32_t tag) { tag_ = tag; }

    Component* owner() const { return owner_; }
    const std::vector<Component*>& components() const { return components_; }
    Component* findComponent(std::string_view name) const;
    // Moves a component into this one's list (the owner decides the name scope).
    void insertComponent(Component* c);
    void removeComponent(Component* c);

    // True from the start of the destructor on: references to it are about to become nil.
    bool destroying() const { return destroying_; }

    bool loading() const { return loading_; }
    void setLoading(bool on) { loading_ = on; }
    // After a load: every property and reference is in place.
    virtual void loaded() { loading_ = false; }

    // Event properties: the handler's name ("" none).
    std::string eventHandler(std::string_view event) const;
    void setEventHandler(std::string_view event, std::string handler);
    // Runs the handler of the event: the owner's published method of that name, else the
    // resolver the script host installed; without a named handler, the automatic resolver.
    // True when something ran.
    bool fireEvent(std::string_view event, std::vector<Value> args = {});
    // The same for an event whose handler takes no Sender: the arguments go as they are.
    bool fireEventWithoutSender(std::string_view event, std::vector<Value> args);
    // Whether firing the event would run anything: a named handler, or an automatic one.
    bool hasEventTarget(std::string_view event);
    static void setEventResolver(EventResolver resolver);
    // Installs the automatic resolver (empty: none); returns the previous one.
    static AutoEventResolver setAutoEventResolver(AutoEventResolver resolver);

    // Properties a load did not know, in read order; written back after the known ones.
    std::vector<stream::Property>& unknownProperties() { return unknown_; }
    const std::vector<stream::Property>& unknownProperties() const { return unknown_; }

    // Values of the properties without behaviour (see ClassBuilder::stored).
    Value storedValue(std::string_view name, const Value& fallback) const;
    void setStoredValue(std::string_view name, Value v);

    // Where a non-visual component was nested in the stream it was loaded from.
    ComponentRef& streamParent() { return streamParent_; }

    // Nesting in a stream: a control takes child controls, a menu takes menu items. False when
    // the child only sits in the stream below this one.
    virtual bool acceptChild(Component* child);
    // Children in stream order for the writer.
    virtual std::vector<Component*> streamChildren() const { return {}; }

private:
    friend class ComponentRef;
    Component* owner_ = nullptr;
    std::string name_;
    int32_t tag_ = 0;
    bool loading_ = false;
    bool destroying_ = false;
    std::vector<Component*> components_;
    std::vector<ComponentRef*> referrers_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::vector<stream::Property> unknown_;
    std::vector<std::pair<std::string, Value>> stored_;
    ComponentRef streamParent_;
};

// The application object: owns the forms in creation order.
Component& application();

template <typename Cls>
template <typename G>
ClassBuilder<Cls>& ClassBuilder<Cls>::ref(std::string name, std::string targetClass, G holder) {
    PropInfo p;
    p.name = std::move(name);
    p.kind = PropKind::Reference;
    p.targetClassName = std::move(targetClass);
    p.reference = [holder](ReflectedObject& o) -> ComponentRef& { return std::invoke(holder, detail::as<Cls>(o)); };
    p.get = [holder](ReflectedObject& o) {
        return Value::of(static_cast<ReflectedObject*>(std::invoke(holder, detail::as<Cls>(o)).get()));
    };
    p.set = [holder](ReflectedObject& o, const Value& v) {
        std::invoke(holder, detail::as<Cls>(o)).set(dynamic_cast<Component*>(v.object));
    };
    last_ = &info_.addProperty(std::move(p));
    return *this;
}

template <typename Cls>
ClassBuilder<Cls>& ClassBuilder<Cls>::event(std::string name) {
    PropInfo p;
    p.name = name;
    p.kind = PropKind::Event;
    p.get = [name](ReflectedObject& o) { return Value::of(dynamic_cast<Component&>(o).eventHandler(name)); };
    p.set = [name](ReflectedObject& o, const Value& v) { dynamic_cast<Component&>(o).setEventHandler(name, v.toString()); };
    last_ = &info_.addProperty(std::move(p));
    return *this;
}

template <typename Cls>
template <typename T>
ClassBuilder<Cls>& ClassBuilder<Cls>::stored(std::string name, T def) {
    PropInfo p;
    p.name = name;
    Value d;
    if constexpr (std::is_same_v<T, const char*>) {
        p.kind = PropKind::String;
        d = Value::of(std::string(def));
    } else {
        p.kind = detail::kindOf<T>();
        d = detail::toValue<T>(def);
    }
    p.defaultValue = d;
    p.get = [name, d](ReflectedObject& o) { return dynamic_cast<Component&>(o).storedValue(name, d); };
    p.set = [name, kind = p.kind](ReflectedObject& o, const Value& v) {
        Value n = v;
        if (kind == PropKind::Boolean) n = Value::of(v.toBool());
        else if (kind == PropKind::Integer || kind == PropKind::Int64) n = Value::of(v.toInteger());
        else if (kind == PropKind::Float) n = Value::of(v.toFloat());
        else if (kind == PropKind::String) n = Value::of(v.toString());
        dynamic_cast<Component&>(o).setStoredValue(name, std::move(n));
    };
    last_ = &info_.addProperty(std::move(p));
    return *this;
}

template <typename Cls>
ClassBuilder<Cls>& ClassBuilder<Cls>::storedEnum(std::string name, std::vector<std::string> names, int def) {
    stored<int32_t>(std::move(name), def);
    last_->kind = PropKind::Enum;
    last_->names = std::move(names);
    return *this;
}

template <typename Cls>
ClassBuilder<Cls>& ClassBuilder<Cls>::storedSet(std::string name, std::vector<std::string> names, uint32_t def) {
    stored<int32_t>(std::move(name), static_cast<int32_t>(def));
    last_->kind = PropKind::Set;
    last_->names = std::move(names);
    return *this;
}

// Plain persistent objects.

class TStrings : public Persistent {
    VEL_OBJECT(TStrings)
public:
    const std::vector<std::string>& lines() const { return lines_; }
    void setLines(std::vector<std::string> lines);
    // Lines joined by CR LF; setting splits at CR LF, LF or CR.
    std::string text() const;
    void setText(std::string_view text);
    void add(std::string line);
    void clear() { setLines({}); }
    size_t count() const { return lines_.size(); }
    std::function<void()> onChange;

private:
    std::vector<std::string> lines_;
};

enum FontStyle : uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFont : public Persistent {
    VEL_OBJECT(TFont)
public:
    std::string name = "MS Sans Serif";
    int32_t height = -11;  // negative: pixels
    int32_t color = static_cast<int32_t>(0x80000008);  // clWindowText
    uint32_t style = 0;
    int32_t charset = 1;  // DEFAULT_CHARSET
    int32_t pitch = 0;
    int32_t size() const;  // points at 96 dpi
    void setSize(int32_t points);
    std::function<void()> onChange;
    void changed() {
        if (onChange) onChange();
    }
};

class TPen : public Persistent {
    VEL_OBJECT(TPen)
public:
    int32_t color = 0;  // clBlack
    int32_t style = 0;  // psSolid
    int32_t width = 1;
    int32_t mode = 4;   // pmCopy
    std::function<void()> onChange;
};

class TBrush : public Persistent {
    VEL_OBJECT(TBrush)
public:
    int32_t color = 0xFFFFFF;  // clWhite
    int32_t style = 0;         // bsSolid
    std::function<void()> onChange;
};

// Graphics are kept as the bytes they were stored with; BMP and JPEG are also decoded (by Qt, in
// the controls library) for display.
class TGraphicData : public Persistent {
    VEL_OBJECT_AS(TGraphicData, "TGraphic")
public:
    std::string className;  // TBitmap, TJPEGImage, TIcon, TMetafile, ... ("" empty)
    std::string data;       // the graphic's own stream data as stored
    bool empty() const { return className.empty() && data.empty(); }
    std::function<void()> onChange;
};

class TBitmap : public TGraphicData {
    VEL_OBJECT(TBitmap)
};

class TPicture : public TGraphicData {
    VEL_OBJECT(TPicture)
};

// Registers the classes of this header (idempotent).
void registerPersistentClasses();

}  // namespace vel::components
