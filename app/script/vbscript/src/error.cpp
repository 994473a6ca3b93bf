/*
 * Maps VBScript error numbers to their standard message text and builds the ScriptError exception.
 * ScriptError carries the number, description, unit name, line, column and the text later shown as
 * Err.Source. ScriptError::of is the usual way to raise a numbered error, locate fills in the
 * position afterwards, and what formats all of it on demand.
 */
#include "vel/vbscript/error.h"

namespace vel::vbs {

std::string errorDescription(int32_t number) {
    switch (number) {
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 10: return "This array is fixed or temporarily locked";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 28: return "Out of stack space";
    case 51: return "Internal error";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 91: return "Object variable not set";
    case 70: return "Permission denied";
    case 92: return "For loop not initialized";
    case 94: return "Invalid use of Null";
    case 424: return "Object required";
    case 429: return "Cannot create object";
    case 438: return "Object doesn't support this property or method";
    case 440: return "Automation error";
    case 450: return "Wrong number of arguments or invalid property assignment";
    case 451: return "Object not a collection";
    case 500: return "Variable is undefined";
    case 501: return "Illegal assignment";
    case 505: return "Invalid or unqualified reference";
    case 1002: return "Syntax error";
    case 1023: return "Expected expression";
    case 1024: return "Expected statement";
    case 1025: return "Expected end of statement";
    case 9000: return "Step budget exhausted";
    // Unlisted numbers give an empty string; ScriptError::of and State::raise then substitute
    // "Unknown runtime error".
    default: return {};
    }
}

ScriptError::ScriptError(int32_t number, std::string description, std::string source, int32_t line, int32_t column)
    : std::runtime_error(""),
      number(number),
      description(std::move(description)),
      source(std::move(source)),
      line(line),
      column(column),
      errSource("VBScript runtime error") {
    // Numbers from 1000 to 1999 are the syntax errors listed above, such as 1002, so they report
    // as compilation errors.
    if (number >= 1000 && number < 2000) errSource = "VBScript compilation error";
}

ScriptError ScriptError::of(int32_t number, std::string_view detail) {
    std::string text = errorDescription(number);
    if (text.empty()) text = "Unknown runtime error";
    // For example, of(13, "x") gives the description "Type mismatch: 'x'".
    if (!detail.empty()) text += ": '" + std::string(detail) + "'";
    return ScriptError(number, std::move(text));
}

void ScriptError::locate(std::string src, int32_t l, int32_t c) {
    source = std::move(src);
    line = l;
    column = c;
}

// message_ is rebuilt on every call, so the returned pointer stays valid only until the next call
// or until the error is destroyed.
const char* ScriptError::what() const noexcept {
    message_ = "VBScript error " + std::to_string(number);
    // A line of 0 means no position is known, so the " in source, line, column" part is left out.
    if (line > 0)
        message_ += " in " + source + ", line " + std::to_string(line) + ", column " + std::to_string(column);
    message_ += ": " + description;
    return message_.c_str();
}

}  // namespace vel::vbs
