/*
 * Simulates programming boxes and other devices on a fake USB bus. Box holds each device's
 * protocol state and injected faults, and Device is the handle Open returns. Each Device transfer
 * re-finds its Box by id under the bus mutex, acts on it, and appends a UsbTransferRecord to the
 * shared log. Bulk writes to endpoint 0x01 collect in rx, and each full 74-byte packet goes
 * through Box::process, whose reply replaces tx for bulk reads on 0x81 to drain. Bulk and control
 * transfers first pass the test gate outside the bus lock, so a gate may block without holding m_.
 */
#include "vel/sim/usb_box_bus.h"

#include <algorithm>
#include <atomic>
#include <deque>

#include "keel/transports/usb/usb_box_ids.h"
#include "vel/clock.h"

namespace vel::sim {

using keel::usb::UsbDeviceInfo;
using keel::usb::UsbResult;

namespace {

// Packet size in both directions; process reads command bytes up to p[72], and reply byte 73
// carries the box number or the lost-instrument status.
constexpr size_t kPacket = 74;

// Standard 18-byte device descriptor: vendor-specific class, 64-byte control packets, string
// indices 1 to 3 matching Box's default strings, and one configuration. Ids are stored
// little-endian, so product 0x1234 gives d[10]=0x34 and d[11]=0x12.
std::array<uint8_t, 18> boxDescriptor(uint16_t product) {
    std::array<uint8_t, 18> d{18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1};
    d[8] = keel::usb::kBoxVendorId & 0xFF;
    d[9] = keel::usb::kBoxVendorId >> 8;
    d[10] = product & 0xFF;
    d[11] = product >> 8;
    return d;
}

// Configuration 1: interface 0 with the box's bulk endpoints (pipe order for the first generation).
std::vector<uint8_t> boxConfiguration(int generation) {
    // A 9-byte configuration header plus a 9-byte interface descriptor; c[2] (total length) is
    // filled in at the end and c[13] (the interface's endpoint count) grows with each endpoint
    // added.
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    auto endpoint = [&](uint8_t address) {
        // Bulk endpoint (attributes 2) with 64-byte packets.
        const uint8_t e[] = {7, 5, address, 2, 64, 0, 0};
        c.insert(c.end(), e, e + 7);
        ++c[9 + 4];
    };
    endpoint(0x01);
    endpoint(0x81);
    if (generation == 1) endpoint(0x02);
    // Total length is 18 + 7 per endpoint: 32 bytes for generation 2, 39 for generation 1; only
    // the low byte is set.
    c[2] = static_cast<uint8_t>(c.size());
    return c;
}

}  // namespace

// One added device; id equals its index in boxes_. isBox is false for addDevice entries, so their
// bulk transfers fail with Error.
struct UsbBoxBus::Box {
    int id = 0;
    bool isBox = false;
    int generation = 0;
    std::optional<int32_t> identity;
    uint8_t number = 255;
    std::array<uint8_t, 18> descriptor{};
    bool present = true;
    std::shared_ptr<LineTarget> targets[2];

    // rx gathers written bytes until a full packet is present; tx holds only the latest reply,
    // because each processed packet replaces it.
    std::vector<uint8_t> rx;
    std::deque<uint8_t> tx;
    // hangNext makes the next read time out; that bulk read then sets hung, which only the
    // controller-reset request clears.
    bool hangNext = false;
    bool hung = false;
    bool failResets = false;
    bool failCloses = false;
    bool stallNextWrite = false;
    bool failSetTiming = false;
    // Exchange index at which the lost-status or hang fault fires; -1 means off. Both are
    // one-shot.
    int loseAt = -1;
    int hangAt = -1;
    int exchanges = 0;
    int failOpens = 0;
    bool failUntilReset = false;
    int resets = 0;
    int opens = 0;
    // Per-side override of the timing counts; when empty, counts are derived from the target's bit
    // rate.
    std::optional<std::pair<uint16_t, uint16_t>> timing[2];
    std::vector<std::vector<uint8_t>> configurations;
    std::vector<uint16_t> languages{0x0409};
    std::map<uint8_t, std::u16string> strings{{1, u"Orvex"}, {2, u"USB programming box"}, {3, u"0001"}};

