// The interpreter end to end: code in, MsgBox output or the error (number, line, column) out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vel/clock.h"
#include "vel/text/utf.h"
#include "vel/vbscript/engine.h"
#include "vel/vbscript/testing/recording_host.h"

namespace vbs = vel::vbs;

namespace {

// The output is kept even when an error stops the run; `error` stays empty on success.
struct Outcome {
    std::string output;  // MsgBox prompts joined by "|"
    std::optional<vbs::ScriptError> error;
};

// Wraps one Engine bound to a fresh RecordingHost. The engine keeps routines between runs, so a
// later run or a call on the same Script sees what an earlier run defined.
class Script {
public:
    Script() : host(std::make_shared<vbs::testing::RecordingHost>()) {
        engine.setHost(host);
        // The callback captures `this`, so a Script must stay at its address while its engine may
        // show a message box.
        engine.setMessageBox([this](const std::u16string& prompt, int32_t buttons, const std::u16string&) {
            // `shown++` puts "|" before every prompt but the first, so prompts "a" and "b" give
            // "a|b".
            output += (shown++ ? "|" : "") + vel::toUtf8(prompt);
            lastButtons = buttons;
            return answer;
        });
    }

    Outcome run(const std::string& code, const std::string& name = "test.bas") {
        // Output is reset each run, but lastButtons and answer keep their values.
        output.clear();
        shown = 0;
        Outcome o;
        // Only ScriptError is caught; any other exception escapes and fails the test.
        try {
            engine.addCode(vel::toUtf16(code), name);
        } catch (const vbs::ScriptError& e) {
            o.error = e;
        }
        o.output = output;
        return o;
    }

    vbs::Engine engine;
    std::shared_ptr<vbs::testing::RecordingHost> host;
    std::string output;
    int shown = 0;
    int32_t lastButtons = -1;
    int32_t answer = 1;
};

// An error becomes "error " plus its message, so a failed expectation prints the message.
std::string outputOf(const std::string& code) {
    Script s;
    Outcome o = s.run(code);
    if (o.error) return std::string("error ") + o.error->what();
    return o.output;
}

struct ErrorAt {
    int32_t number;
    int32_t line;
    int32_t column;
};

// Passes the optional step budget to the engine unchanged. If no error occurs, it records a test
// failure and returns zeros, so the field checks also fail.
ErrorAt errorOf(const std::string& code, std::optional<uint64_t> budget = std::nullopt) {
    Script s;
    s.engine.setStepBudget(budget);
    Outcome o = s.run(code);
    if (!o.error) {
        ADD_FAILURE() << "no error from: " << code << " (output " << o.output << ")";
        return {0, 0, 0};
    }
    return {o.error->number, o.error->line, o.error->column};
}

struct ValueCase {
    const char* expression;
    const char* text;  // CStr of the result, or "Null"
    int varType;
};

// Each case runs in a new Script that stores the expression in r, then shows CStr(r), or "Null"
// since CStr(Null) raises 94, then VarType(r). {"1 / 2", "0.5", 5} therefore expects "0.5|5".
void checkValues(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        Script s;
        const std::string code = std::string("r = ") + c.expression + "\nIf IsNull(r) Then MsgBox \"Null\" Else MsgBox CStr(r)\nMsgBox VarType(r)";
        Outcome o = s.run(code);
        // An error in one case ends the whole check, so later cases are not run.
        ASSERT_FALSE(o.error) << c.expression << ": " << o.error->what();
        EXPECT_EQ(o.output, std::string(c.text) + "|" + std::to_string(c.varType)) << c.expression;
    }
}

}  // namespace

// ---- expressions

TEST(Expressions, PrecedenceFollowsTheLanguage) {
    // "-2 ^ 2" is -4 because ^ binds tighter than unary minus, "2 ^ 3 ^ 2" is 64 because ^ groups
    // left to right, and "1 + 2 & 3 + 4" joins 3 and 7 into "37".
    checkValues({
        {"2 + 3 * 4", "14", 2},
        {"(2 + 3) * 4", "20", 2},
        {"-2 ^ 2", "-4", 5},
        {"2 ^ -1", "0.5", 5},
        {"2 ^ 3 ^ 2", "64", 5},
        {"7 \\ 2 * 3", "1", 2},
        {"10 Mod 3 + 1", "2", 2},
        {"5 + 3 Mod 2", "6", 2},
        {"17 \\ 5 Mod 2", "1", 2},
        {"1 + 2 & 3 + 4", "37", 8},
        {"Not 1 = 2", "True", 11},
        {"True Or False And False", "True", 11},
        {"1 Or 2 And 0", "1", 2},
        {"3 = 3 = True", "True", 11},
        {"2 < 3 = True", "True", 11},
        {"- - 3", "3", 2},
        {"12 And 10", "8", 2},
        {"12 Or 3 Xor 1", "14", 2},
        {"Not 0", "-1", 2},
        {"True Imp False", "False", 11},
        {"False Eqv False", "True", 11},
    });
}

