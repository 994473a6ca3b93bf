// Enumeration, numbering, the box list and the choice of box at Open.
#include <gtest/gtest.h>

#include "keel/transports/usb/testing/usb_transport_fixture.h"
#include "keel/transports/usb/usb_box_ids.h"

namespace {

using Rec = vel::sim::UsbTransferRecord;

class UsbEnumeration : public keel::testing::UsbTransportFixture {
protected:
    // The core is needed for SetCoreConnection and the connected-programmer list.
    UsbEnumeration() : UsbTransportFixture(/*withCore=*/true) {}

    void SetUp() override {
        // Number 255 stands for "not yet numbered". Because the second-generation box already
        // holds 1, this box gets 2 and gen1c gets 3.
        gen1a = addBox(1, 0x11, 255);           // gets the lowest free number
        gen1b = addBox(1, 0x22, 0);             // numbered 0: left out
        gen2 = addBox(2, 0x33, 1);
        gen1c = addBox(1, std::nullopt, 255);  // no identity, also numbered
        // Standard device descriptor layout: bytes 8 and 9 give vendor 0x1234 and bytes 10 and 11
        // give product 0x1002, both little-endian.
        std::array<uint8_t, 18> other{18, 1, 0, 2, 0, 0, 0, 64, 0x34, 0x12, 0x02, 0x10};  // another vendor's 0x1002
        foreign = bus->addDevice(other);
    }

    std::vector<double> connected() {
        vel::ComPtr<IValueList> list;
        EXPECT_EQ(transport.get_ConnectedProgrammers(list.put()), S_OK);
        std::vector<double> out;
        LONG n = 0;
        // A null list returns an empty vector rather than calling through it.
        if (!list) return out;
        list->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            double v = 0;
            list->get_Item(i, &v);
            out.push_back(v);
        }
        return out;
    }

    int gen1a = 0, gen1b = 0, gen2 = 0, gen1c = 0, foreign = 0;
};

TEST_F(UsbEnumeration, NumbersBoxesAndListsTheCountedOnesInOrder) {
    ASSERT_EQ(transport.SetCoreConnection(core().get()), S_OK);
    EXPECT_EQ(bus->boxNumber(gen1a), 2);
    EXPECT_EQ(bus->boxNumber(gen1b), 0);
    EXPECT_EQ(bus->boxNumber(gen2), 1);
    EXPECT_EQ(bus->boxNumber(gen1c), 3);
    // The box numbered 0 is left out of this list. The box without an identity appears as -1. No
    // programmer is selected, which reads as -1, and the foreign device is never opened.
    EXPECT_EQ(connected(), (std::vector<double>{0x11, -1, 0x33}));  // first generation first
    int32_t selected = 0;
    transport.get_SelectedProgrammer(&selected);
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(bus->openCount(foreign), 0);

    std::vector<keel::FoundBox> boxes;
    // Unlike the connected list, the found boxes include the one numbered 0, giving four.
    // deviceNumber is the position within its own product's devices: 0, 1 and 2 for the first
    // generation and 0 for the second.
    ASSERT_EQ(transport.EnumerateBoxes(boxes, keel::usb::kBoxProductGen1, keel::usb::kBoxProductGen2), S_OK);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].generation, 1);
    EXPECT_EQ(boxes[1].deviceNumber, 1);
    EXPECT_EQ(boxes[2].generation, 1);
    EXPECT_EQ(boxes[2].deviceNumber, 2);
    EXPECT_EQ(boxes[2].identity, -1);
    EXPECT_EQ(boxes[3].generation, 2);
    EXPECT_EQ(boxes[3].deviceNumber, 0);

    // Identify packets carry the generation's tag; numbering sends (0xDC, number, 0).
    bus->clearLog();
    // After this the second-generation box is no longer found, leaving three first-generation
    // boxes. Each gets an identify packet, and no numbering packet appears in this round.
    bus->setVendorId(gen2, 0x1234);  // no longer a box of ours
    ASSERT_EQ(transport.EnumerateBoxes(boxes, keel::usb::kBoxProductGen1, keel::usb::kBoxProductGen2), S_OK);
    EXPECT_EQ(boxes.size(), 3u);
    std::vector<uint8_t> firstBytes;
    for (auto& p : sentPackets()) firstBytes.insert(firstBytes.end(), {p[0], p[1], p[2]});
    EXPECT_EQ(firstBytes, (std::vector<uint8_t>{0xDD, 0x09, 1, 0xDD, 0x09, 1, 0xDD, 0x09, 1}));
}

