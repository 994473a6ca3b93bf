// TDSPSlider: the slider bound to one device parameter of a port. It shows the parameter's list
// entry by index, writes a moved position to the device at once, refreshes the port's other
// controls, and stores the memory when the user lets go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vel/controls/design_state.h"
#include "vel/controls/port_binding.h"
#include "vel/controls/session_dependency.h"
#include "vel/controls/slider.h"

namespace vel::controls {

enum TVisibleMode : int32_t { VM_If_Available, VM_Always_visible, VB_Always_Invisible };

class TDSPSlider : public TSimpleSlider, public host::IParameterBoundControl, public BoundToPort {
    VEL_OBJECT(TDSPSlider)
public:
    explicit TDSPSlider(components::Component* owner);
    ~TDSPSlider() override;

    // ---- published
    const std::string& parameterName() const { return name_; }
    // Runs the update at once.
    void setParameterName(const std::string& name);
    const std::string& paramUnit() const { return paramUnit_; }
    void setParamUnit(std::string unit);
    bool reverse() const { return reverse_; }
    void setReverse(bool on);
    // The parameter index: Maximum - Position when Reverse, else Position.
    int32_t reversedValue() const;
    void setReversedValue(int32_t index);
    components::TLabel* valueLabel() const;
    components::ComponentRef& valueLabelRef() { return valueLabel_; }
    components::TLabel* displayLabel() const;
    components::ComponentRef& displayLabelRef() { return displayLabel_; }
    // The DisplayLabel's caption ("" without a label).
    std::string displayCaption() const;
    void setDisplayCaption(const std::string& caption);
    const std::string& formatString() const { return formatString_; }
    void setFormatString(std::string format);
    TVisibleMode visibleMode() const { return visibleMode_; }
    // A different mode runs the update.
    void setVisibleMode(TVisibleMode mode);
    int32_t valueAccuracy() const { return valueAccuracy_; }
    void setValueAccuracy(int32_t decimals);
    bool enablePrint() const { return enablePrint_; }
    void setEnablePrint(bool on) { enablePrint_ = on; }
    int32_t printIndex() const { return printIndex_; }
    void setPrintIndex(int32_t index) { printIndex_ = index; }
    int32_t languageId() const { return languageId_; }
    void setLanguageId(int32_t id);
    TControlSessionDepency sessionDepency() const { return sessionDepency_; }
    void setSessionDepency(TControlSessionDepency dependency);

    // ---- state of the last update
    // One text per index step, in index order.
    const std::vector<std::string>& valueTexts() const { return texts_; }
    // The parameter type of the last update (0 before any).
    int32_t valueKind() const { return valueKind_; }
    // The value label's text for the current index.
    std::string valueText() const;

    // ---- IParameterBoundControl
    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& name) override { setParameterName(name); }
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override;
    void RestoreDesignState() override;
    void Invalidate() override;

    // ---- the slider's hooks
    void ValueChanged() override;
    void MouseDown(Qt::MouseButton button, QPoint at) override;
    void MouseMove(QPoint at) override;
    void MouseUp(Qt::MouseButton button, QPoint at) override;
    void EnabledChanged() override;
    void VisibleChanged() override;

private:
    void runUpdate();
    void fillValueTexts(IDevice& device, IDSP_Parameter& parameter, TOleEnum type);
    void loadParameterMap(IDevice& device);
    void refreshValueLabel();
    void refreshThumbText();
    void mirrorLabels();
    void repaint();

    std::string name_;
    std::string paramUnit_;
    bool reverse_ = false;
    components::ComponentRef valueLabel_;
    components::ComponentRef displayLabel_;
    std::string formatString_;
    TVisibleMode visibleMode_ = VM_If_Available;
    int32_t valueAccuracy_ = 0;
    bool enablePrint_ = false;
    int32_t printIndex_ = -1;
    int32_t languageId_ = -1;
    TControlSessionDepency sessionDepency_ = CSD_None;

    std::vector<std::string> texts_;
    int32_t valueKind_ = 0;
    bool busy_ = false;
    bool updating_ = false;
    DesignState design_;
};

}  // namespace vel::controls