TEST(Expressions, ArithmeticTypesPromoteAndConvert) {
    // Integer results that overflow widen to Long (32767 + 1 has VarType 3), and Long results
    // widen to Double. A trailing & makes "&HFFFF&" the Long 65535 rather than the Integer -1.
    checkValues({
        {"32767 + 1", "32768", 3},
        {"2147483647 + 1", "2147483648", 5},
        {"-32768 - 1", "-32769", 3},
        {"1 / 2", "0.5", 5},
        {"5 \\ 2", "2", 2},
        {"-7 \\ 2", "-3", 2},
        {"-7 Mod 3", "-1", 2},
        {"7.5 Mod 2", "0", 3},
        {"True + True", "-2", 2},
        {"\"1\" + 1", "2", 5},
        {"\"a\" + \"b\"", "ab", 8},
        {"Empty + Empty", "0", 2},
        {"Empty + \"x\"", "x", 8},
        {"Null + 1", "Null", 1},
        {"Null & \"a\"", "a", 8},
        {"3 & 4", "34", 8},
        {"0.1 + 0.2", "0.3", 5},
        {"1 / 3", "0.333333333333333", 5},
        {"1E15", "1E+15", 5},
        {"123456789012345", "123456789012345", 5},
        {"1234567890123456", "1.23456789012346E+15", 5},
        {"0.00001", "0.00001", 5},
        {"0.000001", "1E-06", 5},
        {"-1.5E-20", "-1.5E-20", 5},
        {"&HFFFF", "-1", 2},
        {"&H10000", "65536", 3},
        {"&HFFFF&", "65535", 3},
        {"&O17", "15", 2},
    });
}

TEST(Expressions, ConversionsRoundHalfToEven) {
    // Hex(-1) shows Integer width, FFFF, while Hex(-1.0) becomes a Long, FFFFFFFF. Round(-0.5) and
    // CInt(-2.5) show rounding half to even.
    checkValues({
        {"CInt(2.5)", "2", 2},
        {"CInt(3.5)", "4", 2},
        {"CInt(-2.5)", "-2", 2},
        {"CInt(\"12\")", "12", 2},
        {"CLng(1.5)", "2", 3},
        {"CLng(2.5)", "2", 3},
        {"Round(2.5)", "2", 5},
        {"Round(3.5)", "4", 5},
        {"Round(-0.5)", "0", 5},
        {"Round(1.25, 1)", "1.2", 5},
        {"Round(1.35, 1)", "1.4", 5},
        {"Round(7)", "7", 2},
        {"Int(-1.5)", "-2", 5},
        {"Fix(-1.5)", "-1", 5},
        {"Int(7)", "7", 2},
        {"Abs(-32768)", "32768", 3},
        {"Sgn(-0.1)", "-1", 2},
        {"CDbl(\" 1.5e1 \")", "15", 5},
        {"CBool(\"true\")", "True", 11},
        {"CBool(-0.1)", "True", 11},
        {"CStr(True)", "True", 8},
        {"Hex(-1)", "FFFF", 8},
        {"Hex(-1.0)", "FFFFFFFF", 8},
        {"Hex(255)", "FF", 8},
        {"Oct(8)", "10", 8},
        {"IsNumeric(\"&H1F\")", "True", 11},
        {"IsNumeric(\"1,5\")", "False", 11},
        {"IsNumeric(Empty)", "True", 11},
    });
}

