// Developer mode: the key that toggles it, the slider menu, the parameter listing and the single
// curve track bar.
#include <QAction>
#include <QMenu>

#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/controls/diagram.h"
#include "vel/controls/dsp_slider.h"
#include "vel/fitting/fitting_results.h"
#include "vel/fitting/fitting_provider.h"
#include "vel/host/port.h"
#include "vel/paths.h"
#include "vel/program_folder.h"
#include "vel/settings/translator.h"
#include "vel/shell/layout_host.h"
#include "vel/shell/track_bar.h"
#include "vel/text/format.h"
#include "vel/text/utf.h"

namespace vel::shell {

namespace fs = std::filesystem;
using components::Component;
using components::TControl;
using components::TMenuItem;

namespace {

TMenuItem* addItem(components::TPopupMenu& menu, const std::string& caption) {
    auto* item = new TMenuItem(&menu);
    item->setCaption(caption);
    menu.add(item);
    return item;
}

template <typename F>
void onChosen(TMenuItem* item, F run) {
    QObject::connect(item->action(), &QAction::triggered, item->action(), run);
}

std::string text(const BStr& s) { return toUtf8(s.view()); }

}  // namespace

void LayoutHost::developerKey() {
    if (!fs::is_regular_file(findCaseInsensitive(programFolder() / kDeveloperMarker))) return;
    developerMode_ = !developerMode_;
    site_.developerModeChanged(developerMode_);
}

void LayoutHost::sliderPopupShowing() {
    if (!developerMode_) return;
    components::TPopupMenu& menu = sliderPopup();
    while (!menu.items().empty()) delete menu.items().back();
    addItem(menu, "Slider-Properties");
    auto* slider = dynamic_cast<controls::TDSPSlider*>(menu.popupComponent.get());
    if (!slider) return;
    auto sliderRef = std::make_shared<components::ComponentRef>();
    sliderRef->set(slider);

    addItem(menu, "Name: " + slider->name());
    TMenuItem* parameter = addItem(menu, "Parameter: " + slider->parameterName());
    if (host::TVelControllerPort* p = port())
        for (const std::u16string& name : p->GetParamNames()) {
            auto* entry = new TMenuItem(&menu);
            entry->setCaption(toUtf8(name));
            parameter->add(entry);
            entry->action()->setCheckable(true);
            entry->action()->setChecked(toUtf8(name) == slider->parameterName());
            onChosen(entry, [this, sliderRef, caption = toUtf8(name)] { chooseSliderParameter(sliderRef->get(), caption); });
        }
    addItem(menu, "Value: " + std::to_string(slider->position()));
    onChosen(addItem(menu, "Show Gain Calculator"), [this] {
        if (TControl* ws = workspace())
            for (TControl* c : ws->controls())
                if (c->name() == "pnlGainCalculator" && c->isA("TPanel")) c->setVisible(true);
    });
    onChosen(addItem(menu, "Show Parameter Values"), [this] {
        std::vector<std::string> values, indexes;
        parameterListing(values, indexes);
        site_.showParameters(values, indexes);
    });
    onChosen(addItem(menu, "Add Single Curve mode"), [this] { addSingleCurveMode(); });
    onChosen(addItem(menu, "Show fitting targets"), [this] {
        fitting::TVelFittingProvider* fp = fittingProvider();
        if (!fp) return;
        fitting::TFormFittingResults dialog(form_.widget());
        dialog.ShowResults(*fp);
    });
}

void LayoutHost::chooseSliderParameter(Component* sliderComponent, const std::string& caption) {
    auto* slider = dynamic_cast<controls::TDSPSlider*>(sliderComponent);
    if (!slider) return;
    std::string chosen;
    for (char c : caption)
        if (c != '&') chosen += c;
    const std::string question = Format("Soll der Parameter von \"%s\" in \"%s\" geändert werden?",
                                        slider->parameterName(), chosen);
    if (site_.translator().ShowMessageBox(question, 3, settings::mbOK | settings::mbCancel) != settings::idOK) return;
    slider->setParameterName(chosen);
    if (host::TVelControllerPort* p = port()) p->UpdateAllChildComponents();
}

void LayoutHost::parameterListing(std::vector<std::string>& values, std::vector<std::string>& indexes) const {
    host::TVelControllerPort* p = port();
    if (!p) return;
    ComPtr<IDevice> device = p->GetDevice();
    if (!device) return;
    for (const std::u16string& name16 : p->GetParamNames()) {
        ComPtr<IDSP_Parameter> parameter;
        OleCheck(device->Get_ParameterByName(BStr(name16).get(), parameter.put()));
        if (!parameter) continue;
        const std::string name = toUtf8(name16);
        int32_t index = 0;
        BStr units;
        TOleEnum type = 0;
        OleCheck(parameter->Get_Value(&index));
        OleCheck(parameter->Get_Units(units.put()));
        OleCheck(parameter->Get_ParamType(&type));
        if (type == ParamType::ValueList) {
            ComPtr<IDSP_Parameter_ValueList> list;
            OleCheck(parameter->Get_ValueList(list.put()));
            int32_t n = 0;
            OleCheck(list->Get_Count(&n));
            double at = 0, first = 0, last = 0;
            OleCheck(list->Get_Item(index, &at));
            OleCheck(list->Get_Item(0, &first));
            OleCheck(list->Get_Item(n - 1, &last));
            values.push_back(Format("%s=%d ; = %f%s [Min(%d=%f%s) Max(%d=%f%s)]", name, index, at, text(units), 0, first,
                                    text(units), n - 1, last, text(units)));
        } else if (type == ParamType::TextList || type == ParamType::TextDoubleList) {
            int32_t n = 0;
            auto entry = [&](int32_t i) -> std::string {
                if (type == ParamType::TextList) {
                    ComPtr<IDSP_Parameter_TextList> list;
                    OleCheck(parameter->Get_TextValueList(list.put()));
                    BStr t;
                    OleCheck(list->Get_Values(i, t.put()));
                    return text(t);
                }
                ComPtr<IDSP_Parameter_TextDouble> list;
                OleCheck(parameter->Get_TextDoubleValueList(list.put()));
                TText_Double item{};
                OleCheck(list->Get_Items(i, &item));
                std::string s = toUtf8(bstrView(item.Text));
                contract::FreeRecord(item);
                return s;
            };
            if (type == ParamType::TextList) {
                ComPtr<IDSP_Parameter_TextList> list;
                OleCheck(parameter->Get_TextValueList(list.put()));
                OleCheck(list->Get_Count(&n));
            } else {
                ComPtr<IDSP_Parameter_TextDouble> list;
                OleCheck(parameter->Get_TextDoubleValueList(list.put()));
                OleCheck(list->Get_Count(&n));
            }
            values.push_back(Format("%s=%d ; = %s [Min(%d=%s) Max(%d=%s)]", name, index, entry(index), 0, entry(0),
                                    n - 1, entry(n - 1)));
        }
        indexes.push_back(Format("%s=%d", name, index));
    }
}

void LayoutHost::addSingleCurveMode() {
    if (site_.display5080Visible()) {
        site_.setDisplay5080Visible(false);
        return;
    }
    site_.setDisplay5080Visible(true);
    auto* bar = new TTrackBar(&form_);
    bar->setParent(workspace() ? workspace() : &form_);
    bar->setBounds(381, 17, 150, 45);
    bar->setMin(30);
    bar->setMax(107);
    bar->setPosition(50);
    bar->OnChange = [this, bar] {
        if (controls::TVelDiagramm* d = FindFrequencyDiagramm()) d->setVaridBInput(bar->position());
    };
    site_.executeDisplay5080();
}

}  // namespace vel::shell
