/*
 * Wraps reflected objects in ObjectHandle script objects. A handle looks up a name first in the
 * class's property table, then in its method table, and for a component also in Name and the
 * components it owns. Each handle holds a shared Lifetime, and every access goes through live(),
 * which throws ObjectRequired once that lifetime reports the object gone. ComponentLifetime
 * watches a component weakly, while OwnedLifetime owns an object that a method returned. Values
 * cross between the two sides through read and write (by PropKind) and through argument and result
 * (by declared type name).
 */
#include "vel/script/binding.h"

#include <cmath>
#include <limits>

#include "vel/text/strings.h"
#include "vel/text/utf.h"
#include "vel/vbscript/error.h"

namespace vel::script {

using components::ClassInfo;
using components::Component;
using components::MethodInfo;
using components::PropInfo;
using components::PropKind;
using components::ReflectedObject;
using components::Value;
using vbs::Argument;
using vbs::Invoke;
using vbs::ScriptError;
using vbs::Variant;

namespace {

// Error code for a rejected property value: an enumeration ordinal out of range, or any
// PropertyError raised by fromText or by a setter.
constexpr int32_t kInvalidPropertyValue = 380;

// What keeps a bound object usable.
class Lifetime {
public:
    // Shared by a handle and the handles of its object properties, so a Font read from a component
    // goes dead together with that component.
    virtual ~Lifetime() = default;
    virtual bool alive() const = 0;
    // Free of an object the script owns.
    virtual void free() {}
};

class ComponentLifetime : public Lifetime {
public:
    explicit ComponentLifetime(Component* c) { ref_.set(c); }
    // Dead both when the reference no longer holds the component and while the component is being
    // destroyed, so a script cannot reach a half-destroyed component.
    bool alive() const override { return ref_.get() && !ref_.get()->destroying(); }

private:
    components::ComponentRef ref_;
};

// free() only sets the flag; the object itself is destroyed with this lifetime, when the last
// handle sharing it is released.
class OwnedLifetime : public Lifetime {
public:
    explicit OwnedLifetime(std::unique_ptr<ReflectedObject> object) : object_(std::move(object)) {}
    bool alive() const override { return !freed_; }
    void free() override { freed_ = true; }

private:
    std::unique_ptr<ReflectedObject> object_;
    bool freed_ = false;
};

enum class Declared { String, Integer, Double, Boolean, Class, Other };

// Matches case-insensitively after trimming ("  LongInt " gives Integer); the class registry is
// searched with the trimmed text in its own case, and any other name is Other.
Declared declared(const std::string& type) {
    const std::string t = LowerCase(Trim(type));
    if (t == "string" || t == "widestring" || t == "ansistring") return Declared::String;
    if (t == "integer" || t == "longint" || t == "cardinal" || t == "smallint" || t == "word" || t == "byte")
        return Declared::Integer;
    if (t == "double" || t == "single" || t == "extended" || t == "real" || t == "currency") return Declared::Double;
    if (t == "boolean" || t == "wordbool" || t == "longbool") return Declared::Boolean;
    if (components::ClassRegistry::instance().find(Trim(type)) || t == "tobject") return Declared::Class;
    return Declared::Other;
}

std::u16string wide(const std::string& s) { return toUtf16(s); }
std::string narrow(std::u16string_view s) { return toUtf8(s); }

// Values that fit in 32 bits become Long; anything larger becomes Double, e.g. 3000000000 gives
// Double 3e9.
Variant integerVariant(int64_t v) {
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return Variant::lng(static_cast<int32_t>(v));
    return Variant::dbl(static_cast<double>(v));
}

// scope marks the handle that serves as a form's global scope; only that handle answers to the
// form's own name.
class ObjectHandle : public vbs::HostObject, public std::enable_shared_from_this<ObjectHandle> {
public:
    ObjectHandle(std::shared_ptr<Lifetime> life, ReflectedObject* object, bool scope = false)
        : life_(std::move(life)), object_(object), scope_(scope) {}

    ReflectedObject& live() const {
        if (!life_->alive()) throw ScriptError::of(vbs::err::ObjectRequired);
        return *object_;
    }

    std::u16string typeName() const override { return wide(live().className()); }
    // Needs no live object, so handles over the same object keep the same identity even after it
    // is freed.
    const void* identity() const override { return object_; }

