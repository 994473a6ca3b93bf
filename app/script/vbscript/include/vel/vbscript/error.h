// vbs::ScriptError: a compile or run-time error of a script with the language's error number.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vel::vbs {

// The error numbers the interpreter raises itself.
namespace err {
inline constexpr int32_t InvalidCall = 5;           // invalid procedure call or argument
inline constexpr int32_t Overflow = 6;
inline constexpr int32_t OutOfMemory = 7;           // a string or array over the size limit
inline constexpr int32_t SubscriptOutOfRange = 9;
inline constexpr int32_t ArrayFixed = 10;
inline constexpr int32_t DivisionByZero = 11;
inline constexpr int32_t TypeMismatch = 13;
inline constexpr int32_t OutOfStack = 28;           // recursion or nesting too deep
inline constexpr int32_t BadFileName = 52;
inline constexpr int32_t FileNotFound = 53;
inline constexpr int32_t ObjectNotSet = 91;
inline constexpr int32_t InvalidUseOfNull = 94;
inline constexpr int32_t ObjectRequired = 424;
inline constexpr int32_t CannotCreateObject = 429;
inline constexpr int32_t NoSuchMember = 438;
inline constexpr int32_t AutomationError = 440;
inline constexpr int32_t WrongArgumentCount = 450;
inline constexpr int32_t NotACollection = 451;
inline constexpr int32_t UndefinedVariable = 500;
inline constexpr int32_t IllegalAssignment = 501;
// Compile errors.
inline constexpr int32_t SyntaxError = 1002;
inline constexpr int32_t ExpectedRParen = 1006;
inline constexpr int32_t ExpectedIdentifier = 1010;
inline constexpr int32_t ExpectedEquals = 1011;
inline constexpr int32_t ExpectedIf = 1012;
inline constexpr int32_t ExpectedTo = 1013;
inline constexpr int32_t ExpectedEnd = 1014;
inline constexpr int32_t ExpectedFunction = 1015;
inline constexpr int32_t ExpectedSub = 1016;
inline constexpr int32_t ExpectedThen = 1017;
inline constexpr int32_t ExpectedWend = 1018;
inline constexpr int32_t ExpectedLoop = 1019;
inline constexpr int32_t ExpectedNext = 1020;
inline constexpr int32_t ExpectedCase = 1021;
inline constexpr int32_t ExpectedSelect = 1022;
inline constexpr int32_t ExpectedExpression = 1023;
inline constexpr int32_t ExpectedStatement = 1024;
inline constexpr int32_t ExpectedEndOfStatement = 1025;
inline constexpr int32_t ExpectedIntegerConstant = 1026;
inline constexpr int32_t ExpectedWhileUntil = 1027;
inline constexpr int32_t ExpectedWith = 1029;
inline constexpr int32_t IdentifierTooLong = 1030;
inline constexpr int32_t InvalidNumber = 1031;
inline constexpr int32_t InvalidCharacter = 1032;
inline constexpr int32_t UnterminatedString = 1033;
inline constexpr int32_t InvalidExit = 1039;
inline constexpr int32_t InvalidForVariable = 1040;
inline constexpr int32_t NameRedefined = 1041;
inline constexpr int32_t ParenthesesOnSubCall = 1044;
inline constexpr int32_t ExpectedLiteral = 1045;
inline constexpr int32_t ExpectedIn = 1046;
inline constexpr int32_t NotSupported = 1098;       // a construct this interpreter refuses
// Not an error of the language: the optional step budget ran out. On Error does not see it.
inline constexpr int32_t StepBudgetExhausted = 9000;
}  // namespace err

// The standard description of an error number ("" for numbers without one).
std::string errorDescription(int32_t number);

class ScriptError : public std::runtime_error {
public:
    // source: the name of the code the line and column refer to ("" while not yet known).
    ScriptError(int32_t number, std::string description, std::string source = {}, int32_t line = 0,
                int32_t column = 0);
    // An error with its standard description, optionally followed by ": 'detail'".
    static ScriptError of(int32_t number, std::string_view detail = {});

    int32_t number;
    std::string description;  // UTF-8
    std::string source;
    int32_t line;    // 1-based; 0 while not located
    int32_t column;  // 1-based
    // What Err.Source shows while a script handles the error.
    std::string errSource;

    bool located() const { return line > 0; }
    void locate(std::string source, int32_t line, int32_t column);
    // "VBScript error <n> in <source>, line <l>, column <c>: <description>"
    const char* what() const noexcept override;

private:
    mutable std::string message_;
};

}  // namespace vel::vbs
