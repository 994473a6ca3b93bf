/*
 * Implements the simulated card behind a pimpl: Impl holds all state under one recursive mutex,
 * and every public method locks it. Each driver function goes through Impl::call, which logs the
 * call, then applies a planted failure code, then the start check, and only then runs a body
 * lambda that gives the result code. Raw frames pass through rawFrame to the current side's
 * LineTarget, and bytes pass through sendBytes to the current side's lumora::Device, whose answers
 * queue in input until microcardVireoGetByte takes them. current() returns the installed card, or
 * a private card when none is installed.
 */
#include "vel/sim/microcard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "vel/clock.h"
#include "vel/sim/call_faults.h"

namespace vel::sim {

namespace {

// microcardGetTiming divides this by the bit rate; at 9600 bit/s it gives 4 * (4000000 / 9600) = 4
// * 416 = 1664.
constexpr uint32_t kClockBase = 4000000;
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 255;

// Only ever sets bits, so the buffer must start zeroed.
void putBit(std::vector<uint8_t>& bytes, size_t i, bool v) {
    if (v) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
}

// Bits are read most significant first, and an index past the buffer reads as 0 instead of going
// out of range.
bool bitAt(const std::vector<uint8_t>& bytes, size_t i) {
    return i / 8 < bytes.size() && (bytes[i / 8] >> (7 - i % 8)) & 1;
}

// ("microcardSetComPort", {3, 1}) gives "microcardSetComPort(3, 1)"; no arguments give "name()".
std::string callText(const char* name, std::initializer_list<int64_t> args) {
    std::string s = name;
    s += '(';
    bool first = true;
    for (int64_t a : args) {
        if (!first) s += ", ";
        s += std::to_string(a);
        first = false;
    }
    return s + ')';
}

}  // namespace

struct Microcard::Impl {
    // Recursive, so a thread that already holds the mutex can lock it again.
    mutable std::recursive_mutex m;
    // A side holds at most one kind of instrument: attach and attachDevice each clear the other
    // slot.
    std::shared_ptr<LineTarget> targets[2];
    lumora::Device* devices[2] = {nullptr, nullptr};
    // cardPort is where the card sits (empty means unplugged), kept is the driver's saved port,
    // and port is the one in use.
    std::optional<int> cardPort = 1;
    std::optional<int> kept;
    std::optional<int> port;  // in use
    std::string version = kVersion;
    int statusMode = 1;
    bool badInstall = false;
    bool normalReadsFail = false;
    bool started = false;
    bool bytesStarted = false;
    int side = 0;
    int sideFlags = 0;
    bool async = false;
    std::optional<int32_t> identity;
    std::array<uint8_t, MCARD_PARAMS_SIZE> block{};
    // Zero until a raw frame succeeds, so microcardGetTiming gives 0 before any frame.
    uint32_t lastRate = 0;
    std::deque<uint8_t> input;
    // Filled only for a side that has a device.
    std::vector<uint8_t> received[2];
    LineMeter* meter = nullptr;
    CallFaults faults;
    // Used at most once: rawFrame clears it after the next frame that reaches a target.
    std::optional<std::pair<size_t, uint8_t>> corrupt;
    std::vector<MicrocardCall> log;
    std::vector<MicrocardFrame> frames;

    enum class Needs { Nothing, Frames, Bytes, Either };

    // Runs one driver call: logs it, applies a planted fault, the start it needs, then body
    // (which gives a code).
    int32_t call(const char* name, std::string text, Needs needs, const std::function<int32_t()>& body) {
        std::lock_guard lock(m);
        // The entry is logged before the failure and start checks, so rejected calls appear in the
        // log with their codes.
        const size_t at = log.size();
        log.push_back({std::move(text), 0, vel::ProcessClock().nowMs()});
        int32_t code = faults.next(name);
        // A nonzero code from faults skips both the start check and the body, so a failing call
        // changes no state.
        if (!code) code = startCheck(needs);
        if (!code) code = body();
        log[at].result = code;
        return code;
    }

