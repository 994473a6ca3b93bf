// UsbDeviceInterface on simulated second-generation boxes with test descriptors.
#include <gtest/gtest.h>

#include "keel/transports/usb/testing/usb_transport_fixture.h"
#include "keel/transports/usb/usb_box_ids.h"
#include "keel/transports/usb/usb_device_interface.h"

namespace {

using namespace keel::usb;

// Configuration builder: header, then descriptors appended as given.
std::vector<uint8_t> config(std::vector<std::vector<uint8_t>> parts, int totalAdjust = 0) {
    // Configuration header: length 9 and type 2, then the total length at bytes 2 and 3 (filled in
    // below), one interface, configuration value 1, attributes 0x80 and power 50.
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    for (auto& p : parts) c.insert(c.end(), p.begin(), p.end());
    // totalAdjust lets the declared total disagree with the real size. For example, header 9 plus
    // interface 9 plus endpoint 7 gives 25, and an adjustment of -3 declares 22, which cuts into
    // the endpoint.
    const size_t total = c.size() + totalAdjust;
    c[2] = total & 0xFF;
    c[3] = (total >> 8) & 0xFF;
    return c;
}
// Interface descriptor with zero declared endpoints and class 0xFF; the walk counts the endpoints
// that follow it.
std::vector<uint8_t> iface(uint8_t number, uint8_t alternate) { return {9, 4, number, alternate, 0, 0xFF, 0, 0, 0}; }
std::vector<uint8_t> endpoint(uint8_t address, uint8_t attributes, uint16_t size) {
    // wMaxPacketSize is stored little-endian in bytes 4 and 5, and the interval is 1.
    return {7, 5, address, attributes, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 1};
}

class DeviceInterface : public keel::testing::UsbTransportFixture {
protected:
    int addGen2(uint32_t identity) { return addBox(2, static_cast<int32_t>(identity), 1); }
};

TEST_F(DeviceInterface, WalkKindsPacketSizesAndCurrentEndpoints) {
    const int box = addGen2(1);
    // The first configuration holds interface 0 setting 0 with five endpoints (the class-specific
    // descriptor is not counted), setting 1 with one endpoint, and interface 1 with one.
    // Attributes 2, 3, 1 and 0 are the standard bulk, interrupt, isochronous and control types.
    bus->setConfigurations(box, {config({iface(0, 0), endpoint(0x81, 2, 512), endpoint(0x01, 2, 64),
                                         endpoint(0x82, 3, 0x1000 | 0x400),  // 3 x 1024 high bandwidth
                                         endpoint(0x03, 1, 0x0800 | 0x80),   // 2 x 128
                                         std::vector<uint8_t>{5, 0x24, 1, 2, 3},  // class-specific: skipped
                                         endpoint(0x84, 2, 64), iface(0, 1), endpoint(0x85, 2, 64),
                                         iface(1, 0), endpoint(0x86, 0, 8)}),
                                 config({iface(0, 0)})});
    UsbDeviceInterface dev(bus, kBoxVendorId, kBoxProductGen2, /*open=*/true);
    ASSERT_TRUE(dev.IsOpen());
    EXPECT_EQ(dev.Descriptor().productId, kBoxProductGen2);
    ASSERT_EQ(dev.Configurations().size(), 2u);
    const auto& c = dev.Configurations()[0];
    ASSERT_EQ(c.interfaces.size(), 3u);
    ASSERT_EQ(c.interfaces[0].endpoints.size(), 5u);
    // Bits 11 and 12 give the number of extra transactions. 0x1000|0x400 gives (1+2)*1024 = 3072,
    // and 0x0800|0x80 gives (1+1)*128 = 256.
    EXPECT_EQ(c.interfaces[0].endpoints[2].maxPacketSize, 3u * 1024u);
    EXPECT_EQ(c.interfaces[0].endpoints[3].maxPacketSize, 256u);
    EXPECT_EQ(c.interfaces[0].endpoints[3].kind(), EndpointKind::Isochronous);
    EXPECT_EQ(c.interfaces[2].endpoints[0].kind(), EndpointKind::Control);

    // Lookup is by kind and direction, where bit 7 of the address marks "in". Of the two bulk-in
    // endpoints, 0x81 is returned and not 0x84. No interrupt-out endpoint exists, so that lookup
    // gives nullptr.
    EXPECT_EQ(dev.Current(EndpointKind::Bulk, true)->address(), 0x81);
    EXPECT_EQ(dev.Current(EndpointKind::Bulk, false)->address(), 0x01);
    EXPECT_EQ(dev.Current(EndpointKind::Interrupt, true)->address(), 0x82);
    EXPECT_EQ(dev.Current(EndpointKind::Isochronous, false)->address(), 0x03);
    EXPECT_EQ(dev.Current(EndpointKind::Interrupt, false), nullptr);
    EXPECT_EQ(dev.EndPointOf(0x85), nullptr);  // alternate setting 1 is not current
    // Address 0 resolves to the control endpoint.
    EXPECT_EQ(dev.EndPointOf(0)->descriptor.maxPacketSize, 64u);
    // Every endpoint is expected to carry a 10000 ms timeout, which TransfersAndTimeOut relies on
    // when the read hangs.
    EXPECT_EQ(dev.EndPointOf(0x84)->timeoutMs, 10000u);

    // Descriptor reads are standard control-in requests: 9 bytes first, then the total.
    std::vector<std::pair<uint16_t, uint16_t>> reads;
    for (auto& r : bus->log()) {
        if (r.kind == vel::sim::UsbTransferRecord::ControlIn && (r.value >> 8) == 2) reads.emplace_back(r.value, r.data.size());
    }
    // Each of the two configurations is read twice, giving four reads. The wValue high byte 2 is
    // the configuration type and the low byte is its index. The last read is configuration 1 at
    // its full 18 bytes (header 9 plus interface 9).
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0], (std::pair<uint16_t, uint16_t>{0x0200, 9}));
    EXPECT_EQ(reads[3], (std::pair<uint16_t, uint16_t>{0x0201, 18}));
}

