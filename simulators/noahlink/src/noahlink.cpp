/*
 * Carries out the simulated NOAHlink's server calls on one mutex-guarded Impl that holds two
 * sides, each with its instrument, owning channel object, settings, optional batch and collected
 * reply bytes. Channel calls go through Impl::call, which numbers the call, applies any planted
 * fault, checks the open channel and the device index, runs the body and logs the result. Open,
 * object creation and the releases do their own checks but log through the same record. Settings
 * and sends go through perform, which runs them now or keeps them in the side's batch for
 * EndBatch. Send reaches the instrument through exchange, which meters the line and fills the
 * collection that FetchReply drains into a byte array.
 */
#include "vel/sim/noahlink.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "lumora/chip.h"
#include "vel/clock.h"
#include "vel/com/variant.h"

namespace vel::sim {

namespace {

// Formats call arguments for the log, e.g. {1, 0} gives "1, 0" and an empty list gives "".
std::string join(std::initializer_list<int64_t> values) {
    std::string s;
    for (int64_t v : values) {
        if (!s.empty()) s += ", ";
        s += std::to_string(v);
    }
    return s;
}

// A one-dimensional array with lower bound 0 and 1-byte elements, and its bytes.
bool byteVector(SAFEARRAY* psa, const uint8_t** data, size_t* count) {
    // Anything but a one-dimensional array of 1-byte elements is refused, so Send reports
    // E_INVALIDARG for VT_I2 or two-dimensional input.
    if (!psa || SafeArrayGetDim(psa) != 1 || SafeArrayGetElemsize(psa) != 1) return false;
    // Count comes from the bounds: lower 0 and upper 4 give 5 elements; upper below lower gives 0.
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper))) return false;
    *count = upper >= lower ? static_cast<size_t>(int64_t(upper) - lower + 1) : 0;
    *data = static_cast<const uint8_t*>(psa->pvData);
    return true;
}

// Builds the FetchReply array; VT_UI1 stores each byte as is, any other type here (VT_I2 in use)
// widens each byte to an int16_t element. Null when the array cannot be created.
SAFEARRAY* makeBytes(VARTYPE vt, const std::vector<uint8_t>& bytes) {
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(bytes.size()));
    if (!psa) return nullptr;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (vt == VT_UI1)
            static_cast<uint8_t*>(psa->pvData)[i] = bytes[i];
        else
            static_cast<int16_t*>(psa->pvData)[i] = bytes[i];
    }
    return psa;
}

}  // namespace

uint32_t NoahlinkSettings::bitRate() const {
    // Uses the period and clock of the speed row; the default row gives 10 * 7372800 / 1280 =
    // 57600, period 7680 gives 9600.
    const int64_t period = speed[3], clock = speed[4];
    // A row without a positive period or clock yields 0 rather than dividing by zero.
    if (period <= 0 || clock <= 0) return 0;
    return static_cast<uint32_t>(10 * clock / period);
}

struct Noahlink::Impl {
    // Per-side state; it lives for the whole simulation, so exchanges, received bytes and settings
    // survive Close and reopening.
    struct Side {
        lumora::Device* device = nullptr;
        const void* owner = nullptr;  // the object whose channel is open
        NoahlinkSettings settings;
        // Present only between BeginBatch and EndBatch; each kept entry applies one setting or one
        // send to the side when run.
        std::optional<std::vector<std::function<void(Impl&, Side&)>>> batch;
        // Reply bytes gathered by Send since the last FetchReply or close.
        std::vector<uint8_t> collected;
        std::vector<uint8_t> received;
        size_t exchanges = 0;
        // Exchange number from which the instrument is cut off; unset means never.
        std::optional<size_t> silentFrom;
        NoahlinkReplyFault spoil = NoahlinkReplyFault::None;
        // Failure Open returns on this side; S_OK lets it open.
        HRESULT refuse = S_OK;
        std::array<int32_t, 3> query{};
    };
    struct Fault {
        int side;
        HRESULT hr;
        int times;
    };

