// The lexer: source text into tokens. Line continuations ("_" at the end of a line), comments
// ("'" and Rem) and blanks disappear; ":" and line ends separate statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vel/vbscript/variant.h"

namespace vel::vbs::detail {

struct Pos {
    int32_t line = 1;
    int32_t column = 1;
};

enum class Tok { End, Newline, Colon, Ident, Number, String, Op };

enum class Op {
    None, Plus, Minus, Star, Slash, Backslash, Caret, Amp, Eq, Ne, Lt, Gt, Le, Ge, LParen, RParen, Comma, Dot,
};

// Reserved words; an identifier that is none of them has Kw::None.
enum class Kw {
    None, And, ByRef, ByVal, Call, Case, Class, Const, Dim, Do, Each, Else, ElseIf, Empty, End, Eqv, Erase, Exit,
    False, For, Function, If, Imp, In, Is, Loop, Mod, New, Next, Not, Nothing, Null, On, Option, Or, Preserve,
    Private, Property, Public, ReDim, Select, Set, Sub, Then, To, True, Until, Wend, While, With, Xor,
};

struct Token {
    Tok type = Tok::End;
    Op op = Op::None;
    Kw kw = Kw::None;
    std::u16string text;  // identifiers as written; string literals' contents
    std::u16string key;   // identifiers in lower case
    Variant number;       // numeric literals
    Pos pos;
    bool spaceBefore = false;
    bool is(Kw k) const { return type == Tok::Ident && kw == k; }
    bool is(Op o) const { return type == Tok::Op && op == o; }
    // An identifier (reserved or not) spelled so, ignoring case.
    bool word(std::u16string_view lower) const { return type == Tok::Ident && key == lower; }
};

// Throws a located ScriptError (compile error) for a bad character, number or string.
std::vector<Token> tokenize(std::u16string_view text, const std::string& sourceName);

std::u16string lowerAscii(std::u16string_view s);

}  // namespace vel::vbs::detail
