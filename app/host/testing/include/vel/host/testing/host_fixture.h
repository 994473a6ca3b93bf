// HostFixture: a temporary installation (program folder with Ini/, Images/ and Vel.INI, and a
// registry with vel_fake_plugin registered by vel-regsvr), offscreen Qt, a host component with
// a translation map and an application-handle handler, a port, scripted message boxes and the
// connect dialog driven by queued steps.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vel/host/connect_dialog.h"
#include "vel/host/port.h"
#include "vel/host/provider.h"
#include "vel/settings/message_box.h"
#include "vel/testing/temp_installation.h"
#include "vel/testkit/fake_plugin.h"
#include "vel/testkit/register_fake_plugin.h"

namespace vel::host::testing {

// Answers the boxes a test expects, in order; any other box fails the test (and is answered
// with Cancel, or OK for a box without one).
class ScriptedMessageBoxes : public settings::MessageBoxPresenter {
public:
    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes() override;
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    // The next box must show this text (exactly) and gets this answer.
    void expect(std::string text, int32_t answer = settings::idOK);
    int32_t show(const settings::MessageBoxRequest& request) override;
    // Fails the test when expected boxes were not shown.
    void verifyAllShown();

    std::vector<settings::MessageBoxRequest> shown;

private:
    struct Expected {
        std::string text;
        int32_t answer;
    };
    std::deque<Expected> expected_;
    settings::MessageBoxPresenter* previous_;
};

// A CLSID that sorts as the n-th in the category's order.
CLSID fakeClassId(int n);

// A step of the connect dialog; runs on the dialog's event loop.
using DialogStep = std::function<void(TDlgOpenPlugin&)>;
DialogStep pick(int index);
DialogStep tickSimulation(bool on = true);
DialogStep detect();
DialogStep closeApplication();
DialogStep inspect(std::function<void(TDlgOpenPlugin&)> check);

class HostFixture : public ::testing::Test {
protected:
    HostFixture();
    ~HostFixture() override;

    // Also registers the three driver plug-in modules and puts QorDriver.so beside them.
    void installRealModules();
    // An in-process fake class over a scenario; returns the scenario.
    std::shared_ptr<testkit::FakeScenario> addFake(int n, std::function<void(testkit::FakeScenario&)> configure = {});
    // Writes Vel.INI (replacing it).
    void writeProgramIni(const std::string& text);
    void writeFile(const std::string& relative, const std::string& bytes);

    // Creates the host component (filling the class table) and a port of side 0 bound to it.
    void startHost();
    // SelectDevice with the steps queued on the dialog; the dialog must be closed by the last
    // step (else the test fails and the dialog is rejected).
    bool runSelectDevice(std::vector<DialogStep> steps);

    vel::testing::TempInstallation installation;
    std::filesystem::path fakeModule;
    std::vector<std::unique_ptr<testkit::FakePluginRegistration>> fakes;
    ScriptedMessageBoxes boxes;
    std::map<int32_t, std::u16string> translations;
    int32_t applicationHandle = 4242;
    std::vector<TVelStatusMessage> statusMessages;
    std::vector<TPortOnlineStatus> sessions;
    std::unique_ptr<TVelControllerProvider> provider;
    TVelControllerPort* port = nullptr;  // owned by the provider
};

}  // namespace vel::host::testing
