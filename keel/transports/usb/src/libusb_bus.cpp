/*
 * Adapts libusb to the UsbBus and UsbDevice interfaces. listBoxes enumerates the devices whose
 * vendor and product IDs mark them as a box (either generation), rebuilds each one's device
 * descriptor as bytes, and sorts them by bus and port path. List copies this info out. Open and
 * ResetPort search the same list for the entry that sameDevice matches, open and claim interface
 * 0, then either wrap the handle in a LibusbDevice or reset it and close it again. Each call frees
 * its device list before returning. A LibusbDevice owns its handle, and after Close or a failed
 * open every transfer reports Gone.
 */
#include "keel/transports/usb/libusb_bus.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <tuple>

#include "keel/transports/usb/open_usb_bus.h"
#include "keel/transports/usb/usb_box_ids.h"

namespace keel::usb {
namespace {

// Only timeout and device removal have their own results; every other libusb error becomes Error.
UsbResult resultOf(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS: return UsbResult::Done;
        case LIBUSB_ERROR_TIMEOUT: return UsbResult::Timeout;
        case LIBUSB_ERROR_NO_DEVICE: return UsbResult::Gone;
        default: return UsbResult::Error;
    }
}

// libusb treats a timeout of 0 as no limit, so 0 is raised to 1 ms, which keeps any transfer from
// waiting forever.
unsigned int timeoutOf(uint32_t ms) { return ms == 0 ? 1u : ms; }

// libusb takes an int length, so larger sizes are clamped to INT_MAX; a single call never moves
// more than that.
int lengthOf(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

class LibusbDevice final : public UsbDevice {
public:
    explicit LibusbDevice(libusb_device_handle* h) : handle_(h) {}
    ~LibusbDevice() override { Close(); }

    UsbResult BulkOut(uint8_t endpoint, const uint8_t* data, size_t n, size_t* done, uint32_t timeoutMs) override {
        return bulk(endpoint, const_cast<uint8_t*>(data), n, done, timeoutMs);
    }
    UsbResult BulkIn(uint8_t endpoint, uint8_t* data, size_t n, size_t* done, uint32_t timeoutMs) override {
        return bulk(endpoint, data, n, done, timeoutMs);
    }
    UsbResult ControlOut(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                         size_t n, uint32_t timeoutMs) override {
        if (!handle_) return UsbResult::Gone;
        // Clearing bit 7 marks the request as host-to-device, whatever the caller passed.
        const int rc = libusb_control_transfer(handle_, requestType & 0x7F, request, value, index,
                                               const_cast<uint8_t*>(data), static_cast<uint16_t>(n),
                                               timeoutOf(timeoutMs));
        return rc >= 0 ? UsbResult::Done : resultOf(rc);
    }
    UsbResult ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, size_t n,
                        size_t* done, uint32_t timeoutMs) override {
        if (done) *done = 0;
        if (!handle_) return UsbResult::Gone;
        // Setting bit 7 marks the request as device-to-host. The length is clamped to the 16-bit
        // wLength field, and a non-negative rc is the number of bytes received.
        const int rc = libusb_control_transfer(handle_, requestType | 0x80, request, value, index, data,
                                               static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF)),
                                               timeoutOf(timeoutMs));
        if (rc < 0) return resultOf(rc);
        if (done) *done = static_cast<size_t>(rc);
        return UsbResult::Done;
    }
    bool ResetPort() override { return handle_ && libusb_reset_device(handle_) == LIBUSB_SUCCESS; }
    // Safe to call repeatedly, since a null handle returns true at once. NO_DEVICE and NOT_FOUND
    // from the release count as success, because an unplugged box or an unclaimed interface leaves
    // nothing to release.
    bool Close() override {
        if (!handle_) return true;
        const int rc = libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        handle_ = nullptr;
        return rc == LIBUSB_SUCCESS || rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_NOT_FOUND;
    }

private:
    UsbResult bulk(uint8_t endpoint, uint8_t* data, size_t n, size_t* done, uint32_t timeoutMs) {
        if (done) *done = 0;
        if (!handle_) return UsbResult::Gone;
        int moved = 0;
        const int rc = libusb_bulk_transfer(handle_, endpoint, data, lengthOf(n), &moved, timeoutOf(timeoutMs));
        // done reports partial progress even when the transfer fails or times out. For example, a
        // timeout after 32 of 64 bytes gives Timeout with done = 32.
        if (done) *done = static_cast<size_t>(std::max(moved, 0));
        return resultOf(rc);
    }

    libusb_device_handle* handle_;
};

struct Listed {
    libusb_device* device;
    UsbDeviceInfo info;
};

