// vel::sim::HiProBox: a simulated HI-PRO programming box with the state its driver keeps for this
// process. The HIP32225 stand-in forwards each driver function to the member of the same name of
// the installed box; tests drive it the same way, watch its log and plant faults.
//
//   auto box = std::make_shared<vel::sim::HiProBox>();
//   box->attach(0, std::make_shared<vel::sim::SimKc7302>());   // side 0: the left ear
//   vel::sim::HiProBox::install(box.get());
//
// The model:
// - One login per box: Login(owner) replaces any earlier owner, AnyLoggedIn answers while someone
//   is logged in, Logout ends this application's login. Every call that drives the box needs this
//   application's login and fails while another application holds the port lock. The port lock
//   and the user identity (six characters) are the box's; the other* hooks act as another
//   application.
// - SetHIInterfaceToDefault resets every specification, selects synchronous frames and forgets
//   the learned command sequences. Calls between LearnCommandSequence(n) (n 0..7) and
//   EndCommandSequence are recorded (their arguments checked), not run; ExecuteCommandSequence(n)
//   replays them in order.
// - Synchronous data frames (StartDataOutputAndInput, StartDataOutput) last exactly the frame bits
//   of the last DSD specification: the host drives the output stream (at most the specification's
//   output bits of it), then zeros; the chip's bit of every slot is received, most significant bit
//   first. A data frame followed in its sequence by SetEnableProgVoltagePin4(1) reaches the chip as
//   a burn frame (LineFrame::programmingVoltage); the log records the programming voltage at that
//   point. StartDataInput in a sequence lets the chip drive 8 slots; GetMeasuredTimingInput then
//   gives 25 + 6 * (4,000,000 / its bit rate), a silent side no bit and 0.
// - Frames need IO enabled (SetEnableIO(1)) and reach the selected side (SetSelectedHI: 0 left,
//   1 right); otherwise nothing is received.
// - SetTimingSpec(v) clocks the line at 4,000,000 / v bit/s (integer division; 250,000 at first).
// - After SetAsynchComSpec the line carries asynchronous characters (start 0, 8 data bits least
//   significant first, stop 1) at that clock: StartDataOutput(0, 2 * bits - 1) clocks the output
//   stream out (a count that does not match is refused), StartDataOutputAndInput(0, 2 * bits - 1,
//   n) then receives up to n characters, and GetInputData packs their data bits in arrival order,
//   most significant bit first (so each received byte reads bit-reversed). The host drives the
//   line idle (1) after its stream; what the chip sends while the box does not listen is lost.
// - GetMeasuredIOVoltageValue: reading 1 in bits 0-7, reading 2 in bits 8-15: 0xB0 with an
//   instrument that answers on the selected side, 0x14 without, unless a knob sets them.
// - Refusals with the codes of hip32225.h: voltage codes outside 0..255, timing values of 0 or
//   less, sides other than 0/1, sequences outside 0..7 or not learnt, more than 65535 bits, null
//   pointers, user identities longer than six characters. Any call can fail on demand.
// - With a LineMeter (off by default) frames count at the line's clock and, in replayed sequences,
//   SetTimeDelay counts as a pause of that many microseconds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hip32225/hip32225.h"
#include "vel/sim/line_meter.h"
#include "vel/sim/line_target.h"

namespace vel::sim {

struct HiProLogEntry {
    enum Kind {
        Call,   // a driver call: text, result, error
        Step,   // a recorded call replayed by ExecuteCommandSequence(sequence)
        Frame,  // a frame on the line
    };
    Kind kind = Call;
    std::string text;  // "Name(arguments)"; a frame: "Frame(side, slots)"
    int result = 1;
    int error = 0;       // the code of a failed call
    int sequence = -1;   // Step: the sequence replayed
    int64_t atMs = 0;    // vel::ProcessClock() time
    // Frame
    int side = -1;
    size_t slots = 0;
    bool asynchronous = false;
    bool reachedChip = false;       // IO on and an instrument on that side
    std::vector<uint8_t> host;      // the host's bits
    std::vector<uint8_t> chip;      // the chip's bits
    size_t receivedBits = 0;        // bits (synchronous) or data bits of characters (asynchronous)
    bool burn = false;              // sent with the programming voltage
    int voltage = 0;                // the programming voltage of a burn
};

class HiProBox {
public:
    static constexpr uint8_t kReadingWithInstrument = 0xB0;
    static constexpr uint8_t kReadingWithout = 0x14;

    HiProBox();
    ~HiProBox();
    HiProBox(const HiProBox&) = delete;
    HiProBox& operator=(const HiProBox&) = delete;

    // The instrument on side 0 (left) or 1 (right); null removes it.
    void attach(int side, std::shared_ptr<LineTarget> target);

