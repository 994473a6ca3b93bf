// vel::sim::UsbBoxBus: a USB bus with simulated programming boxes of both generations. Each box
// speaks the 74-byte packet protocol from the device side and drives one LineTarget per side;
// tests inject hangs, failing resets and opens, lost instruments and timing counts, and read
// the log of every transfer.
//
//   auto bus = std::make_shared<vel::sim::UsbBoxBus>();
//   int box = bus->addBox(2, 0x12345678);              // second generation, no number yet
//   bus->attach(box, 1, std::make_shared<vel::sim::ScriptedTarget>());
//   keel::UsbTransport transport(bus);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keel/transports/usb/usb_bus.h"
#include "vel/sim/line_meter.h"
#include "vel/sim/line_target.h"

namespace vel::sim {

struct UsbTransferRecord {
    enum Kind { BulkOut, BulkIn, ControlOut, ControlIn, PortReset };
    UsbTransferRecord(Kind k, int d, uint8_t ep = 0, uint8_t rt = 0, uint8_t req = 0, uint16_t v = 0, uint16_t i = 0)
        : kind(k), device(d), endpoint(ep), requestType(rt), request(req), value(v), index(i) {}
    Kind kind;
    int device;
    uint8_t endpoint = 0;  // bulk transfers
    uint8_t requestType = 0, request = 0;
    uint16_t value = 0, index = 0;
    std::vector<uint8_t> data;  // bytes sent, or bytes returned
    keel::usb::UsbResult result = keel::usb::UsbResult::Done;
    int64_t atMs = 0;  // vel::ProcessClock() time
};

class UsbBoxBus : public keel::usb::UsbBus {
public:
    UsbBoxBus();
    ~UsbBoxBus() override;

    // A box of generation 1 or 2 with an identity (nullopt: none reported) and a box number
    // (255: none). Returns its device id. Devices list in the order they were added.
    int addBox(int generation, std::optional<int32_t> identity, uint8_t number = 255);
    // Any other device with this descriptor (it answers no packets).
    int addDevice(const std::array<uint8_t, 18>& descriptor);
    // The descriptor a device reports (vendor and product ids can be changed).
    void setVendorId(int device, uint16_t vendorId);
    // The instrument on side (0 left, 1 right); null removes it.
    void attach(int device, int side, std::shared_ptr<LineTarget> target);

    // Faults.
    void unplug(int device);                   // transfers fail with Gone, the device leaves the list
    void hangNextRead(int device);             // the next bulk read times out; the box is hung until reset
    void failResets(int device, bool fail);    // the controller-reset vendor requests fail
    void failCloses(int device, bool fail);    // closing the device reports a failure
    void stallNextWrite(int device);           // the next bulk write takes nothing until its time-out
    // Called by every bulk and control transfer on entry, before the bus is locked (null: none);
    // a test may hold a transfer there.
    void setTransferGate(std::function<void()> gate);
    void loseInstrument(int device, int afterExchanges = 0);  // that exchange reports status 0xFF
    void hangAfterExchanges(int device, int afterExchanges);  // that packet is never answered
    void failOpens(int device, int times);     // the next opens fail (a port reset does not help)
    void failOpensUntilReset(int device);      // opens fail until the port is reset
    void setTimingCounts(int device, int side, uint16_t c1, uint16_t c2);
    void failSetTiming(int device, bool fail);  // set timing answers without "OK"

    // Descriptors for the device-interface layer (defaults: one configuration with interface 0
    // and its bulk endpoints, language 0x0409, three strings).
    void setConfigurations(int device, std::vector<std::vector<uint8_t>> configurations);
    void setLanguages(int device, std::vector<uint16_t> languages);
    void setString(int device, uint8_t index, std::u16string text);

    // Meters the slots of every transfer packet at the chip's rate (null: off, the default).
    void meterLine(LineMeter* meter);

    uint8_t boxNumber(int device) const;
    int exchangeCount(int device) const;  // packets the box has answered
    int portResets(int device) const;
    int openCount(int device) const;
    std::vector<UsbTransferRecord> log() const;
    void clearLog();

    // UsbBus
    std::vector<keel::usb::UsbDeviceInfo> List() override;
    std::unique_ptr<keel::usb::UsbDevice> Open(const keel::usb::UsbDeviceInfo& device) override;
    bool ResetPort(const keel::usb::UsbDeviceInfo& device) override;

    // The bus that VelUsbBusInstance of this library returns (an empty bus until one is installed).
    static void install(UsbBoxBus* bus);

    struct Box;
    class Device;

private:
    Box* find(int device) const;
    Box* find(const keel::usb::UsbDeviceInfo& info) const;

    void passGate();

    mutable std::recursive_mutex m_;
    std::mutex gateMutex_;
    std::function<void()> gate_;
    std::vector<std::unique_ptr<Box>> boxes_;
    std::vector<UsbTransferRecord> log_;
    LineMeter* meter_ = nullptr;
    friend class Device;
};

}  // namespace vel::sim