    mutable std::mutex m;
    Side sides[2];
    // Holds every created channel object; the value is -1 until its Open succeeds, then the side
    // it opened last, which ReleaseChannel logs.
    std::map<const void*, int> channels;  // live channel objects and the side each opened last
    int devices = 0;
    LineMeter* meter = nullptr;
    std::map<std::string, std::vector<Fault>> failByName;
    std::map<size_t, HRESULT> failByNumber;
    // Numbers the calls that pass through planted; the releases never do, so they are logged
    // without taking a number.
    size_t calls = 0;
    bool faultMet = false;
    std::vector<NoahlinkCall> log;

    // Only an open side has an owner, so a null or never-opened channel gives -1.
    int sideOf(const void* channel) const {
        for (int s = 0; s < 2; ++s)
            if (sides[s].owner && sides[s].owner == channel) return s;
        return -1;
    }

    // Numbers the call and gives the failure planted for it (S_OK: none).
    HRESULT planted(const std::string& name, int side) {
        // The number is taken even when the call later fails its own checks, so planned numbers
        // count refused calls too.
        const size_t number = calls++;
        // A fault by number wins over one by name and is used once.
        if (auto it = failByNumber.find(number); it != failByNumber.end()) {
            const HRESULT hr = it->second;
            failByNumber.erase(it);
            return hr;
        }
        if (auto it = failByName.find(name); it != failByName.end()) {
            // The first entry matching this side (or planted for any side with -1) is used; its
            // count drops and it is removed at zero, so times 2 fails the next two matching calls
            // and lets the third through. A count of 0 or less still fails once.
            for (auto f = it->second.begin(); f != it->second.end(); ++f) {
                if (f->side != -1 && f->side != side) continue;
                const HRESULT hr = f->hr;
                if (--f->times <= 0) it->second.erase(f);
                return hr;
            }
        }
        return S_OK;
    }

    // Logs the call with the caller's kernel thread id and the process clock time, and returns hr
    // unchanged so callers can return record(...) directly.
    HRESULT record(int slot, const char* name, std::string args, int side, HRESULT hr, bool batched = false,
                   std::vector<uint8_t> data = {}) {
        NoahlinkCall c;
        c.slot = slot;
        c.name = name;
        c.args = std::move(args);
        c.side = side;
        c.result = hr;
        c.thread = ::gettid();
        c.atMs = vel::ProcessClock().nowMs();
        c.batched = batched;
        c.data = std::move(data);
        log.push_back(std::move(c));
        return hr;
    }

    // A channel call: numbered, planted faults first, then the open channel and the device index
    // checked, then body(side, batched).
    template <class Body>
    HRESULT call(int slot, const char* name, const void* channel, int32_t device, std::string args, Body&& body,
                 std::vector<uint8_t> data = {}) {
        // The lock covers the whole body, including instrument exchanges run from a batch, so
        // calls from several threads are serialised.
        std::lock_guard lock(m);
        const int side = sideOf(channel);
        bool batched = false;
        // Planted faults come before the channel and index checks, so a planted failure is
        // reported even on a channel that is not open.
        HRESULT hr = planted(name, side);
        if (SUCCEEDED(hr)) {
            if (side < 0)
                hr = E_UNEXPECTED;
            else if (device != kDeviceIndex)
                hr = E_INVALIDARG;
            else
                hr = body(sides[side], batched);
        }
        return record(slot, name, std::move(args), side, hr, batched, std::move(data));
    }

    // A setting or a send: kept in the open batch, else run at once.
    HRESULT perform(Side& s, bool& batched, std::function<void(Impl&, Side&)> op) {
        // A kept operation reports S_OK and marks the log entry batched; its effect appears only
        // when EndBatch runs it.
        if (s.batch) {
            s.batch->push_back(std::move(op));
            batched = true;
        } else {
            op(*this, s);
        }
        return S_OK;
    }

