// Kx2Fixture: the KX2 path end to end. A temporary installation with Vel1_plugin registered by
// vel-regsvr and QorDriver.so beside it, the product INI in its Ini/ folder (the shipped data file
// unless a test writes another), a FakeClientHost answering that folder and an application
// handle, a recording plug-in presenter, and the process's KX2 box reset with an instrument on
// both ears.
//
//   TEST_F(Kx2Fixture, Example) {
//       detect();
//       ComPtr<IDevice> right = device(Side::Right);
//       box.startLog();
//       right->ReadMemory(0);
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DSPDriverFramework_TLB.h"
#include "vel/contract/records.h"
#include "vel/plugin_ui/testing/recording_presenter.h"
#include "vel/sim/kx2_box.h"
#include "vel/testing/temp_installation.h"
#include "vel/testkit/fake_client_host.h"

namespace vel::kx2::testing {

// Build paths of the module, the stand-in and the shipped product INI.
std::filesystem::path kx2ModuleBuildPath();
std::filesystem::path qorDriverBuildPath();
std::filesystem::path qorDriverWithoutMicResponseBuildPath();
std::filesystem::path productIniSourcePath();
// The shipped product INI's text.
std::string productIniText();

// The registry value the stand-in takes its ears from (bit 0 right, bit 1 left).
void setRegistryInstruments(uint32_t mask);

// A QApplication for the process (offscreen in tests), created once.
void ensureApplication();

class Kx2Fixture : public ::testing::Test {
protected:
    Kx2Fixture();
    ~Kx2Fixture() override;

    // Replaces the product INI (Ini/Vel001.tarn1.ini); empty text removes it.
    void writeProductIni(const std::string& text);
    std::filesystem::path productIniPath() const;
    // Replaces QorDriver.so beside the module (a build path), or removes it (empty path).
    void installDriver(const std::filesystem::path& buildPath);

    // A new plug-in object of the registered class.
    ComPtr<IDriverPlugin> createPlugin();
    // Creates the plug-in (once), runs InitPlugin with the programmer type, then DetectDevices.
    contract::OwnedRecord<TDetectionInfo> detect(TOleEnum programmerType = ProgrammerType::HiPro);
    // The plug-in (created and initialised in simulation mode without detection when none exists)
    // and its device of that side.
    ComPtr<IDevice> device(TOleEnum side);
    // Connects as the host does in simulation: InitPlugin, SetSimulationMode(true), InitDevice of
    // both sides with "Vel001.tarn1".
    void simulate();

    vel::testing::TempInstallation installation;
    vel::sim::Kx2Box& box;
    testkit::FakeClientHost host;
    plugin_ui::testing::RecordingPresenter ui;
    ComPtr<IDriverPlugin> plugin;
};

}  // namespace vel::kx2::testing
