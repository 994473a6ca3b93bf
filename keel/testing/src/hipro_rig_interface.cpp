#include <vector>

#include "src/rig_interfaces.h"

namespace keel::testing {

std::filesystem::path orvHiProBuildPath() { return ORVHIPRO_MODULE_PATH; }
std::filesystem::path hip32225BuildPath() { return HIP32225_PATH; }

namespace {

// OrvHiPro in <Windows directory>/KEEL, the HIP32225 stand-in in the program folder root, and a
// simulated HI-PRO box installed for the stand-in. Exchanges are driver calls.
class HiProRigInterface final : public RigInterface {
public:
    explicit HiProRigInterface(ProgrammerRig& rig) : rig_(rig) {
        renew();
        rig_.env.installation().copyModule(hip32225BuildPath(), "");
        rig_.module = rig_.env.installation().addModule(orvHiProBuildPath(), "KEEL");
    }
    ~HiProRigInterface() override { vel::sim::HiProBox::install(nullptr); }

    void attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) override {
        // The box's side 0 is the left ear, side 1 the right.
        rig_.hiproBox->attach(ear == fRight ? 1 : 0, std::move(chip));
    }
    void renew() override {
        // Programmer objects reach the box through the stand-in: the new box serves them all.
        if (rig_.hiproBox) retired_.push_back(rig_.hiproBox);
        rig_.hiproBox = std::make_shared<vel::sim::HiProBox>();
        vel::sim::HiProBox::install(rig_.hiproBox.get());
    }
    void meterLine(vel::sim::LineMeter* meter) override { rig_.hiproBox->meterLine(meter); }
    int exchanges() const override { return static_cast<int>(rig_.hiproBox->callCount()); }
    void loseInstrumentAfter(int n) override {
        rig_.hiproBox->failCallNumber(rig_.hiproBox->callCount() + static_cast<size_t>(n), HIP_ERR_INSTRUMENT_LOST);
    }
    void hangAfter(int n) override {
        rig_.hiproBox->failCallNumber(rig_.hiproBox->callCount() + static_cast<size_t>(n), HIP_ERR_TIMEOUT);
    }
    bool burnsWithVoltage() const override { return true; }

private:
    ProgrammerRig& rig_;
    std::vector<std::shared_ptr<vel::sim::HiProBox>> retired_;
};

}  // namespace

std::unique_ptr<RigInterface> MakeHiProRigInterface(ProgrammerRig& rig) {
    return std::make_unique<HiProRigInterface>(rig);
}

}  // namespace keel::testing
