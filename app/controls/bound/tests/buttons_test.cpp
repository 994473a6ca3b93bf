// The bound check box, radio buttons and panel over the fake plug-in, clicked as a user clicks.
#include <QCheckBox>
#include <QRadioButton>

#include "vel/controls/dsp_buttons.h"
#include "vel/controls/testing/bound_fixture.h"

namespace vel::controls::testing {
namespace {

using testkit::FakeScenario;

// "Flag" holds 0, 1 or 2; "Program" is a text list.
void flagScenario(FakeScenario& s) {
    // Both parameters are built as the fixture's fake plug-in expects; the first is a value list,
    // the second a text list with three names.
    s.parameters = {{u"Flag", ParamType::ValueList, {0, 1, 2}, {}, u"", {0, 0}, true, true},
                    {u"Program", ParamType::TextList, {}, {u"Quiet", u"Noise", u"Music"}, u"", {2, 2}, true, true}};
}

class DspButtonsTest : public BoundControlFixture {
protected:
    TDSPCheckbox* checkBox(const std::string& parameter, const std::string& name = "Check1") {
        // Each control needs its own name, so a second box must pass one instead of taking the
        // default.
        auto* c = make<TDSPCheckbox>(name);
        c->setBounds(10, 10, 120, 20);
        c->setParameterName(parameter);
        c->setControllerPort(port);
        return c;
    }
    TDSPRadioButton* radio(int32_t selectValue, const std::string& name) {
        auto* r = make<TDSPRadioButton>(name);
        // Buttons are stacked 25 pixels apart by select value, so value 2 sits at y 90 and no two
        // overlap the click point.
        r->setBounds(10, 40 + 25 * (selectValue % 10), 120, 20);
        r->setParameterName("Flag");
        r->setSelectValue(selectValue);
        r->setControllerPort(port);
        return r;
    }
    // A click on the check mark or the radio dot, as the user gives it.
    static void userClick(components::TControl& c) { mouseClick(c.widget(), QPoint(7, 10)); }
};

TEST_F(DspButtonsTest, CheckBoxClickWritesRefreshesAndStoresOnRelease) {
    auto s = connectFake(flagScenario);
    provider->setImmediateWrite(true);
    EventLog events;
    TDSPCheckbox* box = checkBox("Flag");
    auto* other = checkBox("Program", "Check2");
    // The second box carries an OnClick handler, and its parameter is read when the first box's
    // click refreshes the port.
    other->setEventHandler("OnClick", "OtherClicked");
    // The update loads the device value 0 first, so the box starts unchecked.
    port->UpdateAllChildComponents();
    ASSERT_FALSE(box->checked());
    // The log is emptied so the counts below cover only the click.
    s->log.clear();

    userClick(*box);
    EXPECT_TRUE(box->checked());
    EXPECT_EQ(value(*s, 0, u"Flag"), 1);
    ASSERT_EQ(count(*s, "device0.Set_ParamValue(Flag 1)"), 1u);
    ASSERT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);
    const auto written = std::find(s->log.begin(), s->log.end(), "device0.Set_ParamValue(Flag 1)");
    const auto stored = std::find(s->log.begin(), s->log.end(), "device0.WriteMemory(0)");
    // The memory store must follow the parameter write; the iterators compare their positions in
    // the log.
    EXPECT_LT(written, stored) << "the memory is stored after the click's write";
    EXPECT_EQ(countPrefix(*s, "device0.Get_ParameterByName(Program)"), 1u) << "the other box was refreshed once";
    // Busy must be cleared once the click has finished, whatever it did.
    EXPECT_FALSE(box->GetBusy());

