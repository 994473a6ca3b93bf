// TDevice: construction, identity, parameter access, response and the fixed answers.
#include "vel/kx2/kest_device.h"

#include <cmath>

#include "vel/com/errorinfo.h"
#include "vel/contract/device_identifier.h"
#include "vel/kx2/kest_plugin.h"
#include "vel/plugin_ui/presenter.h"
#include "vel/text/format.h"
#include "vel/text/utf.h"

namespace vel::kx2 {

namespace {

using qor::ConfigField;
using qor::ParamField;

// *out is cleared before the allocation, so the caller never keeps an old pointer if allocation
// fails. A null out gives E_POINTER.
HRESULT text(BSTR* out, std::u16string_view value) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return safecall([&] { *out = allocBstr(value); });
}

// A null out gives E_POINTER; otherwise the fixed value is written and S_OK returned.
template <class T>
HRESULT value(T* out, T v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
}

}  // namespace

// The fallback for the Receiver_Low and Receiver_High sections, with the same 65 values the model
// tests use. Being a function-local static, it is built once.
const Curve& defaultReceiverCurve() {
    static const Curve curve = {73,   74, 75, 76, 77, 78, 79, 80, 81,   82, 84,   85, 86, 88, 90, 91, 92,
                                93,   94, 95, 96, 97.5, 98, 98, 97.5, 97, 96, 95.5, 95, 94.5, 94, 93.5, 93.5,
                                93,   93, 93.5, 93.5, 93, 92, 90, 89.5, 89, 88, 86, 85, 84, 83, 82, 81,
                                79,   78, 76, 75, 74, 73, 72, 70, 70, 71, 70, 68, 66, 65, 64, 60};
    return curve;
}

// Writes one program column. The same table goes to every column, then column 1 alone gets
// input_mux 1 and preamp_gain 1, which the model tests show as 3 dB less gain. initialise calls it
// for every column; SetMemToDefault calls it for the memory's column.
void setProgramDefaults(TQorParams& params, int column) {
    static constexpr int16_t kDefaults[qor::kParamFieldCount] = {3, 2, 0, 3, 0, 0, 0, 0, 6, 1, 0, 0, 6, 1, 0,
                                                                 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 1, 0, 0};
    for (int k = 0; k < qor::kParamFieldCount; ++k) qor::set(params, static_cast<ParamField>(k), column, kDefaults[k]);
    if (column == 1) {
        qor::set(params, ParamField::input_mux, 1, 1);
        qor::set(params, ParamField::preamp_gain, 1, 1);
    }
}

// The 22 values go to the first 22 ConfigField entries in enum order, so this depends on the
// header fields leading that enum.
void setConfigHeaderDefaults(TQorConfig& c) {
    static constexpr int16_t kHeader[] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 3, 0, 0, 0};
    for (int i = 0; i < static_cast<int>(std::size(kHeader)); ++i) qor::set(c, static_cast<ConfigField>(i), kHeader[i]);
}

// The whole block is zeroed first, so every field not set here ends at zero. MANF_reserve_1, 3 and
// 4 are the fields Get_SerialNo formats.
void setConfigDefaults(TQorConfig& c) {
    c = TQorConfig{};
    setConfigHeaderDefaults(c);
    qor::set(c, ConfigField::MANF_reserve_1, 4);
    qor::set(c, ConfigField::MANF_reserve_3, 16);
    qor::set(c, ConfigField::MANF_reserve_4, 21);
    qor::set(c, ConfigField::reserved1, 0x20000);
    qor::set(c, ConfigField::reserved3, 128);
    qor::set(c, ConfigField::test, 4963);
}

// ---- construction

TDevice::TDevice(std::shared_ptr<PluginState> state, TOleEnum port)
    : state_(std::move(state)),
      port_(port),
      blocks_(std::make_shared<DeviceBlocks>()),
      model_(blocks_->params, blocks_->config) {
    // The right side is channel 1 and anything else channel 0. blocks_ must be created before
    // model_ binds to its params and config, so blocks_ has to be declared before model_.
    blocks_->channel = port == Side::Right ? 1 : 0;
    // Serial text used until detectSide installs a detected record.
    portInfo_->SerialID = allocBstr(u"SIMULATION");
    // The device shows model failures in a message box, where the tests collect them instead.
    model_.onFailure = [](std::string_view text) { plugin_ui::messageBox(std::string(text)); };
    // The parameter list shares blocks_, so values set through it change the same params and
    // config the model reads.
    parameters_ = make<TDSP_Parameters>(blocks_, state_);
}

TDevice::~TDevice() = default;

std::u16string TDevice::storedIdentifier() const { return std::u16string(bstrView(portInfo_->Device_Identifer)); }

