/*
 * Wraps one device on a UsbBus as an object with a control endpoint and the endpoints of interface
 * 0. The device is chosen by vendor ID, product ID and an index among the matching devices. Open
 * closes any previous device, opens the chosen one, and caches its device descriptor, strings in
 * one language, configurations and endpoint list. The transfer methods find endpoints through
 * EndPointOf or Current and go through XferData, which records each endpoint's last result and
 * byte count. Close and the bulk helpers report hard failures by throwing UsbInterfaceError.
 */
#include "keel/transports/usb/usb_device_interface.h"

#include <algorithm>

#include "keel/transports/usb/usb_box_ids.h"

namespace keel::usb {

UsbDeviceInterface::UsbDeviceInterface(std::shared_ptr<UsbBus> bus, uint16_t vendorId, uint16_t productId, bool open)
    : bus_(std::move(bus)), vendorId_(vendorId), productId_(productId) {
    // Until Open succeeds, the control endpoint's maximum packet size is 0; Open rebuilds the
    // endpoint from the device descriptor.
    control_.descriptor = EndpointDescriptor{7, 5, 0, 0, 0, 0};
    if (open) Open(0);
}

UsbDeviceInterface::~UsbDeviceInterface() {
    // A destructor must not throw, and Close has already dropped the device before it throws.
    try {
        Close();
    } catch (const UsbInterfaceError&) {
        // Nothing is left to release.
    }
}

std::vector<UsbDeviceInfo> UsbDeviceInterface::members() {
    std::vector<UsbDeviceInfo> out;
    if (!bus_) return out;
    for (auto& d : bus_->List()) {
        if (d.vendorId() == vendorId_ && d.productId() == productId_) out.push_back(std::move(d));
    }
    return out;
}

uint8_t UsbDeviceInterface::DeviceCount() {
    // Counts again from the bus on each call, clamped to 255 so it fits uint8_t.
    count_ = static_cast<uint8_t>(std::min<size_t>(members().size(), 255));
    return count_;
}

void UsbDeviceInterface::Close() {
    if (!device_) return;
    const bool closed = device_->Close();
    // The device is dropped even when closing it fails, so a second Close does nothing instead of
    // failing again.
    device_.reset();
    if (!closed) throw UsbInterfaceError(kCloseFailedText);
}

bool UsbDeviceInterface::Reset() {
    if (device_) return device_->ResetPort();
    // Without an open device, this resets the port of the device Open last tried, even one that
    // failed to open; it returns false if nothing was tried.
    return tried_ && bus_ && bus_->ResetPort(*tried_);
}

bool UsbDeviceInterface::readDescriptor(uint16_t value, uint16_t index, std::vector<uint8_t>& out,
                                        size_t firstLength) {
    // Requires an open device_. The buffer starts at firstLength bytes and shrinks to what the
    // device returned, so a caller can read a header first and the whole descriptor second.
    out.assign(firstLength, 0);
    size_t got = 0;
    if (device_->ControlIn(0x80, kGetDescriptor, value, index, out.data(), out.size(), &got, kDescriptorTimeoutMs) !=
        UsbResult::Done) {
        return false;
    }
    out.resize(got);
    return true;
}

std::u16string UsbDeviceInterface::readString(uint8_t index) {
    std::u16string s;
    if (index == 0) return s;
    std::vector<uint8_t> d;
    if (!readDescriptor(static_cast<uint16_t>(kDescriptorString << 8 | index), language_, d, 255) || d.size() < 2) {
        return s;
    }
    // d[0] is the descriptor's own length and the UTF-16LE text starts at byte 2, so
    // {6,3,'A',0,'B',0} yields u"AB".
    const size_t end = std::min<size_t>(d.size(), d[0]);
    for (size_t i = 2; i + 1 < end; i += 2) s.push_back(static_cast<char16_t>(d[i] | d[i + 1] << 8));
    return s;
}

bool UsbDeviceInterface::Open(uint8_t index) {
    Close();
    configurations_.clear();
    endpoints_.clear();
    manufacturer_.clear();
    product_.clear();
    serial_.clear();
    language_ = 0;
    const std::vector<UsbDeviceInfo> list = members();
    count_ = static_cast<uint8_t>(std::min<size_t>(list.size(), 255));
    // Each failure path closes any opened device and resets index_, but keeps tried_ so Reset can
    // still reach the device.
    auto fail = [&] {
        if (device_) device_->Close();
        device_.reset();
        index_ = 0;
        return false;
    };
    tried_.reset();
    // Fails before opening anything when the index is past the matching devices or there is no
    // bus.
    if (count_ == 0 || index >= count_ || !bus_) return fail();
    tried_ = list[index];
    device_ = bus_->Open(list[index]);
    if (!device_) return fail();
    index_ = index;

    std::vector<uint8_t> d;
    if (!readDescriptor(kDescriptorDevice << 8, 0, d, 18) || d.size() < 18) return fail();
    std::copy_n(d.begin(), 18, raw_.begin());
    descriptor_ = ParseDeviceDescriptor(raw_.data(), raw_.size());

    // Languages: the length first, then the whole list.
    std::vector<uint8_t> langs;
    // The first read gets only the two-byte header, whose first byte is the full length. A length
    // of 2 or less means no languages are listed.
    if (readDescriptor(kDescriptorString << 8, 0, langs, 2) && langs.size() >= 2 && langs[0] > 2 &&
        readDescriptor(kDescriptorString << 8, 0, langs, langs[0])) {
        const size_t end = std::min<size_t>(langs.size(), langs[0]);
        std::vector<uint16_t> ids;
        for (size_t i = 2; i + 1 < end; i += 2) ids.push_back(static_cast<uint16_t>(langs[i] | langs[i + 1] << 8));
        if (!ids.empty()) {
            // 0x0409 is used when listed, otherwise the first listed language; this choice serves
            // every later string read.
            language_ = std::find(ids.begin(), ids.end(), 0x0409) != ids.end() ? 0x0409 : ids.front();
        }
    }
    manufacturer_ = readString(descriptor_.manufacturerIndex);
    product_ = readString(descriptor_.productIndex);
    serial_ = readString(descriptor_.serialIndex);

    const size_t configurations = std::min<size_t>(descriptor_.configurationCount, kMaxConfigurations);
    for (size_t n = 0; n < configurations; ++n) {
        const auto value = static_cast<uint16_t>(kDescriptorConfiguration << 8 | n);
        std::vector<uint8_t> c;
        if (!readDescriptor(value, 0, c, 9) || c.size() < 9) break;
        // Same two-step read: a 9-byte header for wTotalLength, then the whole set, never asking
        // for fewer than 9 bytes. The loop stops at the first configuration it cannot read, and
        // Open still returns true.
        const size_t total = std::max<size_t>(9, c[2] | c[3] << 8);
        if (!readDescriptor(value, 0, c, total)) break;
        configurations_.push_back(ParseConfiguration(c.data(), c.size()));
    }

    control_ = UsbEndpoint{};
    control_.descriptor = EndpointDescriptor{7, 5, 0, 0, descriptor_.maxPacketSize0, 0};
    if (!configurations_.empty()) {
        // Only interface 0, alternate setting 0 of the first configuration supplies endpoints.
        for (const auto& i : configurations_.front().interfaces) {
            if (i.number == 0 && i.alternate == 0) {
                for (const auto& e : i.endpoints) {
                    UsbEndpoint ep;
                    ep.descriptor = e;
                    endpoints_.push_back(ep);
                }
                break;
            }
        }
    }
    return true;
}

UsbEndpoint* UsbDeviceInterface::EndPointOf(uint8_t address) {
    if (address == 0) return &control_;
    for (auto& e : endpoints_) {
        if (e.address() == address) return &e;
    }
    return nullptr;
}

// Returns the first endpoint of that kind and direction, or null if none matches.
UsbEndpoint* UsbDeviceInterface::Current(EndpointKind kind, bool in) {
    for (auto& e : endpoints_) {
        if (e.descriptor.kind() == kind && e.descriptor.in() == in) return &e;
    }
    return nullptr;
}

bool UsbDeviceInterface::XferData(UsbEndpoint& endpoint, uint8_t* buffer, size_t& length) {
    return XferData(endpoint, buffer, length, endpoint.timeoutMs);
}

bool UsbDeviceInterface::BulkWrite(const uint8_t* data, size_t n) {
    UsbEndpoint* endpoint = EndPointOf(kBulkOutEndpoint);
    if (!endpoint) throw UsbInterfaceError(kNoEndpointText);
    size_t length = n;
    // An outgoing transfer only reads the buffer.
    return XferData(*endpoint, const_cast<uint8_t*>(data), length) && length == n;
}

bool UsbDeviceInterface::BulkRead(uint8_t* data, size_t n, uint32_t waitMs) {
    UsbEndpoint* endpoint = EndPointOf(kBulkInEndpoint);
    if (!endpoint) throw UsbInterfaceError(kNoEndpointText);
    size_t length = n;
    return XferData(*endpoint, data, length, waitMs) && length == n;
}

bool UsbDeviceInterface::XferData(UsbEndpoint& endpoint, uint8_t* buffer, size_t& length, uint32_t waitMs) {
    // The endpoint's own timeout caps the caller's wait. The three-argument overload passes the
    // endpoint's timeout, so that timeout is used unchanged.
    const uint32_t timeoutMs = std::min(endpoint.timeoutMs, waitMs);
    endpoint.bytesTransferred = 0;
    if (!device_) {
        endpoint.lastResult = UsbResult::Gone;
        length = 0;
        return false;
    }
    size_t done = 0;
    UsbResult r;
    if (&endpoint == &control_) {
        // bmRequestType takes direction in bit 7, request type in bits 5-6 and recipient in bits
        // 0-4; direction 0, type 2 and target 0 give 0x40.
        const auto type = static_cast<uint8_t>((endpoint.direction & 1) << 7 | (endpoint.requestType & 3) << 5 |
                                               (endpoint.target & 0x1F));
        if (endpoint.direction) {
            r = device_->ControlIn(type, endpoint.request, endpoint.value, endpoint.index, buffer, length, &done,
                                   timeoutMs);
        } else {
            r = device_->ControlOut(type, endpoint.request, endpoint.value, endpoint.index, buffer, length,
                                    timeoutMs);
            // ControlOut reports no byte count, so a successful write counts the whole buffer.
            if (r == UsbResult::Done) done = length;
        }
    } else if (endpoint.descriptor.kind() == EndpointKind::Bulk ||
               endpoint.descriptor.kind() == EndpointKind::Interrupt) {
        r = endpoint.descriptor.in()
                ? device_->BulkIn(endpoint.address(), buffer, length, &done, timeoutMs)
                : device_->BulkOut(endpoint.address(), buffer, length, &done, timeoutMs);
    } else {
        r = UsbResult::Error;  // isochronous transfers are not offered by the seam
    }
    endpoint.lastResult = r;
    endpoint.bytesTransferred = done;
    length = done;
    return r == UsbResult::Done;
}

}  // namespace keel::usb
