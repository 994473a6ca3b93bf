/*
 * Splits and edits "name=value" texts. Lines and list items are views into the caller's text, so
 * that text must outlive them. Lookups take the first line whose name matches ignoring ASCII case,
 * and edits rebuild the whole text with CR LF breaks.
 */
#include "vel/prescriptions/name_value.h"

#include "vel/text/number.h"
#include "vel/text/utf.h"

namespace vel::prescriptions {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
        // CR LF counts as one break and so does a lone CR or LF. A final break adds no empty line,
        // so "a\r\n\r\nb\n" gives "a", "" and "b".
        if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    }
    return lines;
}

std::vector<std::string_view> splitList(std::string_view text) {
    std::vector<std::string_view> items;
    if (text.empty()) return items;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find(',', pos);
        // Empty items are kept: "1,,2," gives "1", "", "2" and "".
        items.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) return items;
        pos = end + 1;
    }
}

std::optional<std::string_view> lineValue(std::string_view text, std::string_view name) {
    for (std::string_view line : splitLines(text)) {
        const size_t eq = line.find('=');
        // The value is everything after the first "=", so it may itself hold "=".
        if (eq != std::string_view::npos && asciiIEquals(line.substr(0, eq), name)) return line.substr(eq + 1);
    }
    return std::nullopt;
}

std::string withLineValue(std::string_view text, std::string_view name, std::string_view value) {
    std::vector<std::string> lines;
    bool replaced = false;
    for (std::string_view line : splitLines(text)) {
        const size_t eq = line.find('=');
        if (!replaced && eq != std::string_view::npos && asciiIEquals(line.substr(0, eq), name)) {
            // The new line uses the name as passed, not as it stood in the text; later lines with
            // the same name are kept unchanged.
            lines.push_back(std::string(name) + "=" + std::string(value));
            replaced = true;
        } else {
            lines.emplace_back(line);
        }
    }
    // Every break becomes CR LF and a final break is dropped, even when the name was found.
    if (!replaced) lines.push_back(std::string(name) + "=" + std::string(value));
    return joinLines(lines);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

int32_t lineInteger(std::string_view text, std::string_view name, int32_t fallback) {
    const auto value = lineValue(text, name);
    int32_t v = 0;
    // e.g. "age=x", or no "age" line at all, gives the fallback.
    return value && TryStrToInt(*value, v) ? v : fallback;
}

}  // namespace vel::prescriptions
