/*
 * Gives components a case-insensitive ownership tree, tracked references that are cleared when
 * their target dies, named event handlers and a side store of plain values, then declares the
 * reflected classes of the persistent helper objects (string lists, fonts, pens, brushes,
 * graphics). An owner deletes its owned components on destruction, and each ComponentRef registers
 * itself in its target's referrers_ so the target can null it when freed. Events are routed
 * through handler names: the owner's published methods come first, then a process-wide resolver,
 * with an automatic resolver consulted only when no handler name is set.
 */
#include "vel/components/component.h"

#include <algorithm>

#include "vel/text/strings.h"

namespace vel::components {

namespace {
EventResolver& resolver() {
    static EventResolver r;
    return r;
}

AutoEventResolver& autoResolver() {
    static AutoEventResolver r;
    return r;
}

// Accepts ASCII letters and underscore first, then also digits: "Button1" and "_x" pass,
// "1Button", "a-b" and "" fail.
bool isIdentifier(std::string_view s) {
    if (s.empty()) return false;
    auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!start(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return start(c) || (c >= '0' && c <= '9'); });
}
}  // namespace

// ---- ComponentRef

ComponentRef::~ComponentRef() { set(nullptr); }

// Setting the current target again returns before notifying. Otherwise the reference leaves the
// old target's referrers_, joins the new one's and calls onChange once.
void ComponentRef::set(Component* target) {
    if (target == target_) return;
    if (target_) {
        auto& r = target_->referrers_;
        r.erase(std::remove(r.begin(), r.end(), this), r.end());
    }
    target_ = target;
    pending_.clear();
    if (target_) target_->referrers_.push_back(this);
    if (onChange) onChange();
}

// Only nulls the pointer and does not touch the target's list, because the dying target has
// already moved that list out and is walking its copy.
void ComponentRef::targetFreed() {
    target_ = nullptr;
    if (onChange) onChange();
}

// ---- Component

Component::Component(Component* owner) {
    if (owner) owner->insertComponent(this);
}

// destroying_ is set first, then owned components are deleted from the back; each one's destructor
// calls removeComponent on this owner, which shrinks components_ and ends the loop.
Component::~Component() {
    destroying_ = true;
    while (!components_.empty()) delete components_.back();  // each removes itself
    streamParent_.set(nullptr);
    if (owner_) owner_->removeComponent(this);
    // Referrers are notified from a moved-out copy, so any change an onChange callback makes to
    // referrers_ cannot disturb the loop.
    auto referrers = std::move(referrers_);
    referrers_.clear();
    for (ComponentRef* r : referrers) r->targetFreed();
}

// An empty name is always allowed and never clashes. The duplicate check is case-insensitive but
// skips this component, so renaming "Foo" to "FOO" succeeds.
void Component::setName(const std::string& name) {
    if (name == name_) return;
    if (!name.empty() && !isIdentifier(name))
        throw std::invalid_argument("\"" + name + "\" is not a valid component name");
    if (!name.empty() && owner_) {
        Component* other = owner_->findComponent(name);
        if (other && other != this) throw std::invalid_argument("A component named " + name + " already exists");
    }
    name_ = name;
}

Component* Component::findComponent(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (Component* c : components_)
        if (SameText(c->name_, name)) return c;
    return nullptr;
}

// Already owned by this: no-op. The duplicate name check comes before detaching from the previous
// owner, so a throw leaves the component with its old owner.
void Component::insertComponent(Component* c) {
    if (c->owner_ == this) return;
    if (!c->name_.empty() && findComponent(c->name_))
        throw std::invalid_argument("A component named " + c->name_ + " already exists");
    if (c->owner_) c->owner_->removeComponent(c);
    components_.push_back(c);
    c->owner_ = this;
}

// Tolerates a component not in the list, and clears owner_ only when it points to this owner.
void Component::removeComponent(Component* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it != components_.end()) components_.erase(it);
    if (c->owner_ == this) c->owner_ = nullptr;
}

std::string Component::eventHandler(std::string_view event) const {
    for (const auto& [e, h] : events_)
        if (SameText(e, event)) return h;
    return {};
}

// Names match case-insensitively, and an existing entry keeps its first spelling. An empty handler
// removes the entry, or does nothing when there is none.
void Component::setEventHandler(std::string_view event, std::string handler) {
    for (auto it = events_.begin(); it != events_.end(); ++it)
        if (SameText(it->first, event)) {
            if (handler.empty())
                events_.erase(it);
            else
                it->second = std::move(handler);
            return;
        }
    if (!handler.empty()) events_.emplace_back(std::string(event), std::move(handler));
}

// Returns early before building the sender argument when neither a handler name nor an automatic
// resolver exists. Otherwise the component is prepended as the first argument.
bool Component::fireEvent(std::string_view event, std::vector<Value> args) {
    if (eventHandler(event).empty() && !autoResolver()) return false;
    // the handler's first argument is the sender
    args.insert(args.begin(), Value::of(static_cast<ReflectedObject*>(this)));
    return fireEventWithoutSender(event, std::move(args));
}

