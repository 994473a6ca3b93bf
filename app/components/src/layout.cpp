/*
 * Loads a tree of components from a parsed stream document and writes a component tree back out.
 * Loader::create builds objects depth-first, inserting each into the owner and applying its
 * properties. Component references are queued and resolved only once the whole tree exists, and
 * then every created component gets loaded(). If anything throws, all components created so far
 * are freed and the exception is rethrown. Writing walks stream children and emits only stored,
 * non-default properties plus the ones the loader could not place. Owned components whose stream
 * parent lies inside the written tree are added as extra children of the root.
 */
#include "vel/components/layout.h"

#include <algorithm>
#include <set>

#include "vel/text/strings.h"

namespace vel::components {

namespace {

// A reference property waiting for its target. object is the reflected object that holds the
// property, which can be a sub-object of component rather than the component itself. path is kept
// only for error text.
struct PendingRef {
    Component* component;
    const PropInfo* prop;
    ReflectedObject* object;
    std::string target;
    std::string path;
};

// Meant for a single load. created_ records every new component in creation order so that a
// failure can undo all of them.
class Loader {
public:
    explicit Loader(Component& owner) : owner_(owner) {}

    // References are resolved after every create so that a name may point at a component declared
    // later in the stream. loaded() runs only after resolution, so each component sees its
    // references already set.
    Component* load(const stream::Object& root, TControl* parent) {
        try {
            Component* c = create(root, parent, nullptr);
            resolveReferences();
            for (Component* k : created_) k->loaded();
            return c;
        } catch (...) {
            // Newest first. A component already recorded in deleted_ was freed together with an
            // earlier-destroyed control, so it is skipped.
            for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
                Component* k = *it;
                if (std::find(deleted_.begin(), deleted_.end(), k) == deleted_.end()) destroy(k);
            }
            throw;
        }
    }

private:
    // Only TControl children are followed. A non-control component is recorded alone before c
    // itself is deleted.
    void destroy(Component* c) {
        // a control frees its child controls with it; remember them so they are not freed twice
        std::vector<Component*> stack{c};
        while (!stack.empty()) {
            Component* k = stack.back();
            stack.pop_back();
            deleted_.push_back(k);
            if (auto* t = dynamic_cast<TControl*>(k))
                for (TControl* ch : t->controls()) stack.push_back(ch);
        }
        delete c;
    }

    [[noreturn]] void fail(const std::string& where, const std::string& what) { throw LayoutError(where + ": " + what); }

    // The checks run before anything is created. A stream object that fails them leaves nothing
    // behind for this object.
    Component* create(const stream::Object& o, TControl* parent, Component* streamParent) {
        std::string label = o.name.empty() ? o.className : o.name;
        if (o.flags & (stream::kInherited | stream::kInline))
            fail(label, "inherited and inline objects are not supported");
        const ClassInfo* cls = ClassRegistry::instance().find(o.className);
        if (!cls) fail(label, "Class " + o.className + " not found");
        if (cls->isAbstract()) fail(label, "Cannot create an instance of abstract class " + o.className);
        // Names must be unique within the owner. An empty name skips this check.
        if (!o.name.empty() && owner_.findComponent(o.name))
            fail(label, "A component named " + o.name + " already exists");
        // The factory is called with no owner; ownership comes from insertComponent below.
        // setLoading(true) is set before the name and properties are applied.
        Component* c = cls->factory()(nullptr);
        c->setLoading(true);
        created_.push_back(c);
        // Even when setName throws, the component is inserted into the owner first. It is already
        // in created_, so load's cleanup will delete it.
        try {
            c->setName(o.name);
        } catch (const std::exception& e) {
            owner_.insertComponent(c);
            fail(label, e.what());
        }
        owner_.insertComponent(c);
        // A nested object is offered to the object it appears inside, and the root is offered to
        // parent. If acceptChild refuses, the component remembers that object as its stream parent
        // so writeComponent can put it back in the same place.
        if (streamParent) {
            if (!streamParent->acceptChild(c)) c->streamParent().set(streamParent);
        } else if (parent) {
            if (!parent->acceptChild(c)) c->streamParent().set(parent);
        }
        // Properties are applied before any child is created, so acceptChild on this component
        // sees it already configured. Children get a null parent and this component as stream
        // parent.
        for (const auto& p : o.properties) applyProperty(*c, p, label);
        for (const auto& child : o.children) create(child, nullptr, c);
        return c;
    }

    // Resolves dotted names one segment at a time. Example "Font.Size": there is no whole-name
    // match, the dot is at 4, "Font" must be an Object property with a non-null value, obj becomes
    // that value and rest becomes "Size", which is then found on the sub-object. A name that
    // cannot be resolved is not an error: the raw property is kept in unknownProperties, and
    // writeOne writes it back.
    void applyProperty(Component& c, const stream::Property& p, const std::string& label) {
        ReflectedObject* obj = &c;
        std::string_view rest = p.name;
        std::string path = label + "." + p.name;
        try {
            for (;;) {
                const ClassInfo& cls = obj->classInfo();
                if (const PropInfo* prop = cls.findProperty(rest)) {
                    setProperty(c, *obj, *prop, p.value, path);
                    return;
                }
                if (const DefinedPropInfo* def = cls.findDefined(rest)) {
                    def->read(*obj, p.value);
                    return;
                }
                size_t dot = rest.find('.');
                if (dot == std::string_view::npos) break;
                const PropInfo* prop = cls.findProperty(rest.substr(0, dot));
                if (!prop || prop->kind != PropKind::Object) break;
                obj = prop->get(*obj).object;
                if (!obj) break;
                rest.remove_prefix(dot + 1);
            }
        } catch (const PropertyError& e) {
            fail(path, e.what());
        }
        c.unknownProperties().push_back(p);
    }

