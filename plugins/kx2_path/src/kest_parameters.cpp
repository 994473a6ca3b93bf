/*
 * Describes every adjustable parameter in one fixed table and exposes the rows as COM parameter
 * objects. Each row names a parameter, lists its allowed values or texts and carries a field code:
 * codes below kParamFieldCount select a params field for the current memory, kConfigFieldBase plus
 * n selects config field n, and separate codes stand for the external VC and external low-cut
 * switches. ParameterListCore turns reads and writes of a row's index into reads and writes of the
 * shared DeviceBlocks, pushes each write to the library and holds the enabled and visible flags
 * shared by all parameter objects of one list. TDSP_Parameters makes one TDSP_Parameter per row
 * and finds them by position or name.
 */
#include "vel/kx2/kest_parameters.h"

#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"
#include "vel/kx2/kest_plugin.h"
#include "vel/text/format.h"
#include "vel/text/number.h"
#include "vel/text/utf.h"

namespace vel::kx2 {

namespace {

using qor::ConfigField;
using qor::ParamField;

// A params field keeps its own number while a config field is offset by kConfigFieldBase, so both
// fit in one int code.
constexpr int f(ParamField field) { return static_cast<int>(field); }
constexpr int f(ConfigField field) { return kConfigFieldBase + static_cast<int>(field); }

ParameterSpec values(std::u16string name, int field, std::vector<double> list) {
    return {std::move(name), ParamType::ValueList, std::move(list), {}, field};
}

ParameterSpec texts(std::u16string name, int field, std::vector<std::u16string> list) {
    return {std::move(name), ParamType::TextList, {}, std::move(list), field};
}

// Evenly spaced list: steps(48, 47, -1) gives 47 down to 0, and steps(32, 0, -1.5) gives 0 down to
// -46.5.
std::vector<double> steps(int count, double first, double step) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i) v.push_back(first + step * i);
    return v;
}

[[noreturn]] void readingFails() { throw OleError(E_FAIL, "TDSP_Parameter", "Error reading Parameter", GUID_NULL, "", 300); }

}  // namespace

// The channel is set first so that params and config go to this device's side; it uses the library
// singleton directly, not a PluginState.
void DeviceBlocks::passToLibrary() const {
    QorBinding& qor = QorBinding::instance();
    qor.Qor_set_RL_channel(channel);
    qor.Qor_set_params(1, &params);
    qor.Qor_set_config(1, &config);
}

// Built once on first use. A row's position is its index everywhere: the core's flags,
// kLowCutSlopeIndex and kVcIndex point at positions, so inserting or moving rows shifts them. The
// table ends with 32 rows: 15 listed first, 10 equaliser bands, then seven more.
const std::vector<ParameterSpec>& parameterTable() {
    static const std::vector<ParameterSpec> table = [] {
        const std::vector<std::u16string> ratios = {u"1:1", u"1.14 :1", u"1.33 : 1", u"1.6 : 1",
                                                    u"2.0 : 1", u"2.65 : 1", u"4.0 : 1"};
        const std::vector<double> equaliser = {-10, -7.5, -5, -2.5, 0, 2.5, 5};
        std::vector<ParameterSpec> t = {
            values(u"input_mux", f(ParamField::input_mux), {0, 1, 2, 3}),
            values(u"preamp_gain", f(ParamField::preamp_gain), {0, 12, 15, 18, 21, 24, 27, 30}),
            texts(u"LowCutSlope", f(ParamField::hp_filter_order), {u"0 dB/oct", u"6 dB/oct", u"12 dB/oct", u"18 dB/oct"}),
            values(u"hp_filter_corner", f(ParamField::hp_filter_corner), {200, 500, 750, 1000, 1500, 2000, 3000}),
            texts(u"HighCut", f(ParamField::lp_filter_corner),
                  {u"Off", u"4000 Hz", u"3150 Hz", u"2500 Hz", u"2000 Hz", u"1600 Hz", u"1250 Hz"}),
            texts(u"EQ1Centre", f(ParamField::feedback_notch),
                  {u"Off", u"4500 Hz", u"4000 Hz", u"3500 Hz", u"3000 Hz", u"2500 Hz", u"2000 Hz"}),
            values(u"Crossover", f(ParamField::channel_crossover), {1000, 1500, 2000, 2500, 3000, 3500, 7000}),
            texts(u"CR2", f(ParamField::HC_ratio), ratios),
            values(u"TH2", f(ParamField::HC_threshold), {40, 45, 50, 55, 60, 65, 70}),
            values(u"HC_time_const", f(ParamField::HC_time_const),
                   {3, 3, 3, 3, 50, 100, 100, 400, 400, 400, -1, 100, 400, -1, 100, 400}),
            values(u"HC_expansion", f(ParamField::HC_expansion), {20, 40, 45, 50}),
            texts(u"CR1", f(ParamField::LC_ratio), ratios),
            values(u"TH1", f(ParamField::LC_threshold), {40, 45, 50, 55, 60, 65, 70}),
            values(u"LC_time_const", f(ParamField::LC_time_const), steps(16, 0, 1)),
            values(u"LC_expansion", f(ParamField::LC_expansion), {20, 40, 45, 50}),
        };
        const char16_t* bands[] = {u"EQ1000_gain", u"EQ1500_gain", u"EQ2000_gain", u"EQ2500_gain", u"EQ3000_gain",
                                   u"EQ3500_gain", u"EQ4000_gain", u"EQ4500_gain", u"EQ5000_gain", u"EQ6500_gain"};
        // Band rows take consecutive field codes from EQ1000_gain, so b = 3 names EQ2500_gain with
        // code EQ1000_gain + 3; this needs the gain fields to follow one another in ParamField.
        for (int b = 0; b < 10; ++b) t.push_back(values(bands[b], f(ParamField::EQ1000_gain) + b, equaliser));
        t.push_back(values(u"OverallGain", f(ParamField::matrix_gain), steps(48, 47, -1)));
        t.push_back(texts(u"AGCO", f(ParamField::MPO_level),
                          {u"Off", u"0 dB", u"-4 dB", u"-8 dB", u"-12 dB", u"-16 dB", u"-20 dB"}));
        t.push_back(texts(u"MPO_time_const", f(ParamField::MPO_time_const), {u"40ms", u"not used"}));
        t.push_back(values(u"aux2", f(ParamField::aux2), {0, 1}));
        t.push_back(values(u"ExternalVC", kExternalVcField, {0, 1}));
        t.push_back(values(u"ExternalLowCutSlope", kExternalLowCutField, {0, 1}));
        t.push_back(values(u"VC", f(ConfigField::VC_pos), steps(32, 0, -1.5)));
        return t;
    }();
    return table;
}

