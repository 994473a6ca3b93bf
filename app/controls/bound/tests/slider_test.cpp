// The parameter-bound slider over the fake plug-in: value texts, limits, visibility, the change
// handling of user drags and updates, and the memory write on release.
#include <QLocale>

#include "vel/controls/dsp_slider.h"
#include "vel/controls/testing/bound_fixture.h"
#include "vel/text/utf.h"

namespace vel::controls::testing {
namespace {

using components::TLabel;
using testkit::FakeScenario;

// Fixture helpers that build sliders bound to the fixture's port and read back their value label
// and thumb position.
class DspSliderTest : public BoundControlFixture {
protected:
    // A bound slider with a value label; the port is bound before the name, so the name's update
    // reads the device.
    TDSPSlider* slider(host::TVelControllerPort* on, const std::string& parameter, const std::string& name = "Slider1") {
        auto* s = make<TDSPSlider>(name);
        auto* label = make<TLabel>(name + "Value");
        // The value label is attached before the port and the name, so the update that the name
        // triggers already has a label to write the value text into.
        s->valueLabelRef().set(label);
        s->setControllerPort(on);
        s->setParameterName(parameter);
        return s;
    }
    // Only valid for sliders that have a value label; every slider made by slider() has one.
    static std::string label(TDSPSlider& s) { return s.valueLabel()->caption(); }
    // The thumb's centre, for drags.
    static QPoint thumb(TDSPSlider& s) { return s.thumbRect().center(); }
};

// Covers each list type of parameter: the texts it gives, how it sets the limits, and the caption
// shown at device index 1.
TEST_F(DspSliderTest, ValueTextsByParameterType) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        int32_t minimum;  // the slider starts at -7
        int32_t maximum;
        const char* label;  // at the device index 1, unit "dB"
    };
    const Case cases[] = {
        {"Levels", {"-12.5", "1000", "0.1"}, 0, 2, "1000 dB"},
        {"Modes", {"Quiet", "Loud"}, -7, 1, "Loud"},
        {"Times", {"1 ms", "2 ms", "5 ms"}, -7, 2, "2 ms"},
    };
    // "Other" has the raw type 7 and neither a value list nor a text list; it is used at the end
    // to show what an unlisted type leaves behind.
    auto s = connectFake([](FakeScenario& s) {
        s.parameters = {
            {u"Levels", ParamType::ValueList, {-12.5, 1000, 0.1}, {}, u"dB", {1}, true, true},
            {u"Modes", ParamType::TextList, {}, {u"Quiet", u"Loud"}, u"", {1}, true, true},
            {u"Times", ParamType::TextDoubleList, {0.001, 0.002, 0.005}, {u"1 ms", u"2 ms", u"5 ms"}, u"", {1}, true, true},
            {u"Other", 7, {}, {}, u"", {1}, true, true},
        };
    });
    // Value texts use "." whatever the user's separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Each case builds a fresh slider and sets its minimum to -7 before the port and name. The
    // update then decides whether that minimum survives: ValueList resets it to 0, while both text
    // list types keep -7. The maximum is the list size minus one, so three entries give 2 and two
    // entries give 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sl = make<TDSPSlider>();
        auto* value = make<TLabel>();
        sl->valueLabelRef().set(value);
        sl->setParamUnit("dB");
        sl->setMinimum(-7);
        sl->setControllerPort(port);
        sl->setParameterName(c.name);
        // Under the German default locale the numbers still read "-12.5" and "0.1", and the value
        // 1000 shows as "1000" without a fractional part.
        EXPECT_EQ(sl->valueTexts(), c.texts);
        EXPECT_EQ(sl->minimum(), c.minimum);
        EXPECT_EQ(sl->maximum(), c.maximum);
        // The slider is not reversed, so its value equals the device index of 1 in every case.
        EXPECT_EQ(sl->reversedValue(), 1);
        EXPECT_EQ(value->caption(), c.label);
    }
    // Puts the C locale back so that later tests do not format numbers with the German settings.
    QLocale::setDefault(QLocale::c());

    // A type without a list keeps the texts and limits of the last update; its label is empty.
    TDSPSlider* sl = slider(port, "Levels");
    sl->setParameterName("Other");
    EXPECT_EQ(sl->valueTexts(), (std::vector<std::string>{"-12.5", "1000", "0.1"}));
    EXPECT_EQ(sl->maximum(), 2);
    EXPECT_EQ(label(*sl), "");
}

