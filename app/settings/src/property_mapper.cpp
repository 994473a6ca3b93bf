/*
 * Applies a script of "path=value" lines to properties of the components owned by the mapper's
 * owner, through the reflection data registered for each class. setScript() runs a script at once,
 * while LoadScript() only reads one from an INI section and leaves Execute() to the caller. Each
 * line resolves its path, converts the value by property kind and sets it. The first failing line
 * ends the run with a ScriptError that gives its zero-based index and path.
 */
#include "vel/settings/property_mapper.h"

#include <system_error>

#include "vel/ini.h"
#include "vel/text/number.h"
#include "vel/text/strings.h"

namespace vel::settings {

using namespace components;

namespace {
// Decimal digits with an optional "-", within 32 bits.
bool decimalInteger(std::string_view s, int32_t& out) {
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.remove_prefix(1);
    // Ten characters is the most digits a 32-bit value needs, so the 64-bit sum cannot overflow:
    // "-2147483648" still fits, while "2147483648" is refused by the range check.
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}
}  // namespace

TPropertyMapper::TPropertyMapper(Component* owner) : Component(owner) {}

void TPropertyMapper::setScript(const std::vector<std::string>& lines) {
    script_.setLines(lines);
    Execute();
}

void TPropertyMapper::LoadScript(std::string_view section) {
    script_.clear();
    // The script is cleared first, so an empty file name or a missing file leaves it empty rather
    // than keeping the old lines.
    if (iniFileName_.empty()) return;
    std::error_code ec;
    IniFile ini(iniFileName_);
    if (!ini.exists()) return;
    script_.setLines(ini.readSectionValues(section));
}

void TPropertyMapper::Execute() {
    Component* target = owner();
    if (!target) return;
    // auto drops the reference, so the loop runs over a copy of the lines.
    const auto lines = script_.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Index i also counts blank and ";" lines, so error messages give the position in the
        // script as written.
        if (line.empty() || line[0] == ';') continue;
        size_t eq = line.find('=');
        // A line without "=" has an empty path and its whole text as value.
        std::string path = eq == std::string::npos ? std::string() : Trim(std::string_view(line).substr(0, eq));
        std::string value = Trim(eq == std::string::npos ? std::string_view(line) : std::string_view(line).substr(eq + 1));
        if (!suffix_.empty()) {
            size_t dot = path.find('.');
            // With suffix "_R", "Label1.Caption" becomes "Label1_R.Caption"; a path with no dot
            // gets the suffix at its end.
            path.insert(dot == std::string::npos ? path.size() : dot, suffix_);
        }
        if (value.size() > 1 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
        // Only a lowercase \n becomes CR LF; searching again from p + 2 skips the two characters
        // just inserted.
        for (size_t p = value.find("\\n"); p != std::string::npos; p = value.find("\\n", p + 2)) value.replace(p, 2, "\r\n");
        try {
            // resolve: owned components first, then object properties and component references
            ReflectedObject* obj = target;
            std::string rest = path;
            Component* comp = target;
            // Owned components are tried first; the walk stops at the first segment that names no
            // owned component, and the rest is read as properties.
            for (size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.')) {
                Component* next = comp->findComponent(rest.substr(0, dot));
                if (!next) break;
                comp = next;
                obj = next;
                rest = rest.substr(dot + 1);
            }
            for (size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.')) {
                const PropInfo* p = obj->classInfo().findProperty(rest.substr(0, dot));
                if (!p || (p->kind != PropKind::Object && p->kind != PropKind::Reference))
                    throw PropertyError("Objekt nicht vorhanden:\r\n" + rest.substr(0, dot));
                obj = p->get(*obj).object;
                if (!obj) throw PropertyError("Objekt nicht vorhanden:\r\n" + rest.substr(0, dot));
                rest = rest.substr(dot + 1);
            }
            const PropInfo* prop = obj->classInfo().findProperty(rest);
            if (!prop) throw PropertyError("Objekt nicht vorhanden:\r\n" + rest);
            switch (prop->kind) {
            case PropKind::Integer: {
                int32_t v = 0;
                std::optional<int32_t> id;
                // Tried in order: signed decimal, "#" followed by hex digits, then cursor, colour
                // and charset names. A value matching none of these leaves the property unchanged,
                // with no error.
                if (decimalInteger(value, v))
                    id = v;
                else if (!value.empty() && value[0] == '#' && value.size() > 1 &&
                         value.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos &&
                         TryStrToInt("$" + value.substr(1), v))
                    id = v;
                else if (auto c = cursorIdents().find(value))
                    id = c;
                else if (auto k = colorIdents().find(value))
                    id = k;
                else if (auto s = charsetIdents().find(value))
                    id = s;
                if (id) prop->set(*obj, Value::of(*id));
                break;
            }
            case PropKind::Object: {
                // Only string-list objects take text; other object properties ignore the value.
                if (auto* strings = dynamic_cast<TStrings*>(prop->get(*obj).object)) strings->setText(value);
                break;
            }
            case PropKind::Reference:
            case PropKind::Event: throw PropertyError("property " + prop->name + " cannot be set from text");
            default: prop->set(*obj, prop->fromText(value)); break;
            }
        } catch (const std::exception&) {
            // Any std::exception, including the PropertyErrors above, becomes a ScriptError and
            // stops the run; earlier lines stay applied.
            throw ScriptError("Scriptfehler in Zeile " + std::to_string(i) + "\r\n" + path);
        }
    }
}

void registerSettingsClasses() {
    VEL_CLASS(TPropertyMapper, Component)
        .prop("IniFileName", &TPropertyMapper::iniFileName, &TPropertyMapper::setIniFileName)
        .object("Script", [](TPropertyMapper& m) { return &m.script(); });
    VEL_CLASS(TVel_Mapper, TPropertyMapper);
}

}  // namespace vel::settings
