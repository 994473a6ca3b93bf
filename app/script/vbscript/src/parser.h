// The recursive-descent parser: tokens into a Program.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ast.h"

namespace vel::vbs::detail {

// A whole code unit. Throws the first compile error as a located ScriptError.
std::shared_ptr<Program> parseProgram(std::u16string_view text, std::string name);
// One expression (Eval); the Program's expression holds it.
std::shared_ptr<Program> parseExpression(std::u16string_view text, std::string name);

}  // namespace vel::vbs::detail