    void exchange(Side& s, const std::vector<uint8_t>& bytes, size_t replyCount) {
        // The exchange counter advances on every send, silent or not, so silenceFrom(side, 2) cuts
        // off the third send and every later one.
        const size_t n = s.exchanges++;
        std::vector<uint8_t> out;
        // A silenced exchange reaches no instrument and collects nothing, but records that the
        // planted silence was met.
        if (s.silentFrom && n >= *s.silentFrom) {
            faultMet = true;
        } else if (s.device && !bytes.empty()) {
            s.received.insert(s.received.end(), bytes.begin(), bytes.end());
            s.device->receive(bytes, out);
        }
        // The meter counts every byte out and every answer byte, even answers beyond replyCount;
        // e.g. 2 out and 1 back at 57600 bit/s are 3 characters of 10 bits.
        if (meter) meter->characters(bytes.size() + out.size(), s.settings.bitRate());
        // Only the first replyCount answer bytes are kept: an answer of 4 with replyCount 2 adds
        // 2, an answer of 1 with replyCount 3 adds 1.
        s.collected.insert(s.collected.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(std::min(replyCount, out.size())));
    }

    // Drops the owner, any kept batch and uncollected reply; settings, counters, received bytes
    // and planted faults stay.
    void closeSide(Side& s) {
        s.owner = nullptr;
        s.batch.reset();
        s.collected.clear();
    }
};

Noahlink::Noahlink() : impl_(std::make_unique<Impl>()) {}
Noahlink::~Noahlink() = default;

void Noahlink::attach(int side, lumora::Device* device) {
    std::lock_guard lock(impl_->m);
    // side & 1 maps any int to 0 or 1, e.g. 2 to 0 and -1 to 1; the other setters below do the
    // same.
    impl_->sides[side & 1].device = device;
}

void Noahlink::meterLine(LineMeter* meter) {
    std::lock_guard lock(impl_->m);
    impl_->meter = meter;
}

void Noahlink::refuseOpen(int side, HRESULT hr) {
    std::lock_guard lock(impl_->m);
    impl_->sides[side & 1].refuse = hr;
}

void Noahlink::setQueryAnswer(int side, int32_t r1, int32_t r2, int32_t r3) {
    std::lock_guard lock(impl_->m);
    impl_->sides[side & 1].query = {r1, r2, r3};
}

void Noahlink::failCall(const std::string& name, HRESULT hr, int side, int times) {
    std::lock_guard lock(impl_->m);
    impl_->failByName[name].push_back({side, hr, times});
}

void Noahlink::failCallNumber(size_t n, HRESULT hr) {
    std::lock_guard lock(impl_->m);
    impl_->failByNumber[n] = hr;
}

void Noahlink::spoilReply(int side, NoahlinkReplyFault fault) {
    std::lock_guard lock(impl_->m);
    impl_->sides[side & 1].spoil = fault;
}

void Noahlink::silenceFrom(int side, size_t exchange) {
    std::lock_guard lock(impl_->m);
    impl_->sides[side & 1].silentFrom = exchange;
}

// Planted faults and the met flag are reset; the call numbering and the log are kept, so later
// failCallNumber values still count from the simulation's start.
void Noahlink::clearFaults() {
    std::lock_guard lock(impl_->m);
    impl_->failByName.clear();
    impl_->failByNumber.clear();
    impl_->faultMet = false;
    for (Impl::Side& s : impl_->sides) {
        s.silentFrom.reset();
        s.spoil = NoahlinkReplyFault::None;
        s.refuse = S_OK;
    }
}

bool Noahlink::faultMet() const {
    std::lock_guard lock(impl_->m);
    return impl_->faultMet;
}

std::vector<NoahlinkCall> Noahlink::log() const {
    std::lock_guard lock(impl_->m);
    return impl_->log;
}

