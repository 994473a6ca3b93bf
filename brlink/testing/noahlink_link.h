// brlink::testing::NoahlinkLink: the chip link library's NOAHlink set-up for one test. A temporary
// installation with the NOAHlink stand-in server registered by vel-regsvr (where BrInitCom(8)
// creates its objects), a simulated NOAHlink installed for it with a Lumora chip on each channel,
// and a ManualClock as the process clock.
//
//   brlink::testing::NoahlinkLink link;       // generation-2 chips on both channels
//   br.BrInitCom(8); br.BrLogin();             // reaches link.left (ear 0)
//   link.noahlink.failCall("SetSpeed", E_FAIL, 1);
#pragma once

#include <filesystem>

#include "lumora/chip.h"
#include "vel/clock.h"
#include "vel/sim/noahlink.h"
#include "vel/testing/temp_installation.h"

namespace brlink::testing {

// The built stand-in server.
std::filesystem::path noahlinkModuleBuildPath();

class NoahlinkLink {
public:
    // generation: of both chips; registered: whether the server is installed and registered.
    explicit NoahlinkLink(int generation = 2, bool registered = true);
    ~NoahlinkLink();
    NoahlinkLink(const NoahlinkLink&) = delete;
    NoahlinkLink& operator=(const NoahlinkLink&) = delete;

    vel::testing::TempInstallation installation;
    vel::ManualClock clock{1000};
    vel::ScopedProcessClock scopedClock{clock};
    vel::sim::Noahlink noahlink;
    lumora::Chip left;
    lumora::Chip right;
};

}  // namespace brlink::testing
