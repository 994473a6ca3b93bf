// A plug-in ("Vel800") with one device object per side (0 right, 1 left), parameters (by object
// and by name, values and names) and memory pages from the FakeScenario's device of that side,
// and compression, saturation and memory dumps under the test's control.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vel/host/testing/stub_device.h"
#include "vel/module/com_object.h"
#include "vel/testkit/fake_plugin.h"
#include "vel/testkit/register_fake_plugin.h"

namespace vel::host::testing {

struct TableDeviceState {
    std::shared_ptr<testkit::FakeScenario> scenario = std::make_shared<testkit::FakeScenario>();
    std::function<double(int channel)> compression = [](int) { return 1.0; };
    bool saturated = false;
    double maxCompressionLimit = 3;
    struct Side {
        std::u16string memoryDump;
        std::vector<std::u16string> writtenDumps;
        bool failGetMemoryDump = false;
        bool failSetMemoryDump = false;
        bool failSetMemoryPage = false;
    };
    std::array<Side, 2> sides = [] {
        std::array<Side, 2> s;
        s[0].memoryDump = u"line1\nline2\r\nline3";
        s[1].memoryDump = u"left one\rleft two\n";
        return s;
    }();
};

// Registers the plug-in class in-process (and in the category) while it lives.
class TableDeviceRegistration {
public:
    explicit TableDeviceRegistration(std::shared_ptr<TableDeviceState> state);
    ~TableDeviceRegistration();
    TableDeviceRegistration(const TableDeviceRegistration&) = delete;
    TableDeviceRegistration& operator=(const TableDeviceRegistration&) = delete;

private:
    DWORD cookie_ = 0;
};

inline constexpr CLSID CLSID_TableDevicePlugin = vel::guid("{0FACE800-0000-4000-8000-000000000800}");

}  // namespace vel::host::testing
