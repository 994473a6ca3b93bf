// Bus selection and the libusb back-end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "keel/transports/usb/libusb_bus.h"
#include "keel/transports/usb/open_usb_bus.h"
#include "keel/transports/usb/testing/usb_transport_fixture.h"
#include "vel/registry.h"

namespace {

using keel::testing::UsbTransportFixture;

// Writes the Bus string under the USB key in HKLM. The ASSERTs only return from this helper, so
// when a registry write fails the calling test records the failure and keeps running.
void setBus(const std::string& value) {
    vel::RegKey key;
    ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, keel::kOrvUsbKey, key), ERROR_SUCCESS);
    ASSERT_EQ(key.setString("Bus", value), ERROR_SUCCESS);
}

class UsbBackend : public UsbTransportFixture {
protected:
    // Clears the bus installed through install(bus.get()), so no later test is handed a raw
    // pointer to a bus owned by a fixture that has already been torn down.
    void TearDown() override { vel::sim::UsbBoxBus::install(nullptr); }
};

TEST_F(UsbBackend, BusLibraryNamedInTheRegistry) {
    addBox(2, 0x4242, 1);
    // The test expects OpenUsbBus, after loading the library at VEL_SIM_USBBOX_PATH, to return
    // this installed object, which the pointer comparison below checks.
    vel::sim::UsbBoxBus::install(bus.get());
    setBus(VEL_SIM_USBBOX_PATH);
    std::string reason;
    auto loaded = keel::usb::OpenUsbBus(&reason);
    ASSERT_TRUE(loaded) << reason;
    EXPECT_EQ(loaded.get(), bus.get());

    keel::UsbTransport viaRegistry;  // no bus given: chosen at the first enumeration
    ASSERT_EQ(viaRegistry.Open(1), S_OK) << lastError();
    EXPECT_EQ(viaRegistry.openedBox().identity, 0x4242);
    EXPECT_EQ(viaRegistry.SelectSide(fRight), S_OK);
}

TEST_F(UsbBackend, UnacceptableBusValuesFailWithRow14) {
    const auto copy = installation_->path() / "buslib" / "libsimbus.so";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(VEL_SIM_USBBOX_PATH, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    // Four values to refuse: a bare file name, a relative path, a copy made group-writable just
    // above, and a file that does not exist. Each one makes OpenUsbBus fail, and both Open and
    // EnumerateBoxes report the locate row.
    for (const std::string& value : {std::string("libvel_sim_usbbox.so"), std::string("./buslib/libsimbus.so"),
                                     copy.string(), (installation_->path() / "missing.so").string()}) {
        SCOPED_TRACE(value);
        setBus(value);
        EXPECT_FALSE(keel::usb::OpenUsbBus());
        keel::UsbTransport t;
        EXPECT_TRUE(isRow(t.Open(1), keel::kUsbLocateError));
        std::vector<keel::FoundBox> boxes;
        EXPECT_TRUE(isRow(t.EnumerateBoxes(boxes, 0x1001, 0x1002), keel::kUsbLocateError));
    }
}

TEST_F(UsbBackend, LibusbWithoutBoxes) {
    // Any value of the variable skips this test, while RealBox runs only when the value is exactly
    // "1".
    if (std::getenv("VEL_TEST_USB_BOX")) GTEST_SKIP() << "a box is connected";
    keel::usb::LibusbBus libusb;
    EXPECT_TRUE(libusb.List().empty());
    setBus("libusb");
    keel::UsbTransport t;  // through OpenUsbBus
    ASSERT_EQ(t.SetCoreConnection(nullptr), S_OK);
    EXPECT_TRUE(isRow(t.Open(1), keel::kUsbBoxNotFound));
}

TEST_F(UsbBackend, RealBox) {
    const char* flag = std::getenv("VEL_TEST_USB_BOX");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "set VEL_TEST_USB_BOX=1 with a box connected";
    vel::setProcessClock(nullptr);  // real pacing; the fixture restores its clock afterwards
    // The libusb back-end is passed in directly here, so the registry value plays no part.
    keel::UsbTransport t(std::make_shared<keel::usb::LibusbBus>());
    ASSERT_EQ(t.Open(1), S_OK) << lastError();
    EXPECT_TRUE(t.opened());
    t.Close();
}

}  // namespace
