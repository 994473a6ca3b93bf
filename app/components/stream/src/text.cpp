// The text form:
//   object Name: TClass [n]        ("inherited" / "inline" for those flags; [n] the child position)
//     Prop.Sub = value
//     object ...
//   end
// Values: integers (decimal or $hex), floats (suffix s single, c currency, d date; none extended),
// strings ('...' with '' for a quote, #nnn escapes, pieces joined by +), identifiers, [set],
// (list), {hex bytes}, <item [n] ... end>.
#include <charconv>
#include <cmath>
#include <cstring>

#include "vel/components/stream.h"
#include "vel/text/cp1252.h"
#include "vel/text/utf.h"

namespace vel::components::stream {
namespace {

// Reads and writes the indented text form of a component stream. readText passes the input through
// decodeText, then a TextReader pulls tokens from a Lexer that looks one token ahead and builds
// the Document by recursive descent over objects, properties and values. The reader counts depth
// so that nesting past kMaxDepth fails instead of running the stack out. writeText walks an Object
// with a TextWriter that appends CRLF lines to its out string, two spaces per level, and throws
// std::domain_error for names or floats the reader could not read back. Read errors are
// StreamError carrying the line where the offending token starts.
bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// End is what the lexer keeps returning once the input is exhausted.
enum class Tok { End, Ident, Number, String, Symbol, HexBlock };

// For every kind except String, text holds the token's raw spelling; a String's decoded value is
// built into string by the lexer, and line is where the token starts.
struct Token {
    Tok kind = Tok::End;
    std::string text;   // identifier, number text, symbol, hex digits
    Value string;       // for String
    size_t line = 1;
};

// Holds exactly one token of lookahead: the constructor already scans the first token, peek shows
// it, and take hands it over and scans the next one, so a lexing error can surface during a take
// before the bad token itself is asked for.
class Lexer {
public:
    explicit Lexer(std::string text) : s_(std::move(text)) { advance(); }

    const Token& peek() const { return tok_; }
    Token take() {
        Token t = std::move(tok_);
        advance();
        return t;
    }
    // fail reports the line of the current lookahead token; failAt takes a line saved earlier, as
    // TextReader::number does with its token's line after the lexer has moved on.
    [[noreturn]] void fail(const std::string& what) const { throw StreamError(Format::Text, tok_.line, what); }
    [[noreturn]] void failAt(size_t line, const std::string& what) const { throw StreamError(Format::Text, line, what); }

private:
    // Every newline skipped is counted in line_ so token lines stay right; \r counts as a blank,
    // so CRLF and LF input read alike.
    void skipBlanks() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    void advance() {
        skipBlanks();
        // The token is reset so no stale text or string leaks into the next one, and its line is
        // taken after the blanks so it is the token's own line.
        tok_ = Token{};
        tok_.line = line_;
        // At end of input the token stays End.
        if (pos_ >= s_.size()) return;
        char c = s_[pos_];
        if (isIdentStart(c)) {
            size_t b = pos_;
            while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
            tok_.kind = Tok::Ident;
            tok_.text = s_.substr(b, pos_ - b);
        } else if (isDigit(c) || c == '-' || c == '+' || c == '$') {
            number();
        } else if (c == '\'' || c == '#') {
            string();
        } else if (c == '{') {
            // Inside braces, blanks and line breaks are skipped (the breaks are counted) and only
            // hex digits are kept, so "{\r\n    0aFF}" yields the text "0aFF".
            ++pos_;
            tok_.kind = Tok::HexBlock;
            for (;;) {
                if (pos_ >= s_.size()) failAt(tok_.line, "unterminated binary data");
                char h = s_[pos_++];
                if (h == '}') break;
                if (h == '\n') ++line_;
                if (h == ' ' || h == '\t' || h == '\r' || h == '\n') continue;
                if (hexDigit(h) < 0) failAt(line_, "hexadecimal digit expected in binary data");
                tok_.text.push_back(h);
            }
            if (tok_.text.size() % 2) failAt(tok_.line, "odd number of hexadecimal digits");
        } else if (std::strchr("=:[](),<>", c) != nullptr) {
            tok_.kind = Tok::Symbol;
            tok_.text = std::string(1, c);
            ++pos_;
        } else {
            failAt(line_, "unexpected character");
        }
    }