TEST(Expressions, ComparisonsFollowTheTable) {
    // String comparison is binary by default, so "a" < "B" is false. A number compared with a
    // string counts as smaller, so 10 < "9" is true.
    checkValues({
        {"1 < 2", "True", 11},
        {"\"a\" < \"b\"", "True", 11},
        {"\"a\" < \"B\"", "False", 11},
        {"\"10\" < \"9\"", "True", 11},
        {"10 < \"9\"", "True", 11},
        {"Empty = 0", "True", 11},
        {"Empty = \"\"", "True", 11},
        {"Empty < \"a\"", "True", 11},
        {"Null = Null", "Null", 1},
        {"1 = 1.0", "True", 11},
        {"True = -1", "True", 11},
        {"Nothing Is Nothing", "True", 11},
        {"StrComp(\"a\", \"A\")", "1", 2},
        {"StrComp(\"a\", \"A\", vbTextCompare)", "0", 2},
        {"StrComp(\"a\", \"b\")", "-1", 2},
    });
}

TEST(Expressions, StringFunctions) {
    checkValues({
        {"Len(\"hello\")", "5", 3},
        {"Left(\"hello\", 2) & Right(\"hello\", 2)", "helo", 8},
        {"Mid(\"hello\", 2, 3)", "ell", 8},
        {"Mid(\"hello\", 9)", "", 8},
        {"InStr(\"abcabc\", \"c\")", "3", 3},
        {"InStr(4, \"abcabc\", \"c\")", "6", 3},
        {"InStr(1, \"ABC\", \"b\", 1)", "2", 3},
        {"InStrRev(\"abcabc\", \"b\")", "5", 3},
        {"Replace(\"a-b-c\", \"-\", \"+\")", "a+b+c", 8},
        {"Replace(\"a-b-c\", \"-\", \"+\", 3)", "b+c", 8},
        {"Replace(\"a-b-c\", \"-\", \"+\", 1, 1)", "a+b-c", 8},
        {"\"[\" & Trim(\"  x  \") & LTrim(\" y\") & RTrim(\"z \") & \"]\"", "[xyz]", 8},
        {"UCase(\"aé\") & LCase(\"BÉ\")", "AÉbé", 8},
        {"Join(Split(\"a,b,,c\", \",\"), \"|\")", "a|b||c", 8},
        {"UBound(Split(\"\"))", "-1", 3},
        {"Join(Split(\"a b c\", \" \", 2), \"|\")", "a|b c", 8},
        {"Chr(65) & Chr(128) & ChrW(8364)", "A€€", 8},
        {"Asc(\"€\")", "128", 2},
        {"AscW(\"€\")", "8364", 2},
        {"\"[\" & Space(2) & String(3, \"x\") & String(2, 65) & \"]\"", "[  xxxAA]", 8},
        {"StrReverse(\"abc\")", "cba", 8},
        {"FormatNumber(1234.5)", "1,234.50", 8},
        {"FormatNumber(-0.125, 2)", "-0.13", 8},
        {"FormatNumber(0.5, 0)", "1", 8},
        {"FormatNumber(-1, 1, -2, -1)", "(1.0)", 8},
        {"FormatNumber(0.25, 1, 0)", ".3", 8},
        {"TypeName(1.5) & TypeName(\"\") & TypeName(Empty) & TypeName(Array())", "DoubleStringEmptyVariant()", 8},
        {"vbCrLf = Chr(13) & Chr(10)", "True", 11},
    });
}

TEST(Expressions, MathFunctions) {
    checkValues({
        {"Sqr(16)", "4", 5},
        {"Exp(0) + Log(1)", "1", 5},
        {"Round(Sin(0) + Cos(0) + Tan(0) + Atn(1) * 4, 10)", "4.1415926536", 5},
    });
}

// ---- statements

