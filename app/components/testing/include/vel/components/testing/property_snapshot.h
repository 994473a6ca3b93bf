// Every published property of an object as text, to compare an object before and after a trip
// through a stream.
#pragma once

#include <map>
#include <string>

#include "vel/components/reflect.h"

namespace vel::components::testing {

// Sub-objects by their dotted names, defined properties by their stream bytes; references are
// left out (their targets are compared by the caller).
inline void collectProperties(ReflectedObject& o, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (const PropInfo* p : o.classInfo().properties()) {
        if (p->kind == PropKind::Object) {
            if (auto* sub = p->get(o).object) collectProperties(*sub, prefix + p->name + ".", out);
            continue;
        }
        if (p->kind == PropKind::Reference) continue;
        out[prefix + p->name] = p->toText(p->get(o));
    }
    for (const DefinedPropInfo* d : o.classInfo().definedProperties()) {
        auto v = d->write(o);
        out[prefix + d->name] = v ? v->bytes : "<none>";
    }
}

inline std::map<std::string, std::string> propertySnapshot(ReflectedObject& o) {
    std::map<std::string, std::string> out;
    collectProperties(o, "", out);
    return out;
}

}  // namespace vel::components::testing
