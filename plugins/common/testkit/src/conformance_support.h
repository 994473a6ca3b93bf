// Helpers shared by the conformance checks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vel/com/errorinfo.h"
#include "vel/testkit/conformance.h"

namespace vel::testkit::detail {

// "<what> failed: <HRESULT text> (<error info>)", taking the thread's error info.
std::string failure(const std::string& what, HRESULT hr);

// Appends a violation when hr fails; returns whether it succeeded.
bool expectOk(Violations& v, const std::string& what, HRESULT hr);

// Value index of every parameter of every memory: "<memory>:<name>" -> value.
std::map<std::string, int32_t> snapshotValues(IDevice* device, Violations& v);

// "name a->b, ..." of the entries that differ.
std::string differences(const std::map<std::string, int32_t>& before, const std::map<std::string, int32_t>& after);

std::vector<std::u16string> parameterNames(IDevice* device, Violations& v);

}  // namespace vel::testkit::detail