// With no INI folder configured there is no product file; otherwise the name is built from the
// folder and identifier with the .ini extension.
std::optional<std::filesystem::path> TDevice::productFile(std::u16string_view identifier) const {
    const std::u16string folder = state_->iniFolder();
    if (folder.empty()) return std::nullopt;
    return contract::productFileName(std::filesystem::path(toUtf8(folder)), identifier, ".ini");
}

// Throws instead of returning null, so callers inside safecall get a failure for an unknown name.
TDSP_Parameter& TDevice::parameter(std::u16string_view name) const {
    TDSP_Parameter* p = parameters_->find(name);
    if (!p) throw OleError(E_FAIL, "TDevice", "Parameter " + toUtf8(name) + " not found");
    return *p;
}

// The channel is set first so that the params and config that follow go to this device's side.
void TDevice::passBlocks() {
    QorBinding& qor = state_->qor();
    qor.Qor_set_RL_channel(channel());
    qor.Qor_set_params(1, &blocks_->params);
    qor.Qor_set_config(1, &blocks_->config);
}

void TDevice::takeSnapshot() {
    snapshotValid_ = true;
    snapshotParams_ = blocks_->params;
    snapshotConfig_ = blocks_->config;
}

// ---- identity and fixed answers

HRESULT TDevice::Get_Port(TOleEnum* side) noexcept { return value(side, port_); }
HRESULT TDevice::Get_Name(BSTR* name) noexcept { return text(name, u"Tarn1"); }
HRESULT TDevice::Get_MemoryCount(int32_t* count) noexcept { return value(count, int32_t{2}); }
HRESULT TDevice::Get_MemoryPage(int32_t* memory) noexcept { return value(memory, currentMemory()); }
HRESULT TDevice::Get_Channels(int32_t* channels) noexcept { return value(channels, int32_t{2}); }

// Without a connection the serial is the fixed text. Otherwise three config fields, masked to 8, 8
// and 16 bits, are formatted with at least 2, 2 and 4 digits around a literal 00. The config
// defaults 4, 16 and 21 give "0400160021".
HRESULT TDevice::Get_SerialNo(BSTR* serial) noexcept {
    if (!serial) return E_POINTER;
    *serial = nullptr;
    return safecall([&] {
        if (!connected()) {
            *serial = allocBstr(u"SIMULATION");
            return;
        }
        const TQorConfig& c = blocks_->config;
        *serial = allocBstr(std::u16string_view(toUtf16(Format("%0.2d00%0.2d%0.4d", qor::get(c, ConfigField::MANF_reserve_1) & 255,
                                                               qor::get(c, ConfigField::MANF_reserve_3) & 255,
                                                               qor::get(c, ConfigField::MANF_reserve_4) & 65535))));
    });
}

HRESULT TDevice::Set_SerialNo(BSTR) noexcept { return S_OK; }
// response() clears the model's cache and sets this flag when it finds the flag false, so setting
// it false forces a recomputation.
HRESULT TDevice::Get_GraphPrepared(WordBool* prepared) noexcept { return value(prepared, contract::toWordBool(graphPrepared_)); }

HRESULT TDevice::Set_GraphPrepared(WordBool prepared) noexcept {
    graphPrepared_ = contract::fromWordBool(prepared);
    return S_OK;
}

HRESULT TDevice::InitWichChip() noexcept { return S_OK; }
HRESULT TDevice::Get_Controllername(BSTR* name) noexcept { return text(name, u"Kest"); }
HRESULT TDevice::Set_Controllername(BSTR) noexcept { return S_OK; }
HRESULT TDevice::ResetDevice() noexcept { return S_OK; }

HRESULT TDevice::BurnAllMemories(WordBool) noexcept {
    return safecall([] { plugin_ui::messageBox("BurnAllMemories"); });
}

HRESULT TDevice::Get_Mute(WordBool* mute) noexcept { return value(mute, WordBool{0}); }
HRESULT TDevice::Set_Mute(WordBool) noexcept { return S_OK; }
HRESULT TDevice::Get_Changed(WordBool* changed) noexcept { return value(changed, contract::toWordBool(changed_)); }

HRESULT TDevice::Set_Changed(WordBool changed) noexcept {
    changed_ = contract::fromWordBool(changed);
    return S_OK;
}

HRESULT TDevice::Get_AdvancedMode(TOleEnum* mode) noexcept { return value(mode, TOleEnum{0}); }
HRESULT TDevice::Set_AdvancedMode(TOleEnum) noexcept { return S_OK; }
HRESULT TDevice::Test2(int32_t) noexcept { return S_OK; }
HRESULT TDevice::Get_CalcMode(TOleEnum* mode) noexcept { return value(mode, calcMode_); }

HRESULT TDevice::Set_CalcMode(TOleEnum mode) noexcept {
    calcMode_ = mode;
    return S_OK;
}