TEST_F(DspSliderTest, GainCorrectionShiftsTheMinimumAndLeavesIndicesBelowZeroWithoutText) {
    auto s = connectFake([](FakeScenario& s) {
        s.parameters = {{u"GAIN1", ParamType::ValueList, {0, 1, 2, 3}, {}, u"dB", {0}, true, true},
                        {u"GAIN3", ParamType::ValueList, {0, 1, 2, 3}, {}, u"dB", {0}, true, true}};
        // The fake answers the gain-correction query with 3, and the GAIN1 minimum becomes -3. The
        // maximum stays 3 because four values give indices 0 to 3.
        s.values["Get_GainCorrection"] = 3;
    });
    TDSPSlider* gain1 = slider(port, "GAIN1");
    gain1->setParamUnit("dB");
    EXPECT_EQ(gain1->minimum(), -3);
    EXPECT_EQ(gain1->maximum(), 3);
    // Index -2 lies in the range that the correction adds, and no list entry exists for it.
    gain1->setReversedValue(-2);
    EXPECT_EQ(label(*gain1), "") << "no text below index 0";
    // Index 2 picks the value 2 from {0, 1, 2, 3}, and the slider's unit "dB" is appended after a
    // space.
    gain1->setReversedValue(2);
    EXPECT_EQ(label(*gain1), "2 dB");

    TDSPSlider* gain3 = slider(port, "GAIN3", "Slider2");
    EXPECT_EQ(gain3->minimum(), 0) << "only GAIN1 and GAIN2 take the correction";
}

// With eleven values the maximum is 10, so device index 2 puts the reversed thumb at position 10 -
// 2 = 8.
TEST_F(DspSliderTest, ReverseRunsTheThumbBackwards) {
    auto s = connectFake([](FakeScenario& s) {
        s.parameters = {{u"Gain", ParamType::ValueList, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, u"dB", {2}, true, true}};
    });
    auto* sl = make<TDSPSlider>();
    sl->setReverse(true);
    sl->setControllerPort(port);
    sl->setParameterName("Gain");
    EXPECT_EQ(sl->position(), 8);
    EXPECT_EQ(sl->reversedValue(), 2);
    EXPECT_EQ(count(*s, "device0.Set_ParamValue(Gain 2)"), 1u) << "moving the thumb wrote the same index back";
}

TEST_F(DspSliderTest, AccuracyReformatsNumericTexts) {
    auto s = connectFake([](FakeScenario& s) {
        s.parameters = {{u"Gain", ParamType::ValueList, {0.5, 1.25, 20}, {}, u"", {1}, true, true}};
    });
    TDSPSlider* sl = slider(port, "Gain");
    sl->setParamUnit("dB");
    struct Case {
        int32_t accuracy;
        int32_t index;
        const char* text;
    };
    // Accuracy 0 keeps the list's own text "1.25". Accuracy 1 rounds it to "1.3". Accuracies 2 and
    // 3 pad 20 and 0.5 to "20.00" and "0.500".
    for (Case c : {Case{0, 1, "1.25 dB"}, Case{1, 1, "1.3 dB"}, Case{2, 2, "20.00 dB"}, Case{3, 0, "0.500 dB"}}) {
        sl->setValueAccuracy(c.accuracy);
        // The value is changed only on the fake device; UpdateAllChildComponents is what pulls it
        // into the slider and its label.
        setValue(*s, 0, u"Gain", c.index);
        port->UpdateAllChildComponents();
        EXPECT_EQ(label(*sl), c.text) << c.accuracy;
    }
    // The thumb text joins value and unit with no space between them, and it still reads "1.25"
    // although the accuracy is left at 3.
    sl->setTextOnThumb(true);
    sl->setReversedValue(1);
    EXPECT_EQ(sl->thumbText(), "1.25dB");
}