// Release entries carry the side the object opened last, so they appear under that side; entries
// logged with -1 appear only for side -1.
std::vector<std::string> Noahlink::calls(int side) const {
    std::lock_guard lock(impl_->m);
    std::vector<std::string> out;
    for (const NoahlinkCall& c : impl_->log)
        if (c.side == side) out.push_back(c.slotText());
    return out;
}

size_t Noahlink::callCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->calls;
}

void Noahlink::clearLog() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
}

size_t Noahlink::exchanges(int side) const {
    std::lock_guard lock(impl_->m);
    return impl_->sides[side & 1].exchanges;
}

std::vector<uint8_t> Noahlink::received(int side) const {
    std::lock_guard lock(impl_->m);
    return impl_->sides[side & 1].received;
}

void Noahlink::clearReceived(int side) {
    std::lock_guard lock(impl_->m);
    impl_->sides[side & 1].received.clear();
}

bool Noahlink::isOpen(int side) const {
    std::lock_guard lock(impl_->m);
    return impl_->sides[side & 1].owner != nullptr;
}

bool Noahlink::inBatch(int side) const {
    std::lock_guard lock(impl_->m);
    return impl_->sides[side & 1].batch.has_value();
}

NoahlinkSettings Noahlink::settings(int side) const {
    std::lock_guard lock(impl_->m);
    return impl_->sides[side & 1].settings;
}

int Noahlink::devices() const {
    std::lock_guard lock(impl_->m);
    return impl_->devices;
}

int Noahlink::channels() const {
    std::lock_guard lock(impl_->m);
    return static_cast<int>(impl_->channels.size());
}

// ---- the server's calls ----

HRESULT Noahlink::CreateDevice() {
    std::lock_guard lock(impl_->m);
    const HRESULT hr = impl_->planted("CreateDevice", -1);
    // The device count rises only when no failure is planted.
    if (SUCCEEDED(hr)) ++impl_->devices;
    return impl_->record(-1, "CreateDevice", "", -1, hr);
}

void Noahlink::ReleaseDevice() {
    std::lock_guard lock(impl_->m);
    // Never drops below zero, and a release is logged without a call number.
    if (impl_->devices > 0) --impl_->devices;
    impl_->record(-1, "ReleaseDevice", "", -1, S_OK);
}

HRESULT Noahlink::CreateChannel(const void* channel) {
    std::lock_guard lock(impl_->m);
    const HRESULT hr = impl_->planted("CreateChannel", -1);
    // The object is known from here with no side; a second creation for the same object resets its
    // entry to -1.
    if (SUCCEEDED(hr)) impl_->channels[channel] = -1;
    return impl_->record(-1, "CreateChannel", "", -1, hr);
}

void Noahlink::ReleaseChannel(const void* channel) {
    std::lock_guard lock(impl_->m);
    // Releasing an object that still owns a side closes that side first, so the other side's owner
    // is untouched.
    const int open = impl_->sideOf(channel);
    if (open >= 0) impl_->closeSide(impl_->sides[open]);
    int side = -1;
    if (auto it = impl_->channels.find(channel); it != impl_->channels.end()) {
        side = it->second;
        impl_->channels.erase(it);
    }
    impl_->record(-1, "ReleaseChannel", "", side, S_OK);
}

HRESULT Noahlink::Unused(const void* channel, int slot) {
    std::lock_guard lock(impl_->m);
    const int side = impl_->sideOf(channel);
    const HRESULT hr = impl_->planted("Unused", side);
    // Without a planted failure this always answers E_NOTIMPL.
    return impl_->record(slot, "Unused", "", side, FAILED(hr) ? hr : E_NOTIMPL);
}

