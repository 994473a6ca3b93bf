// The property mapper on a test form.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "vel/components/testing/test_form.h"
#include "vel/settings/property_mapper.h"
#include "vel/testing/temp_installation.h"

using namespace vel::settings;
using namespace vel::components;
using vel::components::testing::TestForm;

namespace {

struct MapperForm {
    // The mapper is owned by the form, so script paths start at the form's components; Label1 is
    // found directly by name even though the layout places it inside Panel1.
    MapperForm() {
        registerSettingsClasses();
        root = loadLayoutText(form.form(), &form.form(),
                              "object Panel1: TPanel\n  Width = 200\n  Height = 100\n  Color = clBtnFace\n"
                              "  object Label1: TLabel\n    Caption = 'Gain'\n    ParentFont = False\n  end\n"
                              "  object Memo1: TMemo\n  end\n"
                              "end\n");
        mapper = new TVel_Mapper(&form.form());
        mapper->setName("Scripterx");
    }
    template <typename T>
    T& get(const char* name) {
        return *dynamic_cast<T*>(form.form().findComponent(name));
    }
    TestForm form;
    Component* root;
    TVel_Mapper* mapper;
};

// A component with a double property, registered in the float test, to check how floating-point
// text is parsed.
class TFloatProbe : public Component {
    VEL_OBJECT(TFloatProbe)
public:
    using Component::Component;
    double gain = 0;
};

// Returns the ScriptError message, or an empty string when the whole script ran.
std::string runError(TPropertyMapper& m, std::vector<std::string> lines) {
    try {
        m.setScript(lines);
    } catch (const ScriptError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(PropertyMapper, AppliesLinesToTheOwnersComponents) {
    MapperForm f;
    EXPECT_TRUE(f.mapper->isA("TPropertyMapper"));
    // The comment and blank lines are skipped. "#0000FF" takes the hex route, "wide" and "#zz"
    // match no rule, and "$10" and "+5" are not decimal. Those four properties keep their values
    // without raising an error.
    f.mapper->setScript({
        "; a comment line",
        "",
        "Panel1.Color = #0000FF",
        "Label1.Caption='quoted text'",
        "Label1.Font.Style=[fsBold]",
        "Memo1.Lines=a\\nb\\Nc",
        "Panel1.Cursor=crHourGlass",
        "Panel1.Width=wide",
        "Panel1.Height=#zz",
        "Panel1.Left=$10",
        "Panel1.Top=+5",
        "Label1.Font.Color=clRed",
        "Panel1.Tag=-12",
        "Panel1.Visible = false",
        "Panel1.Anchors = [akLeft,akBottom]",
        "Label1.Font.Charset=SYMBOL_CHARSET",
    });
    auto& panel = f.get<TPanel>("Panel1");
    // Both the hex value and the colour name clRed end up as 0x0000FF, shown as red in the
    // widget's palette.
    EXPECT_EQ(panel.color(), 0x0000FF);
    EXPECT_EQ(panel.widget()->palette().color(QPalette::Window), QColor(Qt::red));
    auto& label = f.get<TLabel>("Label1");
    EXPECT_EQ(label.caption(), "quoted text");
    EXPECT_EQ(label.font().style, fsBold);
    EXPECT_TRUE(label.widget()->font().bold());
    // Only the lowercase \n splits, so "a\nb\Nc" yields "a" and "b\Nc".
    EXPECT_EQ(f.get<TMemo>("Memo1").lines.lines(), (std::vector<std::string>{"a", "b\\Nc"}));
    // crHourGlass comes from the cursor names as -11 and shows as Qt's wait cursor.
    EXPECT_EQ(panel.cursor(), -11);
    EXPECT_EQ(panel.widget()->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(panel.width(), 200);   // not an integer, a colour, a cursor or a charset: unchanged
    EXPECT_EQ(panel.height(), 100);
    EXPECT_EQ(panel.left(), 0);  // only decimal with an optional "-"
    EXPECT_EQ(panel.top(), 0);
    EXPECT_EQ(label.font().color, 0x0000FF);
    EXPECT_EQ(panel.tag(), -12);
    EXPECT_FALSE(panel.visible());
    EXPECT_EQ(panel.anchors(), akLeft | akBottom);
    EXPECT_EQ(label.font().charset, 2);
}

TEST(PropertyMapper, AnErrorStopsTheScriptWithItsLine) {
    MapperForm f;
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // Each message holds the zero-based index of the failing line and its path; the first case
    // fails on its third line, so "never" is not applied.
    const Case cases[] = {
        {{"Label1.Caption=one", "Label1.Tag=5", "Label1.Align=alMiddle", "Label1.Caption=never"},
         "Scriptfehler in Zeile 2\r\nLabel1.Align"},
        {{"NoSuch.Caption=x"}, "Scriptfehler in Zeile 0\r\nNoSuch.Caption"},
        {{"Label1.NoProperty=x"}, "Scriptfehler in Zeile 0\r\nLabel1.NoProperty"},
        {{"Label1.Visible=maybe"}, "Scriptfehler in Zeile 0\r\nLabel1.Visible"},
        {{"; skipped", "Label1.Font.Style=[fsHeavy]"}, "Scriptfehler in Zeile 1\r\nLabel1.Font.Style"},
        {{"just a value"}, "Scriptfehler in Zeile 0\r\n"},
        {{"Label1.FocusControl=Memo1"}, "Scriptfehler in Zeile 0\r\nLabel1.FocusControl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runError(*f.mapper, c.lines), c.message);
    }
    // the lines before the bad one were applied, none after it
    EXPECT_EQ(f.get<TLabel>("Label1").caption(), "one");
    EXPECT_EQ(f.get<TLabel>("Label1").tag(), 5);
}

TEST(PropertyMapper, PathsFollowComponentReferences) {
    MapperForm f;
    auto& label = f.get<TLabel>("Label1");
    auto& memo = f.get<TMemo>("Memo1");
    label.focusControl.set(&memo);
    // FocusControl is a reference property, so the path goes through it to the memo, and the label
    // itself is not touched.
    f.mapper->setScript({"Label1.FocusControl.Tag=7", "Label1.FocusControl.Lines=one\\ntwo"});
    EXPECT_EQ(memo.tag(), 7);
    EXPECT_EQ(memo.lines.lines(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(label.tag(), 0);

    label.focusControl.set(nullptr);
    EXPECT_EQ(runError(*f.mapper, {"Label1.FocusControl.Tag=8"}), "Scriptfehler in Zeile 0\r\nLabel1.FocusControl.Tag");
    EXPECT_EQ(memo.tag(), 7);
}

TEST(PropertyMapper, NameSuffixGoesBeforeTheFirstDot) {
    MapperForm f;
    auto* other = new TLabel(&f.form.form());
    other->setName("Label1_R");
    // The suffix goes into the component name, so "Label1.Caption" addresses Label1_R.
    f.mapper->SetNameSuffix("_R");
    f.mapper->setScript({"Label1.Caption=right"});
    EXPECT_EQ(other->caption(), "right");
    EXPECT_EQ(f.get<TLabel>("Label1").caption(), "Gain");
}

TEST(PropertyMapper, LoadScriptKeepsFileOrder) {
    vel::testing::TempInstallation inst;
    MapperForm f;
    // Only the Frontend_Map section is read, in file order, and LoadScript does not run it;
    // Execute is called separately.
    auto ini = inst.writeFile("Ini/Vel_KX5.ini",
                              "[Product_Information]\r\nName=KX5\r\n"
                              "[Frontend_Map]\r\nPanel1.Width=300\r\nLabel1.Caption=Level\r\n"
                              "Memo1.Lines=x\\ny\r\nPanel1.Color=clRed\r\n");
    f.mapper->setIniFileName(ini.string());
    f.mapper->LoadScript("Frontend_Map");
    EXPECT_EQ(f.mapper->script().lines(), (std::vector<std::string>{"Panel1.Width=300", "Label1.Caption=Level",
                                                                     "Memo1.Lines=x\\ny", "Panel1.Color=clRed"}));
    f.mapper->Execute();
    EXPECT_EQ(f.get<TPanel>("Panel1").width(), 300);
    // The \n in the loaded line splits the memo text into two lines.
    EXPECT_EQ(f.get<TMemo>("Memo1").lines.count(), 2u);

    f.mapper->setIniFileName((inst.path() / "Ini" / "missing.ini").string());
    f.mapper->LoadScript("Frontend_Map");
    // A missing file clears the lines loaded before.
    EXPECT_TRUE(f.mapper->script().lines().empty());

    // the mapper's own published properties stream like any component's
    f.mapper->script().setLines({"Panel1.Height=50"});
    std::string text = writeLayout(*f.mapper, stream::Format::Text);
    // The mapper streams under its own name and class, with its script as Script.Strings.
    EXPECT_NE(text.find("object Scripterx: TVel_Mapper"), std::string::npos);
    EXPECT_NE(text.find("Script.Strings = ("), std::string::npos);
}

TEST(PropertyMapper, FloatsTakeAPointWhateverTheLocale) {
    MapperForm f;
    VEL_CLASS(TFloatProbe, Component).prop("Gain", [](TFloatProbe& p) { return p.gain; }, [](TFloatProbe& p, double v) { p.gain = v; });
    auto* probe = new TFloatProbe(&f.form.form());
    probe->setName("Probe1");
    // LC_NUMERIC is saved so it can be restored when the test ends.
    std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // a decimal comma locale where one is installed; the C locale otherwise
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) std::setlocale(LC_NUMERIC, "de_DE.utf8");
    f.mapper->setScript({"Probe1.Gain=-2.25"});
    EXPECT_EQ(probe->gain, -2.25);
    // A decimal comma is refused even under a comma locale; the first line is applied before the
    // second fails.
    EXPECT_EQ(runError(*f.mapper, {"Probe1.Gain=1.5", "Probe1.Gain=3,5"}), "Scriptfehler in Zeile 1\r\nProbe1.Gain");
    EXPECT_EQ(probe->gain, 1.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
}
