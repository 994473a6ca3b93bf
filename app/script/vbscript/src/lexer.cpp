/*
 * Turns UTF-16 script text into a flat token vector in one forward pass. tokenize builds a Lexer
 * whose run loop skips blanks and line continuations, stamps each token with the line and column
 * where it starts, and dispatches on the first character to a reader that advances the shared
 * cursor i_. Readers append to out_, and afterOperand and atStatementStart look back at the last
 * appended token to decide how a leading "." or the word Rem is read. The vector always ends with
 * one End token, and a lexical error throws a ScriptError carrying the source name and the token's
 * starting position.
 */
#include "lexer.h"

#include <charconv>
#include <cmath>
#include <string>

#include "vel/vbscript/error.h"

namespace vel::vbs::detail {

namespace {

// Pairs a lowercase spelling with its Kw; readIdent compares these spellings against the token's
// lowercased key.
struct Keyword {
    const char16_t* text;
    Kw kw;
};

// Searched linearly in readIdent; every spelling is lowercase so it can match the key, which
// lowerAscii lowers only in the ASCII range.
constexpr Keyword kKeywords[] = {
    {u"and", Kw::And}, {u"byref", Kw::ByRef}, {u"byval", Kw::ByVal}, {u"call", Kw::Call}, {u"case", Kw::Case},
    {u"class", Kw::Class}, {u"const", Kw::Const}, {u"dim", Kw::Dim}, {u"do", Kw::Do}, {u"each", Kw::Each},
    {u"else", Kw::Else}, {u"elseif", Kw::ElseIf}, {u"empty", Kw::Empty}, {u"end", Kw::End}, {u"eqv", Kw::Eqv},
    {u"erase", Kw::Erase}, {u"exit", Kw::Exit}, {u"false", Kw::False}, {u"for", Kw::For},
    {u"function", Kw::Function}, {u"if", Kw::If}, {u"imp", Kw::Imp}, {u"in", Kw::In}, {u"is", Kw::Is},
    {u"loop", Kw::Loop}, {u"mod", Kw::Mod}, {u"new", Kw::New}, {u"next", Kw::Next}, {u"not", Kw::Not},
    {u"nothing", Kw::Nothing}, {u"null", Kw::Null}, {u"on", Kw::On}, {u"option", Kw::Option}, {u"or", Kw::Or},
    {u"preserve", Kw::Preserve}, {u"private", Kw::Private}, {u"property", Kw::Property}, {u"public", Kw::Public},
    {u"redim", Kw::ReDim}, {u"select", Kw::Select}, {u"set", Kw::Set}, {u"sub", Kw::Sub}, {u"then", Kw::Then},
    {u"to", Kw::To}, {u"true", Kw::True}, {u"until", Kw::Until}, {u"wend", Kw::Wend}, {u"while", Kw::While},
    {u"with", Kw::With}, {u"xor", Kw::Xor},
};

// Identifiers longer than this many UTF-16 code units are rejected in readIdent.
constexpr size_t kMaxIdentifier = 255;

// ASCII letters plus every code unit from 0xC0 up, except the multiplication and division signs
// 0xD7 and 0xF7; the underscore is not a letter, so it can continue an identifier but reaches
// readOperator if it starts one.
bool isLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The no-break space 0xA0, form feed and vertical tab count as blanks alongside space and tab;
// line ends do not, since they produce Newline tokens.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == u'\f' || c == u'\v'; }

class Lexer {
public:
    Lexer(std::u16string_view text, const std::string& source) : s_(text), source_(source) {}

