// keel::testing::KeelProgrammerFixture: a GoogleTest fixture around a ProgrammerRig (see
// programmer_rig.h): Keel and one programmer component registered (OrvUSB by default), a
// ManualClock as the process clock, and the component's simulated box whose ears carry the
// chips a test attaches.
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

#include "keel/testing/programmer_rig.h"

namespace keel::testing {

class KeelProgrammerFixture : public ::testing::Test {
protected:
    // anyLocation: AnyLocation = 1 (off only for tests of the installation rule).
    explicit KeelProgrammerFixture(bool anyLocation = true, ProgrammerKind kind = ProgrammerKind::Usb);
    ~KeelProgrammerFixture() override;

    // Puts a chip at an ear of the box (null removes it).
    void attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) { rig.attach(ear, std::move(chip)); }
    // A new programmer object through Keel.Core2's programmer catalog.
    vel::ComPtr<IProgrammer2> programmer() { return rig.programmer(); }
    // CreateObject of the component's catalog entry in a core of progId.
    HRESULT createThroughCatalog(const char16_t* progId, IDispatch** result) {
        return rig.createThroughCatalog(progId, result);
    }

    ProgrammerRig rig;
    KeelTestEnv& env = rig.env;
    vel::ManualClock& clock = rig.clock;
    const std::filesystem::path& orvusbModule = rig.module;  // the installed component
    std::shared_ptr<vel::sim::UsbBoxBus>& bus = rig.usbBus;
    int& box = rig.usbBox;
};

}  // namespace keel::testing