    // Properties shadow methods of the same name, and both shadow owned components. An empty name
    // (a default-member call) is never matched, so it gives nullopt.
    std::optional<Variant> invoke(std::u16string_view name, Invoke kind, std::vector<Argument>& args,
                                  const Variant* value) override {
        ReflectedObject& obj = live();
        const ClassInfo& cls = obj.classInfo();
        const std::string key = narrow(name);
        if (key.empty()) return std::nullopt;
        if (const PropInfo* p = cls.findProperty(key)) return property(obj, *p, kind, args, value);
        if (const MethodInfo* m = cls.findMethod(key)) {
            // A method cannot be assigned to; the engine reports this as a wrong argument count.
            if (kind == Invoke::Let || kind == Invoke::Set) throw ScriptError::of(vbs::err::WrongArgumentCount, key);
            return method(obj, *m, args);
        }
        if (auto* component = dynamic_cast<Component*>(&obj)) {
            // Name is published by every component; the stream keeps it in the object's header.
            if (SameText(key, "Name")) {
                if (kind == Invoke::Let || kind == Invoke::Set) {
                    // Renames the component itself; the engine passes the assigned value for Let
                    // and Set.
                    component->setName(narrow(value->toString()));
                    return Variant();
                }
                return withArgs(Variant::string(wide(component->name())), args);
            }
            Component* found = component->findComponent(key);
            // Owned components are searched first, so a component with the form's name hides the
            // form.
            if (!found && scope_ && SameText(component->name(), key)) found = component;
            if (found) {
                // Component names are read-only in scripts.
                if (kind == Invoke::Let || kind == Invoke::Set) throw ScriptError::of(vbs::err::IllegalAssignment, key);
                return withArgs(bindComponent(found), args);
            }
        }
        return std::nullopt;
    }

    // For Each over a string list yields its lines as strings; any other object yields nullopt.
    std::optional<std::vector<Variant>> elements() override {
        auto* strings = dynamic_cast<components::TStrings*>(&live());
        if (!strings) return std::nullopt;
        std::vector<Variant> out;
        for (const std::string& line : strings->lines()) out.push_back(Variant::string(wide(line)));
        return out;
    }

private:
    // "o.P(1)": the arguments go to the default member of P's value.
    Variant withArgs(Variant v, std::vector<Argument>& args) {
        // With arguments, a non-object or Nothing gives WrongArgumentCount, and a value with no
        // default member gives NoSuchMember.
        if (args.empty()) return v;
        if (!v.isObject() || !v.asObject()) throw ScriptError::of(vbs::err::WrongArgumentCount);
        std::shared_ptr<vbs::HostObject> o = v.asObject();
        auto r = o->invoke(u"", Invoke::Get, args, nullptr);
        if (!r) throw ScriptError::of(vbs::err::NoSuchMember);
        return *r;
    }

    // Enumerations read as their ordinal and sets as their mask. Object properties get a handle
    // that shares this handle's lifetime. References go through bindComponent with a lifetime of
    // their own, and a referenced object that is not a component becomes Nothing.
    Variant read(const PropInfo& p, const Value& v) {
        switch (p.kind) {
        case PropKind::Integer:
        case PropKind::Int64:
        case PropKind::Enum:
        case PropKind::Set: return integerVariant(v.toInteger());
        case PropKind::Float: return Variant::dbl(v.toFloat());
        case PropKind::Boolean: return Variant::boolean(v.toBool());
        case PropKind::String:
        case PropKind::Event: return Variant::string(wide(v.toString()));
        case PropKind::Object:
            if (!v.object) return Variant::nothing();
            return Variant::object(std::make_shared<ObjectHandle>(life_, v.object));
        case PropKind::Reference: return bindComponent(dynamic_cast<Component*>(v.object));
        }
        return Variant();
    }

