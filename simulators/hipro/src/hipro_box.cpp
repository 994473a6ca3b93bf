/*
 * Simulates the box behind the driver functions. Each function passes through Impl::call, which
 * logs the call, applies a planted fault or the access check and only then runs the call's own
 * body. Calls that can be recorded go through recordable and check, and are then either added to
 * the sequence being learnt or run at once by apply. ExecuteCommandSequence replays a sequence
 * through apply with the sequence at hand, so a data frame can look ahead for a pin-4 enable that
 * makes it a burn. dataFrame, timingFrame and asynchronousFrame build frames, send them to the
 * selected side's LineTarget through exchange, and then meter and log them. One recursive mutex
 * guards all state, and call holds it across the body.
 */
#include "vel/sim/hipro_box.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "vel/clock.h"
#include "vel/sim/call_faults.h"

namespace vel::sim {

namespace {

// The bit clock is this base divided by the timing value. The starting timing of 16 gives
// 4,000,000 / 16 = 250,000 bit/s.
constexpr int32_t kClockBase = 4000000;
constexpr int32_t kInitialTiming = 16;

// Bits are numbered from the most significant bit of byte 0, and bits past the end read as 0. For
// example, i = 9 reads byte 1 shifted right by 6.
bool bitAt(const std::vector<uint8_t>& bytes, size_t i) {
    return i / 8 < bytes.size() && (bytes[i / 8] >> (7 - i % 8)) & 1;
}

// Writes past the end of the vector are dropped, so callers size the vector first.
void putBit(std::vector<uint8_t>& bytes, size_t i, bool v) {
    if (i / 8 >= bytes.size()) return;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
    if (v)
        bytes[i / 8] |= mask;
    else
        bytes[i / 8] &= static_cast<uint8_t>(~mask);
}

// Rounds up to whole bytes: 20 bits give 3 bytes.
size_t bytesFor(size_t bits) { return (bits + 7) / 8; }

// Copies text into a caller buffer of size bytes, terminated.
void copyText(char* out, size_t size, const std::string& text) {
    // Keeps at most size - 1 characters so the terminator always fits; longer texts are cut off.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A null pointer is logged as the bare word null, and any other text is logged in quotes.
std::string quoted(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

// The arguments of a logged call, formatted only when the log is read: integers, a record's bit
// count ("bits=8") or a text.
struct Args {
    // Ten slots hold the widest call, SetDSDComSpecExt, which takes ten arguments.
    std::array<int64_t, 10> v{};
    uint8_t n = 0;
    // A non-null empty prefix marks a literal text; "bits=" marks a record's bit count; null marks
    // a plain list of integers.
    const char* prefix = nullptr;  // "bits=": one integer after it
    std::string text;              // used when set

    Args() = default;
    Args(std::initializer_list<int64_t> values) {
        for (int64_t x : values) v[n++] = x;
    }
    // Logs a record as its bit count ("bits=8"), or as null when there is no record.
    static Args bits(const HipBitStream* record) {
        if (!record) return literal("null");
        Args a{static_cast<int64_t>(record->bits)};
        a.prefix = "bits=";
        return a;
    }
    static Args literal(std::string t) {
        Args a;
        a.text = std::move(t);
        a.prefix = "";
        return a;
    }
    // An empty prefix gives the text. Otherwise it gives the prefix followed by the integers
    // joined with ", ", so {3, 7} gives "3, 7" and a record gives "bits=8".
    std::string format() const {
        if (prefix && !*prefix) return text;
        std::string s = prefix ? prefix : "";
        for (uint8_t i = 0; i < n; ++i) {
            if (i) s += ", ";
            s += std::to_string(v[i]);
        }
        return s;
    }
};

// For example, "SetTimingSpec(16)".
std::string callText(const char* name, const Args& arguments) { return std::string(name) + "(" + arguments.format() + ")"; }

bool validVoltage(int32_t code) { return code >= 0 && code <= 255; }

}  // namespace

// A call that the box can record into a command sequence.
struct HiProBox::Op {
    // Only these calls can enter a command sequence; every other driver function runs at once even
    // while a sequence is being learnt.
    enum Code {
        ClearInputBuffer,
        ClearOutputBuffer,
        SetAsynchComSpec,
        SetDSDComSpec,
        SetDSDComSpecExt,
        SetDSDComSpecRO,
        SetEnable50mAbat,
        SetEnableIO,
        SetEnableProgVoltagePin4,
        SetEnableProgVoltageSupply,
        SetInputThresholdVoltage,
        SetInputTimingComSpec,
        SetNewInputSpecification,
        SetOutput3Specification,
        SetOutput4Specification,
        SetOutput6Specification,
        SetOutputDataLines,
        SetOutputVoltage,
        SetProgrammableVoltageSupply,
        SetProgrammingVoltage,
        SetSelectedHI,
        SetTimeDelay,
        SetTimingSpec,
        SetVsupplyTimeout,
        StartDataInput,
        StartDataOutput,
        StartDataOutputAndInput,
    };
    Code code;
    // A string literal made by the VEL_HIPRO_OP macro, so it outlives the log records that keep
    // the pointer.
    const char* name;
    std::vector<int32_t> a;

    // Copies the raw arguments so a recorded or replayed call logs the same text as a direct one.
    Args args() const {
        Args out;
        for (int32_t x : a) out.v[out.n++] = x;
        return out;
    }
    std::string text() const { return callText(name, args()); }
};

struct HiProBox::Impl {
    // Tells who holds the login or the port lock: nobody, this application, or another one.
    enum class Holder { None, Here, Other };

    // What SetHIInterfaceToDefault resets.
    struct Line {
        bool io = false;
        int side = 0;
        bool asynchronous = false;
        int32_t timing = kInitialTiming;
        // At most this many bits of the output stream are driven in a synchronous frame; the rest
        // of the frame is zeros.
        int32_t outputBits = 0;  // of the last DSD specification
        // The number of slots in each synchronous frame; 0 means a data call sends no frame.
        int32_t frameBits = 0;
        int32_t mode = 0;
        int32_t programmingVoltage = 0;
        int32_t supplyVoltage = 0;
        int32_t threshold = 0;
        int32_t outputVoltage = 0;
        bool pin4 = false;
        bool supplyEnabled = false;
        bool battery50mA = false;
        int32_t dataLines = 0;
        // The stream set by SetOutputBitStream, most significant bit first; outBits may end
        // partway through the last byte.
        std::vector<uint8_t> out;
        size_t outBits = 0;
        // What GetInputData hands back: the chip's bits from the last receiving frame, or the data
        // bytes of received characters.
        std::vector<uint8_t> in;
        size_t inBits = 0;
        int32_t measuredTiming = 0;
        // nullopt means the sequence is not learnt, while an empty vector means it was learnt with
        // no calls in it.
        std::array<std::optional<std::vector<Op>>, HIP_SEQUENCES> sequences;
        // The index of the sequence being learnt, or -1 when no learning is open.
        int learning = -1;
        std::vector<Op> recording;
    };

    // Every public method takes this lock, and call holds it while the body runs. Because it is
    // recursive, a thread that already holds it can take it again.
    mutable std::recursive_mutex m;
    std::shared_ptr<LineTarget> targets[2];
    Holder login = Holder::None;
    // The value given to Login; LoggedIn compares against it.
    intptr_t owner = 0;
    Holder lock = Holder::None;
    std::string userId;
    // The code of the most recent failed call. Successful calls leave it as it is.
    int lastError = 0;
    std::string comSettings = "COM1,19200";
    std::string savedComSettings = "COM1,19200";
    std::string serial = "HP0000001", hardware = "1.0", firmware = "2.20", boxType = "HI-PRO", driver = "2.25";
    // Per-side overrides for GetMeasuredIOVoltageValue; nullopt falls back to the default
    // readings.
    std::optional<std::pair<uint8_t, uint8_t>> readings[2];
    // Not owned, so the caller keeps the meter alive while it is set. Null turns metering off.
    LineMeter* meter = nullptr;
    Line line;
    // call consults it once per call through next. GetLastHiProError only passes it, so that call
    // is counted but never fails.
    CallFaults faults;

    // The log, kept compact: a call's text is made when the log is read.
    struct Record {
        HiProLogEntry::Kind kind = HiProLogEntry::Call;
        const char* name = nullptr;
        Args args;
        int result = 1;
        int error = 0;
        int sequence = -1;
        int64_t atMs = 0;
        std::shared_ptr<const HiProLogEntry> frame;

        HiProLogEntry entry() const {
            // Frames were fully built when they were logged, so they are returned as stored.
            if (frame) return *frame;
            HiProLogEntry e;
            e.kind = kind;
            e.text = callText(name, args);
            e.result = result;
            e.error = error;
            e.sequence = sequence;
            e.atMs = atMs;
            return e;
        }
    };
    // Calls, replayed steps and frames appear in the order they happened; a call comes before the
    // steps and frames its body adds.
    std::vector<Record> log;

    // The max keeps the divisor at 1 or more. Integer division applies, so a timing of 3 gives
    // 1,333,333 bit/s.
    uint32_t clock() const { return static_cast<uint32_t>(kClockBase / std::max<int32_t>(1, line.timing)); }

    // 0 when this application may drive the box.
    int boxAccess() const {
        if (lock == Holder::Other) return HIP_ERR_PORT_LOCKED;
        if (login != Holder::Here) return HIP_ERR_NOT_LOGGED_IN;
        return 0;
    }

    // Free calls skip boxAccess and work without a login; Box calls need one.
    enum class Access { Free, Box };

    // Runs one driver call: logs it, applies a planted fault or the access check, then body (which
    // gives 0 or an error code). value: the result of a successful call (1 when null).
    int call(const char* name, Args arguments, Access access, const std::function<int()>& body,
             const int* value = nullptr) {
        std::lock_guard lock_(m);
        // The log is indexed by position rather than by reference, because a body that appends
        // steps or frames may reallocate the vector; that is why log[at] is looked up again after
        // the body.
        const size_t at = log.size();
        Record entry;
        entry.name = name;
        entry.args = std::move(arguments);
        entry.atMs = vel::ProcessClock().nowMs();
        log.push_back(std::move(entry));
        int code = faults.next(name);
        if (!code && access == Access::Box) code = boxAccess();
        if (!code) code = body();
        Record& done = log[at];
        if (code) {
            lastError = code;
            done.result = 0;
            done.error = code;
            return 0;
        }
        done.result = value ? *value : 1;
        return done.result;
    }

    // Checks a recordable call's arguments; 0 when they are acceptable.
    static int check(const Op& op) {
        const auto& a = op.a;
        switch (op.code) {
            case Op::SetInputThresholdVoltage:
            case Op::SetOutputVoltage:
            case Op::SetProgrammableVoltageSupply:
            case Op::SetProgrammingVoltage: return validVoltage(a[0]) ? 0 : HIP_ERR_VOLTAGE;
            case Op::SetTimingSpec: return a[0] > 0 ? 0 : HIP_ERR_TIMING;
            case Op::SetSelectedHI: return a[0] == 0 || a[0] == 1 ? 0 : HIP_ERR_SIDE;
            case Op::SetTimeDelay: return a[0] >= 0 ? 0 : HIP_ERR_ARGUMENT;
            case Op::SetDSDComSpec:
            case Op::SetDSDComSpecExt:
            case Op::SetDSDComSpecRO: {
                // The frame length is a[0] for SetDSDComSpec, the ninth argument a[8] for
                // SetDSDComSpecExt and a[1] for SetDSDComSpecRO. Only RO has a separate output
                // count: SetDSDComSpecRO(8, 24, b) gives output 8 and frame 24.
                const int32_t frame = op.code == Op::SetDSDComSpec ? a[0] : op.code == Op::SetDSDComSpecExt ? a[8] : a[1];
                const int32_t output = op.code == Op::SetDSDComSpecRO ? a[0] : frame;
                if (frame < 0 || output < 0) return HIP_ERR_ARGUMENT;
                return frame > HIP_MAX_BITS || output > HIP_MAX_BITS ? HIP_ERR_TOO_MANY_BITS : 0;
            }
            case Op::StartDataOutput:
                if (a[1] < 0) return HIP_ERR_ARGUMENT;
                // The clock count is 2 * bits - 1, so the limit is twice the bit limit.
                return a[1] > 2 * HIP_MAX_BITS ? HIP_ERR_TOO_MANY_BITS : 0;
            case Op::StartDataOutputAndInput:
                if (a[1] < 0 || a[2] < 0) return HIP_ERR_ARGUMENT;
                // Each expected character takes 10 bits. The product is taken in 64 bits so a
                // large count cannot overflow before it is compared.
                return a[1] > 2 * HIP_MAX_BITS || static_cast<int64_t>(a[2]) * 10 > HIP_MAX_BITS ? HIP_ERR_TOO_MANY_BITS
                                                                                                    : 0;
            default: return 0;
        }
    }

    // The frame text is "Frame(side, slots)", for example "Frame(1, 24)".
    void logFrame(HiProLogEntry frame) {
        frame.kind = HiProLogEntry::Frame;
        frame.atMs = vel::ProcessClock().nowMs();
        frame.text = "Frame(" + std::to_string(frame.side) + ", " + std::to_string(frame.slots) + ")";
        Record r;
        r.kind = HiProLogEntry::Frame;
        r.atMs = frame.atMs;
        r.frame = std::make_shared<const HiProLogEntry>(std::move(frame));
        log.push_back(std::move(r));
    }

    // Exchanges a frame with the selected side; nullopt when it reaches no chip.
    std::optional<std::vector<uint8_t>> exchange(const LineFrame& frame) {
        LineTarget* target = targets[line.side].get();
        if (!line.io || !target || !target->Answers()) return std::nullopt;
        std::vector<uint8_t> bits = target->Exchange(frame);
        bits.resize(bytesFor(frame.slots), 0);
        for (size_t i = frame.slots; i < bits.size() * 8; ++i) putBit(bits, i, false);
        return bits;
    }

    // A synchronous data frame of the last DSD specification.
    void dataFrame(bool receive, bool burn, int voltage) {
        const size_t slots = static_cast<size_t>(line.frameBits);
        // With no frame length there is no frame, metering or log entry; a receiving call still
        // empties the input.
        if (slots == 0) {
            if (receive) line.in.clear(), line.inBits = 0;
            return;
        }
        // For example, outputBits 8, a 16-bit stream and 24 slots drive 8 host bits followed by 16
        // zero slots.
        const size_t driven = std::min({static_cast<size_t>(line.outputBits), line.outBits, slots});
        LineFrame frame;
        frame.slots = slots;
        frame.host.assign(bytesFor(slots), 0);
        for (size_t i = 0; i < driven; ++i) putBit(frame.host, i, bitAt(line.out, i));
        frame.hostSlots = driven;
        frame.programmingVoltage = burn;
        frame.hostSlots = driven;
        std::optional<std::vector<uint8_t>> chip = exchange(frame);
        // A frame that reaches no chip leaves an empty input with 0 bits, which GetInputData then
        // reports.
        if (receive) {
            line.in = chip.value_or(std::vector<uint8_t>{});
            line.inBits = chip ? slots : 0;
        }
        // The frame is metered at the box's clock whether or not it reached a chip.
        if (meter) meter->slotFrame(slots, clock());
        HiProLogEntry e;
        e.side = line.side;
        e.slots = slots;
        e.reachedChip = chip.has_value();
        e.host = frame.host;
        e.chip = chip.value_or(std::vector<uint8_t>{});
        e.receivedBits = chip ? slots : 0;
        e.burn = burn;
        e.voltage = burn ? voltage : 0;
        logFrame(std::move(e));
    }

    // The chip drives 8 slots: the timing measurement of a sequence.
    void timingFrame() {
        LineFrame frame;
        frame.slots = 8;
        frame.host.assign(1, 0);
        LineTarget* target = targets[line.side].get();
        const uint32_t rate = line.io && target ? target->BitRate() : 0;
        std::optional<std::vector<uint8_t>> chip = rate ? exchange(frame) : std::nullopt;
        line.in = chip.value_or(std::vector<uint8_t>{});
        line.inBits = chip ? 8 : 0;
        // For example, a chip at 64,000 bit/s gives 4,000,000 / 64,000 = 62 by integer division,
        // so 25 + 6 * 62 = 397. A frame that reaches no chip gives 0.
        line.measuredTiming = chip ? 25 + 6 * static_cast<int32_t>(kClockBase / rate) : 0;
        // The 8 slots are metered at the box's clock, not at the chip's rate.
        if (meter) meter->slotFrame(8, clock());
        HiProLogEntry e;
        e.side = line.side;
        e.slots = 8;
        e.reachedChip = chip.has_value();
        e.host = frame.host;
        e.chip = chip.value_or(std::vector<uint8_t>{});
        e.receivedBits = line.inBits;
        logFrame(std::move(e));
    }

    // The output stream as characters, then up to `characters` characters received.
    void asynchronousFrame(int32_t characters) {
        const size_t sent = line.outBits;
        // The frame holds the host's stream plus room for 10 bits per expected character: 20
        // stream bits and 2 characters give 40 slots.
        const size_t slots = sent + 10 * static_cast<size_t>(characters);
        if (slots == 0) return;
        LineFrame frame;
        frame.slots = slots;
        // Filling with 0xFF holds the line idle (1) after the stream; pad bits past the last slot
        // are then cleared.
        frame.host.assign(bytesFor(slots), 0xFF);
        for (size_t i = 0; i < sent; ++i) putBit(frame.host, i, bitAt(line.out, i));
        for (size_t i = slots; i < frame.host.size() * 8; ++i) putBit(frame.host, i, false);
        frame.hostSlots = sent;
        std::optional<std::vector<uint8_t>> chip = exchange(frame);
        size_t received = 0;
        // With no characters requested (StartDataOutput), the input buffer is left untouched.
        if (characters > 0) {
            std::vector<uint8_t> in(static_cast<size_t>(characters), 0);
            if (chip) {
                // Scanning starts after the host's stream, so anything the chip sends while the
                // host is still sending is ignored.
                size_t i = sent;
                // Only a character whose 10 bits fit inside the frame is taken. Idle 1s are
                // skipped one slot at a time, and a 0 marks a start bit.
                while (received < static_cast<size_t>(characters) && i + 10 <= slots) {
                    if (bitAt(*chip, i)) {
                        ++i;  // idle
                        continue;
                    }
                    if (!bitAt(*chip, i + 9)) break;  // no stop bit: the reception ends
                    // The data bits arrive least significant first and are stored in arrival
                    // order, most significant first, so each received byte reads bit-reversed.
                    for (size_t b = 0; b < 8; ++b) putBit(in, received * 8 + b, bitAt(*chip, i + 1 + b));
                    ++received;
                    i += 10;
                }
            }
            in.resize(received);
            line.in = std::move(in);
            line.inBits = received * 8;
        }
        // The output bits are rounded up to whole characters and the received ones are added: 20
        // stream bits and 1 received character count as 3.
        if (meter) meter->characters((sent + 9) / 10 + received, clock());
        HiProLogEntry e;
        e.side = line.side;
        e.slots = slots;
        e.asynchronous = true;
        e.reachedChip = chip.has_value();
        e.host = frame.host;
        e.chip = chip.value_or(std::vector<uint8_t>{});
        e.receivedBits = received * 8;
        logFrame(std::move(e));
    }

    // Runs a recordable call on the box; inside a replayed sequence `sequence` and `index` locate
    // it. Gives 0 or an error code.
    int apply(const Op& op, const std::vector<Op>* sequence, size_t index) {
        const auto& a = op.a;
        switch (op.code) {
            case Op::ClearInputBuffer: line.in.clear(), line.inBits = 0; break;
            case Op::ClearOutputBuffer: line.out.clear(), line.outBits = 0; break;
            // Once set, only SetHIInterfaceToDefault returns the line to synchronous frames; the
            // DSD specifications leave this flag alone.
            case Op::SetAsynchComSpec: line.asynchronous = true; break;
            case Op::SetDSDComSpec: line.outputBits = line.frameBits = a[0]; break;
            case Op::SetDSDComSpecExt:
                line.mode = a[0];
                line.outputBits = line.frameBits = a[8];
                break;
            case Op::SetDSDComSpecRO:
                line.outputBits = a[0];
                line.frameBits = a[1];
                break;
            case Op::SetEnable50mAbat: line.battery50mA = a[0] != 0; break;
            case Op::SetEnableIO: line.io = a[0] != 0; break;
            case Op::SetEnableProgVoltagePin4: line.pin4 = a[0] != 0; break;
            case Op::SetEnableProgVoltageSupply: line.supplyEnabled = a[0] != 0; break;
            case Op::SetInputThresholdVoltage: line.threshold = a[0]; break;
            case Op::SetOutputDataLines: line.dataLines = a[0]; break;
            case Op::SetOutputVoltage: line.outputVoltage = a[0]; break;
            case Op::SetProgrammableVoltageSupply: line.supplyVoltage = a[0]; break;
            case Op::SetProgrammingVoltage: line.programmingVoltage = a[0]; break;
            case Op::SetSelectedHI: line.side = a[0]; break;
            case Op::SetTimeDelay:
                // A delay takes effect only when it is replayed from a sequence with a meter set;
                // a direct call does nothing.
                if (sequence && meter) meter->pauseUs(a[0]);
                break;
            case Op::SetTimingSpec: line.timing = a[0]; break;
            case Op::StartDataInput:
                // A timing frame is sent only from a replayed sequence in synchronous mode.
                if (sequence && !line.asynchronous) timingFrame();
                break;
            case Op::StartDataOutput:
                // The clock count must be 2 * outBits - 1, for example 47 for 24 bits. An empty
                // stream would need -1, which check already refuses, so an empty stream cannot be
                // sent.
                if (static_cast<int64_t>(a[1]) != 2 * static_cast<int64_t>(line.outBits) - 1) return HIP_ERR_BIT_COUNT;
                if (line.asynchronous)
                    asynchronousFrame(0);
                else
                    dataFrame(false, false, 0);
                break;
            case Op::StartDataOutputAndInput:
                if (line.asynchronous) {
                    if (static_cast<int64_t>(a[1]) != 2 * static_cast<int64_t>(line.outBits) - 1)
                        return HIP_ERR_BIT_COUNT;
                    asynchronousFrame(a[2]);
                } else {
                    // Looks through the later ops of the replayed sequence. A
                    // SetProgrammingVoltage seen before the first non-zero
                    // SetEnableProgVoltagePin4 sets the voltage logged, and that enable makes this
                    // frame a burn. A direct call has no sequence and never burns.
                    bool burn = false;
                    int voltage = line.programmingVoltage;
                    for (size_t j = index + 1; sequence && j < sequence->size(); ++j) {
                        const Op& next = (*sequence)[j];
                        if (next.code == Op::SetProgrammingVoltage) voltage = next.a[0];
                        if (next.code == Op::SetEnableProgVoltagePin4 && next.a[0] != 0) {
                            burn = true;
                            break;
                        }
                    }
                    dataFrame(true, burn, voltage);
                }
                break;
            default: break;
        }
        return 0;
    }

    // The access check and argument check run even while learning. A refused call is never
    // recorded, and while a sequence is being learnt nothing is applied.
    int recordable(Op op) {
        return call(op.name, op.args(), Access::Box, [&]() -> int {
            if (int code = check(op)) return code;
            if (line.learning >= 0) {
                line.recording.push_back(op);
                return 0;
            }
            return apply(op, nullptr, 0);
        });
    }
};

HiProBox::HiProBox() : impl_(std::make_unique<Impl>()) {}
HiProBox::~HiProBox() = default;

// Sides other than 0 and 1 are ignored without error.
void HiProBox::attach(int side, std::shared_ptr<LineTarget> target) {
    if (side < 0 || side > 1) return;
    std::lock_guard lock(impl_->m);
    impl_->targets[side] = std::move(target);
}

void HiProBox::setDriverVersion(std::string text) {
    std::lock_guard lock(impl_->m);
    impl_->driver = std::move(text);
}

void HiProBox::setFirmwareVersion(std::string text) {
    std::lock_guard lock(impl_->m);
    impl_->firmware = std::move(text);
}

// Sides other than 0 and 1 are ignored; nullopt brings back the readings based on the instrument.
void HiProBox::setIoReadings(int side, std::optional<std::pair<uint8_t, uint8_t>> readings) {
    if (side < 0 || side > 1) return;
    std::lock_guard lock(impl_->m);
    impl_->readings[side] = readings;
}

void HiProBox::meterLine(LineMeter* meter) {
    std::lock_guard lock(impl_->m);
    impl_->meter = meter;
}

// Takes the login even from this application, which then fails its box calls with
// HIP_ERR_NOT_LOGGED_IN.
void HiProBox::otherLogin() {
    std::lock_guard lock(impl_->m);
    impl_->login = Impl::Holder::Other;
}

// Ends only another application's login; a login held here stays.
void HiProBox::otherLogout() {
    std::lock_guard lock(impl_->m);
    if (impl_->login == Impl::Holder::Other) impl_->login = Impl::Holder::None;
}

// Holding takes the lock even from this application; releasing frees only a lock held by another
// application.
void HiProBox::otherLock(bool hold) {
    std::lock_guard lock(impl_->m);
    if (hold)
        impl_->lock = Impl::Holder::Other;
    else if (impl_->lock == Impl::Holder::Other)
        impl_->lock = Impl::Holder::None;
}

// Sets the identity without the length limit that SetHiProUserID applies.
void HiProBox::otherSetUserId(std::string id) {
    std::lock_guard lock(impl_->m);
    impl_->userId = std::move(id);
}

void HiProBox::failCall(const std::string& name, int code, int times) {
    std::lock_guard lock(impl_->m);
    impl_->faults.failCall(name, code, times);
}

void HiProBox::failCallNumber(size_t n, int code) {
    std::lock_guard lock(impl_->m);
    impl_->faults.failCallNumber(n, code);
}

void HiProBox::clearFaults() {
    std::lock_guard lock(impl_->m);
    impl_->faults.clear();
}

// The count comes from the fault counter, so it includes GetLastHiProError and is not reset by
// clearLog.
size_t HiProBox::callCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->faults.count();
}

std::vector<HiProLogEntry> HiProBox::log() const {
    std::lock_guard lock(impl_->m);
    std::vector<HiProLogEntry> out;
    out.reserve(impl_->log.size());
    for (const Impl::Record& r : impl_->log) out.push_back(r.entry());
    return out;
}

// Only direct driver calls are listed; replayed steps and frames are left out.
std::vector<std::string> HiProBox::calls() const {
    std::lock_guard lock(impl_->m);
    std::vector<std::string> out;
    for (const Impl::Record& r : impl_->log)
        if (r.kind == HiProLogEntry::Call) out.push_back(callText(r.name, r.args));
    return out;
}

std::vector<HiProLogEntry> HiProBox::frames() const {
    std::lock_guard lock(impl_->m);
    std::vector<HiProLogEntry> out;
    for (const Impl::Record& r : impl_->log)
        if (r.frame) out.push_back(*r.frame);
    return out;
}

// Empties only the log; faults, the call counter and the box state stay as they are.
void HiProBox::clearLog() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
}

// Each recorded call appears as its call text, for example "SetTimingSpec(16)".
std::vector<std::string> HiProBox::sequence(int n) const {
    std::lock_guard lock(impl_->m);
    std::vector<std::string> out;
    if (n >= 0 && n < HIP_SEQUENCES && impl_->line.sequences[n])
        for (const Op& op : *impl_->line.sequences[n]) out.push_back(op.text());
    return out;
}

// A sequence that was learnt with no calls still counts as learnt.
bool HiProBox::learnt(int n) const {
    std::lock_guard lock(impl_->m);
    return n >= 0 && n < HIP_SEQUENCES && impl_->line.sequences[n].has_value();
}

std::string HiProBox::userId() const {
    std::lock_guard lock(impl_->m);
    return impl_->userId;
}

bool HiProBox::anyLoggedIn() const {
    std::lock_guard lock(impl_->m);
    return impl_->login != Impl::Holder::None;
}

bool HiProBox::loggedInHere() const {
    std::lock_guard lock(impl_->m);
    return impl_->login == Impl::Holder::Here;
}

bool HiProBox::lockedHere() const {
    std::lock_guard lock(impl_->m);
    return impl_->lock == Impl::Holder::Here;
}

bool HiProBox::ioEnabled() const {
    std::lock_guard lock(impl_->m);
    return impl_->line.io;
}

bool HiProBox::asynchronous() const {
    std::lock_guard lock(impl_->m);
    return impl_->line.asynchronous;
}

int HiProBox::selectedSide() const {
    std::lock_guard lock(impl_->m);
    return impl_->line.side;
}

uint32_t HiProBox::bitClock() const {
    std::lock_guard lock(impl_->m);
    return impl_->clock();
}

int HiProBox::programmableVoltageSupply() const {
    std::lock_guard lock(impl_->m);
    return impl_->line.supplyVoltage;
}

std::string HiProBox::comSettings() const {
    std::lock_guard lock(impl_->m);
    return impl_->comSettings;
}

std::string HiProBox::savedComSettings() const {
    std::lock_guard lock(impl_->m);
    return impl_->savedComSettings;
}

std::string HiProBox::ErrorText(int code) {
    switch (code) {
        case HIP_OK: return "No error";
        case HIP_ERR_NOT_LOGGED_IN: return "The HI-PRO is not logged in by this application";
        case HIP_ERR_PORT_LOCKED: return "The HI-PRO port is locked by another application";
        case HIP_ERR_ARGUMENT: return "Invalid argument";
        case HIP_ERR_VOLTAGE: return "Voltage code out of range";
        case HIP_ERR_TIMING: return "Timing value out of range";
        case HIP_ERR_SIDE: return "Invalid side";
        case HIP_ERR_SEQUENCE: return "Command sequence not learnt";
        case HIP_ERR_SEQUENCE_STATE: return "Command sequence not started or not ended";
        case HIP_ERR_TOO_MANY_BITS: return "Too many bits";
        case HIP_ERR_BIT_COUNT: return "Clock count does not match the output data";
        case HIP_ERR_INSTRUMENT_LOST: return "The hearing instrument was disconnected";
        case HIP_ERR_TIMEOUT: return "The HI-PRO does not answer";
        default: return "Unknown error";
    }
}

// ---- driver functions ----

using Access = HiProBox::Impl::Access;
using Holder = HiProBox::Impl::Holder;

// Either holder counts. The answer is returned as the result through value, so "nobody" returns 0.
int HiProBox::AnyLoggedIn() {
    int value = 0;
    return impl_->call("AnyLoggedIn", {}, Access::Free, [&] {
        value = impl_->login != Holder::None;
        return 0;
    }, &value);
}

// Answers 1 only for a login held here under the same owner value.
int HiProBox::LoggedIn(intptr_t owner) {
    int value = 0;
    return impl_->call("LoggedIn", {owner}, Access::Free, [&] {
        value = impl_->login == Holder::Here && impl_->owner == owner;
        return 0;
    }, &value);
}

// Needs no access: it takes the login from any holder and ignores the port lock.
int HiProBox::Login(intptr_t owner) {
    return impl_->call("Login", {owner}, Access::Free, [&] {
        impl_->login = Holder::Here;
        impl_->owner = owner;
        return 0;
    });
}

// Refused only when another application holds the login; with nobody logged in it still succeeds.
int HiProBox::Logout() {
    return impl_->call("Logout", {}, Access::Free, [&] {
        if (impl_->login == Holder::Other) return static_cast<int>(HIP_ERR_NOT_LOGGED_IN);
        impl_->login = Holder::None;
        return 0;
    });
}

// Succeeds again if the lock is already held here; refused only while another application holds
// it.
int HiProBox::LockComPort() {
    return impl_->call("LockComPort", {}, Access::Free, [&] {
        if (impl_->lock == Holder::Other) return static_cast<int>(HIP_ERR_PORT_LOCKED);
        impl_->lock = Holder::Here;
        return 0;
    });
}

int HiProBox::UnLockComPort() {
    return impl_->call("UnLockComPort", {}, Access::Free, [&] {
        if (impl_->lock == Holder::Other) return static_cast<int>(HIP_ERR_PORT_LOCKED);
        impl_->lock = Holder::None;
        return 0;
    });
}

// Bypasses call, so no fault or access check applies and lastError stays unchanged. It is logged
// with the returned code as its result.
int HiProBox::GetLastHiProError() {
    std::lock_guard lock(impl_->m);
    impl_->faults.pass();
    Impl::Record r;
    r.name = "GetLastHiProError";
    r.atMs = vel::ProcessClock().nowMs();
    r.result = impl_->lastError;
    impl_->log.push_back(std::move(r));
    return impl_->lastError;
}

// The caller's buffer must hold HIP_ERROR_TEXT_SIZE bytes. Any code is accepted, and unknown ones
// give "Unknown error".
int HiProBox::GetErrorString(int32_t code, char* text) {
    return impl_->call("GetErrorString", {code}, Access::Free, [&] {
        if (!text) return static_cast<int>(HIP_ERR_ARGUMENT);
        copyText(text, HIP_ERROR_TEXT_SIZE, ErrorText(code));
        return 0;
    });
}

int HiProBox::GetComSettings(char* settings) {
    return impl_->call("GetComSettings", {}, Access::Free, [&] {
        if (!settings) return static_cast<int>(HIP_ERR_ARGUMENT);
        copyText(settings, HIP_COM_SETTINGS_SIZE, impl_->comSettings);
        return 0;
    });
}

int HiProBox::SetComSettings(const char* settings, int32_t save) {
    return impl_->call("SetComSettings", Args::literal(quoted(settings) + ", " + std::to_string(save)), Access::Free, [&] {
        // The settings must be shorter than the buffer so the terminator fits. A non-zero save
        // also replaces the saved settings.
        if (!settings || std::strlen(settings) >= HIP_COM_SETTINGS_SIZE) return static_cast<int>(HIP_ERR_ARGUMENT);
        impl_->comSettings = settings;
        if (save) impl_->savedComSettings = settings;
        return 0;
    });
}

int HiProBox::GetSystemID(char* serial, char* hardware, char* firmware, char* boxType, char* driver) {
    return impl_->call("GetSystemID", {}, Access::Box, [&] {
        // All five buffers are checked before any is written, so a null pointer leaves every
        // buffer untouched.
        if (!serial || !hardware || !firmware || !boxType || !driver) return static_cast<int>(HIP_ERR_ARGUMENT);
        copyText(serial, HIP_SYSTEM_ID_TEXT_SIZE, impl_->serial);
        copyText(hardware, HIP_SYSTEM_ID_TEXT_SIZE, impl_->hardware);
        copyText(firmware, HIP_SYSTEM_ID_TEXT_SIZE, impl_->firmware);
        copyText(boxType, HIP_SYSTEM_ID_TEXT_SIZE, impl_->boxType);
        copyText(driver, HIP_SYSTEM_ID_TEXT_SIZE, impl_->driver);
        return 0;
    });
}

int HiProBox::GetHiProUserID(char* userId) {
    return impl_->call("GetHiProUserID", {}, Access::Box, [&] {
        if (!userId) return static_cast<int>(HIP_ERR_ARGUMENT);
        copyText(userId, HIP_USER_ID_SIZE, impl_->userId);
        return 0;
    });
}

int HiProBox::SetHiProUserID(const char* userId) {
    return impl_->call("SetHiProUserID", Args::literal(quoted(userId)), Access::Box, [&] {
        // The identity may have at most HIP_USER_ID_LENGTH characters; the empty identity is
        // accepted.
        if (!userId || std::strlen(userId) > HIP_USER_ID_LENGTH) return static_cast<int>(HIP_ERR_ARGUMENT);
        impl_->userId = userId;
        return 0;
    });
}

int HiProBox::SetHIInterfaceToDefault() {
    return impl_->call("SetHIInterfaceToDefault", {}, Access::Box, [&] {
        // Login, lock, user identity, readings, instruments and the log survive the reset. A
        // learning in progress is dropped along with every learnt sequence.
        impl_->line = Impl::Line{};
        return 0;
    });
}

int HiProBox::LearnCommandSequence(int32_t sequence) {
    return impl_->call("LearnCommandSequence", {sequence}, Access::Box, [&] {
        if (sequence < 0 || sequence >= HIP_SEQUENCES) return static_cast<int>(HIP_ERR_SEQUENCE);
        // Only one sequence can be learnt at a time; starting a new one clears any earlier
        // recording.
        if (impl_->line.learning >= 0) return static_cast<int>(HIP_ERR_SEQUENCE_STATE);
        impl_->line.learning = sequence;
        impl_->line.recording.clear();
        return 0;
    });
}

int HiProBox::EndCommandSequence() {
    return impl_->call("EndCommandSequence", {}, Access::Box, [&] {
        Impl::Line& l = impl_->line;
        if (l.learning < 0) return static_cast<int>(HIP_ERR_SEQUENCE_STATE);
        // Replaces any earlier sequence with the same number. Clearing after the move leaves the
        // recording empty for the next learning.
        l.sequences[l.learning] = std::move(l.recording);
        l.recording.clear();
        l.learning = -1;
        return 0;
    });
}

int HiProBox::ExecuteCommandSequence(int32_t sequence) {
    return impl_->call("ExecuteCommandSequence", {sequence}, Access::Box, [&]() -> int {
        Impl::Line& l = impl_->line;
        if (sequence < 0 || sequence >= HIP_SEQUENCES || !l.sequences[sequence]) return HIP_ERR_SEQUENCE;
        if (l.learning >= 0) return HIP_ERR_SEQUENCE_STATE;
        // apply's look-ahead gets a pointer to this copy.
        const std::vector<Op> ops = *l.sequences[sequence];
        for (size_t i = 0; i < ops.size(); ++i) {
            Impl::Record step;
            step.kind = HiProLogEntry::Step;
            step.name = ops[i].name;
            step.args = ops[i].args();
            step.sequence = sequence;
            step.atMs = vel::ProcessClock().nowMs();
            // Each step is logged before it runs. A failing step stops the replay, earlier steps
            // stay in effect, and the whole call fails with that step's code.
            impl_->log.push_back(std::move(step));
            if (int code = impl_->apply(ops[i], &ops, i)) return code;
        }
        return 0;
    });
}

int HiProBox::GetInputData(HipBitStream* record) {
    return impl_->call("GetInputData", Args::bits(record), Access::Box,
                       [&] {
                           // A zero bit count allows a null data pointer; record->bits is the
                           // capacity going in.
                           if (!record || (record->bits && !record->data)) return static_cast<int>(HIP_ERR_ARGUMENT);
                           const Impl::Line& l = impl_->line;
                           const size_t n = bytesFor(std::min<size_t>(record->bits, l.inBits));
                           if (n) std::memcpy(record->data, l.in.data(), std::min(n, l.in.size()));
                           // Reports every received bit even when fewer fit: a capacity of 8 bits
                           // with 24 received copies 1 byte and reports 24.
                           record->bits = static_cast<uint16_t>(l.inBits);
                           return 0;
                       });
}

int HiProBox::SetOutputBitStream(const HipBitStream* record) {
    // Not a recordable call, so while a sequence is being learnt it changes the stream at once
    // instead of being recorded.
    return impl_->call("SetOutputBitStream", Args::bits(record), Access::Box,
                       [&] {
                           if (!record || (record->bits && !record->data)) return static_cast<int>(HIP_ERR_ARGUMENT);
                           Impl::Line& l = impl_->line;
                           // Copies the bytes the bit count needs and replaces the whole earlier
                           // stream.
                           l.out.assign(record->data, record->data + bytesFor(record->bits));
                           l.outBits = record->bits;
                           return 0;
                       });
}

int HiProBox::GetMeasuredIOVoltageValue(int32_t* readings) {
    return impl_->call("GetMeasuredIOVoltageValue", {}, Access::Box, [&] {
        if (!readings) return static_cast<int>(HIP_ERR_ARGUMENT);
        const int side = impl_->line.side;
        std::pair<uint8_t, uint8_t> r;
        // An override wins. Otherwise both readings are 0xB0 when the selected side's instrument
        // answers, and 0x14 when it does not.
        if (impl_->readings[side]) {
            r = *impl_->readings[side];
        } else {
            LineTarget* t = impl_->targets[side].get();
            const uint8_t v = t && t->Answers() ? kReadingWithInstrument : kReadingWithout;
            r = {v, v};
        }
        *readings = r.first | r.second << 8;
        return 0;
    });
}

int HiProBox::GetMeasuredTimingInput(int32_t* value) {
    return impl_->call("GetMeasuredTimingInput", {}, Access::Box, [&] {
        if (!value) return static_cast<int>(HIP_ERR_ARGUMENT);
        *value = impl_->line.measuredTiming;
        return 0;
    });
}

// Stringizing the name gives the Op a string literal, which the log's name pointers need.
#define VEL_HIPRO_OP(name, ...) return impl_->recordable(Op{Op::name, #name, {__VA_ARGS__}})

int HiProBox::ClearInputBuffer() { VEL_HIPRO_OP(ClearInputBuffer); }
int HiProBox::ClearOutputBuffer() { VEL_HIPRO_OP(ClearOutputBuffer); }
int HiProBox::SetAsynchComSpec(int32_t a, int32_t stopBits, int32_t dataBits, int32_t d) {
    VEL_HIPRO_OP(SetAsynchComSpec, a, stopBits, dataBits, d);
}
int HiProBox::SetDSDComSpec(int32_t frameBits, int32_t b) { VEL_HIPRO_OP(SetDSDComSpec, frameBits, b); }
int HiProBox::SetDSDComSpecExt(int32_t mode, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                               int32_t a7, int32_t frameBits, int32_t b) {
    VEL_HIPRO_OP(SetDSDComSpecExt, mode, a1, a2, a3, a4, a5, a6, a7, frameBits, b);
}
int HiProBox::SetDSDComSpecRO(int32_t outputBits, int32_t frameBits, int32_t b) {
    VEL_HIPRO_OP(SetDSDComSpecRO, outputBits, frameBits, b);
}
int HiProBox::SetEnable50mAbat(int32_t on) { VEL_HIPRO_OP(SetEnable50mAbat, on); }
int HiProBox::SetEnableIO(int32_t on) { VEL_HIPRO_OP(SetEnableIO, on); }
int HiProBox::SetEnableProgVoltagePin4(int32_t on) { VEL_HIPRO_OP(SetEnableProgVoltagePin4, on); }
int HiProBox::SetEnableProgVoltageSupply(int32_t on) { VEL_HIPRO_OP(SetEnableProgVoltageSupply, on); }
int HiProBox::SetInputThresholdVoltage(int32_t code) { VEL_HIPRO_OP(SetInputThresholdVoltage, code); }
int HiProBox::SetInputTimingComSpec(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                    int32_t a7) {
    VEL_HIPRO_OP(SetInputTimingComSpec, a1, a2, a3, a4, a5, a6, a7);
}
int HiProBox::SetNewInputSpecification(int32_t a1, int32_t a2, int32_t a3) {
    VEL_HIPRO_OP(SetNewInputSpecification, a1, a2, a3);
}
int HiProBox::SetOutput3Specification(int32_t a1, int32_t a2, int32_t a3) {
    VEL_HIPRO_OP(SetOutput3Specification, a1, a2, a3);
}
int HiProBox::SetOutput4Specification(int32_t a1, int32_t a2, int32_t a3) {
    VEL_HIPRO_OP(SetOutput4Specification, a1, a2, a3);
}
int HiProBox::SetOutput6Specification(int32_t a1, int32_t a2, int32_t a3) {
    VEL_HIPRO_OP(SetOutput6Specification, a1, a2, a3);
}
int HiProBox::SetOutputDataLines(int32_t lines) { VEL_HIPRO_OP(SetOutputDataLines, lines); }
int HiProBox::SetOutputVoltage(int32_t code) { VEL_HIPRO_OP(SetOutputVoltage, code); }
int HiProBox::SetProgrammableVoltageSupply(int32_t code) { VEL_HIPRO_OP(SetProgrammableVoltageSupply, code); }
int HiProBox::SetProgrammingVoltage(int32_t code) { VEL_HIPRO_OP(SetProgrammingVoltage, code); }
int HiProBox::SetSelectedHI(int32_t side) { VEL_HIPRO_OP(SetSelectedHI, side); }
// A direct delay is only checked and logged; the pause counts only when it is replayed from a
// sequence.
int HiProBox::SetTimeDelay(int32_t microseconds) { VEL_HIPRO_OP(SetTimeDelay, microseconds); }
int HiProBox::SetTimingSpec(int32_t value) { VEL_HIPRO_OP(SetTimingSpec, value); }
int HiProBox::SetVsupplyTimeout(int32_t value) { VEL_HIPRO_OP(SetVsupplyTimeout, value); }
// The value is recorded but not used; only a replayed call in synchronous mode sends the timing
// frame.
int HiProBox::StartDataInput(int32_t value) { VEL_HIPRO_OP(StartDataInput, value); }
int HiProBox::StartDataOutput(int32_t a, int32_t clocks) { VEL_HIPRO_OP(StartDataOutput, a, clocks); }
int HiProBox::StartDataOutputAndInput(int32_t a, int32_t clocks, int32_t characters) {
    VEL_HIPRO_OP(StartDataOutputAndInput, a, clocks, characters);
}

#undef VEL_HIPRO_OP

namespace {
// Atomic so installing from one thread and reading from another needs no lock.
std::atomic<HiProBox*> g_installed{nullptr};
}

// Passing null falls back to the box created by current. An installed box must outlive its
// installation.
void HiProBox::install(HiProBox* box) { g_installed.store(box); }

HiProBox& HiProBox::current() {
    // Created once on first use and never deleted.
    static HiProBox* own = new HiProBox;  // lives as long as the process
    HiProBox* box = g_installed.load();
    return box ? *box : *own;
}

}  // namespace vel::sim
