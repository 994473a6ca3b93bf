/*
 * Tree-walking interpreter for parsed VBScript programs: Engine::State runs statements with exec
 * and execBlock and expressions with eval. Names resolve through the local scope, the globals,
 * defined routines, Err, built-ins, built-in constants, engine constants and finally the host
 * object. Each frame carries its scope, unit, procedure, With stack and On Error Resume Next flag.
 * Errors are ScriptError exceptions, located at the innermost expression or statement, which
 * either propagate or, under Resume Next, are stored in Err. BudgetExhausted is caught and
 * rethrown ahead of each ScriptError handler so Resume Next never swallows it.
 */
#include "interpreter.h"

#include <pthread.h>

#include <algorithm>

#include "operators.h"
#include "parser.h"
#include "vel/com/errorinfo.h"
#include "vel/text/utf.h"

namespace vel::vbs {

using namespace detail;

namespace detail {

// Err: Number, Description, Source, Clear, Raise; its default member is Number.
class ErrObject : public HostObject {
public:
    // The pointer is not owning; after detach every use of Err raises Object required.
    explicit ErrObject(Engine::State* state) : state_(state) {}
    void detach() { state_ = nullptr; }

    std::u16string typeName() const override { return u"ErrObject"; }

    // Members match case-insensitively and an empty name is the default member. Returning nullopt
    // means "not found", which the caller reports as an unsupported member.
    std::optional<Variant> invoke(std::u16string_view name, Invoke kind, std::vector<Argument>& args,
                                  const Variant* value) override {
        if (!state_) throw ScriptError::of(err::ObjectRequired);
        Engine::State& s = *state_;
        const std::u16string key = lowerAscii(name);
        const bool assign = kind == Invoke::Let || kind == Invoke::Set;
        auto noArgs = [&] {
            if (!args.empty()) throw ScriptError::of(err::WrongArgumentCount, toUtf8(name));
        };
        if (key.empty() || key == u"number") {
            noArgs();
            if (assign) {
                s.errNumber = value->toLong();
                return Variant();
            }
            return Variant::lng(s.errNumber);
        }
        if (key == u"description" || key == u"source") {
            noArgs();
            std::u16string& field = key == u"source" ? s.errSource : s.errDescription;
            if (assign) {
                field = value->toString();
                return Variant();
            }
            return Variant::string(field);
        }
        // HelpFile and HelpContext skip the argument check; assigning to them is accepted and has
        // no effect.
        if (key == u"helpfile") return Variant::string(u"");
        if (key == u"helpcontext") return Variant::lng(0);
        // Clear and Raise are methods, so assigning to them, or to any unknown name, reports not
        // found.
        if (assign) return std::nullopt;
        if (key == u"clear") {
            noArgs();
            s.clearErr();
            return Variant();
        }
        if (key == u"raise") {
            // Raise takes the number, source and description; a fourth and fifth argument are
            // accepted and not used. An Empty source or description falls back to the defaults
            // chosen in State::raise.
            if (args.empty() || args.size() > 5) throw ScriptError::of(err::WrongArgumentCount, "Raise");
            std::optional<std::u16string> source, description;
            if (args.size() > 1 && !args[1].value.isEmpty()) source = args[1].value.toString();
            if (args.size() > 2 && !args[2].value.isEmpty()) description = args[2].value.toString();
            // raise always throws, so this branch never reaches the nullopt below.
            s.raise(args[0].value.toLong(), source, description);
        }
        return std::nullopt;
    }

private:
    Engine::State* state_;
};

}  // namespace detail

namespace {

// The lowest frame address a script may reach: a margin above the end of the thread's stack, so
// that host calls made from the deepest frame still have room.
uintptr_t stackLimitOfThread() {
    // The bounds are computed once per thread; 0 means unknown and turns the check in checkStack
    // off. pthread_attr_getstack gives the lowest address of the stack, and checkStack treats
    // frames below base plus the margin as too deep. The margin is 512 KiB, or a quarter of the
    // stack when the stack is under 2 MiB; for a 1 MiB stack the limit is base + 256 KiB.
    thread_local uintptr_t limit = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
        void* base = nullptr;
        size_t size = 0;
        const int rc = pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
        if (rc != 0 || !base) return uintptr_t{0};
        size_t margin = 512u << 10;
        if (size < 4 * margin) margin = size / 4;
        return reinterpret_cast<uintptr_t>(base) + margin;
    }();
    return limit;
}

struct DepthGuard {
    // Counts nested procedure calls, Eval and Execute in State::depth. The increment is undone
    // before throwing because the destructor does not run when the constructor throws.
    explicit DepthGuard(Engine::State& s) : s_(s) {
        if (++s_.depth > kMaxCallDepth) {
            --s_.depth;
            throw ScriptError::of(err::OutOfStack);
        }
    }
    ~DepthGuard() { --s_.depth; }
    Engine::State& s_;
};

struct WithGuard {
    // The With object is pushed for the block's duration and popped on every exit, exceptions
    // included, so withObject always sees the innermost With.
    WithGuard(Frame& f, Variant v) : f_(f) { f_.with.push_back(std::move(v)); }
    ~WithGuard() { f_.with.pop_back(); }
    Frame& f_;
};

std::string name8(const std::u16string& s) { return toUtf8(s); }

// Null is treated as false without calling toBool, so If Null takes the Else path.
bool truth(const Variant& v) { return !v.isNull() && v.toBool(); }

}  // namespace

