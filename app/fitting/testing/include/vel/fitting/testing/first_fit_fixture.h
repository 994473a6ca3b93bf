// FirstFitFixture: HostFixture with both sides of an in-process fake plug-in connected, the NAL-NL1
// table installed, a product INI, a TVelFittingProvider bound to the port, the prescription
// choice dialog driven by queued steps, and (on request) recorded DSL calls in place of the
// DSL library.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vel/fitting/fitting_provider.h"
#include "vel/fitting/select_alg_dialog.h"
#include "vel/host/testing/host_fixture.h"
#include "vel/prescriptions/testing/dsl_recorder.h"

namespace vel::fitting::testing {

// A step of the choice dialog; runs on the dialog's event loop.
using ChoiceStep = std::function<void(TFormSelectAlg&)>;
ChoiceStep chooseEntry(int index);
ChoiceStep confirmChoice();
ChoiceStep cancelChoice();
ChoiceStep inspectChoice(std::function<void(TFormSelectAlg&)> check);

class FirstFitFixture : public host::testing::HostFixture {
protected:
    FirstFitFixture();
    ~FirstFitFixture() override;

    // Connects the fake's two sides (driver "Vel900", identifiers as the scenario gives them; each
    // side reported connected when asked) and binds the fitting provider's translation to the
    // fixture's map. Returns the scenario.
    std::shared_ptr<testkit::FakeScenario> connect(std::function<void(testkit::FakeScenario&)> configure = {},
                                                   bool right = true, bool left = true);
    // Writes the product INI of the port's side (Ini/<identifier>.ini).
    void writeProductIni(const std::string& text);
    // DSL calls go to a DslRecorder from now on (the DSL prescription becomes available).
    prescriptions::testing::DslRecorder& recordDsl();
    // ExecuteFirstFit with the steps queued on the choice dialog; the last step must close it
    // (else the test fails and the dialog is cancelled).
    bool runFirstFit(std::vector<ChoiceStep> steps);

    std::unique_ptr<TVelFittingProvider> fitting;
    std::unique_ptr<prescriptions::testing::DslRecorder> dsl;
    std::shared_ptr<testkit::FakeScenario> scenario;
};

}  // namespace vel::fitting::testing
