// Fault sweeps over one Sigwork operation: a clean run counts the port writes and reads the
// operation makes; then, for each of them in turn, a fresh rig runs the operation with that
// write or read failing (errno, nothing transferred), and afterwards once more without faults
// and with other data. The device-side sweep does the same with each injection of the DSP
// program. No run may report success unless the instrument then holds what it should.
//
//   sigwork::testing::SweepOperation op;
//   op.name = "serial number";
//   op.run = [](SigworkRig& rig, int variant) { ... return rig.device().DSPWriteEEBlock(...); };
//   op.holds = [](SigworkRig& rig, int variant) { return rig.chip().eeprom[0x1F00] == ...; };
//   auto outcome = sigwork::testing::sweepPortFaults(op);
//   EXPECT_TRUE(outcome.falseSuccesses.empty());
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sigwork/testing/sigwork_rig.h"

namespace sigwork::testing {

struct SweepOperation {
    std::string name;
    // Runs before the counted part on every rig (default: connects the left ear with PLoad).
    std::function<void(SigworkRig&)> prepare;
    // Puts the data of a variant into the instrument before its run (optional, not counted).
    std::function<void(SigworkRig&, int variant)> setUp;
    // The operation with data variant 0 (the faulted run) or 1 (the clean run after it).
    std::function<int(SigworkRig&, int variant)> run;
    // Whether the instrument holds what a successful run of that variant leaves; called with
    // the rig's lock held.
    std::function<bool(SigworkRig&, int variant)> holds;
    RigOptions options;
};

struct SweepOutcome {
    int writes = 0;    // port writes of the clean run
    int reads = 0;     // port reads of the clean run
    int runs = 0;      // operations run with a fault or an injection
    int failedFirst = 0;   // of those, how many reported failure
    int failedAfter = 0;   // clean runs after a fault that still failed
    std::vector<std::string> falseSuccesses;
    std::string cleanRunProblem;  // the clean run failed or did not leave its words
};

SweepOutcome sweepPortFaults(const SweepOperation& op);
SweepOutcome sweepDeviceFaults(const SweepOperation& op);

}  // namespace sigwork::testing