// The present boxes, sorted by bus and port path; the caller frees list.
std::vector<Listed> listBoxes(libusb_context* ctx, libusb_device*** list) {
    std::vector<Listed> out;
    *list = nullptr;
    if (!ctx) return out;
    const ssize_t n = libusb_get_device_list(ctx, list);
    if (n < 0) {
        *list = nullptr;
        return out;
    }
    const uint16_t vendor = BoxVendorId();
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device* dev = (*list)[i];
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(dev, &d) != LIBUSB_SUCCESS) continue;
        if (d.idVendor != vendor || (d.idProduct != kBoxProductGen1 && d.idProduct != kBoxProductGen2)) continue;
        Listed l{dev, {}};
        l.info.bus = libusb_get_bus_number(dev);
        uint8_t ports[8];
        // Up to 8 port numbers are read. A deeper path, or an error, gives depth <= 0 and leaves
        // portPath empty.
        const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
        if (depth > 0) l.info.portPath.assign(ports, ports + depth);
        auto& b = l.info.descriptor;
        // The 18 bytes of a standard device descriptor, with the 16-bit fields split low byte
        // first as USB sends them.
        b = {d.bLength,
             d.bDescriptorType,
             static_cast<uint8_t>(d.bcdUSB),
             static_cast<uint8_t>(d.bcdUSB >> 8),
             d.bDeviceClass,
             d.bDeviceSubClass,
             d.bDeviceProtocol,
             d.bMaxPacketSize0,
             static_cast<uint8_t>(d.idVendor),
             static_cast<uint8_t>(d.idVendor >> 8),
             static_cast<uint8_t>(d.idProduct),
             static_cast<uint8_t>(d.idProduct >> 8),
             static_cast<uint8_t>(d.bcdDevice),
             static_cast<uint8_t>(d.bcdDevice >> 8),
             d.iManufacturer,
             d.iProduct,
             d.iSerialNumber,
             d.bNumConfigurations};
        out.push_back(std::move(l));
    }
    // Sorting gives a stable order between calls, independent of libusb's listing order.
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.info.bus, a.info.portPath) < std::tie(b.info.bus, b.info.portPath);
    });
    return out;
}

}  // namespace

LibusbBus::LibusbBus() {
    // A failed init leaves context_ null. listBoxes then returns nothing, so List is empty and
    // Open and ResetPort fail.
    if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
}

LibusbBus::~LibusbBus() {
    if (context_) libusb_exit(context_);
}

std::vector<UsbDeviceInfo> LibusbBus::List() {
    libusb_device** list = nullptr;
    std::vector<UsbDeviceInfo> out;
    for (auto& l : listBoxes(context_, &list)) out.push_back(std::move(l.info));
    // The second argument 1 drops the list's device references. An opened handle keeps its own
    // reference to its device.
    if (list) libusb_free_device_list(list, 1);
    return out;
}

std::unique_ptr<UsbDevice> LibusbBus::Open(const UsbDeviceInfo& info) {
    libusb_device** list = nullptr;
    std::unique_ptr<UsbDevice> result;
    for (auto& l : listBoxes(context_, &list)) {
        if (!l.info.sameDevice(info)) continue;
        libusb_device_handle* h = nullptr;
        // Only the first matching entry is tried; if open or claim fails, the result stays null.
        if (libusb_open(l.device, &h) != LIBUSB_SUCCESS) break;
        // Lets libusb detach a kernel driver that is bound to the interface, so the claim below
        // can succeed.
        libusb_set_auto_detach_kernel_driver(h, 1);
        if (libusb_claim_interface(h, 0) != LIBUSB_SUCCESS) {
            libusb_close(h);
            break;
        }
        result = std::make_unique<LibusbDevice>(h);
        break;
    }
    if (list) libusb_free_device_list(list, 1);
    return result;
}

bool LibusbBus::ResetPort(const UsbDeviceInfo& info) {
    libusb_device** list = nullptr;
    bool ok = false;
    for (auto& l : listBoxes(context_, &list)) {
        if (!l.info.sameDevice(info)) continue;
        libusb_device_handle* h = nullptr;
        if (libusb_open(l.device, &h) == LIBUSB_SUCCESS) {
            // Never reset a box that another process holds: only one whose interface we can claim.
            libusb_set_auto_detach_kernel_driver(h, 1);
            if (libusb_claim_interface(h, 0) == LIBUSB_SUCCESS) {
                // The interface is released after the reset, and the handle is closed whether or
                // not the claim succeeded.
                ok = libusb_reset_device(h) == LIBUSB_SUCCESS;
                libusb_release_interface(h, 0);
            }
            libusb_close(h);
        }
        break;
    }
    if (list) libusb_free_device_list(list, 1);
    return ok;
}

}  // namespace keel::usb