// The stack limit is read on the thread that constructs the State.
Engine::State::State() : errObject(std::make_shared<ErrObject>(this)), stackLimit(stackLimitOfThread()) {}

// A script variable may still hold Err.
Engine::State::~State() { errObject->detach(); }

// ---- Err

void Engine::State::setErr(const ScriptError& e) {
    // Source gets the runtime or compilation text, unless raise replaced it with the script's own.
    errNumber = e.number;
    errDescription = toUtf16(e.description);
    errSource = toUtf16(e.errSource);
}

void Engine::State::clearErr() {
    errNumber = 0;
    errDescription.clear();
    errSource.clear();
}

void Engine::State::raise(int32_t number, std::optional<std::u16string> source,
                          std::optional<std::u16string> description) {
    // Number 0 is rejected as an invalid call. A given description wins over the standard text, so
    // Err.Raise 11 with no description gives "Division by zero". raise never returns.
    if (number == 0) throw ScriptError::of(err::InvalidCall);
    std::string text = description ? toUtf8(*description) : errorDescription(number);
    if (text.empty()) text = "Unknown runtime error";
    ScriptError e(number, std::move(text));
    if (source) e.errSource = toUtf8(*source);
    throw e;
}

// ---- limits

void Engine::State::tick() {
    // Each statement, loop iteration and procedure call costs one step. With a budget of 100, the
    // 101st tick throws BudgetExhausted.
    ++steps;
    if (budget && steps > *budget) throw BudgetExhausted();
}

void Engine::State::checkStack() const {
    // Compares the current native frame address with the per-thread limit; a zero limit disables
    // the check.
    if (stackLimit && reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackLimit)
        throw ScriptError::of(err::OutOfStack);
}

void Engine::State::locate(ScriptError& e, const Frame& f, Pos pos) const {
    // Only the first, innermost position is kept, because the error is located again at each
    // enclosing expression and statement as it unwinds.
    if (!e.located()) e.locate(f.unit ? f.unit->name : std::string(), pos.line, pos.column);
}

// ---- BuiltinContext

int32_t Engine::State::messageBox(const std::u16string& prompt, int32_t buttons, const std::u16string& title) {
    // Without a handler, the result is 1 (vbOK), as if the first button had been pressed.
    if (!messageBox_) return 1;
    return messageBox_(prompt, buttons, title);
}

Variant Engine::State::evalText(const std::u16string& expression) {
    // Eval runs in the frame of the built-in that called it, which callBuiltin stores in current;
    // with no such frame it fails as an invalid call.
    Frame* f = current;
    if (!f) throw ScriptError::of(err::InvalidCall);
    std::shared_ptr<const Program> p;
    try {
        p = parseExpression(expression, f->unit ? f->unit->name : std::string());
    } catch (const ScriptError& e) {
        // Parse errors are rethrown without a position, so they get located at the calling
        // statement instead.
        throw ScriptError(e.number, e.description);
    }
    DepthGuard depthGuard(*this);
    Frame fr{f->scope, f->global, p.get(), f->procedure};
    // The With stack is copied so .Member shorthand inside the evaluated text still resolves.
    fr.with = f->with;
    return eval(fr, *p->expression);
}

// ---- scopes

Slot* Engine::State::lookup(Frame& f, const std::u16string& key) {
    // A frame whose scope is the globals returns after the first search, so the globals are never
    // searched twice.
    if (Slot* s = f.scope->find(key)) return s;
    if (f.scope != &globals) return globals.find(key);
    return nullptr;
}

void Engine::State::declare(Frame& f, const DimItem& item) {
    Scope& sc = *f.scope;
    // Redeclaring a name already owned or bound ByRef does nothing, so a Dim statement run after
    // hoisting leaves the value intact.
    if (sc.own.count(item.key) || sc.refs.count(item.key)) return;
    Slot slot;
    if (item.isArray) {
        auto arr = std::make_shared<Array>();
        // Dim a(2, 3) makes a fixed array with upper bounds {2, 3} that ReDim cannot change; Dim
        // a() leaves an empty dynamic array.
        if (!item.bounds.empty()) {
            arr->upper = item.bounds;
            arr->items.resize(Array::countFor(item.bounds));
            arr->fixed = true;
        }
        slot.value = Variant::array(std::move(arr));
    }
    sc.own.emplace(item.key, std::move(slot));
}

void Engine::State::hoist(Frame& f, const std::vector<const DimItem*>& dims) {
    // Every Dim of the unit is declared before its body runs, so under Option Explicit a variable
    // can be used above its Dim.
    for (const DimItem* d : dims) declare(f, *d);
}

void Engine::State::defineRoutines(const Program& program) {
    // A later definition with the same key replaces an earlier one; the raw pointers stay valid
    // because programs keeps each defining Program alive.
    for (const auto& p : program.procedures) routines[p->key] = p.get();
}

