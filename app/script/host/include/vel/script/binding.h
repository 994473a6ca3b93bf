// Reflected objects as script objects. Members come from the ClassInfo tables only:
// ClassInfo::findProperty and ClassInfo::findMethod, then the components a component owns.
//
// Values: enumerations read as their ordinal and take a number or an element name; sets are bit
// masks; colours are TColor numbers; references and object properties (Font, Lines) are objects;
// events read and take the handler's name. Method arguments convert by their declared types:
// String, Integer (halves to even, overflow 6), Double, Boolean, a class (424 for no object);
// var parameters write back into the script's variable.
//
// A handle to a component is weak: once the component is freed, a use gives 424. An object that a
// method returns with a class type that is not a component belongs to the script's references:
// its Free marks it freed (a use then gives 424) and the last reference destroys it.
#pragma once

#include <memory>

#include "vel/components/component.h"
#include "vel/vbscript/host_object.h"
#include "vel/vbscript/variant.h"

namespace vel::script {

// Nothing for null.
vbs::Variant bindComponent(components::Component* component);
// The script becomes the object's owner.
vbs::Variant bindOwned(std::unique_ptr<components::ReflectedObject> object);
// The global names of a form's scripts: the form's published members, the components it owns
// and the form by its name.
std::shared_ptr<vbs::HostObject> bindFormScope(components::Component& form);

// An event's value as a script value (objects that are not components become Nothing).
vbs::Variant toVariant(const components::Value& value);
// The live object behind a script value; null for Nothing. Throws ScriptError 424 for a value
// that is no object, or an object that is gone.
components::ReflectedObject* reflectedObject(const vbs::Variant& value);

}  // namespace vel::script