    Value write(const PropInfo& p, const Variant& v, Invoke kind) {
        try {
            switch (p.kind) {
            case PropKind::Integer:
                // Only a string that does not parse as a number is taken as an identifier through
                // fromText; "12" still goes through toLong.
                if (v.isString() && p.idents) {
                    double d = 0;
                    if (!vbs::parseNumber(v.asString(), d)) return p.fromText(narrow(v.asString()));
                }
                return Value::of(v.toLong());
            case PropKind::Int64: {
                const double d = v.toDouble();
                // Written as a negated comparison, so NaN fails as well as magnitudes of 9.2e18 or
                // more.
                if (!(std::fabs(d) < 9.2e18)) throw ScriptError::of(vbs::err::Overflow);
                return Value::of(static_cast<int64_t>(std::nearbyint(d)));
            }
            case PropKind::Float: return Value::of(v.toDouble());
            case PropKind::Boolean: return Value::of(v.toBool());
            case PropKind::String:
            case PropKind::Event: return Value::of(narrow(v.toString()));
            case PropKind::Enum: {
                if (v.isString()) {
                    double d = 0;
                    if (!vbs::parseNumber(v.asString(), d)) return p.fromText(narrow(v.asString()));
                }
                const int32_t n = v.toLong();
                // With three element names, 3 or -1 gives "Invalid property value: 3 for <name>"
                // with code 380.
                if (n < 0 || static_cast<size_t>(n) >= p.names.size())
                    throw ScriptError(kInvalidPropertyValue, "Invalid property value: " + std::to_string(n) + " for " + p.name);
                return Value::of(static_cast<int64_t>(n));
            }
            case PropKind::Set:
                if (v.isString()) {
                    double d = 0;
                    if (!vbs::parseNumber(v.asString(), d)) return p.fromText(narrow(v.asString()));
                }
                // Reinterprets the long as 32 unsigned bits, so -1 sets every bit (4294967295).
                return Value::of(static_cast<int64_t>(static_cast<uint32_t>(v.toLong())));
            case PropKind::Reference: {
                // Needs a Set statement with an object; Nothing passes and clears the reference,
                // because reflectedObject returns null for it.
                if (kind != Invoke::Set || !v.isObject()) throw ScriptError::of(vbs::err::ObjectRequired, p.name);
                ReflectedObject* target = reflectedObject(v);
                auto* c = dynamic_cast<Component*>(target);
                if (target && (!c || !p.targetAccepts(c->classInfo())))
                    throw ScriptError::of(vbs::err::TypeMismatch, p.name);
                return Value::of(static_cast<ReflectedObject*>(c));
            }
            // An object property cannot be replaced as a whole, only its members.
            case PropKind::Object: throw ScriptError::of(vbs::err::WrongArgumentCount, p.name);
            }
        } catch (const components::PropertyError& e) {
            // Errors from fromText become code 380 with their own message.
            throw ScriptError(kInvalidPropertyValue, e.what());
        }
        return Value();
    }

    std::optional<Variant> property(ReflectedObject& obj, const PropInfo& p, Invoke kind, std::vector<Argument>& args,
                                    const Variant* value) {
        if (kind == Invoke::Let || kind == Invoke::Set) {
            // Indexed assignment and read-only properties are both reported as a wrong argument
            // count. The value is converted before the setter runs, so a rejected value never
            // reaches it.
            if (!args.empty() || !p.set) throw ScriptError::of(vbs::err::WrongArgumentCount, p.name);
            Value v = write(p, *value, kind);
            try {
                p.set(obj, v);
            } catch (const components::PropertyError& e) {
                throw ScriptError(kInvalidPropertyValue, e.what());
            }
            return Variant();
        }
        // A write-only property cannot be read.
        if (!p.get) throw ScriptError::of(vbs::err::NoSuchMember, p.name);
        return withArgs(read(p, p.get(obj)), args);
    }

    Value argument(const components::MethodParam& param, const Variant& v) {
        switch (declared(param.type)) {
        case Declared::String: return Value::of(narrow(v.toString()));
        case Declared::Integer: return Value::of(v.toLong());
        case Declared::Double: return Value::of(v.toDouble());
        case Declared::Boolean: return Value::of(v.toBool());
        // Class parameters need an object; Nothing passes as null, and a dead handle throws
        // ObjectRequired.
        case Declared::Class:
            if (!v.isObject()) throw ScriptError::of(vbs::err::ObjectRequired, param.name);
            return Value::of(reflectedObject(v));
        case Declared::Other: break;
        }
        // For undeclared types the script value's own kind decides: strings, Booleans and doubles
        // keep their kind, Empty stays empty, and everything else becomes a long.
        if (v.isString()) return Value::of(narrow(v.asString()));
        if (v.isBoolean()) return Value::of(v.asBool());
        if (v.type() == vbs::VarType::Double) return Value::of(v.asDouble());
        if (v.isEmpty()) return Value();
        return Value::of(v.toLong());
    }