    // Scans the spelling only and leaves conversion and range checks to TextReader::number: either
    // '$' and hex digits, or an optional sign, digits and dots, an optional exponent and at most
    // one s/c/d suffix in either case. A bare sign still makes a token, which TextReader::number
    // then rejects.
    void number() {
        size_t b = pos_;
        if (s_[pos_] == '$') {
            ++pos_;
            while (pos_ < s_.size() && hexDigit(s_[pos_]) >= 0) ++pos_;
        } else {
            if (s_[pos_] == '-' || s_[pos_] == '+') ++pos_;
            while (pos_ < s_.size() && (isDigit(s_[pos_]) || s_[pos_] == '.')) ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
                ++pos_;
                if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
                while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
            }
            // strchr also matches the string's terminating NUL, so without the extra test a NUL
            // character in the input would pass as a suffix.
            if (pos_ < s_.size() && std::strchr("scdSCD", s_[pos_]) != nullptr && s_[pos_] != '\0') ++pos_;
        }
        tok_.kind = Tok::Number;
        tok_.text = s_.substr(b, pos_ - b);
        // A number running straight into a name character, such as "12ab" or "1.5cx", fails
        // instead of splitting into two tokens.
        if (pos_ < s_.size() && isIdentChar(s_[pos_])) failAt(line_, "bad number '" + tok_.text + "'");
    }

    // A string: quoted pieces and #nnn escapes, pieces joined by "+" (also across lines).
    void string() {
        std::string literal;                   // UTF-8
        // Pieces are kept apart until the end, because whether the result is narrow or wide is
        // known only once every escape has been seen.
        struct Piece { bool escape; uint32_t unit; std::string text; };
        std::vector<Piece> pieces;
        bool wideEscape = false;
        for (;;) {
            if (pos_ < s_.size() && s_[pos_] == '\'') {
                ++pos_;
                std::string text;
                for (;;) {
                    if (pos_ >= s_.size() || s_[pos_] == '\n') failAt(line_, "unterminated string");
                    char c = s_[pos_++];
                    if (c == '\'') {
                        // A doubled quote stands for one quote and keeps the piece open, so
                        // 'It''s' gives It's.
                        if (pos_ < s_.size() && s_[pos_] == '\'') {
                            ++pos_;
                            text.push_back('\'');
                            continue;
                        }
                        break;
                    }
                    text.push_back(c);
                }
                pieces.push_back({false, 0, std::move(text)});
            } else if (pos_ < s_.size() && s_[pos_] == '#') {
                ++pos_;
                uint32_t v = 0;
                size_t digits = 0;
                if (pos_ < s_.size() && s_[pos_] == '$') {
                    ++pos_;
                    // Digit counts are capped at 8 hex or 9 decimal so that v cannot overflow
                    // uint32 before the range check; #70000 parses in full and then fails for
                    // being above 0xFFFF.
                    while (pos_ < s_.size() && hexDigit(s_[pos_]) >= 0 && digits < 8) {
                        v = v * 16 + static_cast<uint32_t>(hexDigit(s_[pos_++]));
                        ++digits;
                    }
                } else {
                    while (pos_ < s_.size() && isDigit(s_[pos_]) && digits < 9) {
                        v = v * 10 + static_cast<uint32_t>(s_[pos_++] - '0');
                        ++digits;
                    }
                }
                if (digits == 0 || v > 0xFFFF) failAt(line_, "bad character escape");
                // A single escape above 255 makes the whole string wide, so #8364'1' becomes a
                // WString.
                if (v > 255) wideEscape = true;
                pieces.push_back({true, v, {}});
            } else {
                break;
            }
            // "+" continues the string on the same or a following line
            size_t save = pos_, saveLine = line_;
            skipBlanks();
            if (pos_ < s_.size() && s_[pos_] == '+') {
                ++pos_;
                skipBlanks();
                // After a '+' only another quoted piece or escape may follow; anything else,
                // including end of input, fails.
                if (pos_ >= s_.size() || (s_[pos_] != '\'' && s_[pos_] != '#')) failAt(line_, "string expected after '+'");
            } else {
                pos_ = save;
                line_ = saveLine;
                // Pieces placed back to back with nothing between them, such as
                // 'It''s'#13#10'two', continue the same string.
                if (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#')) continue;
                break;
            }
        }
        tok_.kind = Tok::String;
        // Wide: escapes go in as UTF-16 units unchanged and quoted pieces are converted from
        // UTF-8.
        if (wideEscape) {
            std::u16string w;
            for (const auto& p : pieces) {
                if (p.escape)
                    w.push_back(static_cast<char16_t>(p.unit));
                else
                    w += toUtf16(p.text);
            }
            tok_.string.tag = Tag::WString;
            tok_.string.wide = std::move(w);
        } else {
            // Narrow: each escape 0..255 is taken as a Windows-1252 byte and turned into UTF-8, so
            // 'caf'#233 gives café; Value::ofText then picks String, LString or WString from the
            // joined UTF-8.
            std::string utf8;
            for (const auto& p : pieces) {
                if (p.escape)
                    utf8 += cp1252ToUtf8(std::string(1, static_cast<char>(p.unit)));
                else
                    utf8 += p.text;
            }
            tok_.string = Value::ofText(utf8);
        }
    }

    std::string s_;
    size_t pos_ = 0;
    size_t line_ = 1;
    // tok_ is the lookahead token, and pos_ sits just past it.
    Token tok_;
};

// Recursive-descent parser over the Lexer: each method expects the lexer to be on the first token
// of its construct and leaves it on the token that follows.
class TextReader {
public:
    explicit TextReader(std::string text) : lex_(std::move(text)) {}