TEST(Statements, ProceduresPassByReferenceUnlessByVal) {
    // Parentheses around a single argument, as in Inc (v), pass a copy. An array element passed to
    // a ByRef parameter is not written back either, so a(0) stays 1.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Sub Inc(x) : x = x + 1 : End Sub\nv = 1 : Inc v : MsgBox v", "2"},
        {"Sub Inc(ByVal x) : x = x + 1 : End Sub\nv = 1 : Inc v : MsgBox v", "1"},
        {"Sub Inc(x) : x = x + 1 : End Sub\nv = 1 : Inc (v) : MsgBox v", "1"},
        {"Sub Inc(x) : x = x + 1 : End Sub\nv = 1 : Call Inc(v) : MsgBox v", "2"},
        {"Sub Inc(x) : x = x + 1 : End Sub\nDim a(1) : a(0) = 1 : Inc a(0) : MsgBox a(0)", "1"},
        {"Sub SetAll(arr) : arr(0) = 9 : End Sub\na = Array(1, 2) : SetAll a : MsgBox a(0)", "9"},
        {"Sub SetAll(ByVal arr) : arr(0) = 9 : End Sub\na = Array(1, 2) : SetAll a : MsgBox a(0)", "1"},
        {"Function Twice(n) : Twice = n * 2 : End Function\nMsgBox Twice(21)", "42"},
        {"Function Fact(n)\n If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\nMsgBox Fact(10)", "3628800"},
        {"Function Acc()\n Acc = 1\n Acc = Acc + 1\nEnd Function\nMsgBox Acc()", "2"},
        {"Sub S : MsgBox \"a\" : Exit Sub : MsgBox \"b\" : End Sub\nS", "a"},
        {"Function F : F = 1 : Exit Function : F = 2 : End Function\nMsgBox F", "1"},
        {"MsgBox Later(1)\nFunction Later(x) : Later = x + 1 : End Function", "2"},
        {"Sub Local : x = 5 : End Sub\nx = 1 : Local : MsgBox x", "5"},
        {"Sub Local : Dim x : x = 5 : End Sub\nx = 1 : Local : MsgBox x", "1"},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(outputOf(code), expected) << code;
}

TEST(Statements, ArraysKeepValueSemanticsAndBounds) {
    // Assigning an array copies it, and the For Each variable is a copy, so assigning x inside the
    // loop leaves a(0) unchanged.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a = Array(1, 2) : b = a : b(0) = 9 : MsgBox a(0) & b(0)", "19"},
        {"Dim m(1, 2) : m(1, 2) = 5 : MsgBox UBound(m, 1) & UBound(m, 2) & m(1, 2) & LBound(m)", "1250"},
        {"Dim a() : ReDim a(2) : a(2) = \"x\" : ReDim Preserve a(4) : MsgBox UBound(a) & a(2)", "4x"},
        {"ReDim a(1, 1) : a(1, 1) = 7 : ReDim Preserve a(1, 3) : MsgBox a(1, 1) & UBound(a, 2)", "73"},
        {"ReDim a(3) : a(3) = 1 : ReDim a(3) : MsgBox IsEmpty(a(3))", "True"},
        {"Dim a(2) : a(1) = 5 : Erase a : MsgBox UBound(a) & IsEmpty(a(1))", "2True"},
        {"a = Array(Array(1, 2), 3) : MsgBox a(0)(1)", "2"},
        {"Dim a(1) : MsgBox IsArray(a) & VarType(a)", "True8204"},
        {"s = \"\" : For Each x In Array(1, \"b\", 3) : s = s & x : Next : MsgBox s", "1b3"},
        {"s = 0 : a = Array(1, 2) : For Each x In a : x = 10 : s = s + 1 : Next : MsgBox a(0) & s", "12"},
        {"s = \"\" : For Each x In Array() : s = \"ran\" : Next : MsgBox \"[\" & s & \"]\"", "[]"},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(outputOf(code), expected) << code;
}

