// The built-in functions and vb... constants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vel/vbscript/variant.h"

namespace vel::vbs::detail {

// What built-ins need from the running interpreter.
class BuiltinContext {
public:
    virtual int32_t messageBox(const std::u16string& prompt, int32_t buttons, const std::u16string& title) = 0;
    // Eval: the expression in the caller's scope.
    virtual Variant evalText(const std::u16string& expression) = 0;

protected:
    ~BuiltinContext() = default;
};

struct Builtin {
    const char16_t* name;  // lower case
    int minArgs;
    int maxArgs;  // -1: any number
    Variant (*run)(BuiltinContext& context, std::vector<Variant>& args);
};

// By lower-case name; null when there is none.
const Builtin* findBuiltin(std::u16string_view key);
const Variant* findBuiltinConstant(std::u16string_view key);

}  // namespace vel::vbs::detail