    Document document() {
        Document doc;
        doc.format = Format::Text;
        doc.root = object(1);
        // Only end of input may follow the root's 'end', so a second top-level object fails.
        if (lex_.peek().kind != Tok::End) lex_.fail("text after the end of the root object");
        return doc;
    }

private:
    bool isSymbol(const char* s) const { return lex_.peek().kind == Tok::Symbol && lex_.peek().text == s; }
    void expectSymbol(const char* s) {
        if (!isSymbol(s)) lex_.fail(std::string("'") + s + "' expected");
        lex_.take();
    }
    bool isKeyword(const char* k) const { return lex_.peek().kind == Tok::Ident && asciiIEquals(lex_.peek().text, k); }
    std::string ident(const char* what) {
        if (lex_.peek().kind != Tok::Ident) lex_.fail(std::string(what) + " expected");
        std::string s = lex_.take().text;
        // Identifiers longer than 255 characters are refused.
        if (s.size() > 255) lex_.fail(std::string(what) + " longer than 255 characters");
        return s;
    }
    void depthCheck(int depth) const {
        // One counter covers objects, property values, list elements and collection items, so
        // 100000 opening parentheses fail at kMaxDepth + 1 instead of recursing 100000 times.
        if (depth > kMaxDepth) lex_.fail("nesting deeper than " + std::to_string(kMaxDepth));
    }
    int64_t integer() {
        if (lex_.peek().kind != Tok::Number) lex_.fail("integer expected");
        // Any Number token that converts to an integer tag passes, such as "2" or "$10"; "2.0" and
        // "2c" fail.
        Value v = number(lex_.take());
        if (!v.isInteger()) lex_.fail("integer expected");
        return v.integer;
    }

    // Reads a keyword, then "Name: Class" or just "Class", an optional [n] child position, the
    // properties, the child objects and 'end'.
    Object object(int depth) {
        depthCheck(depth);
        Object o;
        if (isKeyword("inherited"))
            o.flags |= kInherited;
        else if (isKeyword("inline"))
            o.flags |= kInline;
        else if (!isKeyword("object"))
            lex_.fail("'object' expected");
        lex_.take();
        // The first identifier is the class name unless a ':' follows it, in which case it was the
        // object's name.
        std::string first = ident("class name");
        if (isSymbol(":")) {
            lex_.take();
            o.name = std::move(first);
            o.className = ident("class name");
        } else {
            o.className = std::move(first);
        }
        if (isSymbol("[")) {
            lex_.take();
            // kChildPos is set only when [n] is present, so "object Label1: TLabel [2]" reads as
            // flags == kChildPos and childPos 2.
            o.flags |= kChildPos;
            o.childPos = integer();
            expectSymbol("]");
        }
        for (;;) {
            if (isKeyword("end")) {
                lex_.take();
                break;
            }
            if (isKeyword("object") || isKeyword("inherited") || isKeyword("inline")) {
                o.children.push_back(object(depth + 1));
                continue;
            }
            // Once a child object has been read, only more children or 'end' may follow;
            // properties must come first, which is the order TextWriter writes.
            if (!o.children.empty()) lex_.fail("'end' or 'object' expected");
            o.properties.push_back(property(depth));
        }
        return o;
    }

