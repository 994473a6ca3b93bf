// The operators of the language on variants: arithmetic with Integer -> Long -> Double promotion,
// string concatenation, comparisons and the logical operators (bitwise on numbers).
#pragma once

#include <optional>
#include <string_view>

#include "ast.h"
#include "vel/vbscript/variant.h"

namespace vel::vbs::detail {

// Every binary operator but Is. Throws ScriptError (13, 6, 11, 5, 7).
Variant binaryOp(BinOp op, const Variant& a, const Variant& b);
Variant unaryOp(UnOp op, const Variant& a);

// -1, 0 or 1; nullopt when either side is Null. Strings compare by code unit, or ignoring case
// when text is true.
std::optional<int> compareValues(const Variant& a, const Variant& b, bool text = false);

// Strings in upper or lower case (ASCII and Latin-1 letters).
std::u16string upperText(std::u16string_view s);
std::u16string lowerText(std::u16string_view s);
int compareStrings(std::u16string_view a, std::u16string_view b, bool text);

}  // namespace vel::vbs::detail