    int32_t startCheck(Needs needs) const {
        switch (needs) {
            case Needs::Nothing: return MCARD_OK;
            case Needs::Frames: return started ? MCARD_OK : MCARD_ERR_NOT_INITIALIZED;
            case Needs::Bytes: return bytesStarted ? MCARD_OK : MCARD_ERR_NOT_INITIALIZED;
            // Either passes when at least one of the two starts is on.
            case Needs::Either: return started || bytesStarted ? MCARD_OK : MCARD_ERR_NOT_INITIALIZED;
        }
        return MCARD_OK;
    }

    // The checks of microcardInit and microcardVireoInit.
    int32_t portCheck() const {
        if (!port) return MCARD_ERR_WHICH_PORT;
        // An unset cardPort never equals a set port, so an unplugged card gives MCARD_ERR_NO_CARD.
        if (cardPort != port) return MCARD_ERR_NO_CARD;
        return MCARD_OK;
    }

    // Also turns off async and drops any answers still waiting.
    void stop() {
        started = false;
        bytesStarted = false;
        async = false;
        input.clear();
    }

    // Bytes to the device on the current side; its answers wait in the input.
    void sendBytes(const uint8_t* bytes, size_t n) {
        // Without a device the bytes are neither recorded nor answered, but they are still
        // metered.
        lumora::Device* device = devices[side];
        std::vector<uint8_t> answers;
        if (device) {
            received[side].insert(received[side].end(), bytes, bytes + n);
            device->receive(std::span<const uint8_t>(bytes, n), answers);
            input.insert(input.end(), answers.begin(), answers.end());
        }
        // Both directions are metered; 3 bytes sent with 2 answers count as 5 characters.
        if (meter) meter->characters(n + answers.size(), kByteRate);
    }

