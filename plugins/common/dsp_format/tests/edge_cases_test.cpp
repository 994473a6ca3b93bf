// One row per behaviour of the binding: input text, an action through the binding, and either
// the document text afterwards or the error it raises.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "vel/dsp_format/dsp_format.h"

namespace {

using namespace vel::dsp_format;
using Kind = DspFormatError::Kind;

struct Row {
    const char* name;
    std::u16string input;
    std::function<void(const TXMLDSP_DeviceType&)> action;
    std::optional<Kind> error;  // raised by the action (or by loading)
    std::string after;          // document text after the action (also after an error)

    friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

std::u16string tenParams() {
    std::u16string s = u"<DSP_Device><memory number=\"0\"><parameters>";
    for (int i = 0; i < 10; ++i) s += u"<param name=\"p" + std::u16string(1, char16_t(u'0' + i)) + u"\"/>";
    return s + u"</parameters></memory></DSP_Device>";
}

const Row kRows[] = {
    {"no memories: root with its two attributes only", u"",
     [](const TXMLDSP_DeviceType& d) {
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
         EXPECT_EQ(d.Get_Memory(0).Get_Parameters().Count(), 0);
         EXPECT_EQ(d.Get_Memory(0).Get_Sample_output().Get_Graph(0).Get_Level(), 50);  // existing one, not a new one
     },
     std::nullopt,
     R"(<DSP_Device><memory number="1"><sample_output><graph level="50"/></sample_output><parameters/></memory></DSP_Device>)"},
    {"foreign children and comments are skipped and kept",
     u"<DSP_Device><memory number=\"0\"><parameters><param name=\"a\"/><!-- note --><extra/>"
     u"<param name=\"b\"/></parameters></memory><other/></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         EXPECT_EQ(d.Count(), 1);
         auto ps = d.Get_Memory(0).Get_Parameters();
         EXPECT_EQ(ps.Count(), 2);
         EXPECT_EQ(ps.Get_Param(1).Get_Name(), u"b");
     },
     std::nullopt,
     R"(<DSP_Device><memory number="0"><parameters><param name="a"/><!-- note --><extra/><param name="b"/></parameters></memory><other/></DSP_Device>)"},
    {"Insert(3) among ten items", tenParams(),
     [](const TXMLDSP_DeviceType& d) {
         auto ps = d.Get_Memory(0).Get_Parameters();
         ps.Insert(3).Set_Name(u"new");
         EXPECT_EQ(ps.Count(), 11);
         EXPECT_EQ(ps.Get_Param(3).Get_Name(), u"new");
         EXPECT_EQ(ps.Get_Param(4).Get_Name(), u"p3");
         EXPECT_EQ(ps.Get_Param(10).Get_Name(), u"p9");
     },
     std::nullopt,
     R"(<DSP_Device><memory number="0"><parameters><param name="p0"/><param name="p1"/><param name="p2"/><param name="new"/><param name="p3"/><param name="p4"/><param name="p5"/><param name="p6"/><param name="p7"/><param name="p8"/><param name="p9"/></parameters></memory></DSP_Device>)"},
    {"Insert counts foreign nodes and may append at the end",
     u"<DSP_Device><memory number=\"0\"><parameters><!--c--><param name=\"a\"/></parameters></memory></DSP_Device>",
     [](const TXMLDSP_DeviceType& d) {
         auto ps = d.Get_Memory(0).Get_Parameters();
         ps.Insert(1).Set_Name(u"x");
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
         auto m = d.Add();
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
    {"blanks only give an empty root", u"  \r\n\t ", [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Count(), 0); },
     std::nullopt, "<DSP_Device/>"},
    {"a declaration and a comment only give an empty root",
     u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- nothing -->",
     [](const TXMLDSP_DeviceType& d) { EXPECT_EQ(d.Count(), 0); }, std::nullopt, "<!-- nothing --><DSP_Device/>"},
};

class EdgeCases : public testing::TestWithParam<Row> {};

TEST_P(EdgeCases, BehavesAsSpecified) {
    const Row& row = GetParam();
    std::optional<TXMLDocument> doc;
    try {
        doc = TXMLDocument::fromXml(row.input);
        TXMLDSP_DeviceType root = GetDSP_Device(*doc);
        row.action(root);
        EXPECT_FALSE(row.error) << "no error raised";
    } catch (const DspFormatError& e) {
        ASSERT_TRUE(row.error) << "unexpected: " << e.what();
        EXPECT_EQ(e.kind(), *row.error) << e.what();
        EXPECT_EQ(e.offset() >= 0, e.kind() == Kind::Parse) << e.what();
    }
    if (doc && !(row.error && (*row.error == Kind::Root || *row.error == Kind::Parse))) {
        EXPECT_EQ(doc->xmlUtf8(), row.after);
    }
}

INSTANTIATE_TEST_SUITE_P(DspFormat, EdgeCases, testing::ValuesIn(kRows), [](const auto& info) {
    std::string n;
    for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

TEST(DspFormat, EmptyDocumentSerialisesToNothing) {
    EXPECT_EQ(TXMLDocument().xml(), u"");
    EXPECT_EQ(TXMLDocument::fromXml(u"<!-- only -->").xml(), u"");
}

TEST(DspFormat, HandlesKeepTheirDocumentAlive) {
    TXMLParamType param = [] {
        TXMLDSP_DeviceType root = NewDSP_Device();
        return root.Add().Get_Parameters().Add();
    }();
    param.Set_Name(u"Gain");
    param.Set_Value(3);
    EXPECT_EQ(param.Get_Value(), 3);
    EXPECT_EQ(param.OwnerDocument().xmlUtf8(),
              R"(<DSP_Device><memory><parameters><param name="Gain" value="3"/></parameters></memory></DSP_Device>)");
}

}  // namespace
