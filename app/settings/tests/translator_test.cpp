// The translator: language files, form translation and message boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "vel/components/testing/test_form.h"
#include "vel/settings/translator.h"
#include "vel/testing/temp_installation.h"
#include "user_config.h"

using namespace vel::settings;
using namespace vel::components;
using vel::components::testing::TestForm;

namespace {

// A local speed-button subclass with the class name the translator excludes, registered in the
// form test.
class TDSPAdvancedModeButton : public TSpeedButton {
    VEL_OBJECT(TDSPAdvancedModeButton)
public:
    using TSpeedButton::TSpeedButton;
};

// Of the twelve keys, only 1000, 1001, 1002, 01002, 2147483647 and 5101 become entries, six in
// all.
const char* kLangFile =
    "[Translation]\r\n"
    "1000=Verst\\nrkung\r\n"
    "1001=Line\\Nbreak\r\n"
    "1002=first\r\n"
    "01002=second\r\n"
    "12a=letters\r\n"
    "0=zero\r\n"
    "-5=negative\r\n"
    "+7=signed\r\n"
    "2147483648=too big\r\n"
    "2147483647=largest\r\n"
    "1003=XUNDEF\r\n"
    "5101=Fehler\r\n";

}  // namespace

TEST(Translator, LanguageFile) {
    vel::testing::TempInstallation inst;
    auto file = inst.writeFile("Ini/languages/de/Lang.ini", kLangFile);
    TTranslator t{TTranslator::Empty{}};
    t.Load(file);
    std::string text = "untouched";
    // GetText writes the text only on success; on failure the caller's string stays as it was.
    EXPECT_TRUE(t.GetText(1000, text));
    EXPECT_EQ(text, "Verst\r\nrkung");
    EXPECT_EQ(t.GetTextDef(1001, "x"), "Line\r\nbreak");
    EXPECT_EQ(t.GetTextDef(1002, "x"), "first");  // the first of duplicate ids wins
    EXPECT_EQ(t.GetTextDef(2147483647, "x"), "largest");
    // These ids come from rejected keys (0, -5, +7, 12a), from the XUNDEF value, or from nowhere.
    for (int32_t id : {0, -5, 7, 12, 1003, 4711}) {
        text = "untouched";
        EXPECT_FALSE(t.GetText(id, text)) << id;
        EXPECT_EQ(text, "untouched");
    }
    EXPECT_EQ(t.entries().size(), 6u);

    TTranslator missing{TTranslator::Empty{}};
    // Loading a missing file leaves no entries, and GetTextDef falls back to its argument.
    missing.Load(inst.path() / "Ini" / "nothing.ini");
    EXPECT_TRUE(missing.entries().empty());
    EXPECT_EQ(missing.GetTextDef(1000, "Gain"), "Gain");
}

TEST(Translator, CreatedFromVelIni) {
    vel::settings::testing::UserConfig user;
    vel::testing::TempInstallation inst;
    // The file's path differs in case from LangFile, yet it is found and loaded.
    inst.writeFile("Ini/Languages/DE/lang.ini", kLangFile);
    inst.writeFile("Vel.INI", "[Main]\r\nlang_path=de\r\nLangFile=languages\\de\\Lang.ini\r\n");
    TTranslator t;
    EXPECT_EQ(t.language(), "de");
    EXPECT_EQ(t.GetTextDef(1002, "x"), "first");

    // an empty LangFile names the folder Ini/, not a file
    inst.writeFile("Vel.INI", "[Main]\r\nlang_path=fr\r\nLangFile=\r\n");
    TTranslator none;
    EXPECT_EQ(none.language(), "fr");
    EXPECT_TRUE(none.entries().empty());
}

