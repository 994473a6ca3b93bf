// Reflection: class information, published properties, custom-streamed properties and methods.
//
// Every reflected class has one ClassInfo with the platform's class name, its parent ClassInfo
// (the chain mirrors the platform's, also through ancestors that have no C++ class of their own),
// a factory (none when abstract) and tables of its own members. One line per member declares it:
//
//   VEL_CLASS(TDSPSlider, TSimpleSlider)
//     .prop("Reverse", &TDSPSlider::reverse, &TDSPSlider::setReverse, false)
//     .ref<TVelControllerPort>("ControllerPort", &TDSPSlider::portRef)
//     .event("OnAfterParameterChanged");
//
// The stream loader and writer, the property mapper, the translator and the script binding all
// work from these tables only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vel/components/stream.h"
#include "vel/text/utf.h"

namespace vel::components {

class ReflectedObject;
class Component;
class ComponentRef;
class ClassInfo;

// One value for the loader, the mapper and the script host. Enumerations are their ordinal,
// sets a bit mask, references and objects a pointer, events the handler name.
struct Value {
    enum class Kind { Empty, Integer, Float, String, Boolean, Object };
    Kind kind = Kind::Empty;
    int64_t integer = 0;
    double real = 0;
    std::string text;  // UTF-8
    bool boolean = false;
    ReflectedObject* object = nullptr;

    static Value of(int64_t v) { Value r; r.kind = Kind::Integer; r.integer = v; return r; }
    static Value of(int32_t v) { return of(static_cast<int64_t>(v)); }
    static Value of(double v) { Value r; r.kind = Kind::Float; r.real = v; return r; }
    static Value of(std::string v) { Value r; r.kind = Kind::String; r.text = std::move(v); return r; }
    static Value of(const char* v) { return of(std::string(v)); }
    static Value of(bool v) { Value r; r.kind = Kind::Boolean; r.boolean = v; return r; }
    static Value of(ReflectedObject* v) { Value r; r.kind = Kind::Object; r.object = v; return r; }

    int64_t toInteger() const;
    double toFloat() const;
    std::string toString() const;
    bool toBool() const;
    friend bool operator==(const Value& a, const Value& b);
};

// The error of a property that does not take a value (bad enumeration name, wrong class, ...).
class PropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Integer identifiers such as clBtnFace, crHourGlass, ANSI_CHARSET.
struct IdentTable {
    std::vector<std::pair<std::string, int32_t>> entries;
    std::optional<int32_t> find(std::string_view name) const;
    std::optional<std::string> name(int32_t value) const;
};
const IdentTable& colorIdents();
const IdentTable& cursorIdents();
const IdentTable& charsetIdents();

enum class PropKind { Integer, Int64, Float, String, Enum, Boolean, Set, Object, Reference, Event };

struct PropInfo {
    std::string name;
    PropKind kind = PropKind::Integer;
    const IdentTable* idents = nullptr;   // Integer: identifier names that stand for values
    std::vector<std::string> names;       // Enum, Set: element names by ordinal / bit
    const ClassInfo* targetClass = nullptr;  // Reference: class the target must be
    std::string targetClassName;             // Reference: resolved lazily when no ClassInfo given
    std::optional<Value> defaultValue;
    // Whether the writer stores the property on this object at all (null: always, subject to
    // the default); Font is not stored while ParentFont is set, Size never.
    std::function<bool(ReflectedObject&)> isStored;

    std::function<Value(ReflectedObject&)> get;
    std::function<void(ReflectedObject&, const Value&)> set;
    // Reference only: the holder of the reference on an object.
    std::function<ComponentRef&(ReflectedObject&)> reference;

