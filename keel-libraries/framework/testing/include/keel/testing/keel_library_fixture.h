// keel::testing::KeelLibraryFixture: the Keel test stack (a ProgrammerRig with OrvUSB over a
// simulated USB box and a ManualClock) with the KeelTestLibrary module registered in the Keel
// folder.
//
//   class MyTest : public keel::testing::KeelLibraryFixture {};
//   TEST_F(MyTest, X) {
//       auto chip = rig.chipFor(fLeft, {.manId = 110, .libraryId = 201});
//       vel::ComPtr<ILibrary2> lib = rig.library(u"KeelTestLibrary");
//       vel::ComPtr<IProgrammer2> p = rig.programmer();
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "keel/testing/programmer_rig.h"

namespace keel::testing {

// The built KeelTestLibrary module.
std::filesystem::path testLibraryBuildPath();

class KeelLibraryFixture : public ::testing::Test {
protected:
    KeelLibraryFixture();

    ProgrammerRig rig;
    vel::ManualClock& clock = rig.clock;
    std::filesystem::path testLibrary;  // the installed module
};

}  // namespace keel::testing
