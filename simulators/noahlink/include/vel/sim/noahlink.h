// vel::sim::Noahlink: a simulated NOAHlink behind the NOAHlink stand-in server. The server's
// objects keep no state: each call goes to the member of the same name of the installed
// Noahlink, with the calling object as the key of its channel. Tests attach instruments, plant
// faults and read the log of every call.
//
//   vel::sim::Noahlink noahlink;
//   lumora::Chip left(2), right(2);
//   noahlink.attach(0, &left);                       // side 0: the left channel
//   noahlink.attach(1, &right);
//   vel::sim::Noahlink::install(&noahlink);
//
// The model:
// - The device numbers itself 1: Open writes it, and every call that takes a device index
//   refuses any other with E_INVALIDARG.
// - Open(2, 0, 0, a, a, ...) opens the left (a = 0) or the right (a = 1) channel for the calling
//   object and writes the two handles and the index. A side already open for another object
//   gives NOAHLINK_E_IN_USE; refuseOpen plants another program's claim or any other failure.
//   Calls other than Open on an object whose channel is not open give E_UNEXPECTED. Releasing
//   the object closes its channel.
// - Send outside a batch hands the first count bytes of the vector to the side's instrument at
//   once and collects exactly replyCount of its answer bytes: later ones are dropped, missing
//   ones shorten the collection. FetchReply gives [0, L, 0, collection] with L the collected
//   count capped at 255 and the whole collection from byte 3, then empties it.
// - BeginBatch opens a batch (a new one replaces a batch still open); Send and the settings are
//   kept in it. EndBatch(1) runs them in order, EndBatch(0) drops them; either way *result gets a
//   one-element VT_I4 array with the number of calls run. EndBatch outside a batch: E_UNEXPECTED.
// - Settings (SetSpeed, SetFormat, SetMode, SetActive, SetLevel, SetLine, SetLineState,
//   SetListen, SetReplyWait) are the channel's from when they run. SetSpeed sets the speed row;
//   Query and SetParameters are recorded, Query writes the side's query answer.
// - Line time (a LineMeter, off by default): 10 bits per byte in each direction at
//   10 * clock / period bit/s of the side's speed row (the row starts as 1, 142, 0, 1280,
//   7372800, 7372800: 57,600 bit/s; period 7680 gives 9,600).
// - Faults: any call can fail by name (on one side or any) or by number with a chosen HRESULT,
//   before it does anything; a side's next reply can be spoilt; an instrument can fall silent
//   from its n-th exchange on.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "noahlink/noahlink.h"
#include "vel/sim/line_meter.h"

namespace lumora {
class Device;
}

namespace vel::sim {

struct NoahlinkCall {
    int slot = -1;     // the channel method's slot; -1 for the objects' creation
    std::string name;  // "SetMode", "CreateChannel"
    std::string args;  // "1, 0"
    int side = -1;     // 0 left, 1 right; -1 when no channel is open for the caller (a release:
                       // the side its object opened last)
    HRESULT result = S_OK;
    pid_t thread = 0;  // kernel thread id of the caller
    int64_t atMs = 0;  // vel::ProcessClock() time
    bool batched = false;  // kept in a batch, not run yet
    std::vector<uint8_t> data;  // Send: the bytes sent

    // "SetMode(1, 0)".
    std::string text() const { return name + "(" + args + ")"; }
    // "16(1, 0)": the slot in place of the name (the objects' creation and release keep it).
    std::string slotText() const { return slot < 0 ? text() : std::to_string(slot) + "(" + args + ")"; }
};

// What a side's channel runs with.
struct NoahlinkSettings {
    std::array<int32_t, 6> speed{1, 142, 0, 1280, 7372800, 7372800};  // SetSpeed after the index
    std::optional<std::array<int32_t, 6>> format;
    std::optional<int32_t> mode, active, level, listen, replyWait;
    std::map<int32_t, std::pair<int32_t, int32_t>> lines;  // line -> (mode, option)
    std::optional<std::pair<int32_t, int32_t>> lineState;

    uint32_t bitRate() const;
};

enum class NoahlinkReplyFault {
    None,
    ZeroLength,     // L = 0 (the payload still follows)
    Short,          // one element fewer than L + 3
    WideElements,   // 2-byte elements (VT_I2)
    TwoDimensions,  // a 2 x 1 array of bytes
};

class Noahlink {
public:
    static constexpr uint8_t kDeviceIndex = 1;