TEST_F(UsbEnumeration, OpenChoosesTheSelectedBox) {
    ASSERT_EQ(transport.SetCoreConnection(core().get()), S_OK);
    ASSERT_EQ(transport.Open(1), S_OK) << lastError();
    EXPECT_EQ(transport.openedBox().identity, 0x11);
    transport.Close();

    // The selected programmer is chosen by identity.
    transport.put_SelectedProgrammer(0x33);
    ASSERT_EQ(transport.Open(1), S_OK) << lastError();
    EXPECT_EQ(transport.openedBox().generation, 2);
    transport.Close();

    transport.put_SelectedProgrammer(0x22);  // numbered 0
    EXPECT_TRUE(isRow(transport.Open(1), keel::kUsbBoxNotFound));
    EXPECT_FALSE(transport.opened());
    transport.put_SelectedProgrammer(0x99);
    bus->clearLog();
    EXPECT_TRUE(isRow(transport.Open(1), keel::kUsbBoxNotFound));
    // Enumeration only: no packet went to a box after it.
    EXPECT_EQ(sentPackets().size(), 4u);
}

TEST_F(UsbEnumeration, SecondGenerationOpenIsRetriedAfterAPortReset) {
    // Only the second generation retries after a port reset. The first-generation case below is
    // skipped with no reset.
    bus->failOpensUntilReset(gen2);
    transport.put_SelectedProgrammer(0x33);
    ASSERT_EQ(transport.Open(1), S_OK) << lastError();
    EXPECT_EQ(bus->portResets(gen2), 1);
    EXPECT_EQ(transport.SelectSide(fLeft), S_OK);

    // A first-generation box that does not open is skipped, without a port reset.
    transport.Close();
    bus->failOpens(gen1a, 1);
    transport.put_SelectedProgrammer(0x11);
    EXPECT_TRUE(isRow(transport.Open(1), keel::kUsbBoxNotFound));
    EXPECT_EQ(bus->portResets(gen1a), 0);
}

TEST_F(UsbEnumeration, IdentifyAndNumberingPackets) {
    // A separate bus with both boxes unnumbered (255), so numbering packets are sent: the
    // first-generation box gets 1 and the second-generation box gets 2.
    auto fresh = std::make_shared<vel::sim::UsbBoxBus>();
    fresh->addBox(2, 0x0A0B0C0D, 255);
    fresh->addBox(1, 0x01, 255);
    keel::UsbTransport t(fresh);
    std::vector<keel::FoundBox> boxes;
    ASSERT_EQ(t.EnumerateBoxes(boxes, keel::usb::kBoxProductGen1, keel::usb::kBoxProductGen2), S_OK);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].identity, 0x0A0B0C0D);
    EXPECT_EQ(fresh->boxNumber(0), 2);
    EXPECT_EQ(fresh->boxNumber(1), 1);

    auto packet = [](uint8_t a, uint8_t b, uint8_t c) {
        std::vector<uint8_t> p(74, 0);
        p[0] = a, p[1] = b, p[2] = c;
        return p;
    };
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint8_t> current;
    for (auto& r : fresh->log()) {
        if (r.kind != Rec::BulkOut) continue;
        current.insert(current.end(), r.data.begin(), r.data.end());
        // std::exchange empties current after each full 74-byte packet, here matched with == 74
        // exactly.
        if (current.size() == 74) sent.push_back(std::exchange(current, {}));
    }
    // First generation first, then the second; numbers in found order.
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{packet(0xDD, 0x09, 1), packet(0xDD, 0x14, 1),
                                                        packet(0xDC, 1, 0), packet(0xDC, 2, 0)}));
}

TEST_F(UsbEnumeration, NoBoxes) {
    auto empty = std::make_shared<vel::sim::UsbBoxBus>();
    keel::UsbTransport alone(empty);
    ASSERT_EQ(alone.SetCoreConnection(core().get()), S_OK);
    vel::ComPtr<IValueList> list;
    alone.get_ConnectedProgrammers(list.put());
    LONG n = -1;
    list->get_Count(&n);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(isRow(alone.Open(1), keel::kUsbBoxNotFound));
    // A null out-pointer is refused with E_POINTER.
    EXPECT_EQ(alone.get_ConnectedProgrammers(nullptr), E_POINTER);
}

}  // namespace