    // Knobs.
    void setDriverVersion(std::string text);    // the fifth text of GetSystemID ("2.25")
    void setFirmwareVersion(std::string text);  // the third ("2.20")
    // Both readings of a side (nullopt: 0xB0 or 0x14 by the instrument).
    void setIoReadings(int side, std::optional<std::pair<uint8_t, uint8_t>> readings);
    void meterLine(LineMeter* meter);

    // Another application using the box.
    void otherLogin();
    void otherLogout();
    void otherLock(bool hold);
    void otherSetUserId(std::string id);

    // Faults: the next `times` calls of that name fail with code; the call with number n
    // (counted from 0 over every call of the box's life) fails with code. GetLastHiProError never
    // fails.
    void failCall(const std::string& name, int code, int times = 1);
    void failCallNumber(size_t n, int code);
    void clearFaults();

    // Inspection.
    size_t callCount() const;
    std::vector<HiProLogEntry> log() const;
    // The texts of the driver calls, in order.
    std::vector<std::string> calls() const;
    std::vector<HiProLogEntry> frames() const;
    void clearLog();
    // The recorded calls of sequence n (empty when not learnt).
    std::vector<std::string> sequence(int n) const;
    bool learnt(int n) const;
    std::string userId() const;
    bool anyLoggedIn() const;
    bool loggedInHere() const;  // this application
    bool lockedHere() const;    // this application holds the port lock
    bool ioEnabled() const;
    bool asynchronous() const;
    int selectedSide() const;
    uint32_t bitClock() const;
    int programmableVoltageSupply() const;
    std::string comSettings() const;
    std::string savedComSettings() const;

    // The driver's functions (hip32225.h); the stand-in forwards each one here.
    int AnyLoggedIn();
    int ClearInputBuffer();
    int ClearOutputBuffer();
    int EndCommandSequence();
    int ExecuteCommandSequence(int32_t sequence);
    int GetComSettings(char* settings);
    int GetErrorString(int32_t code, char* text);
    int GetHiProUserID(char* userId);
    int GetInputData(HipBitStream* record);
    int GetLastHiProError();
    int GetMeasuredIOVoltageValue(int32_t* readings);
    int GetMeasuredTimingInput(int32_t* value);
    int GetSystemID(char* serial, char* hardware, char* firmware, char* boxType, char* driver);
    int LearnCommandSequence(int32_t sequence);
    int LockComPort();
    int LoggedIn(intptr_t owner);
    int Login(intptr_t owner);
    int Logout();
    int SetAsynchComSpec(int32_t a, int32_t stopBits, int32_t dataBits, int32_t d);
    int SetComSettings(const char* settings, int32_t save);
    int SetDSDComSpec(int32_t frameBits, int32_t b);
    int SetDSDComSpecExt(int32_t mode, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                         int32_t a7, int32_t frameBits, int32_t b);
    int SetDSDComSpecRO(int32_t outputBits, int32_t frameBits, int32_t b);
    int SetEnable50mAbat(int32_t on);
    int SetEnableIO(int32_t on);
    int SetEnableProgVoltagePin4(int32_t on);
    int SetEnableProgVoltageSupply(int32_t on);
    int SetHIInterfaceToDefault();
    int SetHiProUserID(const char* userId);
    int SetInputThresholdVoltage(int32_t code);
    int SetInputTimingComSpec(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7);
    int SetNewInputSpecification(int32_t a1, int32_t a2, int32_t a3);
    int SetOutput3Specification(int32_t a1, int32_t a2, int32_t a3);
    int SetOutput4Specification(int32_t a1, int32_t a2, int32_t a3);
    int SetOutput6Specification(int32_t a1, int32_t a2, int32_t a3);
    int SetOutputBitStream(const HipBitStream* record);
    int SetOutputDataLines(int32_t lines);
    int SetOutputVoltage(int32_t code);
    int SetProgrammableVoltageSupply(int32_t code);
    int SetProgrammingVoltage(int32_t code);
    int SetSelectedHI(int32_t side);
    int SetTimeDelay(int32_t microseconds);
    int SetTimingSpec(int32_t value);
    int SetVsupplyTimeout(int32_t value);
    int StartDataInput(int32_t value);
    int StartDataOutput(int32_t a, int32_t clocks);
    int StartDataOutputAndInput(int32_t a, int32_t clocks, int32_t characters);
    int UnLockComPort();

    // The text of a code of hip32225.h ("Unknown error" for others).
    static std::string ErrorText(int code);

    // The box the stand-in drives: the installed one, else a box of its own with no instrument.
    static void install(HiProBox* box);
    static HiProBox& current();

    struct Op;
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vel::sim