HRESULT Noahlink::Open(const void* channel, int32_t mode, int32_t reserved1, int32_t reserved2, int32_t lineA,
                       int32_t lineB, int32_t* handle1, int32_t* handle2, uint8_t* device) {
    std::lock_guard lock(impl_->m);
    // Only lineA equal to lineB and 0 or 1 names a side; e.g. (0, 1) or (2, 2) give -1 and end as
    // E_INVALIDARG.
    const int side = lineA == lineB && (lineA == 0 || lineA == 1) ? lineA : -1;
    HRESULT hr = impl_->planted("Open", side);
    if (SUCCEEDED(hr)) {
        // Order of checks: pointers, arguments, a caller already owning a side (E_UNEXPECTED, even
        // for its own side), a side owned by another object, then the planted refusal.
        if (!handle1 || !handle2 || !device)
            hr = E_POINTER;
        else if (mode != 2 || reserved1 != 0 || reserved2 != 0 || side < 0)
            hr = E_INVALIDARG;
        else if (impl_->sideOf(channel) >= 0)
            hr = E_UNEXPECTED;
        else if (impl_->sides[side].owner)
            hr = NOAHLINK_E_IN_USE;
        else if (FAILED(impl_->sides[side].refuse))
            hr = impl_->sides[side].refuse;
    }
    if (SUCCEEDED(hr)) {
        Impl::Side& s = impl_->sides[side];
        // Clears any batch or collection left from an earlier owner before handing the side over.
        impl_->closeSide(s);
        s.owner = channel;
        impl_->channels[channel] = side;
        *handle1 = 0x100 + side;
        *handle2 = 0x200 + side;
        *device = kDeviceIndex;
        // A planted success value other than S_OK still ends as S_OK here.
        hr = S_OK;
    }
    return impl_->record(7, "Open", join({mode, reserved1, reserved2, lineA, lineB}), side, hr);
}

HRESULT Noahlink::Close(const void* channel, int32_t device) {
    // Goes through call, so closing from an object with no open channel gives E_UNEXPECTED;
    // closing is never kept in a batch.
    return impl_->call(8, "Close", channel, device, join({device}), [&](Impl::Side& s, bool&) {
        impl_->closeSide(s);
        return S_OK;
    });
}

HRESULT Noahlink::Send(const void* channel, int32_t device, int32_t count, int32_t reserved, int32_t replyCount,
                       uint8_t continued, SAFEARRAY** data) {
    std::vector<uint8_t> bytes;
    const uint8_t* at = nullptr;
    size_t elements = 0;
    // The bytes are taken before call so the log entry carries them even when the call is refused;
    // invalid input leaves them empty.
    const bool vector = data && byteVector(*data, &at, &elements);
    // Only the first count elements are sent, e.g. count 2 of a 5-element vector sends the first
    // 2.
    if (vector && count >= 0 && static_cast<size_t>(count) <= elements) bytes.assign(at, at + count);
    return impl_->call(
        9, "Send", channel, device, join({device, count, reserved, replyCount, continued}),
        [&](Impl::Side& s, bool& batched) {
            if (!data || !*data) return E_POINTER;
            if (!vector || count < 0 || static_cast<size_t>(count) > elements || replyCount < 0) return E_INVALIDARG;
            // The send captures its own copy of bytes and replyCount, so a batched send runs with
            // what the caller passed at Send time.
            return impl_->perform(s, batched, [bytes, replyCount](Impl& impl, Impl::Side& side) {
                impl.exchange(side, bytes, static_cast<size_t>(replyCount));
            });
        },
        bytes);
}

HRESULT Noahlink::SetSpeed(const void* channel, int32_t device, int32_t prescaler, int32_t divider, int32_t reserved,
                           int32_t period, int32_t clock, int32_t clock2) {
    return impl_->call(11, "SetSpeed", channel, device, join({device, prescaler, divider, reserved, period, clock, clock2}),
                       [&](Impl::Side& s, bool& batched) {
                           // A non-positive period or clock is refused at once, even inside a
                           // batch, and never enters the speed row.
                           if (period <= 0 || clock <= 0) return E_INVALIDARG;
                           // Stored in argument order, so speed[3] is the period and speed[4] the
                           // clock that bitRate reads.
                           const std::array<int32_t, 6> row{prescaler, divider, reserved, period, clock, clock2};
                           return impl_->perform(s, batched, [row](Impl&, Impl::Side& side) { side.settings.speed = row; });
                       });
}

