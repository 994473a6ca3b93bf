// Texts as they come back from storage: BOM, declaration, CR LF, comments, foreign elements,
// and DOCTYPEs whose entities must never be expanded or fetched.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "vel/dsp_format/dsp_format.h"

namespace {

using namespace vel::dsp_format;

// The text is a u16string starting with U+FEFF and using CR LF line ends; loading must pass over
// the byte order mark and the declaration while keeping the comment and the unknown vendor element
// in the tree.
TEST(DspFormatInput, PrettyPrintedTextWithBomDeclarationAndCrLf) {
    const std::u16string text =
        u"\uFEFF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        u"<DSP_Device direction=\"right\" library=\"Vel001.KX2\">\r\n"
        u"  <memory number=\"0\">\r\n"
        u"    <parameters>\r\n"
        u"      <param name=\"Gain\" value=\"3\" As_Text=\"6 dB\" unit=\"dB\"/>\r\n"
        u"      <!-- written by hand -->\r\n"
        u"      <vendor hint=\"x\"/>\r\n"
        u"      <param name=\"Lautst\u00E4rke\" value=\"1\" As_Text=\"\u00B5s\"/>\r\n"
        u"    </parameters>\r\n"
        u"  </memory>\r\n"
        u"</DSP_Device>\r\n";
    TXMLDSP_DeviceType d = LoadDSP_Device(text);
    EXPECT_EQ(d.Get_Direction(), u"right");
    ASSERT_EQ(d.Count(), 1);
    TXMLParametersType ps = d.Get_Memory(0).Get_Parameters();
    // Two and not four: the comment and the vendor element sit among the children but are not
    // counted, so Get_Param(1) is the second param element, "Lautstärke".
    ASSERT_EQ(ps.Count(), 2);
    EXPECT_EQ(ps.Get_Param(0).Get_Value(), 3);
    // The declared encoding is ignored: the text arrived decoded.
    EXPECT_EQ(ps.Get_Param(1).Get_Name(), u"Lautst\u00E4rke");
    EXPECT_EQ(ps.Get_Param(1).Get_As_Text(), u"\u00B5s");

    // Serialising drops the byte order mark, the declaration and the whitespace-only text between
    // elements, but writes the comment and the vendor element back where they stood.
    EXPECT_EQ(d.OwnerDocument().xml(),
              u"<DSP_Device direction=\"right\" library=\"Vel001.KX2\"><memory number=\"0\"><parameters>"
              u"<param name=\"Gain\" value=\"3\" As_Text=\"6 dB\" unit=\"dB\"/><!-- written by hand -->"
              u"<vendor hint=\"x\"/><param name=\"Lautst\u00E4rke\" value=\"1\" As_Text=\"\u00B5s\"/>"
              u"</parameters></memory></DSP_Device>");
}

TEST(DspFormatInput, DoctypeEntitiesAreNeitherExpandedNorFetched) {
    // mkdtemp replaces the six X characters in place and creates the folder, returning null on
    // failure.
    char folder[] = "/tmp/dsp_format_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string secretPath = std::string(folder) + "/secret.txt";
    // The temporary stream is closed at the end of this statement, so the file holds its content
    // before loading starts.
    std::ofstream(secretPath) << "SECRET-CONTENT";

    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE DSP_Device [\n"
                       "  <!ENTITY inner \"EXPANDED\">\n"
                       "  <!ENTITY outer SYSTEM \"file://" + secretPath + "\">\n"
                       "]>\n"
                       "<DSP_Device direction=\"&inner;\" library=\"&outer;\"><memory number=\"1\"/></DSP_Device>";
    // Each char becomes one UTF-16 unit, which is exact here because the whole text is ASCII.
    std::u16string wide(text.begin(), text.end());
    TXMLDSP_DeviceType d = LoadDSP_Device(wide);
    // Both references stay as literal text, so neither the internal value nor the file's content
    // reached the attributes.
    EXPECT_EQ(d.Get_Direction(), u"&inner;");
    EXPECT_EQ(d.Get_Library_(), u"&outer;");
    EXPECT_EQ(d.Get_Memory(0).Get_Number(), 1);
    std::string out = d.OwnerDocument().xmlUtf8();
    EXPECT_EQ(out.find("EXPANDED"), std::string::npos);
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    EXPECT_EQ(out.find("DOCTYPE"), std::string::npos);

    // EXPECT failures do not return, so the file and folder are removed even when a check above
    // failed.
    std::remove(secretPath.c_str());
    rmdir(folder);
}

}  // namespace