    // Text conversions of the property mapper and the script host: integers in decimal or as an
    // identifier, enumerations and Booleans by name, sets as "[a,b]", floats with ".".
    // Throws PropertyError for text that does not name a value.
    Value fromText(std::string_view text) const;
    std::string toText(const Value& v) const;
    // Stream value conversions of the loader and the writer. fromStream throws PropertyError.
    Value fromStream(const stream::Value& v) const;
    stream::Value toStream(const Value& v) const;
    bool targetAccepts(const ClassInfo& cls) const;
};

// A property that streams itself: Items.Strings, Picture.Data, FittingWizard.
struct DefinedPropInfo {
    std::string name;
    std::function<void(ReflectedObject&, const stream::Value&)> read;    // throws PropertyError
    std::function<std::optional<stream::Value>(ReflectedObject&)> write;  // nullopt: not stored
};

struct MethodParam {
    std::string name;
    std::string type;
    bool isVar = false;
    bool isConst = false;
};

struct MethodInfo {
    std::string name;
    std::string declaration;  // as registered: "function Item(Index : Integer) : Double;"
    bool isFunction = false;
    std::vector<MethodParam> params;
    std::string resultType;
    // Arguments by position; var parameters are written back into args.
    std::function<Value(ReflectedObject&, std::vector<Value>& args)> invoke;

    // Parses "procedure Name(a: T; const b: T2);" or "function Name: R;". Throws std::invalid_argument.
    static MethodInfo parse(std::string_view declaration);
};

class ClassInfo {
public:
    using Factory = std::function<Component*(Component* owner)>;

    explicit ClassInfo(std::string name) : name_(std::move(name)) {}
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;

    const std::string& name() const { return name_; }
    const ClassInfo* parent() const { return parent_; }
    bool isAbstract() const { return !factory_; }
    const Factory& factory() const { return factory_; }

    // Walks the ancestors, names ignore case.
    bool isA(std::string_view className) const;
    bool isA(const ClassInfo& other) const;
    const PropInfo* findProperty(std::string_view name) const;
    const DefinedPropInfo* findDefined(std::string_view name) const;
    const MethodInfo* findMethod(std::string_view name) const;

    // Base first, each class's own members in declaration order.
    std::vector<const PropInfo*> properties() const;
    std::vector<const DefinedPropInfo*> definedProperties() const;
    std::vector<const MethodInfo*> methods() const;

    const std::vector<PropInfo>& ownProperties() const { return props_; }
    const std::vector<MethodInfo>& ownMethods() const { return methods_; }

    // Declaration (ClassBuilder uses these).
    void setParent(const ClassInfo* parent) { parent_ = parent; }
    void setFactory(Factory f) { factory_ = std::move(f); }
    PropInfo& addProperty(PropInfo p);
    void addDefined(DefinedPropInfo p);
    void addMethod(MethodInfo m);

private:
    std::string name_;
    const ClassInfo* parent_ = nullptr;
    Factory factory_;
    std::vector<PropInfo> props_;
    std::vector<DefinedPropInfo> defined_;
    std::vector<MethodInfo> methods_;
};

// Names of registered classes, ignoring case. A process-wide instance serves the loader.
class ClassRegistry {
public:
    static ClassRegistry& instance();
    void add(ClassInfo& cls);
    const ClassInfo* find(std::string_view name) const;
    // ClassInfos for ancestors without a C++ class of their own, created on first use.
    ClassInfo& abstractClass(std::string_view name, std::string_view parentName);
    std::vector<const ClassInfo*> classes() const;

private:
    std::map<std::string, ClassInfo*, AsciiILess> classes_;
    std::vector<std::unique_ptr<ClassInfo>> abstract_;
};

// The root of every reflected object.
class ReflectedObject {
public:
    static ClassInfo& staticClass();
    virtual ~ReflectedObject() = default;
    virtual const ClassInfo& classInfo() const { return staticClass(); }
    bool isA(std::string_view className) const { return classInfo().isA(className); }
    const std::string& className() const { return classInfo().name(); }
};

// Declares the ClassInfo of a C++ class; put it at the top of the class body.
#define VEL_OBJECT(Cls) VEL_OBJECT_AS(Cls, #Cls)
// The same with a platform class name that differs from the C++ name.
#define VEL_OBJECT_AS(Cls, platformName)                                                         \
public:                                                                                          \
    static ::vel::components::ClassInfo& staticClass() {                                         \
        static ::vel::components::ClassInfo info(platformName);                                  \
        return info;                                                                             \
    }                                                                                            \
    const ::vel::components::ClassInfo& classInfo() const override { return staticClass(); }     \
                                                                                                 \
private:

namespace detail {
template <typename T>
Value toValue(const T& v) {
    if constexpr (std::is_same_v<T, bool>)
        return Value::of(v);
    else if constexpr (std::is_enum_v<T>)
        return Value::of(static_cast<int64_t>(v));
    else if constexpr (std::is_integral_v<T>)
        return Value::of(static_cast<int64_t>(v));
    else if constexpr (std::is_floating_point_v<T>)
        return Value::of(static_cast<double>(v));
    else
        return Value::of(std::string(v));
}
template <typename T>
T fromValue(const Value& v) {
    if constexpr (std::is_same_v<T, bool>)
        return v.toBool();
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(v.toInteger());
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>(v.toInteger());
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v.toFloat());
    else
        return v.toString();
}
template <typename T>
constexpr PropKind kindOf() {
    if constexpr (std::is_same_v<T, bool>)
        return PropKind::Boolean;
    else if constexpr (std::is_enum_v<T>)
        return PropKind::Enum;
    else if constexpr (std::is_same_v<T, int64_t>)
        return PropKind::Int64;
    else if constexpr (std::is_integral_v<T>)
        return PropKind::Integer;
    else if constexpr (std::is_floating_point_v<T>)
        return PropKind::Float;
    else
        return PropKind::String;
}
template <typename Cls>
Cls& as(ReflectedObject& o) {
    return dynamic_cast<Cls&>(o);
}
// The value type a getter returns, without reference and const.
template <typename Cls, typename G>
using GetType = std::remove_cvref_t<std::invoke_result_t<G, Cls&>>;
}  // namespace detail

