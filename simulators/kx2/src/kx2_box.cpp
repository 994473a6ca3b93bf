/*
 * Implements the simulated KX2 box as one process-wide object guarded by a single mutex. Test-side
 * methods set instruments, memories and faults directly. Each library function runs through
 * call(), which ticks vanishing ears, checks planted answers, runs the function's body and logs
 * the outcome. Bodies that reach an ear go through reached(), which checks the channel, the open
 * flag and the instrument, in that order. Qor_read moves data from an instrument's working blocks
 * into the channel's kept blocks, Qor_load moves it back, and Qor_lock copies it into the stored
 * blocks.
 */
#include "vel/sim/kx2_box.h"

#include <stdexcept>

namespace vel::sim {

namespace {

using qor::ConfigField;
using qor::ParamField;

// Only 0 and 1 pass. The "none selected" value -1 of channel_ fails, which is how library calls
// notice that no channel has been chosen.
bool validChannel(int channel) { return channel == kLeftChannel || channel == kRightChannel; }

// Test-side methods throw std::out_of_range for a bad channel instead of answering a code, since
// they are not library functions.
void checkChannel(int channel) {
    if (!validChannel(channel)) throw std::out_of_range("KX2 channel " + std::to_string(channel));
}

// Renders a block's bytes as uppercase hex, two digits per byte, high nibble first, so a byte 0xA3
// becomes "A3". A null block gives "null", so the log can show a null argument that was refused.
template <class Block>
std::string hexOf(const Block* block) {
    if (!block) return "null";
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : block->bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

// Initialization of a function-local static is thread-safe, so concurrent first calls still create
// one box. The object is never deleted, so it stays reachable during static destruction.
Kx2Box& Kx2Box::instance() {
    static Kx2Box* box = new Kx2Box;  // lives as long as the process
    return *box;
}

// Puts every member back to its initializer value, including vanishIn_ at -1, meaning no pending
// vanish. The log is both emptied and switched off.
void Kx2Box::reset() {
    std::lock_guard lock(mutex_);
    configured_ = false;
    open_ = false;
    channel_ = -1;
    interfaceType_ = 0;
    instruments_ = {};
    kept_ = {};
    planted_.clear();
    vanishIn_ = {-1, -1};
    logging_ = false;
    log_.clear();
}

TQorParams Kx2Box::factoryParams() {
    // One setting in every column; program 1 is 3 dB quieter.
    static constexpr int16_t kColumn[qor::kParamFieldCount] = {0, 3, 1, 2, 0, 0, 2, 2, 3, 4, 1, 1, 2, 5, 1,
                                                               4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 10, 2, 0, 0};
    // Each field k gets kColumn[k] in every program column. Then matrix_gain in column 1 alone is
    // overwritten, which makes it the only field where the two programs differ.
    TQorParams p{};
    for (int k = 0; k < qor::kParamFieldCount; ++k)
        for (int column = 0; column < qor::kProgramColumns; ++column)
            qor::set(p, static_cast<ParamField>(k), column, kColumn[k]);
    qor::set(p, ParamField::matrix_gain, 1, 13);
    return p;
}

TQorConfig Kx2Box::factoryConfig() {
    // Starts from an all-zero block and sets only the listed fields. Because VC_MAP is 1, a
    // Qor_read on a fresh instrument copies the wheel into VC_pos.
    TQorConfig c{};
    qor::set(c, ConfigField::number_of_programs, 2);
    qor::set(c, ConfigField::program_switch_mode, 1);
    qor::set(c, ConfigField::VC_MAP, 1);
    qor::set(c, ConfigField::trim_dir_1, 1);
    qor::set(c, ConfigField::MANF_reserve_1, 7);
    qor::set(c, ConfigField::MANF_reserve_3, 33);
    qor::set(c, ConfigField::MANF_reserve_4, 1234);
    qor::set(c, ConfigField::reserved1, 0x20000);
    qor::set(c, ConfigField::reserved3, 128);
    qor::set(c, ConfigField::test, 4963);
    return c;
}

// ---- instruments

void Kx2Box::putIn(int channel) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    // Marks the box as configured by a test. useInstruments never sets this flag.
    configured_ = true;
    Instrument& i = instruments_[channel];
    // Resetting the whole struct first drops any wheel, platform id or program left by a previous
    // instrument on this ear.
    i = Instrument{};
    i.present = true;
    i.workingParams = i.storedParams = factoryParams();
    i.workingConfig = i.storedConfig = factoryConfig();
}

void Kx2Box::remove(int channel) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    configured_ = true;
    // Only the flag drops. The memory, wheel and program stay in the struct and are still returned
    // by instrument(), while library calls answer QOR_ERR_NO_INSTRUMENT.
    instruments_[channel].present = false;
}

bool Kx2Box::present(int channel) const {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    return instruments_[channel].present;
}

bool Kx2Box::configured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

// Leaves configured_ alone, unlike putIn and remove. Right is bit 0 (1u) and left is bit 1 (2u),
// so mask 3 gives both ears and mask 2 only the left.
void Kx2Box::useInstruments(uint32_t mask) {
    std::lock_guard lock(mutex_);
    const struct {
        int channel;
        uint32_t bit;
    } ears[] = {{kRightChannel, 1u}, {kLeftChannel, 2u}};
    for (const auto& ear : ears) {
        Instrument& i = instruments_[ear.channel];
        if (!(mask & ear.bit)) {
            i.present = false;
        } else if (!i.present) {
            i = Instrument{};
            i.present = true;
            i.workingParams = i.storedParams = factoryParams();
            i.workingConfig = i.storedConfig = factoryConfig();
        }
    }
}

void Kx2Box::powerCycle(int channel) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    // Does not check present, so it also rewrites the memory of an absent instrument.
    Instrument& i = instruments_[channel];
    i.workingParams = i.storedParams;
    i.workingConfig = i.storedConfig;
    i.soundOn = true;
    i.activeProgram = 0;
}

