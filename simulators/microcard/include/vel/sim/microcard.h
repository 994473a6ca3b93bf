// vel::sim::Microcard: a simulated Microcard programming interface with the state its driver keeps
// for this process. The mcard32 stand-in forwards each driver function to the member of the same
// name of the installed card; tests drive it the same way, watch its log and plant faults.
//
//   auto card = std::make_shared<vel::sim::Microcard>();
//   card->attach(0, std::make_shared<vel::sim::SimKc7302>());   // side 0: the left ear
//   card->attachDevice(1, &lumoraChip);                          // side 1: a chip for the byte calls
//   vel::sim::Microcard::install(card.get());
//
// The model:
// - Ports. The card sits on a port (setPort; none: unplugged). The driver uses one port, set by
//   microcardSetComPort(port, save) (1..255, else 1002) and kept when save is 1; it starts as the
//   kept port, which starts unset. microcardGetComPort gives the kept port or 1015;
//   microcardSearchComPort(&port, highest) finds the card on 1..highest or gives 1015. Setting
//   another port stops the card.
// - Starting. microcardInit starts the raw frames, microcardVireoInit the byte calls: 1015 while
//   no port is in use, 1004 when the card is not on it, and microcardVireoInit 1026 with the bad
//   installation knob. A call that needs a start the card has not had gives 1000;
//   microcardClose stops both and drops the bytes waiting.
// - Sides. microcardSetSide(side, flags): side 0 left, 1 right (else 1016); flags is kept. Each side
//   carries one instrument: a LineTarget (raw frames) or a lumora::Device (bytes), or nothing.
// - Raw frames. microcardReadWriteRaw(n, entries, reply, burn) is one frame of n slots (1..65535,
//   else 1016): entries 0 and 1 drive their slot, 2 leaves it to the chip (any other entry: 1016).
//   The reply holds the line's bit of every slot as 0 or 1. burn puts the programming voltage on
//   the frame (LineFrame::programmingVoltage); the host's slots are those up to its last driven
//   one (LineFrame::hostSlots). A side without a LineTarget that answers gives 1009.
//   microcardGetTiming gives 4 * (4,000,000 / bit rate) of the chip of the last frame, at most
//   65535 (0 before any frame).
// - Parameter block 2 (32 bytes, microcardGetParamsEx / microcardSetParamsEx; other blocks: 1027)
//   is kept byte for byte; byte 0 = 1 selects the alternate read. With the knob normal reads
//   fail, frames in the normal read fail with 1009 and those in the alternate one pass.
// - Bytes. Sent bytes go to the side's lumora::Device; its answers wait in the card's input, which
//   microcardVireoGetByte takes one by one (1024 when empty) and microcardVireoPurgeInput empties.
//   A side without a device takes the bytes and answers nothing. Bytes the chip sends on its own
//   (chipSends) are forwarded in status modes other than 2 and dropped in mode 2.
// - microcardGetStatus: the start flags, the status mode (a knob, 1 at first), the port and the
//   side. microcardGetVersion: the version text ("3.0.14" at first).
// - Faults: any call can fail on demand with a chosen code; the next reply can carry a chosen
//   entry in one slot.
// - Line time (with a LineMeter; off by default): raw frames at the chip's bit rate; bytes, both
//   ways, as characters of 10 bits at kByteRate. Answers wait in the card at once, so polling for
//   them adds no line time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/chip.h"
#include "mcard32/mcard32.h"
#include "vel/sim/line_meter.h"
#include "vel/sim/line_target.h"

namespace vel::sim {

// One driver call of the log.
struct MicrocardCall {
    std::string text;  // "microcardSetComPort(3, 1)"
    int result = 0;    // the code returned
    int64_t atMs = 0;  // vel::ProcessClock() time
};

// One raw frame that reached a chip.
struct MicrocardFrame {
    int side = -1;
    size_t slots = 0;
    size_t hostSlots = 0;
    std::vector<uint8_t> host;  // the host's bits, packed most significant bit first
    std::vector<uint8_t> chip;  // the chip's bits, packed the same way
    bool burn = false;
    int64_t atMs = 0;
};

class Microcard {
public:
    // The rate of the card's asynchronous line in bits per second (10 bits a byte).
    static constexpr uint32_t kByteRate = 19200;
    // What microcardGetVersion gives at first.
    static constexpr const char* kVersion = "3.0.14";