    Property property(int depth) {
        Property p;
        p.name = ident("property name");
        expectSymbol("=");
        // A value counts as one level deeper than the object that holds it.
        p.value = value(depth + 1);
        return p;
    }

    // The lexer checked only which characters a number has, so every shape and range check happens
    // here, and errors are reported at the token's own line.
    Value number(const Token& t) {
        const std::string& s = t.text;
        Value v;
        if (s[0] == '$') {
            std::string_view hex(s);
            hex.remove_prefix(1);
            // At most 16 hex digits, so the value fits in 64 bits; a lone "$" fails.
            if (hex.empty() || hex.size() > 16) lex_.failAt(t.line, "bad hexadecimal number");
            uint64_t u = 0;
            for (char c : hex) u = u * 16 + static_cast<uint64_t>(hexDigit(c));
            // Up to 8 digits are read as a 32-bit pattern and sign-extended, so $FFFFFFFF gives -1
            // and $000000FF gives 255; longer spellings are 64-bit patterns, and ofInteger then
            // picks the smallest integer tag.
            return hex.size() <= 8 ? Value::ofInteger(static_cast<int32_t>(static_cast<uint32_t>(u)))
                                   : Value::ofInteger(static_cast<int64_t>(u));
        }
        // The last character counts as a suffix only if it is s, c or d in either case; a number
        // token cannot end in any other letter except through a trailing exponent marker, which
        // from_chars then rejects.
        char suffix = static_cast<char>(asciiLower(s.back()));
        std::string_view body(s);
        bool hasSuffix = suffix == 's' || suffix == 'c' || suffix == 'd';
        if (hasSuffix) body.remove_suffix(1);
        // The leading '+' is dropped because std::from_chars accepts '-' but not '+'.
        if (!body.empty() && body[0] == '+') body.remove_prefix(1);
        // A suffix, a dot or an exponent makes a float; otherwise "-5" stays an integer.
        bool isFloat = hasSuffix || body.find_first_of(".eE") != std::string_view::npos;
        if (!isFloat) {
            int64_t i = 0;
            auto r = std::from_chars(body.data(), body.data() + body.size(), i);
            if (r.ec != std::errc() || r.ptr != body.data() + body.size()) lex_.failAt(t.line, "bad integer '" + s + "'");
            return Value::ofInteger(i);
        }
        if (suffix == 'c') {
            // exact: raw value in units of 1/10000
            bool neg = !body.empty() && body[0] == '-';
            if (neg) body.remove_prefix(1);
            size_t dot = body.find('.');
            std::string_view ip = body.substr(0, dot), fp = dot == std::string_view::npos ? "" : body.substr(dot + 1);
            // A currency value needs digits on at least one side of the point, at most 4 decimals
            // and at most 15 integer digits; the digit-only checks reject exponents and a second
            // dot.
            if ((ip.empty() && fp.empty()) || fp.size() > 4 || ip.find_first_not_of("0123456789") != std::string_view::npos ||
                fp.find_first_not_of("0123456789") != std::string_view::npos || ip.size() > 15)
                lex_.failAt(t.line, "bad currency value '" + s + "'");
            // at most 19 digits: below 2^64, then checked against the 64-bit signed range
            uint64_t raw = 0;
            for (char c : ip) raw = raw * 10 + static_cast<uint64_t>(c - '0');
            // Missing decimals are padded with zeros, so "1.5c" gives raw 1, then 15, 150, 1500
            // and 15000.
            for (size_t i = 0; i < 4; ++i) raw = raw * 10 + static_cast<uint64_t>(i < fp.size() ? fp[i] - '0' : 0);
            constexpr uint64_t kMaxRaw = static_cast<uint64_t>(INT64_MAX);
            // Negative values may reach one past INT64_MAX: -922337203685477.5808c gives
            // INT64_MIN, while the same digits without the sign fail, and so does
            // 999999999999999.9999c.
            if (raw > kMaxRaw + (neg ? 1 : 0)) lex_.failAt(t.line, "currency value out of range '" + s + "'");
            v.tag = Tag::Currency;
            // Negating in uint64 and then converting keeps the two's-complement result, so raw
            // 2^63 with a minus sign becomes INT64_MIN with no signed overflow.
            v.integer = static_cast<int64_t>(neg ? 0 - raw : raw);
            return v;
        }
        double d = 0;
        auto r = std::from_chars(body.data(), body.data() + body.size(), d);
        if (r.ec != std::errc() || r.ptr != body.data() + body.size()) lex_.failAt(t.line, "bad number '" + s + "'");
        // No suffix means Extended and a d suffix means Date.
        v.tag = suffix == 's' ? Tag::Single : suffix == 'd' ? Tag::Date : Tag::Extended;
        // A single is rounded through float so the stored double equals what four bytes can hold;
        // 0.1s is stored as 0.100000001490116119384765625.
        v.real = suffix == 's' ? static_cast<double>(static_cast<float>(d)) : d;
        return v;
    }