// Resolution order: with no handler name only the automatic resolver is asked. With a name, the
// owner's published method of that name is invoked (its result ignored), else the global resolver.
// The result is true only when something took the call.
bool Component::fireEventWithoutSender(std::string_view event, std::vector<Value> args) {
    std::string handler = eventHandler(event);
    if (handler.empty()) {
        if (AutoEventResolver r = autoResolver()) return r(*this, event, &args);
        return false;
    }
    if (owner_)
        if (const MethodInfo* m = owner_->classInfo().findMethod(handler); m && m->invoke) {
            m->invoke(*owner_, args);
            return true;
        }
    // a copy: the handler may replace the resolver while it runs
    if (EventResolver r = resolver()) return r(*this, handler, args);
    return false;
}

// Probes the automatic resolver with null arguments, which asks whether it would handle the event
// without firing it.
bool Component::hasEventTarget(std::string_view event) {
    if (!eventHandler(event).empty()) return true;
    AutoEventResolver r = autoResolver();
    return r && r(*this, event, nullptr);
}

void Component::setEventResolver(EventResolver r) { resolver() = std::move(r); }

// Returns the replaced resolver so a caller can restore it afterwards.
AutoEventResolver Component::setAutoEventResolver(AutoEventResolver r) {
    AutoEventResolver previous = std::move(autoResolver());
    autoResolver() = std::move(r);
    return previous;
}

// The base refuses every streamed child; controls override this to adopt child controls.
bool Component::acceptChild(Component*) { return false; }

// Case-insensitive lookup in the side store of values kept for properties without behaviour; an
// absent name yields fallback.
Value Component::storedValue(std::string_view name, const Value& fallback) const {
    for (const auto& [n, v] : stored_)
        if (SameText(n, name)) return v;
    return fallback;
}

void Component::setStoredValue(std::string_view name, Value v) {
    for (auto& [n, old] : stored_)
        if (SameText(n, name)) {
            old = std::move(v);
            return;
        }
    stored_.emplace_back(std::string(name), std::move(v));
}

// Created on first use, named "Application" and never deleted; forms created without an owner are
// owned by it.
Component& application() {
    static Component* app = [] {
        auto* a = new Component(nullptr);
        a->setName("Application");
        return a;
    }();
    return *app;
}

// ---- persistent objects

void TStrings::setLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    if (onChange) onChange();
}

// Every line, including the last, is followed by "\r\n", so ["a","b"] gives "a\r\nb\r\n".
std::string TStrings::text() const {
    std::string s;
    for (const auto& l : lines_) s += l + "\r\n";
    return s;
}

// Splits on "\r\n", "\r" or "\n". A trailing break adds no empty line, while inner empty lines
// stay: "a\r\n\nb\n" gives ["a","","b"].
void TStrings::setText(std::string_view text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find_first_of("\r\n", i);
        if (e == std::string_view::npos) {
            lines.emplace_back(text.substr(i));
            break;
        }
        lines.emplace_back(text.substr(i, e - i));
        i = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
    }
    setLines(std::move(lines));
}

void TStrings::add(std::string line) {
    lines_.push_back(std::move(line));
    if (onChange) onChange();
}

// Points from pixel height with rounding, sign ignored: height -11 gives (11*72+48)/96 = 840/96 =
// 8.
int32_t TFont::size() const {
    int32_t h = height < 0 ? -height : height;
    return (h * 72 + 48) / 96;
}

// The inverse, stored as a negative height: 8 points gives -((768+36)/72) = -11, so the default
// round-trips.
void TFont::setSize(int32_t points) {
    height = -((points * 96 + 36) / 72);
    changed();
}

namespace {
// An empty list is not written at all; otherwise each line becomes a text item of a list value.
std::optional<stream::Value> stringsData(TStrings& s) {
    if (s.lines().empty()) return std::nullopt;
    std::vector<stream::Value> items;
    for (const auto& l : s.lines()) items.push_back(stream::Value::ofText(l));
    return stream::Value::ofList(std::move(items));
}
}  // namespace

