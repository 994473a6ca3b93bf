/*
 * Builds and tears down the simulated instrument behind Sigwork. The constructor puts the chips
 * and their DSP programs behind one pseudo-terminal, through an adapter that also supplies modem
 * lines when one is chosen. It points brlink.ini's COM1 there with a fault plan attached, writes
 * the EEPROM helper into a temporary installation, then creates the AlgComp objects. Tests read
 * chip state under lock, which first makes a status round trip so that every byte already sent has
 * arrived.
 */
#include "sigwork/testing/sigwork_rig.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <vel/serial/modem_lines.h>
#include <vel/testing/temp_installation.h>

#include "brlink_ini.h"

namespace sigwork::testing {

std::string helperFileText() {
    std::ifstream in(SIGWORK_HELPER_PATH, std::ios::binary);
    // A missing helper file throws, so no rig is built without it.
    if (!in) throw std::runtime_error("cannot read " SIGWORK_HELPER_PATH);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

SigworkRig::SigworkRig(RigOptions options) : options_(options), scopedClock_(clock) {
    using Adapter = RigOptions::Adapter;
    // Only the AVR adapter has a right ear; otherwise chips_[1], programs_[1] and devices_[1] stay
    // null.
    const int ears = options_.twoEars() ? 2 : 1;
    for (int ear = 0; ear < ears; ++ear) {
        chips_[ear] = std::make_unique<lumora::Chip>(options_.generation);
        programs_[ear] = std::make_unique<lumora::DspProgram>(*chips_[ear]);
    }
    int type = kRs232;
    lumora::Device* line = chips_[0].get();
    faults_ = std::make_shared<vel::PortFaultPlan>();
    if (options_.adapter == Adapter::Avr) {
        auto avr = std::make_shared<lumora::AvrAdapter>(*chips_[0], *chips_[1]);
        avr->followWrites(faults_);
        line = avr.get();
        lines_ = avr;
        type = kAvrRs232;
    } else if (options_.adapter == Adapter::Isolated) {
        auto isolated = std::make_shared<lumora::IsolatedAdapter>(*chips_[0]);
        line = isolated.get();
        lines_ = isolated;
        type = kIsolatedRs232;
    }
    peer_ = std::make_unique<lumora::PtyPeer>(*line);
    if (lines_) vel::attachModemLines(peer_->slavePath(), lines_);
    ini_ = std::make_unique<brlink::testing::BrlinkIni>();
    ini_->setPort(1, options_.speedCode, peer_->slavePath());
    vel::attachPortFaults(peer_->slavePath(), faults_);
    installation_ = std::make_unique<vel::testing::TempInstallation>();
    installation_->writeFile("EEhelper_LM2.o", helperFileText());
    for (int ear = 0; ear < ears; ++ear) devices_[ear] = std::make_unique<sigwork::AlgComp>(ear);
    // Only the left object selects the interface type.
    devices_[0]->SelectHardware(type);
    // Construction made calls of its own; clearing them lets a test's log start empty.
    br.clear();
}

std::unique_lock<std::mutex> SigworkRig::lock() {
    int stopped = 0;
    ::BrIsStopped(&stopped);
    return peer_->lock();
}

SigworkRig::~SigworkRig() {
    // The right side first: the left one closes the shared interface.
    devices_[1].reset();
    devices_[0].reset();
    // The installation goes and the fault plan and modem lines are detached from the pty path. The
    // remaining members then go in reverse declaration order, ending with the chips and the
    // process clock.
    installation_.reset();
    vel::detachPortFaults(peer_->slavePath());
    if (lines_) vel::detachModemLines(peer_->slavePath());
}

std::vector<uint16_t> SigworkRig::eeprom(uint16_t address, size_t count, int ear) {
    auto l = lock();
    const auto& ee = chip(ear).eeprom;
    // There is no bounds check: address plus count must lie within the chip's EEPROM.
    return std::vector<uint16_t>(ee.begin() + address, ee.begin() + address + count);
}

bool SigworkRig::running(int ear) {
    auto l = lock();
    return chip(ear).running;
}

void SigworkRig::resetDevice(int ear, std::unique_ptr<sigwork::AlgComp> device) { devices_[ear] = std::move(device); }

void SigworkRig::injectNoBreak(bool on) {
    {
        auto l = lock();
        // Both program slots are checked because the right one exists only with the AVR adapter.
        // The break wait is changed only after the lock is released.
        for (auto& program : programs_)
            if (program) program->noBreak = on;
    }
    br.noBreakAtOnce(on);
}

void SigworkFixture::TearDown() {
    auto l = lock();
    // The message after EXPECT_TRUE is built only when the check fails, so front() is read only
    // when violations is not empty.
    for (int ear = 0; ear < (options().twoEars() ? 2 : 1); ++ear)
        EXPECT_TRUE(chip(ear).violations.empty()) << "ear " << ear << ": " << chip(ear).violations.front();
}

}  // namespace sigwork::testing
