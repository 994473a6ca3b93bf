// Writing a description and reading it back: integers, escaping, characters outside ASCII, and
// the exact text of a small document.
#include <gtest/gtest.h>

#include <climits>

#include "vel/dsp_format/dsp_format.h"

namespace {

using namespace vel::dsp_format;

// One param element as written and expected back; an empty unit means the attribute is never set,
// not set to "".
struct ParamRow {
    std::u16string name;
    int32_t value;
    std::u16string asText;
    std::optional<std::u16string> unit;
};

// The 32-bit extremes, a negative value, a row without unit, and markup characters, quotes, CR LF
// and a tab that the writer must escape so attribute-value normalisation on reading does not turn
// the break or tab into spaces.
const std::vector<ParamRow> kMemory0 = {
    {u"Min", INT32_MIN, u"lowest", u"dB"},
    {u"Max", INT32_MAX, u"highest", u"dB"},
    {u"Minus", -5, u"-5", std::nullopt},
    {u"Specials", 0, u"& < > \" ' and\r\na break\tand a tab", u"\""},
};
// Latin-1 letters, the euro sign, CJK, and two characters outside the BMP that UTF-16 holds as
// surrogate pairs.
const std::vector<ParamRow> kMemory1 = {
    {u"Attack", 7, u"2 µs", u"µs"},
    {u"Angle", 1, u"90°", u"°"},
    {u"Label", 2, u"Lautstärke ä", u"€"},
    {u"CJK", 3, u"音量", u"音"},
    {u"NonBmp", 4, u"\U0001D11E", u"\U0001F600"},
};

// Adds one memory under root, one param per row under its parameters, and one graph with a single
// output point.
void writeMemory(const TXMLDSP_DeviceType& root, int32_t number, const std::vector<ParamRow>& rows) {
    TXMLMemoryType m = root.Add();
    m.Set_Number(number);
    for (const ParamRow& r : rows) {
        TXMLParamType p = m.Get_Parameters().Add();
        p.Set_Name(r.name);
        p.Set_Value(r.value);
        p.Set_As_Text(r.asText);
        if (r.unit) p.Set_Unit_(*r.unit);
    }
    TXMLGraphType g = m.Get_Sample_output().Add();
    // The graph level differs between the two memories, -10 for number 0 and 80 otherwise, so
    // expectMemory can tell them apart.
    g.Set_Level(number == 0 ? -10 : 80);
    TXMLOutputType o = g.Add();
    o.Set_Frequency(1000);
    o.Set_Level(u"95.13");
}

// index serves both as the position read and as the expected number attribute, which holds because
// the test writes memory 0 first and memory 1 second.
void expectMemory(const TXMLDSP_DeviceType& root, int32_t index, const std::vector<ParamRow>& rows) {
    // Every failure inside this scope also reports the memory index.
    SCOPED_TRACE(index);
    TXMLMemoryType m = root.Get_Memory(index);
    EXPECT_EQ(m.Get_Number(), index);
    TXMLParametersType ps = m.Get_Parameters();
    ASSERT_EQ(ps.Count(), static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        TXMLParamType p = ps.Get_Param(static_cast<int32_t>(i));
        EXPECT_EQ(p.Get_Name(), rows[i].name);
        EXPECT_EQ(p.Get_Value(), rows[i].value);
        EXPECT_EQ(p.Get_As_Text(), rows[i].asText);
        if (rows[i].unit) {
            EXPECT_EQ(p.Get_Unit_(), *rows[i].unit);
        } else {
            // For a row without unit the attribute must not exist after loading, while the getter
            // still answers "".
            EXPECT_FALSE(p.dom().attribute("unit")) << "an absent unit stays absent";
            EXPECT_EQ(p.Get_Unit_(), u"");
        }
    }
    TXMLGraphType g = m.Get_Sample_output().Get_Graph(0);
    EXPECT_EQ(g.Get_Level(), index == 0 ? -10 : 80);
    EXPECT_EQ(g.Get_Output(0).Get_Frequency(), 1000);
    EXPECT_EQ(g.Get_Output(0).Get_Level(), u"95.13");
}

TEST(DspFormatRoundTrip, TwoMemoriesComeBackValueForValue) {
    TXMLDSP_DeviceType out = NewDSP_Device();
    out.Set_Direction(u"left");
    out.Set_Library_(u"Vel003.Lumora");
    writeMemory(out, 0, kMemory0);
    writeMemory(out, 1, kMemory1);
    std::u16string text = out.OwnerDocument().xml();

    // Integers are written as plain decimal with a leading minus, INT32_MIN included as
    // "-2147483648".
    EXPECT_NE(text.find(u"value=\"-5\""), std::u16string::npos);
    EXPECT_NE(text.find(u"value=\"-2147483648\""), std::u16string::npos);
    EXPECT_NE(text.find(u"\U0001D11E"), std::u16string::npos) << "non-BMP text stays a surrogate pair";

    // The text is loaded straight from the u16string, with no byte encoding in between.
    TXMLDSP_DeviceType in = LoadDSP_Device(text);
    EXPECT_EQ(in.Get_Direction(), u"left");
    EXPECT_EQ(in.Get_Library_(), u"Vel003.Lumora");
    ASSERT_EQ(in.Count(), 2);
    expectMemory(in, 0, kMemory0);
    expectMemory(in, 1, kMemory1);
    // Reading created nothing that was absent except the unit attribute of "Minus", which reads as "".
    EXPECT_EQ(LoadDSP_Device(in.OwnerDocument().xml()).OwnerDocument().xml(), in.OwnerDocument().xml());
}

// The golden text has no declaration and no whitespace, writes attributes in the order they were
// set, and closes elements without children as empty tags.
TEST(DspFormatRoundTrip, GoldenTextOfAOneMemoryDocument) {
    TXMLDSP_DeviceType d = NewDSP_Device();
    d.Set_Direction(u"right");
    d.Set_Library_(u"Vel002.1.Vel_Standard_LibraryCfg.KX3");
    TXMLMemoryType m = d.Add();
    m.Set_Number(0);
    TXMLParamType p = m.Get_Parameters().Add();
    p.Set_Name(u"Gain");
    p.Set_Value(12);
    p.Set_As_Text(u"24 dB");
    p.Set_Unit_(u"dB");
    TXMLGraphType g = m.Get_Sample_output().Add();
    g.Set_Level(50);
    TXMLOutputType point = g.Add();
    point.Set_Frequency(250);
    point.Set_Level(u"61.5");

    EXPECT_EQ(d.OwnerDocument().xmlUtf8(),
              "<DSP_Device direction=\"right\" library=\"Vel002.1.Vel_Standard_LibraryCfg.KX3\">"
              "<memory number=\"0\">"
              "<parameters><param name=\"Gain\" value=\"12\" As_Text=\"24 dB\" unit=\"dB\"/></parameters>"
              "<sample_output><graph level=\"50\"><output frequency=\"250\" level=\"61.5\"/></graph></sample_output>"
              "</memory></DSP_Device>");
}

// Accepted: an optional sign, then decimal digits, leading zeros included, within int32;
// "2147483648" is one past INT32_MAX and fails, while "-2147483648" is exactly INT32_MIN and
// passes.
TEST(DspFormatRoundTrip, IntegerTextsAreStrictDecimalWithin32Bits) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},          {"-5", -5},           {"+7", 7},         {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"007", 7},  {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"12abc", std::nullopt}, {"", std::nullopt},
        {"-", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt},
        {"1.0", std::nullopt}, {"1e3", std::nullopt},
    };
    // Loading and Get_Memory succeed for every case; a bad number only surfaces when Get_Number is
    // called.
    for (const Case& c : cases) {
        std::u16string xml = u"<DSP_Device><memory number=\"";
        // The ASCII case text is widened byte by byte into the number attribute.
        for (const char* s = c.text; *s; ++s) xml += char16_t(*s);
        xml += u"\"/></DSP_Device>";
        TXMLMemoryType m = LoadDSP_Device(xml).Get_Memory(0);
        if (c.value) {
            EXPECT_EQ(m.Get_Number(), *c.value) << c.text;
        } else {
            try {
                m.Get_Number();
                // Reached only when Get_Number returned instead of throwing.
                ADD_FAILURE() << "accepted \"" << c.text << "\"";
            } catch (const DspFormatError& e) {
                // Any other exception type leaves this handler and fails the test as an uncaught
                // exception.
                EXPECT_EQ(e.kind(), DspFormatError::Kind::Conversion) << c.text;
            }
        }
    }
}

}  // namespace
