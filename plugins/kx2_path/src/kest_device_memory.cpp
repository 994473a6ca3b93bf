// TDevice: read, read all, write, burn, the memory switch with its hint and the volume level.
#include <cmath>

#include "device_support.h"
#include "vel/kx2/kest_device.h"
#include "vel/kx2/kest_message_dlg.h"
#include "vel/kx2/kest_plugin.h"
#include "vel/plugin_ui/presenter.h"

namespace vel::kx2 {

namespace {

using qor::ConfigField;

// Message types handed to the host with every status sent here; reads, memory switching and the
// volume query use kRead, and only WriteMemory uses kWrite.
constexpr TOleEnum kRead = StatusKind::Reading;
constexpr TOleEnum kWrite = StatusKind::Writing;

// A busy status that is closed with Buisy false on every way out: the given text on success,
// id 1791 "Ready" otherwise.
class BusyStatus {
public:
    // Sends the busy status as soon as the object is built, so it must be created only once the
    // work really starts. The memory is held by reference and read again at close, so a change to
    // it in between shows in the closing message.
    BusyStatus(const PluginState& state, TOleEnum type, const int16_t& memory, int32_t id, std::u16string_view text)
        : state_(state), type_(type), memory_(memory) {
        state_.status(type_, memory_, true, id, text);
    }
    // Exceptions are swallowed because the destructor may run while an exception from the work is
    // already unwinding the stack.
    ~BusyStatus() {
        if (open_) {
            try {
                state_.status(type_, memory_, false, 1791, u"Ready");
            } catch (...) {
            }
        }
    }
    // Copying is forbidden so that exactly one object closes each opened status.
    BusyStatus(const BusyStatus&) = delete;
    BusyStatus& operator=(const BusyStatus&) = delete;