    Microcard();
    ~Microcard();
    Microcard(const Microcard&) = delete;
    Microcard& operator=(const Microcard&) = delete;

    // The instrument on side 0 (left) or 1 (right), replacing what was there; null removes it.
    // A device must outlive its attachment.
    void attach(int side, std::shared_ptr<LineTarget> target);
    void attachDevice(int side, lumora::Device* device);

    // Knobs.
    void setPort(std::optional<int> port);      // the port the card sits on (1 at first)
    void setKeptPort(std::optional<int> port);  // the driver's kept port (unset at first)
    void setVersion(std::string text);
    void setStatusMode(int mode);
    void setBadInstall(bool bad);
    void setNormalReadsFail(bool fail);
    void setParamBlock(const std::array<uint8_t, MCARD_PARAMS_SIZE>& block);
    void meterLine(LineMeter* meter);

    // The chip on side sends bytes on its own.
    void chipSends(int side, const std::vector<uint8_t>& bytes);

    // Faults: the next `times` calls of that name ("microcardInit") fail with code; the call with
    // number n (counted from 0 over every call of the card's life) fails with code. A failing call
    // changes nothing. The next raw frame's reply carries value in slot.
    void failCall(const std::string& name, int code, int times = 1);
    void failCallNumber(size_t n, int code);
    void corruptNextReply(size_t slot, uint8_t value);
    void clearFaults();

    // Inspection.
    size_t callCount() const;
    std::vector<MicrocardCall> log() const;
    std::vector<std::string> calls() const;  // the texts of the log
    std::vector<MicrocardFrame> frames() const;
    void clearLog();
    // The bytes the device on a side received, in order.
    std::vector<uint8_t> deviceReceived(int side) const;
    void clearDeviceReceived();
    size_t waitingBytes() const;  // answers not yet taken
    bool started() const;         // microcardInit
    bool bytesStarted() const;    // microcardVireoInit
    std::optional<int> portInUse() const;
    std::optional<int> keptPort() const;
    int side() const;
    int sideFlags() const;
    bool asyncEnabled() const;
    std::optional<int32_t> identity() const;  // microcardDSDSetID
    std::array<uint8_t, MCARD_PARAMS_SIZE> paramBlock() const;

    // The driver's functions (mcard32.h); the stand-in forwards each one here.
    int32_t microcardClose();
    int32_t microcardDSDSetID(int32_t id);
    int32_t microcardGetComPort(int16_t* port);
    int32_t microcardGetParamsEx(int32_t block, uint8_t* params);
    int32_t microcardGetStatus(McardStatus* status);
    int32_t microcardGetTiming(uint16_t* timing);
    int32_t microcardGetVersion(char* text);
    int32_t microcardInit();
    int32_t microcardReadWriteRaw(int32_t count, const uint8_t* entries, uint8_t* reply, int32_t burn);
    int32_t microcardSearchComPort(int16_t* port, int16_t highest);
    int32_t microcardSetComPort(int16_t port, int16_t save);
    int32_t microcardSetParamsEx(int32_t block, const uint8_t* params);
    int32_t microcardSetSide(int16_t side, int16_t flags);
    int32_t microcardVireoAsyncEnable(int16_t on);
    int32_t microcardVireoGetByte(uint8_t* value);
    int32_t microcardVireoInit();
    int32_t microcardVireoPurgeInput();
    int32_t microcardVireoSendByte(uint8_t value);
    int32_t microcardVireoSendBytes(const uint8_t* bytes, int16_t count);

    // The card the stand-in drives: the installed one, else a card of its own with no instrument.
    static void install(Microcard* card);
    static Microcard& current();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vel::sim
