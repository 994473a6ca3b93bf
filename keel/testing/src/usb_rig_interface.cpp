/*
 * Drives OrvUSB over a simulated USB bus: the constructor points the component's Bus registry
 * value at the simulated bus module, installs a fresh bus with one box, and then registers OrvUSB
 * in KEEL. Attaching, metering and the faults all address that box through its index in
 * rig_.usbBox.
 */
#include <stdexcept>
#include <vector>

#include "src/rig_interfaces.h"
#include "vel/registry.h"

namespace keel::testing {

std::filesystem::path orvUsbBuildPath() { return ORVUSB_MODULE_PATH; }

namespace {

class UsbRigInterface final : public RigInterface {
public:
    // Throws before anything is installed when the registry value cannot be written.
    explicit UsbRigInterface(ProgrammerRig& rig) : rig_(rig) {
        vel::RegKey key;
        if (vel::RegKey::create(vel::RegRoot::HKLM, "Software\\Orvex\\OrvUSB", key) != ERROR_SUCCESS ||
            key.setString("Bus", VEL_SIM_USBBOX_PATH) != ERROR_SUCCESS)
            throw std::runtime_error("cannot select the simulated bus");
        renew();
        rig_.module = rig_.env.installation().addModule(orvUsbBuildPath(), "KEEL");
    }
    ~UsbRigInterface() override { vel::sim::UsbBoxBus::install(nullptr); }

    void attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) override {
        // The box's side 1 is the right ear, side 0 the left.
        rig_.usbBus->attach(rig_.usbBox, ear == fRight ? 1 : 0, std::move(chip));
    }
    // Each renewal adds one bus to retired_, which is released only with the interface.
    void renew() override {
        // Programmer objects may still hold devices of the old bus: it stays alive with the rig.
        if (rig_.usbBus) retired_.push_back(rig_.usbBus);
        auto bus = std::make_shared<vel::sim::UsbBoxBus>();
        const int box = bus->addBox(2, 0x4B31, 1);
        // Installed through the raw pointer; moving the shared_ptr afterwards does not move the
        // bus, so the installed pointer stays valid.
        vel::sim::UsbBoxBus::install(bus.get());
        rig_.usbBus = std::move(bus);
        rig_.usbBox = box;
    }
    void meterLine(vel::sim::LineMeter* meter) override { rig_.usbBus->meterLine(meter); }
    int exchanges() const override { return rig_.usbBus->exchangeCount(rig_.usbBox); }
    void loseInstrumentAfter(int n) override { rig_.usbBus->loseInstrument(rig_.usbBox, n); }
    void hangAfter(int n) override { rig_.usbBus->hangAfterExchanges(rig_.usbBox, n); }
    bool burnsWithVoltage() const override { return false; }

private:
    ProgrammerRig& rig_;
    std::vector<std::shared_ptr<vel::sim::UsbBoxBus>> retired_;
};

}  // namespace

std::unique_ptr<RigInterface> MakeUsbRigInterface(ProgrammerRig& rig) { return std::make_unique<UsbRigInterface>(rig); }

}  // namespace keel::testing