    // Reference values are not set here. Nil clears the reference at once, while an identifier is
    // queued until every component exists. Every other kind is converted by fromStream and needs a
    // setter.
    void setProperty(Component& c, ReflectedObject& obj, const PropInfo& prop, const stream::Value& v, const std::string& path) {
        if (prop.kind == PropKind::Object) fail(path, "an object property takes no value");
        if (prop.kind == PropKind::Reference) {
            if (v.tag == stream::Tag::Nil) {
                prop.reference(obj).set(nullptr);
                return;
            }
            if (v.tag != stream::Tag::Ident) fail(path, "component name expected");
            pending_.push_back({&c, &prop, &obj, v.bytes, path});
            return;
        }
        if (!prop.set) fail(path, "read-only property");
        prop.set(obj, prop.fromStream(v));
    }

    // A name with no matching component is not an error. The reference is cleared but keeps the
    // name as pendingName, which writeProperties writes back out. A target of the wrong class
    // fails the whole load.
    void resolveReferences() {
        for (const auto& r : pending_) {
            Component* target = owner_.findComponent(r.target);
            ComponentRef& ref = r.prop->reference(*r.object);
            if (!target) {
                ref.set(nullptr);
                ref.setPendingName(r.target);
                continue;
            }
            if (!r.prop->targetAccepts(target->classInfo()))
                fail(r.path, r.target + " is a " + target->className() + ", not a " +
                                 (r.prop->targetClass ? r.prop->targetClass->name() : r.prop->targetClassName));
            ref.set(target);
        }
    }

    Component& owner_;
    std::vector<Component*> created_;
    std::vector<Component*> deleted_;
    std::vector<PendingRef> pending_;
};

// Integer-like kinds compare through toInteger, so a default of another Value kind still matches.
// For example, a Float default of 2.5 rounds to 2 and equals an Integer value of 2. With no
// default, only an empty String or Event counts as default, and every other kind is always
// written.
bool isDefault(const PropInfo& p, const Value& v) {
    if (p.defaultValue) {
        if (p.kind == PropKind::Integer || p.kind == PropKind::Int64 || p.kind == PropKind::Enum || p.kind == PropKind::Set)
            return v.toInteger() == p.defaultValue->toInteger();
        return v == *p.defaultValue;
    }
    switch (p.kind) {
    case PropKind::String:
    case PropKind::Event: return v.text.empty();
    default: return false;
    }
}

// Object properties recurse with a "Name." prefix, producing dotted names that applyProperty can
// resolve on load. Defined properties are written only when write returns a value.
void writeProperties(ReflectedObject& obj, const std::string& prefix, std::vector<stream::Property>& out) {
    const ClassInfo& cls = obj.classInfo();
    for (const PropInfo* p : cls.properties()) {
        if (p->isStored && !p->isStored(obj)) continue;
        if (p->kind == PropKind::Object) {
            if (ReflectedObject* sub = p->get(obj).object) writeProperties(*sub, prefix + p->name + ".", out);
            continue;
        }
        if (p->kind == PropKind::Reference) {
            ComponentRef& ref = p->reference(obj);
            // A resolved target writes its current name. An unresolved one writes the name kept at
            // load, so the reference survives a load and save. An empty name drops the entry.
            std::string name = ref.get() ? ref.get()->name() : ref.pendingName();
            if (!name.empty()) out.push_back({prefix + p->name, stream::Value::ofIdent(name)});
            continue;
        }
        if (!p->get) continue;
        Value v = p->get(obj);
        if (isDefault(*p, v)) continue;
        out.push_back({prefix + p->name, p->toStream(v)});
    }
    for (const DefinedPropInfo* d : cls.definedProperties())
        if (auto v = d->write(obj)) out.push_back({prefix + d->name, std::move(*v)});
}

// Entries are written in this order: reflected properties, then unrecognised ones in their loaded
// order, then stream children recursively.
stream::Object writeOne(Component& c) {
    stream::Object o;
    o.className = c.className();
    o.name = c.name();
    writeProperties(c, "", o.properties);
    for (const auto& u : c.unknownProperties()) o.properties.push_back(u);
    for (Component* child : c.streamChildren()) o.children.push_back(writeOne(*child));
    return o;
}

void collectTree(Component* c, std::set<Component*>& tree) {
    tree.insert(c);
    for (Component* child : c->streamChildren()) collectTree(child, tree);
}

}  // namespace

// stream::read parses first, so a malformed document fails before any component is created. The
// format read is returned so a caller can write back in the same format.
LoadedLayout loadLayout(Component& owner, TControl* parent, std::string_view bytes) {
    stream::Document doc = stream::read(bytes);
    Loader loader(owner);
    return {loader.load(doc.root, parent), doc.format};
}

Component* loadLayoutText(Component& owner, TControl* parent, std::string_view text) {
    return loadLayout(owner, parent, text).root;
}

stream::Object writeComponent(Component& root) {
    stream::Object o = writeOne(root);
    std::set<Component*> tree;
    collectTree(&root, tree);
    // non-visual components loaded nested somewhere in the tree go at root level
    std::vector<Component*> candidates;
    // Candidates are the components of root's owner followed by root's own components. Anything
    // already in the tree is skipped.
    if (root.owner()) candidates = root.owner()->components();
    for (Component* c : root.components()) candidates.push_back(c);
    for (Component* c : candidates) {
        if (tree.count(c)) continue;
        Component* sp = c->streamParent().get();
        if (sp && tree.count(sp)) o.children.push_back(writeOne(*c));
    }
    return o;
}

std::string writeLayout(Component& root, stream::Format format) {
    stream::Document doc;
    doc.format = format;
    doc.root = writeComponent(root);
    return stream::write(doc);
}

}  // namespace vel::components