HRESULT TDevice::Get_GainDisplayCorrection(double* v) noexcept { return value(v, 0.0); }
HRESULT TDevice::Set_GainDisplayCorrection(double) noexcept { return S_OK; }
HRESULT TDevice::Get_GainCorrection(int32_t* v) noexcept { return value(v, int32_t{0}); }
HRESULT TDevice::Set_GainCorrection(int32_t) noexcept { return S_OK; }
HRESULT TDevice::Get_CalcTargetDiff(int32_t, const TTargetList&, int32_t, const TTargetList&, int32_t,
                                    const TTargetList&, double* difference) noexcept {
    return value(difference, 0.0);
}
HRESULT TDevice::Get_CalcCompression(int32_t, double* compression) noexcept { return value(compression, 1.0); }
HRESULT TDevice::Get_MaxCompressionLimit(double* limit) noexcept { return value(limit, 999.0); }
HRESULT TDevice::Set_MaxCompressionLimit(double) noexcept { return S_OK; }
HRESULT TDevice::Get_ReceiverType(TOleEnum* type) noexcept { return value(type, receiverType_); }

HRESULT TDevice::Set_ReceiverType(TOleEnum type) noexcept {
    receiverType_ = type;
    return S_OK;
}

HRESULT TDevice::Get_Lys1VCLevel(double* level) noexcept { return value(level, 0.0); }
HRESULT TDevice::Get_Tag(int32_t* tag) noexcept { return value(tag, tag_); }

HRESULT TDevice::Set_Tag(int32_t tag) noexcept {
    tag_ = tag;
    return S_OK;
}

HRESULT TDevice::Get_CanChangeReceiverType(WordBool* can) noexcept { return value(can, WordBool{0}); }
HRESULT TDevice::Get_ExecSelectReceiverType(WordBool* selected) noexcept { return value(selected, WordBool{0}); }
HRESULT TDevice::Get_MultibleReceiver(WordBool* multiple) noexcept { return value(multiple, WordBool{0}); }
HRESULT TDevice::Get_SupportedFittingAlgs(BSTR* algorithms) noexcept { return text(algorithms, u""); }
HRESULT TDevice::Get_SatuationReached(int32_t, WordBool* reached) noexcept { return value(reached, WordBool{0}); }
HRESULT TDevice::Get_UnitInput(BSTR* unit) noexcept { return text(unit, u"dB SPL"); }
HRESULT TDevice::Get_UnitOutput(BSTR* unit) noexcept { return text(unit, u"dB OFL"); }
HRESULT TDevice::Get_GetSaturation(double, double* saturation) noexcept { return value(saturation, -999.0); }
HRESULT TDevice::Get_FittingType(TOleEnum* type) noexcept { return value(type, TOleEnum{0}); }
HRESULT TDevice::Autofit_50_80(const TTargetList&, const TTargetList&) noexcept { return S_OK; }
HRESULT TDevice::PerformBeepTone(TOleEnum) noexcept { return S_OK; }
HRESULT TDevice::Get_DeviceIsBurned(WordBool* burned) noexcept { return value(burned, contract::toWordBool(true)); }
HRESULT TDevice::Get_LTH(double, double* lth) noexcept { return value(lth, 50.0); }
HRESULT TDevice::InvalidateMemory() noexcept { return S_OK; }
HRESULT TDevice::SyncMemory() noexcept { return S_OK; }

// ---- parameters by name

HRESULT TDevice::Get_ParamValue(BSTR name, int32_t* value) noexcept {
    if (!value) return E_POINTER;
    *value = 0;
    // An unknown name, or a read that throws, leaves 0 and still returns S_OK.
    try {
        if (TDSP_Parameter* p = parameters_->find(bstrView(name))) *value = p->value();
    } catch (...) {
    }
    return S_OK;
}

HRESULT TDevice::Set_ParamValue(BSTR name, int32_t value) noexcept {
    try {
        // An unknown name or a rejected value is ignored, and S_OK is returned.
        if (TDSP_Parameter* p = parameters_->find(bstrView(name))) p->setValue(value);
    } catch (...) {
    }
    return S_OK;
}

HRESULT TDevice::Get_ParameterByName(BSTR name, IDSP_Parameter** parameter) noexcept {
    if (!parameter) return E_POINTER;
    *parameter = nullptr;
    return safecall([&] {
        if (TDSP_Parameter* p = parameters_->find(bstrView(name))) {
            // The caller receives its own reference. An unknown name leaves null and still reports
            // success.
            p->AddRef();
            *parameter = p;
        }
    });
}

HRESULT TDevice::Set_ParameterByName(BSTR, IDSP_Parameter*) noexcept { return S_OK; }

HRESULT TDevice::_Set_ParameterByName(BSTR, IDSP_Parameter**) noexcept {
    return safecall([] { plugin_ui::messageBox("Set_ParameterByName"); });
}

