/*
 * Implements the programmer transport over USB for two generations of box, found by vendor ID and
 * two product IDs. Open takes ownership of the box across processes with TakeBox, identifies the
 * boxes by exchanging a packet with each, and opens the chosen one with select. First-generation
 * boxes are driven as a raw UsbDevice through pipes_, a table of endpoint addresses;
 * second-generation boxes go through a UsbDeviceInterface. Each box operation is an Exchange of
 * one 74-byte BoxPacket: byte 0 holds an operation code offset by ear, bytes 1-69 the payload,
 * bytes 70-72 counts, and reply byte 73 a status.
 */
#include "keel/transports/usb/usb_transport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "keel/transports/usb/open_usb_bus.h"
#include "keel/transports/usb/usb_box_ids.h"
#include "keel/transports/usb/usb_descriptors.h"
#include "keel/transports/usb/usb_device_interface.h"
#include "vel/clock.h"
#include "vel/com/errorinfo.h"
#include "vel/registry.h"

namespace keel {
namespace {

// Indexed by UsbMessage; UsbMessageText maps any row outside the table to an empty view.
constexpr std::string_view kUsbTexts[kUsbMessageCount] = {
    "The USB programmer is already being used by another application.",
    "Communication error in reading from connected device. Please check connections or reopen the programmer and "
    "try again.\n\n\t If you are using an analog part, it is not supported by this programmer",
    "The USB is not connected.  Please reconnect and wait 5 seconds before reopening.",
    "No device was detected.",
    "Error setting baud rate.",
    "An error occurred and the USB could not reset. Please disconnect and reconnect the USB, then try again.",
    "The ZOZ Erezoderav was not found",
    "Warning: the ZOZ Erezoderav has been unplugged since the last communication. \n\n        The accuracy of "
    "further communication cannot be guaranteed. \n\t\t     Reopen the device to proceed.",
    "The ZOZ Erezoderav could not be opened.",
    "The timing of the connected part has been set out of range. \n Further communication will only be possible "
    "with a HiPro.",
    "The ZOZ Erezoderav cannot burn to programmable analog devices.",
    "The ZOZ Erezoderav cannot accept the number of bytes that was sent.",
    "The ZOZ Erezoderav was not synchronized with the connected device.",
    "Communication error in writing to connected device. Please check connections or reopen the programmer and "
    "try again.\n\n\t If you are using an analog part, it is not supported by this programmer",
    "Error occurred in locating ZOZ Erezoderav. Please check connections and drivers and try again.",
};

// The send payload fills bytes 1 to 69. A reply may use 70 bytes counted from byte 0.
constexpr size_t kMaxSendBytes = 69;
constexpr size_t kMaxReplyBytes = 70;
// Reply byte 73 with this value is reported as kUsbInstrumentLost.
constexpr uint8_t kLost = 0xFF;

// The right ear uses the code as given and the other ear adds 10, so code 3 becomes 3 or 13.
uint8_t sideCode(EarConstants ear, uint8_t right) { return ear == fRight ? right : static_cast<uint8_t>(right + 10); }

// Rounds up to whole bytes: 12 bits give 2, and zero or negative give 0.
int32_t bytesFor(int32_t bits) { return bits <= 0 ? 0 : (bits + 7) / 8; }

struct TimingPair {
    bool inRange = false;
    int32_t a = 0, b = 0;
    double t = 0;
};

// The timing pair for the two measured counts.
TimingPair chooseTiming(uint32_t c1, uint32_t c2) {
    TimingPair out;
    if (c1 == 0) return out;
    // t is c1/30 when c2 is about twice c1 (a ratio of 1.9 to 2.1), otherwise the integer quotient
    // c1/18. Then f = 4000000/t: three bands give fixed pairs, below 3600 or above 281600 is out
    // of range, and values in between are computed. For example, c1=30000 and c2=60000 give
    // t=1000, f=4000 and the pair 150/350. c1=3000 and c2=6000 give t=100, f=40000, a=18 and b=23.
    double t = c1 / 30.0;
    const double r = static_cast<double>(c2) / static_cast<double>(c1);
    if (r < 1.9 || r > 2.1) t = static_cast<double>(c1 / 18);
    // A c1 below 18 makes the integer quotient 0, which counts as out of range.
    if (t <= 0) return out;
    out.t = t;
    const double f = std::trunc(4000000.0 / t);
    if (f > 3600 && f < 4400) {
        out.a = 150, out.b = 350;
    } else if (f > 172800 && f < 211200) {
        out.a = 1, out.b = 3;
    } else if (f > 230400 && f < 281600) {
        out.a = 0, out.b = 1;
    } else if (f < 3600 || f > 281600) {
        return out;
    } else {
        const double x = (t * 1.5075 - 0.2603) / 12;
        constexpr double k = -0.4277891854893908;
        out.a = -2 - static_cast<int32_t>(std::trunc((4 * x - 2.5328) * k));
        out.b = -2 - static_cast<int32_t>(std::trunc((5 * x - 2.5328) * k));
    }
    out.inRange = true;
    return out;
}

void putTimingValue(BoxPacket& p, size_t at, int32_t v) {
    // Stored high byte first, and values up to 255 get a zero high byte; 350 is stored as 1, 94.
    p[at] = v > 255 ? static_cast<uint8_t>(v / 256) : 0;
    p[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

std::string_view UsbMessageText(int32_t row) noexcept {
    return (row >= 0 && row < kUsbMessageCount) ? kUsbTexts[row] : std::string_view();
}

HRESULT ReportUsb(UsbMessage row, HRESULT hr) noexcept { return programmer::Report(UsbMessageText(row), hr); }

// A null bus is allowed; bus() opens one on first use.
UsbTransport::UsbTransport(std::shared_ptr<usb::UsbBus> bus) : bus_(std::move(bus)) {}

UsbTransport::~UsbTransport() {
    dropHold();
    // A destructor cannot report errors, so a failed deselect only has its error info cleared.
    if (FAILED(deselect())) vel::clearErrorInfo();
}

HRESULT UsbTransport::bus(usb::UsbBus** out) noexcept {
    if (!bus_) {
        // Opened once and then kept for the transport's lifetime.
        bus_ = usb::OpenUsbBus();
        if (!bus_) return ReportUsb(kUsbLocateError);
    }
    *out = bus_.get();
    return S_OK;
}

HRESULT UsbTransport::GetTopSpeed(uint32_t* speed) noexcept {
    if (!speed) return E_POINTER;
    *speed = kDefaultTopSpeed;
    vel::RegKey key;
    DWORD v = 0;
    // A zero or missing SetTopSpeed keeps kDefaultTopSpeed.
    if (vel::RegKey::open(vel::RegRoot::HKLM, kOrvUsbKey, key) == ERROR_SUCCESS &&
        key.getDword("SetTopSpeed", v) == ERROR_SUCCESS && v != 0) {
        *speed = v;
    }
    return S_OK;
}

HRESULT UsbTransport::NeedsBurnPause(uint8_t* flag) noexcept {
    if (!flag) return E_POINTER;
    *flag = 1;
    return S_OK;
}

HRESULT UsbTransport::SetCoreConnection(ICore* core) noexcept {
    // A new core drops ownership and the selection, then rebuilds the list of box identities from
    // a fresh enumeration.
    dropHold();
    selected_ = -1;
    connected_.reset();
    if (core) {
        HRESULT hr = core->CreateValueList(connected_.put());
        if (FAILED(hr)) return hr;
    }
    std::vector<FoundBox> boxes;
    if (SUCCEEDED(EnumerateBoxes(boxes, usb::kBoxProductGen1, usb::kBoxProductGen2))) {
        for (const FoundBox& b : boxes) {
            // Boxes that answer number 0 are left out; Open skips them too.
            if (b.number != 0 && connected_) connected_->Add(static_cast<double>(b.identity));
        }
    } else {
        // The box list stays empty; Open reports the failure again.
        vel::clearErrorInfo();
    }
    opened_ = false;
    return S_OK;
}

HRESULT UsbTransport::get_ConnectedProgrammers(IValueList** result) noexcept {
    if (!result) return E_POINTER;
    *result = vel::ComPtr<IValueList>(connected_).detach();
    return S_OK;
}

HRESULT UsbTransport::get_SelectedProgrammer(int32_t* result) noexcept {
    if (!result) return E_POINTER;
    *result = selected_;
    return S_OK;
}

HRESULT UsbTransport::put_SelectedProgrammer(int32_t value) noexcept {
    // -1 means the first numbered box Open finds; any other value must equal a box identity.
    selected_ = value;
    return S_OK;
}

HRESULT UsbTransport::Open(int32_t hWnd) noexcept {
    // Reopening first releases the previous hold, so the holder count stays balanced.
    if (opened_) Close();
    // The window handle is the ownership token, so the same window reopening in this process is
    // not refused as in use.
    switch (usb::TakeBox(hWnd)) {
        case usb::TakeResult::Taken: break;
        case usb::TakeResult::InUse: return ReportUsb(kUsbInUse);
        case usb::TakeResult::Failed: return ReportUsb(kUsbOpenFailed);
    }
    // Every failure after TakeBox must give the hold back.
    auto giveBack = [&](HRESULT hr) {
        usb::ReleaseBox();
        return hr;
    };
    std::vector<FoundBox> boxes;
    HRESULT hr = EnumerateBoxes(boxes, usb::kBoxProductGen1, usb::kBoxProductGen2);
    if (FAILED(hr)) return giveBack(hr);
    const FoundBox* chosen = nullptr;
    for (const FoundBox& b : boxes) {
        if (b.number == 0) continue;
        if (selected_ == -1 || b.identity == selected_) {
            chosen = &b;
            break;
        }
    }
    if (!chosen) return giveBack(ReportUsb(kUsbBoxNotFound));
    hr = select(chosen->device, chosen->generation, chosen->deviceNumber);
    if (FAILED(hr)) return giveBack(hr);
    chosen_ = *chosen;
    opened_ = true;
    // holdsBox_ is set only on success, so dropHold releases exactly the TakeBox that led here.
    holdsBox_ = true;
    return S_OK;
}

HRESULT UsbTransport::Close() noexcept {
    dropHold();
    return deselect();
}

void UsbTransport::dropHold() noexcept {
    if (holdsBox_) usb::ReleaseBox();
    holdsBox_ = false;
    opened_ = false;
}

HRESULT UsbTransport::select(const usb::UsbDeviceInfo& info, int32_t generation, int32_t index) noexcept {
    // Any previous device is closed first. generation_ is set before opening, so later reads and
    // writes take the matching path.
    if (HRESULT hr = deselect(); FAILED(hr)) return hr;
    usb::UsbBus* b = nullptr;
    if (FAILED(bus(&b))) {
        vel::clearErrorInfo();
        return ReportUsb(kUsbOpenFailed);
    }
    generation_ = generation;
    if (generation == 2) {
        try {
            auto object = std::make_unique<usb::UsbDeviceInterface>(bus_, info.vendorId(), info.productId());
            const auto at = static_cast<uint8_t>(index);
            // A failed open is retried once after resetting the port of the device that was tried.
            if (!object->Open(at) && object->Reset()) object->Open(at);
            if (!object->IsOpen()) return ReportUsb(kUsbOpenFailed);
            deviceObject_ = std::move(object);
        } catch (const usb::UsbInterfaceError& e) {
            return programmer::Report(e.what());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    std::unique_ptr<usb::UsbDevice> dev = b->Open(info);
    if (!dev) return ReportUsb(kUsbOpenFailed);
    // Pipe n is the n-th endpoint of interface 0, alternate setting 0.
    uint8_t head[9];
    size_t got = 0;
    // Reads the 9-byte configuration header for wTotalLength, then the whole set, the same way
    // UsbDeviceInterface::Open does.
    if (dev->ControlIn(0x80, usb::kGetDescriptor, usb::kDescriptorConfiguration << 8, 0, head, 9, &got,
                       kReadTimeoutMs) != usb::UsbResult::Done ||
        got < 9) {
        dev->Close();
        return ReportUsb(kUsbOpenFailed);
    }
    // Never fewer than 9 bytes, even if the header states a smaller total.
    std::vector<uint8_t> config(std::max<size_t>(9, head[2] | head[3] << 8));
    if (dev->ControlIn(0x80, usb::kGetDescriptor, usb::kDescriptorConfiguration << 8, 0, config.data(),
                       config.size(), &got, kReadTimeoutMs) != usb::UsbResult::Done) {
        dev->Close();
        return ReportUsb(kUsbOpenFailed);
    }
    const usb::ConfigurationDescriptor parsed = usb::ParseConfiguration(config.data(), got);
    for (const auto& i : parsed.interfaces) {
        if (i.number == 0 && i.alternate == 0) {
            for (const auto& e : i.endpoints) pipes_.push_back(e.address);
            break;
        }
    }
    device_ = std::move(dev);
    return S_OK;
}

HRESULT UsbTransport::deselect() noexcept {
    if (device_) device_->Close();
    device_.reset();
    pipes_.clear();
    // generation_ is left as it was, so later reads and writes with no device fail on the path for
    // that generation.
    if (!deviceObject_) return S_OK;
    // The object is moved out first, so deviceObject_ is empty even when Close throws.
    std::unique_ptr<usb::UsbDeviceInterface> object = std::move(deviceObject_);
    try {
        object->Close();
    } catch (const usb::UsbInterfaceError& e) {
        return programmer::Report(e.what());
    }
    return S_OK;
}

HRESULT UsbTransport::BulkWrite(const uint8_t* data, int32_t n, int32_t pipe) noexcept {
    // Each transfer carries 1 to 64 bytes.
    if (n < 1 || n > 64 || !data) return ReportUsb(kUsbByteCount);
    if (generation_ == 2) {
        if (!deviceObject_) return ReportUsb(kUsbWriteError);
        try {
            if (!deviceObject_->BulkWrite(data, static_cast<size_t>(n))) return ReportUsb(kUsbWriteError);
        } catch (const usb::UsbInterfaceError& e) {
            return programmer::Report(e.what());
        }
        return S_OK;
    }
    if (!device_) return ReportUsb(kUsbOpenFailed);
    // pipe is an index into pipes_, the endpoint list built by select, not an endpoint address.
    if (pipe < 0 || static_cast<size_t>(pipe) >= pipes_.size()) return ReportUsb(kUsbWriteError);
    size_t done = 0;
    const usb::UsbResult r = device_->BulkOut(pipes_[pipe], data, static_cast<size_t>(n), &done, kReadTimeoutMs);
    // A device that has gone is reported as an open failure; a short or failed write is reported
    // as a write error.
    if (r == usb::UsbResult::Gone) return ReportUsb(kUsbOpenFailed);
    if (r != usb::UsbResult::Done || done != static_cast<size_t>(n)) return ReportUsb(kUsbWriteError);
    return S_OK;
}

HRESULT UsbTransport::BulkRead(uint8_t* buffer, int32_t n, int32_t pipe) noexcept {
    if (n < 1 || n > 64 || !buffer) return ReportUsb(kUsbByteCount);
    try {
        // This method is noexcept, so exceptions from the second-generation object are turned into
        // reports here.
        return generation_ == 2 ? readObject(buffer, n) : readPipe(buffer, n, pipe);
    } catch (const usb::UsbInterfaceError& e) {
        return programmer::Report(e.what());
    }
}

HRESULT UsbTransport::readPipe(uint8_t* buffer, int32_t n, int32_t pipe) {
    if (!device_) return ReportUsb(kUsbOpenFailed);
    // Recovery below writes on pipes_[2], so a device with fewer than three pipes is refused
    // before reading.
    if (pipe < 0 || static_cast<size_t>(pipe) >= pipes_.size() || pipes_.size() < 3) return ReportUsb(kUsbReadError);
    const uint8_t endpoint = pipes_[pipe];
    // Reading into a local buffer means the caller's buffer is written only after a complete read.
    uint8_t raw[64];
    size_t done = 0;
    const usb::UsbResult r = device_->BulkIn(endpoint, raw, static_cast<size_t>(n), &done, kReadTimeoutMs);
    if (r == usb::UsbResult::Done && done == static_cast<size_t>(n)) {
        std::memcpy(buffer, raw, done);
        return S_OK;
    }
    // Only a timeout starts recovery; any other error is reported at once.
    if (r != usb::UsbResult::Timeout) return ReportUsb(kUsbReadError);

    // The box hangs: flush it, read what it still holds, and reset its controller.
    const uint8_t zeros[64] = {};
    if (device_->BulkOut(pipes_[2], zeros, static_cast<size_t>(n), nullptr, kReadTimeoutMs) == usb::UsbResult::Gone) {
        return ReportUsb(kUsbOpenFailed);
    }
    uint8_t scratch[10];
    // Up to 10 leftover bytes are drained and thrown away.
    device_->BulkIn(endpoint, scratch, sizeof scratch, nullptr, kReadTimeoutMs);
    auto reset = [&](uint8_t data) {
        return device_->ControlOut(usb::kVendorRequestType, usb::kResetRequest, usb::kResetValueGen1, 0, &data, 1,
                                   kReadTimeoutMs) == usb::UsbResult::Done;
    };
    // The reset request is sent with data 1 and then 0. The read is not retried, so the result is
    // a read error when both resets go through and a reset failure otherwise.
    const bool held = reset(1);
    const bool released = held && reset(0);
    return ReportUsb(held && released ? kUsbReadError : kUsbResetFailed);
}

HRESULT UsbTransport::readObject(uint8_t* buffer, int32_t n) {
    if (!deviceObject_) return ReportUsb(kUsbReadError);
    uint8_t raw[64];
    if (deviceObject_->BulkRead(raw, static_cast<size_t>(n), kReadTimeoutMs)) {
        std::memcpy(buffer, raw, static_cast<size_t>(n));
        return S_OK;
    }
    // BulkRead has already thrown if the bulk-in endpoint is missing, so this pointer is not null.
    if (deviceObject_->EndPointOf(usb::kBulkInEndpoint)->lastResult != usb::UsbResult::Timeout) {
        return ReportUsb(kUsbReadError);
    }

    // The box hangs: flush it, read what it still holds, and reset its controller.
    const uint8_t zeros[64] = {};
    deviceObject_->BulkWrite(zeros, static_cast<size_t>(n));
    uint8_t scratch[10];
    deviceObject_->BulkRead(scratch, sizeof scratch, usb::kDefaultEndpointTimeoutMs);
    // Sets the control endpoint up as an outgoing vendor request to the device, request type byte
    // 0x40; these fields stay set after the reset.
    usb::UsbEndpoint& control = deviceObject_->ControlEndpoint();
    control.target = 0;
    control.requestType = 2;
    control.direction = 0;
    control.request = usb::kResetRequest;
    control.value = usb::kResetValueGen2;
    control.index = 0;
    auto reset = [&](uint8_t data) {
        size_t length = 1;
        return deviceObject_->XferData(control, &data, length);
    };
    const bool held = reset(1);
    const bool released = held && reset(0);
    return ReportUsb(held && released ? kUsbReadError : kUsbResetFailed);
}

HRESULT UsbTransport::Exchange(BoxPacket& packet) noexcept {
    // The packet goes out on pipe 0 as 64 bytes then 10, and the reply comes back on pipe 1 the
    // same way, overwriting the packet in place.
    HRESULT hr = BulkWrite(packet.bytes.data(), 64, 0);
    if (FAILED(hr)) return hr;
    hr = BulkWrite(packet.bytes.data() + 64, 10, 0);
    if (FAILED(hr)) return hr;
    vel::ProcessClock().sleepMs(1);
    hr = BulkRead(packet.bytes.data(), 64, 1);
    if (FAILED(hr)) return hr;
    return BulkRead(packet.bytes.data() + 64, 10, 1);
}

HRESULT UsbTransport::EnumerateBoxes(std::vector<FoundBox>& boxes, uint16_t productId1,
                                     uint16_t productId2) noexcept {
    boxes.clear();
    // Enumeration opens each box in turn, so any open device is closed first and none is left open
    // afterwards.
    if (HRESULT hr = deselect(); FAILED(hr)) return hr;
    usb::UsbBus* b = nullptr;
    HRESULT hr = bus(&b);
    if (FAILED(hr)) return hr;
    try {
        const std::vector<usb::UsbDeviceInfo> present = b->List();
        const uint16_t vendor = usb::BoxVendorId();

        // One exchange with a found box; a box that cannot be opened or does not answer is left
        // out. Only a device that refuses to close ends the enumeration.
        auto ask = [&](const usb::UsbDeviceInfo& info, int32_t generation, int32_t number, BoxPacket& p,
                       bool* answered) -> HRESULT {
            *answered = false;
            if (FAILED(select(info, generation, number))) {
                vel::clearErrorInfo();
                return deselect();
            }
            *answered = SUCCEEDED(Exchange(p));
            if (!*answered) vel::clearErrorInfo();
            return deselect();
        };
        auto identify = [&](const usb::UsbDeviceInfo& info, int32_t generation, int32_t number,
                            uint8_t tag) -> HRESULT {
            BoxPacket p;
            p[0] = 0xDD;
            p[1] = tag;
            p[2] = 1;
            bool answered = false;
            if (HRESULT failed = ask(info, generation, number, p, &answered); FAILED(failed)) return failed;
            if (!answered) return S_OK;
            FoundBox found;
            found.device = info;
            found.generation = generation;
            found.deviceNumber = number;
            // Reply byte 73 holds the box number. Bytes 2 to 5 hold a big-endian identity that is
            // valid only when bit 0 of byte 0 is set; bytes 00 00 01 02 give 258.
            found.number = p[73];
            found.identity = (p[0] & 1) ? static_cast<int32_t>(static_cast<uint32_t>(p[2]) << 24 | p[3] << 16 |
                                                               p[4] << 8 | p[5])
                                        : -1;
            boxes.push_back(found);
            return S_OK;
        };

        // First generation: the devices of its driver, numbered in bus order.
        int32_t number = 0;
        for (const auto& info : present) {
            // number counts every device with productId1 whatever its vendor, so it is the
            // position among those devices; it stops at 128.
            if (info.productId() != productId1) continue;
            if (number >= 128 || boxes.size() >= kMaxBoxes) break;
            if (info.vendorId() == vendor) {
                if (HRESULT failed = identify(info, 1, number, 0x09); FAILED(failed)) return failed;
            }
            ++number;
        }
        // Second generation: the devices of its class (the box maker's boxes of productId2), by index.
        int32_t index = 0;
        for (const auto& info : present) {
            if (boxes.size() >= kMaxBoxes) break;
            // index counts only devices with this vendor, the same devices
            // UsbDeviceInterface::Open indexes.
            if (info.productId() != productId2 || info.vendorId() != vendor) continue;
            if (HRESULT failed = identify(info, 2, index, 0x14); FAILED(failed)) return failed;
            ++index;
        }

        // Numbering: every box without a number gets the lowest free one.
        bool used[256] = {};
        // Only the first 63 boxes take part. Numbers 1 to 254 already in use are marked. A box
        // that answered 255 is sent the lowest free number from 1 to 253, for example 3 when 1, 2
        // and 4 are taken, and keeps the number it answers with.
        const size_t numbered = std::min<size_t>(boxes.size(), 63);
        for (size_t i = 0; i < numbered; ++i) {
            if (boxes[i].number >= 1 && boxes[i].number <= 254) used[boxes[i].number] = true;
        }
        for (size_t i = 0; i < numbered; ++i) {
            if (boxes[i].number != 255) continue;
            int k = 1;
            while (k <= 253 && used[k]) ++k;
            if (k > 253) break;
            used[k] = true;
            BoxPacket p;
            p[0] = 0xDC;
            p[1] = static_cast<uint8_t>(k);
            p[2] = 0;
            bool answered = false;
            if (HRESULT failed = ask(boxes[i].device, boxes[i].generation, boxes[i].deviceNumber, p, &answered);
                FAILED(failed)) {
                return failed;
            }
            if (answered) boxes[i].number = p[73];
        }
    } catch (const std::bad_alloc&) {
        // Closes any box a failed allocation left open.
        deselect();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT UsbTransport::SelectSide(EarConstants ear) noexcept {
    BoxPacket p;
    p[0] = sideCode(ear, 3);
    HRESULT hr = Exchange(p);
    if (FAILED(hr)) return hr;
    // The reply must start with "YES"; any other answer is reported as no device.
    if (p[0] != 'Y' || p[1] != 'E' || p[2] != 'S') return ReportUsb(kUsbNoDevice);
    if (p[73] == kLost) return ReportUsb(kUsbInstrumentLost);
    return S_OK;
}

HRESULT UsbTransport::MeasureTiming(EarConstants ear, int32_t* timing) noexcept {
    BoxPacket p;
    auto step = [&](uint8_t kind, uint32_t* count) -> HRESULT {
        // Each step sends a packet filled with 0x21, with code 1 and the kind in byte 72. The
        // count comes back in bytes 1 and 2, high byte first, so 0x12 0x34 gives 4660.
        p.bytes.fill(0x21);
        p[0] = sideCode(ear, 1);
        p[72] = kind;
        HRESULT hr = Exchange(p);
        if (FAILED(hr)) return hr;
        if (p[73] == kLost) return ReportUsb(kUsbInstrumentLost);
        *count = p[1] * 256u + p[2];
        return S_OK;
    };
    uint32_t c1 = 0, c2 = 0;
    HRESULT hr = step(0xFB, &c1);
    if (FAILED(hr)) return hr;
    hr = step(0xF6, &c2);
    if (FAILED(hr)) return hr;
    const TimingPair pair = chooseTiming(c1, c2);
    // Out-of-range timing is reported with programmer::kErrED instead of the default code.
    if (!pair.inRange) return ReportUsb(kUsbTimingRange, programmer::kErrED);

    // The rest of the packet is what the second step left in it.
    p[0] = sideCode(ear, 4);
    // a goes into bytes 1-2 and b into bytes 3-4, high byte first.
    putTimingValue(p, 1, pair.a);
    putTimingValue(p, 3, pair.b);
    hr = Exchange(p);
    if (FAILED(hr)) return hr;
    vel::ProcessClock().sleepMs(25);
    // The reply must carry "OK" in bytes 1 and 2; the lost status is checked only after that.
    if (p[1] != 'O' || p[2] != 'K') return ReportUsb(kUsbNotSynchronized);
    if (p[73] == kLost) return ReportUsb(kUsbInstrumentLost);
    // The fraction of t is dropped, so 100.9 gives 100.
    if (timing) *timing = static_cast<int32_t>(std::trunc(pair.t));
    return S_OK;
}

HRESULT UsbTransport::ReadBits(EarConstants ear, uint8_t* out, int32_t bits) noexcept {
    const uint8_t zeros[kMaxSendBytes] = {};
    // Sends zeros. The send size is capped at 69 bytes (552 bits), but the reply size stays as
    // asked, so Transfer still refuses more than 70 reply bytes.
    return Transfer(ear, zeros, out, std::min<int32_t>(bits, kMaxSendBytes * 8), bits);
}

// This transport has nothing to configure per chip.
HRESULT UsbTransport::ConfigureForChip(EarConstants, int32_t) noexcept { return S_OK; }

HRESULT UsbTransport::transferPacket(EarConstants, BoxPacket& p, uint8_t* reply, size_t replyBytes) noexcept {
    HRESULT hr = Exchange(p);
    if (FAILED(hr)) return hr;
    // The reply is copied from byte 0 of the returned packet before the lost status is checked, so
    // the caller gets the bytes even on that failure.
    if (reply && replyBytes) std::memcpy(reply, p.bytes.data(), replyBytes);
    if (p[73] == kLost) return ReportUsb(kUsbInstrumentLost);
    return S_OK;
}

HRESULT UsbTransport::Transfer(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t sendBits,
                               int32_t receiveBits) noexcept {
    const int32_t sendBytes = bytesFor(sendBits);
    const int32_t replyBytes = bytesFor(receiveBits);
    // 20 send bits and 16 receive bits give 3 and 2 bytes; 560 send bits (70 bytes) are refused.
    if (sendBytes > static_cast<int32_t>(kMaxSendBytes) || replyBytes > static_cast<int32_t>(kMaxReplyBytes)) {
        return ReportUsb(kUsbByteCount);
    }
    BoxPacket p;
    p[0] = sideCode(ear, 2);
    if (sendBytes && send) std::memcpy(&p[1], send, static_cast<size_t>(sendBytes));
    p[70] = 0;
    // Byte 71 is the reply byte count and byte 72 the send byte count.
    p[71] = static_cast<uint8_t>(replyBytes);
    p[72] = static_cast<uint8_t>(sendBytes);
    return transferPacket(ear, p, reply, static_cast<size_t>(replyBytes));
}

HRESULT UsbTransport::TransferDuplex(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t, int32_t totalBits,
                                     uint8_t burn, int32_t type) noexcept {
    // Burning is refused unless type is 4 to 7.
    if (burn && (type < 4 || type > 7)) return ReportUsb(kUsbAnalogBurn);
    const int32_t n = bytesFor(totalBits);
    if (n > static_cast<int32_t>(kMaxSendBytes)) return ReportUsb(kUsbByteCount);
    BoxPacket p;
    p[0] = sideCode(ear, 2);
    if (n && send) std::memcpy(&p[1], send, static_cast<size_t>(n));
    p[70] = 0;
    p[71] = static_cast<uint8_t>(n);
    // Byte 72 is 0xFF here, where Transfer puts the send byte count; the same n bytes are both
    // sent and read back.
    p[72] = 0xFF;
    HRESULT hr = transferPacket(ear, p, reply, static_cast<size_t>(n));
    if (FAILED(hr)) return hr;
    // Waits 15 ms after transfers under 67 bytes and 25 ms for 67 to 69 bytes.
    vel::ProcessClock().sleepMs(n < 67 ? 15 : 25);
    return S_OK;
}

HRESULT UsbTransport::AfterAccess() noexcept { return S_OK; }

}  // namespace keel
