// brlink::testing::HiProLink: the chip link library's HI-PRO set-up for one test. A temporary
// program folder holding the HIP32225 stand-in (where BrInitCom(2) finds it), a simulated HI-PRO
// box installed for the stand-in with a Lumora device on each side (behind a LineUart), and a
// ManualClock as the process clock.
//
//   brlink::testing::HiProLink link;          // generation-2 chips on both sides
//   br.BrInitCom(2); br.BrLogin();             // reaches link.left (ear 0)
//   link.box.setFirmwareVersion("2.19");
#pragma once

#include <filesystem>
#include <memory>

#include "lumora/chip.h"
#include "lumora/line_uart.h"
#include "vel/clock.h"
#include "vel/sim/hipro_box.h"
#include "vel/testing/temp_installation.h"

namespace brlink::testing {

// The built stand-in and the test build that lacks SetOutputVoltage.
std::filesystem::path hip32225BuildPath();
std::filesystem::path hip32225WithoutSetOutputVoltagePath();

class HiProLink {
public:
    // generation: of both chips; withDriver: whether the stand-in is in the program folder.
    explicit HiProLink(int generation = 2, bool withDriver = true);
    ~HiProLink();
    HiProLink(const HiProLink&) = delete;
    HiProLink& operator=(const HiProLink&) = delete;

    // The device on a side (0 left, 1 right) in place of its chip (null: nothing there).
    void attach(int side, lumora::Device* device);
    // Puts a driver file in the program folder as HIP32225.so (null removes it).
    void installDriver(const std::filesystem::path* buildPath);
    lumora::LineUart& line(int side) { return *lines_[side]; }

    vel::testing::TempInstallation installation;
    vel::ManualClock clock{1000};
    vel::ScopedProcessClock scopedClock{clock};
    vel::sim::HiProBox box;
    lumora::Chip left;
    lumora::Chip right;

private:
    std::shared_ptr<lumora::LineUart> lines_[2];
};

}  // namespace brlink::testing