TEST(Statements, SelectCaseAndLoopsWithExit) {
    // A For counter ends one step past its limit, so stepping 1 To 10 by 3 leaves i at 13. A loop
    // that never runs still sets i to its start value, 1.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"v = 6\nSelect Case v\nCase 1, 2: MsgBox \"small\"\nCase 5, 6, 7\nMsgBox \"mid\"\nCase Else: MsgBox \"big\"\nEnd Select", "mid"},
        {"v = \"x\"\nSelect Case v\nCase 1: MsgBox \"one\"\nCase Else\nMsgBox \"else\"\nEnd Select", "else"},
        {"v = 9\nSelect Case v\nCase 1: MsgBox \"one\"\nEnd Select\nMsgBox \"done\"", "done"},
        {"s = \"\"\nFor i = 1 To 10 Step 3 : s = s & i : Next\nMsgBox s & \"/\" & i", "14710/13"},
        {"s = \"\"\nFor i = 3 To 1 Step -1 : s = s & i : Next\nMsgBox s", "321"},
        {"s = \"\"\nFor i = 1 To 0 : s = \"ran\" : Next\nMsgBox \"[\" & s & \"]\" & i", "[]1"},
        {"For i = 0 To 1 Step 0.5 : s = s & i & \";\" : Next\nMsgBox s", "0;0.5;1;"},
        {"For i = 1 To 10\nIf i = 3 Then Exit For\nNext\nMsgBox i", "3"},
        {"n = 0\nDo While n < 5 : n = n + 1 : Loop\nMsgBox n", "5"},
        {"n = 0\nDo Until n >= 5 : n = n + 2 : Loop\nMsgBox n", "6"},
        {"n = 10\nDo : n = n + 1 : Loop While n < 5\nMsgBox n", "11"},
        {"n = 10\nDo : n = n + 1 : Loop Until True\nMsgBox n", "11"},
        {"n = 0\nDo\nn = n + 1\nIf n = 4 Then Exit Do\nLoop\nMsgBox n", "4"},
        {"n = 0\nDo\nFor i = 1 To 3\nIf i = 2 Then Exit Do\nNext\nLoop\nMsgBox i", "2"},
        {"n = 0\nWhile n < 3\nn = n + 1\nWend\nMsgBox n", "3"},
        {"If 1 > 2 Then\nMsgBox \"a\"\nElseIf 2 > 1 Then\nMsgBox \"b\"\nElse\nMsgBox \"c\"\nEnd If", "b"},
        {"If False Then MsgBox \"a\" Else MsgBox \"b\" : MsgBox \"c\"", "b|c"},
        {"If True Then MsgBox \"a\" : MsgBox \"b\" Else MsgBox \"c\"", "a|b"},
        {"If Null Then MsgBox \"a\" Else MsgBox \"b\"", "b"},
        {"Const Answer = 42, Name = \"x\"\nMsgBox Answer & Name", "42x"},
        {"x = 1 ' a comment\nRem another\nMsgBox x _\n  & 2", "12"},
        {"With Host\n.Title = \"t\"\nMsgBox .Title\nEnd With", "t"},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(outputOf(code), expected) << code;
}

TEST(Statements, OnErrorResumeNextGoesOnWithTheNextStatement) {
    // In the first case b stays Empty after the failed division, so a & b & c is "13" and
    // Err.Number is 11.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"On Error Resume Next\na = 1\nb = 1 / 0\nc = 3\nMsgBox a & b & c & \" \" & Err.Number", "13 11"},
        // an error in a called routine ends that routine; the caller goes on after the call
        {"Sub Inner\nx = 1 / 0\nMsgBox \"not reached\"\nEnd Sub\nOn Error Resume Next\nInner\nMsgBox \"after \" & Err.Number",
         "after 11"},
        // the next statement after a failing If condition is the first of its branch
        {"On Error Resume Next\nIf 1 / 0 = 1 Then\nMsgBox \"then\"\nElse\nMsgBox \"else\"\nEnd If", "then"},
        // an error in a loop condition leaves the loop
        {"On Error Resume Next\nn = 0\nDo While n < 1 / 0\nn = n + 1\nLoop\nMsgBox n & \" \" & Err.Number", "0 11"},
        {"On Error Resume Next\nErr.Raise 1000, \"src\", \"custom\"\nMsgBox Err.Number & Err.Source & Err.Description\n"
         "Err.Clear\nMsgBox Err.Number & \"[\" & Err.Description & \"]\"",
         "1000srccustom|0[]"},
        {"On Error Resume Next\nErr.Raise 9\nMsgBox Err.Description", "Subscript out of range"},
        {"On Error Resume Next\nx = 1 / 0\nOn Error Resume Next\nMsgBox Err.Number", "0"},
        {"On Error Resume Next\nx = 1 / 0\nIf Err Then MsgBox \"failed\"", "failed"},
        {"Sub Quiet\nOn Error Resume Next\nx = 1 / 0\nMsgBox \"quiet \" & Err.Number\nEnd Sub\nQuiet\nMsgBox \"on\"",
         "quiet 11|on"},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(outputOf(code), expected) << code;
}

TEST(Statements, OnErrorGotoZeroStopsResuming) {
    Script s;
    Outcome o = s.run("On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nMsgBox Err.Number\ny = 1 / 0\nMsgBox \"no\"");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.output, "0");
    EXPECT_EQ(o.error->number, 11);
    EXPECT_EQ(o.error->line, 5);
}

TEST(Statements, UnhandledRaiseKeepsNumberSourceAndDescription) {
    Script s;
    Outcome o = s.run("x = 1\nErr.Raise 1234, \"Mine\", \"Something broke\"", "raise.bas");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->number, 1234);
    EXPECT_EQ(o.error->description, "Something broke");
    EXPECT_EQ(o.error->errSource, "Mine");
    EXPECT_EQ(o.error->line, 2);
    // The message is built from the number, the source name, the line, the column and the
    // description.
    EXPECT_STREQ(o.error->what(), "VBScript error 1234 in raise.bas, line 2, column 1: Something broke");
}