    Noahlink();
    ~Noahlink();
    Noahlink(const Noahlink&) = delete;
    Noahlink& operator=(const Noahlink&) = delete;

    // The instrument of side 0 (left) or 1 (right); null: nothing answers.
    void attach(int side, lumora::Device* device);
    void meterLine(LineMeter* meter);

    // Knobs.
    // Open of that side fails with hr (S_OK: accepted again).
    void refuseOpen(int side, HRESULT hr);
    // What Query writes.
    void setQueryAnswer(int side, int32_t r1, int32_t r2, int32_t r3);

    // Faults. The next `times` calls of that name (on that side, or any with -1) fail with hr;
    // the call numbered n (counted from 0 over every call of the simulation's life) fails with hr.
    void failCall(const std::string& name, HRESULT hr, int side = -1, int times = 1);
    void failCallNumber(size_t n, HRESULT hr);
    // The side's next FetchReply comes in this shape.
    void spoilReply(int side, NoahlinkReplyFault fault);
    // From the side's exchange n on (counted from 0 over its life), the instrument hears nothing
    // and nothing comes back.
    void silenceFrom(int side, size_t exchange);
    void clearFaults();
    // Whether a silence planted has been met.
    bool faultMet() const;

    // Inspection.
    std::vector<NoahlinkCall> log() const;
    // The calls on one side, as slot texts.
    std::vector<std::string> calls(int side) const;
    size_t callCount() const;
    void clearLog();
    // Exchanges with the side's instrument so far, and the bytes it received.
    size_t exchanges(int side) const;
    std::vector<uint8_t> received(int side) const;
    void clearReceived(int side);
    bool isOpen(int side) const;
    bool inBatch(int side) const;
    NoahlinkSettings settings(int side) const;
    // Live objects of the server.
    int devices() const;
    int channels() const;

    // The server's calls. channel: the calling channel object.
    HRESULT CreateDevice();
    void ReleaseDevice();
    HRESULT CreateChannel(const void* channel);
    void ReleaseChannel(const void* channel);
    HRESULT Unused(const void* channel, int slot);
    HRESULT Open(const void* channel, int32_t mode, int32_t reserved1, int32_t reserved2, int32_t lineA,
                 int32_t lineB, int32_t* handle1, int32_t* handle2, uint8_t* device);
    HRESULT Close(const void* channel, int32_t device);
    HRESULT Send(const void* channel, int32_t device, int32_t count, int32_t reserved, int32_t replyCount,
                 uint8_t continued, SAFEARRAY** data);
    HRESULT SetSpeed(const void* channel, int32_t device, int32_t prescaler, int32_t divider, int32_t reserved,
                     int32_t period, int32_t clock, int32_t clock2);
    HRESULT SetFormat(const void* channel, int32_t device, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                      int32_t dataBits, int32_t dataBits2);
    HRESULT SetMode(const void* channel, int32_t device, int32_t mode);
    HRESULT SetActive(const void* channel, int32_t device, int32_t on);
    HRESULT SetLevel(const void* channel, int32_t device, int32_t level);
    HRESULT SetLine(const void* channel, int32_t device, int32_t line, int32_t mode, int32_t option);
    HRESULT SetLineState(const void* channel, int32_t device, int32_t a, int32_t b);
    HRESULT SetListen(const void* channel, int32_t device, int32_t on);
    HRESULT SetReplyWait(const void* channel, int32_t device, int32_t value);
    HRESULT FetchReply(const void* channel, int32_t device, SAFEARRAY** reply);
    HRESULT BeginBatch(const void* channel, int32_t flags);
    HRESULT EndBatch(const void* channel, int32_t device, int32_t execute, SAFEARRAY** result);
    HRESULT Query(const void* channel, int32_t device, int32_t x, int32_t* r1, int32_t* r2, int32_t* r3);
    HRESULT SetParameters(const void* channel, int32_t device, int32_t x, int32_t a1, int32_t a2, int32_t y,
                          int32_t a3, int32_t a4, int32_t z, int32_t a5);

    // The NOAHlink the server drives: the installed one, else one of its own with no instrument.
    static void install(Noahlink* noahlink);
    static Noahlink& current();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vel::sim