TEST_F(DspSliderTest, MissingParameterByVisibleMode) {
    auto s = connectFake();
    // The fake reports this ini file through Get_IniFileName. Its ParameterMap gives the missing
    // "NoSuch" the texts a, b and c, and gives "Other" an empty entry.
    const auto ini = installation.writeFile("Ini/Product.ini", "[ParameterMap]\r\nNoSuch=a;b;c\r\nOther=\r\n");
    s->texts["Get_IniFileName"] = toUtf16(ini.string());
    struct Case {
        TVisibleMode mode;
        const char* name;
        bool visible;
        std::vector<std::string> texts;
        int32_t maximum;
    };
    // A missing parameter shows only with VM_Always_visible, and only a non-empty map entry
    // replaces the default maximum of 100. VB_Always_Invisible hides even the existing "Gain",
    // though its eleven texts still load, which makes the maximum 10.
    const Case cases[] = {
        {VM_If_Available, "NoSuch", false, {}, 100},
        {VM_Always_visible, "NoSuch", true, {"a", "b", "c"}, 2},
        {VM_Always_visible, "Other", true, {}, 100},  // an empty map value changes nothing
        {VB_Always_Invisible, "NoSuch", false, {}, 100},
        {VB_Always_Invisible, "Gain", false, {"0", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20"}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode));
        auto* sl = make<TDSPSlider>();
        auto* display = make<TLabel>();
        auto* value = make<TLabel>();
        sl->displayLabelRef().set(display);
        sl->valueLabelRef().set(value);
        sl->setControllerPort(port);
        sl->setVisibleMode(c.mode);
        sl->setParameterName(c.name);
        EXPECT_EQ(sl->visible(), c.visible);
        // Only the parameter the device really has leaves the slider enabled; a missing one stays
        // disabled even when it is shown.
        EXPECT_EQ(sl->enabled(), std::string(c.name) == "Gain");
        EXPECT_EQ(sl->valueTexts(), c.texts);
        EXPECT_EQ(sl->maximum(), c.maximum);
        EXPECT_EQ(display->visible(), c.visible) << "the labels follow the slider";
        EXPECT_EQ(value->visible(), c.visible);
        EXPECT_EQ(display->enabled(), sl->enabled());
        // The mapped texts start at index 0, and the caption is the text, a space, and the empty
        // unit.
        if (!c.texts.empty() && c.texts.front() == "a") {
            EXPECT_EQ(sl->minimum(), 0);
            EXPECT_EQ(value->caption(), "a ");
        }
    }
}

TEST_F(DspSliderTest, UserDragWritesOnceAndRefreshesTheOthersOnce) {
    auto s = connectFake();
    // Immediate write is on, so each step of the drag reaches the device while the mouse is still
    // down.
    provider->setImmediateWrite(true);
    EventLog events;
    TDSPSlider* gain = slider(port, "Gain");
    TDSPSlider* program = slider(port, "Program", "Slider2");
    gain->setParamUnit("dB");
    gain->setEventHandler("OnAfterUpdateComponent", "GainUpdated");
    gain->setEventHandler("OnAfterParameterChanged", "GainChanged");
    program->setEventHandler("OnAfterUpdateComponent", "ProgramUpdated");
    // The fake device starts Gain at index 5.
    ASSERT_EQ(gain->reversedValue(), 5);
    // Clearing the log makes the counts below cover only the drag.
    s->log.clear();

    // Height 113, thumb 12, range 10: eleven pixels up make one step.
    QWidget* w = gain->widget();
    const QPoint start = thumb(*gain);
    mousePress(w, start);
    mouseMove(w, start - QPoint(0, 11));
    EXPECT_EQ(gain->reversedValue(), 6);
    EXPECT_EQ(count(*s, "device0.Set_ParamValue(Gain 6)"), 1u);
    EXPECT_EQ(countPrefix(*s, "device0.Set_ParamValue("), 1u);
    EXPECT_EQ(std::count(events.entries.begin(), events.entries.end(), "ProgramUpdated"), 1);
    EXPECT_EQ(std::count(events.entries.begin(), events.entries.end(), "GainUpdated"), 0) << "the busy slider is skipped";
    EXPECT_EQ(std::count(events.entries.begin(), events.entries.end(), "GainChanged"), 1);
    // Index 6 of the fake's Gain list (0, 2, ... 20) is 12.
    EXPECT_EQ(label(*gain), "12 dB");
    EXPECT_FALSE(gain->GetBusy());
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 0u) << "not before the release";
    mouseRelease(w, start - QPoint(0, 11));
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);
    EXPECT_EQ(value(*s, 0, u"Gain"), 6);

    // A right-button release stores nothing; neither does a slider the user may not change.
    mouseRelease(w, start, Qt::RightButton);
    gain->setUserCanChange(false);
    mouseRelease(w, start);
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);
}

// When the device refuses the write, the slider goes back to index 5, whose text "10" is followed
// by a space and an empty unit. The busy flag is cleared even on this failure path.
TEST_F(DspSliderTest, RefusedWritePutsTheOldValueBack) {
    auto s = connectFake();
    TDSPSlider* gain = slider(port, "Gain");
    s->failing = {"Set_ParamValue"};
    gain->setReversedValue(8);
    EXPECT_EQ(gain->reversedValue(), 5);
    EXPECT_EQ(label(*gain), "10 ");
    EXPECT_EQ(value(*s, 0, u"Gain"), 5);
    EXPECT_FALSE(gain->GetBusy());
}

