// sigwork::testing::SigworkRig: Sigwork end to end on a simulated instrument. Per ear a
// lumora::Chip with lumora::DspProgram (the default instrument); the chip (or the adapter that
// carries it: IsolatedAdapter, or AvrAdapter with both ears) behind a PtyPeer; a brlink.ini mapping COM1 to the pseudo-terminal;
// a port fault plan on it; a ManualClock as process clock; a temporary installation holding the
// EEPROM helper; a RecordingBr in Sigwork's chip link table; and the AlgComp objects, with the
// adapter's interface type selected (RS-232, isolated RS-232, AVR RS-232). The library itself is the built libsigwork.so
// over libbrlink.so.
//
//   sigwork::testing::SigworkRig rig;                    // gtest-free (benchmarks)
//   ASSERT_EQ(rig.device().DSPWriteEEBlock(0x1F00, 5, words), 1);
//   auto lock = rig.lock();
//   EXPECT_EQ(rig.chip().eeprom[0x1F00], words[0]);
//
// SigworkFixture is the same as a GoogleTest fixture that also checks, after each test, that
// the chips saw no protocol violation. Each test case runs in its own process: the chip link
// library's interface and the selected interface type are process-wide.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include <vel/clock.h>
#include <vel/serial/port_faults.h>

#include "brlink_ini.h"
#include "lumora/adapters.h"
#include "lumora/chip.h"
#include "lumora/dsp_program.h"
#include "lumora/pty_peer.h"
#include "sigwork/alg_comp.h"
#include "sigwork/testing/recording_br.h"

namespace vel::testing {
class TempInstallation;
}

namespace sigwork::testing {

struct RigOptions {
    enum class Adapter {
        None,      // the chip on the line, type 1
        Isolated,  // lumora::IsolatedAdapter, type 6
        Avr,       // lumora::AvrAdapter with a left and a right chip, type 7
    };
    int generation = 2;  // of every chip
    Adapter adapter = Adapter::None;
    int speedCode = 0;   // brlink.ini Comm_Speed: 0 115200, 1 57600, 2 9600 baud
    bool twoEars() const { return adapter == Adapter::Avr; }
};

class SigworkRig {
public:
    explicit SigworkRig(RigOptions options = {});
    ~SigworkRig();
    SigworkRig(const SigworkRig&) = delete;
    SigworkRig& operator=(const SigworkRig&) = delete;

    // ear 0 left, 1 right (AVR adapter only).
    sigwork::AlgComp& device(int ear = 0) { return *devices_[ear]; }
    // Replaces an ear's object (e.g. after a test swapped the DSP map); null destroys it.
    void resetDevice(int ear, std::unique_ptr<sigwork::AlgComp> device);
    lumora::Chip& chip(int ear = 0) { return *chips_[ear]; }
    lumora::DspProgram& program(int ear = 0) { return *programs_[ear]; }
    lumora::PtyPeer& peer() { return *peer_; }
    // Hold while reading or changing a chip or its program. A status round trip first (outside
    // Sigwork's table, not logged) makes sure the chips have taken every byte sent before.
    std::unique_lock<std::mutex> lock();
    // count EEPROM words of an ear's chip from address, and whether its DSP runs (each locks).
    std::vector<uint16_t> eeprom(uint16_t address, size_t count, int ear = 0);
    bool running(int ear = 0);
    vel::PortFaultPlan& faults() { return *faults_; }
    const vel::testing::TempInstallation& installation() const { return *installation_; }
    brlink::testing::BrlinkIni& ini() { return *ini_; }
    const RigOptions& options() const { return options_; }
    // The DSP programs' routines stop short of their break, and the break wait gives up at once.
    void injectNoBreak(bool on = true);

    vel::ManualClock clock;
    RecordingBr br;

private:
    RigOptions options_;
    vel::ScopedProcessClock scopedClock_;
    std::unique_ptr<lumora::Chip> chips_[2];
    std::unique_ptr<lumora::DspProgram> programs_[2];
    std::shared_ptr<vel::ModemLines> lines_;
    std::unique_ptr<lumora::PtyPeer> peer_;
    std::unique_ptr<brlink::testing::BrlinkIni> ini_;
    std::shared_ptr<vel::PortFaultPlan> faults_;
    std::unique_ptr<vel::testing::TempInstallation> installation_;
    std::unique_ptr<sigwork::AlgComp> devices_[2];
};

class SigworkFixture : public ::testing::Test, public SigworkRig {
protected:
    explicit SigworkFixture(RigOptions options = {}) : SigworkRig(options) {}
    void TearDown() override;
};

// Reads the stand-in EEPROM helper of the source tree.
std::string helperFileText();

}  // namespace sigwork::testing
