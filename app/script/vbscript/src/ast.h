// The syntax tree of compiled code. Names keep their spelling (for messages) and a lower-case
// key (for look-ups).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lexer.h"
#include "vel/vbscript/variant.h"

namespace vel::vbs {

class Program;

namespace detail {

enum class BinOp { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Gt, Le, Ge, Is, And, Or, Xor, Eqv, Imp };
enum class UnOp { Neg, Plus, Not };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind {
        Literal,  // literal
        Ident,    // name
        Member,   // a.name; a null inside With: .name
        Apply,    // a(args): a call, an array element or a default member
        Unary,    // op a
        Binary,   // a op b
        Paren,    // (a): a value, never a reference
    };
    Kind kind;
    Pos pos;
    Variant literal;
    std::u16string name;
    std::u16string key;
    ExprPtr a;
    ExprPtr b;
    std::vector<ExprPtr> args;
    BinOp bin = BinOp::Add;
    UnOp un = UnOp::Neg;
    int height = 1;  // levels of the tree below and including this node
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct DimItem {
    std::u16string name;
    std::u16string key;
    bool isArray = false;             // declared with parentheses
    std::vector<int32_t> bounds;      // Dim: constant upper bounds (empty: dynamic)
    std::vector<ExprPtr> boundExprs;  // ReDim
    Pos pos;
};

struct CaseClause {
    std::vector<ExprPtr> values;  // empty: Case Else
    Block body;
};

struct ElseIf {
    ExprPtr cond;
    Block body;
};

struct Stmt {
    enum class Kind {
        Dim,           // items
        ReDim,         // items, preserve
        Erase,         // target
        Const,         // items with values
        Assign,        // target = value
        Set,           // Set target = value
        Call,          // target (Ident, Member or Apply)
        If,            // cond, body, elseIfs, elseBody
        Select,        // value, cases
        For,           // var, from, to, step, body
        ForEach,       // var, value, body
        Do,            // cond at top or bottom, body
        While,         // cond, body
        With,          // value, body
        Exit,          // exitKind
        OnError,       // resumeNext
        Execute,       // value
        ExecuteGlobal, // value
    };
    enum class ExitKind { Sub, Function, For, Do };
    enum class LoopTest { None, While, Until };

    Kind kind;
    Pos pos;
    std::vector<DimItem> items;
    std::vector<ExprPtr> constValues;
    bool preserve = false;
    ExprPtr target;
    ExprPtr value;
    ExprPtr cond;
    ExprPtr from, to, step;
    std::u16string var, varKey;
    Block body;
    std::vector<ElseIf> elseIfs;
    Block elseBody;
    bool hasElse = false;
    std::vector<CaseClause> cases;
    LoopTest topTest = LoopTest::None;
    LoopTest bottomTest = LoopTest::None;
    ExitKind exitKind = ExitKind::Sub;
    bool resumeNext = false;
};

struct Param {
    std::u16string name;
    std::u16string key;
    bool byRef = true;
};

struct Procedure {
    std::u16string name;
    std::u16string key;
    bool isFunction = false;
    std::vector<Param> params;
    Block body;
    Pos pos;
    const Program* program = nullptr;
    // Every Dim of the body: its variables exist from the start of a call.
    std::vector<const DimItem*> dims;
};

}  // namespace detail

class Program {
public:
    std::string name;
    bool optionExplicit = false;
    std::vector<std::unique_ptr<detail::Procedure>> procedures;
    detail::Block body;
    // Every Dim of the top-level code: its variables exist before the code runs.
    std::vector<const detail::DimItem*> dims;
    // Eval: the one expression.
    detail::ExprPtr expression;
};

}  // namespace vel::vbs