TEST(Translator, TranslateFormTranslatesWhatTheRulesName) {
    vel::testing::TempInstallation inst;
    std::string lang = "[Translation]\r\n";
    // Ids 1 to 100 map to "T1" .. "T100", so any translated text shows its tag.
    for (int id = 1; id <= 100; ++id) lang += std::to_string(id) + "=T" + std::to_string(id) + "\r\n";
    TTranslator t{TTranslator::Empty{}};
    t.Load(inst.writeFile("Ini/lang.ini", lang));

    TestForm f;
    VEL_CLASS(TDSPAdvancedModeButton, TSpeedButton);
    TForm& form = f.form();
    form.setTag(100);
    form.setCaption("Main");
    // Creates a component of the named class through the registry, with the given owner and tag,
    // and sets its caption to its name where it has one.
    auto add = [](const char* cls, Component* owner, const char* name, int32_t tag) {
        Component* c = ClassRegistry::instance().find(cls)->factory()(owner);
        c->setName(name);
        c->setTag(tag);
        if (auto* p = c->classInfo().findProperty("Caption")) p->set(*c, Value::of(std::string(name)));
        return c;
    };
    const std::pair<const char*, int32_t> firstLevel[] = {
        {"TLabel", 1},       {"TButton", 2},       {"TCheckBox", 3},   {"TMenuItem", 4},
        {"TRadioGroup", 5},  {"TRadioButton", 6},  {"TTabSheet", 7},   {"TStaticText", 8},
        {"TSpeedButton", 9}, {"TBitBtn", 10},      {"TGroupBox", 11},
    };
    // cls + 1 drops the leading T, so TLabel gives the name Label1.
    for (const auto& [cls, tag] : firstLevel) add(cls, &form, (std::string(cls + 1) + "1").c_str(), tag);
    auto* memo = static_cast<TMemo*>(add("TMemo", &form, "Memo1", 12));
    memo->lines.setText("memo text");
    auto* edit = static_cast<TEdit*>(add("TEdit", &form, "Edit1", 13));
    edit->setText("edit text");
    // a tagged panel: its own caption stays, what it owns is translated below the first level
    Component* panel = add("TPanel", &form, "Panel1", 20);
    add("TLabel", panel, "Label2", 21);
    auto* memo2 = static_cast<TMemo*>(add("TMemo", panel, "Memo2", 22));
    memo2->lines.setText("memo 2");
    add("TGroupBox", panel, "GroupBox2", 23);
    // a tag-0 panel owning a tagged frame (memo, group box, label), a label and the advanced-mode button
    Component* holder = add("TPanel", &form, "Holder", 0);
    Component* frame = add("TFrame", holder, "Frame1", 30);
    auto* memo3 = static_cast<TMemo*>(add("TMemo", frame, "Memo3", 31));
    memo3->lines.setText("memo 3");
    add("TGroupBox", frame, "GroupBox3", 32);
    add("TLabel", frame, "Label3", 33);
    add("TLabel", holder, "Label4", 41);
    add("TDSPAdvancedModeButton", holder, "AdvButton", 40);
    // a tagged frame on the first level is not a custom control: not entered
    Component* frame2 = add("TFrame", &form, "Frame2", 50);
    add("TLabel", frame2, "Label5", 51);

    t.TranslateForm(form);

    auto caption = [&](Component* owner, const char* name) {
        Component* c = owner->findComponent(name);
        return c->classInfo().findProperty("Caption")->get(*c).toString();
    };
    // The form has tag 100, so its caption is translated.
    EXPECT_EQ(form.caption(), "T100");
    for (const auto& [cls, tag] : firstLevel)
        EXPECT_EQ(caption(&form, (std::string(cls + 1) + "1").c_str()), "T" + std::to_string(tag)) << cls;
    // The first-level memo's lines are replaced as one text; the edit is not a listed kind and
    // keeps its text.
    EXPECT_EQ(memo->lines.text(), "T12\r\n");
    EXPECT_EQ(edit->text(), "edit text");
    // Panel1 is tagged but not a caption kind; as a custom control on the first level it is
    // entered, where labels translate but memos and group boxes do not.
    EXPECT_EQ(caption(&form, "Panel1"), "Panel1");
    EXPECT_EQ(caption(panel, "Label2"), "T21");
    EXPECT_EQ(memo2->lines.text(), "memo 2\r\n");
    EXPECT_EQ(caption(panel, "GroupBox2"), "GroupBox2");
    // Holder has tag 0, so it is entered with the deeper rules; there Frame1, a frame, is entered
    // too, and only its label changes.
    EXPECT_EQ(caption(frame, "Label3"), "T33");
    EXPECT_EQ(memo3->lines.text(), "memo 3\r\n");
    EXPECT_EQ(caption(frame, "GroupBox3"), "GroupBox3");
    // Label4 beside the frame is translated; the advanced-mode button is not.
    EXPECT_EQ(caption(holder, "Label4"), "T41");
    EXPECT_EQ(caption(holder, "AdvButton"), "AdvButton");
    EXPECT_EQ(caption(frame2, "Label5"), "Label5");
}

