// keel::usb::LibusbBus: the real USB boxes through libusb-1.0. Lists only devices with the box
// vendor and a box product id, opens them with interface 0 claimed (a box that another process
// holds does not open). Time-outs are those of the device, in real time.
#pragma once

#include <memory>

#include "keel/transports/usb/usb_bus.h"

struct libusb_context;

namespace keel::usb {

class LibusbBus final : public UsbBus {
public:
    LibusbBus();
    ~LibusbBus() override;
    LibusbBus(const LibusbBus&) = delete;
    LibusbBus& operator=(const LibusbBus&) = delete;

    // Whether libusb could be initialised (without it the bus lists nothing).
    bool available() const { return context_ != nullptr; }

    std::vector<UsbDeviceInfo> List() override;
    std::unique_ptr<UsbDevice> Open(const UsbDeviceInfo& device) override;
    // Resets only a box that no other process holds (its interface 0 can be claimed).
    bool ResetPort(const UsbDeviceInfo& device) override;

private:
    libusb_context* context_ = nullptr;
};

}  // namespace keel::usb
