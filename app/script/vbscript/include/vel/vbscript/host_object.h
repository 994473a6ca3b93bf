// vbs::HostObject: an object of the host that scripts reach by member name. The interpreter never
// creates host objects; the host hands them out (as names of the global scope, results of
// members, arguments of calls into the script).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/vbscript/variant.h"

namespace vel::vbs {

// How a member is used: read ("x = o.M", "o.M(1)" in an expression), called as a statement
// ("o.M 1"), assigned ("o.M = v") or assigned with Set ("Set o.M = v").
enum class Invoke { Get, Call, Let, Set };

// One argument of a member call. The host may change value and set written for a parameter that
// the script passes by reference; the interpreter then stores value back in the script's
// variable (when the script passed a variable).
struct Argument {
    Variant value;
    bool written = false;
};

class HostObject {
public:
    virtual ~HostObject() = default;

    // What TypeName shows.
    virtual std::u16string typeName() const = 0;

    // Carries out a use of the member `name` ("" is the default member: "o(1)"). For Let and
    // Set, value holds what is assigned. The result of Let, Set and of a Call without result is
    // ignored. Returns nullopt when the object has no member of that name (the interpreter then
    // raises 438, or, for the global scope, goes on looking). Errors are thrown: ScriptError with
    // the language's number, any other exception becomes error 440 with its text.
    virtual std::optional<Variant> invoke(std::u16string_view name, Invoke kind, std::vector<Argument>& args,
                                          const Variant* value) = 0;

    // The elements For Each walks; nullopt when the object is not a collection (error 451).
    virtual std::optional<std::vector<Variant>> elements() { return std::nullopt; }

    // What Is compares: two objects are the same when their identities are.
    virtual const void* identity() const { return this; }
};

}  // namespace vel::vbs