TEST(Translator, ShowMessageBoxKindsButtonsAndAnswers) {
    vel::testing::TempInstallation inst;
    TTranslator t{TTranslator::Empty{}};
    t.Load(inst.writeFile("Ini/lang.ini", "[Translation]\r\n5101=Fehler\r\n"));
    // The recorder installs itself, so every box in this test is recorded rather than shown.
    RecordingMessageBoxes boxes;
    struct Kind {
        int32_t kind;
        const char* caption;
        MessageIcon icon;
    };
    // Only 5101 is in the language file, so kind 1 gets "Fehler" and the others their English
    // fallback; kinds 4 and 9 get neither caption nor icon.
    const Kind kinds[] = {{0, "Warning", MessageIcon::Warning},
                          {1, "Fehler", MessageIcon::Error},
                          {2, "Information", MessageIcon::Information},
                          {3, "Confirmation", MessageIcon::Information},
                          {4, "", MessageIcon::None},
                          {9, "", MessageIcon::None}};
    for (const auto& k : kinds) {
        t.ShowMessageBox("text\r\nline", k.kind, mbOK);
        EXPECT_EQ(boxes.shown.back().caption, k.caption) << k.kind;
        EXPECT_EQ(boxes.shown.back().icon, k.icon) << k.kind;
        EXPECT_EQ(boxes.shown.back().text, "text\r\nline");
    }
    // Button sets must match a group exactly; anything else, including an empty set, gets a single
    // OK.
    const std::pair<uint32_t, ButtonGroup> groups[] = {
        {mbYes | mbNo, ButtonGroup::YesNo},
        {mbYes | mbNo | mbCancel, ButtonGroup::YesNoCancel},
        {mbAbort | mbRetry | mbIgnore, ButtonGroup::AbortRetryIgnore},
        {mbCancel | mbRetry, ButtonGroup::RetryCancel},
        {mbOK | mbCancel, ButtonGroup::OKCancel},
        {mbOK | mbAbort, ButtonGroup::OKCancel},
        {mbYes | mbCancel, ButtonGroup::OKCancel},
        {mbOK, ButtonGroup::OK},
        {mbYes, ButtonGroup::OK},
        {mbYes | mbNo | mbHelp, ButtonGroup::OK},
        {0, ButtonGroup::OK},
    };
    for (const auto& [set, group] : groups) {
        t.ShowMessageBox("q", 3, set);
        EXPECT_EQ(boxes.shown.back().buttons, group) << set;
    }
    // Answers 1 to 7 are passed through; 0, 8, -1 and 100 come back as 0.
    for (int32_t answer : {1, 2, 3, 4, 5, 6, 7}) {
        boxes.answer(answer);
        EXPECT_EQ(t.ShowMessageBox("q", 3, mbYes | mbNo), answer);
    }
    for (int32_t answer : {0, 8, -1, 100}) {
        boxes.answer(answer);
        EXPECT_EQ(t.ShowMessageBox("q", 3, mbYes | mbNo), 0) << answer;
    }
}

TEST(Translator, RealMessageBoxOffscreen) {
    // No recorder is installed here, so the Qt presenter opens a real modal box.
    vel::components::testing::ensureApplication();
    TTranslator t{TTranslator::Empty{}};
    QWidget topMost(nullptr, Qt::WindowStaysOnTopHint);
    topMost.show();
    bool seen = false;
    QTimer timer;
    // The timer polls every 10 ms for the modal box, checks it and clicks No, which ends the
    // blocking ShowMessageBox call.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = true;
        EXPECT_EQ(box->windowTitle().toStdString(), "Confirmation");
        // The CR LF in the request is shown as a single newline.
        EXPECT_EQ(box->text().toStdString(), "Switch\nnow?");
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->buttons().size(), 3);
        // While the box is open, the stay-on-top window has lost its flag; the flag is back after
        // the box closes.
        EXPECT_FALSE(topMost.windowFlags() & Qt::WindowStaysOnTopHint);
        box->button(QMessageBox::No)->click();
    });
    timer.start(10);
    EXPECT_EQ(t.ShowMessageBox("Switch\r\nnow?", 3, mbYes | mbNo | mbCancel), idNo);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(topMost.windowFlags() & Qt::WindowStaysOnTopHint);
}
