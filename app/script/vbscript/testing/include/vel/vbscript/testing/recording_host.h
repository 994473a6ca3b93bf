// RecordingObject: a host object that accepts every member and records each use, for the
// interpreter's tests and its fuzz target.
//
//   auto host = std::make_shared<vbs::testing::RecordingHost>();
//   engine.setHost(host);        // the script sees one object: Host
//   engine.addCode(u"Host.Show 1, \"a\"", "t.bas");
//   host->root->log              // {"Show(1,a)"}
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vel/vbscript/host_object.h"

namespace vel::vbs::testing {

// Members:
//   any name assigned (Let or Set) keeps its value and reads it back;
//   Child      a new object below this one (TypeName "RecordingObject");
//   Double(x)  writes 2 * x back into a variable argument;
//   Fail       throws a std::runtime_error ("host failure");
//   Raise(n)   throws ScriptError n;
//   Missing    is not a member (438);
//   ""         (default member) the value of Value;
//   any other  is recorded as "Name(arg,arg)" and returns the number of arguments.
// For Each walks the values assigned so far, in name order.
class RecordingObject : public HostObject {
public:
    std::u16string typeName() const override { return u"RecordingObject"; }
    std::optional<Variant> invoke(std::u16string_view name, Invoke kind, std::vector<Argument>& args,
                                  const Variant* value) override;
    std::optional<std::vector<Variant>> elements() override;

    std::vector<std::string> log;
    std::map<std::u16string, Variant> values;  // by lower-case name
    std::vector<std::shared_ptr<RecordingObject>> children;
};

// The global scope: the name Host is the root object; other names are not the host's.
class RecordingHost : public HostObject {
public:
    std::u16string typeName() const override { return u"RecordingHost"; }
    std::optional<Variant> invoke(std::u16string_view name, Invoke kind, std::vector<Argument>& args,
                                  const Variant* value) override;

    std::shared_ptr<RecordingObject> root = std::make_shared<RecordingObject>();
};

}  // namespace vel::vbs::testing