HRESULT Noahlink::SetFormat(const void* channel, int32_t device, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                            int32_t dataBits, int32_t dataBits2) {
    return impl_->call(14, "SetFormat", channel, device, join({device, a1, a2, a3, a4, dataBits, dataBits2}),
                       [&](Impl::Side& s, bool& batched) {
                           // Stored without any check of its values.
                           const std::array<int32_t, 6> f{a1, a2, a3, a4, dataBits, dataBits2};
                           return impl_->perform(s, batched, [f](Impl&, Impl::Side& side) { side.settings.format = f; });
                       });
}

// Defines a one-value setter that logs under the given slot and stores the value in the named
// settings field, now or when the batch runs.
#define VEL_NOAHLINK_VALUE_SETTING(slot, Name, field)                                                       \
    HRESULT Noahlink::Name(const void* channel, int32_t device, int32_t value) {                            \
        return impl_->call(slot, #Name, channel, device, join({device, value}), [&](Impl::Side& s, bool& b) { \
            return impl_->perform(s, b, [value](Impl&, Impl::Side& side) { side.settings.field = value; });  \
        });                                                                                                 \
    }

VEL_NOAHLINK_VALUE_SETTING(16, SetMode, mode)
VEL_NOAHLINK_VALUE_SETTING(17, SetActive, active)
VEL_NOAHLINK_VALUE_SETTING(18, SetLevel, level)
VEL_NOAHLINK_VALUE_SETTING(25, SetListen, listen)
VEL_NOAHLINK_VALUE_SETTING(26, SetReplyWait, replyWait)
#undef VEL_NOAHLINK_VALUE_SETTING

HRESULT Noahlink::SetLine(const void* channel, int32_t device, int32_t line, int32_t mode, int32_t option) {
    // Settings are kept per line number; a later SetLine for the same line replaces its pair.
    return impl_->call(21, "SetLine", channel, device, join({device, line, mode, option}), [&](Impl::Side& s, bool& b) {
        return impl_->perform(s, b, [=](Impl&, Impl::Side& side) { side.settings.lines[line] = {mode, option}; });
    });
}

HRESULT Noahlink::SetLineState(const void* channel, int32_t device, int32_t a, int32_t b) {
    return impl_->call(24, "SetLineState", channel, device, join({device, a, b}), [&](Impl::Side& s, bool& batched) {
        return impl_->perform(s, batched, [=](Impl&, Impl::Side& side) { side.settings.lineState = {{a, b}}; });
    });
}

