// The mode button, the mode radio group and the mute button over the fake plug-in: captions,
// confirmations, the progress window, the switches and their failures; mute glyphs and the
// device following the button.
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include "vel/controls/dsp_slider.h"
#include "vel/controls/mode_switch.h"
#include "vel/controls/mute_button.h"
#include "vel/controls/testing/bound_fixture.h"
#include "vel/host/error_sink.h"

namespace vel::controls::testing {
namespace {

using testkit::FakeScenario;

// Each "\\n" is a backslash and an n, not a newline; the text must match the question the message
// box helper is told to expect.
const std::string kAdvancedQuestion =
    "Should Vel-Fit switch to the Advanced mode?\\nThis action will take approx. 40-50sec.\\nAttention:\\nDon't break "
    "the connection between bone conduction spectacle and programmer!\\nBreaking the connection while switching the "
    "modes can lead to permanent destruction of the electronic in the device!";
const std::string kStandardQuestion =
    "Should Vel-Fit switch to Standard mode?\\nThis action will take approx. 2 min.\\n\\nAttention:\\nDon't break the "
    "connection between bone conduction spectacle and programmer!\\nBreaking the connection while switching the modes "
    "can lead to permanent destruction of the electronic in the device!";

class ModeAndMuteTest : public BoundControlFixture {
protected:
    ModeAndMuteTest() {
        // Every error reaching the application sink is recorded as text, and the destructor puts
        // the previous sink back.
        previousSink = host::setApplicationErrorSink([this](std::exception_ptr e) { errors.push_back(host::errorText(e)); });
    }
    ~ModeAndMuteTest() override { host::setApplicationErrorSink(previousSink); }

    // Records the progress windows the host is asked for and whether they were closed and freed.
    void watchProgress() {
        // Each requested progress window is logged as caption, message and the two ids joined by
        // "|". The window returned is real and shown, and its destruction is counted so the tests
        // can check it was freed.
        provider->OnShowProgressWindow = [this](const std::string& caption, const std::string& message, int32_t captionId,
                                                int32_t messageId) {
            progress.push_back(caption + "|" + message + "|" + std::to_string(captionId) + "|" + std::to_string(messageId));
            auto* w = new QWidget;
            w->show();
            QObject::connect(w, &QObject::destroyed, [this] { ++progressFreed; });
            return w;
        };
    }
    // A mode button on the port beside a slider whose reads count the refreshes.
    TDSPAdvancedModeButton* modeButtonWithSlider() {
        auto* button = make<TDSPAdvancedModeButton>("Mode1");
        button->setBounds(0, 0, 102, 22);
        button->setControllerPort(port);
        auto* gain = make<TDSPSlider>("Gain1");
        gain->setControllerPort(port);
        gain->setParameterName("Gain");
        return button;
    }
    static size_t refreshes(const FakeScenario& s) { return countPrefix(s, "device0.Get_ParameterByName(Gain)"); }