    Value value(int depth) {
        depthCheck(depth);
        // t refers to the lexer's lookahead, which changes on take, so each case reads t only
        // before taking.
        const Token& t = lex_.peek();
        switch (t.kind) {
        case Tok::Number: return number(lex_.take());
        case Tok::String: return lex_.take().string;
        case Tok::HexBlock: {
            Token h = lex_.take();
            std::string bytes;
            for (size_t i = 0; i < h.text.size(); i += 2)
                bytes.push_back(static_cast<char>(hexDigit(h.text[i]) * 16 + hexDigit(h.text[i + 1])));
            return Value::ofBinary(std::move(bytes));
        }
        case Tok::Ident: {
            std::string name = ident("identifier");
            // True, False and nil get their own tags; any other identifier, dotted or not, is kept
            // as an Ident.
            if (asciiIEquals(name, "True")) return Value::ofBool(true);
            if (asciiIEquals(name, "False")) return Value::ofBool(false);
            if (asciiIEquals(name, "nil")) return Value::nil();
            return Value::ofIdent(name);
        }
        case Tok::Symbol:
            if (t.text == "[") {
                lex_.take();
                std::vector<std::string> names;
                // An empty set "[]" is allowed; otherwise elements are separated by commas, with
                // no trailing comma.
                if (!isSymbol("]")) {
                    for (;;) {
                        names.push_back(ident("set element"));
                        if (isSymbol("]")) break;
                        expectSymbol(",");
                    }
                }
                lex_.take();
                return Value::ofSet(std::move(names));
            }
            if (t.text == "(") {
                lex_.take();
                std::vector<Value> values;
                // List elements have no separators; reaching end of input inside a list fails with
                // "')' expected".
                while (!isSymbol(")")) {
                    if (lex_.peek().kind == Tok::End) lex_.fail("')' expected");
                    values.push_back(value(depth + 1));
                }
                lex_.take();
                return Value::ofList(std::move(values));
            }
            if (t.text == "<") {
                lex_.take();
                Value v;
                v.tag = Tag::Collection;
                while (!isSymbol(">")) {
                    // An item is 'item', an optional [index], its properties and 'end'; an item
                    // without an index keeps index empty.
                    if (!isKeyword("item")) lex_.fail("'item' or '>' expected");
                    lex_.take();
                    // An item counts as one level deeper than its collection.
                    depthCheck(depth + 1);
                    CollectionItem item;
                    if (isSymbol("[")) {
                        lex_.take();
                        item.index = integer();
                        expectSymbol("]");
                    }
                    while (!isKeyword("end")) {
                        if (lex_.peek().kind == Tok::End) lex_.fail("'end' expected");
                        item.properties.push_back(property(depth + 1));
                    }
                    lex_.take();
                    v.items.push_back(std::move(item));
                }
                lex_.take();
                return v;
            }
            break;
        default: break;
        }
        // fail never returns, so no value is needed after it.
        lex_.fail("value expected");
    }