    int32_t rawFrame(int32_t count, const uint8_t* entries, uint8_t* reply, int32_t burn) {
        if (count <= 0 || count > MCARD_MAX_SLOTS || !entries || !reply) return MCARD_ERR_INVALID;
        const auto n = static_cast<size_t>(count);
        LineFrame frame;
        frame.slots = n;
        // Zeroed first because putBit only sets bits.
        frame.host.assign((n + 7) / 8, 0);
        frame.programmingVoltage = burn != 0;
        for (size_t i = 0; i < n; ++i) {
            // Returning here leaves reply untouched and logs no frame.
            if (entries[i] > MCARD_ENTRY_CHIP) return MCARD_ERR_INVALID;
            // One past the last slot the host drives; entries {1, 0, 2, 1, 2, 2} give 4.
            if (entries[i] != MCARD_ENTRY_CHIP) frame.hostSlots = i + 1;
            // Slots left to the chip appear as 0 in the host bits.
            putBit(frame.host, i, entries[i] == MCARD_ENTRY_1);
        }
        LineTarget* target = targets[side].get();
        // The entries are checked before the target, so invalid entries take precedence over a
        // missing or silent target.
        if (!target || !target->Answers()) return MCARD_ERR_NO_AID;
        // Fails only when the knob is on and the alternate-read byte is 0.
        if (normalReadsFail && block[MCARD_ALTERNATE_READ] == 0) return MCARD_ERR_NO_AID;
        const uint32_t rate = target->BitRate();
        std::vector<uint8_t> chip = target->Exchange(frame);
        // Padding or cutting the reply to the host's byte count means every slot up to n has a bit
        // to read.
        chip.resize(frame.host.size(), 0);
        for (size_t i = 0; i < n; ++i) reply[i] = bitAt(chip, i) ? 1 : 0;
        // A slot at or past n is ignored, and the corruption is dropped either way. The value is
        // written as given, so it need not be 0 or 1.
        if (corrupt && corrupt->first < n) reply[corrupt->first] = corrupt->second;
        corrupt.reset();
        lastRate = rate;
        if (meter) meter->slotFrame(n, rate);
        // Clears the bits past n in the last byte; with n = 10, bits 10 to 15 of byte 1 are
        // cleared.
        for (size_t i = n; i < chip.size() * 8; ++i) chip[i / 8] &= static_cast<uint8_t>(~(0x80 >> (i % 8)));
        // Only successful frames are recorded, and the recorded chip bits are the uncorrupted
        // ones.
        frames.push_back({side, n, frame.hostSlots, frame.host, std::move(chip), frame.programmingVoltage,
                          vel::ProcessClock().nowMs()});
        return MCARD_OK;
    }
};

Microcard::Microcard() : impl_(std::make_unique<Impl>()) {}
Microcard::~Microcard() = default;

void Microcard::attach(int side, std::shared_ptr<LineTarget> target) {
    // Sides other than 0 and 1 are ignored without notice.
    if (side < 0 || side > 1) return;
    std::lock_guard lock(impl_->m);
    impl_->targets[side] = std::move(target);
    impl_->devices[side] = nullptr;
}

void Microcard::attachDevice(int side, lumora::Device* device) {
    if (side < 0 || side > 1) return;
    std::lock_guard lock(impl_->m);
    impl_->devices[side] = device;
    impl_->targets[side] = nullptr;
}

void Microcard::setPort(std::optional<int> port) {
    std::lock_guard lock(impl_->m);
    impl_->cardPort = port;
}

void Microcard::setKeptPort(std::optional<int> port) {
    std::lock_guard lock(impl_->m);
    impl_->kept = port;
    // The port in use follows the kept port only while neither start is on, mirroring the driver
    // starting on its kept port.
    if (!impl_->started && !impl_->bytesStarted) impl_->port = port;
}

void Microcard::setVersion(std::string text) {
    std::lock_guard lock(impl_->m);
    impl_->version = std::move(text);
}

void Microcard::setStatusMode(int mode) {
    std::lock_guard lock(impl_->m);
    impl_->statusMode = mode;
}

void Microcard::setBadInstall(bool bad) {
    std::lock_guard lock(impl_->m);
    impl_->badInstall = bad;
}

void Microcard::setNormalReadsFail(bool fail) {
    std::lock_guard lock(impl_->m);
    impl_->normalReadsFail = fail;
}

void Microcard::setParamBlock(const std::array<uint8_t, MCARD_PARAMS_SIZE>& block) {
    std::lock_guard lock(impl_->m);
    impl_->block = block;
}

void Microcard::meterLine(LineMeter* meter) {
    std::lock_guard lock(impl_->m);
    impl_->meter = meter;
}

void Microcard::chipSends(int side, const std::vector<uint8_t>& bytes) {
    if (side < 0 || side > 1) return;
    std::lock_guard lock(impl_->m);
    // The bytes are metered even when they are dropped.
    if (impl_->meter) impl_->meter->characters(bytes.size(), kByteRate);
    // They are forwarded only outside mode 2, after microcardVireoInit, and from the current side.
    if (impl_->statusMode == 2 || !impl_->bytesStarted || side != impl_->side) return;
    impl_->input.insert(impl_->input.end(), bytes.begin(), bytes.end());
}

void Microcard::failCall(const std::string& name, int code, int times) {
    std::lock_guard lock(impl_->m);
    impl_->faults.failCall(name, code, times);
}

void Microcard::failCallNumber(size_t n, int code) {
    std::lock_guard lock(impl_->m);
    impl_->faults.failCallNumber(n, code);
}

void Microcard::corruptNextReply(size_t slot, uint8_t value) {
    std::lock_guard lock(impl_->m);
    impl_->corrupt = std::make_pair(slot, value);
}

void Microcard::clearFaults() {
    std::lock_guard lock(impl_->m);
    impl_->faults.clear();
    impl_->corrupt.reset();
}

size_t Microcard::callCount() const {
    std::lock_guard lock(impl_->m);
    // Read from faults rather than from the log's size, so clearLog leaves this count as it was.
    return impl_->faults.count();
}

std::vector<MicrocardCall> Microcard::log() const {
    std::lock_guard lock(impl_->m);
    return impl_->log;
}

std::vector<std::string> Microcard::calls() const {
    std::lock_guard lock(impl_->m);
    std::vector<std::string> out;
    out.reserve(impl_->log.size());
    for (const MicrocardCall& c : impl_->log) out.push_back(c.text);
    return out;
}

std::vector<MicrocardFrame> Microcard::frames() const {
    std::lock_guard lock(impl_->m);
    return impl_->frames;
}

void Microcard::clearLog() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
    // Clears the frames as well as the calls.
    impl_->frames.clear();
}

