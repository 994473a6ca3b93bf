// One row per behaviour of the binding: input text, an action through the binding, and either
// the document text afterwards or the error it raises.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "vel/dsp_format/dsp_format.h"

namespace {

using namespace vel::dsp_format;
using namespace std::string_literals;
using Kind = DspFormatError::Kind;

// Each row is run by BehavesAsSpecified: it loads input, binds the root, runs action, then checks
// the error kind and the dump.
struct Row {
    const char* name;
    std::u16string input;
    std::function<void(const TXMLDSP_DeviceType&)> action;
    std::optional<Kind> error;  // raised by the action (or by loading)
    std::string after;          // document text after the action (also after an error)

    // Lets gtest print a failing row by its name instead of its raw bytes.
    friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

// Builds one memory whose parameters hold params p0 to p9 in order, so each item index matches its
// name digit until items are inserted or deleted.
std::u16string tenParams() {
    std::u16string s = u"<DSP_Device><memory number=\"0\"><parameters>";
    // char16_t(u'0' + i) stays a single digit because i runs from 0 to 9.
    for (int i = 0; i < 10; ++i) s += u"<param name=\"p" + std::u16string(1, char16_t(u'0' + i)) + u"\"/>";
    return s + u"</parameters></memory></DSP_Device>";
}

// Rows with empty input get a DSP_Device root created by binding, so their expected text grows
// from <DSP_Device/>.
const Row kRows[] = {
    {"no memories: root with its two attributes only", u"",
     [](const TXMLDSP_DeviceType& d) {
         // Both attributes are missing, so direction is appended first and library second, which
         // fixes their order in the expected text.
         d.Set_Direction(u"right");
         d.Set_Library_(u"Vel002.1.Vel_Standard_LibraryCfg.KX3");
         EXPECT_EQ(d.Count(), 0);
     },
     std::nullopt, R"(<DSP_Device direction="right" library="Vel002.1.Vel_Standard_LibraryCfg.KX3"/>)"},
    {"missing integer attribute raises and is created empty", u"<DSP_Device><memory><parameters><param name=\"a\"/></parameters></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { d.Get_Memory(0).Get_Parameters().Get_Param(0).Get_Value(); }, Kind::Conversion,
     R"(<DSP_Device><memory><parameters><param name="a" value=""/></parameters></memory></DSP_Device>)"},
    {"empty integer attribute raises", u"<DSP_Device><memory number=\"\"/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { d.Get_Memory(0).Get_Number(); }, Kind::Conversion,
     R"(<DSP_Device><memory number=""/></DSP_Device>)"},
    {"missing text attribute reads empty and is created", u"<DSP_Device library=\"x\"/>",
     [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Get_Direction(), u""); }, std::nullopt,
     R"(<DSP_Device library="x" direction=""/>)"},
    {"Get_Parameters appends after an existing sample_output",
     u"<DSP_Device><memory number=\"1\"><sample_output><graph level=\"50\"/></sample_output></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         // No parameters child exists, so Get_Parameters appends one after sample_output; the read
         // alone changes the document.
         EXPECT_EQ(d.Get_Memory(0).Get_Parameters().Count(), 0);
         // Get_Sample_output finds the existing sample_output first, so no second one is appended.
         EXPECT_EQ(d.Get_Memory(0).Get_Sample_output().Get_Graph(0).Get_Level(), 50);  // existing one, not a new one
     },
     std::nullopt,
     R"(<DSP_Device><memory number="1"><sample_output><graph level="50"/></sample_output><parameters/></memory></DSP_Device>)"},
    {"foreign children and comments are skipped and kept",
     u"<DSP_Device><memory number=\"0\"><parameters><param name=\"a\"/><!-- note --><extra/>"
     u"<param name=\"b\"/></parameters></memory><other/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         // <other/> is not a memory, so the root counts only one item.
         EXPECT_EQ(d.Count(), 1);
         auto ps = d.Get_Memory(0).Get_Parameters();
         // The comment and <extra/> between the params are not items, so b is item index 1.
         EXPECT_EQ(ps.Count(), 2);
         EXPECT_EQ(ps.Get_Param(1).Get_Name(), u"b");
     },
     std::nullopt,
     R"(<DSP_Device><memory number="0"><parameters><param name="a"/><!-- note --><extra/><param name="b"/></parameters></memory><other/></DSP_Device>)"},
    {"Insert(3) among ten items", tenParams(),
     [](const TXMLDSP_DeviceType& d) {
         auto ps = d.Get_Memory(0).Get_Parameters();
         // All ten children are items here, so child position 3 is also item index 3.
         ps.Insert(3).Set_Name(u"new");
         EXPECT_EQ(ps.Count(), 11);
         EXPECT_EQ(ps.Get_Param(3).Get_Name(), u"new");
         // The old item at index 3, p3, moves up to 4, and the last one, p9, moves up to 10.
         EXPECT_EQ(ps.Get_Param(4).Get_Name(), u"p3");
         EXPECT_EQ(ps.Get_Param(10).Get_Name(), u"p9");
     },
     std::nullopt,
     R"(<DSP_Device><memory number="0"><parameters><param name="p0"/><param name="p1"/><param name="p2"/><param name="new"/><param name="p3"/><param name="p4"/><param name="p5"/><param name="p6"/><param name="p7"/><param name="p8"/><param name="p9"/></parameters></memory></DSP_Device>)"},
    {"Insert counts foreign nodes and may append at the end",
     u"<DSP_Device><memory number=\"0\"><parameters><!--c--><param name=\"a\"/></parameters></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         auto ps = d.Get_Memory(0).Get_Parameters();
         // Position 1 counts the comment as child 0, so x goes before a and becomes item 0.
         ps.Insert(1).Set_Name(u"x");
         // After the first insert there are three children (comment, x, a), so position 3 equals
         // the child count and appends.
         ps.Insert(3).Set_Name(u"end");
         EXPECT_EQ(ps.Get_Param(0).Get_Name(), u"x");
         EXPECT_EQ(ps.Get_Param(2).Get_Name(), u"end");
     },
     std::nullopt,
     R"(<DSP_Device><memory number="0"><parameters><!--c--><param name="x"/><param name="a"/><param name="end"/></parameters></memory></DSP_Device>)"},
    {"Insert past the end raises", u"<DSP_Device><memory/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { d.Insert(2); }, Kind::Index, R"(<DSP_Device><memory/></DSP_Device>)"},
    {"negative Insert raises", u"<DSP_Device/>", [](const TXMLDSP_DeviceType& d) { d.Insert(-1); }, Kind::Index,
     R"(<DSP_Device/>)"},
    {"item index equal to the count raises", u"<DSP_Device><memory/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { d.Get_Memory(1); }, Kind::Index, R"(<DSP_Device><memory/></DSP_Device>)"},
    {"negative item index raises", u"<DSP_Device><memory/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { d.Get_Memory(-1); }, Kind::Index, R"(<DSP_Device><memory/></DSP_Device>)"},
    {"minus five is written as -5 and reads back", u"",
     [](const TXMLDSP_DeviceType& d) {
         // Add appends a memory with no attributes; Set_Number then adds number.
         auto m = d.Add();
         // -5 is written by std::to_chars as "-5", and parseInt32 accepts the leading minus.
         m.Set_Number(-5);
         EXPECT_EQ(m.Get_Number(), -5);
     },
     std::nullopt, R"(<DSP_Device><memory number="-5"/></DSP_Device>)"},
    {"setters replace a value in place", u"<DSP_Device direction=\"left\" library=\"a\"/>",
     [](const TXMLDSP_DeviceType& d) { d.Set_Direction(u"right"); }, std::nullopt,
     R"(<DSP_Device direction="right" library="a"/>)"},
    {"another root element cannot be bound", u"<Device/>", [](const TXMLDSP_DeviceType&) {}, Kind::Root, ""},
    {"a namespaced root cannot be bound", u"<DSP_Device xmlns=\"urn:x\"/>", [](const TXMLDSP_DeviceType&) {},
     Kind::Root, ""},
    {"a prefixed root cannot be bound", u"<a:DSP_Device xmlns:a=\"urn:x\"/>", [](const TXMLDSP_DeviceType&) {},
     Kind::Root, ""},
    {"text that is not XML", u"not xml", [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"unclosed element", u"<DSP_Device><memory></DSP_Device>", [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"two document elements", u"<DSP_Device/><DSP_Device/>", [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"text after the document element", u"<DSP_Device/>tail", [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"a NUL after the document element: the cut-off dump is refused",
     u"<DSP_Device><memory number=\"1\"/></DSP_Device>\0<memory number=\"2\"/>garbage"s,
     [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"a NUL inside an attribute value", u"<DSP_Device direction=\"ri\0ght\"/>"s, [](const TXMLDSP_DeviceType&) {},
     Kind::Parse, ""},
    {"a reference to U+0000 in an attribute value", u"<DSP_Device direction=\"ri&#0;ght\"/>",
     [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"a hexadecimal reference to U+0000 in text", u"<DSP_Device><memory>a&#x000;b</memory></DSP_Device>",
     [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"a reference to a surrogate", u"<DSP_Device direction=\"&#xD800;\"/>", [](const TXMLDSP_DeviceType&) {},
     Kind::Parse, ""},
    {"a reference past U+10FFFF", u"<DSP_Device><memory>&#1114112;</memory></DSP_Device>",
     [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"a comment holding a double hyphen", u"<DSP_Device><!-- a -- b --></DSP_Device>", [](const TXMLDSP_DeviceType&) {},
     Kind::Parse, ""},
    {"a comment ending in a hyphen", u"<!-- a ---><DSP_Device/>", [](const TXMLDSP_DeviceType&) {}, Kind::Parse, ""},
    {"a reference to U+0000 in a comment is only text", u"<DSP_Device><!-- &#0; --><memory number=\"1\"/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Count(), 1); }, std::nullopt,
     R"(<DSP_Device><!-- &#0; --><memory number="1"/></DSP_Device>)"},
    {"other character references are read", u"<DSP_Device direction=\"r&#10;&#x41;&#1;\"/>",
     [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Get_Direction(), u"r\nA\x01"); }, std::nullopt,
     R"(<DSP_Device direction="r&#10;A&#01;"/>)"},
    {"a text setter given a NUL raises and stores nothing", u"<DSP_Device direction=\"left\"/>",
     [](const TXMLDSP_DeviceType& d) { d.Set_Direction(u"ri\0ght"s); }, Kind::Text,
     R"(<DSP_Device direction="left"/>)"},
    {"a text setter given a lone high surrogate raises", u"<DSP_Device><memory><parameters><param/></parameters></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { d.Get_Memory(0).Get_Parameters().Get_Param(0).Set_Name(u"a\xD800" u"b"); },
     Kind::Text, R"(<DSP_Device><memory><parameters><param/></parameters></memory></DSP_Device>)"},
    {"a text setter given a lone low surrogate at the end raises", u"<DSP_Device/>",
     [](const TXMLDSP_DeviceType& d) { d.Add().Get_Sample_output().Add().Add().Set_Level(u"x\xDC00"); }, Kind::Text,
     R"(<DSP_Device><memory><sample_output><graph><output/></graph></sample_output></memory></DSP_Device>)"},
    {"a surrogate pair is stored and read back", u"<DSP_Device/>",
     [](const TXMLDSP_DeviceType& d) {
         // U+1F600 is a surrogate pair in UTF-16. requireXmlText lets the pair through, and it is
         // stored as the four UTF-8 bytes in the expected text.
         d.Set_Library_(u"\U0001F600");
         EXPECT_EQ(d.Get_Library_(), u"\U0001F600");
     },
     std::nullopt, "<DSP_Device library=\"\xF0\x9F\x98\x80\"/>"},
    {"items of another namespace are skipped and kept",
     u"<DSP_Device><memory number=\"1\"/><memory xmlns=\"urn:x\" number=\"2\"/><memory number=\"3\"/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         // The middle memory declares xmlns="urn:x", so InNoNamespace rejects it and only numbers
         // 1 and 3 count.
         EXPECT_EQ(d.Count(), 2);
         // Index 1 skips the namespaced element and lands on number 3.
         EXPECT_EQ(d.Get_Memory(1).Get_Number(), 3);
         // Two items make index 2 out of range, even though three memory elements exist.
         EXPECT_THROW(d.Get_Memory(2), DspFormatError);
     },
     std::nullopt,
     R"(<DSP_Device><memory number="1"/><memory xmlns="urn:x" number="2"/><memory number="3"/></DSP_Device>)"},
    {"a single child of another namespace is not the child",
     u"<DSP_Device><memory number=\"1\"><parameters xmlns=\"urn:x\"><param name=\"a\"/></parameters></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Get_Memory(0).Get_Parameters().Count(), 0); }, std::nullopt,
     R"(<DSP_Device><memory number="1"><parameters xmlns="urn:x"><param name="a"/></parameters><parameters/></memory></DSP_Device>)"},
    {"Clear removes the items only",
     u"<DSP_Device><memory number=\"0\"><parameters><param name=\"a\"/><!--c--><extra/><param name=\"b\"/></parameters></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         // Only the param items are removed; the comment and <extra/> stay, as the expected text
         // shows.
         auto ps = d.Get_Memory(0).Get_Parameters();
         ps.Clear();
         EXPECT_EQ(ps.Count(), 0);
     },
     std::nullopt, R"(<DSP_Device><memory number="0"><parameters><!--c--><extra/></parameters></memory></DSP_Device>)"},
    {"Delete removes the item of that index", tenParams(),
     [](const TXMLDSP_DeviceType& d) {
         auto ps = d.Get_Memory(0).Get_Parameters();
         // Each Delete renumbers the rest. Removing p0 shifts p1 to p9 down to 0 to 8, so
         // Delete(8) removes p9, and Delete(3) then removes p4.
         ps.Delete(0);
         ps.Delete(8);
         ps.Delete(3);
         EXPECT_EQ(ps.Count(), 7);
         EXPECT_EQ(ps.Get_Param(3).Get_Name(), u"p5");
     },
     std::nullopt,
     R"(<DSP_Device><memory number="0"><parameters><param name="p1"/><param name="p2"/><param name="p3"/><param name="p5"/><param name="p6"/><param name="p7"/><param name="p8"/></parameters></memory></DSP_Device>)"},
    {"Delete outside the items raises", u"<DSP_Device><memory/><other/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) { d.Delete(1); }, Kind::Index, R"(<DSP_Device><memory/><other/></DSP_Device>)"},
    {"Remove gives the index the item had, -1 for a node that is no item of it",
     u"<DSP_Device><memory number=\"0\"/><memory number=\"1\"><parameters><param/></parameters></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         TXMLMemoryType second = d.Get_Memory(1);
         TXMLParamType param = second.Get_Parameters().Get_Param(0);
         // The param is a grandchild and never an item of the root, so Remove finds no match and
         // changes nothing.
         EXPECT_EQ(d.Remove(param), -1);
         // The second memory is item index 1, so Remove reports 1 and detaches it.
         EXPECT_EQ(d.Remove(second), 1);
         // Once detached, the handle matches no item of the root, so a second Remove gives -1.
         EXPECT_EQ(d.Remove(second), -1);
         EXPECT_EQ(d.Count(), 1);
     },
     std::nullopt, R"(<DSP_Device><memory number="0"/></DSP_Device>)"},
    {"blanks only give an empty root", u"  \r\n\t ", [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Count(), 0); },
     std::nullopt, "<DSP_Device/>"},
    {"a declaration and a comment only give an empty root",
     u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- nothing -->",
     [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Count(), 0); }, std::nullopt, "<!-- nothing --><DSP_Device/>"},
};

// A parameterised fixture: each kRows entry becomes one test instance.
class EdgeCases : public testing::TestWithParam<Row> {};

TEST_P(EdgeCases, BehavesAsSpecified) {
    const Row& row = GetParam();
    // doc is kept outside the try so its dump can still be compared after the action throws.
    std::optional<TXMLDocument> doc;
    try {
        doc = TXMLDocument::fromXml(row.input);
        // Binding can throw too, with Root for a wrong or namespaced root, before any action runs.
        TXMLDSP_DeviceType root = GetDSP_Device(*doc);
        row.action(root);
        // Reached only when nothing threw, so a row that expects an error fails here.
        EXPECT_FALSE(row.error) << "no error raised";
    } catch (const DspFormatError& e) {
        ASSERT_TRUE(row.error) << "unexpected: " << e.what();
        EXPECT_EQ(e.kind(), *row.error) << e.what();
        // Only Parse errors carry an offset; every other kind must report a negative one.
        EXPECT_EQ(e.offset() >= 0, e.kind() == Kind::Parse) << e.what();
    }
    // After a Parse error doc stays unset, and for Root errors the dump is not checked, so the
    // after text of both kinds is empty.
    if (doc && !(row.error && (*row.error == Kind::Root || *row.error == Kind::Parse))) {
        EXPECT_EQ(doc->xmlUtf8(), row.after);
    }
}

// Test names are the row names with every non-alphanumeric character turned into '_', since gtest
// accepts only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(DspFormat, EdgeCases, testing::ValuesIn(kRows), [](const auto& info) {
    std::string n;
    for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

TEST(DspFormat, UtfEightTextWithANulOrAByteOfNoCharacterIsRefusedAtItsOffset) {
    struct Case {
        std::string text;
        std::ptrdiff_t offset;
    };
    // Offsets are byte positions. In the first text the NUL follows the 45 bytes of the element.
    // In the second, 0xC3 0xA4 at 23 and 24 form a valid pair, so the stray 0xB5 at 25 is
    // reported. In the third, firstBadUtf8 takes 0xED at 23 as the lead of a three-byte sequence
    // that isValidUtf8 refuses, so 23 is reported.
    const Case cases[] = {
        {"<DSP_Device><memory number=\"1\"/></DSP_Device>\0<memory/>"s, 45},
        {"<DSP_Device direction=\"\xC3\xA4\xB5\"/>", 25},
        {"<DSP_Device direction=\"\xED\xA0\x80\"/>", 23},
    };
    for (const Case& c : cases) {
        try {
            TXMLDocument::fromXmlUtf8(c.text);
            // Reached only if loading did not throw.
            ADD_FAILURE() << "loaded: " << c.text;
        } catch (const DspFormatError& e) {
            EXPECT_EQ(e.kind(), Kind::Parse);
            EXPECT_EQ(e.offset(), c.offset) << c.text;
        }
    }
    // The same valid pair without the stray byte loads and reads back through xml() as U+00E4.
    EXPECT_EQ(TXMLDocument::fromXmlUtf8("<DSP_Device direction=\"\xC3\xA4\"/>").xml(), u"<DSP_Device direction=\"\u00E4\"/>");
}

TEST(DspFormat, EmptyDocumentSerialisesToNothing) {
    EXPECT_EQ(TXMLDocument().xml(), u"");
    // A comment alone parses to a document without an element, and xmlUtf8 returns "" whenever
    // there is no element, even though the comment is kept.
    EXPECT_EQ(TXMLDocument::fromXml(u"<!-- only -->").xml(), u"");
}

TEST(DspFormat, HandlesKeepTheirDocumentAlive) {
    // The root handle goes out of scope when the lambda returns, but param still shares ownership
    // of the document, so the tree outlives the root handle.
    TXMLParamType param = [] {
        TXMLDSP_DeviceType root = NewDSP_Device();
        // Add, Get_Parameters and Add again create the memory, the parameters and the param in the
        // new document.
        return root.Add().Get_Parameters().Add();
    }();
    param.Set_Name(u"Gain");
    param.Set_Value(3);
    EXPECT_EQ(param.Get_Value(), 3);
    // OwnerDocument wraps the same shared document, so its dump shows everything written through
    // param.
    EXPECT_EQ(param.OwnerDocument().xmlUtf8(),
              R"(<DSP_Device><memory><parameters><param name="Gain" value="3"/></parameters></memory></DSP_Device>)");
}

}  // namespace
