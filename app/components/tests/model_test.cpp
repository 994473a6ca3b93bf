// Class chains, the owner tree, references and the reflection tables.
#include <gtest/gtest.h>

#include "vel/components/testing/test_form.h"

using namespace vel::components;
using vel::components::testing::TestForm;

namespace {

class TMyCheck : public TCheckBox {
    VEL_OBJECT(TMyCheck)
public:
    using TCheckBox::TCheckBox;
    // Backs the Marked property registered in ClassChains; it starts false, so a loaded value of
    // True shows that the loader reached the new property.
    bool marked = false;
};

}  // namespace

TEST(ClassChains, MirrorThePlatform) {
    vel::components::testing::ensureApplication();
    auto& reg = ClassRegistry::instance();
    // One row per check: a class name, an ancestor name and whether isA should hold.
    struct Case {
        const char* cls;
        const char* ancestor;
        bool isA;
    };
    // The negative rows pin the exact shape of the chains: a TRadioGroup does not pass through
    // TGroupBox, and a TPageControl or TTabSheet skips TCustomControl. The row with "tcustompanel"
    // shows that isA matches ancestor names ignoring case.
    const Case cases[] = {
        {"TBitBtn", "TButton", true},          {"TBitBtn", "TButtonControl", true},
        {"TRadioGroup", "TCustomControl", true}, {"TRadioGroup", "TCustomRadioGroup", true},
        {"TRadioGroup", "TGroupBox", false},   {"TPageControl", "TCustomControl", false},
        {"TPageControl", "TWinControl", true}, {"TTabSheet", "TCustomControl", false},
        {"TTabSheet", "TWinControl", true},    {"TLabel", "TGraphicControl", true},
        {"TLabel", "TWinControl", false},      {"TSpeedButton", "TGraphicControl", true},
        {"TSpeedButton", "TWinControl", false}, {"TPanel", "tcustompanel", true},
        {"TMemo", "TCustomEdit", true},        {"TStaticText", "TWinControl", true},
        {"TForm", "TScrollingWinControl", true}, {"TPopupMenu", "TMenu", true},
        {"TScripter", "TComponent", true},     {"TComboBox", "TCustomListControl", true},
        {"TImage", "TControl", true},          {"TMenuItem", "TControl", false},
    };
    // ASSERT_NE ends the test at the first class that is not registered, so isA is never called on
    // null.
    for (const auto& c : cases) {
        const ClassInfo* info = reg.find(c.cls);
        ASSERT_NE(info, nullptr) << c.cls;
        EXPECT_EQ(info->isA(c.ancestor), c.isA) << c.cls << " isA " << c.ancestor;
    }
    // Each of these intermediate classes is registered but marked abstract, so none of them is in
    // the creatable list below.
    for (const char* abstract : {"TControl", "TWinControl", "TCustomPanel", "TCustomRadioGroup", "TCustomLabel"})
        EXPECT_TRUE(reg.find(abstract)->isAbstract()) << abstract;
    // the 18 platform classes, TTabSheet, menus and the store-only components can be created
    for (const char* name : {"TLabel", "TEdit", "TMemo", "TButton", "TCheckBox", "TRadioButton", "TListBox", "TComboBox",
                             "TGroupBox", "TPanel", "TRadioGroup", "TPageControl", "TBitBtn", "TSpeedButton", "TImage",
                             "TShape", "TBevel", "TStaticText", "TTabSheet", "TMenuItem", "TPopupMenu", "TScripter",
                             "TVBLang", "TForm", "TFrame"}) {
        const ClassInfo* info = reg.find(name);
        ASSERT_TRUE(info && !info->isAbstract()) << name;
        // The factory is called with no owner, and the test deletes the result itself, so this
        // only checks that each class builds and tears down.
        delete info->factory()(nullptr);
    }

    // a control registered later joins the chain and the loader
    VEL_CLASS(TMyCheck, TCheckBox).prop("Marked", [](TMyCheck& c) { return c.marked; }, [](TMyCheck& c, bool v) { c.marked = v; }, false);
    // A lowercase lookup still finds the class, so registry lookup ignores case.
    EXPECT_TRUE(reg.find("tmycheck")->isA("TCheckBox"));
    // isA follows the whole chain, through TCheckBox up to TWinControl.
    EXPECT_TRUE(reg.find("TMyCheck")->isA("TWinControl"));
    // A check box subclass that ClassChains registers after the built-in classes, to show that a
    // late class joins the ancestor chain and is created by the layout loader.
    TestForm f;
    // Caption and Checked come from the inherited tables and Marked from the new one. The form is
    // passed as both owner and parent.
    Component* c = loadLayoutText(f.form(), &f.form(),
                                  "object My1: TMyCheck\n Caption = 'x'\n Checked = True\n Marked = True\nend\n");
    auto* my = dynamic_cast<TMyCheck*>(c);
    ASSERT_NE(my, nullptr);
    EXPECT_TRUE(my->marked);
    EXPECT_TRUE(my->checked());
    EXPECT_EQ(my->parent(), &f.form());
    // Marked differs from its registered default of false, so the text writer emits it.
    EXPECT_NE(writeLayout(*my, stream::Format::Text).find("Marked = True"), std::string::npos);
}

