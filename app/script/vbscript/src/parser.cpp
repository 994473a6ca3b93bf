/*
 * Turns script text into a Program tree by recursive descent over the token vector that tokenize
 * builds up front. A single Parser walks tokens_ with the index i_. It builds Expr nodes with one
 * function per precedence level and Stmt nodes through statement() and its helpers, and throws
 * every syntax error at once as a ScriptError carrying the program name, line and column. Shared
 * counters limit recursion (depth_) and tree height and track single-line If, For and Do nesting,
 * while globals_ and locals_ catch duplicate declarations. Each Parser is used once: parseProgram
 * runs unit() and parseExpression runs expressionOnly(), and both move the Program out.
 */
#include "parser.h"

#include <algorithm>
#include <set>

#include "vel/text/utf.h"
#include "vel/vbscript/engine.h"
#include "vel/vbscript/error.h"

namespace vel::vbs::detail {

namespace {

// Deeper operator chains ("1+1+...+1") are refused: evaluating and freeing a tree recurses once
// per level.
constexpr int kMaxTreeHeight = 1024;

// Names of the language that this interpreter refuses at compile time.
constexpr const char16_t* kRefusedNames[] = {
    u"getref", u"inputbox", u"loadpicture", u"cdate", u"now", u"ccur", u"csng", u"cbyte",
    u"dateadd", u"datediff", u"datepart", u"dateserial", u"datevalue", u"timeserial", u"timevalue",
    u"isdate", u"formatdatetime", u"formatcurrency", u"monthname", u"weekdayname",
};

class Parser {
public:
    // program_ is declared before tokens_, so it is built first; name is moved into the program
    // only in the body, after tokenize has read it in the initializer list.
    Parser(std::u16string_view text, std::string name)
        : program_(std::make_shared<Program>()), tokens_(tokenize(text, name)) {
        program_->name = std::move(name);
    }

    // Parses a whole script, where each top-level statement must be followed by a newline, a colon
    // or the end of input. Moving program_ out leaves the Parser without a program, so unit() and
    // expressionOnly() each run once on a fresh Parser.
    std::shared_ptr<Program> unit() {
        skipSeparators();
        while (cur().type != Tok::End) {
            topStatement();
            endOfStatement();
            skipSeparators();
        }
        return std::move(program_);
    }

    // Parses exactly one expression with nothing after it: empty input fails with
    // ExpectedExpression, and "1 2" fails at the 2 with ExpectedEndOfStatement. Separators are not
    // skipped, so a leading newline is refused as well.
    std::shared_ptr<Program> expressionOnly() {
        if (cur().type == Tok::End) fail(err::ExpectedExpression, "Expected expression");
        program_->expression = expr();
        if (cur().type != Tok::End) fail(err::ExpectedEndOfStatement, "Expected end of statement");
        return std::move(program_);
    }

private:
    // ---- tokens

    const Token& cur() const { return tokens_[i_]; }
    // Looks n tokens ahead but clamps to the last token, so peeking past the end returns that
    // token instead of reading outside the vector.
    const Token& peek(size_t n = 1) const { return tokens_[std::min(i_ + n, tokens_.size() - 1)]; }
    // Never moves past the last token: once the parser sits there, cur() keeps returning it, which
    // is how loops waiting for Tok::End stop.
    void next() {
        if (i_ + 1 < tokens_.size()) ++i_;
    }

    // Errors point at the current token; failAt is used where an earlier position, such as a
    // keyword's or a node's, is reported instead.
    [[noreturn]] void fail(int32_t number, std::string text) { failAt(number, std::move(text), cur().pos); }
    [[noreturn]] void failAt(int32_t number, std::string text, Pos pos) {
        throw ScriptError(number, std::move(text), program_->name, pos.line, pos.column);
    }
    // Every refused construct shares err::NotSupported; the message quotes the construct's text
    // converted to UTF-8.
    [[noreturn]] void refuse(const std::u16string& construct) {
        fail(err::NotSupported, "'" + toUtf8(construct) + "' is not supported");
    }

    bool atSeparator() const {
        return cur().type == Tok::Newline || cur().type == Tok::Colon || cur().type == Tok::End;
    }
    // Inside a single-line If (singleLine_ above zero) an Else also ends a statement, so in "If c
    // Then a = 1 Else a = 2" the assignment stops before Else.
    bool atStatementEnd() const { return atSeparator() || (singleLine_ > 0 && cur().is(Kw::Else)); }

    void skipSeparators() {
        while (cur().type == Tok::Newline || cur().type == Tok::Colon) next();
    }
    void skipNewlines() { skipSeparators(); }

    void endOfStatement() {
        if (!atSeparator()) fail(err::ExpectedEndOfStatement, "Expected end of statement");
    }

    // Checks and consumes one keyword or operator, failing at the current token with the given
    // error number and message.
    void expect(Kw kw, int32_t number, const char* text) {
        if (!cur().is(kw)) fail(number, text);
        next();
    }
    void expect(Op op, int32_t number, const char* text) {
        if (!cur().is(op)) fail(number, text);
        next();
    }

    // Accepts only a non-keyword identifier and rejects names listed in kRefusedNames. It returns
    // a reference into tokens_, which stays valid because the vector is never changed after
    // construction.
    const Token& identifier() {
        if (cur().type != Tok::Ident || cur().kw != Kw::None) fail(err::ExpectedIdentifier, "Expected identifier");
        checkRefused(cur());
        const Token& t = cur();
        next();
        return t;
    }

    // Compares the token's key, not its spelling, with the refused list; identifier() and
    // primary() call this, while member names after a dot are not checked.
    void checkRefused(const Token& t) {
        for (const char16_t* n : kRefusedNames)
            if (t.key == n) refuse(t.text);
    }

    // ---- nesting

    struct Nest {
        // Counts parser recursion for one scope: the constructor raises depth_ and fails with
        // OutOfStack past kMaxNesting, and the destructor lowers it again. Expressions, Not, signs
        // and blocks each take one, so deeply nested parentheses or blocks stop with an error
        // instead of exhausting the stack.
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxNesting) p_.fail(err::OutOfStack, "Nesting too deep");
        }
        ~Nest() { --p_.depth_; }
        Parser& p_;
    };