    UsbDeviceInfo info() const {
        UsbDeviceInfo i;
        i.bus = 1;
        // Port path id+1 on bus 1 gives each device a distinct address, which find(info) matches
        // through sameDevice.
        i.portPath = {static_cast<uint8_t>(id + 1)};
        i.descriptor = descriptor;
        return i;
    }

    // 0xDD reports identity and 0xDC sets the box number, and neither counts as an exchange. Other
    // codes of 11 or more drive side 0 with command code-10, and lower codes drive side 1: code 12
    // is side 0 command 2, code 2 is side 1 command 2.
    std::array<uint8_t, kPacket> process(const uint8_t* p, LineMeter* meter) {
        std::array<uint8_t, kPacket> r{};
        const uint8_t code = p[0];
        if (code == 0xDD) {
            // r[0] says whether an identity is reported; the identity goes big-endian into bytes 2
            // to 5, so 0x12345678 gives 12 34 56 78.
            r[0] = identity ? 1 : 0;
            const uint32_t id32 = static_cast<uint32_t>(identity.value_or(0));
            r[2] = static_cast<uint8_t>(id32 >> 24);
            r[3] = static_cast<uint8_t>(id32 >> 16);
            r[4] = static_cast<uint8_t>(id32 >> 8);
            r[5] = static_cast<uint8_t>(id32);
            r[73] = number;
            return r;
        }
        if (code == 0xDC) {
            number = p[1];
            r[73] = number;
            return r;
        }
        const int side = code >= 11 ? 0 : 1;
        const int command = code >= 11 ? code - 10 : code;
        LineTarget* target = targets[side].get();
        switch (command) {
            // Timing count: with target bit rate 1000000 and no override, c1 = 120000000/1000000 =
            // 120 and c2 = 240, each clamped to 0xFFFF. p[72] == 0xFB selects c1, anything else
            // c2. The reply is big-endian in bytes 1 and 2, and zero with no target and no
            // override.
            case 1: {
                uint32_t c1 = 0, c2 = 0;
                if (timing[side]) {
                    c1 = timing[side]->first;
                    c2 = timing[side]->second;
                } else if (target && target->BitRate()) {
                    c1 = std::min<uint32_t>(0xFFFF, 120000000u / target->BitRate());
                    c2 = std::min<uint32_t>(0xFFFF, 2 * c1);
                }
                const uint32_t count = p[72] == 0xFB ? c1 : c2;
                r[1] = static_cast<uint8_t>(count >> 8);
                r[2] = static_cast<uint8_t>(count);
                break;
            }
            // Line exchange: p[72] == 0xFF means p[71] bytes are both sent and slotted. Otherwise
            // p[72] bytes are sent within max(p[71], p[72]) slot bytes; p[71]=4, p[72]=2 gives 32
            // slots, 16 of them host slots, and the last two host bytes zero.
            case 2: {
                size_t sendBytes, slotBytes;
                if (p[72] == 0xFF) {
                    sendBytes = slotBytes = p[71];
                } else {
                    sendBytes = p[72];
                    slotBytes = std::max<size_t>(p[71], p[72]);
                }
                // The cap keeps the copy from p+1 within bytes 1 to 69 of the packet.
                sendBytes = std::min<size_t>(sendBytes, 69);
                LineFrame frame;
                frame.slots = slotBytes * 8;
                frame.host.assign(slotBytes, 0);
                std::copy(p + 1, p + 1 + std::min(sendBytes, slotBytes), frame.host.begin());
                frame.hostSlots = std::min(sendBytes, slotBytes) * 8;
                if (target) {
                    // The meter counts the frame before the exchange; without a target nothing is
                    // metered and the reply stays all zeros.
                    if (meter) meter->slotFrame(frame.slots, target->BitRate());
                    const std::vector<uint8_t> bits = target->Exchange(frame);
                    // At most 73 bytes are copied, so r[73] stays free for the status byte.
                    std::copy_n(bits.begin(), std::min<size_t>({bits.size(), slotBytes, 73}), r.begin());
                }
                break;
            }
            // Probe: "YES" when the target answers, "NO" otherwise or with no target.
            case 3:
                if (target && target->Answers()) {
                    r[0] = 'Y', r[1] = 'E', r[2] = 'S';
                } else {
                    r[0] = 'N', r[1] = 'O';
                }
                break;
            case 4: {
                // Two 16-bit big-endian values from bytes 1 to 4; the target gets them even when
                // failSetTiming is set, which only withholds the "OK".
                const int32_t a = p[1] * 256 + p[2];
                const int32_t b = p[3] * 256 + p[4];
                if (target) target->SetTiming(a, b);
                if (!failSetTiming) r[1] = 'O', r[2] = 'K';
                break;
            }
            // Unknown commands answer zeros but still count as an exchange.
            default: break;
        }
        if (loseAt == exchanges) {
            r[73] = 0xFF;
            loseAt = -1;
        }
        ++exchanges;
        return r;
    }
};

// Holds the bus and the device id rather than a Box pointer, so every call re-finds the Box and
// sees an unplug through present.
class UsbBoxBus::Device final : public keel::usb::UsbDevice {
public:
    Device(UsbBoxBus* bus, int id) : bus_(bus), id_(id) {}
    ~Device() override = default;