TEST(Statements, ExecuteRunsLocallyExecuteGlobalGlobally) {
    // Names made by Execute inside T disappear with T, so a is Empty outside it, while g, made by
    // ExecuteGlobal, survives.
    EXPECT_EQ(outputOf("Sub T\n"
                       "Execute \"Dim a : a = 1\"\n"
                       "ExecuteGlobal \"Dim g : g = 2\"\n"
                       "MsgBox a & g\n"
                       "End Sub\n"
                       "T\n"
                       "MsgBox IsEmpty(a) & g"),
              "12|True2");
    EXPECT_EQ(outputOf("ExecuteGlobal \"Function Made(x) : Made = x * 3 : End Function\"\nMsgBox Made(4)"), "12");
    EXPECT_EQ(outputOf("x = 5\nMsgBox Eval(\"x * 2\") & \" \" & Eval(\"x = 5\")"), "10 True");
    EXPECT_EQ(outputOf("Sub T(y)\nMsgBox Eval(\"y + 1\")\nEnd Sub\nT 4"), "5");
    EXPECT_EQ(outputOf("Execute \"x = 1 : y = x + 1\"\nMsgBox y"), "2");
}

// ---- errors

TEST(Errors, RunTimeErrorsHaveTheirNumberLineAndColumn) {
    struct Case {
        const char* code;
        int32_t number, line, column;
    };
    // The column points at the failing operator or call: in "y = x / 0" it is 7, the '/'.
    const std::vector<Case> cases = {
        {"Option Explicit\nDim a\na = 1\nb = 2", 500, 4, 1},
        {"Option Explicit\nx = y + 1", 500, 2, 5},
        {"x = 1\ny = x / 0", 11, 2, 7},
        {"x = 0 / 0", 6, 1, 7},
        {"x = CInt(40000)", 6, 1, 5},
        {"x = CLng(\"abc\")", 13, 1, 5},
        {"x = \"a\" * 2", 13, 1, 9},
        {"x = CStr(Null)", 94, 1, 5},
        {"Dim a(2)\nx = a(3)", 9, 2, 5},
        {"Dim a(2)\nReDim a(5)", 10, 2, 1},
        {"ReDim a(1, 1)\nReDim Preserve a(2, 1)", 9, 2, 1},
        {"x = Sqr(-1)", 5, 1, 5},
        {"x = Mid(\"abc\", 0)", 5, 1, 5},
        {"Set o = CreateObject(\"Scripting.FileSystemObject\")", 429, 1, 9},
        {"Set o = GetObject(\"x\")", 429, 1, 9},
        {"x = Nothing.Name", 424, 1, 5},
        {"Set x = 5", 424, 1, 1},
        {"x = Host.Missing", 438, 1, 5},
        {"x = Host.Fail", 440, 1, 5},
        {"Sub S(a) : End Sub\nS 1, 2", 450, 2, 1},
        {"x = Left(\"a\")", 450, 1, 5},
        {"Const C = 1\nC = 2", 501, 2, 1},
        {"vbCr = 1", 501, 1, 1},
        {"For Each x In 5 : Next", 451, 1, 1},
        {"x = Space(33554433)", 7, 1, 5},
        {"ReDim a(4194304)", 7, 1, 1},
        {"Function F(n)\nF = F(n + 1)\nEnd Function\nx = F(1)", 28, 2, 5},
        {"Sub A\nB\nEnd Sub\nSub B\nx = 1 / 0\nEnd Sub\nA", 11, 5, 7},
    };
    for (const Case& c : cases) {
        ErrorAt e = errorOf(c.code);
        EXPECT_EQ(e.number, c.number) << c.code;
        EXPECT_EQ(e.line, c.line) << c.code;
        EXPECT_EQ(e.column, c.column) << c.code;
    }
}