    // Makes a bare node; its height is whatever Expr starts with until checkHeight runs on it.
    ExprPtr node(Expr::Kind kind, Pos pos) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->pos = pos;
        return e;
    }

    ExprPtr binary(BinOp op, ExprPtr a, ExprPtr b, Pos pos) {
        auto e = node(Expr::Kind::Binary, pos);
        e->bin = op;
        e->a = std::move(a);
        e->b = std::move(b);
        checkHeight(*e);
        return e;
    }

    // Operator chains are built in loops, so their height grows without recursion here.
    void checkHeight(Expr& e) {
        // The height is one more than the tallest child among a, b and args. In "1+1+1" each + is
        // built on the previous one, so the height rises by one per operator, and past
        // kMaxTreeHeight the parse fails at that node's position.
        int h = 0;
        if (e.a) h = std::max(h, e.a->height);
        if (e.b) h = std::max(h, e.b->height);
        for (const auto& x : e.args) h = std::max(h, x->height);
        e.height = h + 1;
        if (e.height > kMaxTreeHeight) failAt(err::OutOfStack, "Expression too complex", e.pos);
    }

    // ---- expressions (lowest precedence first)

    ExprPtr expr() {
        // The Nest here bounds recursion through parentheses and arguments, which re-enter expr().
        // Operator chains on one level loop instead, and checkHeight bounds them.
        Nest n(*this);
        return impExpr();
    }

    // Parses a left-associative chain: sub parses each operand, and any listed keyword joins it to
    // what came before, so "a Or b Or c" becomes Or(Or(a, b), c).
    template <typename Sub>
    ExprPtr chain(Sub sub, std::initializer_list<std::pair<Kw, BinOp>> ops) {
        ExprPtr left = (this->*sub)();
        while (true) {
            const Token& t = cur();
            bool matched = false;
            for (auto [kw, op] : ops)
                if (t.is(kw)) {
                    Pos pos = t.pos;
                    next();
                    left = binary(op, std::move(left), (this->*sub)(), pos);
                    matched = true;
                    break;
                }
            if (!matched) return left;
        }
    }

    // Each level calls the next tighter one, from Imp (the loosest) through Eqv, Xor, Or and And
    // down to Not.
    ExprPtr impExpr() { return chain(&Parser::eqvExpr, {{Kw::Imp, BinOp::Imp}}); }
    ExprPtr eqvExpr() { return chain(&Parser::xorExpr, {{Kw::Eqv, BinOp::Eqv}}); }
    ExprPtr xorExpr() { return chain(&Parser::orExpr, {{Kw::Xor, BinOp::Xor}}); }
    ExprPtr orExpr() { return chain(&Parser::andExpr, {{Kw::Or, BinOp::Or}}); }
    ExprPtr andExpr() { return chain(&Parser::notExpr, {{Kw::And, BinOp::And}}); }

    // Not applies to the whole comparison after it, so "Not a = b" is Not(a = b); "Not Not x"
    // recurses once per Not, each time under a Nest.
    ExprPtr notExpr() {
        if (cur().is(Kw::Not)) {
            Nest n(*this);
            Pos pos = cur().pos;
            next();
            auto e = node(Expr::Kind::Unary, pos);
            e->un = UnOp::Not;
            e->a = notExpr();
            checkHeight(*e);
            return e;
        }
        return compareExpr();
    }

    // Comparisons, Is included, chain to the left: "a = b = c" compares the result of a = b with
    // c. Inside an expression "=" is always a comparison; only simpleStatement and the statements
    // that expect '=' read it as assignment.
    ExprPtr compareExpr() {
        ExprPtr left = concatExpr();
        while (true) {
            const Token& t = cur();
            BinOp op;
            if (t.is(Op::Eq)) op = BinOp::Eq;
            else if (t.is(Op::Ne)) op = BinOp::Ne;
            else if (t.is(Op::Lt)) op = BinOp::Lt;
            else if (t.is(Op::Gt)) op = BinOp::Gt;
            else if (t.is(Op::Le)) op = BinOp::Le;
            else if (t.is(Op::Ge)) op = BinOp::Ge;
            else if (t.is(Kw::Is)) op = BinOp::Is;
            else return left;
            Pos pos = t.pos;
            next();
            left = binary(op, std::move(left), concatExpr(), pos);
        }
    }

    // & sits between the comparisons and + or -, so "a & 1 + 2" concatenates a with the sum 3.
    ExprPtr concatExpr() {
        ExprPtr left = addExpr();
        while (cur().is(Op::Amp)) {
            Pos pos = cur().pos;
            next();
            left = binary(BinOp::Concat, std::move(left), addExpr(), pos);
        }
        return left;
    }

    // + and - share one level and associate left: "5 - 2 - 1" is (5 - 2) - 1.
    ExprPtr addExpr() {
        ExprPtr left = modExpr();
        while (cur().is(Op::Plus) || cur().is(Op::Minus)) {
            BinOp op = cur().is(Op::Plus) ? BinOp::Add : BinOp::Sub;
            Pos pos = cur().pos;
            next();
            left = binary(op, std::move(left), modExpr(), pos);
        }
        return left;
    }

    ExprPtr modExpr() {
        ExprPtr left = intDivExpr();
        while (cur().is(Kw::Mod)) {
            Pos pos = cur().pos;
            next();
            left = binary(BinOp::Mod, std::move(left), intDivExpr(), pos);
        }
        return left;
    }

    ExprPtr intDivExpr() {
        ExprPtr left = mulExpr();
        while (cur().is(Op::Backslash)) {
            Pos pos = cur().pos;
            next();
            left = binary(BinOp::IntDiv, std::move(left), mulExpr(), pos);
        }
        return left;
    }

    // Operands of * and / come from unaryExpr, so a sign may follow them: "2 * -3" parses, and "-a
    // * b" is (-a) * b.
    ExprPtr mulExpr() {
        ExprPtr left = unaryExpr();
        while (cur().is(Op::Star) || cur().is(Op::Slash)) {
            BinOp op = cur().is(Op::Star) ? BinOp::Mul : BinOp::Div;
            Pos pos = cur().pos;
            next();
            left = binary(op, std::move(left), unaryExpr(), pos);
        }
        return left;
    }

    // Negation binds less tightly than "^": -2^2 is -(2^2).
    ExprPtr unaryExpr() {
        // Signs nest, so "--x" is Neg(Neg(x)); each level takes a Nest and a height check because
        // this path recurses.
        if (cur().is(Op::Minus) || cur().is(Op::Plus)) {
            Nest n(*this);
            Pos pos = cur().pos;
            UnOp op = cur().is(Op::Minus) ? UnOp::Neg : UnOp::Plus;
            next();
            auto e = node(Expr::Kind::Unary, pos);
            e->un = op;
            e->a = unaryExpr();
            checkHeight(*e);
            return e;
        }
        return powExpr();
    }

    // ^ associates left: "2 ^ 3 ^ 2" is (2 ^ 3) ^ 2. Its right operand comes from powOperand, not
    // unaryExpr, so a signed exponent binds only to the next operand: "2 ^ -1 ^ 2" is (2 ^ (-1)) ^
    // 2.
    ExprPtr powExpr() {
        ExprPtr left = postfixExpr();
        while (cur().is(Op::Caret)) {
            Pos pos = cur().pos;
            next();
            left = binary(BinOp::Pow, std::move(left), powOperand(), pos);
        }
        return left;
    }

    // The exponent may carry its own sign: 2 ^ -1.
    ExprPtr powOperand() {
        if (cur().is(Op::Minus) || cur().is(Op::Plus)) {
            Nest n(*this);
            Pos pos = cur().pos;
            UnOp op = cur().is(Op::Minus) ? UnOp::Neg : UnOp::Plus;
            next();
            auto e = node(Expr::Kind::Unary, pos);
            e->un = op;
            e->a = powOperand();
            checkHeight(*e);
            return e;
        }
        return postfixExpr();
    }

    // Reads a comma-separated list that starts at "(". "()" gives no arguments, while an empty
    // slot, as in "(1,,2)", "(,1)" or "(1,)", fails with ExpectedExpression because every slot
    // must hold an expression.
    std::vector<ExprPtr> parenArgs() {
        // at "("
        next();
        std::vector<ExprPtr> args;
        if (cur().is(Op::RParen)) {
            next();
            return args;
        }
        while (true) {
            if (cur().is(Op::Comma) || cur().is(Op::RParen)) fail(err::ExpectedExpression, "Expected expression");
            args.push_back(expr());
            if (cur().is(Op::Comma)) {
                next();
                continue;
            }
            expect(Op::RParen, err::ExpectedRParen, "Expected ')'");
            return args;
        }
    }

    // Any identifier token is taken, keyword or not, and it is not checked against kRefusedNames;
    // key receives the token's key alongside the returned spelling.
    std::u16string memberName(std::u16string& key) {
        // after "."; reserved words are fine as member names (Err.Raise, x.End)
        if (cur().type != Tok::Ident) fail(err::ExpectedIdentifier, "Expected identifier");
        std::u16string name = cur().text;
        key = cur().key;
        next();
        return name;
    }

    // Postfix chain: ".name" and "(args)". stopAt: the index of a "(" where the chain must end
    // (a call statement whose first argument starts with a parenthesis); lastParen receives the
    // index of the chain's last "(" (SIZE_MAX when the chain ends in a member).
    ExprPtr postfixChain(ExprPtr base, size_t stopAt = SIZE_MAX, size_t* lastParen = nullptr) {
        // A dot joins the chain only when no space comes before it, so in "f .x" the ".x" is left
        // for the caller to read as an argument. Member and Apply nodes take their base's
        // position, and each new link is height-checked because long chains grow in this loop.
        while (true) {
            if (cur().is(Op::Dot) && !cur().spaceBefore) {
                Pos pos = base->pos;
                next();
                auto m = node(Expr::Kind::Member, pos);
                m->name = memberName(m->key);
                m->a = std::move(base);
                base = std::move(m);
                checkHeight(*base);
                if (lastParen) *lastParen = SIZE_MAX;
            } else if (cur().is(Op::LParen) && i_ != stopAt) {
                Pos pos = base->pos;
                if (lastParen) *lastParen = i_;
                auto a = node(Expr::Kind::Apply, pos);
                a->args = parenArgs();
                a->a = std::move(base);
                base = std::move(a);
                checkHeight(*base);
            } else {
                return base;
            }
        }
    }

    ExprPtr postfixExpr() { return postfixChain(primary()); }

    // Reads one operand. True, False, Empty, Null and Nothing become literal Variants, other
    // non-keyword identifiers become Ident nodes, and any other token that cannot start an operand
    // fails with ExpectedExpression.
    ExprPtr primary() {
        const Token& t = cur();
        Pos pos = t.pos;
        switch (t.type) {
        case Tok::Number: {
            auto e = node(Expr::Kind::Literal, pos);
            e->literal = t.number;
            next();
            return e;
        }
        case Tok::String: {
            auto e = node(Expr::Kind::Literal, pos);
            e->literal = Variant::string(t.text);
            next();
            return e;
        }
        case Tok::Op:
            if (t.is(Op::LParen)) {
                next();
                // A Paren node is kept instead of returning the inner expression, so a
                // parenthesized expression stays distinct from a bare one; simpleStatement builds
                // the same node to mark a by-value argument.
                auto e = node(Expr::Kind::Paren, pos);
                e->a = expr();
                expect(Op::RParen, err::ExpectedRParen, "Expected ')'");
                checkHeight(*e);
                return e;
            }
            // A leading dot gives a Member with no object in a; the caller adds any chain after
            // it.
            if (t.is(Op::Dot)) {
                next();
                auto m = node(Expr::Kind::Member, pos);
                m->name = memberName(m->key);
                return m;
            }
            break;
        case Tok::Ident: {
            auto lit = [&](Variant v) {
                auto e = node(Expr::Kind::Literal, pos);
                e->literal = std::move(v);
                next();
                return e;
            };
            switch (t.kw) {
            case Kw::None: {
                checkRefused(t);
                auto e = node(Expr::Kind::Ident, pos);
                e->name = t.text;
                e->key = t.key;
                next();
                return e;
            }
            case Kw::True: return lit(Variant::boolean(true));
            case Kw::False: return lit(Variant::boolean(false));
            case Kw::Empty: return lit(Variant());
            case Kw::Null: return lit(Variant::null());
            case Kw::Nothing: return lit(Variant::nothing());
            // refuse never returns, so these cases do not fall through.
            case Kw::New: refuse(u"New");
            case Kw::Class: refuse(u"Class");
            case Kw::Property: refuse(u"Property");
            default: break;
            }
            break;
        }
        default: break;
        }
        fail(err::ExpectedExpression, "Expected expression");
    }

    // ---- statements

    bool inProcedure() const { return proc_ != nullptr; }

    // Names are recorded by key, so a second Dim, Const, parameter or procedure with the same key
    // in one scope fails with NameRedefined at the second one's position.
    void declare(std::set<std::u16string>& scope, const std::u16string& key, Pos pos) {
        if (!scope.insert(key).second) failAt(err::NameRedefined, "Name redefined", pos);
    }
    // Inside a procedure declarations go to locals_, which is emptied for each procedure;
    // elsewhere they go to globals_, which also holds procedure names.
    std::set<std::u16string>& scope() { return inProcedure() ? locals_ : globals_; }

    // Statements set this flag so that a later Option Explicit can be refused.
    void markStatement() { sawStatement_ = true; }

    // Only the top level accepts Option Explicit, Public or Private declarations and Sub or
    // Function definitions; everything else goes through statement() into program_->body. Option
    // Explicit fails if an earlier statement set sawStatement_, so it must come first.
    void topStatement() {
        const Token& t = cur();
        if (t.is(Kw::Option)) {
            const Pos pos = t.pos;
            next();
            if (!cur().word(u"explicit")) fail(err::SyntaxError, "Expected 'Explicit'");
            if (sawStatement_) failAt(err::SyntaxError, "Option Explicit must come before any other statement", pos);
            next();
            program_->optionExplicit = true;
            return;
        }
        if (t.is(Kw::Public) || t.is(Kw::Private)) {
            next();
            if (cur().is(Kw::Sub) || cur().is(Kw::Function)) return procedure();
            if (cur().is(Kw::Const)) return appendStatement(program_->body, constStatement());
            markStatement();
            // "Public x, y" declares globals the way Dim does; Pos{t.pos} still reads the Public
            // keyword's position because t refers into tokens_, which next() does not change.
            return appendStatement(program_->body, dimList(Pos{t.pos}));
        }
        if (t.is(Kw::Sub) || t.is(Kw::Function)) return procedure();
        appendStatement(program_->body, statement());
    }

    // A null statement is dropped instead of stored.
    void appendStatement(Block& block, StmtPtr s) {
        if (s) block.push_back(std::move(s));
    }

    StmtPtr stmt(Stmt::Kind kind, Pos pos) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->pos = pos;
        return s;
    }

    // Parses a Sub or Function header and its body. The name goes into globals_ before the
    // parameters are read, locals_ is emptied so each procedure has its own scope, and proc_ is
    // set only for the body, which is how Exit Sub, Exit Function and Dim find the procedure.
    // Procedures cannot nest because statement() refuses Sub and Function.
    void procedure() {
        markStatement();
        const bool isFunction = cur().is(Kw::Function);
        Pos pos = cur().pos;
        next();
        const Token& nameTok = identifier();
        auto p = std::make_unique<Procedure>();
        p->name = nameTok.text;
        p->key = nameTok.key;
        p->isFunction = isFunction;
        p->pos = pos;
        p->program = program_.get();
        declare(globals_, p->key, pos);
        locals_.clear();
        if (cur().is(Op::LParen)) {
            next();
            if (!cur().is(Op::RParen)) {
                while (true) {
                    Param param;
                    // ByVal clears byRef; ByRef or no keyword leaves the Param default.
                    if (cur().is(Kw::ByVal)) param.byRef = false, next();
                    else if (cur().is(Kw::ByRef)) next();
                    Pos ppos = cur().pos;
                    const Token& pt = identifier();
                    param.name = pt.text;
                    param.key = pt.key;
                    // An array parameter "a()" has its empty parentheses skipped; nothing else
                    // records it.
                    if (cur().is(Op::LParen) && peek().is(Op::RParen)) next(), next();
                    declare(locals_, param.key, ppos);
                    p->params.push_back(std::move(param));
                    if (cur().is(Op::Comma)) {
                        next();
                        continue;
                    }
                    break;
                }
            }
            expect(Op::RParen, err::ExpectedRParen, "Expected ')'");
        }
        endOfStatement();
        proc_ = p.get();
        // The body ends at the first End that starts a statement. Nested If, Select and With
        // consume their own End, so this one must be followed by Sub or Function to match.
        block(p->body, [&] { return cur().is(Kw::End); }, isFunction ? err::ExpectedFunction : err::ExpectedSub,
              isFunction ? "Expected 'End Function'" : "Expected 'End Sub'");
        next();  // End
        // End Sub inside a Function, or End Function inside a Sub, fails with the error for the
        // procedure being closed.
        if (isFunction ? !cur().is(Kw::Function) : !cur().is(Kw::Sub))
            fail(isFunction ? err::ExpectedFunction : err::ExpectedSub,
                 isFunction ? "Expected 'Function'" : "Expected 'Sub'");
        next();
        proc_ = nullptr;
        locals_.clear();
        program_->procedures.push_back(std::move(p));
    }

    // Statements up to (not including) a token for which atEnd holds at the start of a statement.
    template <typename AtEnd>
    void block(Block& out, AtEnd atEnd, int32_t missingNumber, const char* missingText) {
        // Every statement must end at a separator. Reaching the end of input before atEnd holds
        // reports the caller's missing-terminator error, such as "Expected 'Next'" for a For
        // without Next.
        Nest n(*this);
        skipSeparators();
        while (!atEnd()) {
            if (cur().type == Tok::End) fail(missingNumber, missingText);
            appendStatement(out, statement());
            endOfStatement();
            skipSeparators();
        }
    }

    // Statements of a single-line If branch: up to the line's end (or Else for the Then part).
    void lineStatements(Block& out, bool stopAtElse) {
        // singleLine_ stays raised for the whole branch so that atStatementEnd also accepts Else.
        // Colons only separate statements, and each statement is parsed with singleLine true,
        // which refuses Select, For, Do, While and With.
        Nest n(*this);
        ++singleLine_;
        while (true) {
            if (cur().type == Tok::Newline || cur().type == Tok::End) break;
            if (stopAtElse && cur().is(Kw::Else)) break;
            if (cur().type == Tok::Colon) {
                next();
                continue;
            }
            appendStatement(out, statement(true));
            if (!atStatementEnd()) fail(err::ExpectedEndOfStatement, "Expected end of statement");
        }
        --singleLine_;
    }

    // Dispatches on the first token's keyword. Block statements call markStatement before parsing,
    // declaration keywords that only the top level accepts fail here, and plain identifiers or a
    // leading dot go on to simpleStatement.
    StmtPtr statement(bool singleLine = false) {
        const Token& t = cur();
        Pos pos = t.pos;
        if (t.type == Tok::Ident) {
            switch (t.kw) {
            case Kw::Dim: markStatement(); next(); return dimList(pos);
            case Kw::Public:
            case Kw::Private:
                if (inProcedure()) fail(err::ExpectedStatement, "Expected statement");
                fail(err::ExpectedStatement, "Expected statement");
            case Kw::ReDim: markStatement(); return redim();
            case Kw::Erase: {
                markStatement();
                next();
                auto s = stmt(Stmt::Kind::Erase, pos);
                const Token& id = identifier();
                s->var = id.text;
                s->varKey = id.key;
                return s;
            }
            case Kw::Const: markStatement(); return constStatement();
            case Kw::Set: {
                markStatement();
                next();
                auto s = stmt(Stmt::Kind::Set, pos);
                s->target = assignTarget();
                expect(Op::Eq, err::ExpectedEquals, "Expected '='");
                s->value = expr();
                return s;
            }
            case Kw::Call: {
                markStatement();
                next();
                auto s = stmt(Stmt::Kind::Call, pos);
                s->target = callTarget();
                return s;
            }
            case Kw::If: markStatement(); return ifStatement();
            case Kw::Select: markStatement(); return selectStatement(singleLine);
            case Kw::For: markStatement(); return forStatement(singleLine);
            case Kw::Do: markStatement(); return doStatement(singleLine);
            case Kw::While: markStatement(); return whileStatement(singleLine);
            case Kw::With: markStatement(); return withStatement(singleLine);
            case Kw::Exit: markStatement(); return exitStatement();
            case Kw::On: markStatement(); return onError();
            case Kw::Option: fail(err::SyntaxError, "Option Explicit must come before any other statement");
            case Kw::Sub:
            case Kw::Function:
                fail(err::SyntaxError, "A procedure cannot be declared here");
            case Kw::Class: refuse(u"Class");
            case Kw::Property: refuse(u"Property");
            case Kw::None: break;
            default: fail(err::ExpectedStatement, "Expected statement");
            }
            // Execute and ExecuteGlobal are not keywords; they are recognised by key and take the
            // rest of the statement as one expression.
            if (t.key == u"execute" || t.key == u"executeglobal") {
                markStatement();
                auto s = stmt(t.key == u"execute" ? Stmt::Kind::Execute : Stmt::Kind::ExecuteGlobal, pos);
                next();
                s->value = expr();
                return s;
            }
            markStatement();
            return simpleStatement();
        }
        if (t.is(Op::Dot)) {
            markStatement();
            return simpleStatement();
        }
        fail(err::ExpectedStatement, "Expected statement");
    }

    bool isTargetShape(const Expr& e) const {
        return e.kind == Expr::Kind::Ident || e.kind == Expr::Kind::Member || e.kind == Expr::Kind::Apply;
    }

    // An assignment or call target must start with a non-keyword identifier or a dot, so a literal
    // or "(x)" at the start of a statement fails here; stopAt and lastParen pass through to
    // postfixChain.
    ExprPtr assignTarget(size_t* lastParen = nullptr, size_t stopAt = SIZE_MAX) {
        if (!(cur().type == Tok::Ident && cur().kw == Kw::None) && !cur().is(Op::Dot))
            fail(err::ExpectedIdentifier, "Expected identifier");
        return postfixChain(primary(), stopAt, lastParen);
    }

    ExprPtr callTarget() {
        ExprPtr t = assignTarget();
        if (t->kind == Expr::Kind::Literal || t->kind == Expr::Kind::Paren)
            fail(err::ExpectedIdentifier, "Expected identifier");
        return t;
    }

    // An assignment ("x = 1", "a(1) = 2", "o.P = 3") or a call ("f", "f 1, 2", "o.M (1)").
    StmtPtr simpleStatement() {
        Pos pos = cur().pos;
        // start is kept so the target can be parsed again from its first token.
        const size_t start = i_;
        size_t lastParen = SIZE_MAX;
        // Only a postfix chain is read here, so a following "=" is still unread and marks an
        // assignment.
        ExprPtr target = assignTarget(&lastParen);
        if (cur().is(Op::Eq)) {
            next();
            auto s = stmt(Stmt::Kind::Assign, pos);
            s->target = std::move(target);
            s->value = expr();
            return s;
        }
        auto s = stmt(Stmt::Kind::Call, pos);
        if (atStatementEnd()) {
            // lastParen != SIZE_MAX means the chain ended in its own parentheses; "f" or "o.M"
            // alone stays a call with no arguments. Two or more arguments, as in "f(a, b)", fail
            // with ParenthesesOnSubCall, and a single argument is wrapped in a Paren node, after
            // which both nodes are height-checked again.
            if (target->kind == Expr::Kind::Apply && lastParen != SIZE_MAX) {
                // "f(a, b)" as a statement; "f(a)" passes (a) by value
                if (target->args.size() > 1)
                    failAt(err::ParenthesesOnSubCall, "Cannot use parentheses when calling a Sub", target->pos);
                if (target->args.size() == 1) {
                    auto p = node(Expr::Kind::Paren, target->args[0]->pos);
                    p->a = std::move(target->args[0]);
                    checkHeight(*p);
                    target->args[0] = std::move(p);
                    checkHeight(*target);
                }
            }
            s->target = std::move(target);
            return s;
        }
        // Arguments without parentheses. When the target ended in "(...)", that group begins the
        // first argument: parse the target again up to it.
        if (target->kind == Expr::Kind::Apply && lastParen != SIZE_MAX) {
            // The first pass cannot tell whether the last "(...)" held the call's arguments or
            // began the first argument. In "o.M (1) + 2, 3" it gives o.M(1) and stops at "+", so
            // the parser rewinds and reads only o.M, leaving "(1) + 2" and 3 as arguments.
            i_ = start;
            target = assignTarget(nullptr, lastParen);
        }
        // The arguments form an Apply around the target, and empty slots such as "f , 1" or "f 1,,
        // 2" fail. checkHeight runs once all the arguments are in.
        auto call = node(Expr::Kind::Apply, target->pos);
        call->a = std::move(target);
        while (true) {
            if (cur().is(Op::Comma)) fail(err::ExpectedExpression, "Expected expression");
            call->args.push_back(expr());
            if (cur().is(Op::Comma)) {
                next();
                continue;
            }
            break;
        }
        checkHeight(*call);
        s->target = std::move(call);
        return s;
    }

    // Bounds must be integer number tokens: a Double, a name or a signed value such as "-1" fails
    // with ExpectedIntegerConstant, because a minus is a separate token. "Dim a()" gives an array
    // with no bounds.
    StmtPtr dimList(Pos pos) {
        auto s = stmt(Stmt::Kind::Dim, pos);
        while (true) {
            DimItem item;
            item.pos = cur().pos;
            const Token& id = identifier();
            item.name = id.text;
            item.key = id.key;
            if (cur().is(Op::LParen)) {
                item.isArray = true;
                next();
                if (!cur().is(Op::RParen)) {
                    while (true) {
                        if (cur().type != Tok::Number || cur().number.type() == VarType::Double)
                            fail(err::ExpectedIntegerConstant, "Expected integer constant");
                        item.bounds.push_back(cur().number.toLong());
                        next();
                        if (cur().is(Op::Comma)) {
                            next();
                            continue;
                        }
                        break;
                    }
                    if (item.bounds.size() > kMaxArrayDimensions)
                        fail(err::SubscriptOutOfRange, "Too many dimensions");
                }
                expect(Op::RParen, err::ExpectedRParen, "Expected ')'");
            }
            // Each name is declared as soon as it is read, so "Dim x, x" fails at the second x.
            declare(scope(), item.key, item.pos);
            s->items.push_back(std::move(item));
            if (cur().is(Op::Comma)) {
                next();
                continue;
            }
            // Pointers to the items are taken only after the last push_back, because earlier
            // growth of items could move them. The Stmt is heap-allocated, so moving s out
            // afterwards keeps the pointers valid.
            auto& dims = proc_ ? proc_->dims : program_->dims;
            for (const DimItem& d : s->items) dims.push_back(&d);
            return s;
        }
    }

    // ReDim takes bound expressions, at least one and at most kMaxArrayDimensions, and never calls
    // declare, so it may name a variable that Dim already declared.
    StmtPtr redim() {
        auto s = stmt(Stmt::Kind::ReDim, cur().pos);
        next();
        if (cur().is(Kw::Preserve)) s->preserve = true, next();
        while (true) {
            DimItem item;
            item.pos = cur().pos;
            const Token& id = identifier();
            item.name = id.text;
            item.key = id.key;
            item.isArray = true;
            if (!cur().is(Op::LParen)) fail(err::SyntaxError, "Expected '('");
            item.boundExprs = parenArgs();
            if (item.boundExprs.empty()) fail(err::ExpectedExpression, "Expected expression");
            if (item.boundExprs.size() > kMaxArrayDimensions) fail(err::SubscriptOutOfRange, "Too many dimensions");
            s->items.push_back(std::move(item));
            if (cur().is(Op::Comma)) {
                next();
                continue;
            }
            return s;
        }
    }

    // Const name = literal [, name = literal]
    StmtPtr constStatement() {
        // constValues and items grow together, so constValues[i] belongs to items[i].
        auto s = stmt(Stmt::Kind::Const, cur().pos);
        next();
        while (true) {
            DimItem item;
            item.pos = cur().pos;
            const Token& id = identifier();
            item.name = id.text;
            item.key = id.key;
            expect(Op::Eq, err::ExpectedEquals, "Expected '='");
            s->constValues.push_back(constValue());
            declare(scope(), item.key, item.pos);
            s->items.push_back(std::move(item));
            if (cur().is(Op::Comma)) {
                next();
                continue;
            }
            return s;
        }
    }

    // Only a literal is accepted, optionally after signs that fold into one Neg. For "- -5" negate
    // flips twice and the plain literal 5 is returned, while "-5" becomes Neg(5) at the position
    // of the first sign.
    ExprPtr constValue() {
        Pos pos = cur().pos;
        bool negate = false;
        while (cur().is(Op::Minus) || cur().is(Op::Plus)) {
            if (cur().is(Op::Minus)) negate = !negate;
            next();
        }
        const Token& t = cur();
        ExprPtr e;
        if (t.type == Tok::Number || t.type == Tok::String || t.is(Kw::True) || t.is(Kw::False) ||
            t.is(Kw::Empty) || t.is(Kw::Null) || t.is(Kw::Nothing))
            e = primary();
        else
            fail(err::ExpectedLiteral, "Expected literal constant");
        if (negate) {
            auto u = node(Expr::Kind::Unary, pos);
            u->un = UnOp::Neg;
            u->a = std::move(e);
            checkHeight(*u);
            return u;
        }
        return e;
    }

    // Text after Then on the same line selects the single-line form, where Else ends the Then
    // part. Otherwise the block form reads branches up to ElseIf, Else or End and then requires
    // End If.
    StmtPtr ifStatement() {
        auto s = stmt(Stmt::Kind::If, cur().pos);
        next();
        s->cond = expr();
        expect(Kw::Then, err::ExpectedThen, "Expected 'Then'");
        if (cur().type != Tok::Newline && cur().type != Tok::End) {
            // single-line form
            lineStatements(s->body, true);
            if (cur().is(Kw::Else)) {
                next();
                s->hasElse = true;
                lineStatements(s->elseBody, false);
            }
            return s;
        }
        auto branchEnd = [&] { return cur().is(Kw::ElseIf) || cur().is(Kw::Else) || cur().is(Kw::End); };
        block(s->body, branchEnd, err::ExpectedEnd, "Expected 'End If'");
        while (cur().is(Kw::ElseIf)) {
            next();
            ElseIf e;
            e.cond = expr();
            expect(Kw::Then, err::ExpectedThen, "Expected 'Then'");
            // Statements may follow "ElseIf ... Then" on the same line; block() then continues
            // with any further lines of the branch.
            if (!atSeparator()) inlineBranch(e.body);
            block(e.body, branchEnd, err::ExpectedEnd, "Expected 'End If'");
            s->elseIfs.push_back(std::move(e));
        }
        // Else must come after every ElseIf, because the Else body ends only at End; an ElseIf
        // after Else fails as "Expected statement".
        if (cur().is(Kw::Else)) {
            next();
            s->hasElse = true;
            if (!atSeparator()) inlineBranch(s->elseBody);
            block(s->elseBody, [&] { return cur().is(Kw::End); }, err::ExpectedEnd, "Expected 'End If'");
        }
        expect(Kw::End, err::ExpectedEnd, "Expected 'End If'");
        expect(Kw::If, err::ExpectedIf, "Expected 'If'");
        return s;
    }

    // Statements written on the line of Else or ElseIf ... Then in a block If.
    void inlineBranch(Block& out) {
        // Reads colon-separated statements until a newline or the end of input, as in "Else a = 1
        // : b = 2"; a trailing colon is consumed, and whatever remains must end the line.
        while (!atSeparator()) {
            appendStatement(out, statement());
            if (cur().type == Tok::Colon) next();
            else break;
        }
        endOfStatement();
    }

    // Select is refused inside a single-line If. Cases are read until Case Else, which must be the
    // last clause, and a statement between "Select Case x" and the first Case fails with "Expected
    // 'Case'".
    StmtPtr selectStatement(bool singleLine) {
        if (singleLine) fail(err::SyntaxError, "Syntax error");
        auto s = stmt(Stmt::Kind::Select, cur().pos);
        next();
        expect(Kw::Case, err::ExpectedCase, "Expected 'Case'");
        s->value = expr();
        endOfStatement();
        skipSeparators();
        while (cur().is(Kw::Case)) {
            next();
            CaseClause c;
            if (cur().is(Kw::Else)) {
                next();
                s->hasElse = true;
            } else {
                while (true) {
                    c.values.push_back(expr());
                    if (cur().is(Op::Comma)) {
                        next();
                        continue;
                    }
                    break;
                }
            }
            // Only Case Else leaves values empty, since every other Case parses at least one
            // expression.
            const bool isElse = c.values.empty();
            block(c.body, [&] { return cur().is(Kw::Case) || cur().is(Kw::End); }, err::ExpectedEnd,
                  "Expected 'End Select'");
            s->cases.push_back(std::move(c));
            if (isElse) break;
        }
        // At the end of input the missing part is End Select; any other token here, such as a
        // second Case after Case Else, is reported as "Expected 'Case'".
        if (!cur().is(Kw::End)) fail(cur().type == Tok::End ? err::ExpectedEnd : err::ExpectedCase,
                                     cur().type == Tok::End ? "Expected 'End Select'" : "Expected 'Case'");
        next();
        expect(Kw::Select, err::ExpectedSelect, "Expected 'Select'");
        return s;
    }

    // The control variable is checked before identifier(), so a keyword there gives
    // InvalidForVariable instead of ExpectedIdentifier. Step is matched as a word, not a keyword,
    // and may be left out.
    StmtPtr forStatement(bool singleLine) {
        if (singleLine) fail(err::SyntaxError, "Syntax error");
        Pos pos = cur().pos;
        next();
        if (cur().is(Kw::Each)) {
            next();
            auto s = stmt(Stmt::Kind::ForEach, pos);
            if (cur().type != Tok::Ident || cur().kw != Kw::None)
                fail(err::InvalidForVariable, "Invalid 'for' loop control variable");
            const Token& id = identifier();
            s->var = id.text;
            s->varKey = id.key;
            expect(Kw::In, err::ExpectedIn, "Expected 'In'");
            s->value = expr();
            loopBody(*s, forDepth_);
            return s;
        }
        auto s = stmt(Stmt::Kind::For, pos);
        if (cur().type != Tok::Ident || cur().kw != Kw::None)
            fail(err::InvalidForVariable, "Invalid 'for' loop control variable");
        const Token& id = identifier();
        s->var = id.text;
        s->varKey = id.key;
        expect(Op::Eq, err::ExpectedEquals, "Expected '='");
        s->from = expr();
        expect(Kw::To, err::ExpectedTo, "Expected 'To'");
        s->to = expr();
        if (cur().word(u"step")) {
            next();
            s->step = expr();
        }
        loopBody(*s, forDepth_);
        return s;
    }

    // counter (forDepth_ at both call sites) stays raised while the body is parsed, so an Exit For
    // inside it is accepted. A name after Next is consumed but never compared with the loop
    // variable.
    void loopBody(Stmt& s, int& counter) {
        endOfStatement();
        ++counter;
        block(s.body, [&] { return cur().is(Kw::Next); }, err::ExpectedNext, "Expected 'Next'");
        --counter;
        next();  // Next
        if (cur().type == Tok::Ident && cur().kw == Kw::None) next();  // "Next i"
    }

    // Consumes While or Until if present; None means this end of the loop has no test.
    Stmt::LoopTest loopTest() {
        if (cur().is(Kw::While)) return next(), Stmt::LoopTest::While;
        if (cur().is(Kw::Until)) return next(), Stmt::LoopTest::Until;
        return Stmt::LoopTest::None;
    }

    // A test may follow Do or Loop, but not both: with a top test, any text after Loop is left for
    // endOfStatement to refuse. Both tests store their condition in cond, and doDepth_ covers the
    // body so that Exit Do is accepted.
    StmtPtr doStatement(bool singleLine) {
        if (singleLine) fail(err::SyntaxError, "Syntax error");
        auto s = stmt(Stmt::Kind::Do, cur().pos);
        next();
        s->topTest = loopTest();
        if (s->topTest != Stmt::LoopTest::None) s->cond = expr();
        if (!atSeparator()) fail(err::ExpectedWhileUntil, "Expected 'While', 'Until' or end of statement");
        ++doDepth_;
        block(s->body, [&] { return cur().is(Kw::Loop); }, err::ExpectedLoop, "Expected 'Loop'");
        --doDepth_;
        next();  // Loop
        if (s->topTest == Stmt::LoopTest::None) {
            s->bottomTest = loopTest();
            if (s->bottomTest != Stmt::LoopTest::None) s->cond = expr();
        }
        return s;
    }

    // While ... Wend raises neither forDepth_ nor doDepth_, so Exit Do or Exit For directly inside
    // it is accepted only within an enclosing Do or For.
    StmtPtr whileStatement(bool singleLine) {
        if (singleLine) fail(err::SyntaxError, "Syntax error");
        auto s = stmt(Stmt::Kind::While, cur().pos);
        next();
        s->cond = expr();
        endOfStatement();
        block(s->body, [&] { return cur().is(Kw::Wend); }, err::ExpectedWend, "Expected 'Wend'");
        next();
        return s;
    }

    StmtPtr withStatement(bool singleLine) {
        if (singleLine) fail(err::SyntaxError, "Syntax error");
        auto s = stmt(Stmt::Kind::With, cur().pos);
        next();
        s->value = expr();
        endOfStatement();
        block(s->body, [&] { return cur().is(Kw::End); }, err::ExpectedEnd, "Expected 'End With'");
        next();
        expect(Kw::With, err::ExpectedWith, "Expected 'With'");
        return s;
    }

    // Each Exit form is checked against the enclosing construct: Sub and Function against proc_,
    // For and Do against their depth counters. Any other word after Exit, or a mismatch, fails
    // with InvalidExit at the Exit keyword.
    StmtPtr exitStatement() {
        auto s = stmt(Stmt::Kind::Exit, cur().pos);
        next();
        bool ok = false;
        if (cur().is(Kw::Sub)) {
            s->exitKind = Stmt::ExitKind::Sub;
            ok = proc_ && !proc_->isFunction;
        } else if (cur().is(Kw::Function)) {
            s->exitKind = Stmt::ExitKind::Function;
            ok = proc_ && proc_->isFunction;
        } else if (cur().is(Kw::For)) {
            s->exitKind = Stmt::ExitKind::For;
            ok = forDepth_ > 0;
        } else if (cur().is(Kw::Do)) {
            s->exitKind = Stmt::ExitKind::Do;
            ok = doDepth_ > 0;
        }
        if (!ok) failAt(err::InvalidExit, "Invalid 'exit' statement", s->pos);
        next();
        return s;
    }

    // Only two forms parse: On Error Resume Next, which sets resumeNext, and On Error GoTo 0,
    // which returns the statement without setting it. GoTo with any other value, or with a Double
    // number token, fails.
    StmtPtr onError() {
        auto s = stmt(Stmt::Kind::OnError, cur().pos);
        next();
        if (!cur().word(u"error")) fail(err::SyntaxError, "Expected 'Error'");
        next();
        if (cur().word(u"resume")) {
            next();
            if (!cur().is(Kw::Next)) fail(err::SyntaxError, "Expected 'Next'");
            next();
            s->resumeNext = true;
            return s;
        }
        if (cur().word(u"goto")) {
            next();
            if (cur().type == Tok::Number && cur().number.isNumber() && cur().number.type() != VarType::Double &&
                cur().number.toLong() == 0) {
                next();
                return s;
            }
        }
        fail(err::SyntaxError, "Expected 'Resume Next' or 'GoTo 0'");
    }

    std::shared_ptr<Program> program_;
    std::vector<Token> tokens_;
    // Index of the current token in tokens_; only next() and the rewind in simpleStatement move
    // it.
    size_t i_ = 0;
    // Current Nest depth, compared against kMaxNesting.
    int depth_ = 0;
    // Count of enclosing single-line If branches; while it is above zero, Else ends a statement.
    int singleLine_ = 0;
    // Counts of enclosing For and Do bodies, which exitStatement checks.
    int forDepth_ = 0;
    int doDepth_ = 0;
    // Set by markStatement; once it is true, Option Explicit is refused.
    bool sawStatement_ = false;
    // The procedure whose body is being parsed, or null at the top level; it points into the
    // unique_ptr held by procedure() until that pointer moves into program_->procedures.
    Procedure* proc_ = nullptr;
    // Declared keys of the top level and of the current procedure.
    std::set<std::u16string> globals_;
    std::set<std::u16string> locals_;
};

}  // namespace

// Each call builds a fresh Parser, which tokenizes the whole text before parsing starts.
std::shared_ptr<Program> parseProgram(std::u16string_view text, std::string name) {
    return Parser(text, std::move(name)).unit();
}

std::shared_ptr<Program> parseExpression(std::u16string_view text, std::string name) {
    return Parser(text, std::move(name)).expressionOnly();
}

}  // namespace vel::vbs::detail