// Builds the ClassInfo of Cls (the C++ type whose members the accessors use) and registers it.
template <typename Cls>
class ClassBuilder {
public:
    ClassBuilder(ClassInfo& info, const ClassInfo* parent, bool withFactory) : info_(info) {
        if (parent) info_.setParent(parent);
        if constexpr (std::is_constructible_v<Cls, Component*> && !std::is_abstract_v<Cls>) {
            if (withFactory) info_.setFactory([](Component* owner) -> Component* { return new Cls(owner); });
        }
        ClassRegistry::instance().add(info_);
    }

    // A typed property: getter and setter are member functions or callables taking Cls&.
    template <typename G, typename S>
    ClassBuilder& prop(std::string name, G get, S set) {
        using T = detail::GetType<Cls, G>;
        PropInfo p;
        p.name = std::move(name);
        p.kind = detail::kindOf<T>();
        p.get = [get](ReflectedObject& o) { return detail::toValue<T>(std::invoke(get, detail::as<Cls>(o))); };
        p.set = [set](ReflectedObject& o, const Value& v) { std::invoke(set, detail::as<Cls>(o), detail::fromValue<T>(v)); };
        last_ = &info_.addProperty(std::move(p));
        return *this;
    }
    template <typename G, typename S, typename D>
    ClassBuilder& prop(std::string name, G get, S set, D def) {
        using T = detail::GetType<Cls, G>;
        prop(std::move(name), get, set);
        last_->defaultValue = detail::toValue<T>(static_cast<T>(def));
        return *this;
    }
    // An integer property whose values also have identifier names (colours, cursors, charsets).
    template <typename G, typename S>
    ClassBuilder& idents(std::string name, const IdentTable& table, G get, S set, int32_t def) {
        prop(std::move(name), get, set, def);
        last_->idents = &table;
        return *this;
    }
    // An enumeration by element names (ordinal = position).
    template <typename G, typename S, typename D>
    ClassBuilder& enumeration(std::string name, std::vector<std::string> names, G get, S set, D def) {
        prop(std::move(name), get, set, def);
        last_->kind = PropKind::Enum;
        last_->names = std::move(names);
        return *this;
    }
    // A set as a bit mask, bit i = names[i].
    template <typename G, typename S>
    ClassBuilder& set(std::string name, std::vector<std::string> names, G get, S set, uint32_t def) {
        prop(std::move(name), get, set, static_cast<detail::GetType<Cls, G>>(def));
        last_->kind = PropKind::Set;
        last_->names = std::move(names);
        return *this;
    }
    // A property holding an object (TFont, TStrings, TPicture); its own properties nest by ".".
    template <typename G>
    ClassBuilder& object(std::string name, G get) {
        PropInfo p;
        p.name = std::move(name);
        p.kind = PropKind::Object;
        p.get = [get](ReflectedObject& o) {
            return Value::of(static_cast<ReflectedObject*>(std::invoke(get, detail::as<Cls>(o))));
        };
        last_ = &info_.addProperty(std::move(p));
        return *this;
    }
    // A tracked component reference; the target class may be named when it has no C++ class.
    template <typename Target, typename G>
    ClassBuilder& ref(std::string name, G holder) {
        return ref(std::move(name), Target::staticClass().name(), holder);
    }
    template <typename G>
    ClassBuilder& ref(std::string name, std::string targetClass, G holder);
    ClassBuilder& event(std::string name);
    ClassBuilder& events(std::initializer_list<const char*> names) {
        for (const char* n : names) event(n);
        return *this;
    }
    // A property without behaviour: loaded, saved and mapped, kept on the component.
    template <typename T>
    ClassBuilder& stored(std::string name, T def);
    ClassBuilder& storedEnum(std::string name, std::vector<std::string> names, int def);
    ClassBuilder& storedSet(std::string name, std::vector<std::string> names, uint32_t def);
    // The writer's condition for the last declared property.
    ClassBuilder& storedWhen(std::function<bool(Cls&)> pred) {
        last_->isStored = [pred](ReflectedObject& o) { return pred(detail::as<Cls>(o)); };
        return *this;
    }
    ClassBuilder& notStored() {
        last_->isStored = [](ReflectedObject&) { return false; };
        return *this;
    }
    ClassBuilder& defined(std::string name, std::function<void(Cls&, const stream::Value&)> read,
                          std::function<std::optional<stream::Value>(Cls&)> write) {
        info_.addDefined({std::move(name), [read](ReflectedObject& o, const stream::Value& v) { read(detail::as<Cls>(o), v); },
                          [write](ReflectedObject& o) { return write(detail::as<Cls>(o)); }});
        return *this;
    }
    // A published method by its declaration text and an invoker.
    ClassBuilder& method(std::string_view declaration, std::function<Value(Cls&, std::vector<Value>&)> invoke) {
        MethodInfo m = MethodInfo::parse(declaration);
        m.invoke = [invoke](ReflectedObject& o, std::vector<Value>& args) { return invoke(detail::as<Cls>(o), args); };
        info_.addMethod(std::move(m));
        return *this;
    }

private:
    ClassInfo& info_;
    PropInfo* last_ = nullptr;
};

