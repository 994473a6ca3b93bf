/*
 * Wires a HI-PRO test set-up: each chip is wrapped in a LineUart and attached to the simulated box
 * as side 0 or 1. The box is installed globally for the object's lifetime. When asked, the built
 * driver is first copied into the installation folder.
 */
#include "hipro_link.h"

namespace brlink::testing {

// These paths are fixed at build time by macros.
std::filesystem::path hip32225BuildPath() { return HIP32225_PATH; }
std::filesystem::path hip32225WithoutSetOutputVoltagePath() { return HIP32225_PARTIAL_PATH; }

HiProLink::HiProLink(int generation, bool withDriver) : left(generation), right(generation) {
    if (withDriver) {
        const std::filesystem::path driver = hip32225BuildPath();
        installDriver(&driver);
    }
    attach(0, &left);
    attach(1, &right);
    vel::sim::HiProBox::install(&box);
}

HiProLink::~HiProLink() { vel::sim::HiProBox::install(nullptr); }

void HiProLink::attach(int side, lumora::Device* device) {
    // The line is kept in lines_ so line(side) can reach it. A null device detaches the side.
    lines_[side] = device ? std::make_shared<lumora::LineUart>(*device) : nullptr;
    box.attach(side, lines_[side]);
}

void HiProLink::installDriver(const std::filesystem::path* buildPath) {
    const std::filesystem::path installed = installation.path() / "HIP32225.so";
    std::error_code ec;
    // Any installed driver is removed first, ignoring errors, so a null path leaves no driver.
    std::filesystem::remove(installed, ec);
    if (!buildPath) return;
    const std::filesystem::path copied = installation.copyModule(*buildPath, "");
    // copyModule may pick its own file name, and the rename makes it HIP32225.so.
    if (copied != installed) std::filesystem::rename(copied, installed);
}

}  // namespace brlink::testing
