/*
 * Runtime reflection for components. Value is a tagged scalar with lenient conversions. PropInfo
 * converts between Value, text and stream values according to the property's kind, using its names
 * list for enum and set ordinals and an optional IdentTable for symbolic integers. ClassInfo keeps
 * a class's own properties, defined properties and methods, and searches them case-insensitively
 * up the parent chain. ClassRegistry is the process-wide map from class name to ClassInfo that the
 * layout loader uses, and MethodInfo::parse reads a procedure or function declaration into a name,
 * parameters and a result type.
 */
#include "vel/components/reflect.h"

#include <cmath>

#include "vel/components/component.h"
#include "vel/text/number.h"
#include "vel/text/strings.h"

namespace vel::components {

// ---- Value

int64_t Value::toInteger() const {
    // Float rounds half to even, so 2.5 gives 2 and 3.5 gives 4. String must parse or a
    // PropertyError is thrown. Empty and Object give 0.
    switch (kind) {
    case Kind::Integer: return integer;
    case Kind::Float: return RoundHalfEven(real);
    case Kind::Boolean: return boolean ? 1 : 0;
    case Kind::String: {
        int64_t v = 0;
        if (TryStrToInt64(text, v)) return v;
        throw PropertyError("'" + text + "' is not an integer");
    }
    default: return 0;
    }
}

// Same rules as toInteger but without rounding. Only String can throw.
double Value::toFloat() const {
    switch (kind) {
    case Kind::Integer: return static_cast<double>(integer);
    case Kind::Float: return real;
    case Kind::Boolean: return boolean ? 1 : 0;
    case Kind::String: {
        double d = 0;
        if (TryStrToFloat(text, d)) return d;
        throw PropertyError("'" + text + "' is not a floating point value");
    }
    default: return 0;
    }
}

// Boolean gives "True" or "False", the same spellings that toBool and fromText accept in any
// letter case.
std::string Value::toString() const {
    switch (kind) {
    case Kind::Integer: return std::to_string(integer);
    case Kind::Float: return FloatToStr(real);
    case Kind::Boolean: return boolean ? "True" : "False";
    case Kind::String: return text;
    default: return {};
    }
}

// Strings other than "True" or "False" in any case throw, so "1" or "yes" are rejected.
bool Value::toBool() const {
    switch (kind) {
    case Kind::Integer: return integer != 0;
    case Kind::Float: return real != 0;
    case Kind::Boolean: return boolean;
    case Kind::String:
        if (SameText(text, "True")) return true;
        if (SameText(text, "False")) return false;
        throw PropertyError("'" + text + "' is not a Boolean");
    default: return false;
    }
}

// There is no equality across kinds: Integer 1 and Float 1.0 differ, which is why isDefault
// compares numeric kinds through toInteger. Object compares pointer identity.
bool operator==(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Value::Kind::Empty: return true;
    case Value::Kind::Integer: return a.integer == b.integer;
    case Value::Kind::Float: return a.real == b.real;
    case Value::Kind::String: return a.text == b.text;
    case Value::Kind::Boolean: return a.boolean == b.boolean;
    case Value::Kind::Object: return a.object == b.object;
    }
    return false;
}

// ---- identifier tables

std::optional<int32_t> IdentTable::find(std::string_view name) const {
    // Linear, case-insensitive search; the first matching name wins.
    for (const auto& [n, v] : entries)
        if (SameText(n, name)) return v;
    return std::nullopt;
}

std::optional<std::string> IdentTable::name(int32_t value) const {
    // Exact value match. When two entries share a value, the earlier name is the one returned.
    for (const auto& [n, v] : entries)
        if (v == value) return n;
    return std::nullopt;
}