std::vector<uint8_t> Microcard::deviceReceived(int side) const {
    if (side < 0 || side > 1) return {};
    std::lock_guard lock(impl_->m);
    return impl_->received[side];
}

void Microcard::clearDeviceReceived() {
    std::lock_guard lock(impl_->m);
    impl_->received[0].clear();
    impl_->received[1].clear();
}

size_t Microcard::waitingBytes() const {
    std::lock_guard lock(impl_->m);
    return impl_->input.size();
}

bool Microcard::started() const {
    std::lock_guard lock(impl_->m);
    return impl_->started;
}

bool Microcard::bytesStarted() const {
    std::lock_guard lock(impl_->m);
    return impl_->bytesStarted;
}

std::optional<int> Microcard::portInUse() const {
    std::lock_guard lock(impl_->m);
    return impl_->port;
}

std::optional<int> Microcard::keptPort() const {
    std::lock_guard lock(impl_->m);
    return impl_->kept;
}

int Microcard::side() const {
    std::lock_guard lock(impl_->m);
    return impl_->side;
}

int Microcard::sideFlags() const {
    std::lock_guard lock(impl_->m);
    return impl_->sideFlags;
}

bool Microcard::asyncEnabled() const {
    std::lock_guard lock(impl_->m);
    return impl_->async;
}

std::optional<int32_t> Microcard::identity() const {
    std::lock_guard lock(impl_->m);
    return impl_->identity;
}

std::array<uint8_t, MCARD_PARAMS_SIZE> Microcard::paramBlock() const {
    std::lock_guard lock(impl_->m);
    return impl_->block;
}

// ---- driver functions ----

using Needs = Microcard::Impl::Needs;

int32_t Microcard::microcardClose() {
    // Needs no start, so it succeeds on a stopped card too.
    return impl_->call("microcardClose", "microcardClose()", Needs::Nothing, [&] {
        impl_->stop();
        return MCARD_OK;
    });
}

int32_t Microcard::microcardDSDSetID(int32_t id) {
    return impl_->call("microcardDSDSetID", callText("microcardDSDSetID", {id}), Needs::Frames, [&] {
        impl_->identity = id;
        return MCARD_OK;
    });
}

int32_t Microcard::microcardGetComPort(int16_t* port) {
    return impl_->call("microcardGetComPort", "microcardGetComPort()", Needs::Nothing, [&]() -> int32_t {
        // Gives the kept port, not the port in use.
        if (!port) return MCARD_ERR_INVALID;
        if (!impl_->kept) return MCARD_ERR_WHICH_PORT;
        *port = static_cast<int16_t>(*impl_->kept);
        return MCARD_OK;
    });
}

int32_t Microcard::microcardGetParamsEx(int32_t block, uint8_t* params) {
    return impl_->call("microcardGetParamsEx", callText("microcardGetParamsEx", {block}), Needs::Frames,
                       [&]() -> int32_t {
                           if (!params) return MCARD_ERR_INVALID;
                           if (block != MCARD_LINE_BLOCK) return MCARD_ERR_BAD_PARAMETER;
                           std::memcpy(params, impl_->block.data(), impl_->block.size());
                           return MCARD_OK;
                       });
}