    // Endpoints 0x01 and 0x02 are accepted, but only 0x01 feeds the box. While the box is hung,
    // writes report all bytes done and drop them. A stalled write sleeps its whole time-out with
    // the bus lock held, so other transfers wait until it returns.
    UsbResult BulkOut(uint8_t endpoint, const uint8_t* data, size_t n, size_t* done, uint32_t timeoutMs) override {
        bus_->passGate();
        std::lock_guard lock(bus_->m_);
        Box* box = bus_->find(id_);
        UsbTransferRecord rec{UsbTransferRecord::BulkOut, id_, endpoint};
        rec.data.assign(data, data + n);
        rec.result = UsbResult::Done;
        if (done) *done = 0;
        if (closed_ || !box || !box->present) {
            rec.result = UsbResult::Gone;
        } else if (!box->isBox || (endpoint != 0x01 && endpoint != 0x02)) {
            rec.result = UsbResult::Error;
        } else if (box->stallNextWrite) {
            box->stallNextWrite = false;
            vel::ProcessClock().sleepMs(timeoutMs);
            rec.result = UsbResult::Timeout;
        } else {
            if (done) *done = n;
            if (!box->hung && endpoint == 0x01) {
                box->rx.insert(box->rx.end(), data, data + n);
                // One write can hold several packets; each is processed in turn and only the last
                // reply stays readable, so writing 148 bytes leaves the second packet's reply.
                while (box->rx.size() >= kPacket) {
                    // The packet is not processed and exchanges does not advance. Any bytes after
                    // it are dropped as well, and hangNext makes the next read time out.
                    if (box->hangAt == box->exchanges) {
                        // The packet is lost: the box hangs until its controller is reset.
                        box->hangAt = -1;
                        box->hangNext = true;
                        box->rx.clear();
                        break;
                    }
                    const auto reply = box->process(box->rx.data(), bus_->meter_);
                    box->rx.erase(box->rx.begin(), box->rx.begin() + kPacket);
                    box->tx.assign(reply.begin(), reply.end());
                }
            }
        }
        return record(std::move(rec));
    }

    // A read times out when hangNext is set, or when the box is not hung and has no reply queued,
    // and either case leaves the box hung. A hung box answers each later read with up to 10 zero
    // bytes. Otherwise the read drains up to n queued bytes and leaves the rest for the next read.
    UsbResult BulkIn(uint8_t endpoint, uint8_t* data, size_t n, size_t* done, uint32_t timeoutMs) override {
        bus_->passGate();
        std::lock_guard lock(bus_->m_);
        Box* box = bus_->find(id_);
        UsbTransferRecord rec{UsbTransferRecord::BulkIn, id_, endpoint};
        if (done) *done = 0;
        if (closed_ || !box || !box->present) {
            rec.result = UsbResult::Gone;
        } else if (!box->isBox || endpoint != 0x81) {
            rec.result = UsbResult::Error;
        } else if (box->hangNext || (!box->hung && box->tx.empty())) {
            box->hangNext = false;
            box->hung = true;
            vel::ProcessClock().sleepMs(timeoutMs);
            rec.result = UsbResult::Timeout;
        } else if (box->hung) {
            // A hung box still answers the flush read at once.
            const size_t k = std::min<size_t>(n, 10);
            std::fill_n(data, k, 0);
            rec.data.assign(k, 0);
            if (done) *done = k;
            rec.result = UsbResult::Done;
        } else {
            const size_t k = std::min(n, box->tx.size());
            for (size_t i = 0; i < k; ++i) {
                data[i] = box->tx.front();
                box->tx.pop_front();
            }
            rec.data.assign(data, data + k);
            if (done) *done = k;
            rec.result = UsbResult::Done;
        }
        return record(std::move(rec));
    }

