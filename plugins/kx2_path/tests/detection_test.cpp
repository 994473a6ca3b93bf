// Detection, the programmer types and the library calls of InitPlugin.
#include "vel/kx2/testing/kx2_fixture.h"
#include "vel/text/utf.h"

namespace vel::kx2::testing {
namespace {

using vel::sim::kLeftChannel;
using vel::sim::kRightChannel;

class Kx2Detection : public Kx2Fixture {};

TEST_F(Kx2Detection, BothEarsAreFoundAndInitialised) {
    // The test owns the returned detection record; Successful and Connected use -1 for true.
    contract::OwnedRecord<TDetectionInfo> info = detect();
    EXPECT_EQ(info->Successful, -1);
    EXPECT_EQ(bstrToUtf8(info->Drivername), "Vel001");
    for (const TPortInfo* port : {&info->PortRight, &info->PortLeft}) {
        EXPECT_EQ(port->Connected, -1);
        EXPECT_EQ(bstrToUtf8(port->Device_Identifer), "Vel001.tarn1");
        // The record carries "unknown" as the serial, although Get_SerialNo below gives the
        // instrument's serial.
        EXPECT_EQ(bstrToUtf8(port->SerialID), "unknown");
        EXPECT_EQ(bstrToUtf8(port->ControllerInfo), "");
    }
    // The host is told exactly once, with a record that describes the same as the one returned.
    ASSERT_EQ(host.detectionInfos.size(), 1u);
    EXPECT_EQ(testkit::describe(host.detectionInfos[0].get()), testkit::describe(info.get()));

    for (TOleEnum side : {Side::Right, Side::Left}) {
        BStr serial;
        ASSERT_EQ(device(side)->Get_SerialNo(serial.put()), S_OK);
        EXPECT_EQ(serial.utf8(), "0400160021");
    }
    // Each ear's channel got the platform id and the microphone curve of the product INI.
    for (int channel : {kRightChannel, kLeftChannel}) {
        // Each channel's kept state got the factory platform id; one point of the microphone curve
        // is compared with the product INI's value.
        EXPECT_EQ(box.kept(channel).announcedPlatformId, vel::sim::Kx2Box::kFactoryPlatformId);
        EXPECT_EQ(box.kept(channel).micResponse[10], -52.0f);
    }
}

// Detection addresses the right ear on channel 1 and then the left on channel 0; WeakEar is right
// while both are connected and becomes left once the right is removed.
TEST_F(Kx2Detection, ChannelsAndWeakEar) {
    box.startLog();
    detect();
    std::vector<std::pair<std::string, int>> detects;
    // Only Qor_detect calls are collected, so other calls between them do not affect the
    // comparison.
    for (const vel::sim::Kx2Call& c : box.log())
        if (c.name == "Qor_detect") detects.emplace_back(c.name, c.channel);
    EXPECT_EQ(detects, (std::vector<std::pair<std::string, int>>{{"Qor_detect", 1}, {"Qor_detect", 0}}))
        << "the right ear on channel 1 first, then the left on channel 0";

    TDetectionInfo2 info2{};
    ASSERT_EQ(plugin->DetectDevices2(0, &info2), S_OK);
    EXPECT_EQ(info2.WeakEar, Side::Right);
    // info2 is freed before DetectDevices2 fills the same struct again.
    contract::FreeRecord(info2);
    box.remove(kRightChannel);
    ASSERT_EQ(plugin->DetectDevices2(0, &info2), S_OK);
    EXPECT_EQ(info2.PortRight.Connected, 0);
    EXPECT_EQ(info2.PortLeft.Connected, -1);
    EXPECT_EQ(info2.WeakEar, Side::Left);
    contract::FreeRecord(info2);
}

// With both instruments removed, detection still reports the driver name and informs the host
// once, but with Successful 0, and the right device's serial is "SIMULATION".
TEST_F(Kx2Detection, NoInstrumentMeansNotSuccessfulButTheHostIsTold) {
    box.remove(kRightChannel);
    box.remove(kLeftChannel);
    contract::OwnedRecord<TDetectionInfo> info = detect();
    EXPECT_EQ(info->Successful, 0);
    EXPECT_EQ(info->PortRight.Connected, 0);
    EXPECT_EQ(bstrToUtf8(info->Drivername), "Vel001");
    EXPECT_EQ(host.detectionInfos.size(), 1u);
    BStr serial;
    device(Side::Right)->Get_SerialNo(serial.put());
    EXPECT_EQ(serial.utf8(), "SIMULATION");
}

// Each row maps a programmer type to the interface type the driver receives: 0 gives 0, 1 gives 1,
// 2 gives 0 and 7 gives 2.
TEST_F(Kx2Detection, ProgrammerTypesSelectInterfaceTypes) {
    const struct {
        TOleEnum programmer;
        int32_t interface;
    } rows[] = {{0, 0}, {1, 1}, {2, 0}, {7, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.programmer);
        box.startLog();
        // The log is restarted and emptied for each row, so only that row's detection is compared.
        box.clearLog();
        detect(row.programmer);
        std::vector<std::string> arguments;
        for (const vel::sim::Kx2Call& c : box.log())
            if (c.name == "Qor_set_interface_type") arguments.push_back(c.arguments);
        // InitPlugin selects 2, detection the programmer's type.
        EXPECT_EQ(arguments, (std::vector<std::string>{"2", std::to_string(row.interface)}));
        // The box ends on the programmer's interface type, not on the 2 that InitPlugin set first.
        EXPECT_EQ(box.interfaceType(), row.interface);
    }
}

// After simulation mode is switched on, a second InitPlugin makes no library call, and the next
// detection still uses the interface type from the Microcard InitPlugin rather than Usb.
TEST_F(Kx2Detection, InitPluginInSimulationKeepsTheInterfaceAndTheProgrammerType) {
    plugin = createPlugin();
    ASSERT_EQ(plugin->InitPlugin(&host, ProgrammerType::Microcard), S_OK);
    plugin->SetSimulationMode(-1);
    box.startLog();
    ASSERT_EQ(plugin->InitPlugin(&host, ProgrammerType::Usb), S_OK);
    EXPECT_TRUE(box.callNames().empty());
    contract::OwnedRecord<TDetectionInfo> info;
    plugin->DetectDevices(0, info.put());
    // Logging began after the first InitPlugin, so front() is the first call that detection made.
    EXPECT_EQ(box.log().front().name, "Qor_set_interface_type");
    EXPECT_EQ(box.log().front().arguments, "1") << "the type of the InitPlugin outside simulation";
}

// Before InitPlugin, Get_Devices succeeds and writes null, and SupportsProgrammer answers -1 for
// every type tried, including 9.
TEST_F(Kx2Detection, NamesVersionAndPlainAnswers) {
    plugin = createPlugin();
    BStr text;
    EXPECT_EQ(plugin->Get_Drivername(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "Vel001");
    EXPECT_EQ(plugin->Get_Version(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), VEL_EXPECTED_VERSION);
    for (TOleEnum type : {0u, 1u, 2u, 9u}) EXPECT_EQ(plugin->SupportsProgrammer(type), -1);
    // A non-null marker, so the check proves Get_Devices wrote nullptr.
    IDevices* none = reinterpret_cast<IDevices*>(1);
    EXPECT_EQ(plugin->Get_Devices(&none), S_OK);
    EXPECT_EQ(none, nullptr) << "no collection before InitPlugin";
    EXPECT_EQ(plugin->InitPlugin(&host, 0), S_OK);
    ComPtr<IDevices> devices;
    ASSERT_EQ(plugin->Get_Devices(devices.put()), S_OK);
    ComPtr<IDevice> d;
    // Side 2 returns S_OK with no device rather than an error.
    EXPECT_EQ(devices->Get_Device(2, d.put()), S_OK);
    EXPECT_EQ(d.get(), nullptr);
    for (TOleEnum side : {Side::Right, Side::Left}) {
        ASSERT_EQ(devices->Get_Device(side, d.put()), S_OK);
        // port starts at 9 so that a Get_Port which writes nothing fails the check.
        TOleEnum port = 9;
        d->Get_Port(&port);
        EXPECT_EQ(port, side);
    }
}

}  // namespace
}  // namespace vel::kx2::testing