TEST(Errors, CompileErrorsHaveTheirNumberLineAndColumn) {
    struct Case {
        const char* code;
        int32_t number, line, column;
    };
    // compile only parses, so each case fails before anything runs; the error carries the name
    // passed in as its source.
    const std::vector<Case> cases = {
        {"x = (1 + 2", 1006, 1, 11},
        {"x = 1 +", 1023, 1, 8},
        {"If x Then\nx = 1", 1014, 2, 6},
        {"For i = 1 To 2\nx = 1", 1020, 2, 6},
        {"Do\nx = 1\n", 1019, 3, 1},
        {"Sub S\nx = 1", 1016, 2, 6},
        {"x = \"abc", 1033, 1, 5},
        {"x = 1 $ 2", 1032, 1, 7},
        {"Foo 1, 2)", 1025, 1, 9},
        {"Foo(1, 2)", 1044, 1, 1},
        {"Exit For", 1039, 1, 1},
        {"Dim a\nDim a", 1041, 2, 5},
        {"Sub S : End Sub\nSub S : End Sub", 1041, 2, 1},
        {"Dim a(n)", 1026, 1, 7},
        {"x = 1\nOption Explicit", 1002, 2, 1},
        {"Select Case x\nx = 1\nEnd Select", 1021, 2, 1},
    };
    for (const Case& c : cases) {
        try {
            vbs::Engine::compile(vel::toUtf16(c.code), "c.bas");
            ADD_FAILURE() << "compiled: " << c.code;
        } catch (const vbs::ScriptError& e) {
            EXPECT_EQ(e.number, c.number) << c.code << ": " << e.what();
            EXPECT_EQ(e.line, c.line) << c.code;
            EXPECT_EQ(e.column, c.column) << c.code;
            EXPECT_EQ(e.source, "c.bas");
        }
    }
}

TEST(Errors, RefusedConstructsAreNamedWithTheirLine) {
    struct Case {
        const char* code;
        const char* construct;
        int32_t line;
    };
    // Each refusal is error NotSupported, with a description that names the construct.
    const std::vector<Case> cases = {
        {"x = 1\nClass Foo\nEnd Class", "Class", 2},
        {"x = 1\n\nProperty Get P\nEnd Property", "Property", 3},
        {"Set f = GetRef(\"Main\")", "GetRef", 1},
        {"x = 1\nx = InputBox(\"Name?\")", "InputBox", 2},
        {"Set p = LoadPicture(\"a.bmp\")", "LoadPicture", 1},
        {"x = 1\nx = #1/2/2003#", "Date literals", 2},
        {"x = CDate(\"1.1.2000\")", "CDate", 1},
        {"\nx = Now", "Now", 2},
        {"x = CCur(1)", "CCur", 1},
        {"x = CSng(1)", "CSng", 1},
        {"x = CByte(1)", "CByte", 1},
        {"Set x = New Foo", "New", 1},
    };
    for (const Case& c : cases) {
        try {
            vbs::Engine::compile(vel::toUtf16(c.code), "r.bas");
            ADD_FAILURE() << "compiled: " << c.code;
        } catch (const vbs::ScriptError& e) {
            EXPECT_EQ(e.number, vbs::err::NotSupported) << c.code;
            EXPECT_NE(e.description.find(c.construct), std::string::npos) << e.description;
            EXPECT_EQ(e.line, c.line) << c.code;
        }
    }
}

TEST(Errors, TheStepBudgetStopsAnEndlessLoopEvenUnderOnError) {
    // A budget of 5000 steps ends every form of endless run: empty loops, loops under On Error
    // Resume Next, endless recursion and a zero For step.
    for (const char* code : {"Do\nLoop", "On Error Resume Next\nDo\nx = x + 1\nLoop", "While True : Wend",
                             "Sub S : S : End Sub\nOn Error Resume Next\nDo : S : Loop",
                             "For i = 1 To 2 Step 0\nNext"}) {
        ErrorAt e = errorOf(code, 5000);
        EXPECT_EQ(e.number, vbs::err::StepBudgetExhausted) << code;
    }
}

TEST(Errors, DeepNestingIsRefusedNotCrashing) {
    // 300 nested parentheses and 300 nested single-line Ifs exceed the nesting limit, and a
    // 2000-term chain must fail with OutOfStack in particular.
    std::string deep = "x = " + std::string(300, '(') + "1" + std::string(300, ')');
    EXPECT_THROW(vbs::Engine::compile(vel::toUtf16(deep), "n.bas"), vbs::ScriptError);
    std::string chain = "x = 1";
    for (int i = 0; i < 2000; ++i) chain += " + 1";
    try {
        vbs::Engine::compile(vel::toUtf16(chain), "n.bas");
        ADD_FAILURE() << "a 2000-term chain compiled";
    } catch (const vbs::ScriptError& e) {
        EXPECT_EQ(e.number, vbs::err::OutOfStack);
    }
    std::string ifs;
    for (int i = 0; i < 300; ++i) ifs += "If x Then ";
    ifs += "y = 1";
    EXPECT_THROW(vbs::Engine::compile(vel::toUtf16(ifs), "n.bas"), vbs::ScriptError);
}