    // failResets makes any reset request fail whatever its data. The reset clears buffers and hang
    // state only when its data is exactly one zero byte, and other control writes succeed without
    // effect.
    UsbResult ControlOut(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                         size_t n, uint32_t) override {
        bus_->passGate();
        std::lock_guard lock(bus_->m_);
        Box* box = bus_->find(id_);
        UsbTransferRecord rec{UsbTransferRecord::ControlOut, id_, 0, requestType, request, value, index};
        if (data) rec.data.assign(data, data + n);
        if (closed_ || !box || !box->present) {
            rec.result = UsbResult::Gone;
        } else if (request == keel::usb::kResetRequest && box->failResets) {
            rec.result = UsbResult::Error;
        } else {
            if (request == keel::usb::kResetRequest && n == 1 && data[0] == 0) {
                box->rx.clear();
                box->tx.clear();
                box->hung = false;
                box->hangNext = false;
            }
            rec.result = UsbResult::Done;
        }
        return record(std::move(rec));
    }

    // A pending hangNext makes this read time out too and consumes it, but does not set hung. Only
    // standard GET_DESCRIPTOR (0x80, request 6) is answered; every other request, or an unknown
    // index, returns Error as a stall.
    UsbResult ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, size_t n,
                        size_t* done, uint32_t timeoutMs) override {
        bus_->passGate();
        std::lock_guard lock(bus_->m_);
        Box* box = bus_->find(id_);
        UsbTransferRecord rec{UsbTransferRecord::ControlIn, id_, 0, requestType, request, value, index};
        if (done) *done = 0;
        std::vector<uint8_t> answer;
        bool stall = true;
        if (closed_ || !box || !box->present) {
            rec.result = UsbResult::Gone;
            return record(std::move(rec));
        }
        if (box->hangNext) {
            box->hangNext = false;
            vel::ProcessClock().sleepMs(timeoutMs);
            rec.result = UsbResult::Timeout;
            return record(std::move(rec));
        }
        if (requestType == 0x80 && request == 6) {
            const uint8_t type = value >> 8, i = value & 0xFF;
            if (type == 1) {
                answer.assign(box->descriptor.begin(), box->descriptor.end());
                stall = false;
            } else if (type == 2 && i < box->configurations.size()) {
                answer = box->configurations[i];
                stall = false;
            } else if (type == 3 && i == 0) {
                // Language list: one language gives length 4 and the bytes 04 03 09 04.
                answer = {static_cast<uint8_t>(2 + 2 * box->languages.size()), 3};
                for (uint16_t l : box->languages) {
                    answer.push_back(l & 0xFF);
                    answer.push_back(l >> 8);
                }
                stall = false;
            } else if (type == 3 && box->strings.count(i)) {
                const std::u16string& s = box->strings[i];
                // Strings are UTF-16LE with length 2 + 2 per character, so "0001" gives 10 bytes.
                answer = {static_cast<uint8_t>(2 + 2 * s.size()), 3};
                for (char16_t c : s) {
                    answer.push_back(c & 0xFF);
                    answer.push_back(c >> 8);
                }
                stall = false;
            }
        }
        if (stall) {
            rec.result = UsbResult::Error;
        } else {
            // The answer is cut to the caller's buffer, and the log records only the bytes
            // returned.
            const size_t k = std::min(n, answer.size());
            std::copy_n(answer.begin(), k, data);
            rec.data.assign(answer.begin(), answer.begin() + k);
            if (done) *done = k;
            rec.result = UsbResult::Done;
        }
        return record(std::move(rec));
    }

    bool ResetPort() override {
        std::lock_guard lock(bus_->m_);
        Box* box = bus_->find(id_);
        if (closed_ || !box || !box->present) return false;
        // Goes through the bus's ResetPort under the same recursive mutex; a port reset does not
        // clear hung, which only the reset request does.
        return bus_->ResetPort(box->info());
    }