HRESULT TDevice::Get_ParameterCount(int32_t* count) noexcept {
    if (!count) return E_POINTER;
    return safecall([&] { *count = parameters_->count(); });
}

// Always answers "not supported" after showing the message.
HRESULT TDevice::Get_IsParameterSupported(BSTR, WordBool* supported) noexcept {
    if (!supported) return E_POINTER;
    *supported = 0;
    return safecall([] { plugin_ui::messageBox("get_IsParameterSupported"); });
}

HRESULT TDevice::Get_ParamNames(BSTR* names) noexcept {
    if (!names) return E_POINTER;
    *names = nullptr;
    return safecall([&] {
        std::u16string all;
        // Names are joined with CRLF between them, with none after the last.
        for (int i = 0; i < parameters_->count(); ++i) {
            if (i > 0) all += u"\r\n";
            all += parameters_->at(i)->spec().name;
        }
        *names = allocBstr(std::u16string_view(all));
    });
}

HRESULT TDevice::Get_MemoryDump(BSTR* dump) noexcept {
    if (!dump) return E_POINTER;
    *dump = nullptr;
    return safecall([&] {
        std::string all;
        for (int i = 0; i < parameters_->count(); ++i) {
            TDSP_Parameter* p = parameters_->at(i);
            // Each parameter becomes a "name=value" line ending in CRLF.
            all += Format("%s=%d\r\n", p->spec().name, p->value());
        }
        *dump = allocBstr(std::u16string_view(toUtf16(all)));
    });
}

// ---- crossover and hot spots

HRESULT TDevice::Get_CrossoverFrequency(int32_t, double* kHz) noexcept {
    if (!kHz) return E_POINTER;
    return safecall([&] {
        // The parameter's value selects a table entry in Hz, and dividing by 1000 gives kHz.
        TDSP_Parameter& crossover = parameter(u"Crossover");
        *kHz = crossover.entry(crossover.value()) / 1000;
    });
}

// Channels outside 0..2 give 0. Channel 1 gives sqrt(8 × crossover) and channels 0 and 2 give
// sqrt(crossover / 8), so a 2 kHz crossover gives 4 for channel 1 and 0.5 for the others.
HRESULT TDevice::Get_ChannelHotspotFrequency(int32_t channel, double* kHz) noexcept {
    if (!kHz) return E_POINTER;
    return safecall([&] {
        if (channel < 0 || channel > 2) {
            *kHz = 0.0;
            return;
        }
        double c = 0;
        OleCheck(Get_CrossoverFrequency(0, &c));
        *kHz = channel == 1 ? std::sqrt(8.0 * c) : std::sqrt(c * 0.125);
    });
}

// ---- response

double TDevice::response(double inputLevel, double frequency) {
    // The level is truncated toward zero, so 60.9 and 60 share one cache entry.
    const int level = static_cast<int>(std::trunc(inputLevel));
    if (!graphPrepared_) {
        model_.Clear();
        graphPrepared_ = true;
    }
    const int program = currentMemory();
    auto r = [&](double f) { return model_.ResponseAt(level, program, f); };
    // Below 200 Hz the response is extended along the 200–250 Hz slope. With r(200) = 100 and
    // r(250) = 104, 150 Hz gives 100 - 4 × 50 / 50 = 96.
    if (frequency < 200) return r(200) - (r(250) - r(200)) * (200 - frequency) / 50;
    // At 7999 Hz and above, the value at 7999 Hz is used, which the lookup maps to the last point.
    if (frequency >= 7999) return r(7999);
    return r(frequency);
}

HRESULT TDevice::GetFrequencyResponse(double inputLevel, double frequency, double* output) noexcept {
    if (!output) return E_POINTER;
    return safecall([&] { *output = response(inputLevel, frequency); });
}

HRESULT TDevice::GetFrequencyResponseSlow(double inputLevel, double frequency, double* output) noexcept {
    return GetFrequencyResponse(inputLevel, frequency, output);
}

// ---- the INI name

HRESULT TDevice::Get_IniFileName(BSTR* name) noexcept {
    if (!name) return E_POINTER;
    *name = nullptr;
    // The name is folder + ".ini" unless an identifier is stored and a product file can be named.
    // An empty folder yields just ".ini".
    return safecall([&] {
        const std::u16string folder = state_->iniFolder();
        const std::u16string identifier = storedIdentifier();
        std::u16string file = folder + u".ini";
        if (!identifier.empty()) {
            std::optional<std::filesystem::path> plain = productFile(identifier);
            file = plain ? toUtf16(plain->string()) : folder + u".ini";
        }
        *name = allocBstr(std::u16string_view(file));
    });
}

}  // namespace vel::kx2