// VEL_CLASS(Cls, Base): registers Cls with parent Base (both C++ classes with VEL_OBJECT).
#define VEL_CLASS(Cls, Base) ::vel::components::ClassBuilder<Cls>(Cls::staticClass(), &Base::staticClass(), true)
// VEL_CLASS_UNDER(Cls, "TParent"): the parent is an ancestor without a C++ class (or any class by name).
#define VEL_CLASS_UNDER(Cls, parentName) \
    ::vel::components::ClassBuilder<Cls>(Cls::staticClass(), ::vel::components::ClassRegistry::instance().find(parentName), true)
// An abstract class with a C++ class of its own (no factory), under a parent named.
#define VEL_ABSTRACT_CLASS_UNDER(Cls, parentName) \
    ::vel::components::ClassBuilder<Cls>(Cls::staticClass(), ::vel::components::ClassRegistry::instance().find(parentName), false)
// VEL_ABSTRACT_CLASS("TWinControl", "TControl", CppType): an ancestor declared for its chain and
// its published members, which the accessors reach through CppType.
#define VEL_ABSTRACT_CLASS(name, parentName, CppType) \
    ::vel::components::ClassBuilder<CppType>(         \
        ::vel::components::ClassRegistry::instance().abstractClass(name, parentName), nullptr, false)

}  // namespace vel::components