    Variant result(const std::string& type, Value v) {
        switch (declared(type)) {
        case Declared::String: return Variant::string(wide(v.toString()));
        case Declared::Integer: return integerVariant(v.toInteger());
        case Declared::Double: return Variant::dbl(v.toFloat());
        case Declared::Boolean: return Variant::boolean(v.toBool());
        case Declared::Class: {
            if (!v.object) return Variant::nothing();
            if (auto* c = dynamic_cast<Component*>(v.object)) return bindComponent(c);
            // A returned object that is not a component is handed to the script, which takes
            // ownership of it.
            return bindOwned(std::unique_ptr<ReflectedObject>(v.object));
        }
        case Declared::Other: break;
        }
        // For Other types the kind of the returned Value decides, the same way toVariant does.
        switch (v.kind) {
        case Value::Kind::Integer: return integerVariant(v.integer);
        case Value::Kind::Float: return Variant::dbl(v.real);
        case Value::Kind::String: return Variant::string(wide(v.text));
        case Value::Kind::Boolean: return Variant::boolean(v.boolean);
        case Value::Kind::Object: return bindComponent(dynamic_cast<Component*>(v.object));
        case Value::Kind::Empty: return Variant();
        }
        return Variant();
    }

    Variant method(ReflectedObject& obj, const MethodInfo& m, std::vector<Argument>& args) {
        // Every parameter must be supplied; there are no optional arguments.
        if (args.size() != m.params.size()) throw ScriptError::of(vbs::err::WrongArgumentCount, m.name);
        if (!m.invoke) throw ScriptError::of(vbs::err::NoSuchMember, m.name);
        std::vector<Value> values;
        values.reserve(args.size());
        for (size_t i = 0; i < args.size(); ++i) values.push_back(argument(m.params[i], args[i].value));
        // keep this handle (and an owned object) alive while the method runs
        std::shared_ptr<ObjectHandle> self = shared_from_this();
        Value r = m.invoke(obj, values);
        // Only a parameterless Free marks the object freed. A component lifetime ignores free(),
        // so a freed component goes dead through its weak reference instead.
        if (SameText(m.name, "Free") && m.params.empty()) life_->free();
        // Each var parameter's value, possibly changed by the method, is converted back by its
        // declared type and flagged as written, so the engine stores it in the script variable.
        for (size_t i = 0; i < args.size() && i < values.size(); ++i)
            if (m.params[i].isVar) {
                args[i].value = result(m.params[i].type, values[i]);
                args[i].written = true;
            }
        // Procedures return Empty whatever invoke returned.
        if (!m.isFunction) return Variant();
        return result(m.resultType, std::move(r));
    }

    std::shared_ptr<Lifetime> life_;
    ReflectedObject* object_;
    bool scope_;
};

}  // namespace

// Each call makes a new handle and lifetime; identity() still makes handles over the same
// component compare as one object.
Variant bindComponent(Component* component) {
    if (!component) return Variant::nothing();
    return Variant::object(std::make_shared<ObjectHandle>(std::make_shared<ComponentLifetime>(component), component));
}

Variant bindOwned(std::unique_ptr<ReflectedObject> object) {
    if (!object) return Variant::nothing();
    ReflectedObject* raw = object.get();
    return Variant::object(std::make_shared<ObjectHandle>(std::make_shared<OwnedLifetime>(std::move(object)), raw));
}

// Gives the form's handle the scope flag, so the form also answers to its own name.
std::shared_ptr<vbs::HostObject> bindFormScope(Component& form) {
    return std::make_shared<ObjectHandle>(std::make_shared<ComponentLifetime>(&form), &form, true);
}

Variant toVariant(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Empty: return Variant();
    case Value::Kind::Integer: return integerVariant(value.integer);
    case Value::Kind::Float: return Variant::dbl(value.real);
    case Value::Kind::String: return Variant::string(wide(value.text));
    case Value::Kind::Boolean: return Variant::boolean(value.boolean);
    case Value::Kind::Object: return bindComponent(dynamic_cast<Component*>(value.object));
    }
    return Variant();
}

// Nothing gives null; a script object that is not an ObjectHandle gives TypeMismatch; a gone
// object gives ObjectRequired through live().
ReflectedObject* reflectedObject(const Variant& value) {
    if (!value.isObject()) throw ScriptError::of(vbs::err::ObjectRequired);
    if (!value.asObject()) return nullptr;
    auto* handle = dynamic_cast<ObjectHandle*>(value.asObject().get());
    if (!handle) throw ScriptError::of(vbs::err::TypeMismatch);
    return &handle->live();
}

}  // namespace vel::script