// Names must be unique within one owner, ignoring case, and must not start with a digit or contain
// a dot.
TEST(OwnerTree, NamesAreUniqueIgnoringCase) {
    Component owner(nullptr);
    auto* a = new Component(&owner);
    a->setName("Slider1");
    auto* b = new Component(&owner);
    EXPECT_THROW(b->setName("SLIDER1"), std::invalid_argument);
    EXPECT_THROW(b->setName("1abc"), std::invalid_argument);
    EXPECT_THROW(b->setName("a.b"), std::invalid_argument);
    b->setName("Slider2");
    EXPECT_EQ(owner.findComponent("slider2"), b);
    // Checks the exact message of the duplicate-name error.
    try {
        b->setName("slider1");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "A component named slider1 already exists");
    }
    // the same name in another owner is fine
    Component other(nullptr);
    auto* c = new Component(&other);
    c->setName("Slider1");
    // c belongs to the other owner, so this owner still holds only a and b.
    EXPECT_EQ(owner.components().size(), 2u);
}

TEST(OwnerTree, FreeingAnOwnerFreesItsComponentsLastFirstAndClearsReferences) {
    vel::components::testing::ensureApplication();
    auto* owner = new Component(nullptr);
    std::vector<std::string> order;
    // A Probe logs its name in its destructor, so the log records the order in which the owner
    // frees its components.
    struct Probe : Component {
        Probe(Component* o, std::vector<std::string>& log) : Component(o), log_(log) {}
        ~Probe() override { log_.push_back(name()); }
        std::vector<std::string>& log_;
    };
    auto* p1 = new Probe(owner, order);
    p1->setName("First");
    auto* menu = new TPopupMenu(owner);
    menu->setName("PopupMenu1");
    auto* item = new TMenuItem(owner);
    menu->add(item);
    auto* p2 = new Probe(owner, order);
    p2->setName("Last");
    // a control elsewhere refers to the popup menu
    TestForm f;
    auto* panel = new TPanel(&f.form());
    panel->popupMenuRef().set(menu);
    // Only the two Probes log anything. "Last" before "First" shows that components are freed in
    // reverse order of creation, and the menu and its item go with them.
    delete owner;
    EXPECT_EQ(order, (std::vector<std::string>{"Last", "First"}));
    // The panel's owner is the form, so it outlives the menu. Its reference to the menu must be
    // cleared rather than left pointing at freed memory.
    EXPECT_EQ(panel->popupMenuRef().get(), nullptr);
}

