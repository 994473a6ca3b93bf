// The simulated programming interface of each programmer kind the rig can drive.
#pragma once

#include <memory>

#include "keel/testing/programmer_rig.h"

namespace keel::testing {

// OrvUSB over a vel::sim::UsbBoxBus with one second-generation box (identity 0x4B31, number 1).
std::unique_ptr<RigInterface> MakeUsbRigInterface(ProgrammerRig& rig);
// OrvHiPro over a vel::sim::HiProBox through the HIP32225 stand-in in the program folder.
std::unique_ptr<RigInterface> MakeHiProRigInterface(ProgrammerRig& rig);
// OrvMicrocard over a vel::sim::Microcard through the mcard32 stand-in in the program folder and
// in KEEL/.
std::unique_ptr<RigInterface> MakeMicrocardRigInterface(ProgrammerRig& rig);

}  // namespace keel::testing
