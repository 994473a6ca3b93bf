// Every bound-control class through the component streams: a fitting-screen layout survives the
// text and the binary form byte for byte, resolves its references and event handlers, and a
// control at its defaults writes none of its own properties.
#include <fstream>
#include <iterator>

#include "vel/components/layout.h"
#include "vel/components/testing/property_snapshot.h"
#include "vel/controls/diagram.h"
#include "vel/controls/dsp_buttons.h"
#include "vel/controls/dsp_slider.h"
#include "vel/controls/dsp_chart.h"
#include "vel/controls/dsp_tables.h"
#include "vel/controls/mode_switch.h"
#include "vel/controls/mute_button.h"
#include "vel/controls/testing/bound_fixture.h"

namespace vel::controls::testing {
namespace {

namespace vc = components;

// Eleven classes: each must appear in the fitting-screen layout, and each is built fresh in the
// defaults test.
const char* const kClasses[] = {"TDSPSlider",     "TDSPCheckbox",          "TDSPRadioButton", "TDSP_Panel",
                                "TDSPAdvancedModeButton", "TVelProgrammingModeBox", "TDSP_MuteButton", "TDSP_GainTable",
                                "TDSP_CompressionTable", "TDSP_Chart",   "TVelDiagramm"};

// Reads the whole layout file in binary mode, so its line ends reach the parser exactly as stored.
std::string layoutText() {
    std::ifstream in(VEL_BOUND_LAYOUT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class BoundStreamTest : public BoundControlFixture {
protected:
    // Every component below the root, by name, with its properties as text.
    static std::map<std::string, std::map<std::string, std::string>> snapshot(vc::Component& owner) {
        std::map<std::string, std::map<std::string, std::string>> out;
        for (vc::Component* c : owner.components()) out[c->name()] = vc::testing::propertySnapshot(*c);
        return out;
    }
};

TEST_F(BoundStreamTest, FittingScreenSurvivesBothFormsByteForByte) {
    auto first = std::make_unique<vc::TForm>(nullptr);
    vc::Component* root = vc::loadLayoutText(*first, first.get(), layoutText());
    ASSERT_NE(root, nullptr);
    // Checks that each class is present at least once, so that the round trip exercises every
    // class.
    for (const char* cls : kClasses) {
        bool found = false;
        for (vc::Component* c : first->components()) found = found || c->className() == cls;
        EXPECT_TRUE(found) << cls;
    }
    // The snapshot of the first load is the reference that each reload must match.
    const auto expected = snapshot(*first);
    const std::string text = vc::writeLayout(*root, vc::stream::Format::Text);
    const std::string binary = vc::writeLayout(*root, vc::stream::Format::Binary);
    // Each encoding is loaded into a new form, and both writers must reproduce the original bytes
    // from it; any property that is lost, changed or reordered in either format fails here.
    for (const std::string* bytes : {&text, &binary}) {
        SCOPED_TRACE(bytes == &text ? "text" : "binary");
        auto second = std::make_unique<vc::TForm>(nullptr);
        // loadLayout receives both the text and the binary bytes with no format argument.
        vc::LoadedLayout loaded = vc::loadLayout(*second, second.get(), *bytes);
        ASSERT_NE(loaded.root, nullptr);
        EXPECT_EQ(snapshot(*second), expected);
        EXPECT_EQ(vc::writeLayout(*loaded.root, vc::stream::Format::Text), text);
        EXPECT_EQ(vc::writeLayout(*loaded.root, vc::stream::Format::Binary), binary);
    }

    // References resolved, handlers kept.
    auto* port1 = dynamic_cast<host::TVelControllerPort*>(first->findComponent("Port1"));
    ASSERT_NE(port1, nullptr);
    auto* slider = dynamic_cast<TDSPSlider*>(first->findComponent("Slider1"));
    EXPECT_EQ(slider->controllerPort(), port1);
    EXPECT_EQ(slider->valueLabel(), first->findComponent("GainValue"));
    EXPECT_EQ(slider->displayLabel(), first->findComponent("GainLabel"));
    EXPECT_EQ(slider->displayCaption(), "Gain");
    EXPECT_EQ(slider->eventHandler("OnAfterParameterChanged"), "SliderChanged");
    auto* gains = dynamic_cast<TDSP_GainTable*>(first->findComponent("Gains1"));
    EXPECT_EQ(gains->buttonUpRef().get(), first->findComponent("UpButton"));
    EXPECT_EQ(gains->fieldGain50(4), "G50_4");
    EXPECT_EQ(gains->delay(), 250);
    // The gain table also answers to the TStringGrid class name.
    EXPECT_TRUE(gains->isA("TStringGrid"));
    auto* diagram = dynamic_cast<TVelDiagramm*>(first->findComponent("Diagram1"));
    EXPECT_EQ(diagram->controllerPort(), port1);
    EXPECT_EQ(diagram->eventHandler("OnUCL_OvershootWarning"), "Overshoot");
    EXPECT_EQ(diagram->fittingLevels().lines(), (std::vector<std::string>{"50", "80"}));
    EXPECT_EQ(dynamic_cast<TDSP_MuteButton*>(first->findComponent("Mute1"))->statusLabel(),
              first->findComponent("MuteStatus"));
    // A mode box with no texts in the layout reads back the default texts, while the mode button's
    // non-ASCII text comes through the load unchanged.
    EXPECT_EQ(dynamic_cast<TVelProgrammingModeBox*>(first->findComponent("ModeBox1"))->texts().switchToAdvancedMsg,
              ModeSwitchTexts{}.switchToAdvancedMsg);
    EXPECT_EQ(dynamic_cast<TDSPAdvancedModeButton*>(first->findComponent("ModeButton1"))->texts().switchToAdvancedMsg,
              "Wechseln in den Übungsmodus?");
    // Every bound control registered with the port (the tables with their updaters).
    EXPECT_EQ(port1->boundControls().size(), 11u + 8u + 4u);
    // Destroys the form and every component it owns before the fixture is torn down.
    first.reset();
}

TEST_F(BoundStreamTest, DefaultsAreNotWritten) {
    for (const char* cls : kClasses) {
        SCOPED_TRACE(cls);
        // Every listed class must be registered and concrete, so its factory can build an instance
        // with no owner.
        const vc::ClassInfo* info = vc::ClassRegistry::instance().find(cls);
        ASSERT_NE(info, nullptr);
        ASSERT_FALSE(info->isAbstract());
        std::unique_ptr<vc::Component> c(info->factory()(nullptr));
        c->setName("Fresh");
        const vc::stream::Object written = vc::writeComponent(*c);
        for (const vc::stream::Property& p : written.properties) {
            // The part before the first "." names the top-level property, so
            // "FittingLevels.Strings" is checked against the class's own property "FittingLevels".
            const std::string own = p.name.substr(0, p.name.find('.'));
            bool declaredHere = false;
            for (const vc::PropInfo& q : info->ownProperties()) declaredHere = declaredHere || q.name == own;
            // The diagram's fitting levels start with three lines, which a string list always writes.
            EXPECT_TRUE(!declaredHere || p.name == "FittingLevels.Strings") << p.name;
        }
    }
}

}  // namespace
}  // namespace vel::controls::testing