int32_t Microcard::microcardGetStatus(McardStatus* status) {
    return impl_->call("microcardGetStatus", "microcardGetStatus()", Needs::Either, [&]() -> int32_t {
        if (!status) return MCARD_ERR_INVALID;
        // Bit 1 is the frame start and bit 2 is the byte start; both starts give 3.
        status->started = static_cast<uint16_t>((impl_->started ? 1 : 0) | (impl_->bytesStarted ? 2 : 0));
        status->mode = static_cast<uint16_t>(impl_->statusMode);
        // 0 when no port is in use.
        status->port = static_cast<uint16_t>(impl_->port.value_or(0));
        status->side = static_cast<uint16_t>(impl_->side);
        return MCARD_OK;
    });
}

int32_t Microcard::microcardGetTiming(uint16_t* timing) {
    return impl_->call("microcardGetTiming", "microcardGetTiming()", Needs::Frames, [&]() -> int32_t {
        if (!timing) return MCARD_ERR_INVALID;
        const uint32_t rate = impl_->lastRate;
        *timing = rate ? static_cast<uint16_t>(std::min<uint64_t>(4ull * (kClockBase / rate), 0xFFFF)) : 0;
        return MCARD_OK;
    });
}

int32_t Microcard::microcardGetVersion(char* text) {
    return impl_->call("microcardGetVersion", "microcardGetVersion()", Needs::Nothing, [&]() -> int32_t {
        if (!text) return MCARD_ERR_INVALID;
        // Cut to leave room for the terminating zero.
        const size_t n = std::min<size_t>(impl_->version.size(), MCARD_VERSION_TEXT_SIZE - 1);
        std::memcpy(text, impl_->version.data(), n);
        text[n] = '\0';
        return MCARD_OK;
    });
}

int32_t Microcard::microcardInit() {
    return impl_->call("microcardInit", "microcardInit()", Needs::Nothing, [&]() -> int32_t {
        // Only the port is checked here; the bad-installation knob affects microcardVireoInit
        // alone.
        if (int32_t code = impl_->portCheck()) return code;
        impl_->started = true;
        return MCARD_OK;
    });
}

int32_t Microcard::microcardReadWriteRaw(int32_t count, const uint8_t* entries, uint8_t* reply, int32_t burn) {
    // The log text carries the count and burn, not the entries.
    return impl_->call("microcardReadWriteRaw", callText("microcardReadWriteRaw", {count, burn}), Needs::Frames,
                       [&] { return impl_->rawFrame(count, entries, reply, burn); });
}

int32_t Microcard::microcardSearchComPort(int16_t* port, int16_t highest) {
    return impl_->call("microcardSearchComPort", callText("microcardSearchComPort", {highest}), Needs::Nothing,
                       [&]() -> int32_t {
                           if (!port) return MCARD_ERR_INVALID;
                           const std::optional<int> at = impl_->cardPort;
                           // Finds the card only; the port in use and the kept port are unchanged.
                           if (!at || *at < kLowestPort || *at > highest) return MCARD_ERR_WHICH_PORT;
                           *port = static_cast<int16_t>(*at);
                           return MCARD_OK;
                       });
}

int32_t Microcard::microcardSetComPort(int16_t port, int16_t save) {
    return impl_->call("microcardSetComPort", callText("microcardSetComPort", {port, save}), Needs::Nothing,
                       [&]() -> int32_t {
                           if (port < kLowestPort || port > kHighestPort) return MCARD_ERR_NO_PORT;
                           // Moving to another port, or setting a port when none was in use, stops
                           // both starts; setting the same port keeps them.
                           if (impl_->port != port) impl_->stop();
                           impl_->port = port;
                           // Only a save value of exactly 1 keeps the port.
                           if (save == 1) impl_->kept = port;
                           return MCARD_OK;
                       });
}