void Kx2Box::setWheel(int channel, int16_t position) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    instruments_[channel].wheel = position;
}

void Kx2Box::setPlatformId(int channel, int16_t id) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    instruments_[channel].platformId = id;
}

void Kx2Box::setActiveProgram(int channel, int16_t program) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    instruments_[channel].activeProgram = program;
}

void Kx2Box::setMemory(int channel, const TQorParams& params, const TQorConfig& config) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    Instrument& i = instruments_[channel];
    // Sets both working and stored memory, so a later power cycle keeps this memory instead of the
    // factory one.
    i.workingParams = i.storedParams = params;
    i.workingConfig = i.storedConfig = config;
}

Kx2Box::Instrument Kx2Box::instrument(int channel) const {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, a consistent snapshot even while library calls run on
    // other threads.
    return instruments_[channel];
}

Kx2Box::Channel Kx2Box::kept(int channel) const {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    return kept_[channel];
}

bool Kx2Box::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int Kx2Box::selectedChannel() const {
    std::lock_guard lock(mutex_);
    return channel_;
}

int Kx2Box::interfaceType() const {
    std::lock_guard lock(mutex_);
    return interfaceType_;
}

// ---- faults and log

void Kx2Box::answer(const std::string& name, int n, int16_t result) {
    // Checked before locking. n counts calls of that name from this moment, so n=1 hits the very
    // next one.
    if (n < 1) throw std::out_of_range("the n-th call counts from 1");
    std::lock_guard lock(mutex_);
    // Several plantings for one name accumulate, and each counts down on its own.
    planted_[name].push_back({n, result});
}

void Kx2Box::vanishAfter(int channel, int calls) {
    checkChannel(channel);
    std::lock_guard lock(mutex_);
    // Overwrites any earlier pending vanish for this ear. 0 means the very next call finds the ear
    // empty.
    vanishIn_[channel] = calls;
}

void Kx2Box::clearFaults() {
    std::lock_guard lock(mutex_);
    planted_.clear();
    vanishIn_ = {-1, -1};
}

void Kx2Box::startLog() {
    std::lock_guard lock(mutex_);
    logging_ = true;
}

void Kx2Box::stopLog() {
    std::lock_guard lock(mutex_);
    logging_ = false;
}

std::vector<Kx2Call> Kx2Box::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> Kx2Box::callNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Kx2Call& c : log_) names.push_back(c.name);
    return names;
}

void Kx2Box::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