TEST(OwnerTree, FreeingAPanelLeavesNoDanglingReference) {
    TestForm f;
    auto* root = loadLayoutText(f.form(), &f.form(),
                                "object WorkSpacePanel: TPanel\n"
                                "  Width = 300\n  Height = 200\n"
                                "  object GroupBox1: TGroupBox\n"
                                "    object Edit1: TEdit\n    end\n"
                                "  end\n"
                                "  object PopupMenu1: TPopupMenu\n"
                                "    object Item1: TMenuItem\n      Caption = 'One'\n    end\n"
                                "  end\n"
                                "end\n");
    // a control outside the workspace (as a slider outliving its value label) refers into it
    auto* outside = new TLabel(&f.form());
    outside->setName("ValueLabel");
    outside->setParent(&f.form());
    outside->focusControl.set(f.form().findComponent("Edit1"));
    auto* menu = dynamic_cast<TPopupMenu*>(f.form().findComponent("PopupMenu1"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->items().size(), 1u);
    // The menu was nested inside the panel's text, so its stream parent is the panel, even though
    // it is not a child control.
    EXPECT_EQ(menu->streamParent().get(), root);
    // Deleting the panel removes exactly three components: WorkSpacePanel, GroupBox1 and Edit1.
    // PopupMenu1 and Item1 stay on the form.
    size_t before = f.form().components().size();
    delete root;  // as clearing the workspace does
    EXPECT_EQ(outside->focusControl.get(), nullptr);
    EXPECT_EQ(f.form().findComponent("Edit1"), nullptr);
    EXPECT_EQ(f.form().findComponent("GroupBox1"), nullptr);
    EXPECT_EQ(f.form().components().size(), before - 3);
    // The menu survives, but its stream parent is cleared.
    EXPECT_EQ(menu->streamParent().get(), nullptr);
    // Only ValueLabel is still a child control of the form.
    EXPECT_EQ(f.form().controls().size(), 1u);
}

// Deleting the Qt widget directly, rather than the component, must still free the panel and its
// child label, remove them from the owner and clear references to them.
TEST(OwnerTree, AWidgetDeletedByQtTakesItsControlAlong) {
    TestForm f;
    auto* panel = new TPanel(&f.form());
    panel->setName("Panel1");
    panel->setParent(&f.form());
    auto* label = new TLabel(&f.form());
    label->setName("Label1");
    label->setParent(panel);
    ComponentRef ref;
    ref.set(label);
    delete panel->widget();
    EXPECT_EQ(f.form().findComponent("Panel1"), nullptr);
    EXPECT_EQ(f.form().findComponent("Label1"), nullptr);
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_TRUE(f.form().controls().empty());
}

TEST(Reflection, MethodDeclarationsParse) {
    MethodInfo m = MethodInfo::parse("procedure SetParameterValues(Parametername: string; const Value: Integer);");
    EXPECT_EQ(m.name, "SetParameterValues");
    EXPECT_FALSE(m.isFunction);
    ASSERT_EQ(m.params.size(), 2u);
    EXPECT_EQ(m.params[1].name, "Value");
    EXPECT_TRUE(m.params[1].isConst);
    EXPECT_EQ(m.params[1].type, "Integer");
    // "dbLevel, Frequency: Double" shares one type, so both parameters get Double.
    MethodInfo f = MethodInfo::parse("function GetFrequencyResponse(dbLevel, Frequency: Double): Double;");
    EXPECT_TRUE(f.isFunction);
    EXPECT_EQ(f.resultType, "Double");
    EXPECT_EQ(f.params.size(), 2u);
    EXPECT_EQ(f.params[0].type, "Double");
    MethodInfo v = MethodInfo::parse("function Count: Integer;");
    EXPECT_TRUE(v.params.empty());
    EXPECT_EQ(v.resultType, "Integer");
    MethodInfo r = MethodInfo::parse("procedure Swap(var A: Integer; var B: Integer);");
    EXPECT_TRUE(r.params[0].isVar && r.params[1].isVar);
    // A declaration must start with procedure or function.
    EXPECT_THROW(MethodInfo::parse("Count: Integer;"), std::invalid_argument);
    // A function without a result type is rejected.
    EXPECT_THROW(MethodInfo::parse("function Count;"), std::invalid_argument);
}

TEST(Reflection, TextConversionsOfTheTables) {
    vel::components::testing::ensureApplication();
    const ClassInfo* panel = ClassRegistry::instance().find("TPanel");
    const PropInfo* color = panel->findProperty("color");
    ASSERT_NE(color, nullptr);
    // Colour integers keep red in the low byte, so clRed reads as 0x0000FF and 0xFF0000 writes
    // back as clBlue.
    EXPECT_EQ(color->fromText("clRed").toInteger(), 0x0000FF);
    // A plain negative number is taken as the raw 32-bit value: -16777201 is 0xFF00000F as an
    // int32.
    EXPECT_EQ(color->fromText("-16777201").toInteger(), static_cast<int32_t>(0xFF00000F));
    EXPECT_EQ(color->toText(Value::of(int64_t{0xFF0000})), "clBlue");
    EXPECT_THROW(color->fromText("clNoSuchColour"), PropertyError);
    const PropInfo* align = panel->findProperty("Align");
    // Enum names are matched ignoring case.
    EXPECT_EQ(align->fromText("ALCLIENT").toInteger(), alClient);
    EXPECT_THROW(align->fromText("alMiddle"), PropertyError);
    const PropInfo* anchors = panel->findProperty("Anchors");
    // A set is written in brackets, and its names are OR'd together. "[]" gives 0.
    EXPECT_EQ(anchors->fromText("[akRight, akBottom]").toInteger(), akRight | akBottom);
    EXPECT_EQ(anchors->fromText("[]").toInteger(), 0);
    // Written sets have no spaces.
    EXPECT_EQ(anchors->toText(Value::of(int64_t{akLeft | akBottom})), "[akLeft,akBottom]");
    // A set without brackets is rejected.
    EXPECT_THROW(anchors->fromText("akLeft"), PropertyError);
    const PropInfo* visible = panel->findProperty("Visible");
    // Booleans accept lowercase "false", but not other words such as "no".
    EXPECT_FALSE(visible->fromText("false").toBool());
    EXPECT_THROW(visible->fromText("no"), PropertyError);
    // Cursor names map to negative integers.
    EXPECT_EQ(panel->findProperty("Cursor")->fromText("crHourGlass").toInteger(), -11);
}