    Lexer lex_;
};

// Names the text form can carry: identifiers (dotted where allowed), not the keywords that
// start or end objects.
void checkName(std::string_view name, bool dotted, bool property) {
    // A name must start with a letter or underscore, must not end in a dot, and may contain dots
    // only when dotted is true: "Font.", ".x" and "9lives" fail, and "Font.Style" passes only as a
    // dotted name.
    bool ok = !name.empty() && isIdentStart(name[0]) && name.back() != '.';
    for (char c : name) ok = ok && (isIdentChar(c) && (dotted || c != '.'));
    if (ok && property)
        for (const char* k : {"end", "object", "inherited", "inline", "item"}) ok = ok && !asciiIEquals(name, k);
    if (!ok) throw std::domain_error("component stream: '" + std::string(name) + "' has no text form");
}

// Only appends to out; a caller starts with object at level 0 and reads out afterwards.
class TextWriter {
public:
    std::string out;

    void indent(int n) { out.append(static_cast<size_t>(n) * 2, ' '); }

    void object(const Object& o, int level) {
        indent(level);
        // When both flags are set, inherited wins.
        out += (o.flags & kInherited) ? "inherited " : (o.flags & kInline) ? "inline " : "object ";
        if (!o.name.empty()) {
            checkName(o.name, false, false);
            out += o.name + ": ";
        }
        checkName(o.className, false, false);
        out += o.className;
        if (o.flags & kChildPos) out += " [" + std::to_string(o.childPos) + "]";
        // Lines end in CRLF, and the reader takes the CR as a blank.
        out += "\r\n";
        // All properties are written before any child, the order the reader requires.
        for (const auto& p : o.properties) property(p, level + 1);
        for (const auto& c : o.children) object(c, level + 1);
        indent(level);
        out += "end\r\n";
    }

    void property(const Property& p, int level) {
        checkName(p.name, true, true);
        indent(level);
        out += p.name + " = ";
        value(p.value, level);
        out += "\r\n";
    }

    static std::string floatText(double d, bool single) {
        if (!std::isfinite(d)) throw std::domain_error("component stream: a float that is not finite has no text form");
        char buf[64];
        // Without a precision, std::to_chars gives the shortest text that reads back to the same
        // value; for a single it is the shortest for the float, so 0.1f prints as 0.1 rather than
        // 17 digits.
        auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d)) : std::to_chars(buf, buf + sizeof buf, d);
        std::string s(buf, r.ptr);
        // Text with no dot or exponent gets ".0" so the reader takes it as a float: 2.0 prints as
        // "2" and would otherwise come back as an integer.
        if (s.find_first_of(".eE") == std::string::npos) s += ".0";
        return s;
    }

    // Printable ASCII between quotes, everything else as #nnn. In a string without a #nnn above
    // 255 the reader takes #128..#159 as Windows-1252 bytes, so a wide string's control characters
    // U+0080..U+009F that those bytes do not stand for go between the quotes as they are (UTF-8).
    void quoted(std::u16string_view units, bool wide) {
        bool inQuote = false;
        // An empty string still writes '' so that a value token follows the "=".
        if (units.empty()) {
            out += "''";
            return;
        }
        for (char16_t c : units) {
            bool raw = wide && c >= 0x80 && c < 0xA0 && cp1252ToUtf16(std::string(1, static_cast<char>(c)))[0] != c;
            // Quoted runs open and close as needed; other characters become #nnn of their UTF-16
            // unit, so "\r\n" is written as #13#10.
            if ((c >= 32 && c < 127) || raw) {
                if (!inQuote) out.push_back('\'');
                inQuote = true;
                // A quote inside a run is doubled.
                if (c == '\'') out.push_back('\'');
                if (raw)
                    out += toUtf8(std::u16string(1, c));
                else
                    out.push_back(static_cast<char>(c));
            } else {
                if (inQuote) out.push_back('\'');
                inQuote = false;
                out += "#" + std::to_string(static_cast<unsigned>(c));
            }
        }
        if (inQuote) out.push_back('\'');
    }