const IdentTable& colorIdents() {
    // Built once on first call and shared by every later call. The int32_t casts keep each value
    // in the entry type.
    static const IdentTable t{{
        {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
        {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
        {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
        {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
        {"clScrollBar", int32_t(0xFF000000)}, {"clBackground", int32_t(0xFF000001)},
        {"clActiveCaption", int32_t(0xFF000002)}, {"clInactiveCaption", int32_t(0xFF000003)},
        {"clMenu", int32_t(0xFF000004)}, {"clWindow", int32_t(0xFF000005)}, {"clWindowFrame", int32_t(0xFF000006)},
        {"clMenuText", int32_t(0xFF000007)}, {"clWindowText", int32_t(0xFF000008)},
        {"clCaptionText", int32_t(0xFF000009)}, {"clActiveBorder", int32_t(0xFF00000A)},
        {"clInactiveBorder", int32_t(0xFF00000B)}, {"clAppWorkSpace", int32_t(0xFF00000C)},
        {"clHighlight", int32_t(0xFF00000D)}, {"clHighlightText", int32_t(0xFF00000E)},
        {"clBtnFace", int32_t(0xFF00000F)}, {"clBtnShadow", int32_t(0xFF000010)}, {"clGrayText", int32_t(0xFF000011)},
        {"clBtnText", int32_t(0xFF000012)}, {"clInactiveCaptionText", int32_t(0xFF000013)},
        {"clBtnHighlight", int32_t(0xFF000014)}, {"cl3DDkShadow", int32_t(0xFF000015)}, {"cl3DLight", int32_t(0xFF000016)},
        {"clInfoText", int32_t(0xFF000017)}, {"clInfoBk", int32_t(0xFF000018)},
    }};
    return t;
}

const IdentTable& cursorIdents() {
    static const IdentTable t{{
        {"crDefault", 0}, {"crNone", -1}, {"crArrow", -2}, {"crCross", -3}, {"crIBeam", -4}, {"crSize", -22},
        {"crSizeNESW", -6}, {"crSizeNS", -7}, {"crSizeNWSE", -8}, {"crSizeWE", -9}, {"crUpArrow", -10},
        {"crHourGlass", -11}, {"crDrag", -12}, {"crNoDrop", -13}, {"crHSplit", -14}, {"crVSplit", -15},
        {"crMultiDrag", -16}, {"crSQLWait", -17}, {"crNo", -18}, {"crAppStart", -19}, {"crHelp", -20},
        {"crHandPoint", -21}, {"crSizeAll", -22},
    }};
    return t;
}

const IdentTable& charsetIdents() {
    static const IdentTable t{{
        {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}, {"MAC_CHARSET", 77},
        {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129}, {"JOHAB_CHARSET", 130}, {"GB2312_CHARSET", 134},
        {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161}, {"TURKISH_CHARSET", 162},
        {"VIETNAMESE_CHARSET", 163}, {"HEBREW_CHARSET", 177}, {"ARABIC_CHARSET", 178}, {"BALTIC_CHARSET", 186},
        {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222}, {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
    }};
    return t;
}

// ---- PropInfo conversions

namespace {

// Returns the position in names, ignoring case. An unknown name throws, naming the property.
int enumOrdinal(const PropInfo& p, std::string_view name) {
    for (size_t i = 0; i < p.names.size(); ++i)
        if (SameText(p.names[i], name)) return static_cast<int>(i);
    throw PropertyError("invalid value '" + std::string(name) + "' for property " + p.name);
}

// Each name's ordinal sets one bit. With names {a,b,c}, the list {" c","a"} trims to ordinals 2
// and 0 and gives mask 5. A repeated name only sets its bit again.
uint32_t setMask(const PropInfo& p, const std::vector<std::string>& names) {
    uint32_t mask = 0;
    for (const auto& n : names) mask |= 1u << enumOrdinal(p, Trim(n));
    return mask;
}

// Emits names in ordinal order whatever the original order was. Bits beyond the names list or
// above bit 31 are ignored.
std::vector<std::string> setNames(const PropInfo& p, uint32_t mask) {
    std::vector<std::string> out;
    for (size_t i = 0; i < p.names.size() && i < 32; ++i)
        if (mask & (1u << i)) out.push_back(p.names[i]);
    return out;
}

}  // namespace

// Prefers the resolved ClassInfo and falls back to a case-insensitive name match up the chain.
bool PropInfo::targetAccepts(const ClassInfo& cls) const {
    if (targetClass) return cls.isA(*targetClass);
    return cls.isA(targetClassName);
}

// Text is trimmed for parsing, but String and Event values keep the untrimmed input.
Value PropInfo::fromText(std::string_view text) const {
    std::string t = Trim(text);
    switch (kind) {
    case PropKind::Integer: {
        int32_t v = 0;
        if (TryStrToInt(t, v)) return Value::of(v);
        // Digits are tried first, so a numeric string never reaches the identifier table.
        if (idents)
            if (auto id = idents->find(t)) return Value::of(*id);
        throw PropertyError("'" + t + "' is not a valid integer value for " + name);
    }
    case PropKind::Int64: {
        int64_t v = 0;
        if (TryStrToInt64(t, v)) return Value::of(v);
        throw PropertyError("'" + t + "' is not a valid integer value for " + name);
    }
    case PropKind::Float: {
        double d = 0;
        if (TryStrToFloat(t, d)) return Value::of(d);
        throw PropertyError("'" + t + "' is not a valid floating point value for " + name);
    }
    case PropKind::String:
    case PropKind::Event: return Value::of(std::string(text));
    case PropKind::Enum: return Value::of(static_cast<int64_t>(enumOrdinal(*this, t)));
    case PropKind::Boolean:
        if (SameText(t, "True")) return Value::of(true);
        if (SameText(t, "False")) return Value::of(false);
        throw PropertyError("invalid value '" + t + "' for property " + name);
    case PropKind::Set: {
        // Example "[ a , b ]": inner is "a , b", split into "a " and " b", which setMask trims.
        // "[]" gives an empty inner string and mask 0. A trailing comma yields an empty part,
        // which enumOrdinal rejects unless names holds an empty entry.
        if (t.size() < 2 || t.front() != '[' || t.back() != ']') throw PropertyError("invalid set '" + t + "' for " + name);
        std::vector<std::string> parts;
        std::string inner = Trim(std::string_view(t).substr(1, t.size() - 2));
        size_t start = 0;
        while (!inner.empty()) {
            size_t comma = inner.find(',', start);
            parts.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return Value::of(static_cast<int64_t>(setMask(*this, parts)));
    }
    default: throw PropertyError("property " + name + " cannot be set from text");
    }
}

// An Enum ordinal outside names is printed as digits. A Set prints as "[a,c]" with no spaces. An
// Integer prefers its identifier name. A Reference gives the component's name, or empty if the
// object is not a Component.
std::string PropInfo::toText(const Value& v) const {
    switch (kind) {
    case PropKind::Enum: {
        auto i = v.toInteger();
        return i >= 0 && static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : std::to_string(i);
    }
    case PropKind::Set: {
        std::string s = "[";
        auto n = setNames(*this, static_cast<uint32_t>(v.toInteger()));
        for (size_t i = 0; i < n.size(); ++i) s += (i ? "," : "") + n[i];
        return s + "]";
    }
    case PropKind::Integer:
        if (idents)
            if (auto n = idents->name(static_cast<int32_t>(v.toInteger()))) return *n;
        return v.toString();
    case PropKind::Reference: {
        auto* c = dynamic_cast<Component*>(v.object);
        return c ? c->name() : "";
    }
    default: return v.toString();
    }
}

// Only stream tags matching the property's kind are accepted; anything else falls through to the
// PropertyError at the end.
Value PropInfo::fromStream(const stream::Value& v) const {
    using stream::Tag;
    switch (kind) {
    case PropKind::Integer:
    case PropKind::Int64:
        if (v.isInteger()) {
            // Only Integer is checked against the 32-bit range; Int64 takes any stream integer.
            if (kind == PropKind::Integer && (v.integer < INT32_MIN || v.integer > INT32_MAX))
                throw PropertyError("integer out of range for " + name);
            return Value::of(v.integer);
        }
        if (v.tag == Tag::Ident && idents)
            if (auto id = idents->find(v.bytes)) return Value::of(*id);
        break;
    case PropKind::Float:
        // Currency is stored as an integer scaled by 10000, so 12345 becomes 1.2345.
        if (v.isFloat()) return Value::of(v.tag == Tag::Currency ? static_cast<double>(v.integer) / 10000 : v.real);
        if (v.isInteger()) return Value::of(static_cast<double>(v.integer));
        break;
    case PropKind::String:
        if (v.isString()) return Value::of(v.text());
        break;
    case PropKind::Enum:
        if (v.tag == Tag::Ident) return Value::of(static_cast<int64_t>(enumOrdinal(*this, v.bytes)));
        break;
    case PropKind::Boolean:
        if (v.tag == Tag::True || v.tag == Tag::False) return Value::of(v.tag == Tag::True);
        break;
    case PropKind::Set:
        if (v.tag == Tag::Set) return Value::of(static_cast<int64_t>(setMask(*this, v.set)));
        break;
    case PropKind::Event:
        // An identifier names the handler and Nil means no handler, stored as an empty string that
        // isDefault treats as default.
        if (v.tag == Tag::Ident) return Value::of(v.bytes);
        if (v.tag == Tag::Nil) return Value::of(std::string());
        break;
    default: break;
    }
    throw PropertyError("invalid property value for " + name);
}

// The reverse of fromStream. Integer writes an identifier when the table has a name for the value.
// Enum goes through toText. Object and Reference fall to nil, and writeProperties handles those
// kinds before calling this.
stream::Value PropInfo::toStream(const Value& v) const {
    switch (kind) {
    case PropKind::Integer:
        if (idents)
            if (auto n = idents->name(static_cast<int32_t>(v.toInteger()))) return stream::Value::ofIdent(*n);
        return stream::Value::ofInteger(v.toInteger());
    case PropKind::Int64: return stream::Value::ofInteger(v.toInteger());
    case PropKind::Float: return stream::Value::ofFloat(v.toFloat());
    case PropKind::String: return stream::Value::ofText(v.text);
    case PropKind::Enum: return stream::Value::ofIdent(toText(v));
    case PropKind::Boolean: return stream::Value::ofBool(v.toBool());
    case PropKind::Set: return stream::Value::ofSet(setNames(*this, static_cast<uint32_t>(v.toInteger())));
    case PropKind::Event: return stream::Value::ofIdent(v.text);
    default: return stream::Value::nil();
    }
}

// ---- MethodInfo

namespace {
// Skips leading space, takes the run of letters, digits and underscores, and advances s past it.
// The result is empty when the next character is neither.
std::string_view word(std::string_view& s) {
    s = TrimView(s);
    size_t n = 0;
    while (n < s.size() && (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '_')) ++n;
    auto w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}
}  // namespace

// Example "function Foo(var A, B: Integer; const C: string): Boolean" gives isFunction, name Foo,
// params A and B (Integer, var), C (string, const), and result type Boolean. Keywords match in any
// case. The list ends at the first ')'. A procedure ignores whatever follows its parameters.
MethodInfo MethodInfo::parse(std::string_view decl) {
    MethodInfo m;
    m.declaration = std::string(decl);
    std::string_view s = decl;
    auto kw = word(s);
    if (SameText(kw, "function"))
        m.isFunction = true;
    else if (!SameText(kw, "procedure"))
        throw std::invalid_argument("method declaration must start with procedure or function: " + m.declaration);
    m.name = std::string(word(s));
    if (m.name.empty()) throw std::invalid_argument("method name missing: " + m.declaration);
    s = TrimView(s);
    if (!s.empty() && s[0] == '(') {
        size_t close = s.find(')');
        if (close == std::string_view::npos) throw std::invalid_argument("')' missing: " + m.declaration);
        std::string_view list = s.substr(1, close - 1);
        s.remove_prefix(close + 1);
        while (!TrimView(list).empty()) {
            size_t semi = list.find(';');
            std::string_view group = list.substr(0, semi);
            list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
            bool isVar = false, isConst = false;
            std::string_view g = TrimView(group);
            // The probe runs on a copy so that a group starting with a parameter name is left
            // intact. A var or const prefix applies to every name in its group.
            std::string_view probe = g;
            auto first = word(probe);
            if (SameText(first, "var")) isVar = true, g = probe;
            else if (SameText(first, "const")) isConst = true, g = probe;
            size_t colon = g.find(':');
            if (colon == std::string_view::npos) throw std::invalid_argument("parameter type missing: " + m.declaration);
            std::string type = Trim(g.substr(colon + 1));
            std::string_view names = g.substr(0, colon);
            while (!TrimView(names).empty()) {
                size_t comma = names.find(',');
                m.params.push_back({Trim(names.substr(0, comma)), type, isVar, isConst});
                names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
            }
        }
    }
    s = TrimView(s);
    if (m.isFunction) {
        if (s.empty() || s[0] != ':') throw std::invalid_argument("function result missing: " + m.declaration);
        s.remove_prefix(1);
        m.resultType = std::string(word(s));
    }
    return m;
}

// ---- ClassInfo

bool ClassInfo::isA(std::string_view className) const {
    // Walks from this class up through its parents, including itself, comparing names in any case.
    for (const ClassInfo* c = this; c; c = c->parent_)
        if (SameText(c->name_, className)) return true;
    return false;
}

// Same walk, matching by identity rather than by name.
bool ClassInfo::isA(const ClassInfo& other) const {
    for (const ClassInfo* c = this; c; c = c->parent_)
        if (c == &other) return true;
    return false;
}

// The nearest class wins, so a subclass redeclaration shadows the parent's entry.
const PropInfo* ClassInfo::findProperty(std::string_view name) const {
    for (const ClassInfo* c = this; c; c = c->parent_)
        for (const auto& p : c->props_)
            if (SameText(p.name, name)) return &p;
    return nullptr;
}

const DefinedPropInfo* ClassInfo::findDefined(std::string_view name) const {
    for (const ClassInfo* c = this; c; c = c->parent_)
        for (const auto& p : c->defined_)
            if (SameText(p.name, name)) return &p;
    return nullptr;
}

const MethodInfo* ClassInfo::findMethod(std::string_view name) const {
    for (const ClassInfo* c = this; c; c = c->parent_)
        for (const auto& m : c->methods_)
            if (SameText(m.name, name)) return &m;
    return nullptr;
}

namespace {
// Returns the chain from the root class down to c.
std::vector<const ClassInfo*> chain(const ClassInfo* c) {
    std::vector<const ClassInfo*> out;
    for (; c; c = c->parent()) out.insert(out.begin(), c);
    return out;
}
}  // namespace

// Root-first order. For example, base properties A and B with a derived B give A followed by the
// derived B.
std::vector<const PropInfo*> ClassInfo::properties() const {
    std::vector<const PropInfo*> out;
    for (const ClassInfo* c : chain(this))
        for (const auto& p : c->props_) {
            // a redeclared property keeps its first place and takes the newer declaration
            bool replaced = false;
            for (auto& o : out)
                if (SameText(o->name, p.name)) o = &p, replaced = true;
            if (!replaced) out.push_back(&p);
        }
    return out;
}

// Unlike properties(), entries are not merged by name across classes: every class contributes its
// own, root first.
std::vector<const DefinedPropInfo*> ClassInfo::definedProperties() const {
    std::vector<const DefinedPropInfo*> out;
    for (const ClassInfo* c : chain(this))
        for (const auto& p : c->defined_) out.push_back(&p);
    return out;
}

std::vector<const MethodInfo*> ClassInfo::methods() const {
    std::vector<const MethodInfo*> out;
    for (const ClassInfo* c : chain(this))
        for (const auto& m : c->methods_) out.push_back(&m);
    return out;
}

// A same-named property is replaced in place and keeps its position.
PropInfo& ClassInfo::addProperty(PropInfo p) {
    for (auto& existing : props_)
        if (SameText(existing.name, p.name)) return existing = std::move(p);
    props_.push_back(std::move(p));
    return props_.back();
}

void ClassInfo::addDefined(DefinedPropInfo p) {
    for (auto& existing : defined_)
        if (SameText(existing.name, p.name)) {
            existing = std::move(p);
            return;
        }
    defined_.push_back(std::move(p));
}

void ClassInfo::addMethod(MethodInfo m) {
    for (auto& existing : methods_)
        if (SameText(existing.name, m.name)) {
            existing = std::move(m);
            return;
        }
    methods_.push_back(std::move(m));
}

// ---- ClassRegistry

ClassRegistry& ClassRegistry::instance() {
    static ClassRegistry r;
    return r;
}

// Stores a pointer without taking ownership. A later class with the same name replaces the earlier
// one.
void ClassRegistry::add(ClassInfo& cls) { classes_[cls.name()] = &cls; }

const ClassInfo* ClassRegistry::find(std::string_view name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
}

// Returns whatever is already registered under the name. Otherwise it creates a ClassInfo owned by
// the registry, whose parent is looked up by name and stays null if that parent is not yet
// registered.
ClassInfo& ClassRegistry::abstractClass(std::string_view name, std::string_view parentName) {
    if (auto it = classes_.find(name); it != classes_.end()) return *it->second;
    abstract_.push_back(std::make_unique<ClassInfo>(std::string(name)));
    ClassInfo& c = *abstract_.back();
    c.setParent(find(parentName));
    classes_[c.name()] = &c;
    return c;
}

std::vector<const ClassInfo*> ClassRegistry::classes() const {
    std::vector<const ClassInfo*> out;
    for (const auto& [n, c] : classes_) out.push_back(c);
    return out;
}

// The root TObject class, created on first call.
ClassInfo& ReflectedObject::staticClass() {
    static ClassInfo info("TObject");
    return info;
}

}  // namespace vel::components
