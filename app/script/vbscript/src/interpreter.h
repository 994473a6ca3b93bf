// The evaluator: Engine::State holds what outlives a call (globals, routines, constants, Err,
// limits); a Frame holds one activation (its scope, On Error mode and With objects).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "builtins.h"
#include "vel/vbscript/engine.h"

namespace vel::vbs {

namespace detail {

struct Slot {
    Variant value;
    bool isConst = false;
    bool isReturn = false;  // a Function's own name inside it
};

// Variables of one scope; ByRef parameters alias the caller's slots.
struct Scope {
    std::unordered_map<std::u16string, Slot> own;
    std::unordered_map<std::u16string, Slot*> refs;
    Slot* find(const std::u16string& key) {
        if (auto r = refs.find(key); r != refs.end()) return r->second;
        if (auto o = own.find(key); o != own.end()) return &o->second;
        return nullptr;
    }
};

struct Frame {
    Frame(Scope* scope, bool global, const Program* unit, const Procedure* procedure)
        : scope(scope), global(global), unit(unit), procedure(procedure) {}
    Scope* scope;
    bool global;
    const Program* unit;
    const Procedure* procedure;
    bool resumeNext = false;
    std::vector<Variant> with;
};

enum class Flow { Normal, ExitFor, ExitDo, ExitProcedure };

// The step budget ran out; nothing in the script catches it.
class BudgetExhausted : public ScriptError {
public:
    BudgetExhausted() : ScriptError(ScriptError::of(err::StepBudgetExhausted)) {}
};

class ErrObject;

}  // namespace detail

struct Engine::State final : detail::BuiltinContext {
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    detail::Scope globals;
    std::unordered_map<std::u16string, const detail::Procedure*> routines;
    std::unordered_map<std::u16string, Variant> constants;
    std::vector<std::shared_ptr<const Program>> programs;
    std::shared_ptr<HostObject> host;
    MessageBoxHandler messageBox_;
    std::shared_ptr<detail::ErrObject> errObject;

    // Err
    int32_t errNumber = 0;
    std::u16string errDescription;
    std::u16string errSource;

    std::optional<uint64_t> budget;
    uint64_t steps = 0;
    int depth = 0;
    uintptr_t stackLimit = 0;
    // The frame that runs now (for Eval and Execute).
    detail::Frame* current = nullptr;

    // ---- entry points
    void run(const std::shared_ptr<const Program>& program);
    Variant callRoutine(const detail::Procedure& proc, std::vector<Variant> args);
    Variant evaluate(const Program& program, detail::Frame& frame);

    // ---- BuiltinContext
    int32_t messageBox(const std::u16string& prompt, int32_t buttons, const std::u16string& title) override;
    Variant evalText(const std::u16string& expression) override;

    // ---- Err
    void setErr(const ScriptError& e);
    void clearErr();
    [[noreturn]] void raise(int32_t number, std::optional<std::u16string> source, std::optional<std::u16string> description);

    // ---- execution
    void tick();
    void checkStack() const;
    detail::Flow execBlock(detail::Frame& f, const detail::Block& block);
    detail::Flow exec(detail::Frame& f, const detail::Stmt& s);
    Variant eval(detail::Frame& f, const detail::Expr& e);
    void locate(ScriptError& e, const detail::Frame& f, detail::Pos pos) const;
    bool condition(detail::Frame& f, const detail::Expr& e, bool onError);

    void declare(detail::Frame& f, const detail::DimItem& item);
    void hoist(detail::Frame& f, const std::vector<const detail::DimItem*>& dims);
    void defineRoutines(const Program& program);
    detail::Slot* lookup(detail::Frame& f, const std::u16string& key);
    // A variable slot for writing: existing, or made in the frame's scope when the code does not
    // require declarations. Null when the name belongs to the host.
    detail::Slot* slotForWrite(detail::Frame& f, const detail::Expr& name, bool allowHost);

    Variant evalIdent(detail::Frame& f, const detail::Expr& e, bool asStatement);
    Variant evalApply(detail::Frame& f, const detail::Expr& e, bool asStatement);
    Variant evalMember(detail::Frame& f, const detail::Expr& e, std::vector<detail::ExprPtr> const* args,
                       bool asStatement);
    Variant withObject(detail::Frame& f) const;
    Variant callProcedure(detail::Frame& f, const detail::Procedure& proc, const std::vector<detail::ExprPtr>& args);
    Variant callBuiltin(detail::Frame& f, const detail::Builtin& b, const std::vector<detail::ExprPtr>& args);
    Variant invokeHost(HostObject& object, std::u16string_view name, Invoke kind,
                       const std::vector<detail::ExprPtr>* args, detail::Frame& f, const Variant* value,
                       bool& found);
    Variant index(const Variant& array, detail::Frame& f, const std::vector<detail::ExprPtr>& args, const detail::Expr& at);
    std::vector<int32_t> subscripts(detail::Frame& f, const std::vector<detail::ExprPtr>& args);
    void assign(detail::Frame& f, const detail::Expr& target, Variant value, bool isSet);
    void runExecute(detail::Frame& f, const detail::Stmt& s);
    detail::Flow execFor(detail::Frame& f, const detail::Stmt& s);
    detail::Flow execForEach(detail::Frame& f, const detail::Stmt& s);
    detail::Flow execDo(detail::Frame& f, const detail::Stmt& s);
    void redim(detail::Frame& f, const detail::Stmt& s);
    void erase(detail::Frame& f, const detail::Stmt& s);
    bool optionExplicit(const detail::Frame& f) const { return f.unit && f.unit->optionExplicit; }
};

}  // namespace vel::vbs