// ---- the host

TEST(Host, MembersArgumentsAndWriteBack) {
    // Host.Double writes 42 back into v. c.Name is stored on the child, so For Each over Host sees
    // only the root's Title value, "t;". d Is Host is false because Host is the root and not c.
    Script s;
    Outcome o = s.run("Host.Show 1, \"a\"\n"
                      "Call Host.Show(2)\n"
                      "Host.Title = \"t\"\n"
                      "MsgBox Host.Title\n"
                      "v = 21 : Host.Double v : MsgBox v\n"
                      "Set c = Host.Child : c.Name = \"kid\" : MsgBox TypeName(c) & c.Name\n"
                      "Set d = c : MsgBox (d Is c) & (d Is Host)\n"
                      "s = \"\" : For Each x In Host : s = s & x & \";\" : Next : MsgBox s");
    ASSERT_FALSE(o.error) << o.error->what();
    EXPECT_EQ(o.output, "t|42|RecordingObjectkid|TrueFalse|t;");
    ASSERT_GE(s.host->root->log.size(), 2u);
    EXPECT_EQ(s.host->root->log[0], "Show(1,a)");
    EXPECT_EQ(s.host->root->log[1], "Show(2)");
}

TEST(Host, HostErrorsReachOnError) {
    // The std::runtime_error from Fail reaches the script as error 440, with its message as the
    // description.
    EXPECT_EQ(outputOf("On Error Resume Next\nHost.Fail\nMsgBox Err.Number & \" \" & Err.Description"),
              "440 host failure");
    EXPECT_EQ(outputOf("On Error Resume Next\nHost.Raise 53\nMsgBox Err.Number"), "53");
}

TEST(Host, RoutinesCanBeCalledAndInspected) {
    Script s;
    // hasRoutine and call find routines in any letter case, and call checks the argument count,
    // raising 450.
    ASSERT_FALSE(s.run("Function Add(a, b) : Add = a + b : End Function\nSub Two(x, y) : End Sub").error);
    EXPECT_TRUE(s.engine.hasRoutine(u"add"));
    EXPECT_FALSE(s.engine.hasRoutine(u"Missing"));
    EXPECT_EQ(s.engine.parameterCount(u"Two"), 2u);
    EXPECT_EQ(s.engine.call(u"ADD", {vbs::Variant::integer(2), vbs::Variant::integer(3)}).toLong(), 5);
    try {
        s.engine.call(u"Add", {vbs::Variant::integer(2)});
        ADD_FAILURE() << "one argument accepted";
    } catch (const vbs::ScriptError& e) {
        EXPECT_EQ(e.number, 450);
    }
    EXPECT_EQ(s.engine.eval(u"Add(1, 1) * 10").toLong(), 20);
}

TEST(Host, MsgBoxPassesButtonsAndReturnsTheAnswer) {
    Script s;
    // The callback returns 6, and the script compares that answer with vbYes.
    s.answer = 6;
    Outcome o = s.run("r = MsgBox(\"Sure?\", vbYesNo + vbQuestion)\nMsgBox r = vbYes");
    ASSERT_FALSE(o.error);
    EXPECT_EQ(o.output, "Sure?|True");
    EXPECT_EQ(s.lastButtons, 0);
}

TEST(Host, NamedConstantsAndTimerOnTheProcessClock) {
    // 90061500 ms is 1 day, 1:01:01.5, and Timer counts seconds since midnight, so the run shows
    // 3661.5.
    vel::ManualClock clock(90061500);  // 1 day, 1:01:01.5
    vel::ScopedProcessClock scoped(clock);
    Script s;
    // The constant is added to this Script's engine only; the outputOf call above uses a Script of
    // its own.
    s.engine.addConstant(u"GM_Input_Output", vbs::Variant::lng(2));
    EXPECT_EQ(outputOf("MsgBox Timer"), "3661.5");
    Outcome o = s.run("MsgBox GM_Input_Output");
    EXPECT_EQ(o.output, "2");
}