TEST_F(DspSliderTest, UpdateThatMovesTheSliderWritesTheSameIndexBackOnce) {
    auto s = connectFake();
    EventLog events;
    TDSPSlider* gain = slider(port, "Gain");
    TDSPSlider* program = slider(port, "Program", "Slider2");
    program->setEventHandler("OnAfterUpdateComponent", "ProgramUpdated");
    // Gain is set to 7 on the device alone, so only the following update can move the slider.
    setValue(*s, 0, u"Gain", 7);
    s->log.clear();
    port->UpdateAllChildComponents();
    EXPECT_EQ(gain->reversedValue(), 7);
    EXPECT_EQ(count(*s, "device0.Set_ParamValue(Gain 7)"), 1u);
    EXPECT_EQ(countPrefix(*s, "device0.Set_ParamValue("), 1u);
    // Once by the nested refresh of the write-back, once by the outer one.
    EXPECT_EQ(std::count(events.entries.begin(), events.entries.end(), "ProgramUpdated"), 2);

    s->log.clear();
    port->UpdateAllChildComponents();
    // The second update finds the slider already at 7, so it writes nothing.
    EXPECT_EQ(countPrefix(*s, "device0.Set_ParamValue("), 0u) << "nothing moved, nothing written";
}

TEST_F(DspSliderTest, DeviceEnabledAndVisibleAndSimulationMark) {
    auto s = connectFake();
    // The parameter is disabled on the device, and the provider runs in simulation; both states
    // show up on the slider after the next update.
    parameter(*s, u"Gain").enabled = false;
    provider->setSimulation(true);
    TDSPSlider* gain = slider(port, "Gain");
    EXPECT_FALSE(gain->enabled());
    EXPECT_TRUE(gain->visible());
    EXPECT_TRUE(gain->simulation());
    // The labels take the slider's Visible and Enabled at the end of the update.
    EXPECT_TRUE(gain->valueLabel()->visible());
    EXPECT_FALSE(gain->valueLabel()->enabled());
    // The value is toggled through true back to false, so that a real change of Enabled happens.
    gain->setEnabled(true);
    gain->setEnabled(false);
    EXPECT_FALSE(gain->valueLabel()->visible()) << "a change of Enabled shows or hides the value label";

    TDSPSlider* info = slider(port, "Info", "Slider2");
    EXPECT_FALSE(info->visible()) << "the device hides it";

    // Without a port the update only enables and mirrors.
    auto* loose = make<TDSPSlider>();
    // Without a port, setting a name re-enables the slider even though it was disabled first, and
    // it loads no texts.
    loose->setEnabled(false);
    loose->setParameterName("Gain");
    EXPECT_TRUE(loose->enabled());
    EXPECT_TRUE(loose->valueTexts().empty());
}

TEST_F(DspSliderTest, DesignStateRestoresThroughTheSetters) {
    auto s = connectFake();
    TDSPSlider* gain = slider(port, "Gain");
    // These bounds are part of the saved design state, and the restore brings them back.
    gain->setBounds(5, 6, 40, 120);
    gain->SaveDesignState();
    gain->setParameterName("Program");
    gain->setBounds(0, 0, 10, 10);
    gain->RestoreDesignState();
    EXPECT_EQ(gain->parameterName(), "Gain");
    EXPECT_EQ(gain->maximum(), 10) << "the name's update ran";
    EXPECT_EQ(gain->bounds(), QRect(5, 6, 40, 120));

    auto* fresh = make<TDSPSlider>();
    fresh->setControllerPort(port);
    fresh->setParameterName("Gain");
    // This slider never saved its design state, so the restore clears its name, hides it and
    // zeroes its bounds.
    fresh->RestoreDesignState();
    EXPECT_EQ(fresh->parameterName(), "");
    EXPECT_FALSE(fresh->visible()) << "a never saved state blanks the control";
    EXPECT_EQ(fresh->bounds(), QRect(0, 0, 0, 0));
}

TEST_F(DspSliderTest, BindingFollowsThePort) {
    auto s = connectFake();
    TDSPSlider* gain = slider(port, "Gain");
    EXPECT_EQ(port->boundControls().size(), 1u);
    // Rebinding moves the registration from the old port to the new one, and deleting the slider
    // removes it from the port it is bound to.
    gain->setControllerPort(port1);
    EXPECT_TRUE(port->boundControls().empty());
    EXPECT_EQ(port1->boundControls().size(), 1u);
    delete gain;
    EXPECT_TRUE(port1->boundControls().empty());

    TDSPSlider* other = slider(port, "Gain", "Slider3");
    delete port;  // the port goes first: the slider lets go of it
    // The deleted port is nulled so that the fixture holds no pointer to it.
    port = nullptr;
    EXPECT_EQ(other->controllerPort(), nullptr);
    other->setReversedValue(3);  // no port: nothing written
}

}  // namespace
}  // namespace vel::controls::testing