    // open_ is cleared before the call, so even if status throws, the destructor sends no second
    // closing message.
    void close(int32_t id, std::u16string_view text) {
        open_ = false;
        state_.status(type_, memory_, false, id, text);
    }

private:
    // Both references borrow from the caller; the object must not outlive the state or the memory
    // field it points at.
    const PluginState& state_;
    TOleEnum type_;
    const int16_t& memory_;
    bool open_ = true;
};

// A read that ends with a warning still counts as data worth taking; any other code is handled as
// a failure.
bool usable(int16_t readResult) { return readResult == QOR_OK || readResult == QOR_READ_WITH_WARNING; }

// Fallback hint texts indexed by the memory that was active before a switch: index 0 goes with
// text id 1430, index 1 with id 1431.
const std::u16string_view kHintTexts[2] = {
    u"When the program switch mode is STATIC,\r\nthe hearing aid program that is heard by the patient\r\nis "
    u"controlled by the switch on the hearing instrument.\r\n\r\nClicking the TC icon allows editing of the "
    u"parameters\r\nof the TC program, but these parameters will not be\r\nimmediately audible to the patient until "
    u"the LOAD and LOCK\r\nbutton are pressed, AND the hearing aid switch is changed\r\nTo the TC Position.",
    u"When the program switch mode is STATIC,\r\nthe hearing aid program that is heard by the patient\r\nis "
    u"controlled by the switch on the hearing instrument.\r\n\r\nClicking the MI icon allows editing of the "
    u"parameters\r\nof the MI program, but these parameters will not be\r\nimmediately audible to the patient until "
    u"the LOAD and LOCK\r\nbutton are pressed, AND the hearing aid switch is changed\r\nTo the MI Position.",
};

}  // namespace

// Reads the current memory into blocks_; the argument is ignored. Params and config are fetched
// into locals and copied into blocks_ only after every call has passed, so blocks_ keeps its old
// contents when a step fails. graphPrepared_ is cleared after safecall on every way out, also on
// failure or when not connected.
HRESULT TDevice::ReadMemory(int32_t) noexcept {
    const HRESULT hr = safecall([&] {
        if (!connected()) return;
        QorBinding& qor = state_->qor();
        // Opened after the connection check, so a call without a device sends no status at all.
        BusyStatus busy(*state_, kRead, blocks_->currentMemory, 1790, u"Reading...");
        require(qor.Qor_set_RL_channel(channel()), "Qor_set_RL_channel");
        require(qor.Qor_connected(), "Qor_connected");
        const int16_t result = qor.Qor_read(currentMemory());
        if (!usable(result)) {
            // The message box comes before require so the user sees the raw result code.
            plugin_ui::messageBox("Error reading device: Code " + std::to_string(result));
            require(result, "Qor_read");
        }
        TQorParams params{};
        TQorConfig config{};
        require(qor.Qor_get_params(1, &params), "Qor_get_params");
        require(qor.Qor_get_config(1, &config), "Qor_get_config");
        require(qor.Qor_audio_on(), "Qor_audio_on");
        blocks_->params = params;
        blocks_->config = config;
        // The snapshot is taken from the freshly read blocks, so later comparisons such as the one
        // in Get_VCLevelDetector start from what the instrument holds.
        takeSnapshot();
        busy.close(1791, u"Ready");
    });
    graphPrepared_ = false;
    return hr;
}

// Reads every memory with Qor_read(-1) and adopts the instrument's active program. Unlike
// ReadMemory, the busy status opens before the connection check, so even an unconnected call sends
// a busy and a closing message.
HRESULT TDevice::ReadAllMemories() noexcept {
    return safecall([&] {
        BusyStatus busy(*state_, kRead, blocks_->currentMemory, 1790, u"Reading...");
        if (connected()) {
            QorBinding& qor = state_->qor();
            require(qor.Qor_set_RL_channel(channel()), "Qor_set_RL_channel");
            require(qor.Qor_connected(), "Qor_connected");
            // The fitting's current params are handed to the library before the read.
            require(qor.Qor_set_params(1, &blocks_->params), "Qor_set_params");
            const int16_t result = qor.Qor_read(-1);
            if (!usable(result)) {
                plugin_ui::messageBox("Error ReadAll: No:" + std::to_string(result));
                require(result, "Qor_read");
            }
            TQorParams params{};
            TQorConfig config{};
            require(qor.Qor_get_params(1, &params), "Qor_get_params");
            require(qor.Qor_get_config(1, &config), "Qor_get_config");
            // Starts as the current memory; the value the instrument reports replaces it.
            int16_t active = blocks_->currentMemory;
            require(qor.Qor_get_active_program(&active), "Qor_get_active_program");
            // The instrument's program is taken only when it is one of the device's memories.
            const int16_t program = active == 0 || active == 1 ? active : blocks_->currentMemory;
            // For example, a reported program 3 is replaced by the current memory, and that is
            // what the instrument is set to.
            require(qor.Qor_set_active_program(program), "Qor_set_active_program");
            blocks_->params = params;
            blocks_->config = config;
            takeSnapshot();
            // Set only after the snapshot; because BusyStatus holds this field by reference, the
            // closing Ready message already names the new program.
            blocks_->currentMemory = program;
            // A fresh parameter list is built on the updated blocks and replaces the old one, so
            // its items read from the new memory.
            parameters_ = make<TDSP_Parameters>(blocks_, state_);
        }
        busy.close(1791, u"Ready");
    });
}

// Sends the params and config in blocks_ and loads them; the argument is ignored. Qor_connected
// must return zero or the write fails with "Device not connected". The snapshot is taken after the
// load, so it matches what the instrument now holds.
HRESULT TDevice::WriteMemory(int32_t) noexcept {
    return safecall([&] {
        if (!connected()) return;
        QorBinding& qor = state_->qor();
        BusyStatus busy(*state_, kWrite, blocks_->currentMemory, 1719, u"Ready");
        require(qor.Qor_set_RL_channel(channel()), "Qor_set_RL_channel");
        if (qor.Qor_connected() != 0) throw OleError(E_FAIL, "TDevice", "Device not connected");
        require(qor.Qor_set_params(1, &blocks_->params), "Qor_set_params");
        require(qor.Qor_set_config(1, &blocks_->config), "Qor_set_config");
        require(qor.Qor_load(-2), "Qor_load");
        require(qor.Qor_audio_on(), "Qor_audio_on");
        takeSnapshot();
        busy.close(1720, u"Data transmitted!");
    });
}

// Locks the instrument and turns audio on without any status messages; the argument is ignored. A
// nonzero Qor_lock result fails with "Device locked!".
HRESULT TDevice::BurnMemory(int32_t) noexcept {
    return safecall([&] {
        if (!connected()) return;
        QorBinding& qor = state_->qor();
        require(qor.Qor_set_RL_channel(channel()), "Qor_set_RL_channel");
        if (qor.Qor_connected() != 0) throw OleError(E_FAIL, "TDevice", "Device not Connected!");
        if (qor.Qor_lock() != 0) throw OleError(E_FAIL, "TDevice", "Device locked!");
        require(qor.Qor_audio_on(), "Qor_audio_on");
    });
}

// Switches memory without a hint. Each step sits in its own try so a failing status or library
// call never stops the later steps: currentMemory changes even if the instrument could not be
// switched. checkMemory runs first and is the only step whose exception reaches the caller.
void TDevice::setMemoryPage(int32_t memory) {
    checkMemory(memory);
    try {
        // The busy message still names the old memory, since currentMemory changes only
        // afterwards.
        state_->status(kRead, currentMemory(), true, 1730, u"Programmumschaltung...");
    } catch (...) {
    }
    blocks_->currentMemory = static_cast<int16_t>(memory);
    try {
        state_->qor().Qor_set_RL_channel(channel());
        state_->qor().Qor_set_active_program(blocks_->currentMemory);
    } catch (...) {
    }
    try {
        state_->status(kRead, currentMemory(), false, 1740, u"Umschaltung erfolgreich!");
        // The host is told about this side only when one is set.
        if (state_->host) state_->host->UpdateComponents(port_);
    } catch (...) {
    }
}

HRESULT TDevice::Set_MemoryPage(int32_t memory) noexcept {
    return safecall([&] { setMemoryPage(memory); });
}

// Shows the static-switch hint for the memory being left; for any memory other than 0 or 1 the
// dialog still appears, with empty text. Without a host it throws before showing anything.
void TDevice::showHint(int32_t memoryBefore) {
    if (!state_->host) throw OleError(E_FAIL, "TDevice", "No host");
    std::u16string text;
    if (memoryBefore == 0 || memoryBefore == 1)
        text = state_->translate(memoryBefore == 0 ? 1430 : 1431, kHintTexts[memoryBefore]);
    int32_t handle = 0;
    OleCheck(state_->host->Get_ApplicationHandle(&handle));
    const std::u16string button = state_->translate(4001, u"OK");
    const std::u16string caption = state_->translate(5104, u"Hint");
    showKestMessage(caption, text, button);
}

// The hint is shown before the switch and waits for the user; setMemoryPage runs only after the
// dialog closes.
HRESULT TDevice::UserChangeMemoryPage(int32_t memory) noexcept {
    return safecall([&] {
        checkMemory(memory);
        // True when this is the right device and the last detection found a connected left port;
        // the right device then skips the hint.
        const bool leftShowsIt = port_ == Side::Right && contract::fromWordBool(state_->lastDetection->PortLeft.Connected);
        // No hint in simulation mode.
        if (!state_->simulation && !leftShowsIt) showHint(currentMemory());
        setMemoryPage(memory);
    });
}

// Returns the volume control level as a linear factor and always S_OK once level is non-null.
// level is zeroed first, so an unconnected call or any failure reports 0. config is a reference
// into blocks_, so the reads below update the fitting's own config.
HRESULT TDevice::Get_VCLevelDetector(double* level) noexcept {
    if (!level) return E_POINTER;
    *level = 0.0;
    if (!connected()) return S_OK;
    QorBinding& qor = state_->qor();
    TQorConfig& config = blocks_->config;
    bool prepared = false;
    bool busyOpen = false;
    int32_t savedVcMap = 0, savedHpfoMap = 0;
    auto busy = [&] {
        state_->status(kRead, currentMemory(), true, 1790, u"Reading...");
        busyOpen = true;
    };
    try {
        qor.Qor_set_RL_channel(channel());
        qor.Qor_get_config(1, &config);
        // Taken before any change, so the later branch follows the fitting's VC mapping and not
        // the one read back.
        const bool externalVc = qor::get(config, ConfigField::VC_MAP) == 1;
        // Copies of the fitting's config and params, put back after the instrument read below.
        TQorConfig savedHeader = config;
        const TQorParams savedParams = blocks_->params;

        // Preparation runs only with a valid snapshot in which VC_MAP or HPFO_MAP is 0 while the
        // fitting has it at 1.
        if (snapshotValid_ && ((qor::get(snapshotConfig_, ConfigField::VC_MAP) == 0 && qor::get(config, ConfigField::VC_MAP) == 1) ||
                               (qor::get(snapshotConfig_, ConfigField::HPFO_MAP) == 0 && qor::get(config, ConfigField::HPFO_MAP) == 1))) {
            // The instrument's stored state lacks a mapping the fitting asks for: load it first.
            prepared = true;
            // The fitting's mapping values are kept so they can be put back after the temporary
            // load.
            savedVcMap = qor::get(config, ConfigField::VC_MAP);
            savedHpfoMap = qor::get(config, ConfigField::HPFO_MAP);
            qor::set(config, ConfigField::VC_MAP, 1);
            qor::set(config, ConfigField::HPFO_MAP, 1);
            qor.Qor_set_config(1, &config);
            qor.Qor_set_RL_channel(channel());
            if (qor.Qor_connected() != 0) throw OleError(E_FAIL, "TDevice", "Device not connected");
            // The inner try lets the mappings be restored below even if loading or reading fails.
            try {
                qor.Qor_load(-2);
                // busy may run more than once; busyOpen only records that a Ready is owed.
                busy();
                qor.Qor_audio_on();
                busy();
                qor.Qor_read(-1);
                qor.Qor_get_config(1, &config);
            } catch (...) {
            }
            qor::set(config, ConfigField::VC_MAP, savedVcMap);
            qor::set(config, ConfigField::HPFO_MAP, savedHpfoMap);
            qor.Qor_set_config(1, &config);
        }

        qor.Qor_set_RL_channel(channel());
        // Only a read that returns 0 updates the level; otherwise level stays 0.
        if (qor.Qor_read(-1) == 0) {
            qor.Qor_get_config(1, &config);
            // Every config field numbered 0 through trim_dir_4 gets its saved value back; fields
            // after it keep the values just read.
            for (int f = 0; f <= static_cast<int>(ConfigField::trim_dir_4); ++f)
                qor::set(config, static_cast<ConfigField>(f), qor::get(savedHeader, static_cast<ConfigField>(f)));
            blocks_->params = savedParams;
            qor.Qor_set_config(1, &config);
            qor.Qor_set_params(1, &blocks_->params);
            // Without an external VC the level stays 0 and the wheel position is cleared in the
            // config.
            if (!externalVc) {
                *level = 0.0;
                qor::set(config, ConfigField::VC_pos, 0);
            } else {
                // The position is scaled and turned into a linear factor: VC_pos 0 gives 10^0 =
                // 1.0, VC_pos 10 gives a of about -16.13 and a level of about 0.156.
                const double a = qor::get(config, ConfigField::VC_MAP) > 0
                                     ? qor::get(config, ConfigField::VC_pos) * -1.6129032258064515
                                     : 0.0;
                *level = std::pow(10.0, a / 20);
            }
        }
    } catch (...) {
    }

    // The instrument is given the snapshot's config and params and, when Qor_connected returns 0,
    // loads them; the fitting's own config and params are then passed to the library again.
    if (prepared) {
        // Every way out after a preparation puts the mappings back and restores the instrument.
        try {
            qor::set(config, ConfigField::VC_MAP, savedVcMap);
            qor::set(config, ConfigField::HPFO_MAP, savedHpfoMap);
            qor.Qor_set_config(1, &snapshotConfig_);
            qor.Qor_set_params(1, &snapshotParams_);
            qor.Qor_set_RL_channel(channel());
            if (qor.Qor_connected() == 0) {
                try {
                    busy();
                    qor.Qor_load(-2);
                    state_->status(kRead, currentMemory(), false, 1791, u"Ready");
                    busyOpen = false;
                } catch (...) {
                }
            }
        } catch (...) {
        }
        try {
            qor.Qor_set_config(1, &config);
            qor.Qor_set_params(1, &blocks_->params);
        } catch (...) {
        }
    }
    // Sends the closing Ready only if busy ran and the status was not closed above.
    if (busyOpen) {
        try {
            state_->status(kRead, currentMemory(), false, 1791, u"Ready");
        } catch (...) {
        }
    }
    // Cleared on every way out, as in ReadMemory.
    graphPrepared_ = false;
    try {
        // Audio is switched back on last, whatever happened before.
        qor.Qor_audio_on();
    } catch (...) {
    }
    return S_OK;
}

}  // namespace vel::kx2