TEST_F(DeviceInterface, WalkStopsAtBadLengthsAndKeepsLimits) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        // Expected number of parsed interfaces, and the number of endpoints in the first one.
        size_t interfaces, endpointsOfFirst;
    };
    std::vector<std::vector<uint8_t>> many;
    // Ten interfaces are offered, and only eight are kept.
    for (int i = 0; i < 10; ++i) many.push_back(iface(static_cast<uint8_t>(i), 0));
    std::vector<std::vector<uint8_t>> manyEndpoints = {iface(0, 0)};
    // Twenty endpoints on one interface are offered, and only sixteen are kept.
    for (int i = 0; i < 20; ++i) manyEndpoints.push_back(endpoint(static_cast<uint8_t>(0x81 + i), 2, 64));
    // A zero-length descriptor, a declared total that ends inside the endpoint, or a length of 200
    // past the buffer each stops the walk before the endpoint. A 3-byte interface descriptor
    // yields no interface at all.
    const Case cases[] = {
        {"zero length", config({iface(0, 0), std::vector<uint8_t>{0, 5, 0x81, 2, 64, 0, 0}, endpoint(0x81, 2, 64)}), 1, 0},
        {"runs past total", config({iface(0, 0), endpoint(0x81, 2, 64)}, -3), 1, 0},
        {"length beyond the buffer", config({iface(0, 0), std::vector<uint8_t>{200, 5, 0x81}}), 1, 0},
        {"eight interfaces", config(many), 8, 0},
        {"sixteen endpoints", config(manyEndpoints), 1, 16},
        {"short interface descriptor", config({std::vector<uint8_t>{3, 4, 0}, endpoint(0x81, 2, 64)}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto parsed = ParseConfiguration(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(parsed.interfaces.size(), c.interfaces);
        if (c.interfaces) {
            EXPECT_EQ(parsed.interfaces[0].endpoints.size(), c.endpointsOfFirst);
        }
    }
    // A null buffer of length zero parses to an empty configuration.
    EXPECT_TRUE(ParseConfiguration(nullptr, 0).interfaces.empty());
}

TEST_F(DeviceInterface, LanguageAndStrings) {
    struct Case {
        std::vector<uint16_t> languages;
        uint16_t expected;
    };
    // 0x0409 is chosen whenever it is offered. With {0x0407, 0x040C} the result is 0x0407, which
    // is both first and lowest, so these cases do not tell those rules apart. An empty list gives
    // 0.
    for (const Case& c : {Case{{0x0407, 0x0409}, 0x0409}, Case{{0x0407, 0x040C}, 0x0407}, Case{{}, 0}}) {
        // Each round adds one more box to the same bus, and opening index DeviceCount() - 1
        // expects that new box.
        const int box = addGen2(2);
        bus->setLanguages(box, c.languages);
        bus->setString(box, 2, u"Box \u00e9");
        UsbDeviceInterface dev(bus, kBoxVendorId, kBoxProductGen2);
        ASSERT_TRUE(dev.Open(dev.DeviceCount() - 1));
        EXPECT_EQ(dev.Language(), c.expected);
        EXPECT_EQ(dev.Product(), u"Box \u00e9");
        // Strings are asked in that language.
        for (auto& r : bus->log()) {
            // wValue 0x0302 is a string descriptor (type 3) at index 2, the product string set
            // above, and wIndex carries the language ID.
            if (r.kind == vel::sim::UsbTransferRecord::ControlIn && r.value == 0x0302) {
                EXPECT_EQ(r.index, c.expected);
            }
        }
        bus->clearLog();
    }
}

TEST_F(DeviceInterface, OpenBoundsAndClosedObject) {
    addGen2(1);
    addGen2(2);
    // A first-generation box has another product ID, so this second-generation interface does not
    // count it.
    addBox(1, 3, 1);  // another class
    UsbDeviceInterface dev(bus, kBoxVendorId, kBoxProductGen2);
    EXPECT_EQ(dev.DeviceCount(), 2);
    // Index 2 is out of range for two devices. The failure leaves the object closed with
    // DeviceIndex still 0.
    EXPECT_FALSE(dev.Open(2));
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(dev.DeviceIndex(), 0);
    ASSERT_TRUE(dev.Open(1));
    EXPECT_EQ(dev.DeviceIndex(), 1);
    dev.Close();
    uint8_t b[4] = {};
    size_t n = 4;
    // A transfer on a closed object fails and reports zero bytes through n.
    EXPECT_FALSE(dev.XferData(dev.ControlEndpoint(), b, n));
    EXPECT_EQ(n, 0u);

    // On a bus with no boxes, opening at construction leaves the object closed.
    UsbDeviceInterface none(std::make_shared<vel::sim::UsbBoxBus>(), kBoxVendorId, kBoxProductGen2, true);
    EXPECT_FALSE(none.IsOpen());
}

TEST_F(DeviceInterface, TransfersAndTimeOut) {
    const int box = addGen2(1);
    bus->attach(box, 1, targets[box][1]);
    UsbDeviceInterface dev(bus, kBoxVendorId, kBoxProductGen2, true);
    ASSERT_TRUE(dev.IsOpen());
    UsbEndpoint* out = dev.EndPointOf(kBulkOutEndpoint);
    UsbEndpoint* in = dev.EndPointOf(kBulkInEndpoint);
    ASSERT_TRUE(out && in);

    // A 74-byte packet goes out as a 64-byte write followed by a 10-byte write, and n returns the
    // number of bytes moved.
    uint8_t packet[74] = {3};  // side check, right
    size_t n = 64;
    ASSERT_TRUE(dev.XferData(*out, packet, n));
    n = 10;
    ASSERT_TRUE(dev.XferData(*out, packet + 64, n));
    uint8_t reply[64] = {};
    n = 64;
    ASSERT_TRUE(dev.XferData(*in, reply, n));
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 3), "YES");

    // The vendor request through the control endpoint.
    UsbEndpoint& control = dev.ControlEndpoint();
    // Vendor requests are set on the control endpoint's fields before XferData. The logged
    // bmRequestType 0x40 means vendor, host-to-device, device recipient.
    control.request = kResetRequest;
    control.value = kResetValueGen2;
    uint8_t one = 1;
    n = 1;
    EXPECT_TRUE(dev.XferData(control, &one, n));
    EXPECT_EQ(bus->log().back().requestType, 0x40);

    bus->clearLog();
    // Under the ManualClock the hung read advances time by exactly the endpoint's 10000 ms
    // timeout, with no real wait.
    const int64_t start = clock.nowMs();
    bus->hangNextRead(box);
    n = 10;
    EXPECT_FALSE(dev.XferData(*in, reply, n));
    EXPECT_EQ(clock.nowMs() - start, 10000);
    EXPECT_EQ(in->lastResult, UsbResult::Timeout);
    // After a timeout, Reset performs a port reset, which is counted once.
    EXPECT_TRUE(dev.Reset());
    EXPECT_EQ(bus->portResets(box), 1);
}

