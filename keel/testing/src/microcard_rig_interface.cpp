#include <vector>

#include "src/rig_interfaces.h"

namespace keel::testing {

std::filesystem::path orvMicrocardBuildPath() { return ORVMICROCARD_MODULE_PATH; }
std::filesystem::path mcard32BuildPath() { return MCARD32_PATH; }

namespace {

// OrvMicrocard in <Windows directory>/KEEL, the mcard32 stand-in in the program folder root and in
// KEEL/, and a simulated Microcard installed for the stand-in. Exchanges are driver calls.
class MicrocardRigInterface final : public RigInterface {
public:
    explicit MicrocardRigInterface(ProgrammerRig& rig) : rig_(rig) {
        renew();
        rig_.env.installation().copyModule(mcard32BuildPath(), "");
        rig_.env.installation().copyModule(mcard32BuildPath(), "KEEL");
        rig_.module = rig_.env.installation().addModule(orvMicrocardBuildPath(), "KEEL");
    }
    ~MicrocardRigInterface() override { vel::sim::Microcard::install(nullptr); }

    void attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) override {
        // The card's side 0 is the left ear, side 1 the right.
        rig_.microcard->attach(ear == fRight ? 1 : 0, std::move(chip));
    }
    void renew() override {
        // Programmer objects reach the card through the stand-in: the new card serves them all.
        if (rig_.microcard) retired_.push_back(rig_.microcard);
        rig_.microcard = std::make_shared<vel::sim::Microcard>();
        vel::sim::Microcard::install(rig_.microcard.get());
    }
    void meterLine(vel::sim::LineMeter* meter) override { rig_.microcard->meterLine(meter); }
    int exchanges() const override { return static_cast<int>(rig_.microcard->callCount()); }
    void loseInstrumentAfter(int n) override {
        rig_.microcard->failCallNumber(rig_.microcard->callCount() + static_cast<size_t>(n), MCARD_ERR_NO_AID);
    }
    void hangAfter(int n) override {
        rig_.microcard->failCallNumber(rig_.microcard->callCount() + static_cast<size_t>(n), MCARD_ERR_TIMEOUT);
    }
    bool burnsWithVoltage() const override { return true; }

private:
    ProgrammerRig& rig_;
    std::vector<std::shared_ptr<vel::sim::Microcard>> retired_;
};

}  // namespace

std::unique_ptr<RigInterface> MakeMicrocardRigInterface(ProgrammerRig& rig) {
    return std::make_unique<MicrocardRigInterface>(rig);
}

}  // namespace keel::testing