template <class Arguments, class Body>
int16_t Kx2Box::call(const char* name, Arguments&& arguments, Body&& body) {
    // Holds the mutex for the whole call, so the bodies can touch members directly and calls from
    // different threads run one after another.
    std::lock_guard lock(mutex_);
    // Runs before the body, so the call on which the ear vanishes already sees it gone. For
    // vanishAfter(c, 2), calls 1 and 2 only count 2→1→0. Call 3 sees 0, drops the instrument and
    // leaves -1, so nothing more happens.
    for (int c : {kLeftChannel, kRightChannel}) {
        if (vanishIn_[c] == 0) instruments_[c].present = false;
        if (vanishIn_[c] >= 0) --vanishIn_[c];
    }
    bool plantedHere = false;
    int16_t result = QOR_OK;
    if (auto it = planted_.find(name); it != planted_.end()) {
        // Every planting of the name counts down on each call. One that reaches zero fires, and if
        // two reach zero together the later one's result wins. Spent entries drop below zero and
        // never fire again. With answer(name, 2, 9), the first call counts 2→1 and runs normally,
        // and the second counts 1→0 and answers 9.
        for (Planted& p : it->second) {
            if (--p.remaining == 0) {
                plantedHere = true;
                result = p.result;
            }
        }
    }
    // QOR_READ_WITH_WARNING planted on Qor_read still runs the read, but the call returns the
    // planted code, not the body's result.
    const bool readAnyway = plantedHere && result == QOR_READ_WITH_WARNING && std::string_view(name) == "Qor_read";
    if (!plantedHere || readAnyway) {
        const int16_t own = body();
        if (!plantedHere) result = own;
    }
    // A call answered by a planting is logged even though its body was skipped. Arguments are
    // formatted only while logging. channel_ is read after the body, so a Qor_set_RL_channel entry
    // shows the newly selected channel.
    if (logging_) log_.push_back({name, std::string(arguments()), channel_, result});
    return result;
}

// When several checks fail, the order decides the code: no channel beats a closed box, which beats
// a missing instrument. For example, a closed box with no channel answers QOR_ERR_ARGUMENT. The
// pointer is into instruments_ and is only used inside call(), under the mutex.
Kx2Box::Instrument* Kx2Box::reached(int16_t* refusal) {
    if (!validChannel(channel_)) {
        *refusal = QOR_ERR_ARGUMENT;
        return nullptr;
    }
    if (!open_) {
        *refusal = QOR_ERR_CLOSED;
        return nullptr;
    }
    Instrument& i = instruments_[channel_];
    if (!i.present) {
        *refusal = QOR_ERR_NO_INSTRUMENT;
        return nullptr;
    }
    return &i;
}

// ---- the library functions