HRESULT Noahlink::FetchReply(const void* channel, int32_t device, SAFEARRAY** reply) {
    // Not batchable: it drains the collection at once even while a batch is open.
    return impl_->call(27, "FetchReply", channel, device, join({device}), [&](Impl::Side& s, bool&) {
        if (!reply) return E_POINTER;
        *reply = nullptr;
        const size_t count = s.collected.size();
        // L is capped at 255 but the whole collection follows: 300 collected bytes give L = 255
        // and 303 elements.
        std::vector<uint8_t> bytes{0, static_cast<uint8_t>(std::min<size_t>(count, 255)), 0};
        bytes.insert(bytes.end(), s.collected.begin(), s.collected.end());
        // The collection is emptied before the array is built, so a failed allocation still loses
        // it.
        s.collected.clear();
        // The spoil applies to this one reply only and is reset to None.
        const NoahlinkReplyFault fault = std::exchange(s.spoil, NoahlinkReplyFault::None);
        switch (fault) {
            case NoahlinkReplyFault::None: *reply = makeBytes(VT_UI1, bytes); break;
            case NoahlinkReplyFault::ZeroLength:
                bytes[1] = 0;
                *reply = makeBytes(VT_UI1, bytes);
                break;
            case NoahlinkReplyFault::Short:
                // Cuts to L + 2 elements, e.g. L = 2 gives 4 elements instead of 5.
                bytes.resize(bytes[1] + 2u);
                *reply = makeBytes(VT_UI1, bytes);
                break;
            case NoahlinkReplyFault::WideElements: *reply = makeBytes(VT_I2, bytes); break;
            case NoahlinkReplyFault::TwoDimensions: {
                // Two dimensions of size n and 1 hold the same n bytes, copied in order.
                const SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(bytes.size()), 0}, {1, 0}};
                *reply = SafeArrayCreate(VT_UI1, 2, bounds);
                if (*reply) std::memcpy((*reply)->pvData, bytes.data(), bytes.size());
                break;
            }
        }
        return *reply ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT Noahlink::BeginBatch(const void* channel, int32_t flags) {
    // Passes kDeviceIndex so the index check always passes; only flags 0 is accepted.
    return impl_->call(32, "BeginBatch", channel, kDeviceIndex, join({flags}), [&](Impl::Side& s, bool&) {
        if (flags != 0) return E_INVALIDARG;
        // emplace replaces any batch still open, dropping what it kept.
        s.batch.emplace();
        return S_OK;
    });
}

HRESULT Noahlink::EndBatch(const void* channel, int32_t device, int32_t execute, SAFEARRAY** result) {
    return impl_->call(33, "EndBatch", channel, device, join({device, execute}), [&](Impl::Side& s, bool&) {
        if (!result) return E_POINTER;
        *result = nullptr;
        // Without an open batch the call fails before *result is filled, and an invalid execute
        // value leaves the batch open.
        if (!s.batch) return E_UNEXPECTED;
        if (execute != 0 && execute != 1) return E_INVALIDARG;
        // The batch is taken and closed before running, so its operations act on the side directly
        // and cannot be kept again.
        std::vector<std::function<void(Impl&, Impl::Side&)>> ops = std::move(*s.batch);
        s.batch.reset();
        int32_t run = 0;
        if (execute)
            for (auto& op : ops) {
                op(*impl_, s);
                ++run;
            }
        *result = SafeArrayCreateVector(VT_I4, 0, 1);
        if (!*result) return E_OUTOFMEMORY;
        // The count is the number of kept operations when executed, 0 when dropped: three kept
        // calls with EndBatch(1) give [3].
        static_cast<int32_t*>((*result)->pvData)[0] = run;
        return S_OK;
    });
}

HRESULT Noahlink::Query(const void* channel, int32_t device, int32_t x, int32_t* r1, int32_t* r2, int32_t* r3) {
    return impl_->call(34, "Query", channel, device, join({device, x}), [&](Impl::Side& s, bool&) {
        // Writes the side's planted answer, zeros until setQueryAnswer sets one.
        if (!r1 || !r2 || !r3) return E_POINTER;
        *r1 = s.query[0];
        *r2 = s.query[1];
        *r3 = s.query[2];
        return S_OK;
    });
}

HRESULT Noahlink::SetParameters(const void* channel, int32_t device, int32_t x, int32_t a1, int32_t a2, int32_t y,
                                int32_t a3, int32_t a4, int32_t z, int32_t a5) {
    // Checked and logged like other channel calls, with no effect on the side.
    return impl_->call(35, "SetParameters", channel, device, join({device, x, a1, a2, y, a3, a4, z, a5}),
                       [&](Impl::Side&, bool&) { return S_OK; });
}

namespace {
// Atomic so install and current can run on different threads without the mutex.
std::atomic<Noahlink*> g_installed{nullptr};
}  // namespace

void Noahlink::install(Noahlink* noahlink) { g_installed.store(noahlink); }

Noahlink& Noahlink::current() {
    // Created on first use and never deleted, so current never returns a dangling reference when
    // nothing is installed or install(nullptr) undoes an installation.
    static Noahlink* own = new Noahlink;  // lives as long as the process
    Noahlink* n = g_installed.load();
    return n ? *n : *own;
}

}  // namespace vel::sim