Slot* Engine::State::slotForWrite(Frame& f, const Expr& name, bool allowHost) {
    // With allowHost, a missing name returns null so the caller can try the host. Otherwise it is
    // created in the current scope, or rejected under Option Explicit.
    if (Slot* s = lookup(f, name.key)) return s;
    if (allowHost) return nullptr;
    if (optionExplicit(f)) throw ScriptError::of(err::UndefinedVariable, name8(name.name));
    return &f.scope->own[name.key];
}

// ---- entry points

void Engine::State::run(const std::shared_ptr<const Program>& program) {
    // The program is kept for the engine's lifetime because routines and frames point into it.
    programs.push_back(program);
    defineRoutines(*program);
    Frame fr{&globals, true, program.get(), nullptr};
    hoist(fr, program->dims);
    execBlock(fr, program->body);
}

Variant Engine::State::callRoutine(const Procedure& proc, std::vector<Variant> args) {
    // This is the host's entry point: arguments are copies and never ByRef, and the count must
    // match exactly.
    if (args.size() != proc.params.size()) throw ScriptError::of(err::WrongArgumentCount, name8(proc.name));
    Scope locals;
    for (size_t i = 0; i < args.size(); ++i) locals.own[proc.params[i].key].value = args[i].copy();
    DepthGuard depthGuard(*this);
    tick();
    // A function's own name is a return slot that starts as Empty; try_emplace leaves a parameter
    // of the same name in place.
    if (proc.isFunction) locals.own.try_emplace(proc.key, Slot{Variant(), false, true});
    Frame fr{&locals, false, proc.program, &proc};
    hoist(fr, proc.dims);
    execBlock(fr, proc.body);
    return proc.isFunction ? std::move(locals.own[proc.key].value) : Variant();
}

Variant Engine::State::evaluate(const Program& program, Frame& frame) {
    // A fresh frame on the given scope, so the caller's With stack and Resume Next state do not
    // carry into the expression.
    Frame fr{frame.scope, frame.global, &program, frame.procedure};
    return eval(fr, *program.expression);
}

// ---- statements

