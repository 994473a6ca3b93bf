// vbs::Engine: runs scripts. Code is compiled into a vbs::Program (lexer, recursive-descent
// parser); a tree-walking evaluator runs it with one frame per call. The engine is re-entrant: a
// host call may call back into the script (an event handler) while another routine waits.
//
//   vbs::Engine engine;
//   engine.setHost(formObject);          // names the script does not declare
//   engine.addCode(u"Sub Greet(n) : MsgBox \"Hi \" & n : End Sub", "demo.bas");
//   engine.call(u"Greet", {vbs::Variant::string(u"you")});
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/vbscript/error.h"
#include "vel/vbscript/host_object.h"
#include "vel/vbscript/variant.h"

namespace vel::vbs {

// Compiled code; made by Engine::compile, run by Engine::addCode.
class Program;

// Limits that keep a script from exhausting the process.
inline constexpr int kMaxCallDepth = 256;          // error 28 beyond
inline constexpr int kMaxNesting = 256;            // compile error 28 beyond
inline constexpr size_t kMaxValueBytes = 64u << 20;  // any string or array; error 7 beyond

// MsgBox: the prompt, the buttons value (vbOKOnly + vbCritical ...) and the title; returns the
// answer (vbOK = 1 ... vbNo = 7).
using MessageBoxHandler = std::function<int32_t(const std::u16string& prompt, int32_t buttons, const std::u16string& title)>;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Throws the first compile error as a located ScriptError; name is the code's source name.
    static std::shared_ptr<const Program> compile(std::u16string_view text, std::string name);

    // The global scope of the host: asked for names after the script's own, the built-ins and
    // the constants.
    void setHost(std::shared_ptr<HostObject> host);
    // A named constant beside the built-in ones.
    void addConstant(std::u16string_view name, Variant value);
    // Without a handler MsgBox answers vbOK and shows nothing.
    void setMessageBox(MessageBoxHandler handler);
    // From now on at most `steps` statements, loop rounds and calls; then every statement raises
    // StepBudgetExhausted, which On Error does not catch. nullopt: no limit.
    void setStepBudget(std::optional<uint64_t> steps);

    // Declares the program's routines and runs its top-level statements in the global scope.
    // Throws a located ScriptError for an error the script does not handle.
    void addCode(const std::shared_ptr<const Program>& program);
    void addCode(std::u16string_view text, std::string name) { addCode(compile(text, std::move(name))); }

    bool hasRoutine(std::u16string_view name) const;
    // The number of parameters a routine declares; nullopt when there is no routine of the name.
    std::optional<size_t> parameterCount(std::u16string_view name) const;
    // Calls a routine with arguments by value; the result of a Function, Empty for a Sub.
    // Throws ScriptError (450 for a wrong number of arguments, 13 when there is no such routine).
    Variant call(std::u16string_view name, std::vector<Variant> args);
    // Evaluates an expression in the global scope.
    Variant eval(std::u16string_view expression);
    // A global variable or constant of the script.
    std::optional<Variant> global(std::u16string_view name) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vel::vbs