// Declares the reflected tables of the persistent classes. Each property setter calls the object's
// change hook so owning controls can react.
void registerPersistentClasses() {
    VEL_CLASS(Persistent, ReflectedObject);
    VEL_CLASS(Component, Persistent)
        .prop("Tag", &Component::tag, &Component::setTag, 0);
    VEL_CLASS(TStrings, Persistent)
        .defined(
            "Strings",
            [](TStrings& s, const stream::Value& v) {
                // Anything other than a list made only of strings is rejected, and the lines are
                // replaced only after every item has been checked.
                if (v.tag != stream::Tag::List) throw PropertyError("string list expected");
                std::vector<std::string> lines;
                for (const auto& e : v.list) {
                    if (!e.isString()) throw PropertyError("string list expected");
                    lines.push_back(e.text());
                }
                s.setLines(std::move(lines));
            },
            stringsData);
    // Shared by every font setter below, so any property change reaches TFont::changed and through
    // it the owning control.
    auto changed = [](TFont& f) { f.changed(); };
    VEL_CLASS(TFont, Persistent)
        .idents("Charset", charsetIdents(), [](TFont& f) { return f.charset; },
                [changed](TFont& f, int32_t v) { f.charset = v; changed(f); }, 1)
        .idents("Color", colorIdents(), [](TFont& f) { return f.color; },
                [changed](TFont& f, int32_t v) { f.color = v; changed(f); }, int32_t(0x80000008))
        .prop("Height", [](TFont& f) { return f.height; }, [changed](TFont& f, int32_t v) { f.height = v; changed(f); }, -11)
        .prop("Name", [](TFont& f) { return f.name; },
              [changed](TFont& f, std::string v) { f.name = std::move(v); changed(f); }, "MS Sans Serif")
        .enumeration("Pitch", {"fpDefault", "fpVariable", "fpFixed"}, [](TFont& f) { return f.pitch; },
                     [changed](TFont& f, int32_t v) { f.pitch = v; changed(f); }, 0)
        .set("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, [](TFont& f) { return f.style; },
             [changed](TFont& f, uint32_t v) { f.style = v; changed(f); }, 0);
    // Size is derived from Height and not stored; the mapper and scripts may still set it.
    {
        // Added by hand rather than through prop, because the getter and setter convert through
        // Height and the writer must never store it.
        PropInfo p;
        p.name = "Size";
        p.kind = PropKind::Integer;
        p.get = [](ReflectedObject& o) { return Value::of(dynamic_cast<TFont&>(o).size()); };
        p.set = [](ReflectedObject& o, const Value& v) { dynamic_cast<TFont&>(o).setSize(static_cast<int32_t>(v.toInteger())); };
        p.isStored = [](ReflectedObject&) { return false; };
        TFont::staticClass().addProperty(std::move(p));
    }
    VEL_CLASS(TPen, Persistent)
        .idents("Color", colorIdents(), [](TPen& p) { return p.color; },
                [](TPen& p, int32_t v) { p.color = v; if (p.onChange) p.onChange(); }, 0)
        .enumeration("Mode", {"pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmMergePenNot",
                              "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge", "pmNotMerge", "pmMask",
                              "pmNotMask", "pmXor", "pmNotXor"},
                     [](TPen& p) { return p.mode; }, [](TPen& p, int32_t v) { p.mode = v; }, 4)
        .enumeration("Style", {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"},
                     [](TPen& p) { return p.style; },
                     [](TPen& p, int32_t v) { p.style = v; if (p.onChange) p.onChange(); }, 0)
        .prop("Width", [](TPen& p) { return p.width; },
              [](TPen& p, int32_t v) { p.width = v; if (p.onChange) p.onChange(); }, 1);
    VEL_CLASS(TBrush, Persistent)
        .idents("Color", colorIdents(), [](TBrush& b) { return b.color; },
                [](TBrush& b, int32_t v) { b.color = v; if (b.onChange) b.onChange(); }, 0xFFFFFF)
        .enumeration("Style", {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal",
                               "bsCross", "bsDiagCross"},
                     [](TBrush& b) { return b.style; },
                     [](TBrush& b, int32_t v) { b.style = v; if (b.onChange) b.onChange(); }, 0);
    VEL_CLASS(TGraphicData, Persistent);
    // Glyph.Data: the bitmap's size-prefixed file as stored.
    VEL_CLASS(TBitmap, TGraphicData)
        .defined(
            "Data",
            [](TBitmap& b, const stream::Value& v) {
                // Loading sets the class name to "TBitmap" so decodeGraphic later treats the data
                // as BMP.
                if (v.tag != stream::Tag::Binary) throw PropertyError("binary data expected");
                b.className = "TBitmap";
                b.data = v.bytes;
                if (b.onChange) b.onChange();
            },
            [](TBitmap& b) -> std::optional<stream::Value> {
                if (b.data.empty()) return std::nullopt;
                return stream::Value::ofBinary(b.data);
            });
    // Picture.Data: the graphic's class name as a short string, then its data.
    VEL_CLASS(TPicture, TGraphicData)
        .defined(
            "Data",
            [](TPicture& p, const stream::Value& v) {
                // The first byte is the length n of the class name, the next n bytes the name, and
                // the rest is the graphic data; for example n = 7 takes bytes 1 to 7 as the name
                // and the data from byte 8.
                if (v.tag != stream::Tag::Binary) throw PropertyError("binary data expected");
                if (v.bytes.empty()) throw PropertyError("picture data without class name");
                size_t n = static_cast<unsigned char>(v.bytes[0]);
                if (n + 1 > v.bytes.size()) throw PropertyError("picture class name exceeds the data");
                p.className = v.bytes.substr(1, n);
                p.data = v.bytes.substr(n + 1);
                if (p.onChange) p.onChange();
            },
            [](TPicture& p) -> std::optional<stream::Value> {
                // Written back in the same layout, a length byte then the name then the data, and
                // left out when the picture is empty.
                if (p.empty()) return std::nullopt;
                std::string bytes(1, static_cast<char>(p.className.size()));
                bytes += p.className + p.data;
                return stream::Value::ofBinary(std::move(bytes));
            });
}

}  // namespace vel::components
