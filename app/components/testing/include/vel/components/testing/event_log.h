// EventLog: records the events components fire (their handler names must be set), in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vel/components/component.h"

namespace vel::components::testing {

class EventLog {
public:
    EventLog() {
        Component::setEventResolver([this](Component&, std::string_view handler, std::vector<Value>& args) {
            entries.emplace_back(handler);
            lastArgs = args;
            return true;
        });
    }
    ~EventLog() { Component::setEventResolver(nullptr); }
    std::vector<std::string> entries;
    std::vector<Value> lastArgs;
};

}  // namespace vel::components::testing