    box->setUserCanModify(false);
    s->log.clear();
    userClick(*box);
    // A box the user may not modify ignores the click and stays as it was.
    EXPECT_FALSE(box->checked());
    EXPECT_EQ(countPrefix(*s, "device0.Set_ParamValue("), 0u) << "a box the user may not modify writes nothing";
}

TEST_F(DspButtonsTest, CheckBoxRefusedWriteTakesTheDeviceValue) {
    struct Case {
        int32_t old;
        bool checked;  // after the update and a user's click, every write refused
    };
    auto s = connectFake(flagScenario);
    s->failing = {"Set_ParamValue"};
    // Every write is refused, so the box ends on the device value: 0 leaves it unchecked, and any
    // nonzero value such as 2 leaves it checked.
    for (Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
        SCOPED_TRACE(c.old);
        TDSPCheckbox* box = checkBox("Flag", "Check" + std::to_string(c.old));
        setValue(*s, 0, u"Flag", c.old);
        port->UpdateAllChildComponents();
        userClick(*box);
        EXPECT_EQ(box->checked(), c.checked);
        EXPECT_EQ(value(*s, 0, u"Flag"), c.old);
        EXPECT_FALSE(box->GetBusy());
        // Unbinding the box keeps it out of the next case's refresh.
        box->setControllerPort(nullptr);
    }
}

TEST_F(DspButtonsTest, CheckBoxUpdate) {
    auto s = connectFake(flagScenario);
    // A text-list parameter enables the box but leaves its mark, either way.
    for (bool mark : {true, false}) {
        auto* box = make<TDSPCheckbox>();
        box->setChecked(mark);
        box->setEnabled(false);
        box->setParameterName("Program");
        box->setControllerPort(port);
        // The update is called directly on the box rather than through the port.
        box->UpdateComponent(*port);
        EXPECT_EQ(box->checked(), mark);
        EXPECT_TRUE(box->enabled());
    }
    // A mark the update changes is written back once.
    TDSPCheckbox* box = checkBox("Flag", "Check9");
    setValue(*s, 0, u"Flag", 1);
    s->log.clear();
    port->UpdateAllChildComponents();
    EXPECT_TRUE(box->checked());
    // The mark taken from the device during the update is written back once.
    EXPECT_EQ(count(*s, "device0.Set_ParamValue(Flag 1)"), 1u);
    s->log.clear();
    port->UpdateAllChildComponents();
    // A second refresh finds mark and device agreeing and writes nothing.
    EXPECT_EQ(countPrefix(*s, "device0.Set_ParamValue("), 0u);

    // Missing parameter or device: disabled. UserCanModify off: not enabled again.
    box->setParameterName("Nope");
    port->UpdateAllChildComponents();
    EXPECT_FALSE(box->enabled());
    box->setParameterName("Flag");
    box->setUserCanModify(false);
    port->UpdateAllChildComponents();
    EXPECT_FALSE(box->enabled());
    box->setUserCanModify(true);
    // No device sits on side 7, so the box is disabled.
    port->SetSide(7);
    port->UpdateAllChildComponents();
    EXPECT_FALSE(box->enabled());
}

TEST_F(DspButtonsTest, RadioButtonsFollowTheIndex) {
    auto s = connectFake(flagScenario);
    provider->setImmediateWrite(true);
    TDSPRadioButton* r0 = radio(0, "Radio0");
    TDSPRadioButton* r1 = radio(1, "Radio1");
    TDSPRadioButton* r2 = radio(2, "Radio2");
    // No select value is set, and the test expects this button never to be checked for values 0 to
    // 2.
    auto* never = make<TDSPRadioButton>("Radio999");
    never->setParameterName("Flag");
    never->setControllerPort(port);
    for (int32_t index : {0, 1, 2}) {
        setValue(*s, 0, u"Flag", index);
        port->UpdateAllChildComponents();
        EXPECT_EQ(r0->checked(), index == 0);
        EXPECT_EQ(r1->checked(), index == 1);
        EXPECT_EQ(r2->checked(), index == 2);
        EXPECT_FALSE(never->checked()) << "SelectValue 999 is never checked";
    }

    // The user picks 1: written, stored, and the sibling unchecks through the refresh.
    s->log.clear();
    userClick(*r1);
    EXPECT_EQ(value(*s, 0, u"Flag"), 1);
    EXPECT_TRUE(r1->checked());
    // The sibling r2 is unchecked by the port refresh after the write, not by the click itself.
    EXPECT_FALSE(r2->checked());
    EXPECT_EQ(count(*s, "device0.Set_ParamValue(Flag 1)"), 1u);
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);

    // A click on the checked button leaves it checked and writes nothing.
    s->log.clear();
    userClick(*r1);
    EXPECT_TRUE(r1->checked());
    EXPECT_EQ(countPrefix(*s, "device0.Set_ParamValue("), 0u);

    // A refused write: the button takes the device's index again.
    s->failing = {"Set_ParamValue"};
    userClick(*r0);
    // After the refused write the refresh puts the check back on the device's index 1.
    EXPECT_FALSE(r0->checked());
    EXPECT_TRUE(r1->checked());
    EXPECT_EQ(value(*s, 0, u"Flag"), 1);
}

TEST_F(DspButtonsTest, PanelPassesItsDisplayStatusOn) {
    connectFake();
    EventLog events;
    auto* panel = make<TDSP_Panel>("Panel1");
    panel->setEventHandler("OnDisplayStatusChanged", "StatusChanged");
    // The handler gets only the new status, with no Sender argument.
    panel->setDisplayStatus(3);
    ASSERT_EQ(events.entries, std::vector<std::string>{"StatusChanged"});
    ASSERT_EQ(events.lastArgs.size(), 1u) << "the event has no Sender";
    EXPECT_EQ(events.lastArgs[0].toInteger(), 3);
    EXPECT_EQ(panel->displayStatus(), 3);

    panel->setControllerPort(port);
    panel->setBounds(4, 5, 60, 70);
    // The panel keeps no parameter name and no busy flag, so both setters have no visible effect.
    panel->SetParameterName("Ignored");
    EXPECT_EQ(panel->GetParameterName(), "");
    panel->SetBusy(true);
    EXPECT_FALSE(panel->GetBusy());
    panel->SaveDesignState();
    panel->setBounds(0, 0, 1, 1);
    panel->setVisible(false);
    // A refresh restores the bounds and visibility saved by SaveDesignState.
    port->RefreshChildComponents();
    EXPECT_EQ(panel->bounds(), QRect(4, 5, 60, 70));
    EXPECT_TRUE(panel->visible());
}

}  // namespace
}  // namespace vel::controls::testing
