// P2: a slider moved one step as a drag moves it (change handling, device write, refresh of the
// port's controls) on a fitting screen loaded from a layout, then the pending paints.
// budget_ratio: against 20 ms. vs_reference: against repainting the same screen unbound,
// measured in the same run.
#include <QCoreApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "rig.h"
#include "vel/components/layout.h"
#include "vel/controls/dsp_slider.h"

namespace vel::controls::bench {
namespace {

// Twenty milliseconds per move. A budget_ratio of 1.0 means the mean slider move took exactly this
// long.
constexpr double kBudget = 0.020;
// The screen and the plug-in's parameter list both take their counts from these constants, so
// every slider and check box finds a parameter to bind to.
constexpr int kSliders = 24;
constexpr int kCheckBoxes = 4;

// Numbering starts at 1: sliderName(0) is "P1", the ParameterName the screen gives Slider1.
std::string sliderName(int i) { return "P" + std::to_string(i + 1); }
std::string flagName(int i) { return "F" + std::to_string(i + 1); }

// The fitting screen: 24 sliders, 4 check boxes, both tables, a mute button and a diagram, all
// bound to the port Port1 of the layout.
std::string fittingScreen() {
    std::string t = "object Screen: TPanel\n  Left = 0\n  Top = 0\n  Width = 1000\n  Height = 700\n";
    t += "  object Port1: TVelControllerPort\n  end\n";
    // Sliders sit 40 px apart from x = 8. Slider 24 starts at 8 + 40·23 = 928 and ends at 964,
    // inside the 1000-wide panel.
    for (int i = 0; i < kSliders; ++i)
        t += "  object Slider" + std::to_string(i + 1) + ": TDSPSlider\n    Left = " + std::to_string(8 + 40 * i) +
             "\n    Top = 8\n    Width = 36\n    Height = 113\n    ParameterName = '" + sliderName(i) +
             "'\n    ControllerPort = Port1\n  end\n";
    for (int i = 0; i < kCheckBoxes; ++i)
        t += "  object Check" + std::to_string(i + 1) + ": TDSPCheckbox\n    Left = " + std::to_string(8 + 130 * i) +
             "\n    Top = 130\n    Width = 120\n    Height = 17\n    ParameterName = '" + flagName(i) +
             "'\n    ControllerPort = Port1\n  end\n";
    t += "  object Gains: TDSP_GainTable\n    Left = 8\n    Top = 160\n    Width = 329\n    Height = 102\n"
         "    ControllerPort = Port1\n";
    // Each band binds the gain table to G50_n and G80_n, which the plug-in row adds for bands 1 to
    // 4 whatever the parameter lists hold.
    for (const char* band : {"1", "2", "3", "4"})
        t += std::string("    FieldGain50_") + band + " = 'G50_" + band + "'\n    FieldGain80_" + band + " = 'G80_" + band + "'\n";
    t += "  end\n  object Limits: TDSP_CompressionTable\n    Left = 8\n    Top = 270\n    Width = 329\n    Height = 102\n"
         "    ControllerPort = Port1\n";
    for (const char* band : {"1", "2", "3", "4"}) t += std::string("    InfCTresholds") + band + " = 'LIM" + band + "'\n";
    t += "  end\n  object Mute: TDSP_MuteButton\n    Left = 350\n    Top = 160\n    Width = 40\n    Height = 30\n"
         "    ControllerPort = Port1\n  end\n";
    t += "  object Diagram: TVelDiagramm\n    Left = 400\n    Top = 160\n    Width = 359\n    Height = 335\n"
         "    ConrollerPort = Port1\n  end\nend\n";
    return t;
}

void BM_SliderMoveRefresh(benchmark::State& state) {
    // The benchmark argument indexes pluginRows(). at() throws past the end, and the DenseRange
    // below keeps arguments inside the table.
    const PluginRow& row = pluginRows().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(row.name);
    Rig rig;
    std::vector<std::string> parameters, flags;
    for (int i = 0; i < kSliders; ++i) parameters.push_back(sliderName(i));
    for (int i = 0; i < kCheckBoxes; ++i) flags.push_back(flagName(i));
    // The plug-in is connected before either screen loads, so the bound screen's
    // UpdateAllChildComponents finds the port's parameters.
    row.connect(rig, parameters, flags);

    // Loads the layout into a new form parented to the rig's form. Only the bound copy gets the
    // rig's host as provider and a full update. processEvents lets the first show paint before any
    // timing starts.
    auto load = [&](const char* name, bool bound) {
        auto* form = new components::TForm(&rig.form());
        form->setName(name);
        form->setBounds(0, 0, 1000, 700);
        components::loadLayoutText(*form, form, fittingScreen());
        auto* port = dynamic_cast<host::TVelControllerPort*>(form->findComponent("Port1"));
        if (bound) {
            port->setProvider(&rig.host());
            port->UpdateAllChildComponents();
        }
        form->setVisible(true);
        QCoreApplication::processEvents();
        return form;
    };
    components::TForm* screen = load("Bound", true);
    // Same controls without a provider. Repainting this copy is the reference that separates plain
    // painting from the binding work.
    components::TForm* unbound = load("Unbound", false);
    auto* slider = dynamic_cast<TDSPSlider*>(screen->findComponent("Slider1"));

    Clock::duration measured{}, reference{};
    // The slider walks back and forth: at the maximum direction becomes -1, at the minimum it
    // becomes 1. With a range of 0..20, position 20 goes to 19, so setPosition is never asked for
    // a value outside the range.
    int direction = 1;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (slider->position() >= slider->maximum()) direction = -1;
        if (slider->position() <= slider->minimum()) direction = 1;
        slider->setPosition(slider->position() + direction);
        // Processing events here puts the pending paints inside the measured span.
        QCoreApplication::processEvents();
        const auto t1 = Clock::now();
        // Invalidates the form and every control on it, then processes events so the whole unbound
        // screen repaints.
        unbound->widget()->update();
        for (components::Component* c : unbound->components())
            if (auto* control = dynamic_cast<components::TControl*>(c)) control->widget()->update();
        QCoreApplication::processEvents();
        const auto t2 = Clock::now();
        measured += t1 - t0;
        reference += t2 - t1;
        // With manual time only the bound move (t0..t1) is the iteration time, and the reference
        // repaint stays out.
        state.SetIterationTime(seconds(t1 - t0));
        // The fake's call logs grow with every device call. Emptying them here, outside both timed
        // spans, keeps them from piling up across iterations.
        rig.clearLogs();
    }
    const double n = static_cast<double>(state.iterations());
    // Mean seconds per move over the budget: an average of 30 ms gives 0.030 / 0.020 = 1.5.
    state.counters["budget_ratio"] = seconds(measured) / n / kBudget;
    // Above 1 means the bound move took longer in total than repainting the whole unbound screen.
    state.counters["vs_reference"] = seconds(measured) / seconds(reference);
}

// One run per plug-in row, with arguments 0 to rows − 1.
BENCHMARK(BM_SliderMoveRefresh)
    ->DenseRange(0, static_cast<int64_t>(pluginRows().size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel::controls::bench
