// keel::testing::KeelProgrammerFixture: a temporary installation with the Keel and OrvUSB
// modules registered by vel-regsvr (OrvUSB in <Windows directory>/KEEL), a ManualClock as the
// process clock, and one simulated USB box (second generation, identity 0x4B31, number 1)
// whose ears carry the chips a test attaches.
//
//   class MyTest : public keel::testing::KeelProgrammerFixture {};
//   TEST_F(MyTest, X) {
//       auto chip = std::make_shared<vel::sim::SimKc7302>();
//       attach(fLeft, chip);
//       vel::ComPtr<IProgrammer2> p = programmer();   // Keel.Core2 -> Programmers.Item("OrvUSB")
//       p->Open(1); ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "keel/orvusb.h"
#include "keel/testing/keel_test_env.h"
#include "vel/clock.h"
#include "vel/sim/line_target.h"
#include "vel/sim/usb_box_bus.h"

namespace keel::testing {

// The built OrvUSB module.
std::filesystem::path orvUsbBuildPath();

class KeelProgrammerFixture : public ::testing::Test {
protected:
    // anyLocation: AnyLocation = 1 (off only for tests of the installation rule).
    explicit KeelProgrammerFixture(bool anyLocation = true);
    ~KeelProgrammerFixture() override;

    // Puts a chip at an ear of the box (null removes it).
    void attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip);
    // A new OrvUSB programmer through Keel.Core2's programmer catalog.
    vel::ComPtr<IProgrammer2> programmer();
    // CreateObject of the catalog entry "OrvUSB" of a core of progId.
    HRESULT createThroughCatalog(const char16_t* progId, IDispatch** result);

    KeelTestEnv env;
    std::filesystem::path orvusbModule;  // the installed module
    vel::ManualClock clock{1000};
    vel::ScopedProcessClock scopedClock{clock};
    std::shared_ptr<vel::sim::UsbBoxBus> bus = std::make_shared<vel::sim::UsbBoxBus>();
    int box = -1;
};

}  // namespace keel::testing
