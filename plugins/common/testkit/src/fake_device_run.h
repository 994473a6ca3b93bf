// FakeDevice::run: logs the call, runs its entry hook and injected failure, then the body, all
// inside the COM boundary.
#pragma once

#include "vel/com/errorinfo.h"
#include "vel/testkit/fake_plugin.h"

namespace vel::testkit {

template <class F>
HRESULT FakeDevice::run(const char* method, const std::string& arguments, F&& body) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), method, arguments);
        return body();
    });
}

}  // namespace vel::testkit