int16_t Kx2Box::Qor_initialize() {
    return call("Qor_initialize", [] { return std::string(); }, [&]() -> int16_t {
        // Opening leaves instruments, the channel and the kept blocks alone. Opening an already
        // open box is not refused.
        open_ = true;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_close() {
    return call("Qor_close", [] { return std::string(); }, [&]() -> int16_t {
        // Closing keeps the selected channel and the kept blocks, so after reopening, calls reach
        // the same ear again.
        open_ = false;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_set_interface_type(int32_t type) {
    return call("Qor_set_interface_type", [&] { return std::to_string(type); }, [&]() -> int16_t {
        if (type < 0 || type > 2) return QOR_ERR_ARGUMENT;
        interfaceType_ = type;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_set_RL_channel(int32_t channel) {
    return call("Qor_set_RL_channel", [&] { return std::to_string(channel); }, [&]() -> int16_t {
        // A refused channel leaves the previous selection in place.
        if (!validChannel(channel)) return QOR_ERR_ARGUMENT;
        channel_ = channel;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_detect(int16_t* platformId) {
    // The logged argument only says whether an address was given.
    return call("Qor_detect", [&] { return std::string(platformId ? "&id" : "null"); }, [&]() -> int16_t {
        if (!platformId) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        Instrument* i = reached(&refusal);
        if (!i) return refusal;
        *platformId = i->platformId;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_set_platform_id(int16_t platformId) {
    return call("Qor_set_platform_id", [&] { return std::to_string(platformId); }, [&]() -> int16_t {
        // Needs only a selected channel, not an open box or an instrument. The id goes into the
        // channel's kept side, not into the instrument.
        if (!validChannel(channel_)) return QOR_ERR_ARGUMENT;
        kept_[channel_].announcedPlatformId = platformId;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_connected() {
    return call("Qor_connected", [] { return std::string(); }, [&]() -> int16_t {
        int16_t refusal = QOR_OK;
        return reached(&refusal) ? int16_t{QOR_OK} : refusal;
    });
}

int16_t Kx2Box::Qor_read(int32_t program) {
    return call("Qor_read", [&] { return std::to_string(program); }, [&]() -> int16_t {
        // The range is checked before reached(), so an out-of-range program answers
        // QOR_ERR_ARGUMENT even on a closed box.
        if (program < -1 || program > 1) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        Instrument* i = reached(&refusal);
        if (!i) return refusal;
        Channel& k = kept_[channel_];
        for (int column = 0; column < qor::kProgramColumns; ++column) {
            // With program -1 every column is copied. With 0 or 1 only that column is copied, and
            // the other kept column stays as it was, for example still zero after a reset.
            if (program >= 0 && column != program) continue;
            for (int f = 0; f < qor::kParamFieldCount; ++f)
                qor::set(k.params, static_cast<ParamField>(f), column,
                         qor::get(i->workingParams, static_cast<ParamField>(f), column));
        }
        // The whole configuration is copied whatever the program. VC_pos is then overwritten with
        // the wheel only when the instrument's own VC_MAP is 1.
        k.config = i->workingConfig;
        if (qor::get(i->workingConfig, ConfigField::VC_MAP) == 1) qor::set(k.config, ConfigField::VC_pos, i->wheel);
        i->soundOn = false;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_load(int32_t mode) {
    return call("Qor_load", [&] { return std::to_string(mode); }, [&]() -> int16_t {
        if (mode != -2) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        Instrument* i = reached(&refusal);
        if (!i) return refusal;
        // Whatever is kept replaces the working memory, including all-zero blocks after a reset if
        // nothing was set or read. Stored memory stays untouched until Qor_lock.
        i->workingParams = kept_[channel_].params;
        i->workingConfig = kept_[channel_].config;
        i->soundOn = false;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_lock() {
    return call("Qor_lock", [] { return std::string(); }, [&]() -> int16_t {
        int16_t refusal = QOR_OK;
        Instrument* i = reached(&refusal);
        if (!i) return refusal;
        // Once working memory becomes stored memory, it survives powerCycle.
        i->storedParams = i->workingParams;
        i->storedConfig = i->workingConfig;
        i->soundOn = false;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_audio_on() {
    return call("Qor_audio_on", [] { return std::string(); }, [&]() -> int16_t {
        int16_t refusal = QOR_OK;
        Instrument* i = reached(&refusal);
        if (!i) return refusal;
        i->soundOn = true;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_get_params(int32_t one, TQorParams* block) {
    return call("Qor_get_params", [&] { return std::to_string(one); }, [&]() -> int16_t {
        if (one != 1 || !block) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        // Gives the channel's kept block, not the instrument's memory. Without a prior Qor_read or
        // Qor_set_params, it returns whatever the channel last held.
        if (!reached(&refusal)) return refusal;
        *block = kept_[channel_].params;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_set_params(int32_t one, const TQorParams* block) {
    return call("Qor_set_params", [&] { return std::to_string(one) + "," + hexOf(block); }, [&]() -> int16_t {
        if (one != 1 || !block) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        if (!reached(&refusal)) return refusal;
        kept_[channel_].params = *block;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_get_config(int32_t one, TQorConfig* block) {
    return call("Qor_get_config", [&] { return std::to_string(one); }, [&]() -> int16_t {
        if (one != 1 || !block) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        if (!reached(&refusal)) return refusal;
        *block = kept_[channel_].config;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_set_config(int32_t one, const TQorConfig* block) {
    return call("Qor_set_config", [&] { return std::to_string(one) + "," + hexOf(block); }, [&]() -> int16_t {
        if (one != 1 || !block) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        if (!reached(&refusal)) return refusal;
        kept_[channel_].config = *block;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_get_active_program(int16_t* program) {
    return call("Qor_get_active_program", [&] { return std::string(program ? "&program" : "null"); }, [&]() -> int16_t {
        if (!program) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        Instrument* i = reached(&refusal);
        if (!i) return refusal;
        *program = i->activeProgram;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_set_active_program(int16_t program) {
    return call("Qor_set_active_program", [&] { return std::to_string(program); }, [&]() -> int16_t {
        // Only programs 0 and 1 are accepted, checked before reaching the ear.
        if (program < 0 || program > 1) return QOR_ERR_ARGUMENT;
        int16_t refusal = QOR_OK;
        Instrument* i = reached(&refusal);
        if (!i) return refusal;
        i->activeProgram = program;
        return QOR_OK;
    });
}

int16_t Kx2Box::Qor_set_mic_response(const float* curve) {
    return call("Qor_set_mic_response", [&] { return std::string(curve ? "curve" : "null"); }, [&]() -> int16_t {
        // Like Qor_set_platform_id, needs a selected channel but neither an open box nor an
        // instrument. Exactly QOR_CURVE_POINTS floats are read from curve.
        if (!curve || !validChannel(channel_)) return QOR_ERR_ARGUMENT;
        Channel& k = kept_[channel_];
        std::copy(curve, curve + QOR_CURVE_POINTS, k.micResponse.begin());
        k.micResponseSet = true;
        return QOR_OK;
    });
}

}  // namespace vel::sim
