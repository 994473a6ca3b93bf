// The controls through the component streams: saved and loaded in both forms, defaults left out.
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "test_support.h"
#include "vel/components/testing/property_snapshot.h"
#include "vel/components/layout.h"
#include "vel/controls/audiogram.h"
#include "vel/controls/slider.h"

using namespace vel::controls;
using namespace vel::controls::testing;
namespace vc = vel::components;
using vel::components::testing::TestForm;

namespace {

// Fixture for the stream tests; SetUp runs registerControlClasses before each test, ahead of any
// write or load of TNormalSlider or TVel_XAudiogramm.
class ControlStreamTest : public ::testing::Test {
protected:
    void SetUp() override { registerControlClasses(); }

    // A panel holding a slider and an audiogram.
    vc::TPanel* host(TestForm& f) {
        // The form is passed as owner of the panel and both controls, and the tests later look the
        // controls up through the form by name. Only the panel is made a child of the form; the
        // controls are children of the panel.
        auto* panel = new vc::TPanel(&f.form());
        panel->setName("Host");
        panel->setParent(&f.form());
        panel->setBounds(0, 0, 600, 400);
        auto* s = new TNormalSlider(&f.form());
        s->setName("Slider1");
        s->setParent(panel);
        auto* a = new TVel_XAudiogramm(&f.form());
        a->setName("Audio1");
        a->setParent(panel);
        // Moving the audiogram to Left 100 keeps the two controls apart;
        // DefaultValuesAreNotWritten allows Left among the audiogram's written properties.
        a->setLeft(100);
        return panel;
    }

    // Turns an object's properties into name-to-text pairs, so whole controls can be compared with
    // one EXPECT_EQ.
    static std::map<std::string, std::string> props(vc::ReflectedObject& o) { return vc::testing::propertySnapshot(o); }
};

}  // namespace