    // Each pass produces at most one token; a comment or Rem produces none and leaves its line end
    // for the next pass, so the Newline token still appears.
    std::vector<Token> run() {
        while (true) {
            bool space = skipBlanks();
            Token t;
            // The position is taken after blanks are skipped, so it points at the token's first
            // character.
            t.pos = {line_, column()};
            t.spaceBefore = space;
            if (i_ >= s_.size()) {
                t.type = Tok::End;
                out_.push_back(std::move(t));
                return std::move(out_);
            }
            char16_t c = s_[i_];
            // CR, LF and CR LF each make one Newline token.
            if (c == u'\r' || c == u'\n') {
                newline();
                t.type = Tok::Newline;
                push(std::move(t));
            } else if (c == u'\'') {
                skipToLineEnd();
            } else if (c == u':') {
                ++i_;
                t.type = Tok::Colon;
                push(std::move(t));
            } else if (c == u'"') {
                readString(t);
                push(std::move(t));
            } else if (isDigit(c) || (c == u'.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]) && !afterOperand())) {
                readNumber(t);
                push(std::move(t));
            } else if (c == u'&' && i_ + 1 < s_.size() && (s_[i_ + 1] == u'H' || s_[i_ + 1] == u'h' ||
                                                            s_[i_ + 1] == u'O' || s_[i_ + 1] == u'o')) {
                readRadix(t);
                push(std::move(t));
            } else if (isLetter(c)) {
                readIdent(t);
                // Rem is a comment only where a statement begins (at the start, or after a Newline
                // or Colon); elsewhere, such as after a Dot, it stays an ordinary identifier.
                if (t.key == u"rem" && atStatementStart()) {
                    skipToLineEnd();
                    continue;
                }
                push(std::move(t));
            } else if (c == u'#') {
                // A "#" always fails here, so date literals never reach the parser.
                fail(err::NotSupported, "Date literals are not supported", t.pos);
            } else {
                readOperator(t);
                push(std::move(t));
            }
        }
    }

private:
    // One-based column, counted in UTF-16 code units from the start of the current line.
    int32_t column() const { return static_cast<int32_t>(i_ - lineStart_) + 1; }

    [[noreturn]] void fail(int32_t number, std::string text, Pos pos) {
        throw ScriptError(number, std::move(text), source_, pos.line, pos.column);
    }

    void push(Token t) { out_.push_back(std::move(t)); }

    // True when the last token can end an operand: a non-reserved identifier, one of the literal
    // keywords True, False, Nothing, Null and Empty, a number, a string, or a closing parenthesis.
    bool afterOperand() const {
        if (out_.empty()) return false;
        const Token& p = out_.back();
        if (p.type == Tok::Ident) return p.kw == Kw::None || p.kw == Kw::True || p.kw == Kw::False ||
                                         p.kw == Kw::Nothing || p.kw == Kw::Null || p.kw == Kw::Empty;
        return p.type == Tok::Number || p.type == Tok::String || p.is(Op::RParen);
    }

    bool atStatementStart() const {
        return out_.empty() || out_.back().type == Tok::Newline || out_.back().type == Tok::Colon;
    }

    // Consumes one line end, treating CR LF as a single break, and moves both the line counter and
    // the column origin.
    void newline() {
        if (s_[i_] == u'\r' && i_ + 1 < s_.size() && s_[i_ + 1] == u'\n') ++i_;
        ++i_;
        ++line_;
        lineStart_ = i_;
    }

    void skipToLineEnd() {
        while (i_ < s_.size() && s_[i_] != u'\r' && s_[i_] != u'\n') ++i_;
    }

    // Blanks and line continuations; true when anything was skipped.
    bool skipBlanks() {
        bool any = false;
        while (i_ < s_.size()) {
            if (isBlank(s_[i_])) {
                ++i_;
                any = true;
                continue;
            }
            // An underscore is a line continuation only when nothing but blanks follows it up to a
            // line end or the end of text; the line end is consumed here, so no Newline token
            // separates the joined lines. Otherwise the underscore is left for run.
            if (s_[i_] == u'_') {
                size_t j = i_ + 1;
                while (j < s_.size() && isBlank(s_[j])) ++j;
                if (j >= s_.size() || s_[j] == u'\r' || s_[j] == u'\n') {
                    i_ = j;
                    if (i_ < s_.size()) newline();
                    any = true;
                    continue;
                }
            }
            break;
        }
        return any;
    }

    // Reads a double-quoted literal without its quotes; a doubled quote becomes one quote, so
    // "a""b" gives a"b. Reaching a line end or the end of text first fails at the literal's
    // starting position.
    void readString(Token& t) {
        ++i_;
        std::u16string v;
        while (true) {
            if (i_ >= s_.size() || s_[i_] == u'\r' || s_[i_] == u'\n')
                fail(err::UnterminatedString, "Unterminated string constant", t.pos);
            if (s_[i_] == u'"') {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == u'"') {
                    v += u'"';
                    i_ += 2;
                    continue;
                }
                ++i_;
                break;
            }
            v += s_[i_++];
        }
        t.type = Tok::String;
        t.text = std::move(v);
    }

    // Decimal literal: digits, an optional fraction, and an optional exponent that needs at least
    // one digit after its optional sign, so "1e" or "1e+" fails.
    void readNumber(Token& t) {
        size_t start = i_;
        bool real = false;
        while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        if (i_ < s_.size() && s_[i_] == u'.') {
            real = true;
            ++i_;
            while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == u'E' || s_[i_] == u'e')) {
            size_t j = i_ + 1;
            if (j < s_.size() && (s_[j] == u'+' || s_[j] == u'-')) ++j;
            if (j < s_.size() && isDigit(s_[j])) {
                real = true;
                i_ = j;
                while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
            } else {
                fail(err::InvalidNumber, "Invalid number", t.pos);
            }
        }
        std::string ascii;
        // Only ASCII digits, ".", "e", "E" and signs were accepted above, so narrowing each code
        // unit to char loses nothing.
        for (size_t k = start; k < i_; ++k) ascii += static_cast<char>(s_[k]);
        double v = 0;
        auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        // A value too large to represent, such as 1e400, fails here instead of becoming infinity.
        if (r.ec != std::errc() || !std::isfinite(v)) fail(err::InvalidNumber, "Invalid number", t.pos);
        t.type = Tok::Number;
        // Whole literals take the narrowest type: 100 is an Integer, 40000 a Long, 3000000000 a
        // Double; anything with a fraction or exponent, such as 1e3, is a Double.
        if (!real && v <= 32767)
            t.number = Variant::integer(static_cast<int16_t>(v));
        else if (!real && v <= 2147483647.0)
            t.number = Variant::lng(static_cast<int32_t>(v));
        else
            t.number = Variant::dbl(v);
    }