// ---- the shared core

ParameterListCore::ParameterListCore(std::shared_ptr<DeviceBlocks> blocks, std::shared_ptr<PluginState> state)
    : enabled(parameterTable().size(), true),
      visible(parameterTable().size(), true),
      blocks_(std::move(blocks)),
      state_(std::move(state)) {}

// The LowCutSlope row is editable only while HPFO_MAP is not 1, the value the ExternalLowCutSlope
// row sets for index 1.
void ParameterListCore::refreshLowCutSlope() {
    enabled[kLowCutSlopeIndex] = qor::get(blocks_->config, ConfigField::HPFO_MAP) != 1;
}

// Returns the list index stored for row i. at() throws for a row outside the table, and a field
// code in no known range ends in readingFails. Reading the slope, corner or external low-cut rows
// also refreshes the slope row's enabled flag.
int32_t ParameterListCore::read(int i) {
    const int field = parameterTable().at(static_cast<size_t>(i)).field;
    const DeviceBlocks& b = *blocks_;
    if (field >= 0 && field < qor::kParamFieldCount) {
        int32_t value = qor::get(b.params, static_cast<ParamField>(field), b.currentMemory);
        // With HPFO_MAP at 1 the slope comes from the config instead: trim_pos_1 = 1 gives index
        // 2, which is "12 dB/oct".
        if (field == f(ParamField::hp_filter_order) && qor::get(b.config, ConfigField::HPFO_MAP) == 1)
            value = 3 - qor::get(b.config, ConfigField::trim_pos_1);
        if (field == f(ParamField::hp_filter_order) || field == f(ParamField::hp_filter_corner)) refreshLowCutSlope();
        return value;
    }
    if (field >= kConfigFieldBase && field < kConfigFieldBase + qor::kConfigFieldCount)
        return qor::get(b.config, static_cast<ConfigField>(field - kConfigFieldBase));
    // Both external switches read as 0 or 1 whatever other value the map field holds.
    if (field == kExternalVcField) return qor::get(b.config, ConfigField::VC_MAP) == 1 ? 1 : 0;
    if (field == kExternalLowCutField) {
        refreshLowCutSlope();
        return qor::get(b.config, ConfigField::HPFO_MAP) == 1 ? 1 : 0;
    }
    readingFails();
}

