/*
 * Runs the fault sweeps for one operation: each case gets a fresh SigworkRig, is prepared, and
 * then goes through runPair, which runs the operation with a fault armed and again clean with the
 * other data variant. runPair counts failures and records every reported success whose words the
 * instrument does not hold. The port sweep first measures one clean run's port writes and reads on
 * its own rig, then fails each of them with EIO in turn. The device sweep instead switches each
 * DSP program injection on for the faulted run and off before the clean one.
 */
#include "sigwork/testing/fault_sweep.h"

#include <cerrno>
#include <memory>

namespace sigwork::testing {

namespace {

// Without a prepare step the rig connects the left ear with PLoad; its result is ignored.
void prepare(const SweepOperation& op, SigworkRig& rig) {
    if (op.prepare)
        op.prepare(rig);
    else
        rig.device().PLoad();
}

void setUp(const SweepOperation& op, SigworkRig& rig, int variant) {
    if (op.setUp) op.setUp(rig, variant);
}

// lock first makes a status round trip, so the chip has taken every byte before holds looks at it.
bool holds(const SweepOperation& op, SigworkRig& rig, int variant) {
    auto l = rig.lock();
    return op.holds(rig, variant);
}

// The faulted run (its data set up, then the fault armed) and the clean run after it.
void runPair(const SweepOperation& op, SigworkRig& rig, const std::string& what, SweepOutcome& outcome,
             const std::function<void()>& armFault, const std::function<void()>& clearFault) {
    // runs counts pairs, not single runs. failedFirst and failedAfter count the failures of the
    // faulted run and the clean run.
    ++outcome.runs;
    setUp(op, rig, 0);
    // The fault is armed after setUp, so setUp's own port traffic is never the one that fails.
    armFault();
    const int first = op.run(rig, 0);
    if (!first) ++outcome.failedFirst;
    if (first && !holds(op, rig, 0)) outcome.falseSuccesses.push_back(op.name + ", " + what + ": success, words not there");
    clearFault();
    setUp(op, rig, 1);
    const int second = op.run(rig, 1);
    if (!second) ++outcome.failedAfter;
    if (second && !holds(op, rig, 1))
        outcome.falseSuccesses.push_back(op.name + ", clean run after " + what + ": success, words not there");
}

}  // namespace

SweepOutcome sweepPortFaults(const SweepOperation& op) {
    SweepOutcome outcome;
    {
        SigworkRig rig(op.options);
        prepare(op, rig);
        setUp(op, rig, 0);
        // The counts are differences, so the traffic of prepare and setUp stays out of the sweep.
        const int w0 = rig.faults().writes(), r0 = rig.faults().reads();
        const int ok = op.run(rig, 0);
        outcome.writes = rig.faults().writes() - w0;
        outcome.reads = rig.faults().reads() - r0;
        if (!ok)
            outcome.cleanRunProblem = "clean run failed: " + rig.device().ErrorText;
        else if (!holds(op, rig, 0))
            outcome.cleanRunProblem = "clean run did not leave its words";
    }
    for (int kind = 0; kind < 2; ++kind) {
        const int count = kind == 0 ? outcome.writes : outcome.reads;
        for (int i = 1; i <= count; ++i) {
            SigworkRig rig(op.options);
            prepare(op, rig);
            auto arm = [&] {
                if (kind == 0)
                    rig.faults().failWrite(rig.faults().writes() + i, EIO);
                else
                    rig.faults().failRead(rig.faults().reads() + i, EIO);
            };
            // Each write index and then each read index gets its own rig, so nothing from one case
            // carries into the next.
            runPair(op, rig, (kind == 0 ? "write " : "read ") + std::to_string(i), outcome, arm, [] {});
        }
    }
    return outcome;
}

SweepOutcome sweepDeviceFaults(const SweepOperation& op) {
    using Fault = lumora::DspProgram::ChecksumFault;
    struct Injection {
        const char* name;
        std::function<void(SigworkRig&, bool)> set;
    };
    // onPrograms wraps a change so that it runs under the rig's lock on the left program, and also
    // on the right one with the AVR adapter.
    auto onPrograms = [](auto change) {
        return [change](SigworkRig& rig, bool on) {
            auto l = rig.lock();
            change(rig.program(0), on);
            if (rig.options().twoEars()) change(rig.program(1), on);
        };
    };
    // Each injection is set only after prepare, so connecting is never injected, and it is
    // switched off again before the clean run.
    const Injection injections[] = {
        {"no break", [](SigworkRig& rig, bool on) { rig.injectNoBreak(on); }},
        {"wrong acknowledge", onPrograms([](lumora::DspProgram& p, bool on) { p.wrongAck = on; })},
        {"DSP checksum", onPrograms([](lumora::DspProgram& p, bool on) { p.checksumFault = on ? Fault::DspSum : Fault::None; })},
        {"EEPROM checksum",
         onPrograms([](lumora::DspProgram& p, bool on) { p.checksumFault = on ? Fault::EepromSum : Fault::None; })},
        {"both checksums",
         onPrograms([](lumora::DspProgram& p, bool on) { p.checksumFault = on ? Fault::BothSums : Fault::None; })},
        {"unfinished restricted copy", onPrograms([](lumora::DspProgram& p, bool on) { p.unfinishedCopy = on; })},
        {"dropped reply word", onPrograms([](lumora::DspProgram& p, bool on) { p.dropReplyWord = on ? 1 : 0; })},
    };
    SweepOutcome outcome;
    for (const Injection& injection : injections) {
        SigworkRig rig(op.options);
        prepare(op, rig);
        runPair(op, rig, injection.name, outcome, [&] { injection.set(rig, true); }, [&] { injection.set(rig, false); });
    }
    return outcome;
}

}  // namespace sigwork::testing