TEST_F(ControlStreamTest, NonDefaultValuesSurviveBothForms) {
    TestForm first;
    vc::TPanel* panel = host(first);
    // dynamic_cast yields null if the found component has another class, which would then crash at
    // the first setter.
    auto* s = dynamic_cast<TNormalSlider*>(first.form().findComponent("Slider1"));
    auto* a = dynamic_cast<TVel_XAudiogramm*>(first.form().findComponent("Audio1"));
    // Each setter from here to the event handlers stores a value other than the control's default,
    // so that value has to reach the stream to survive the round trip.
    s->setOrientation(slHoriz);
    s->setMinimum(-10);
    s->setMaximum(50);
    s->setPosition(20);
    s->setTrackWidth(5);
    s->setTrackColor(colors::clBtnShadow);
    s->setThumbColor(0x123456);
    s->setCtl3D(false);
    s->setTextOnThumb(true);
    s->setTickMark(stmTopLeft);
    s->setTickMarkFrequency(5);
    s->setTickMarkColor(colors::clInactiveCaptionText);
    s->setPositionMarkColor(colors::clRed);
    s->setThumbSpace(2);
    s->setUserCanChange(false);
    s->SetMarkAdvancedMode(true);
    s->setMarkColor(colors::clBlue);
    s->setMarkThumpColor(colors::clBtnFace);
    s->setSliderButtonType(DSP_BT_IMAGE);
    // A 9 by 5 picture, packed by bitmapPicture as a length-prefixed BMP, becomes the thumb image;
    // the check at the end of the loop expects it to decode again after loading.
    QImage picture(9, 5, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    s->setThumpImage(bitmapPicture(picture));
    s->setEventHandler("OnValueChange", "SliderChanged");
    a->setInputMode(imUSchwelle);
    a->setSeite(fLinks);
    a->setLegendWidth(40);
    a->setLegendHeight(25);
    a->setRightBorderWidth(12);
    a->setTopBorderHeight(8);
    a->mouseCursorPen().color = colors::clBtnHighlight;
    a->mouseCursorPen().width = 2;
    a->graphLinePen().color = 0x00AA00;
    a->graphLinePen().width = 3;
    a->brush.color = colors::clYellow;
    a->setEventHandler("OnAudioMaus", "AudioMaus");
    a->setEventHandler("OnMouseInOut", "InOut");
    a->setEventHandler("OnDataChanged", "DataChanged");
    // The snapshots are taken once, before any write, and are the expected values for both
    // formats.
    const auto sliderProps = props(*s), audioProps = props(*a);
    EXPECT_EQ(sliderProps.at("ThumbHeight"), "9");

    for (vc::stream::Format format : {vc::stream::Format::Binary, vc::stream::Format::Text}) {
        // SCOPED_TRACE tags every failure inside the loop with the format it came from.
        SCOPED_TRACE(format == vc::stream::Format::Text ? "text" : "binary");
        std::string bytes = vc::writeLayout(*panel, format);
        // Only the text form is searched for names: it must spell enumerations and colors as
        // identifiers and write nested pen and picture properties as dotted names.
        if (format == vc::stream::Format::Text) {
            for (const char* ident : {"slHoriz", "stmTopLeft", "DSP_BT_IMAGE", "imUSchwelle", "fLinks", "clBtnShadow",
                                      "clInactiveCaptionText", "MouseCursorPen.Width = 2", "ThumpImage.Data"})
                EXPECT_NE(bytes.find(ident), std::string::npos) << ident;
        }
        // A new form with no parent receives the load, so nothing can come from the components of
        // the first form.
        auto second = std::make_unique<vc::TForm>(nullptr);
        vc::LoadedLayout loaded = vc::loadLayout(*second, second.get(), bytes);
        ASSERT_NE(loaded.root, nullptr);
        auto* s2 = dynamic_cast<TNormalSlider*>(second->findComponent("Slider1"));
        auto* a2 = dynamic_cast<TVel_XAudiogramm*>(second->findComponent("Audio1"));
        ASSERT_NE(s2, nullptr);
        ASSERT_NE(a2, nullptr);
        // Map equality means no property may be lost, added or changed by the round trip.
        EXPECT_EQ(props(*s2), sliderProps);
        EXPECT_EQ(props(*a2), audioProps);
        EXPECT_FALSE(s2->thumbPixmap().isNull());
        // Writing the loaded panel again in the same format must give exactly the same bytes, so a
        // second save of a loaded layout changes nothing.
        EXPECT_EQ(vc::writeLayout(*loaded.root, format), bytes);
    }
}

TEST_F(ControlStreamTest, DefaultValuesAreNotWritten) {
    TestForm f;
    vc::TPanel* panel = host(f);
    // writeComponent builds the object tree without encoding it, so the written property names can
    // be checked directly.
    vc::stream::Object tree = vc::writeComponent(*panel);
    ASSERT_EQ(tree.children.size(), 2u);
    struct Expect {
        const char* className;
        std::set<std::string> allowed;
    };
    // The pens' own defaults are the platform's (black, width 1), so the audiogram's lime
    // cursor pen and red, 2-pixel graph pen are written, as the platform wrote them.
    const Expect expected[] = {
        {"TNormalSlider", {"Left", "Top", "Width", "Height"}},
        {"TVel_XAudiogramm",
         {"Left", "Top", "Width", "Height", "MouseCursorPen.Color", "GraphLinePen.Color", "GraphLinePen.Width"}},
    };
    // The allowed sets are an upper bound: a property outside them means a default was written,
    // while a missing allowed one is not checked.
    for (std::size_t i = 0; i < 2; ++i) {
        const vc::stream::Object& o = tree.children[i];
        EXPECT_EQ(o.className, expected[i].className);
        for (const auto& p : o.properties) EXPECT_TRUE(expected[i].allowed.count(p.name)) << o.className << " writes " << p.name;
    }
}

TEST_F(ControlStreamTest, LayoutTextReachesThePublishedNames) {
    TestForm f;
    // Loads the text straight into the test form, with the form as parent of the root panel.
    vc::Component* root = vc::loadLayoutText(f.form(), &f.form(),
                                             "object P: TPanel\n"
                                             "  object S: TNormalSlider\n"
                                             "    Orientation = slHoriz\n"
                                             "    Maximum = 10\n"
                                             "    Position = 40\n"
                                             "    TickMarkColor = clBtnFace\n"
                                             "    MarkColor = 255\n"
                                             "  end\n"
                                             "  object A: TVel_XAudiogramm\n"
                                             "    Seite = fBiaural\n"
                                             "    GraphLinePen.Color = clBlue\n"
                                             "    Pen.Color = clRed\n"
                                             "  end\n"
                                             "end\n");
    ASSERT_NE(root, nullptr);
    auto* s = dynamic_cast<TNormalSlider*>(f.form().findComponent("S"));
    auto* a = dynamic_cast<TVel_XAudiogramm*>(f.form().findComponent("A"));
    ASSERT_TRUE(s && a);
    EXPECT_EQ(s->orientation(), slHoriz);
    EXPECT_EQ(s->position(), 10);  // clamped to the maximum read before it
    EXPECT_EQ(s->tickMarkColor(), colors::clBtnFace);
    // The plain number 255 is read as a color and must compare equal to clRed.
    EXPECT_EQ(s->markColor(), colors::clRed);
    EXPECT_EQ(a->seite(), fBiaural);
    EXPECT_EQ(a->graphLinePen().color, colors::clBlue);
    // Pen.Color reaches the public pen field, which is separate from GraphLinePen, checked just
    // above.
    EXPECT_EQ(a->pen.color, colors::clRed);
    // A bad enumeration identifier is a broken stream.
    EXPECT_THROW(vc::loadLayoutText(f.form(), &f.form(), "object T: TNormalSlider\n  TickMark = stmSideways\nend\n"),
                 vc::LayoutError);
}
