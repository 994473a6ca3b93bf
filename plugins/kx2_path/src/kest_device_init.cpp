// TDevice: detection of its side, initialisation from the product INI and the defaults.
#include <filesystem>

#include "device_support.h"
#include "vel/com/errorinfo.h"
#include "vel/ini.h"
#include "vel/kx2/kest_device.h"
#include "vel/kx2/kest_plugin.h"
#include "vel/plugin_ui/presenter.h"
#include "vel/text/number.h"
#include "vel/text/utf.h"

namespace vel::kx2 {

namespace {

// Microphone level used at every point when the INI has no usable Microphone section.
constexpr float kMicrophoneDefault = -52.0f;

Curve flat(float value) {
    Curve c;
    c.fill(value);
    return c;
}

// The section's values in key order into curve, which holds the defaults: a count other than 65
// and every value that is "xxx" or not a number are reported; such an entry keeps its default and
// keys beyond the 65th are not used.
void readCurve(const IniFile& ini, const std::filesystem::path& file, std::string_view section, Curve& curve) {
    const std::vector<std::string> keys = ini.readSection(section);
    if (keys.size() != kPoints) plugin_ui::messageBox("Fehler in ini");
    for (size_t i = 0; i < keys.size() && i < kPoints; ++i) {
        const std::string text = ini.readString(section, keys[i], "xxx");
        double value = 0;
        if (text != "xxx" && TryStrToFloat(text, value))
            curve[i] = static_cast<float>(value);
        else
            plugin_ui::messageBox("Error in Ini-File:\r\n" + file.string());
    }
}

// The curve read from the file, or the fallback when reading fails.
Curve curveFrom(const IniFile& ini, const std::filesystem::path& file, std::string_view section, const Curve& start) {
    // The curve is read into a copy, so a throw partway through returns start rather than a partly
    // read curve.
    Curve curve = start;
    try {
        readCurve(ini, file, section, curve);
        return curve;
    } catch (...) {
        return start;
    }
}

}  // namespace

// A non-zero answer from setting the channel or from detection returns an empty record with
// Connected unset. portInfo_ takes the record only after initialise succeeds. Exceptions are
// swallowed, and the record is returned as far as it was filled.
contract::OwnedRecord<TPortInfo> TDevice::detectSide() {
    contract::OwnedRecord<TPortInfo> record;
    try {
        QorBinding& qor = state_->qor();
        if (qor.Qor_set_RL_channel(channel()) != 0) return record;
        if (qor.Qor_detect(&platformId_) != 0) return record;
        record->Connected = contract::toWordBool(true);
        qor.Qor_set_platform_id(platformId_);
        record->SerialID = allocBstr(u"unknown");
        record->Device_Identifer = allocBstr(kDeviceIdentifier);
        initialise(kDeviceIdentifier);
        portInfo_ = record;
    } catch (...) {
    }
    return record;
}

HRESULT TDevice::InitDevice(BSTR identifier) noexcept {
    return safecall([&] { initialise(bstrView(identifier)); });
}

void TDevice::initialise(std::u16string_view identifier) {
    // The first use in simulation loads the library and resets both memories with product
    // defaults. Those defaults are looked up by the stored identifier, not by the argument.
    if (state_->simulation && !state_->qor().loaded()) {
        state_->loadLibrary();
        for (int32_t memory : {0, 1}) OleCheck(SetMemToDefault(memory, contract::toWordBool(true)));
    }

    // Without a product file, microphone_ keeps its previous value, which is still passed to the
    // library and the model.
    const std::optional<std::filesystem::path> file = productFile(identifier);
    const bool exists = file && IniFile(*file).exists();
    if (exists) microphone_ = curveFrom(IniFile(*file), *file, "Microphone", flat(kMicrophoneDefault));
    QorBinding& qor = state_->qor();
    qor.Qor_set_RL_channel(channel());
    qor.Qor_set_mic_response(microphone_.data());
    model_.SetMicrophone(microphone_);

    // Likewise the receiver curves are replaced only when the product file exists.
    if (exists) {
        const IniFile ini(*file);
        receiverLow_ = curveFrom(ini, *file, "Receiver_Low", defaultReceiverCurve());
        receiverHigh_ = curveFrom(ini, *file, "Receiver_High", defaultReceiverCurve());
    }
    model_.SetReceiverLow(receiverLow_);
    model_.SetReceiverHigh(receiverHigh_);

    // Every params column and the whole config block are overwritten here, after any
    // SetMemToDefault above, and then sent to the library.
    for (int column = 0; column < qor::kProgramColumns; ++column) setProgramDefaults(blocks_->params, column);
    qor.Qor_set_params(1, &blocks_->params);
    setConfigDefaults(blocks_->config);
    qor.Qor_set_config(1, &blocks_->config);
}

// ParameterDefaults is applied first and then MemoryParameterDefaults<memory>, so the memory
// section wins on a shared key. Missing, negative and unknown-name entries are skipped, and a
// value the parameter rejects is replaced by its previous value.
void TDevice::applyIniDefaults(int memory) {
    const std::optional<std::filesystem::path> file = productFile(storedIdentifier());
    if (!file) return;
    const IniFile ini(*file);
    if (!ini.exists()) return;
    try {
        for (const std::string& section : {std::string("ParameterDefaults"), "MemoryParameterDefaults" + std::to_string(memory)}) {
            for (const std::string& key : ini.readSection(section)) {
                const int32_t value = ini.readInteger(section, key, -1);
                if (value < 0) continue;
                TDSP_Parameter* p = parameters_->find(toUtf16(key));
                if (!p) continue;
                const int32_t before = p->value();
                try {
                    p->setValue(value);
                } catch (...) {
                    p->setValue(before);
                }
            }
        }
    } catch (...) {
    }
}

// currentMemory is switched to the target only while defaults are written, so parameter writes
// address that memory, and it is restored afterwards. The library is then given the restored
// active program and both blocks even after a failure, which is thrown only at the end.
HRESULT TDevice::SetMemToDefault(int32_t memory, WordBool withProductDefaults) noexcept {
    return safecall([&] {
        checkMemory(memory);
        const int16_t remembered = blocks_->currentMemory;
        bool failed = false;
        blocks_->currentMemory = static_cast<int16_t>(memory);
        try {
            setProgramDefaults(blocks_->params, memory);
            setConfigHeaderDefaults(blocks_->config);
            if (contract::fromWordBool(withProductDefaults)) applyIniDefaults(memory);
        } catch (...) {
            failed = true;
        }
        blocks_->currentMemory = remembered;
        QorBinding& qor = state_->qor();
        qor.Qor_set_RL_channel(channel());
        qor.Qor_set_active_program(remembered);
        qor.Qor_set_params(1, &blocks_->params);
        qor.Qor_set_config(1, &blocks_->config);
        if (failed) throw OleError(E_FAIL, "TDevice", "Fehler");
    });
}

}  // namespace vel::kx2