Flow Engine::State::execBlock(Frame& f, const Block& block) {
    // A statement's error is located at that statement; under Resume Next it goes to Err and the
    // block continues with its next statement. Any flow other than Normal (Exit For, Exit Do, Exit
    // procedure) stops the block and travels up to the loop or call that handles it.
    for (const StmtPtr& s : block) {
        Flow flow;
        try {
            flow = exec(f, *s);
        } catch (BudgetExhausted&) {
            throw;
        } catch (ScriptError& e) {
            locate(e, f, s->pos);
            if (!f.resumeNext) throw;
            setErr(e);
            continue;
        }
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

// A condition; with On Error Resume Next an error in it gives onError (an If then runs its
// branch: the next statement after the failing one is the branch's first).
bool Engine::State::condition(Frame& f, const Expr& e, bool onError) {
    try {
        return truth(eval(f, e));
    } catch (BudgetExhausted&) {
        throw;
    } catch (ScriptError& x) {
        locate(x, f, e.pos);
        if (!f.resumeNext) throw;
        setErr(x);
        return onError;
    }
}

Flow Engine::State::exec(Frame& f, const Stmt& s) {
    // Every statement costs a step and checks native stack depth before it is dispatched.
    tick();
    checkStack();
    switch (s.kind) {
    case Stmt::Kind::Dim:
        for (const DimItem& item : s.items) declare(f, item);
        return Flow::Normal;
    case Stmt::Kind::Const:
        for (size_t i = 0; i < s.items.size(); ++i) {
            // The value is written first and marked const afterwards, so any later assignment
            // raises Illegal assignment.
            Slot& slot = f.scope->own[s.items[i].key];
            slot.value = eval(f, *s.constValues[i]);
            slot.isConst = true;
        }
        return Flow::Normal;
    case Stmt::Kind::ReDim: redim(f, s); return Flow::Normal;
    case Stmt::Kind::Erase: erase(f, s); return Flow::Normal;
    case Stmt::Kind::Assign: assign(f, *s.target, eval(f, *s.value), false); return Flow::Normal;
    case Stmt::Kind::Set: {
        Variant v = eval(f, *s.value);
        if (!v.isObject()) throw ScriptError::of(err::ObjectRequired);
        assign(f, *s.target, std::move(v), true);
        return Flow::Normal;
    }
    case Stmt::Kind::Call: {
        const Expr& t = *s.target;
        try {
            // Evaluating with asStatement true lets a bare name run a Sub and discards any result.
            if (t.kind == Expr::Kind::Ident) evalIdent(f, t, true);
            else if (t.kind == Expr::Kind::Member) evalMember(f, t, nullptr, true);
            else if (t.kind == Expr::Kind::Apply) evalApply(f, t, true);
            else throw ScriptError::of(err::TypeMismatch);
        } catch (BudgetExhausted&) {
            throw;
        } catch (ScriptError& e) {
            locate(e, f, t.pos);
            throw;
        }
        return Flow::Normal;
    }
    case Stmt::Kind::If: {
        // Passing true makes a failing condition under Resume Next run the Then branch, as
        // described above condition.
        if (condition(f, *s.cond, true)) return execBlock(f, s.body);
        for (const ElseIf& e : s.elseIfs)
            if (condition(f, *e.cond, true)) return execBlock(f, e.body);
        if (s.hasElse) return execBlock(f, s.elseBody);
        return Flow::Normal;
    }
    case Stmt::Kind::Select: {
        // The Select value is evaluated once and compared with each Case value in order.
        const Variant v = eval(f, *s.value);
        for (const CaseClause& c : s.cases) {
            // A clause with no values is Case Else. A comparison that yields no result counts as
            // no match.
            if (c.values.empty()) return execBlock(f, c.body);
            for (const ExprPtr& value : c.values) {
                auto r = compareValues(v, eval(f, *value));
                if (r && *r == 0) return execBlock(f, c.body);
            }
        }
        return Flow::Normal;
    }
    case Stmt::Kind::For: return execFor(f, s);
    case Stmt::Kind::ForEach: return execForEach(f, s);
    case Stmt::Kind::Do:
    case Stmt::Kind::While: return execDo(f, s);
    case Stmt::Kind::With: {
        // The With object is evaluated once for the whole block.
        WithGuard guard(f, eval(f, *s.value));
        return execBlock(f, s.body);
    }
    case Stmt::Kind::Exit:
        switch (s.exitKind) {
        case Stmt::ExitKind::For: return Flow::ExitFor;
        case Stmt::ExitKind::Do: return Flow::ExitDo;
        // Any other Exit ends the enclosing procedure.
        default: return Flow::ExitProcedure;
        }
    case Stmt::Kind::OnError:
        // Both On Error Resume Next and On Error GoTo 0 clear Err. The flag lives on the frame, so
        // a called procedure starts without it.
        f.resumeNext = s.resumeNext;
        clearErr();
        return Flow::Normal;
    case Stmt::Kind::Execute:
    case Stmt::Kind::ExecuteGlobal: runExecute(f, s); return Flow::Normal;
    }
    return Flow::Normal;
}

Flow Engine::State::execFor(Frame& f, const Stmt& s) {
    // A synthetic identifier sends the loop variable through slotForWrite, like an assignment.
    Expr var;
    var.kind = Expr::Kind::Ident;
    var.name = s.var;
    var.key = s.varKey;
    // Start, end and step are evaluated once before the loop, so changing them in the body has no
    // effect, but assigning the loop variable does.
    const Variant from = eval(f, *s.from);
    const Variant to = eval(f, *s.to);
    const Variant step = s.step ? eval(f, *s.step) : Variant::integer(1);
    const double limit = to.toDouble();
    const double increment = step.toDouble();
    (void)from.toDouble();
    Slot* slot = slotForWrite(f, var, false);
    if (slot->isConst) throw ScriptError::of(err::IllegalAssignment, name8(s.var));
    slot->value = from;
    while (true) {
        tick();
        const double current = slot->value.toDouble();
        // The sign of the step picks the test: from 1 to 6 step 2, the variable takes 1, 3 and 5
        // and stops at 7. A zero step counts as ascending, so when the start is at or below the
        // end, only Exit or the step budget ends the loop.
        if (increment >= 0 ? current > limit : current < limit) break;
        const Flow flow = execBlock(f, s.body);
        if (flow == Flow::ExitFor) break;
        if (flow != Flow::Normal) return flow;
        // After a normal finish the variable holds the first value past the limit.
        slot->value = binaryOp(BinOp::Add, slot->value, step);
    }
    return Flow::Normal;
}

Flow Engine::State::execForEach(Frame& f, const Stmt& s) {
    Expr var;
    var.kind = Expr::Kind::Ident;
    var.name = s.var;
    var.key = s.varKey;
    const Variant collection = eval(f, *s.value);
    std::vector<Variant> items;
    if (collection.isArray()) {
        // An array is iterated over a copy of its item list, so ReDim or element assignment in the
        // body does not change the iteration.
        items = collection.asArray()->items;
    } else if (collection.isObject() && collection.asObject()) {
        auto elements = collection.asObject()->elements();
        // An object supplies its items through elements(); nullopt means it is not a collection.
        if (!elements) throw ScriptError::of(err::NotACollection);
        items = std::move(*elements);
    } else {
        throw ScriptError::of(err::NotACollection);
    }
    Slot* slot = slotForWrite(f, var, false);
    if (slot->isConst) throw ScriptError::of(err::IllegalAssignment, name8(s.var));
    for (const Variant& item : items) {
        tick();
        // Each item is copied into the variable, so assigning to the variable does not alter the
        // array.
        slot->value = item.copy();
        const Flow flow = execBlock(f, s.body);
        if (flow == Flow::ExitFor) break;
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

Flow Engine::State::execDo(Frame& f, const Stmt& s) {
    // While...Wend runs as a Do While with the test at the top.
    const Stmt::LoopTest top = s.kind == Stmt::Kind::While ? Stmt::LoopTest::While : s.topTest;
    // With On Error Resume Next an error in a loop's condition leaves the loop.
    auto keepGoing = [&](Stmt::LoopTest test) {
        // The onError value makes a failed test end the loop. For While the condition reads false.
        // For Until it reads true, and negating it gives false.
        const bool c = condition(f, *s.cond, test == Stmt::LoopTest::Until);
        return test == Stmt::LoopTest::While ? c : !c;
    };
    while (true) {
        tick();
        if (top != Stmt::LoopTest::None && !keepGoing(top)) break;
        const Flow flow = execBlock(f, s.body);
        if (flow == Flow::ExitDo) break;
        if (flow != Flow::Normal) return flow;
        // With the test at the bottom, the body runs at least once.
        if (s.bottomTest != Stmt::LoopTest::None && !keepGoing(s.bottomTest)) break;
    }
    return Flow::Normal;
}

void Engine::State::redim(Frame& f, const Stmt& s) {
    for (const DimItem& item : s.items) {
        std::vector<int32_t> bounds;
        // Bounds are upper bounds only, and they are evaluated before the variable is looked up.
        for (const ExprPtr& b : item.boundExprs) bounds.push_back(eval(f, *b).toLong());
        Slot* slot = lookup(f, item.key);
        // An unknown name is created in the current scope without the Option Explicit check.
        if (!slot) slot = &f.scope->own[item.key];
        if (slot->isConst) throw ScriptError::of(err::IllegalAssignment, name8(item.name));
        const bool isArray = slot->value.isArray();
        if (isArray && slot->value.asArray()->fixed) throw ScriptError::of(err::ArrayFixed, name8(item.name));
        auto arr = std::make_shared<Array>();
        arr->upper = bounds;
        arr->items.resize(Array::countFor(bounds));
        // Preserve requires the same number of dimensions and the same bounds in all but the last.
        // The copy treats items as rows whose length is the last bound plus one. From {1, 2} to
        // {1, 4}, rows hold 3 old and 5 new items, keep is 3, and item r*3+c moves to r*5+c.
        if (s.preserve && isArray && !slot->value.asArray()->upper.empty()) {
            const Array& old = *slot->value.asArray();
            if (old.upper.size() != bounds.size()) throw ScriptError::of(err::SubscriptOutOfRange);
            for (size_t d = 0; d + 1 < bounds.size(); ++d)
                if (old.upper[d] != bounds[d]) throw ScriptError::of(err::SubscriptOutOfRange);
            const size_t oldRow = static_cast<size_t>(old.upper.back() + 1);
            const size_t newRow = static_cast<size_t>(bounds.back() + 1);
            // A last bound of -1 gives zero-length rows, and this check avoids dividing by zero.
            const size_t rows = newRow == 0 ? 0 : arr->items.size() / newRow;
            const size_t keep = std::min(oldRow, newRow);
            for (size_t r = 0; r < rows; ++r)
                for (size_t c = 0; c < keep; ++c) arr->items[r * newRow + c] = old.items[r * oldRow + c];
        }
        slot->value = Variant::array(std::move(arr));
    }
}

void Engine::State::erase(Frame& f, const Stmt& s) {
    Slot* slot = lookup(f, s.varKey);
    // Under Option Explicit an unknown name reports as undefined, otherwise as a type mismatch.
    if (!slot) throw ScriptError::of(optionExplicit(f) ? err::UndefinedVariable : err::TypeMismatch, name8(s.var));
    if (!slot->value.isArray()) throw ScriptError::of(err::TypeMismatch, name8(s.var));
    const Array& old = *slot->value.asArray();
    auto arr = std::make_shared<Array>();
    // A fixed array keeps its shape with fresh default items; a dynamic array becomes an empty
    // array with no bounds.
    if (old.fixed) {
        arr->upper = old.upper;
        arr->items.resize(old.items.size());
        arr->fixed = true;
    }
    slot->value = Variant::array(std::move(arr));
}

void Engine::State::runExecute(Frame& f, const Stmt& s) {
    const std::u16string text = eval(f, *s.value).toString();
    std::shared_ptr<const Program> p;
    try {
        // The text compiles as a new unit named after the calling unit. Compile errors lose their
        // position, as in evalText.
        p = Engine::compile(text, f.unit ? f.unit->name : std::string());
    } catch (const ScriptError& e) {
        throw ScriptError(e.number, e.description);
    }
    DepthGuard depthGuard(*this);
    defineRoutines(*p);
    // The program is kept only when it defines routines, since routines holds pointers into it;
    // otherwise p alone keeps it alive for this call.
    if (!p->procedures.empty()) programs.push_back(p);
    const bool global = s.kind == Stmt::Kind::ExecuteGlobal;
    // ExecuteGlobal runs in the globals with no procedure or With object; Execute shares the
    // caller's scope, procedure and With stack.
    Frame fr = global ? Frame(&globals, true, p.get(), nullptr) : Frame(f.scope, f.global, p.get(), f.procedure);
    if (!global) fr.with = f.with;
    hoist(fr, p->dims);
    execBlock(fr, p->body);
}

// ---- expressions

Variant Engine::State::eval(Frame& f, const Expr& e) {
    // Deeply nested expressions recurse here without ticking, so the native stack is checked at
    // each level.
    checkStack();
    try {
        switch (e.kind) {
        case Expr::Kind::Literal: return e.literal;
        case Expr::Kind::Ident: return evalIdent(f, e, false);
        case Expr::Kind::Member: return evalMember(f, e, nullptr, false);
        case Expr::Kind::Apply: return evalApply(f, e, false);
        case Expr::Kind::Paren: return eval(f, *e.a);
        case Expr::Kind::Unary: return unaryOp(e.un, eval(f, *e.a));
        case Expr::Kind::Binary: {
            // Is compares object identity, not values. Nothing on both sides compares equal, since
            // each identity is null. A non-object operand raises Object required.
            if (e.bin == BinOp::Is) {
                const Variant a = eval(f, *e.a);
                const Variant b = eval(f, *e.b);
                if (!a.isObject() || !b.isObject()) throw ScriptError::of(err::ObjectRequired);
                const void* x = a.asObject() ? a.asObject()->identity() : nullptr;
                const void* y = b.asObject() ? b.asObject()->identity() : nullptr;
                return Variant::boolean(x == y);
            }
            // Both operands are always evaluated, left first; And and Or do not short-circuit.
            const Variant a = eval(f, *e.a);
            const Variant b = eval(f, *e.b);
            return binaryOp(e.bin, a, b);
        }
        }
    } catch (BudgetExhausted&) {
        throw;
    } catch (ScriptError& x) {
        locate(x, f, e.pos);
        throw;
    }
    // Reached only for a kind the switch does not handle, and gives Empty.
    return Variant();
}

Variant Engine::State::evalIdent(Frame& f, const Expr& e, bool asStatement) {
    // Variables are looked up first, so a variable named like a routine, built-in or constant
    // hides it.
    if (Slot* s = lookup(f, e.key)) {
        // Inside a function, its bare name used as a statement recurses with no arguments; used in
        // an expression, it reads the return value so far.
        if (s->isReturn && asStatement) return callProcedure(f, *f.procedure, {});
        return s->value;
    }
    if (auto r = routines.find(e.key); r != routines.end()) return callProcedure(f, *r->second, {});
    static const std::vector<ExprPtr> none;
    if (e.key == u"err") return Variant::object(errObject);
    if (const Builtin* b = findBuiltin(e.key)) return callBuiltin(f, *b, none);
    if (const Variant* c = findBuiltinConstant(e.key)) return *c;
    if (auto c = constants.find(e.key); c != constants.end()) return c->second;
    if (host) {
        bool found = false;
        Variant v = invokeHost(*host, e.name, asStatement ? Invoke::Call : Invoke::Get, &none, f, nullptr, found);
        if (found) return v;
    }
    if (optionExplicit(f)) throw ScriptError::of(err::UndefinedVariable, name8(e.name));
    // Without Option Explicit an unknown name reads as Empty, but calling it as a statement fails.
    if (asStatement) throw ScriptError::of(err::TypeMismatch, name8(e.name));
    return Variant();
}

Variant Engine::State::withObject(Frame& f) const {
    if (f.with.empty()) throw ScriptError::of(err::ObjectRequired);
    return f.with.back();
}

Variant Engine::State::evalMember(Frame& f, const Expr& e, const std::vector<ExprPtr>* args, bool asStatement) {
    // A member with no base expression (.Name) uses the innermost With object.
    const Variant base = e.a ? eval(f, *e.a) : withObject(f);
    if (!base.isObject() || !base.asObject()) {
        // The unset name appears in the message only when the base is a plain identifier.
        std::string what = e.a && (e.a->kind == Expr::Kind::Ident) ? name8(e.a->name) : std::string();
        throw ScriptError::of(err::ObjectRequired, what);
    }
    std::shared_ptr<HostObject> object = base.asObject();
    static const std::vector<ExprPtr> none;
    bool found = false;
    Variant v = invokeHost(*object, e.name, asStatement ? Invoke::Call : Invoke::Get, args ? args : &none, f, nullptr,
                           found);
    if (!found) throw ScriptError::of(err::NoSuchMember, name8(e.name));
    return v;
}

Variant Engine::State::evalApply(Frame& f, const Expr& e, bool asStatement) {
    const Expr& target = *e.a;
    const Invoke kind = asStatement ? Invoke::Call : Invoke::Get;
    // For obj.m(args), the arguments travel with the member call itself.
    if (target.kind == Expr::Kind::Member) return evalMember(f, target, &e.args, asStatement);
    if (target.kind == Expr::Kind::Ident) {
        Slot* s = lookup(f, target.key);
        if (s && !s->isReturn) {
            const Variant v = s->value;
            // On an array variable, a(i) indexes; on an object, it calls the default member with
            // the arguments.
            if (v.isArray()) return index(v, f, e.args, e);
            if (v.isObject() && v.asObject()) {
                std::shared_ptr<HostObject> object = v.asObject();
                bool found = false;
                Variant r = invokeHost(*object, u"", kind, &e.args, f, nullptr, found);
                if (!found) throw ScriptError::of(err::NoSuchMember, name8(target.name));
                return r;
            }
            throw ScriptError::of(err::TypeMismatch, name8(target.name));
        }
        // Inside a function F, F(args) always recurses rather than reading the return slot.
        if (s && s->isReturn) return callProcedure(f, *f.procedure, e.args);
        if (auto r = routines.find(target.key); r != routines.end()) return callProcedure(f, *r->second, e.args);
        if (const Builtin* b = findBuiltin(target.key)) return callBuiltin(f, *b, e.args);
        // The host is not asked about Err or constant names, so applying arguments to them falls
        // through to the errors below.
        if (host && target.key != u"err" && !findBuiltinConstant(target.key) && !constants.count(target.key)) {
            bool found = false;
            Variant v = invokeHost(*host, target.name, kind, &e.args, f, nullptr, found);
            if (found) return v;
        }
        if (optionExplicit(f) && target.key != u"err" && !findBuiltinConstant(target.key) && !constants.count(target.key))
            throw ScriptError::of(err::UndefinedVariable, name8(target.name));
        throw ScriptError::of(err::TypeMismatch, name8(target.name));
    }
    // Any other callee, such as a parenthesised expression or a call result as in f(1)(2), is
    // evaluated first and then indexed or default-called.
    const Variant v = eval(f, target);
    if (v.isArray()) return index(v, f, e.args, e);
    if (v.isObject() && v.asObject()) {
        std::shared_ptr<HostObject> object = v.asObject();
        bool found = false;
        Variant r = invokeHost(*object, u"", kind, &e.args, f, nullptr, found);
        if (!found) throw ScriptError::of(err::NoSuchMember);
        return r;
    }
    throw ScriptError::of(err::TypeMismatch);
}

std::vector<int32_t> Engine::State::subscripts(Frame& f, const std::vector<ExprPtr>& args) {
    std::vector<int32_t> subs;
    subs.reserve(args.size());
    for (const ExprPtr& a : args) subs.push_back(eval(f, *a).toLong());
    return subs;
}

Variant Engine::State::index(const Variant& array, Frame& f, const std::vector<ExprPtr>& args, const Expr&) {
    const std::vector<int32_t> subs = subscripts(f, args);
    const Array& arr = *array.asArray();
    return arr.items[arr.offset(subs)];
}

Variant Engine::State::callProcedure(Frame& f, const Procedure& proc, const std::vector<ExprPtr>& args) {
    // Arity must match exactly; there are no optional parameters.
    if (args.size() != proc.params.size()) throw ScriptError::of(err::WrongArgumentCount, name8(proc.name));
    Scope locals;
    for (size_t i = 0; i < args.size(); ++i) {
        const Param& p = proc.params[i];
        const Expr& a = *args[i];
        // A ByRef parameter binds to the caller's slot only when the argument is a plain,
        // non-const variable. Anything else, including a parenthesised variable, is passed as a
        // copy.
        if (p.byRef && a.kind == Expr::Kind::Ident) {
            Slot* s = lookup(f, a.key);
            if (s && !s->isConst) {
                locals.refs[p.key] = s;
                continue;
            }
        }
        locals.own[p.key].value = eval(f, a).copy();
    }
    // The depth guard follows argument evaluation, so calls made inside arguments are counted on
    // their own.
    DepthGuard depthGuard(*this);
    tick();
    // No separate return slot is made when a ByRef parameter already uses the function's name.
    if (proc.isFunction && !locals.refs.count(proc.key)) locals.own.try_emplace(proc.key, Slot{Variant(), false, true});
    Frame fr{&locals, false, proc.program, &proc};
    hoist(fr, proc.dims);
    execBlock(fr, proc.body);
    if (!proc.isFunction) return Variant();
    Slot* result = locals.find(proc.key);
    // A function that never assigns its name returns Empty.
    return result ? std::move(result->value) : Variant();
}

Variant Engine::State::callBuiltin(Frame& f, const Builtin& b, const std::vector<ExprPtr>& args) {
    const int n = static_cast<int>(args.size());
    // A maxArgs of -1 allows any count at or above minArgs.
    if (n < b.minArgs || (b.maxArgs >= 0 && n > b.maxArgs))
        throw ScriptError::of(err::WrongArgumentCount, name8(b.name));
    std::vector<Variant> values;
    values.reserve(args.size());
    // Arguments are evaluated before current is switched, so an Eval inside an argument sees its
    // own caller's frame.
    for (const ExprPtr& a : args) values.push_back(eval(f, *a));
    Frame* saved = current;
    current = &f;
    // Restore puts back the previous frame even when the built-in throws, so a later Eval never
    // uses a frame that has ended.
    struct Restore {
        Frame*& slot;
        Frame* value;
        ~Restore() { slot = value; }
    } restore{current, saved};
    return b.run(*this, values);
}

Variant Engine::State::invokeHost(HostObject& object, std::u16string_view name, Invoke kind,
                                  const std::vector<ExprPtr>* args, Frame& f, const Variant* value, bool& found) {
    std::vector<Argument> argv;
    std::vector<Slot*> refs;
    if (args) {
        argv.reserve(args->size());
        for (const ExprPtr& a : *args) {
            // Each plain, non-const variable argument is remembered, so an argument the host marks
            // written can update that variable, which gives ByRef behaviour; other arguments are
            // evaluated.
            Slot* s = a->kind == Expr::Kind::Ident ? lookup(f, a->key) : nullptr;
            if (s && s->isConst) s = nullptr;
            refs.push_back(s);
            argv.push_back({s ? s->value : eval(f, *a), false});
        }
    }
    std::optional<Variant> r;
    try {
        // nullopt from invoke means the member is unknown; found passes that to the caller, which
        // decides whether it is an error.
        r = object.invoke(name, kind, argv, value);
    } catch (ScriptError&) {
        throw;
    } catch (const OleError& e) {
        // An OleError keeps its HRESULT as the error number and its own source; with no
        // description, the HRESULT's text is used.
        ScriptError s(static_cast<int32_t>(e.hr), e.description.empty() ? hresultText(e.hr) : e.description);
        s.errSource = e.source;
        throw s;
    } catch (const std::exception& e) {
        // Any other exception becomes an Automation error carrying its message.
        throw ScriptError(err::AutomationError, e.what());
    }
    found = r.has_value();
    for (size_t i = 0; i < argv.size(); ++i)
        if (argv[i].written && refs[i]) refs[i]->value = argv[i].value.copy();
    return r ? std::move(*r) : Variant();
}

void Engine::State::assign(Frame& f, const Expr& target, Variant value, bool isSet) {
    static const std::vector<ExprPtr> none;
    const Invoke kind = isSet ? Invoke::Set : Invoke::Let;
    if (!isSet && value.isObject()) {
        // a Let of an object takes its default value
        if (!value.asObject()) throw ScriptError::of(err::ObjectNotSet);
        std::shared_ptr<HostObject> object = value.asObject();
        std::vector<Argument> noArgs;
        auto v = object->invoke(u"", Invoke::Get, noArgs, nullptr);
        if (!v) throw ScriptError::of(err::NoSuchMember);
        value = std::move(*v);
    }
    switch (target.kind) {
    case Expr::Kind::Ident: {
        if (Slot* s = lookup(f, target.key)) {
            // Constants cannot be assigned, and a fixed array cannot be replaced as a whole: after
            // Dim a(3), a = b is a Type mismatch.
            if (s->isConst) throw ScriptError::of(err::IllegalAssignment, name8(target.name));
            if (s->value.isArray() && s->value.asArray()->fixed)
                throw ScriptError::of(err::TypeMismatch, name8(target.name));
            s->value = value.copy();
            return;
        }
        // Routine, built-in, constant and Err names are read-only unless a variable shadows them.
        if (routines.count(target.key) || findBuiltin(target.key) || findBuiltinConstant(target.key) ||
            constants.count(target.key) || target.key == u"err")
            throw ScriptError::of(err::IllegalAssignment, name8(target.name));
        if (host) {
            bool found = false;
            invokeHost(*host, target.name, kind, &none, f, &value, found);
            if (found) return;
        }
        if (optionExplicit(f)) throw ScriptError::of(err::UndefinedVariable, name8(target.name));
        // Without Option Explicit the name becomes a new variable in the current scope, which is a
        // local inside a procedure.
        f.scope->own[target.key].value = value.copy();
        return;
    }
    case Expr::Kind::Member: {
        const Variant base = target.a ? eval(f, *target.a) : withObject(f);
        if (!base.isObject() || !base.asObject()) throw ScriptError::of(err::ObjectRequired);
        std::shared_ptr<HostObject> object = base.asObject();
        bool found = false;
        invokeHost(*object, target.name, kind, &none, f, &value, found);
        if (!found) throw ScriptError::of(err::NoSuchMember, name8(target.name));
        return;
    }
    case Expr::Kind::Apply: {
        const Expr& callee = *target.a;
        if (callee.kind == Expr::Kind::Member) {
            const Variant base = callee.a ? eval(f, *callee.a) : withObject(f);
            if (!base.isObject() || !base.asObject()) throw ScriptError::of(err::ObjectRequired);
            std::shared_ptr<HostObject> object = base.asObject();
            bool found = false;
            invokeHost(*object, callee.name, kind, &target.args, f, &value, found);
            if (!found) throw ScriptError::of(err::NoSuchMember, name8(callee.name));
            return;
        }
        if (callee.kind == Expr::Kind::Ident) {
            // A function's return slot is skipped here, so F(args) = value inside F goes to the
            // host instead.
            if (Slot* s = lookup(f, callee.key); s && !s->isReturn) {
                if (s->isConst) throw ScriptError::of(err::IllegalAssignment, name8(callee.name));
                if (s->value.isArray()) {
                    const std::vector<int32_t> subs = subscripts(f, target.args);
                    // the subscripts may have changed the variable: take the array now
                    if (!s->value.isArray()) throw ScriptError::of(err::TypeMismatch, name8(callee.name));
                    Array& arr = *s->value.asArray();
                    // The element is stored as a copy, so later changes to the source value do not
                    // reach the array.
                    arr.items[arr.offset(subs)] = value.copy();
                    return;
                }
                if (s->value.isObject() && s->value.asObject()) {
                    std::shared_ptr<HostObject> object = s->value.asObject();
                    bool found = false;
                    invokeHost(*object, u"", kind, &target.args, f, &value, found);
                    if (!found) throw ScriptError::of(err::NoSuchMember, name8(callee.name));
                    return;
                }
                throw ScriptError::of(err::TypeMismatch, name8(callee.name));
            }
            if (host) {
                bool found = false;
                invokeHost(*host, callee.name, kind, &target.args, f, &value, found);
                if (found) return;
            }
            if (optionExplicit(f)) throw ScriptError::of(err::UndefinedVariable, name8(callee.name));
        }
        throw ScriptError::of(err::TypeMismatch);
    }
    default: throw ScriptError::of(err::IllegalAssignment);
    }
}

}  // namespace vel::vbs
