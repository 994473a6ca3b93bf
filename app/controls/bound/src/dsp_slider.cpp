/*
 * Binds a slider to one device parameter through its ControllerPort. runUpdate reads the
 * parameter's type, its list of values, the current value and the enabled and visible states. It
 * fills texts_ with one text per position and finally mirrors its visibility and enabled state
 * onto the value and display labels. ValueChanged writes the position back and reverts it if the
 * port refuses; MouseUp then writes the port's current memory. With Reverse set, the device index
 * is maximum minus position, and valueText and the thumb text show the entry at that index. When
 * the parameter is missing, the ParameterMap key in the device's INI file can supply the texts.
 */
#include "vel/controls/dsp_slider.h"

#include <QWidget>

#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/controls/event_guard.h"
#include "vel/host/provider.h"
#include "vel/ini.h"
#include "vel/text/format.h"
#include "vel/text/utf.h"

namespace vel::controls {

using components::TLabel;
using contract::fromWordBool;

namespace {

// The parameter kinds for which texts_ holds one entry per device index.
bool hasList(int32_t kind) {
    return kind == static_cast<int32_t>(ParamType::ValueList) || kind == static_cast<int32_t>(ParamType::TextList) ||
           kind == static_cast<int32_t>(ParamType::TextDoubleList);
}

// Always returns at least one entry, and empty pieces are kept: "a;;b" gives "a", "", "b", and a
// trailing ";" adds a final empty entry.
std::vector<std::string> splitMap(const std::string& value) {
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        const size_t end = value.find(';', start);
        entries.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return entries;
}

}  // namespace

TDSPSlider::TDSPSlider(components::Component* owner) : TSimpleSlider(owner), BoundToPort(*this, *this) {
    binding_.changed = [this] { repaint(); };
    // Assigning a new value label updates its caption at once; a new display label only triggers a
    // repaint.
    valueLabel_.onChange = [this] { refreshValueLabel(); };
    displayLabel_.onChange = [this] { repaint(); };
}

TDSPSlider::~TDSPSlider() {
    // The label hooks are cleared before the binding is released, so that label changes during
    // destruction cannot call back into the slider.
    valueLabel_.onChange = nullptr;
    displayLabel_.onChange = nullptr;
    binding_.release();
}

void TDSPSlider::repaint() {
    if (widget()) widget()->update();
}

// ---- properties

void TDSPSlider::setParameterName(const std::string& name) {
    name_ = name;
    runUpdate();
}

void TDSPSlider::setParamUnit(std::string unit) {
    paramUnit_ = std::move(unit);
    repaint();
}

void TDSPSlider::setReverse(bool on) {
    reverse_ = on;
    repaint();
}

// Example: with maximum 10 and position 3, Reverse gives 7. The mapping is its own inverse, so
// setReversedValue(reversedValue()) leaves the position where it was.
int32_t TDSPSlider::reversedValue() const { return reverse_ ? maximum() - position() : position(); }

void TDSPSlider::setReversedValue(int32_t index) { setPosition(reverse_ ? maximum() - index : index); }

TLabel* TDSPSlider::valueLabel() const { return dynamic_cast<TLabel*>(valueLabel_.get()); }

TLabel* TDSPSlider::displayLabel() const { return dynamic_cast<TLabel*>(displayLabel_.get()); }

std::string TDSPSlider::displayCaption() const {
    TLabel* label = displayLabel();
    return label ? label->caption() : std::string();
}

void TDSPSlider::setDisplayCaption(const std::string& caption) {
    if (TLabel* label = displayLabel()) label->setCaption(caption);
}

void TDSPSlider::setFormatString(std::string format) {
    formatString_ = std::move(format);
    repaint();
}

void TDSPSlider::setVisibleMode(TVisibleMode mode) {
    // Only a real change of the mode reruns the update.
    if (mode == visibleMode_) return;
    visibleMode_ = mode;
    runUpdate();
}

void TDSPSlider::setValueAccuracy(int32_t decimals) {
    valueAccuracy_ = decimals;
    repaint();
}

void TDSPSlider::setLanguageId(int32_t id) {
    languageId_ = id;
    repaint();
}

void TDSPSlider::setSessionDepency(TControlSessionDepency dependency) {
    sessionDepency_ = dependency;
    repaint();
}

// ---- texts

std::string TDSPSlider::valueText() const {
    // Example for ValueList: the entry "2.5" with accuracy 2 and unit "dB" gives "2.50 dB". With
    // accuracy 0, or an entry that is not a number, the text is kept as it is, with a space and
    // the unit added. An index outside the list gives an empty string.
    const int32_t index = reversedValue();
    const bool inside = index >= 0 && static_cast<size_t>(index) < texts_.size();
    if (valueKind_ == static_cast<int32_t>(ParamType::ValueList)) {
        if (!inside) return {};
        std::string text = texts_[static_cast<size_t>(index)];
        double number = 0;
        if (valueAccuracy_ > 0 && TryStrToFloat(text, number))
            text = Format("%0." + std::to_string(valueAccuracy_) + "f", number);
        return text + " " + paramUnit_;
    }
    // The other list kinds show their entry without the unit; parameters that are not lists show
    // nothing.
    if (hasList(valueKind_)) return inside ? texts_[static_cast<size_t>(index)] : std::string();
    return {};
}

void TDSPSlider::refreshValueLabel() {
    if (TLabel* label = valueLabel()) label->setCaption(valueText());
}

void TDSPSlider::refreshThumbText() {
    // Unlike valueText, the thumb text puts the unit directly after the entry with no space. An
    // index outside the list shows a space followed by the unit.
    if (!textOnThumb()) return;
    if (!hasList(valueKind_)) {
        SetThumbText({});
        return;
    }
    const int32_t index = reversedValue();
    if (index >= 0 && static_cast<size_t>(index) < texts_.size())
        SetThumbText(texts_[static_cast<size_t>(index)] + paramUnit_);
    else
        SetThumbText(" " + paramUnit_);
}

void TDSPSlider::fillValueTexts(IDevice& device, IDSP_Parameter& parameter, TOleEnum type) {
    // Value lists use %g for each entry. For GAIN1 and GAIN2 the minimum goes below zero by the
    // device's gain correction. Example: a correction of 3 with 10 values gives a range of -3 to
    // 9, and positions below 0 show no text.
    if (type == ParamType::ValueList) {
        texts_.clear();
        int32_t offset = 0;
        if (name_ == "GAIN1" || name_ == "GAIN2") OleCheck(device.Get_GainCorrection(&offset));
        ComPtr<IDSP_Parameter_ValueList> list;
        OleCheck(parameter.Get_ValueList(list.put()));
        int32_t count = 0;
        if (list) OleCheck(list->Get_Count(&count));
        for (int32_t i = 0; i < count; ++i) {
            double value = 0;
            OleCheck(list->Get_Item(i, &value));
            texts_.push_back(Format("%g", value));
        }
        setMinimum(-offset);
        setMaximum(count - 1);
    } else if (type == ParamType::TextList) {
        texts_.clear();
        ComPtr<IDSP_Parameter_TextList> list;
        OleCheck(parameter.Get_TextValueList(list.put()));
        int32_t count = 0;
        if (list) OleCheck(list->Get_Count(&count));
        for (int32_t i = 0; i < count; ++i) {
            BStr text;
            OleCheck(list->Get_Values(i, text.put()));
            texts_.push_back(toUtf8(text.view()));
        }
        setMaximum(count - 1);
    } else if (type == ParamType::TextDoubleList) {
        texts_.clear();
        ComPtr<IDSP_Parameter_TextDouble> list;
        OleCheck(parameter.Get_TextDoubleValueList(list.put()));
        int32_t count = 0;
        if (list) OleCheck(list->Get_Count(&count));
        for (int32_t i = 0; i < count; ++i) {
            // item owns the record that Get_Items fills; only its Text field is used.
            contract::OwnedRecord<TText_Double> item;
            OleCheck(list->Get_Items(i, item.put()));
            texts_.push_back(toUtf8(bstrView(item->Text)));
        }
        setMaximum(count - 1);
    }
}

void TDSPSlider::loadParameterMap(IDevice& device) {
    BStr file;
    OleCheck(device.Get_IniFileName(file.put()));
    // Read with the INI reader: the value holds ";" separators.
    const std::string value = IniFile(toUtf8(file.view())).readString("ParameterMap", name_);
    // A missing or empty key leaves the texts and the range unchanged.
    if (value.empty()) return;
    texts_ = splitMap(value);
    // busy_ is raised while the range changes, since setting a new minimum or maximum can move the
    // position.
    ScopedFlag busy(busy_, true);
    setMinimum(0);
    setMaximum(static_cast<int32_t>(texts_.size()) - 1);
}

// ---- update

void TDSPSlider::runUpdate() {
    // updating_ is set first, so VisibleChanged leaves the labels alone during the update;
    // mirrorLabels handles them at the end. Every update starts enabled, and the steps below can
    // only disable the slider.
    updating_ = true;
    setEnabled(true);
    const bool wasVisible = visible();
    // Unless the mode forces the slider hidden, it keeps its current visibility until the device
    // says otherwise.
    bool newVisible = visibleMode_ == VB_Always_Invisible ? false : wasVisible;
    host::TVelControllerPort* port = controllerPort();
    if (!name_.empty() && port) {
        if (ComPtr<IDevice> device = port->GetDevice()) {
            try {
                ComPtr<IDSP_Parameter> parameter;
                OleCheck(device->Get_ParameterByName(BStr(name_).get(), parameter.put()));
                if (parameter) {
                    TOleEnum type = 0;
                    OleCheck(parameter->Get_ParamType(&type));
                    // The texts and the range are set before the value, so setReversedValue
                    // already uses the new maximum.
                    fillValueTexts(*device, *parameter, type);
                    int32_t index = 0;
                    OleCheck(parameter->Get_Value(&index));
                    setReversedValue(index);
                    // valueKind_ changes only after the position is set, so any reaction to the
                    // position change still sees the old kind; refreshValueLabel then uses the new
                    // one.
                    valueKind_ = static_cast<int32_t>(type);
                    refreshValueLabel();
                    WordBool deviceEnabled = 0;
                    OleCheck(parameter->Get_Enabled(&deviceEnabled));
                    if (enabled() != fromWordBool(deviceEnabled)) setEnabled(fromWordBool(deviceEnabled));
                    if (visibleMode_ != VB_Always_Invisible) {
                        WordBool deviceVisible = 0;
                        OleCheck(parameter->Get_Visible(&deviceVisible));
                        newVisible = fromWordBool(deviceVisible);
                    }
                } else {
                    // Without a parameter the slider is disabled. VM_Always_visible keeps it shown
                    // with texts from ParameterMap, and every other mode hides it. The label
                    // refresh has its own guard, so a failure there cannot skip setting newVisible
                    // to true.
                    setEnabled(false);
                    if (visibleMode_ == VM_Always_visible) {
                        loadParameterMap(*device);
                        try {
                            refreshValueLabel();
                        } catch (...) {
                        }
                        newVisible = true;
                    } else {
                        newVisible = false;
                    }
                }
                // The session rule is applied after the device's enabled state and can override
                // it. It tests visible(), the visibility from before this update, because
                // newVisible is only applied further down.
                if (visible() && sessionDepency_ != CSD_None)
                    setEnabled(sessionEnabled(port->GetSessionType(), port->GetSide(), sessionDepency_, enabled()));
            } catch (...) {
                // The control keeps the state reached so far.
            }
            // These steps run even after a caught exception, but only when the port has a device.
            refreshThumbText();
            if (host::TVelControllerProvider* provider = port->provider()) setSimulation(provider->simulation());
        }
    }
    // The visibility is applied once, and only if it changed.
    if (newVisible != wasVisible) setVisible(newVisible);
    updating_ = false;
    // Runs after updating_ is cleared, and copies both the visible and the enabled state onto the
    // labels.
    mirrorLabels();
    fireEvent("OnAfterUpdateComponent");
    repaint();
}

void TDSPSlider::mirrorLabels() {
    for (TLabel* label : {valueLabel(), displayLabel()}) {
        if (!label) continue;
        label->setVisible(visible());
        label->setEnabled(enabled());
    }
}

void TDSPSlider::UpdateComponent(host::TVelControllerPort&) { runUpdate(); }

void TDSPSlider::SaveDesignState() { design_ = DesignState::of(*this, name_); }

void TDSPSlider::RestoreDesignState() {
    const DesignState saved = design_;
    setParameterName(saved.name);
    saved.restore(*this, true);
}

void TDSPSlider::Invalidate() { repaint(); }

// ---- change handling

void TDSPSlider::ValueChanged() {
    // Without a parameter nothing is written; the texts are refreshed only when a ParameterMap
    // filled them.
    TSimpleSlider::ValueChanged();
    host::TVelControllerPort* port = controllerPort();
    if (!port) return;
    const std::u16string name = toUtf16(name_);
    if (!port->ParameterExists(name)) {
        if (!texts_.empty()) {
            refreshThumbText();
            refreshValueLabel();
        }
        return;
    }
    // The value is read before the write, so a refused write can restore it. When the user may not
    // change the value, nothing is written and the new position stays.
    const int32_t old = port->GetParameterValues(name);
    ScopedFlag busy(busy_, true);
    if (userCanChange()) {
        if (port->SetParamValueAndRefresh(name, reversedValue()))
            port->UpdateAllChildComponents();
        else
            setReversedValue(old);
    }
    refreshThumbText();
    refreshValueLabel();
    fireEvent("OnAfterParameterChanged");
}

// ---- mouse

void TDSPSlider::MouseDown(Qt::MouseButton button, QPoint at) {
    // Each mouse handler runs under guardEvent, so an exception in the base slider or in the port
    // is reported by the guard.
    guardEvent([&] { TSimpleSlider::MouseDown(button, at); });
}

void TDSPSlider::MouseMove(QPoint at) {
    guardEvent([&] { TSimpleSlider::MouseMove(at); });
}

void TDSPSlider::MouseUp(Qt::MouseButton button, QPoint at) {
    guardEvent([&] {
        TSimpleSlider::MouseUp(button, at);
        host::TVelControllerPort* port = controllerPort();
        // Memory is written only after a left-button release and only when the user may change the
        // value.
        if (userCanChange() && button == Qt::LeftButton && port) port->WriteCurrentMemory();
    });
}

// ---- label mirroring

void TDSPSlider::EnabledChanged() {
    TSimpleSlider::EnabledChanged();
    if (TLabel* label = valueLabel()) label->setVisible(enabled());
    if (TLabel* label = displayLabel()) label->setEnabled(enabled());
}

void TDSPSlider::VisibleChanged() {
    TSimpleSlider::VisibleChanged();
    // During runUpdate the labels are left alone, because mirrorLabels sets them once at the end.
    if (updating_) return;
    for (TLabel* label : {valueLabel(), displayLabel()})
        if (label) label->setVisible(visible());
}

}  // namespace vel::controls
