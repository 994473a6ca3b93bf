/*
 * Engine is the public face of the interpreter: it owns a private State and forwards each request
 * to it. That State holds the globals, defined routines, host object, constants and the Err
 * fields. Programs are parsed by compile and run by addCode; after that, call, hasRoutine and
 * parameterCount find routines by lower-case name, and global reads a variable. Each entry point
 * that runs script copies a caught ScriptError into Err before rethrowing it, so the host can read
 * Err afterwards.
 */
#include "vel/vbscript/engine.h"

#include "interpreter.h"
#include "parser.h"
#include "vel/text/utf.h"

namespace vel::vbs {

using namespace detail;

Engine::Engine() : state_(std::make_unique<State>()) {}

Engine::~Engine() = default;

// Parsing uses no engine state; runExecute also calls this as Engine::compile.
std::shared_ptr<const Program> Engine::compile(std::u16string_view text, std::string name) {
    return parseProgram(text, std::move(name));
}

void Engine::setHost(std::shared_ptr<HostObject> host) { state_->host = std::move(host); }

void Engine::addConstant(std::u16string_view name, Variant value) {
    state_->constants[lowerAscii(name)] = std::move(value);
}

void Engine::setMessageBox(MessageBoxHandler handler) { state_->messageBox_ = std::move(handler); }

// Resetting steps makes a new budget count from zero rather than from steps already used; nullopt
// removes the limit.
void Engine::setStepBudget(std::optional<uint64_t> steps) {
    state_->budget = steps;
    state_->steps = 0;
}

void Engine::addCode(const std::shared_ptr<const Program>& program) {
    try {
        state_->run(program);
    } catch (const ScriptError& e) {
        state_->setErr(e);
        throw;
    }
}

bool Engine::hasRoutine(std::u16string_view name) const { return state_->routines.count(lowerAscii(name)) > 0; }

std::optional<size_t> Engine::parameterCount(std::u16string_view name) const {
    auto it = state_->routines.find(lowerAscii(name));
    if (it == state_->routines.end()) return std::nullopt;
    return it->second->params.size();
}

Variant Engine::call(std::u16string_view name, std::vector<Variant> args) {
    auto it = state_->routines.find(lowerAscii(name));
    // An unknown name raises Type mismatch with the name as detail and is not copied into Err,
    // because this throw happens before the try.
    if (it == state_->routines.end()) throw ScriptError::of(err::TypeMismatch, toUtf8(name));
    try {
        return state_->callRoutine(*it->second, std::move(args));
    } catch (const ScriptError& e) {
        state_->setErr(e);
        throw;
    }
}

Variant Engine::eval(std::u16string_view expression) {
    std::shared_ptr<const Program> p = parseExpression(expression, "Eval");
    // The expression runs as a fresh top-level frame on the globals, with no procedure and no With
    // object.
    Frame frame{&state_->globals, true, p.get(), nullptr};
    try {
        return state_->evaluate(*p, frame);
    } catch (const ScriptError& e) {
        state_->setErr(e);
        throw;
    }
}

std::optional<Variant> Engine::global(std::u16string_view name) const {
    if (Slot* s = state_->globals.find(lowerAscii(name))) return s->value;
    return std::nullopt;
}

}  // namespace vel::vbs