// Stores list index index for row i and passes the blocks to the library. An index outside the
// row's list is ignored without error; the row lookup happens before the try, so a bad row still
// throws.
void ParameterListCore::write(int i, int32_t index) {
    const ParameterSpec& spec = parameterTable().at(static_cast<size_t>(i));
    if (index < 0 || index >= spec.count()) return;
    try {
        DeviceBlocks& b = *blocks_;
        const int field = spec.field;
        if (field >= 0 && field < qor::kParamFieldCount) {
            // Params fields are stored for the current memory, narrowed to int16_t.
            qor::set(b.params, static_cast<ParamField>(field), b.currentMemory, static_cast<int16_t>(index));
        } else if (field == kVcPositionField) {
            // "VC" shows the instrument's wheel and is never written.
        } else if (field >= kConfigFieldBase && field < kConfigFieldBase + qor::kConfigFieldCount) {
            qor::set(b.config, static_cast<ConfigField>(field - kConfigFieldBase), index);
        } else if (field == kExternalVcField) {
            // Turning the external VC off also hides the VC row and zeroes the wheel position.
            if (index == 0) {
                qor::set(b.config, ConfigField::VC_MAP, 0);
                visible[kVcIndex] = false;
                qor::set(b.config, ConfigField::VC_pos, 0);
            } else {
                qor::set(b.config, ConfigField::VC_MAP, 1);
                // Turning it on shows the VC row only outside simulation.
                visible[kVcIndex] = !state_->simulation;
            }
        } else if (field == kExternalLowCutField) {
            qor::set(b.config, ConfigField::HPFO_MAP, index == 1 ? 1 : 0);
            // Index 1 sets HPFO_MAP and disables the LowCutSlope row; any other index clears it
            // and enables the row again.
            enabled[kLowCutSlopeIndex] = index != 1;
        } else {
            readingFails();
        }
        // Every accepted write reaches the library at once.
        b.passToLibrary();
    } catch (...) {
        // A failing write still succeeds.
    }
}

// ---- lists

HRESULT TDSP_ValueList::Add(double value) noexcept {
    return safecall([&] { values_.push_back(value); });
}

HRESULT TDSP_ValueList::Clear() noexcept {
    values_.clear();
    return S_OK;
}

// Out-of-range indices give 0.0 instead of failing.
double TDSP_ValueList::item(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(values_.size()) ? values_[static_cast<size_t>(index)] : 0.0;
}

HRESULT TDSP_ValueList::Get_Item(int32_t index, double* value) noexcept {
    if (!value) return E_POINTER;
    *value = item(index);
    return S_OK;
}

HRESULT TDSP_ValueList::Get_Count(int32_t* count) noexcept {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(values_.size());
    return S_OK;
}

// A negative index throws, an index past the end gives an empty text.
std::u16string TDSP_TextValueList::text(int32_t index) const {
    if (index < 0) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return index < count() ? texts_[static_cast<size_t>(index)] : std::u16string();
}

HRESULT TDSP_TextValueList::Get_Count(int32_t* count) noexcept {
    if (!count) return E_POINTER;
    *count = this->count();
    return S_OK;
}

HRESULT TDSP_TextValueList::Get_Values(int32_t index, BSTR* text) noexcept {
    if (!text) return E_POINTER;
    *text = nullptr;
    // *text is nulled first, so a failed conversion hands back null.
    return safecall([&] { *text = allocBstr(std::u16string_view(this->text(index))); });
}

HRESULT TDSP_TextValueList::Add(BSTR text) noexcept {
    return safecall([&] { texts_.emplace_back(bstrView(text)); });
}

// ---- parameters

TDSP_Parameter::TDSP_Parameter(std::shared_ptr<ParameterListCore> core, int index)
    : core_(std::move(core)), index_(index) {
    // Each parameter gets exactly one list, chosen by row type; the other pointer stays null, so
    // Get_ValueList yields null for text rows and Get_TextValueList for value rows.
    if (spec().type == ParamType::TextList)
        texts_ = make<TDSP_TextValueList>(spec().texts);
    else
        values_ = make<TDSP_ValueList>(spec().values);
}

std::u16string TDSP_Parameter::valueText(int32_t index) const {
    if (texts_) return index >= 0 && index < texts_->count() ? texts_->text(index) : std::u16string();
    if (values_) {
        int32_t count = 0;
        values_->Get_Count(&count);
        // Values are printed with %g: -7.5 gives "-7.5", 1000 gives "1000".
        if (index >= 0 && index < count) return toUtf16(Format("%g", values_->item(index)));
        return {};
    }
    // A row with neither list shows the index itself.
    return toUtf16(std::to_string(index));
}

HRESULT TDSP_Parameter::Get_Name(BSTR* name) noexcept {
    if (!name) return E_POINTER;
    *name = nullptr;
    return safecall([&] { *name = allocBstr(std::u16string_view(spec().name)); });
}

HRESULT TDSP_Parameter::Get_Value(int32_t* index) noexcept {
    if (!index) return E_POINTER;
    return safecall([&] { *index = value(); });
}

