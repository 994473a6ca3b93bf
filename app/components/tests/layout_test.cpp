// Layouts end to end: text stream -> components on an offscreen form -> stream.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "vel/components/testing/test_form.h"

using namespace vel::components;
using vel::components::testing::TestForm;

namespace {

// Upper-case hex, two digits per byte, high nibble first: byte 0x1F becomes "1F". Binary property
// data is written this way between braces in the text layouts below.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Little-endian four-byte encoding, lowest byte first: 0x00000102 gives the bytes 02 01 00 00. It
// supplies the length fields of the graphic payloads.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// Picture.Data of a 2x2 red bitmap: class name, size, BMP file.
std::string pictureData() {
    // Makes sure the QApplication exists, so this works even when called before any TestForm.
    vel::components::testing::ensureApplication();
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    std::string b(bmp.constData(), static_cast<size_t>(bmp.size()));
    // The result is a one-byte length (7, the length of "TBitmap"), the class name, the BMP size
    // as le32, then the BMP file. A 2x2 red picture thus travels as raw bytes inside Picture.Data.
    return std::string("\x07TBitmap") + le32(static_cast<uint32_t>(b.size())) + b;
}

// A CRLF text layout with a client-aligned root panel, a button wired to ButtonClick, a two-page
// control, a picture and a top-aligned panel. Foo.Bar matches no property, and Label1's
// FocusControl names Edit1, which appears later in the stream.
std::string workspace() {
    return "object WorkSpacePanel: TPanel\r\n"
           "  Left = 0\r\n  Top = 0\r\n  Width = 600\r\n  Height = 400\r\n"
           "  Align = alClient\r\n"
           "  BevelOuter = bvNone\r\n"
           "  Foo.Bar = 42\r\n"
           "  object Label1: TLabel\r\n"
           "    Left = 8\r\n    Top = 8\r\n    Width = 60\r\n    Height = 13\r\n"
           "    Tag = 1001\r\n    Caption = 'Gain'#13#10'dB'\r\n    FocusControl = Edit1\r\n"
           "  end\r\n"
           "  object Label2: TLabel\r\n"
           "    Left = 500\r\n    Top = 8\r\n    Width = 60\r\n    Height = 13\r\n"
           "    Anchors = [akTop, akRight]\r\n    Tag = 1002\r\n    Caption = 'Right'\r\n"
           "  end\r\n"
           "  object Edit1: TEdit\r\n"
           "    Left = 80\r\n    Top = 8\r\n    Width = 200\r\n    Height = 21\r\n"
           "    Anchors = [akLeft, akTop, akRight]\r\n    Text = 'abc'\r\n"
           "  end\r\n"
           "  object Button1: TButton\r\n"
           "    Left = 500\r\n    Top = 360\r\n    Width = 75\r\n    Height = 25\r\n"
           "    Anchors = [akRight, akBottom]\r\n    Caption = 'OK'\r\n    OnClick = ButtonClick\r\n"
           "  end\r\n"
           "  object RadioGroup1: TRadioGroup\r\n"
           "    Left = 8\r\n    Top = 40\r\n    Width = 120\r\n    Height = 80\r\n"
           "    Caption = 'Side'\r\n    ItemIndex = 1\r\n"
           "    Items.Strings = (\r\n      'Left'\r\n      'Right')\r\n"
           "  end\r\n"
           "  object PageControl1: TPageControl\r\n"
           "    Left = 140\r\n    Top = 40\r\n    Width = 300\r\n    Height = 200\r\n"
           "    ActivePage = TabSheet2\r\n"
           "    object TabSheet1: TTabSheet\r\n      Caption = 'One'\r\n"
           "      object CheckBox1: TCheckBox\r\n        Left = 8\r\n        Top = 8\r\n"
           "        Width = 97\r\n        Height = 17\r\n        Caption = 'First'\r\n        Checked = True\r\n"
           "      end\r\n"
           "    end\r\n"
           "    object TabSheet2: TTabSheet\r\n      Caption = 'Two'\r\n"
           "      object CheckBox2: TCheckBox\r\n        Left = 8\r\n        Top = 8\r\n"
           "        Width = 97\r\n        Height = 17\r\n        Caption = 'Second'\r\n"
           "      end\r\n"
           "    end\r\n"
           "  end\r\n"
           "  object Image1: TImage\r\n"
           "    Left = 460\r\n    Top = 40\r\n    Width = 32\r\n    Height = 32\r\n"
           "    Picture.Data = {\r\n      " + hex(pictureData()) + "}\r\n"
           "  end\r\n"
           "  object TopPanel: TPanel\r\n"
           "    Left = 0\r\n    Top = 0\r\n    Width = 600\r\n    Height = 30\r\n    Align = alTop\r\n"
           "    Color = clRed\r\n    Font.Height = -13\r\n    Font.Name = 'Tahoma'\r\n    Font.Style = [fsBold]\r\n"
           "    ParentFont = False\r\n"
           "  end\r\n"
           "end\r\n";
}

// Looks the name up among the form's owned components and casts to T. A missing name or other
// class adds a non-fatal failure and returns null.
template <typename T>
T* find(TestForm& f, const char* name) {
    auto* c = dynamic_cast<T*>(f.form().findComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Logs its property writes and its Loaded() call, with the loading state and the reference.
class TLoadProbe : public TLabel {
    VEL_OBJECT(TLoadProbe)
public:
    using TLabel::TLabel;
    // One log shared by all probes for the whole process; it survives between tests, so each user
    // clears it before loading.
    static std::vector<std::string>& log() {
        static std::vector<std::string> entries;
        return entries;
    }
    int32_t first = 0, second = 0;
    // Entries read like "B.Second=2 loading": component name, property, value, and a suffix while
    // the component is still in its loading state.
    void note(const char* prop, int32_t v) {
        log().push_back(name() + "." + prop + "=" + std::to_string(v) + (loading() ? " loading" : ""));
    }
    // Logs before calling the base class, so the entry shows the state on entry; " ref" means
    // FocusControl was already resolved when Loaded() started.
    void loaded() override {
        log().push_back(name() + " loaded" + (loading() ? " loading" : "") + (focusControl.get() ? " ref" : ""));
        TLabel::loaded();
    }
};

// Names of the owned components in the owner's order; tests compare it to check creation order and
// that a failed load leaves nothing behind.
std::vector<std::string> names(const Component& owner) {
    std::vector<std::string> out;
    for (Component* c : owner.components()) out.push_back(c->name());
    return out;
}

}  // namespace

// Owned components come in stream order, depth first, all owned by the form, while parents and Qt
// widget parents follow the nesting.
TEST(Layout, LoadsIntoTheOwnersComponentsWithTheRightParents) {
    TestForm f(640, 480);
    Component* root = loadLayoutText(f.form(), &f.form(), workspace());
    EXPECT_EQ(names(f.form()),
              (std::vector<std::string>{"WorkSpacePanel", "Label1", "Label2", "Edit1", "Button1", "RadioGroup1", "PageControl1",
                                        "TabSheet1", "CheckBox1", "TabSheet2", "CheckBox2", "Image1", "TopPanel"}));
    auto* panel = find<TPanel>(f, "WorkSpacePanel");
    EXPECT_EQ(root, panel);
    EXPECT_EQ(panel->parent(), &f.form());
    EXPECT_EQ(find<TLabel>(f, "Label1")->parent(), panel);
    auto* pages = find<TPageControl>(f, "PageControl1");
    auto* sheet1 = find<TTabSheet>(f, "TabSheet1");
    auto* check1 = find<TCheckBox>(f, "CheckBox1");
    EXPECT_EQ(sheet1->parent(), pages);
    EXPECT_EQ(check1->parent(), sheet1);
    EXPECT_EQ(check1->widget()->parentWidget(), sheet1->widget());
    EXPECT_EQ(pages->pages().size(), 2u);
    EXPECT_EQ(pages->activePage.get(), find<TTabSheet>(f, "TabSheet2"));
    EXPECT_EQ(static_cast<QTabWidget*>(pages->widget())->currentWidget(), find<TTabSheet>(f, "TabSheet2")->widget());
    EXPECT_EQ(static_cast<QTabWidget*>(pages->widget())->tabText(0).toStdString(), "One");
    EXPECT_TRUE(check1->checked());
    EXPECT_FALSE(find<TCheckBox>(f, "CheckBox2")->checked());

    // values reached the widgets
    auto* label1 = find<TLabel>(f, "Label1");
    EXPECT_EQ(label1->tag(), 1001);
    // #13#10 in the stream inserts CR LF between the two quoted parts of the stored caption.
    EXPECT_EQ(label1->caption(), "Gain\r\ndB");
    EXPECT_EQ(static_cast<QLabel*>(label1->widget())->text().toStdString(), "Gain\ndB");  // one line break on screen
    auto* radio = find<TRadioGroup>(f, "RadioGroup1");
    EXPECT_EQ(radio->items.lines(), (std::vector<std::string>{"Left", "Right"}));
    EXPECT_EQ(radio->itemIndex(), 1);
    EXPECT_EQ(radio->buttonCount(), 2);
    EXPECT_TRUE(find<TImage>(f, "Image1")->hasImage());
    auto* top = find<TPanel>(f, "TopPanel");
    EXPECT_EQ(top->font().height, -13);
    EXPECT_EQ(top->widget()->font().family().toStdString(), "Liberation Sans");
    EXPECT_EQ(top->widget()->font().pixelSize(), 13);
    EXPECT_TRUE(top->widget()->font().bold());
    EXPECT_EQ(top->widget()->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(find<TEdit>(f, "Edit1")->text(), "abc");
    // Foo.Bar names no property of TPanel; instead of failing the load it is kept by name on the
    // object that carried it, and the save test finds it written back.
    ASSERT_EQ(panel->unknownProperties().size(), 1u);
    EXPECT_EQ(panel->unknownProperties()[0].name, "Foo.Bar");
}

// Anchors keep fixed distances to the anchored sides: growing the form by 160x120 moves Label2
// from 500 to 660, widens Edit1 from 200 to 360, and moves Button1 to (660, 480).
TEST(Layout, GeometryFollowsAlignAndAnchorsAfterAResize) {
    TestForm f(640, 480);
    loadLayoutText(f.form(), &f.form(), workspace());
    auto* panel = find<TPanel>(f, "WorkSpacePanel");
    // The 600x400 root is alClient, so it already fills the form's 640x480 before any resize.
    EXPECT_EQ(panel->bounds(), QRect(0, 0, 640, 480));
    EXPECT_EQ(find<TPanel>(f, "TopPanel")->bounds(), QRect(0, 0, 640, 30));

    f.form().setBounds(0, 0, 800, 600);
    EXPECT_EQ(panel->bounds(), QRect(0, 0, 800, 600));
    EXPECT_EQ(panel->widget()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(find<TPanel>(f, "TopPanel")->bounds(), QRect(0, 0, 800, 30));
    EXPECT_EQ(find<TLabel>(f, "Label1")->bounds(), QRect(8, 8, 60, 13));          // left, top
    EXPECT_EQ(find<TLabel>(f, "Label2")->bounds(), QRect(660, 8, 60, 13));        // top, right
    EXPECT_EQ(find<TEdit>(f, "Edit1")->bounds(), QRect(80, 8, 360, 21));          // stretched
    EXPECT_EQ(find<TButton>(f, "Button1")->bounds(), QRect(660, 480, 75, 25));    // right, bottom
    EXPECT_EQ(find<TButton>(f, "Button1")->widget()->geometry(), QRect(660, 480, 75, 25));

    // back to the first size: everything returns
    f.form().setBounds(0, 0, 640, 480);
    // Shrinking back restores the streamed positions and sizes exactly, so anchoring does not
    // drift across resizes.
    EXPECT_EQ(find<TButton>(f, "Button1")->bounds(), QRect(500, 360, 75, 25));
    EXPECT_EQ(find<TEdit>(f, "Edit1")->bounds(), QRect(80, 8, 200, 21));

    // a hidden aligned control gives its room back
    find<TPanel>(f, "TopPanel")->setVisible(false);
    auto* bottom = new TPanel(&f.form());
    bottom->setHeight(40);
    bottom->setParent(panel);
    bottom->setAlign(alBottom);
    // With TopPanel hidden the bottom panel keeps its height of 40 at 480 - 40 = 440 and spans the
    // full 640 width.
    EXPECT_EQ(bottom->bounds(), QRect(0, 440, 640, 40));
}

TEST(Layout, ReferencesResolveAndClearWhenTheTargetIsFreed) {
    TestForm f;
    loadLayoutText(f.form(), &f.form(), workspace());
    auto* label1 = find<TLabel>(f, "Label1");
    EXPECT_EQ(label1->focusControl.get(), find<TEdit>(f, "Edit1"));
    // Deleting Edit1 clears Label1's reference, so writing the layout afterwards leaves
    // FocusControl out altogether.
    delete find<TEdit>(f, "Edit1");
    EXPECT_EQ(label1->focusControl.get(), nullptr);
    EXPECT_EQ(writeLayout(*find<TPanel>(f, "WorkSpacePanel"), stream::Format::Text).find("FocusControl"), std::string::npos);

    // an unresolved reference keeps its name for saving
    auto* label = dynamic_cast<TLabel*>(loadLayoutText(f.form(), nullptr,
                                                       "object Label9: TLabel\n  FocusControl = Missing1\nend\n"));
    // Missing1 matches no component, so the reference stays empty without failing the load.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->focusControl.get(), nullptr);
    EXPECT_NE(writeLayout(*label, stream::Format::Text).find("FocusControl = Missing1"), std::string::npos);
}

TEST(Layout, EventsReachTheOwnersMethodsOrTheResolver) {
    TestForm f;
    loadLayoutText(f.form(), &f.form(), workspace());
    auto* button = find<TButton>(f, "Button1");
    // Clicking the Qt button fires OnClick; ButtonClick is a published method of the owning form,
    // which counts the call and records the sender's name.
    static_cast<QPushButton*>(button->widget())->click();
    EXPECT_EQ(f.form().clicks, 1);
    EXPECT_EQ(f.form().lastSender, "Button1");

    // a handler the owner lacks goes to the resolver; without one nothing happens
    button->setEventHandler("OnClick", "ScriptOnly");
    std::string resolved;
    Component::setEventResolver([&](Component& sender, std::string_view handler, std::vector<Value>&) {
        resolved = sender.name() + ":" + std::string(handler);
        return true;
    });
    button->click();
    EXPECT_EQ(resolved, "Button1:ScriptOnly");
    Component::setEventResolver(nullptr);
    // With no resolver and no matching method fireEvent returns false, and the counter stays at 1
    // because ButtonClick is no longer the handler.
    EXPECT_FALSE(button->fireEvent("OnClick"));
    EXPECT_EQ(f.form().clicks, 1);
}

// For each format: load the text, write, free, reload from the written bytes, write again; the
// second write must equal the first byte for byte.
TEST(Layout, SaveLoadSaveIsByteIdenticalInBothForms) {
    for (auto format : {stream::Format::Text, stream::Format::Binary}) {
        SCOPED_TRACE(format == stream::Format::Text ? "text" : "binary");
        TestForm f;
        Component* root = loadLayoutText(f.form(), &f.form(), workspace());
        std::string first = writeLayout(*root, format);
        // Deleting the root empties the form's owned components, as the next line checks, so the
        // reload reuses the same names.
        delete root;
        EXPECT_TRUE(f.form().components().empty());
        LoadedLayout again = loadLayout(f.form(), &f.form(), first);
        EXPECT_EQ(again.format, format);
        std::string second = writeLayout(*again.root, format);
        EXPECT_EQ(second, first);
        if (format == stream::Format::Text) {
            EXPECT_NE(first.find("Foo.Bar = 42"), std::string::npos);
            // unknown properties come after the known ones
            EXPECT_GT(first.find("Foo.Bar"), first.find("BevelOuter = bvNone"));
            EXPECT_NE(first.find("OnClick = ButtonClick"), std::string::npos);
            EXPECT_NE(first.find("Picture.Data = {"), std::string::npos);
            EXPECT_EQ(first.find("Enabled"), std::string::npos);  // defaults left out
        }
    }
}

// JPEG and BMP payloads become images; one with another class name stays undecoded but is kept
// whole and written back.
TEST(Layout, BmpAndJpegAreDecodedOtherGraphicsKeptRaw) {
    TestForm f;
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buf, "JPEG"));
    // \x0a is the length of "TJPEGImage" (10), in the same name, size, data layout as the bitmap.
    std::string jpegData = std::string("\x0aTJPEGImage") + le32(static_cast<uint32_t>(jpeg.size())) +
                           std::string(jpeg.constData(), static_cast<size_t>(jpeg.size()));
    // Length byte 9 and the class name TMetafile, then arbitrary bytes; no image is expected from
    // them, only their return on saving.
    std::string metafile = std::string("\x09TMetafile") + "\x01\x02\x03garbage";
    // a glyph is the bitmap without class name
    std::string glyph = pictureData().substr(8);
    Component* root = loadLayoutText(f.form(), &f.form(),
                                     "object Panel1: TPanel\n"
                                     "  object Jpeg1: TImage\n    Picture.Data = {" + hex(jpegData) + "}\n  end\n"
                                     "  object Meta1: TImage\n    Picture.Data = {" + hex(metafile) + "}\n  end\n"
                                     "  object BitBtn1: TBitBtn\n    Glyph.Data = {" + hex(glyph) + "}\n  end\n"
                                     "end\n");
    EXPECT_TRUE(find<TImage>(f, "Jpeg1")->hasImage());
    auto* meta = find<TImage>(f, "Meta1");
    EXPECT_FALSE(meta->hasImage());
    EXPECT_EQ(meta->picture.className, "TMetafile");
    EXPECT_FALSE(static_cast<QPushButton*>(find<TBitBtn>(f, "BitBtn1")->widget())->icon().isNull());
    std::string saved = writeLayout(*root, stream::Format::Text);
    // The first 64 hex digits, 32 bytes, of each payload must appear in the saved text.
    for (const auto& data : {jpegData, metafile, glyph}) EXPECT_NE(saved.find(hex(data).substr(0, 64)), std::string::npos);
    // the binary form carries them byte for byte
    std::string bin = writeLayout(*root, stream::Format::Binary);
    // Binary output holds each payload verbatim, class-name prefix included, so a plain substring
    // search finds it.
    EXPECT_NE(bin.find(metafile), std::string::npos);
    EXPECT_NE(bin.find(jpegData), std::string::npos);
}

// Each broken stream must throw LayoutError whose message names the object or property at fault,
// and leave the form's owned components and controls as before.
TEST(Layout, BrokenStreamsRaiseNamedErrorsAndLeaveTheOwnerAsItWas) {
    TestForm f;
    // A child already in the form, to test a clash with the owner's names; it is the form's only
    // control.
    auto* existing = new TPanel(&f.form());
    existing->setName("Existing");
    existing->setParent(&f.form());
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Every case comes after Panel1, Label1 and Edit1 were created, so a failure must undo objects
    // that already exist.
    auto wrap = [](const std::string& inner) {
        return "object Panel1: TPanel\n  Width = 100\n  object Label1: TLabel\n  end\n  object Edit1: TEdit\n  end\n" + inner + "end\n";
    };
    // LABEL1 clashing with Label1 shows names compare without case; FocusControl needs a
    // TWinControl.
    const Case cases[] = {
        {"unknown class", wrap("  object Thing1: TNoSuchControl\n  end\n"), "Thing1: Class TNoSuchControl not found"},
        {"duplicate name", wrap("  object LABEL1: TLabel\n  end\n"), "LABEL1: A component named LABEL1 already exists"},
        {"name taken in the owner", wrap("  object Existing: TLabel\n  end\n"), "A component named Existing already exists"},
        {"bad enumeration identifier", wrap("  object Label2: TLabel\n    Align = alMiddle\n  end\n"), "Label2.Align"},
        {"wrong reference class", wrap("  object Label2: TLabel\n    FocusControl = Label1\n  end\n"),
         "Label2.FocusControl: Label1 is a TLabel, not a TWinControl"},
        {"bad value type", wrap("  object Label2: TLabel\n    Caption = 12\n  end\n"), "Label2.Caption"},
        {"abstract class", wrap("  object C1: TCustomPanel\n  end\n"), "abstract"},
        {"inherited object", "inherited Panel1: TPanel\nend\n", "inherited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = names(f.form());
        try {
            loadLayoutText(f.form(), &f.form(), c.text);
            ADD_FAILURE() << "loaded";
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Same names in the same order and still one control: nothing from a failed load stays
        // behind.
        EXPECT_EQ(names(f.form()), before);
        EXPECT_EQ(f.form().controls().size(), 1u);
    }
    // codec errors keep their line
    try {
        loadLayoutText(f.form(), &f.form(), "object Panel1: TPanel\n  Width = 1\n  Height = =\nend\n");
        ADD_FAILURE();
    } catch (const stream::StreamError& e) {
        EXPECT_EQ(e.where(), 3u);
    }
}

TEST(Layout, ControlsPaintOffscreen) {
    TestForm f(200, 100);
    loadLayoutText(f.form(), &f.form(),
                   "object Panel1: TPanel\n  Left = 0\n  Top = 0\n  Width = 200\n  Height = 100\n"
                   "  Color = clWhite\n  BevelOuter = bvNone\n"
                   "  object Shape1: TShape\n    Left = 10\n    Top = 10\n    Width = 40\n    Height = 40\n"
                   "    Brush.Color = clRed\n    Pen.Color = clBlue\n    Shape = stCircle\n  end\n"
                   "  object Shape2: TShape\n    Left = 100\n    Top = 10\n    Width = 40\n    Height = 20\n"
                   "    Brush.Color = clLime\n    Pen.Style = psClear\n  end\n"
                   "  object Bevel1: TBevel\n    Left = 60\n    Top = 60\n    Width = 40\n    Height = 30\n  end\n"
                   "  object Image1: TImage\n    Left = 150\n    Top = 50\n    Width = 40\n    Height = 40\n"
                   "    Picture.Data = {" + hex(pictureData()) + "}\n  end\n"
                   "end\n");
    f.form().setVisible(true);
    QImage shot = f.form().widget()->grab().toImage();
    // Shape1 covers 10 to 49 both ways: (11, 11) is its box corner outside the circle, (30, 10)
    // the top edge.
    EXPECT_EQ(QColor(shot.pixel(30, 30)), QColor(Qt::red));     // inside the circle
    EXPECT_EQ(QColor(shot.pixel(11, 11)), QColor(Qt::white));   // outside it, the panel's colour
    EXPECT_EQ(QColor(shot.pixel(30, 10)), QColor(Qt::blue));    // its outline
    // Shape2 is the default rectangle; clLime is compared against Qt::green at its top-left
    // corner.
    EXPECT_EQ(QColor(shot.pixel(100, 10)), QColor(Qt::green));  // no pen: the brush to the edge
    EXPECT_EQ(QColor(shot.pixel(120, 35)), QColor(Qt::white));

    // Bevel1 covers 60 to 99 by 60 to 89; (60, 60) is its corner and (80, 75) its inside.
    EXPECT_NE(QColor(shot.pixel(60, 60)), QColor(Qt::white));   // the bevel's frame
    EXPECT_EQ(QColor(shot.pixel(80, 75)), QColor(Qt::white));   // inside it, the panel
    // The 2x2 bitmap covers 150-151 by 50-51 unstretched, since (170, 70) inside the image stays
    // white.
    EXPECT_EQ(QColor(shot.pixel(151, 51)), QColor(Qt::red));    // the 2x2 picture
    EXPECT_EQ(QColor(shot.pixel(170, 70)), QColor(Qt::white));  // beside it, the panel

    // Defaults of a shape, bevel and image stay out of the stream; their Color never fills
    // what they leave unpainted.
    auto* shape1 = find<TShape>(f, "Shape1");
    auto* bevel1 = find<TBevel>(f, "Bevel1");
    auto* image1 = find<TImage>(f, "Image1");
    for (TControl* c : {static_cast<TControl*>(shape1), static_cast<TControl*>(bevel1), static_cast<TControl*>(image1)})
        EXPECT_FALSE(c->parentColor()) << c->name();
    std::string text = writeLayout(*find<TPanel>(f, "Panel1"), stream::Format::Text);
    EXPECT_EQ(text.find("ParentColor"), std::string::npos) << text;
    // 0x00FF00 as a TColor; whatever colour it is, the unpainted points sampled below must still
    // show the panel's white.
    shape1->setColor(0x00FF00);
    bevel1->setColor(0x00FF00);
    image1->setColor(0x00FF00);
    shot = f.form().widget()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(11, 11)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(80, 75)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(170, 70)), QColor(Qt::white));
}

TEST(Layout, PropertiesApplyInStreamOrderThenReferencesThenLoadedInCreationOrder) {
    TestForm f;
    // Registers TLoadProbe with First before Second in its property table; each setter stores the
    // value and logs through note().
    VEL_CLASS(TLoadProbe, TLabel)
        .prop("First", [](TLoadProbe& p) { return p.first; }, [](TLoadProbe& p, int32_t v) { p.first = v; p.note("First", v); }, 0)
        .prop("Second", [](TLoadProbe& p) { return p.second; }, [](TLoadProbe& p, int32_t v) { p.second = v; p.note("Second", v); }, 0);
    TLoadProbe::log().clear();
    // B's stream lists Second before First and refers forward to Edit1, which is created after it.
    loadLayoutText(f.form(), &f.form(),
                   "object Panel1: TPanel\n"
                   "  object B: TLoadProbe\n    Second = 2\n    FocusControl = Edit1\n    First = 1\n  end\n"
                   "  object A: TLoadProbe\n    First = 3\n  end\n"
                   "  object Edit1: TEdit\n  end\n"
                   "end\n");
    // stream order, not table order; every write in the loading state; references in place
    // before the first Loaded(), which runs in creation order and ends the loading state
    EXPECT_EQ(TLoadProbe::log(), (std::vector<std::string>{"B.Second=2 loading", "B.First=1 loading", "A.First=3 loading",
                                                            "B loaded loading ref", "A loaded loading"}));
    // Loaded() still saw loading() true, so the loading state is cleared only after every Loaded()
    // call has run.
    for (const char* name : {"Panel1", "A", "B", "Edit1"}) EXPECT_FALSE(f.form().findComponent(name)->loading()) << name;

    // written back in table order, the base class's properties first
    std::string text = writeLayout(*f.form().findComponent("B"), stream::Format::Text);
    // FocusControl comes from the TLabel base and is written before the probe's own First and
    // Second, whatever order the stream used.
    size_t focus = text.find("FocusControl = Edit1"), first = text.find("First = 1"), second = text.find("Second = 2");
    ASSERT_NE(focus, std::string::npos) << text;
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(focus, first) << text;
    EXPECT_LT(first, second) << text;
}