    void value(const Value& v, int level) {
        switch (v.tag) {
        case Tag::Int8:
        case Tag::Int16:
        case Tag::Int32:
        case Tag::Int64: out += std::to_string(v.integer); break;
        case Tag::Extended:
        case Tag::Double: out += floatText(v.real, false); break;
        case Tag::Single: out += floatText(v.real, true) + "s"; break;
        case Tag::Date: out += floatText(v.real, false) + "d"; break;
        case Tag::Currency: {
            // The magnitude is taken in uint64 so that INT64_MIN does not overflow when negated.
            uint64_t mag = v.integer < 0 ? 0 - static_cast<uint64_t>(v.integer) : static_cast<uint64_t>(v.integer);
            std::string frac = std::to_string(mag % 10000);
            // The fraction is zero-padded to four digits: -123456789 is written "-12345.6789c" and
            // 15000 is written "1.5000c".
            out += (v.integer < 0 ? "-" : "") + std::to_string(mag / 10000) + "." + std::string(4 - frac.size(), '0') + frac + "c";
            break;
        }
        case Tag::String:
        case Tag::LString: {
            // each byte is one escape below 256, read back as Windows-1252
            std::u16string units;
            for (char c : v.bytes) units.push_back(static_cast<unsigned char>(c));
            quoted(units, false);
            break;
        }
        // UTF-8 and wide strings are written by UTF-16 unit, and the reader chooses narrow or wide
        // again, so a Utf8String that Windows-1252 covers comes back as a String.
        case Tag::Utf8String: quoted(toUtf16(v.bytes), true); break;
        case Tag::WString: quoted(v.wide, true); break;
        case Tag::Ident:
            // Identifier values may be dotted but must otherwise be valid names, so "not an
            // identifier" throws.
            checkName(v.bytes, true, false);
            out += v.bytes;
            break;
        case Tag::False: out += "False"; break;
        case Tag::True: out += "True"; break;
        case Tag::Nil: out += "nil"; break;
        case Tag::Null: break;
        case Tag::Set: {
            out += "[";
            for (size_t i = 0; i < v.set.size(); ++i) {
                checkName(v.set[i], false, false);
                out += (i ? ", " : "") + v.set[i];
            }
            out += "]";
            break;
        }
        case Tag::Binary: {
            static const char* hex = "0123456789ABCDEF";
            out += "{";
            for (size_t i = 0; i < v.bytes.size(); ++i) {
                // Binary data is written 32 bytes (64 digits) per line, two levels deeper than the
                // property; empty data is written "{}".
                if (i % 32 == 0) {
                    out += "\r\n";
                    indent(level + 2);
                }
                auto b = static_cast<unsigned char>(v.bytes[i]);
                out.push_back(hex[b >> 4]);
                out.push_back(hex[b & 15]);
            }
            out += "}";
            break;
        }
        case Tag::List: {
            out += "(";
            for (const auto& e : v.list) {
                // Each list element goes on its own line, and nested values are written one level
                // deeper so their inner lines indent further.
                out += "\r\n";
                indent(level + 2);
                value(e, level + 1);
            }
            out += ")";
            break;
        }
        case Tag::Collection: {
            out += "<";
            for (const auto& item : v.items) {
                out += "\r\n";
                indent(level + 1);
                out += "item";
                // The [index] is written only when the item has one, mirroring the reader.
                if (item.index) out += " [" + std::to_string(*item.index) + "]";
                out += "\r\n";
                for (const auto& p : item.properties) property(p, level + 2);
                indent(level + 1);
                out += "end";
            }
            out += ">";
            break;
        }
        }
    }
};

}  // namespace

Document readText(std::string_view text) {
    // The input first goes through decodeText, and only its utf8 result is lexed.
    return TextReader(decodeText(text).utf8).document();
}

std::string writeText(const Object& root) {
    TextWriter w;
    w.object(root, 0);
    return std::move(w.out);
}

}  // namespace vel::components::stream
