/*
 * Reads and writes a text form of a registry key tree: a header line, then "[root\sub\...]"
 * sections, each followed by value lines holding a string, a dword or hex bytes. Parser makes one
 * pass over the lines, creating keys through obtain as sections name them and adding values to the
 * key of the latest section; the first error stops it with a line number and message. writeHive
 * writes the tree back depth-first, building each section path in one shared string. quoteString
 * escapes text in the form that Parser::quoted reads back.
 */
#include "hive_format.h"

#include <cstdint>
#include <set>

namespace vel::reg {

namespace {

// Output hex is lowercase; hexDigit accepts either case when reading.
constexpr char kHex[] = "0123456789abcdef";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendHexByte(std::string& out, uint8_t b) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
}

// Length of the well-formed UTF-8 sequence starting at s[i] (a non-ASCII lead byte), 0 if none.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = at(i);
    size_t n;
    // The limits on the second byte exclude overlong forms, surrogates and code points above
    // U+10FFFF: E0 needs A0..BF, ED needs 80..9F, F0 needs 90..BF and F4 needs 80..8F, while C0,
    // C1 and F5..FF are never lead bytes.
    uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string counts as invalid.
    if (i + n > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// Writes into root_ and err_ through references; current_ stays null until the first section line.
class Parser {
public:
    Parser(std::string_view text, std::string_view rootName, Key& root, ParseError& err)
        : text_(text), rootName_(rootName), root_(root), err_(err) {}

    bool run() {
        std::string_view line;
        // The first line must equal kHiveHeader exactly once its '\r' is removed.
        if (!nextLine(line) || line != kHiveHeader) return fail("missing header \"" + std::string(kHiveHeader) + "\"");
        while (nextLine(line)) {
            // Leading blanks are not stripped, so an indented line is reported as an error.
            if (line.empty() || line.front() == ';') continue;
            if (line.front() == '[') {
                if (!section(line)) return false;
            } else if (!value(line)) {
                return false;
            }
        }
        return true;
    }

private:
    bool fail(std::string message) {
        err_.line = lineNo_ ? lineNo_ : 1;
        err_.message = std::move(message);
        return false;
    }

    bool nextLine(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // pos_ may move one past the end; a final "\n" therefore yields no extra empty line.
        pos_ = end + 1;
        ++lineNo_;
        return true;
    }

    bool section(std::string_view line) {
        if (line.size() < 2 || line.back() != ']') return fail("section line must end with ']'");
        std::string_view path = line.substr(1, line.size() - 2);
        size_t sep = path.find('\\');
        std::string_view first = path.substr(0, sep);
        // The first part must match rootName_ under asciiIEquals; a section that is just "[root]"
        // selects root_ itself.
        if (!asciiIEquals(first, rootName_)) return fail("section outside " + std::string(rootName_));
        Key* key = &root_;
        std::string folded = "\\";
        size_t depth = 0;
        if (sep != std::string_view::npos) {
            std::string_view rest = path.substr(sep + 1);
            while (true) {
                size_t end = rest.find('\\');
                std::string_view name = rest.substr(0, end);
                if (!isValidKeyName(name)) return fail("invalid key name in section");
                // Counts parts below the root; one more than kMaxKeyDepth fails.
                if (++depth > kMaxKeyDepth) return fail("keys nested too deeply");
                key = &key->obtain(name);
                folded += asciiToLower(name);
                folded += '\\';
                if (end == std::string_view::npos) break;
                rest = rest.substr(end + 1);
            }
        }
        // Duplicates are checked on the path folded with asciiToLower, so the same key cannot be
        // opened twice under other capitals; a parent created through a child such as "[R\a\b]"
        // may still get its own section later.
        if (!named_.insert(folded).second) return fail("key named twice");
        current_ = key;
        return true;
    }

    // A quoted string at line[i] (the opening quote); i ends after the closing quote.
    bool quoted(std::string_view line, size_t& i, std::string& out) {
        ++i;
        while (i < line.size()) {
            auto c = static_cast<uint8_t>(line[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            // Raw control characters are refused, so a tab must be written as \t.
            if (c < 0x20 || c == 0x7F) return fail("control character inside quotes");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++i;
                continue;
            }
            // A backslash at the end of the line falls through to "unterminated string".
            if (++i >= line.size()) break;
            switch (line[i]) {
                case '\\': out.push_back('\\'); break;
                case '"': out.push_back('"'); break;
                case 'r': out.push_back('\r'); break;
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'x': {
                    // Both digits are bounds-checked before reading; "\x4" fails, and "\xff"
                    // stores one raw byte, so bytes that are not UTF-8 can still be read.
                    int h = i + 2 < line.size() ? hexDigit(line[i + 1]) : -1;
                    int l = h >= 0 ? hexDigit(line[i + 2]) : -1;
                    if (l < 0) return fail("\\x needs two hex digits");
                    out.push_back(static_cast<char>(h * 16 + l));
                    i += 2;
                    break;
                }
                default: return fail("unknown escape");
            }
            ++i;
        }
        return fail("unterminated string");
    }

    bool value(std::string_view line) {
        if (!current_) return fail("value before the first section");
        std::string name;
        size_t i = 0;
        // "@=" names the default value, which has an empty name; i = 1 points at the '='.
        if (line.starts_with("@=")) {
            i = 1;
        } else if (line.front() == '"') {
            if (!quoted(line, i, name)) return false;
            if (i >= line.size() || line[i] != '=') return fail("expected '=' after the value name");
        } else {
            return fail("expected a section, a value or a comment");
        }
        std::string_view data = line.substr(i + 1);
        Value v;
        if (data.starts_with('"')) {
            size_t k = 0;
            std::string s;
            if (!quoted(data, k, s)) return false;
            // The string must end the line; nothing may follow its closing quote.
            if (k != data.size()) return fail("text after the closing quote");
            v.type = RegType::SZ;
            v.data.assign(s.begin(), s.end());
        } else if (data.starts_with("dword:")) {
            std::string_view digits = data.substr(6);
            // Exactly eight digits are stored as four little-endian bytes: "dword:0000012c" is
            // 300, stored as 2c 01 00 00.
            if (digits.size() != 8) return fail("dword needs eight hex digits");
            uint32_t n = 0;
            for (char c : digits) {
                int d = hexDigit(c);
                if (d < 0) return fail("dword needs eight hex digits");
                n = n * 16 + static_cast<uint32_t>(d);
            }
            v.type = RegType::DWORD;
            for (int k = 0; k < 4; ++k) v.data.push_back(static_cast<uint8_t>(n >> (8 * k)));
        } else if (data.starts_with("hex:")) {
            std::string_view bytes = data.substr(4);
            v.type = RegType::BINARY;
            // Each byte is two digits followed by a comma unless it is last: "hex:0a,ff" gives 0a
            // ff, "hex:" gives no bytes, and "0a," or "0aff" fails.
            for (size_t k = 0; k < bytes.size(); k += 3) {
                int h = hexDigit(bytes[k]);
                int l = k + 1 < bytes.size() ? hexDigit(bytes[k + 1]) : -1;
                if (h < 0 || l < 0) return fail("hex needs two-digit bytes");
                if (k + 2 < bytes.size() && bytes[k + 2] != ',') return fail("hex bytes are separated by ','");
                if (k + 2 == bytes.size() - 1) return fail("hex ends with ','");
                v.data.push_back(static_cast<uint8_t>(h * 16 + l));
            }
        } else {
            return fail("unknown value type");
        }
        // A second value with the same name under the same key is an error, not an overwrite.
        if (!current_->values.emplace(std::move(name), std::move(v)).second) return fail("value named twice");
        return true;
    }

    std::string_view text_;
    std::string_view rootName_;
    Key& root_;
    ParseError& err_;
    size_t pos_ = 0;
    size_t lineNo_ = 0;
    Key* current_ = nullptr;
    std::set<std::string> named_;  // folded paths of the sections seen
};

// Writes a blank line and then the header for each key, its values next and then its subkeys
// depth-first; path is extended for each child and cut back afterwards, so one string serves the
// whole recursion.
void writeKey(std::string& out, const Key& key, std::string& path) {
    out += "\n[";
    out += path;
    out += "]\n";
    for (const auto& [name, v] : key.values) {
        if (name.empty())
            out += '@';
        else
            out += quoteString(name);
        out += '=';
        switch (v.type) {
            case RegType::DWORD: {
                uint32_t n = 0;
                // Rebuilt little-endian from at most four bytes, with missing bytes taken as zero,
                // and always written as eight digits.
                for (size_t k = 0; k < 4 && k < v.data.size(); ++k) n |= uint32_t{v.data[k]} << (8 * k);
                out += "dword:";
                for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(n >> shift) & 0xF]);
                break;
            }
            case RegType::BINARY:
                out += "hex:";
                for (size_t k = 0; k < v.data.size(); ++k) {
                    if (k) out.push_back(',');
                    appendHexByte(out, v.data[k]);
                }
                break;
            // Every other type, SZ included, is written as a quoted string of its raw bytes, which
            // the parser reads back as SZ.
            default:
                out += quoteString(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
                break;
        }
        out += '\n';
    }
    for (const auto& [name, child] : key.subkeys) {
        size_t len = path.size();
        path += '\\';
        path += name;
        writeKey(out, *child, path);
        path.resize(len);
    }
}

}  // namespace

// Well-formed UTF-8 is copied as it is; any other byte from 0x80 up, and every control byte
// without a short escape, becomes \xHH: byte 0xFF gives "\xff" and a tab gives "\t". The output
// therefore holds no raw control characters, which quoted() requires.
std::string quoteString(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<uint8_t>(s[i]);
        if (c >= 0x80) {
            size_t n = utf8SequenceLength(s, i);
            if (n) {
                out.append(s.substr(i, n));
                i += n;
                continue;
            }
        }
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    out += "\\x";
                    appendHexByte(out, c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

bool parseHive(std::string_view text, std::string_view rootName, Key& out, ParseError& err) {
    // out is reset first; after a failure it holds whatever was built before the failing line.
    out = Key{};
    return Parser(text, rootName, out, err).run();
}

// Always writes the root's section, even when it has no values; the blank line before each header
// is skipped when the text is parsed again.
std::string writeHive(const Key& root, std::string_view rootName) {
    std::string out(kHiveHeader);
    out += '\n';
    std::string path(rootName);
    writeKey(out, root, path);
    return out;
}

}  // namespace vel::reg