HRESULT TDSP_Parameter::Set_Value(int32_t index) noexcept {
    return safecall([&] { setValue(index); });
}

HRESULT TDSP_Parameter::Get_ParamType(TOleEnum* type) noexcept {
    if (!type) return E_POINTER;
    *type = spec().type;
    return S_OK;
}

HRESULT TDSP_Parameter::Get_Units(BSTR* units) noexcept {
    if (!units) return E_POINTER;
    *units = nullptr;
    // Units are always empty.
    return S_OK;
}

HRESULT TDSP_Parameter::Get_ValueList(IDSP_Parameter_ValueList** list) noexcept {
    if (!list) return E_POINTER;
    *list = ComPtr<TDSP_ValueList>(values_).detach();
    return S_OK;
}

HRESULT TDSP_Parameter::Get_TextValueList(IDSP_Parameter_TextList** list) noexcept {
    if (!list) return E_POINTER;
    *list = ComPtr<TDSP_TextValueList>(texts_).detach();
    return S_OK;
}

HRESULT TDSP_Parameter::Get_Visible(WordBool* visible) noexcept {
    if (!visible) return E_POINTER;
    *visible = contract::toWordBool(core_->visible[static_cast<size_t>(index_)]);
    return S_OK;
}

HRESULT TDSP_Parameter::Set_Visible(WordBool visible) noexcept {
    // Any nonzero WordBool counts as true; only the flag changes, nothing is written to the
    // device.
    core_->visible[static_cast<size_t>(index_)] = visible != 0;
    return S_OK;
}

HRESULT TDSP_Parameter::Get_Enabled(WordBool* enabled) noexcept {
    if (!enabled) return E_POINTER;
    *enabled = contract::toWordBool(core_->enabled[static_cast<size_t>(index_)]);
    return S_OK;
}

HRESULT TDSP_Parameter::Set_Enabled(WordBool enabled) noexcept {
    core_->enabled[static_cast<size_t>(index_)] = enabled != 0;
    return S_OK;
}

HRESULT TDSP_Parameter::Get_TextDoubleValueList(IDSP_Parameter_TextDouble** list) noexcept {
    if (!list) return E_POINTER;
    *list = nullptr;
    return S_OK;
}

// ---- the list

TDSP_Parameters::TDSP_Parameters(std::shared_ptr<DeviceBlocks> blocks, std::shared_ptr<PluginState> state)
    : core_(std::make_shared<ParameterListCore>(std::move(blocks), std::move(state))) {
    // All items are created before any is written, so each write runs with the full list in place.
    const int n = static_cast<int>(parameterTable().size());
    for (int i = 0; i < n; ++i) items_.push_back(make<TDSP_Parameter>(core_, i));
    // Each current value is written back once, which pushes it to the library and applies its side
    // effects such as the VC row's visibility; a row that fails is skipped.
    for (int i = 0; i < n; ++i) {
        try {
            items_[static_cast<size_t>(i)]->setValue(items_[static_cast<size_t>(i)]->value());
        } catch (...) {
        }
    }
}

// A key that parses as a non-negative integer is a position and never falls back to a name search,
// so "40" gives null; other keys, negative numbers included, are matched against row names
// exactly.
TDSP_Parameter* TDSP_Parameters::find(std::u16string_view key) const {
    int32_t position = -1;
    if (TryStrToInt(toUtf8(key), position) && position >= 0)
        return position < count() ? items_[static_cast<size_t>(position)].get() : nullptr;
    for (const ComPtr<TDSP_Parameter>& p : items_)
        if (p->spec().name == key) return p.get();
    return nullptr;
}

HRESULT TDSP_Parameters::Get_Count(int32_t* count) noexcept {
    if (!count) return E_POINTER;
    *count = this->count();
    return S_OK;
}

HRESULT TDSP_Parameters::Get_Item(VARIANT* index, IDSP_Parameter** item) noexcept {
    if (!item) return E_POINTER;
    *item = nullptr;
    return safecall([&] {
        Variant key;
        // VariantCopyInd follows a by-reference variant to its value; a null index leaves key
        // empty.
        if (index) OleCheck(VariantCopyInd(key.ptr(), index));
        std::optional<std::u16string> text = key.toU16String();
        // Keys that cannot become text fail with DISP_E_TYPEMISMATCH.
        if (!text) throw OleError(DISP_E_TYPEMISMATCH, "TDSP_Parameters", "Invalid variant type conversion");
        if (TDSP_Parameter* p = find(*text)) {
            // The caller gets its own reference; an unknown key leaves *item null without an
            // error.
            p->AddRef();
            *item = p;
        }
    });
}

}  // namespace vel::kx2
