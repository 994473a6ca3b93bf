/*
 * Implements the recording test objects. RecordingObject::invoke lower-cases the member name, then
 * either stores a copy of an assigned value, acts on one of a few fixed names, returns a stored
 * value read without arguments, or logs the call and returns its argument count as a Long.
 * elements() hands the stored values to For Each in key order. RecordingHost answers only the name
 * Host, giving the shared root object.
 */
#include "vel/vbscript/testing/recording_host.h"

#include <stdexcept>

#include "vel/text/utf.h"
#include "vel/vbscript/error.h"

namespace vel::vbs::testing {

namespace {

// Lowers only A to Z, so only ASCII letters compare case-insensitively as keys.
std::u16string lower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return r;
}

// Renders a value for the log; objects, arrays and Null get placeholders, and a ScriptError from
// toString becomes "<?>".
std::string text(const Variant& v) {
    try {
        if (v.isObject()) return "<" + toUtf8(typeName(v)) + ">";
        if (v.isArray()) return "<array>";
        if (v.isNull()) return "<null>";
        return toUtf8(v.toString());
    } catch (const ScriptError&) {
        return "<?>";
    }
}

}  // namespace

std::optional<Variant> RecordingObject::invoke(std::u16string_view name, Invoke kind, std::vector<Argument>& args,
                                               const Variant* value) {
    const std::u16string key = lower(name);
    if (kind == Invoke::Let || kind == Invoke::Set) {
        // Stores a copy, so later changes the script makes to an assigned array do not reach the
        // stored value. An empty name stores the default member under "value".
        values[key.empty() ? u"value" : key] = value->copy();
        log.push_back("Let " + toUtf8(name) + "=" + text(*value));
        return Variant();
    }
    // nullopt means no such member; the tests expect error 438 for it.
    if (key == u"missing") return std::nullopt;
    if (key == u"fail") throw std::runtime_error("host failure");
    if (key == u"raise") throw ScriptError::of(args.empty() ? 5 : args[0].value.toLong());
    if (key == u"child") {
        children.push_back(std::make_shared<RecordingObject>());
        return Variant::object(children.back());
    }
    if (key == u"double") {
        for (Argument& a : args) {
            a.value = Variant::dbl(a.value.toDouble() * 2);
            a.written = true;
        }
        return Variant();
    }
    const std::u16string stored = key.empty() ? u"value" : key;
    // A stored name is returned only when there are no arguments; with arguments the call is
    // logged like any other.
    if (auto it = values.find(stored); it != values.end() && args.empty()) return it->second;
    std::string entry = toUtf8(name) + "(";
    for (size_t i = 0; i < args.size(); ++i) entry += (i ? "," : "") + text(args[i].value);
    log.push_back(entry + ")");
    return Variant::lng(static_cast<int32_t>(args.size()));
}

std::optional<std::vector<Variant>> RecordingObject::elements() {
    std::vector<Variant> out;
    for (const auto& [k, v] : values) out.push_back(v);
    return out;
}

std::optional<Variant> RecordingHost::invoke(std::u16string_view name, Invoke kind, std::vector<Argument>& args,
                                             const Variant*) {
    // Any other name gives nullopt. Assigning to Host raises 501, and passing arguments to it
    // raises 450.
    if (lower(name) != u"host") return std::nullopt;
    if (kind == Invoke::Let || kind == Invoke::Set) throw ScriptError::of(501, "Host");
    if (!args.empty()) throw ScriptError::of(450, "Host");
    return Variant::object(root);
}

}  // namespace vel::vbs::testing
