// vel::sim::Kx2Box: the KX2 programming box of this process with an instrument on each ear, as
// the QorDriver stand-in serves it. The stand-in forwards each library function to the member of
// the same name; tests put instruments in, look at their memories and plant faults.
//
//   vel::sim::Kx2Box& box = vel::sim::Kx2Box::instance();
//   box.reset();
//   box.putIn(vel::sim::kRightChannel);
//
// The model:
// - The box: interface type, open flag (Qor_initialize / Qor_close), the selected channel (none
//   at first; 1 right, 0 left) and, per channel, the blocks the library keeps, the platform id it
//   was told and the microphone curve.
// - Per ear an instrument (absent at first): platform id, working and stored blocks, the active
//   program, sound on or off, the volume wheel. Qor_read, Qor_load and Qor_lock switch the sound
//   off, Qor_audio_on on again. Qor_read(p) copies column p (all four with -1) of the working
//   program block and the working configuration into the kept blocks; the wheel goes into the
//   read VC_pos only while the instrument's own VC_MAP is 1. Qor_load(-2) makes the kept blocks
//   the working ones, Qor_lock the working ones the stored ones; a power cycle makes the stored
//   ones the working ones again.
// - Refusals: a first argument other than 1 for block calls, Qor_load other than -2, Qor_read
//   other than 0, 1 or -1, a channel other than 0 or 1, an active program other than 0 or 1, an
//   interface type other than 0..2, null addresses (QOR_ERR_ARGUMENT); every call that reaches
//   the selected channel needs a selected channel (QOR_ERR_ARGUMENT), the open box
//   (QOR_ERR_CLOSED) and an instrument on it (QOR_ERR_NO_INSTRUMENT). A refused call changes
//   nothing.
// - Faults: the n-th call of a name from now answers a given result and does nothing (a planted
//   6 on Qor_read reads and answers 6); an ear's instrument vanishes after n further calls.
// - While logging, every call is recorded with its arguments, the selected channel and its result.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qor/qor_api.h"

namespace vel::sim {

inline constexpr int kLeftChannel = 0;
inline constexpr int kRightChannel = 1;

struct Kx2Call {
    std::string name;       // "Qor_read"
    std::string arguments;  // "-1"; blocks as "1,<block>"
    int channel = -1;       // the channel selected when the call came (after it for Qor_set_RL_channel)
    int16_t result = 0;
};

class Kx2Box {
public:
    static constexpr int16_t kFactoryPlatformId = 0x2A02;

    // The process's box.
    static Kx2Box& instance();

    // Everything as at process start: closed, no channel, no instrument, not configured, kept
    // blocks zero, no faults, no log.
    void reset();

    // ---- the instruments (channel: kLeftChannel or kRightChannel)
    // A new instrument with the factory memory; the box counts as configured by the test.
    void putIn(int channel);
    void remove(int channel);
    bool present(int channel) const;
    // Whether a test has put in or removed an instrument since the last reset.
    bool configured() const;
    // The ears of a mask (bit 0 right, bit 1 left), as the stand-in takes them at Qor_initialize
    // when no test has configured the box: an ear of the mask keeps its instrument or gets a new
    // one, the others lose theirs.
    void useInstruments(uint32_t mask);
    // Working := stored, sound on, program 0.
    void powerCycle(int channel);
    void setWheel(int channel, int16_t position);
    void setPlatformId(int channel, int16_t id);
    void setActiveProgram(int channel, int16_t program);
    // Working and stored memory.
    void setMemory(int channel, const TQorParams& params, const TQorConfig& config);

    struct Instrument {
        bool present = false;
        int16_t platformId = kFactoryPlatformId;
        TQorParams workingParams{};
        TQorConfig workingConfig{};
        TQorParams storedParams{};
        TQorConfig storedConfig{};
        int16_t activeProgram = 0;
        bool soundOn = true;
        int16_t wheel = 0;
    };
    Instrument instrument(int channel) const;
    // The factory memory of a new instrument.
    static TQorParams factoryParams();
    static TQorConfig factoryConfig();

    // ---- the library's side
    struct Channel {
        TQorParams params{};
        TQorConfig config{};
        int16_t announcedPlatformId = 0;
        std::array<float, QOR_CURVE_POINTS> micResponse{};
        bool micResponseSet = false;
    };
    Channel kept(int channel) const;
    bool isOpen() const;
    int selectedChannel() const;  // -1: none
    int interfaceType() const;

    // ---- faults
    // The n-th call (1: the next one) of that name from now answers result.
    void answer(const std::string& name, int n, int16_t result);
    // The instrument on channel is gone from the (calls + 1)-th call from now on.
    void vanishAfter(int channel, int calls);
    void clearFaults();

    // ---- the log
    void startLog();
    void stopLog();
    std::vector<Kx2Call> log() const;
    // The names of the logged calls, in order.
    std::vector<std::string> callNames() const;
    void clearLog();

    // ---- the library functions
    int16_t Qor_initialize();
    int16_t Qor_close();
    int16_t Qor_detect(int16_t* platformId);
    int16_t Qor_read(int32_t program);
    int16_t Qor_connected();
    int16_t Qor_load(int32_t mode);
    int16_t Qor_lock();
    int16_t Qor_audio_on();
    int16_t Qor_get_params(int32_t one, TQorParams* block);
    int16_t Qor_set_params(int32_t one, const TQorParams* block);
    int16_t Qor_get_config(int32_t one, TQorConfig* block);
    int16_t Qor_set_config(int32_t one, const TQorConfig* block);
    int16_t Qor_get_active_program(int16_t* program);
    int16_t Qor_set_active_program(int16_t program);
    int16_t Qor_set_RL_channel(int32_t channel);
    int16_t Qor_set_interface_type(int32_t type);
    int16_t Qor_set_mic_response(const float* curve);
    int16_t Qor_set_platform_id(int16_t platformId);

private:
    Kx2Box() = default;

    struct Planted {
        int remaining;  // calls of the name still to pass
        int16_t result;
    };

    // Runs one library call: the vanishing ears, a planted answer, the body, the log.
    template <class Arguments, class Body>
    int16_t call(const char* name, Arguments&& arguments, Body&& body);
    // The instrument of the selected channel, after the box's checks; nullptr with *refusal set.
    Instrument* reached(int16_t* refusal);

    mutable std::mutex mutex_;
    bool configured_ = false;
    bool open_ = false;
    int channel_ = -1;
    int interfaceType_ = 0;
    std::array<Instrument, 2> instruments_{};
    std::array<Channel, 2> kept_{};
    std::map<std::string, std::vector<Planted>> planted_;
    std::array<int, 2> vanishIn_{-1, -1};
    bool logging_ = false;
    std::vector<Kx2Call> log_;
};

}  // namespace vel::sim