    // The handle counts as closed even when failure is reported, so later transfers return Gone.
    bool Close() override {
        std::lock_guard lock(bus_->m_);
        closed_ = true;
        Box* box = bus_->find(id_);
        return !(box && box->present && box->failCloses);
    }

private:
    // Callers hold the bus lock, so log entries keep the order in which transfers ran.
    UsbResult record(UsbTransferRecord rec) {
        rec.atMs = vel::ProcessClock().nowMs();
        const UsbResult r = rec.result;
        bus_->log_.push_back(std::move(rec));
        return r;
    }

    UsbBoxBus* bus_;
    int id_;
    bool closed_ = false;
};

UsbBoxBus::UsbBoxBus() = default;
UsbBoxBus::~UsbBoxBus() = default;

int UsbBoxBus::addBox(int generation, std::optional<int32_t> identity, uint8_t number) {
    std::lock_guard lock(m_);
    auto box = std::make_unique<Box>();
    // The id is the index in boxes_; any generation other than 1 gets the second-generation
    // product id and endpoints.
    box->id = static_cast<int>(boxes_.size());
    box->isBox = true;
    box->generation = generation;
    box->identity = identity;
    box->number = number;
    box->descriptor = boxDescriptor(generation == 1 ? keel::usb::kBoxProductGen1 : keel::usb::kBoxProductGen2);
    box->configurations = {boxConfiguration(generation)};
    boxes_.push_back(std::move(box));
    return static_cast<int>(boxes_.size()) - 1;
}

int UsbBoxBus::addDevice(const std::array<uint8_t, 18>& descriptor) {
    std::lock_guard lock(m_);
    auto box = std::make_unique<Box>();
    box->id = static_cast<int>(boxes_.size());
    box->descriptor = descriptor;
    boxes_.push_back(std::move(box));
    return static_cast<int>(boxes_.size()) - 1;
}

// Devices are never removed, so ids stay valid; unplug only clears present.
UsbBoxBus::Box* UsbBoxBus::find(int device) const {
    return device >= 0 && device < static_cast<int>(boxes_.size()) ? boxes_[device].get() : nullptr;
}

UsbBoxBus::Box* UsbBoxBus::find(const UsbDeviceInfo& info) const {
    for (const auto& b : boxes_) {
        if (b->info().sameDevice(info)) return b.get();
    }
    return nullptr;
}

void UsbBoxBus::setVendorId(int device, uint16_t vendorId) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) {
        // The vendor id is stored little-endian. isBox is unchanged, so the device still answers
        // packets but may no longer match what a caller looks for.
        b->descriptor[8] = vendorId & 0xFF;
        b->descriptor[9] = vendorId >> 8;
    }
}

void UsbBoxBus::attach(int device, int side, std::shared_ptr<LineTarget> target) {
    std::lock_guard lock(m_);
    // Any nonzero side selects side 1.
    if (Box* b = find(device)) b->targets[side ? 1 : 0] = std::move(target);
}

void UsbBoxBus::unplug(int device) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->present = false;
}

void UsbBoxBus::hangNextRead(int device) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->hangNext = true;
}

void UsbBoxBus::failResets(int device, bool fail) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->failResets = fail;
}

void UsbBoxBus::setTransferGate(std::function<void()> gate) {
    std::lock_guard lock(gateMutex_);
    gate_ = std::move(gate);
}

// The gate is copied under gateMutex_ and called with no lock held, so it can block a transfer or
// replace itself without deadlock.
void UsbBoxBus::passGate() {
    std::function<void()> gate;
    {
        std::lock_guard lock(gateMutex_);
        gate = gate_;
    }
    if (gate) gate();
}

void UsbBoxBus::stallNextWrite(int device) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->stallNextWrite = true;
}

void UsbBoxBus::failCloses(int device, bool fail) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->failCloses = fail;
}

void UsbBoxBus::loseInstrument(int device, int afterExchanges) {
    std::lock_guard lock(m_);
    // Relative to the current count: with 5 exchanges done and afterExchanges 2, the exchange
    // processed when the count is 7 reports 0xFF; 0 means the next one.
    if (Box* b = find(device)) b->loseAt = b->exchanges + afterExchanges;
}

void UsbBoxBus::hangAfterExchanges(int device, int afterExchanges) {
    std::lock_guard lock(m_);
    // Relative like loseInstrument; the packet arriving when the count reaches hangAt is dropped
    // unprocessed.
    if (Box* b = find(device)) b->hangAt = b->exchanges + afterExchanges;
}

void UsbBoxBus::meterLine(LineMeter* meter) {
    std::lock_guard lock(m_);
    meter_ = meter;
}

