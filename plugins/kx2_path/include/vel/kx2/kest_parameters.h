// The KX2 device's 32 parameters over its two blocks: the parameter table, the shared image the
// device and its lists work on, and the contract objects (TDSP_Parameters, TDSP_Parameter,
// TDSP_ValueList, TDSP_TextValueList).
//
// Every value is an index into the parameter's list and is what the block stores; every change
// passes both blocks to the library for the device's channel at once. Handed-out parameters stay
// usable as long as they are held: they share the image and the list's flags, not the device.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DSPDriverFramework_TLB.h"
#include "qor/qor_api.h"
#include "vel/module/com_object.h"

namespace vel::kx2 {

struct PluginState;

// The instrument image of one device: its blocks, current memory (0 or 1) and library channel.
struct DeviceBlocks {
    TQorParams params{};
    TQorConfig config{};
    int16_t currentMemory = 0;
    int32_t channel = 0;  // 1 right, 0 left

    // Selects the channel and passes both blocks to the library; the results are not examined
    // (an unbound library throws QorUnbound).
    void passToLibrary() const;
};

// Field indexes beyond the program fields (0..28): configuration fields 29..63 in block order,
// the external-VC flag and the external-low-cut flag.
inline constexpr int kConfigFieldBase = 29;
inline constexpr int kVcPositionField = kConfigFieldBase + static_cast<int>(qor::ConfigField::VC_pos);  // 51
inline constexpr int kExternalVcField = 64;
inline constexpr int kExternalLowCutField = 65;

struct ParameterSpec {
    std::u16string name;
    TOleEnum type;                    // ParamType::ValueList or ParamType::TextList
    std::vector<double> values;       // value list
    std::vector<std::u16string> texts;  // text list
    int field;
    int32_t count() const { return static_cast<int32_t>(type == ParamType::TextList ? texts.size() : values.size()); }
};

// The 32 parameters in list order.
const std::vector<ParameterSpec>& parameterTable();
inline constexpr int kLowCutSlopeIndex = 2;  // "LowCutSlope"
inline constexpr int kVcIndex = 31;          // "VC"

// What a list and the parameters it handed out share.
class ParameterListCore {
public:
    ParameterListCore(std::shared_ptr<DeviceBlocks> blocks, std::shared_ptr<PluginState> state);

    // The value of parameter i; raises "Error reading Parameter" (vel::OleError) for a field
    // without a reading.
    int32_t read(int i);
    // Set_Value: an index outside the list is ignored; write failures are swallowed.
    void write(int i, int32_t index);

    std::vector<bool> enabled;
    std::vector<bool> visible;

private:
    void refreshLowCutSlope();

    std::shared_ptr<DeviceBlocks> blocks_;
    std::shared_ptr<PluginState> state_;
};

class TDSP_ValueList final : public ComObject<TDSP_ValueList, IDSP_Parameter_ValueList> {
public:
    explicit TDSP_ValueList(std::vector<double> values) : values_(std::move(values)) {}
    HRESULT Add(double value) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT Get_Item(int32_t index, double* value) noexcept override;
    HRESULT Get_Count(int32_t* count) noexcept override;
    double item(int32_t index) const;

private:
    std::vector<double> values_;
};

class TDSP_TextValueList final : public ComObject<TDSP_TextValueList, IDSP_Parameter_TextList> {
public:
    explicit TDSP_TextValueList(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}
    HRESULT Get_Count(int32_t* count) noexcept override;
    HRESULT Get_Values(int32_t index, BSTR* text) noexcept override;
    HRESULT Add(BSTR text) noexcept override;
    int32_t count() const { return static_cast<int32_t>(texts_.size()); }
    std::u16string text(int32_t index) const;

private:
    std::vector<std::u16string> texts_;
};

class TDSP_Parameter final : public ComObject<TDSP_Parameter, IDSP_Parameter> {
public:
    TDSP_Parameter(std::shared_ptr<ParameterListCore> core, int index);

    HRESULT Get_Name(BSTR* name) noexcept override;
    HRESULT Get_Value(int32_t* index) noexcept override;
    HRESULT Set_Value(int32_t index) noexcept override;
    HRESULT Get_ParamType(TOleEnum* type) noexcept override;
    HRESULT Get_Units(BSTR* units) noexcept override;
    HRESULT Get_ValueList(IDSP_Parameter_ValueList** list) noexcept override;
    HRESULT Get_TextValueList(IDSP_Parameter_TextList** list) noexcept override;
    HRESULT Get_Visible(WordBool* visible) noexcept override;
    HRESULT Set_Visible(WordBool visible) noexcept override;
    HRESULT Get_Enabled(WordBool* enabled) noexcept override;
    HRESULT Set_Enabled(WordBool enabled) noexcept override;
    HRESULT Get_TextDoubleValueList(IDSP_Parameter_TextDouble** list) noexcept override;

    const ParameterSpec& spec() const { return parameterTable()[static_cast<size_t>(index_)]; }
    int32_t value() { return core_->read(index_); }
    void setValue(int32_t index) { core_->write(index_, index); }
    // The list's text for an index: "%g" of a value entry, the text entry, "" outside the list.
    std::u16string valueText(int32_t index) const;
    // The value list's entry (0.0 outside it or for a text-list parameter).
    double entry(int32_t index) const { return values_ ? values_->item(index) : 0.0; }

private:
    std::shared_ptr<ParameterListCore> core_;
    int index_;
    ComPtr<TDSP_ValueList> values_;
    ComPtr<TDSP_TextValueList> texts_;
};

class TDSP_Parameters final : public ComObject<TDSP_Parameters, IDSP_Parameters> {
public:
    // Creates the 32 parameters and sets each to its own value (which sets the derived flags and
    // passes the blocks to the library).
    TDSP_Parameters(std::shared_ptr<DeviceBlocks> blocks, std::shared_ptr<PluginState> state);

    HRESULT Get_Count(int32_t* count) noexcept override;
    HRESULT Get_Item(VARIANT* index, IDSP_Parameter** item) noexcept override;

    int32_t count() const { return static_cast<int32_t>(items_.size()); }
    TDSP_Parameter* at(int i) const { return items_[static_cast<size_t>(i)].get(); }
    // The lookup rule: a whole number of at least 0 is a position (nil at or beyond the count),
    // any other text a name compared exactly; nil when nothing matches.
    TDSP_Parameter* find(std::u16string_view key) const;

private:
    std::shared_ptr<ParameterListCore> core_;
    std::vector<ComPtr<TDSP_Parameter>> items_;
};

}  // namespace vel::kx2