    // &Hxxxx, &Oxxx; up to 4 hex digits (or 6 octal digits up to 177777) give an Integer (16-bit
    // two's complement), longer ones a Long; a trailing "&" asks for a Long.
    void readRadix(Token& t) {
        // Scanning stops at the first character that is not a digit of the radix, so in "&O18" the
        // 8 begins the next token.
        const bool hex = s_[i_ + 1] == u'H' || s_[i_ + 1] == u'h';
        i_ += 2;
        uint64_t v = 0;
        size_t digits = 0;
        while (i_ < s_.size()) {
            char16_t c = s_[i_];
            int d = -1;
            if (isDigit(c)) d = c - u'0';
            else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
            if (d < 0 || (!hex && d > 7)) break;
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(d);
            ++digits;
            ++i_;
            // Checked after every digit so the accumulator never exceeds 32 bits: &H100000000
            // fails.
            if (v > 0xFFFFFFFFu) fail(err::InvalidNumber, "Invalid number", t.pos);
        }
        if (digits == 0) fail(err::InvalidNumber, "Invalid number", t.pos);
        bool forceLong = false;
        if (i_ < s_.size() && s_[i_] == u'&') {
            forceLong = true;
            ++i_;
        }
        t.type = Tok::Number;
        // Reinterpreted as two's complement: &HFFFF is Integer -1, &H10000 Long 65536, &HFFFF&
        // Long 65535, and &HFFFFFFFF Long -1.
        if (!forceLong && v <= 0xFFFF)
            t.number = Variant::integer(static_cast<int16_t>(static_cast<uint16_t>(v)));
        else
            t.number = Variant::lng(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }

    // text keeps the spelling as written and key the lowercased form; kw stays None when key
    // matches no entry in kKeywords.
    void readIdent(Token& t) {
        size_t start = i_;
        while (i_ < s_.size() && (isLetter(s_[i_]) || isDigit(s_[i_]) || s_[i_] == u'_')) ++i_;
        if (i_ - start > kMaxIdentifier) fail(err::IdentifierTooLong, "Identifier too long", t.pos);
        t.type = Tok::Ident;
        t.text = std::u16string(s_.substr(start, i_ - start));
        t.key = lowerAscii(t.text);
        for (const Keyword& k : kKeywords)
            if (t.key == k.text) {
                t.kw = k.kw;
                break;
            }
    }

    // An "&" reaching here is concatenation, since radix literals were taken earlier; n is 0 at
    // the end of text, so the two-character checks simply do not match.
    void readOperator(Token& t) {
        char16_t c = s_[i_];
        char16_t n = i_ + 1 < s_.size() ? s_[i_ + 1] : 0;
        t.type = Tok::Op;
        size_t len = 1;
        switch (c) {
        case u'+': t.op = Op::Plus; break;
        case u'-': t.op = Op::Minus; break;
        case u'*': t.op = Op::Star; break;
        case u'/': t.op = Op::Slash; break;
        case u'\\': t.op = Op::Backslash; break;
        case u'^': t.op = Op::Caret; break;
        case u'&': t.op = Op::Amp; break;
        case u'=': t.op = Op::Eq; break;
        case u'(': t.op = Op::LParen; break;
        case u')': t.op = Op::RParen; break;
        case u',': t.op = Op::Comma; break;
        case u'.': t.op = Op::Dot; break;
        case u'<':
            // The two-character operators <>, <= and >= are matched before falling back to a
            // single < or >.
            if (n == u'>') t.op = Op::Ne, len = 2;
            else if (n == u'=') t.op = Op::Le, len = 2;
            else t.op = Op::Lt;
            break;
        case u'>':
            if (n == u'=') t.op = Op::Ge, len = 2;
            else t.op = Op::Gt;
            break;
        // Any other character, including a leading underscore, fails as an invalid character at
        // its own position.
        default: fail(err::InvalidCharacter, "Invalid character", t.pos);
        }
        i_ += len;
    }

    std::u16string_view s_;
    // Held by reference, so the source name must outlive the Lexer; tokenize uses it only within
    // one call.
    const std::string& source_;
    size_t i_ = 0;
    size_t lineStart_ = 0;
    int32_t line_ = 1;
    // Tokens so far; afterOperand and atStatementStart inspect its last element.
    std::vector<Token> out_;
};

}  // namespace

// Lowers only A to Z; other code units, including accented letters, are kept.
std::u16string lowerAscii(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return r;
}

// Each call builds a fresh Lexer, so no position or token state carries between texts.
std::vector<Token> tokenize(std::u16string_view text, const std::string& sourceName) {
    return Lexer(text, sourceName).run();
}

}  // namespace vel::vbs::detail