int UsbBoxBus::exchangeCount(int device) const {
    std::lock_guard lock(m_);
    Box* b = find(device);
    return b ? b->exchanges : 0;
}

void UsbBoxBus::failOpens(int device, int times) {
    std::lock_guard lock(m_);
    // Each failed open uses up one count, and these are checked before failOpensUntilReset.
    if (Box* b = find(device)) b->failOpens = times;
}

void UsbBoxBus::failOpensUntilReset(int device) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->failUntilReset = true;
}

void UsbBoxBus::setTimingCounts(int device, int side, uint16_t c1, uint16_t c2) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->timing[side ? 1 : 0] = std::make_pair(c1, c2);
}

void UsbBoxBus::failSetTiming(int device, bool fail) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->failSetTiming = fail;
}

void UsbBoxBus::setConfigurations(int device, std::vector<std::vector<uint8_t>> configurations) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) {
        // Keeps the descriptor's configuration count (byte 17) equal to the list handed over.
        b->descriptor[17] = static_cast<uint8_t>(configurations.size());
        b->configurations = std::move(configurations);
    }
}

void UsbBoxBus::setLanguages(int device, std::vector<uint16_t> languages) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->languages = std::move(languages);
}

void UsbBoxBus::setString(int device, uint8_t index, std::u16string text) {
    std::lock_guard lock(m_);
    if (Box* b = find(device)) b->strings[index] = std::move(text);
}

uint8_t UsbBoxBus::boxNumber(int device) const {
    std::lock_guard lock(m_);
    Box* b = find(device);
    // An unknown device reports 0, not 255.
    return b ? b->number : 0;
}

int UsbBoxBus::portResets(int device) const {
    std::lock_guard lock(m_);
    Box* b = find(device);
    return b ? b->resets : 0;
}

int UsbBoxBus::openCount(int device) const {
    std::lock_guard lock(m_);
    Box* b = find(device);
    return b ? b->opens : 0;
}

std::vector<UsbTransferRecord> UsbBoxBus::log() const {
    std::lock_guard lock(m_);
    return log_;
}

void UsbBoxBus::clearLog() {
    std::lock_guard lock(m_);
    log_.clear();
}

// Lists present devices in the order they were added.
std::vector<UsbDeviceInfo> UsbBoxBus::List() {
    std::lock_guard lock(m_);
    std::vector<UsbDeviceInfo> out;
    for (const auto& b : boxes_) {
        if (b->present) out.push_back(b->info());
    }
    return out;
}

// Opens are counted only when they succeed. A pending failOpens count is used up first, and
// failOpensUntilReset keeps opens failing until ResetPort clears it.
std::unique_ptr<keel::usb::UsbDevice> UsbBoxBus::Open(const UsbDeviceInfo& info) {
    std::lock_guard lock(m_);
    Box* b = find(info);
    if (!b || !b->present) return nullptr;
    if (b->failOpens > 0) {
        --b->failOpens;
        return nullptr;
    }
    if (b->failUntilReset) return nullptr;
    ++b->opens;
    return std::make_unique<Device>(this, b->id);
}

// Counts the reset, lifts failOpensUntilReset and logs a PortReset record; buffers and hang state
// are left as they are.
bool UsbBoxBus::ResetPort(const UsbDeviceInfo& info) {
    std::lock_guard lock(m_);
    Box* b = find(info);
    if (!b || !b->present) return false;
    ++b->resets;
    b->failUntilReset = false;
    UsbTransferRecord rec{UsbTransferRecord::PortReset, b->id};
    rec.atMs = vel::ProcessClock().nowMs();
    log_.push_back(std::move(rec));
    return true;
}

namespace {
// Not owned: whoever installs a bus must keep it alive while it stays installed.
std::atomic<UsbBoxBus*> g_installed{nullptr};
}

void UsbBoxBus::install(UsbBoxBus* bus) { g_installed.store(bus); }

}  // namespace vel::sim

// Exported C entry point; without an installed bus it returns a static bus with no devices.
extern "C" __attribute__((visibility("default"))) keel::usb::UsbBus* VelUsbBusInstance() {
    static vel::sim::UsbBoxBus empty;
    vel::sim::UsbBoxBus* bus = vel::sim::g_installed.load();
    return bus ? bus : &empty;
}