TEST_F(DeviceInterface, RaisesForAMissingEndpointAndARefusedClose) {
    const int box = addGen2(1);
    bus->setConfigurations(box, {config({iface(0, 0), endpoint(0x81, 2, 64)})});
    UsbDeviceInterface dev(bus, kBoxVendorId, kBoxProductGen2, true);
    ASSERT_TRUE(dev.IsOpen());
    const uint8_t data[2] = {};
    try {
        // This configuration has only bulk-in 0x81, so the write raises before any bulk-out
        // transfer reaches the log.
        dev.BulkWrite(data, 2);
        ADD_FAILURE() << "no error raised";
    } catch (const UsbInterfaceError& e) {
        EXPECT_STREQ(e.what(), "Failed to find endpoint.");
    }
    EXPECT_TRUE(bus->log().empty() || bus->log().back().kind != vel::sim::UsbTransferRecord::BulkOut);

    // A refused close still raises, but the object ends up closed, so the second Close below has
    // nothing to do.
    bus->failCloses(box, true);
    try {
        dev.Close();
        ADD_FAILURE() << "no error raised";
    } catch (const UsbInterfaceError& e) {
        EXPECT_STREQ(e.what(), "Failed to close handle to driver.");
    }
    EXPECT_FALSE(dev.IsOpen());
    dev.Close();  // nothing open: nothing raised
}

TEST_F(DeviceInterface, ResetAfterAFailedOpenResetsTheTriedDevice) {
    const int box = addGen2(1);
    // Opens of this box fail until a port reset. Reset works even though Open failed and acts on
    // the device that was tried, and the next Open succeeds.
    bus->failOpensUntilReset(box);
    UsbDeviceInterface dev(bus, kBoxVendorId, kBoxProductGen2);
    EXPECT_FALSE(dev.Open(0));
    EXPECT_TRUE(dev.Reset());
    EXPECT_EQ(bus->portResets(box), 1);
    EXPECT_TRUE(dev.Open(0));
}

}  // namespace
