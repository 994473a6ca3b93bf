// keel::testing::ProgrammerRig: the Keel test stack of the programmer components, without
// GoogleTest (fixtures, benchmarks and fuzz targets build on it). A temporary installation with
// Keel and one programmer component registered by vel-regsvr (the component in
// <Windows directory>/KEEL), a ManualClock as the process clock, and the simulated programming
// interface of that component, whose ears carry the chips a caller attaches.
//
//   keel::testing::ProgrammerRig rig;                      // OrvUSB over a simulated USB box
//   auto chip = std::make_shared<vel::sim::SimKc7302>();
//   rig.attach(fLeft, chip);
//   vel::ComPtr<IProgrammer2> p = rig.programmer();       // Keel.Core2 -> Programmers.Item("OrvUSB")
//   p->Open(1); ...
//
// Registration is slow: a suite makes its rig once and attaches fresh chips per case.
//
// Each programmer kind has a RigInterface: the component's module, how it reaches its simulated
// box, and the box's faults. A kind whose component is not built yet makes the constructor throw;
// its issue adds its RigInterface in src/ and its case in MakeRigInterface (programmer_rig.cpp).
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "keel/keel.h"
#include "keel/library.h"
#include "keel/programmer.h"
#include "keel/testing/keel_test_env.h"
#include "vel/clock.h"
#include "vel/sim/hipro_box.h"
#include "vel/sim/line_meter.h"
#include "vel/sim/kc7302_chips.h"
#include "vel/sim/line_target.h"
#include "vel/sim/microcard.h"
#include "vel/sim/usb_box_bus.h"

namespace keel::testing {

enum class ProgrammerKind { Usb, HiPro, Microcard };

// The component's catalog name: "OrvUSB", "OrvHiPro", "OrvMicrocard".
const char16_t* ComponentName(ProgrammerKind kind) noexcept;

// The built OrvUSB, OrvHiPro and OrvMicrocard modules and the built HIP32225 and mcard32 stand-ins.
std::filesystem::path orvUsbBuildPath();
std::filesystem::path orvHiProBuildPath();
std::filesystem::path orvMicrocardBuildPath();
std::filesystem::path hip32225BuildPath();
std::filesystem::path mcard32BuildPath();
// The built modules of the four product libraries.
std::vector<std::filesystem::path> productLibraryBuildPaths();

// The simulated programming interface behind a rig's component.
class RigInterface {
public:
    virtual ~RigInterface() = default;

    // Puts a chip at an ear (null removes it).
    virtual void attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) = 0;
    // A fresh box in place of the old one: no chips, no faults, no log, counts from 0. Programmer
    // objects made before keep the old box; those made afterwards reach the new one.
    virtual void renew() = 0;
    // Meters the box's line (null: off).
    virtual void meterLine(vel::sim::LineMeter* meter) = 0;
    // Exchanges with the box so far (packets, calls), the unit of the faults below.
    virtual int exchanges() const = 0;
    // The exchange after n more reports that the instrument was lost.
    virtual void loseInstrumentAfter(int n) = 0;
    // The exchange after n more is never answered: the box hangs until it is reset.
    virtual void hangAfter(int n) = 0;
    // Whether burn frames reach the chip with the programming voltage.
    virtual bool burnsWithVoltage() const = 0;
};

// What a simulated KC7302 of chipFor carries: its control page and a configuration identity above
// 155, with which Init passes whatever configuration field the chip holds.
struct InstrumentIdentity {
    uint32_t manId = 0;
    uint32_t libraryId = 0;
    uint32_t productId = 0;
    uint32_t serial = 1;
    uint32_t hybrid = 1;
    uint8_t configIdentity = 200;
};

class ProgrammerRig {
public:
    // anyLocation: AnyLocation = 1 (off only for tests of the installation rule).
    explicit ProgrammerRig(ProgrammerKind kind = ProgrammerKind::Usb, bool anyLocation = true);
    ~ProgrammerRig();
    ProgrammerRig(const ProgrammerRig&) = delete;
    ProgrammerRig& operator=(const ProgrammerRig&) = delete;

    ProgrammerKind kind() const noexcept { return kind_; }
    const char16_t* componentName() const noexcept { return ComponentName(kind_); }

    // Puts a chip at an ear (null removes it).
    void attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip);
    // A new programmer object through Keel.Core2's programmer catalog.
    vel::ComPtr<IProgrammer2> programmer();
    // CreateObject of the component's catalog entry in a core of progId.
    HRESULT createThroughCatalog(const char16_t* progId, IDispatch** result);
    RigInterface& box() { return *interface_; }

    // Product libraries: copies a library module into the Keel folder and registers it (returns
    // the installed path); the library of a catalog name from Keel.Core2's Libraries catalog,
    // connected to that core (throws vel::OleError when it cannot be made).
    std::filesystem::path addLibrary(const std::filesystem::path& buildPath);
    vel::ComPtr<ILibrary2> library(std::u16string_view name);
    // Registers the four product libraries (KX3_extended_mode_v1_1Cfg, KX5_extended_mode_v1_1Cfg,
    // Vel_Standard_LibraryCfg, Vel_Standard_Library) in the Keel folder.
    void registerProductLibraries();
    // A new simulated KC7302 with the identity, attached at the ear.
    std::shared_ptr<vel::sim::SimKc7302> chipFor(EarConstants ear, const InstrumentIdentity& identity);

    KeelTestEnv env;
    vel::ManualClock clock{1000};
    vel::ScopedProcessClock scopedClock{clock};
    std::filesystem::path module;  // the installed component
    // The USB kind's bus and box (null and -1 for the other kinds); renew() replaces them.
    std::shared_ptr<vel::sim::UsbBoxBus> usbBus;
    int usbBox = -1;
    // The HI-PRO kind's box (null for the other kinds); renew() replaces it.
    std::shared_ptr<vel::sim::HiProBox> hiproBox;
    // The Microcard kind's card (null for the other kinds); renew() replaces it.
    std::shared_ptr<vel::sim::Microcard> microcard;

private:
    ProgrammerKind kind_;
    std::unique_ptr<RigInterface> interface_;
};

}  // namespace keel::testing