    std::vector<std::string> errors;
    host::ApplicationErrorSink previousSink;
    std::vector<std::string> progress;
    int progressFreed = 0;
};

TEST_F(ModeAndMuteTest, ModeButtonCaptionFollowsTheDeviceMode) {
    auto s = connectFake();
    translations[1711] = u"Erweiterter Modus";
    auto* button = make<TDSPAdvancedModeButton>("Mode1");
    EXPECT_EQ(button->width(), 102);
    button->setControllerPort(port);
    struct Case {
        double mode;
        bool visible;
        const char* caption;
    };
    // Mode 0 hides the button. Mode 1 shows the translation for 1711, and mode 2 shows the
    // standard-mode caption.
    for (Case c : {Case{0, false, ""}, Case{1, true, "Erweiterter Modus"}, Case{2, true, "Standard Mode"}}) {
        s->values["Get_AdvancedMode"] = c.mode;
        port->UpdateAllChildComponents();
        EXPECT_EQ(button->visible(), c.visible) << c.mode;
        EXPECT_EQ(button->caption(), c.caption) << c.mode;
    }
    // Without a translation the button falls back to its built-in English caption, on the control
    // and on the widget alike.
    translations.erase(1711);
    s->values["Get_AdvancedMode"] = 1;
    port->UpdateAllChildComponents();
    EXPECT_EQ(button->caption(), "Advanced Mode");
    EXPECT_EQ(static_cast<QToolButton*>(button->widget())->text(), "Advanced Mode");
}

TEST_F(ModeAndMuteTest, ModeButtonAsksSwitchesAndRefreshesOnce) {
    auto s = connectFake();
    watchProgress();
    TDSPAdvancedModeButton* button = modeButtonWithSlider();
    s->values["Get_AdvancedMode"] = 1;
    port->UpdateAllChildComponents();

    // No: nothing happens.
    boxes.expect(kAdvancedQuestion, settings::idNo);
    s->log.clear();
    mouseClick(button->widget(), QPoint(5, 5));
    EXPECT_EQ(countPrefix(*s, "device0.Set_AdvancedMode("), 0u);
    EXPECT_TRUE(progress.empty());

    // Yes: the progress window opens, the device switches, the controls refresh once, the window goes.
    boxes.expect(kAdvancedQuestion, settings::idYes);
    s->log.clear();
    mouseClick(button->widget(), QPoint(5, 5));
    // From mode 1 the button requests mode 2, refreshes the other controls exactly once and frees
    // the progress window.
    EXPECT_EQ(count(*s, "device0.Set_AdvancedMode(2.000000)"), 1u);
    EXPECT_EQ(refreshes(*s), 1u);
    EXPECT_EQ(progress, std::vector<std::string>{"Gerät wird Programmiert|Advanced mode wird programmiert, bitte nicht abziehen!|1712|1713"});
    EXPECT_EQ(progressFreed, 1);
    EXPECT_EQ(button->caption(), "Standard Mode");
    EXPECT_TRUE(errors.empty());

    // Back to standard: the other question and caption; any button releases.
    boxes.expect(kStandardQuestion, settings::idYes);
    // The switch back runs on a right click as well.
    mouseClick(button->widget(), QPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(count(*s, "device0.Set_AdvancedMode(1.000000)"), 1u);
    EXPECT_EQ(progress.back(), "Gerät wird programmiert|Advanced mode wird programmiert, bitte nicht abziehen!|1712|1713");
    EXPECT_EQ(progressFreed, 2);
}

TEST_F(ModeAndMuteTest, FailedSwitchReachesTheErrorSinkRefreshesAndClosesTheWindow) {
    auto s = connectFake();
    watchProgress();
    TDSPAdvancedModeButton* button = modeButtonWithSlider();
    // Each direction is tried with the switch failing, and each must report the error, refresh
    // once and free its window.
    for (double mode : {1.0, 2.0}) {
        SCOPED_TRACE(mode);
        errors.clear();
        s->values["Get_AdvancedMode"] = mode;
        s->failing = {"Set_AdvancedMode"};
        // The question depends on the mode being left: 1 asks about advanced mode, 2 about
        // standard.
        boxes.expect(mode == 1 ? kAdvancedQuestion : kStandardQuestion, settings::idYes);
        s->log.clear();
        const int freed = progressFreed;
        mouseClick(button->widget(), QPoint(5, 5));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Set_AdvancedMode failed"), std::string::npos) << errors[0];
        EXPECT_EQ(refreshes(*s), 1u);
        EXPECT_EQ(progressFreed, freed + 1);
        s->failing.clear();
    }
}

TEST_F(ModeAndMuteTest, ModeBoxFollowsTheDeviceAndSwitchesOnAPick) {
    auto s = connectFake();
    watchProgress();
    EventLog events;
    auto* box = make<TVelProgrammingModeBox>("ModeBox");
    // A new box carries tag 1715 before anything is set.
    EXPECT_EQ(box->tag(), 1715);
    box->setBounds(0, 0, 200, 80);
    box->items.setLines({"Standard", "Advanced"});
    for (const char* e : {"OnBeforeSwitch", "OnAfterSwitch", "OnSwitchToAdvanced", "OnSwitchToStandard", "OnClick"})
        box->setEventHandler(e, std::string(e).substr(2));
    box->setControllerPort(port);
    // A pick clicks the item's radio button as the user would.
    auto pick = [&](int item) { box->widget()->findChildren<QRadioButton*>().at(item)->click(); };

    s->values["Get_AdvancedMode"] = 2;
    port->UpdateAllChildComponents();
    EXPECT_EQ(box->itemIndex(), 1);
    EXPECT_TRUE(box->enabled());
    provider->setSimulation(true);
    port->UpdateAllChildComponents();
    // In simulation the box is disabled even though a device mode is known.
    EXPECT_FALSE(box->enabled()) << "disabled in simulation";
    provider->setSimulation(false);
    s->values["Get_AdvancedMode"] = 1;
    port->UpdateAllChildComponents();
    EXPECT_EQ(box->itemIndex(), 0);
    // An item change made by an update fires none of the box's events.
    EXPECT_TRUE(events.entries.empty()) << "the update's item change is no click";

    // No puts the item back.
    boxes.expect(kAdvancedQuestion, settings::idNo);
    pick(1);
    // Answering No returns the box to the device's item 0.
    EXPECT_EQ(box->itemIndex(), 0);
    EXPECT_EQ(countPrefix(*s, "device0.Set_AdvancedMode("), 0u);

    events.entries.clear();
    boxes.expect(kAdvancedQuestion, settings::idYes);
    pick(1);
    EXPECT_EQ(count(*s, "device0.Set_AdvancedMode(2.000000)"), 1u);
    // The switch to advanced fires no BeforeSwitch; only the switch to standard below does.
    EXPECT_EQ(events.entries, (std::vector<std::string>{"Click", "AfterSwitch", "SwitchToAdvanced"}));
    EXPECT_EQ(box->itemIndex(), 1);
    EXPECT_EQ(progressFreed, 1);

    events.entries.clear();
    boxes.expect(kStandardQuestion, settings::idYes);
    pick(0);
    EXPECT_EQ(count(*s, "device0.Set_AdvancedMode(1.000000)"), 1u);
    EXPECT_EQ(events.entries, (std::vector<std::string>{"Click", "BeforeSwitch", "AfterSwitch", "SwitchToStandard"}));

    // A failing switch: the error sink, no after-events, the item follows the device again.
    events.entries.clear();
    s->failing = {"Set_AdvancedMode"};
    boxes.expect(kAdvancedQuestion, settings::idYes);
    pick(1);
    EXPECT_EQ(errors.size(), 1u);
    // On failure only the click event fires, and the refresh afterwards shows the device's mode
    // again.
    EXPECT_EQ(events.entries, std::vector<std::string>{"Click"});
    EXPECT_EQ(box->itemIndex(), 0) << "the refresh shows the device's mode";
    EXPECT_EQ(progressFreed, 3);
}

TEST_F(ModeAndMuteTest, MuteGlyphsBySideAndTheDeviceFollowsTheButton) {
    auto s = connectFake();
    // These translations become the status label's caption when muted and when unmuted.
    translations[1633] = u"Stumm";
    translations[1632] = u"Laut";
    auto* button = make<TDSP_MuteButton>("Mute1");
    button->setBounds(0, 0, 40, 30);
    auto* status = make<components::TLabel>("MuteStatus");
    auto picture = [](const char* data) {
        components::TBitmap b;
        b.className = "TBitmap";
        b.data = data;
        return b;
    };
    const components::TBitmap le = picture("left-enable"), ld = picture("left-disable"), re = picture("right-enable"),
                              rd = picture("right-disable");
    TDSP_MuteButton::assignBitmap(button->leftEnableBitmap(), &le);
    TDSP_MuteButton::assignBitmap(button->leftDisableBitmap(), &ld);
    TDSP_MuteButton::assignBitmap(button->rightEnableBitmap(), &re);
    TDSP_MuteButton::assignBitmap(button->rightDisableBitmap(), &rd);
    // Before any port the side is 0, so the right-disable picture shows.
    EXPECT_EQ(button->glyph.data, "right-disable") << "side 0 before any port";
    button->statusLabelRef().set(status);
    // port1 is the side-1 port, so from here the left pictures are used.
    button->setControllerPort(port1);

    // The user presses: muted, the left glyph, Down, the label; the release mutes the device.
    s->log.clear();
    mouseClick(button->widget(), QPoint(5, 5));
    EXPECT_EQ(button->muteState(), 1);
    EXPECT_EQ(button->glyph.data, "left-enable");
    EXPECT_TRUE(button->down());
    EXPECT_EQ(status->caption(), "Stumm");
    // The single write comes from the release, because the press's refresh passes over the busy
    // button.
    EXPECT_EQ(count(*s, "device1.Set_Mute(1.000000)"), 1u) << "the release's; the refresh passes over the busy button";
    mouseClick(button->widget(), QPoint(5, 5));
    EXPECT_EQ(button->glyph.data, "left-disable");
    EXPECT_FALSE(button->down());
    EXPECT_EQ(status->caption(), "Laut");

    // Moving to the right port changes the glyph at the next refresh.
    button->setControllerPort(port);
    // Changing the port alone leaves the glyph; only the next refresh reads the new side.
    EXPECT_EQ(button->glyph.data, "left-disable");
    port->UpdateAllChildComponents();
    EXPECT_EQ(button->glyph.data, "right-disable");

    // The device follows the button, whatever it reports.
    s->values["Get_Mute"] = 1;
    s->log.clear();
    port->UpdateAllChildComponents();
    // The device reporting mute is overruled: one write from the mismatch check and one direct
    // write, both of 0.
    EXPECT_EQ(count(*s, "device0.Set_Mute(0.000000)"), 2u);
    EXPECT_EQ(button->muteState(), 0);

    // The update's last, direct write is not guarded: it reaches the refresh's caller.
    s->failing = {"Set_Mute"};
    // The direct write's failure escapes the refresh as an OleError.
    EXPECT_THROW(port->UpdateAllChildComponents(), OleError);
    // The release's failing write reaches the error sink; the button is free again.
    mouseClick(button->widget(), QPoint(5, 5));
    EXPECT_FALSE(button->GetBusy());
    // The press still flipped the state before the release's write failed.
    EXPECT_EQ(button->muteState(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Set_Mute failed"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace vel::controls::testing