int32_t Microcard::microcardSetParamsEx(int32_t block, const uint8_t* params) {
    return impl_->call("microcardSetParamsEx", callText("microcardSetParamsEx", {block}), Needs::Frames,
                       [&]() -> int32_t {
                           if (!params) return MCARD_ERR_INVALID;
                           if (block != MCARD_LINE_BLOCK) return MCARD_ERR_BAD_PARAMETER;
                           std::memcpy(impl_->block.data(), params, impl_->block.size());
                           return MCARD_OK;
                       });
}

int32_t Microcard::microcardSetSide(int16_t side, int16_t flags) {
    return impl_->call("microcardSetSide", callText("microcardSetSide", {side, flags}), Needs::Either,
                       [&]() -> int32_t {
                           // An invalid side leaves both the side and the flags as they were.
                           if (side != 0 && side != 1) return MCARD_ERR_INVALID;
                           impl_->side = side;
                           impl_->sideFlags = flags;
                           return MCARD_OK;
                       });
}

int32_t Microcard::microcardVireoAsyncEnable(int16_t on) {
    return impl_->call("microcardVireoAsyncEnable", callText("microcardVireoAsyncEnable", {on}), Needs::Bytes, [&] {
        impl_->async = on != 0;
        return MCARD_OK;
    });
}

int32_t Microcard::microcardVireoGetByte(uint8_t* value) {
    return impl_->call("microcardVireoGetByte", "microcardVireoGetByte()", Needs::Bytes, [&]() -> int32_t {
        if (!value) return MCARD_ERR_INVALID;
        // An empty input gives MCARD_ERR_UNDERRUN.
        if (impl_->input.empty()) return MCARD_ERR_UNDERRUN;
        *value = impl_->input.front();
        impl_->input.pop_front();
        return MCARD_OK;
    });
}

int32_t Microcard::microcardVireoInit() {
    return impl_->call("microcardVireoInit", "microcardVireoInit()", Needs::Nothing, [&]() -> int32_t {
        if (int32_t code = impl_->portCheck()) return code;
        // The port check runs first, so a bad port is reported before the bad installation.
        if (impl_->badInstall) return MCARD_ERR_BAD_INSTALL;
        impl_->bytesStarted = true;
        return MCARD_OK;
    });
}

int32_t Microcard::microcardVireoPurgeInput() {
    return impl_->call("microcardVireoPurgeInput", "microcardVireoPurgeInput()", Needs::Bytes, [&] {
        impl_->input.clear();
        return MCARD_OK;
    });
}

int32_t Microcard::microcardVireoSendByte(uint8_t value) {
    return impl_->call("microcardVireoSendByte", callText("microcardVireoSendByte", {value}), Needs::Bytes, [&] {
        impl_->sendBytes(&value, 1);
        return MCARD_OK;
    });
}

int32_t Microcard::microcardVireoSendBytes(const uint8_t* bytes, int16_t count) {
    return impl_->call("microcardVireoSendBytes", callText("microcardVireoSendBytes", {count}), Needs::Bytes,
                       [&]() -> int32_t {
                           // Count must be 1..MCARD_MAX_SEND; a rejected call sends nothing.
                           if (!bytes || count < 1 || count > MCARD_MAX_SEND) return MCARD_ERR_INVALID;
                           impl_->sendBytes(bytes, static_cast<size_t>(count));
                           return MCARD_OK;
                       });
}

namespace {
// Atomic, so install and current can run on different threads.
std::atomic<Microcard*> g_installed{nullptr};
}

void Microcard::install(Microcard* card) { g_installed.store(card); }

Microcard& Microcard::current() {
    // Created on first use and never deleted, so the returned reference stays valid;
    // install(nullptr) falls back to it.
    static Microcard* own = new Microcard;  // lives as long as the process
    Microcard* card = g_installed.load();
    return card ? *card : *own;
}

}  // namespace vel::sim
