// Filling a template at its bookmarks: text, pictures, tables and the saved document.
#include <gtest/gtest.h>

#include "test_packages.h"
#include "vel/docx/document.h"
#include "vel/docx/validate.h"
#include "vel/docx/testing/docx_inspector.h"

namespace vel::docx {
namespace {

using test::templateParts;
using test::zip;
using testing::DocxInspector;

const std::string kBody =
    "<w:p><w:r><w:t>Name: </w:t></w:r><w:bookmarkStart w:id=\"3\" w:name=\"Surname\"/>"
    "<w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr><w:t>placeholder</w:t></w:r><w:r><w:t>more</w:t></w:r>"
    "<w:bookmarkEnd w:id=\"3\"/><w:r><w:t xml:space=\"preserve\"> after</w:t></w:r></w:p>"
    "<w:p><w:bookmarkStart w:id=\"4\" w:name=\"Company\"/><w:r><w:t>Our shop</w:t></w:r><w:bookmarkEnd w:id=\"4\"/></w:p>"
    "<w:p><w:bookmarkStart w:id=\"5\" w:name=\"GraphRight\"/><w:bookmarkEnd w:id=\"5\"/></w:p>"
    "<w:p><w:bookmarkStart w:id=\"6\" w:name=\"ParametersRight\"/><w:bookmarkEnd w:id=\"6\"/></w:p>"
    "<w:p><w:bookmarkStart w:id=\"7\" w:name=\"Split\"/><w:r><w:t>a</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>b</w:t></w:r><w:bookmarkEnd w:id=\"7\"/></w:p>";

DocxDocument fromBody(const std::string& body = kBody) { return DocxDocument::fromTemplate(zip(templateParts(body)), "\"test.dotx\""); }

TEST(DocxDocument, TextReplacesTheBookmarkContentInTheFirstRunsFormat) {
    DocxDocument doc = fromBody();
    EXPECT_EQ(doc.bookmarks(), (std::vector<std::string>{"Surname", "Company", "GraphRight", "ParametersRight", "Split"}));
    EXPECT_TRUE(doc.hasBookmark("Surname"));
    EXPECT_FALSE(doc.hasBookmark("surname")) << "names are exact";
    doc.setBookmarkText("Surname", "M\xC3\xBCller\r\nO'Brien <&> \"x\"\nthird\rfourth\tTab");
    DocxInspector out(doc.save());
    EXPECT_TRUE(out.valid()) << out.problems().front();
    EXPECT_EQ(out.bookmarkText("Surname"), "M\xC3\xBCller\nO'Brien <&> \"x\"\nthird\nfourth\tTab");
    EXPECT_EQ(out.bookmarkText("Company"), "Our shop") << "untouched";
    EXPECT_EQ(out.select("//w:bookmarkStart[@w:name='Surname']/following-sibling::w:r[1]/w:rPr/w:color/@w:val")
                  .first().attribute().value(), std::string("FF0000"));
    EXPECT_EQ(out.select("//w:bookmarkStart[@w:name='Surname']/following-sibling::w:r[1]/w:rPr/w:b").size(), 1u);
    EXPECT_EQ(out.select("//w:bookmarkStart[@w:name='Surname']/following-sibling::w:r[1]/w:br").size(), 3u);
    EXPECT_EQ(out.select("//w:t[.='placeholder']").size(), 0u);
    EXPECT_EQ(out.select("//w:t[.=' after']").size(), 1u) << "text after the bookmark stays";
    // Filled twice: the second text replaces the first.
    doc.setBookmarkText("Surname", "Meier");
    EXPECT_EQ(DocxInspector(doc.save()).bookmarkText("Surname"), "Meier");
}

TEST(DocxDocument, TextThatXmlCannotHoldIsCleaned) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {std::string("a\x01" "b\x1F" "c\x7F", 6), "abc\x7F"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE not a character", " not a character"},
        {std::string("nul\0inside", 10), "nulinside"},
        {"\xF0\x9F\x98\x80 kept", "\xF0\x9F\x98\x80 kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(xmlSafeText(c.in), c.out);
        DocxDocument doc = fromBody();
        doc.setBookmarkText("Surname", c.in);
        DocxInspector out(doc.save());
        EXPECT_TRUE(out.valid());
        EXPECT_EQ(out.bookmarkText("Surname"), c.out);
    }
}

TEST(DocxDocument, PicturesAreInlineWithTheirSizesInPoints) {
    DocxDocument doc = fromBody();
    doc.addPicture("GraphRight", "first png", 100, 100);
    doc.addPicture("GraphRight", "second png", 171.0, 100);
    DocxInspector out(doc.save());
    ASSERT_TRUE(out.valid()) << out.problems().front();
    const auto pictures = out.bookmarkPictures("GraphRight");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].cx, 1270000);
    EXPECT_EQ(pictures[0].cy, 1270000);
    EXPECT_EQ(pictures[0].png, "first png");
    EXPECT_EQ(pictures[1].cx, 2171700);
    EXPECT_EQ(pictures[1].cy, 1270000);
    EXPECT_EQ(pictures[1].png, "second png");
    EXPECT_EQ(out.contentType("word/media/velfit1.png"), "image/png");
    const auto ids = out.select("//wp:docPr/@id");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_STRNE(ids[0].attribute().value(), ids[1].attribute().value());
}

TEST(DocxDocument, ATableFollowsTheBookmarksParagraphWithSingleLines) {
    DocxDocument doc = fromBody();
    doc.addTable("ParametersRight", {{"Parameter", "Value", "Parameter", "Value"}, {"Gain", "12 dB", "Off"}});
    DocxInspector out(doc.save());
    ASSERT_TRUE(out.valid()) << out.problems().front();
    EXPECT_EQ(out.tableAfter("ParametersRight"),
              (std::vector<std::vector<std::string>>{{"Parameter", "Value", "Parameter", "Value"}, {"Gain", "12 dB", "Off", ""}}));
    EXPECT_EQ(out.tableBordersAfter("ParametersRight"),
              (std::vector<std::string>{"top=single", "left=single", "bottom=single", "right=single", "insideH=single",
                                        "insideV=single"}));
    EXPECT_EQ(out.select("//w:tbl/following-sibling::*[1][self::w:p]").size(), 1u) << "a paragraph after the table";
    EXPECT_EQ(out.bookmarkText("ParametersRight"), "") << "the bookmark stays";
}

TEST(DocxDocument, TheSavedPackageIsADocumentWithTheTemplatesOtherParts) {
    DocxDocument doc = fromBody();
    DocxInspector out(doc.save());
    EXPECT_TRUE(out.valid());
    EXPECT_EQ(out.contentType("word/document.xml"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    EXPECT_EQ(out.bookmarkNames(), (std::vector<std::string>{"Surname", "Company", "GraphRight", "ParametersRight", "Split"}));
}

TEST(DocxDocument, ABookmarkOverParagraphsIsRefusedClearly) {
    DocxDocument doc = fromBody();
    try {
        doc.setBookmarkText("Split", "x");
        ADD_FAILURE() << "accepted";
    } catch (const DocxError& e) {
        EXPECT_NE(std::string(e.what()).find("Split"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("\"test.dotx\""), std::string::npos);
    }
    EXPECT_THROW(doc.setBookmarkText("Missing", "x"), DocxError);
    EXPECT_THROW(doc.addTable("Missing", {}), DocxError);
}

TEST(DocxDocument, AMainPartInTheDefaultNamespaceGetsPrefixedAdditions) {
    auto parts = templateParts("");
    parts["word/document.xml"] = std::string("<document xmlns=\"") + test::kW +
                                 "\"><body><p><bookmarkStart id=\"1\" name=\"Notes\"/><bookmarkEnd id=\"1\"/></p></body></document>";
    DocxDocument doc = DocxDocument::fromTemplate(zip(parts), "\"plain.dotx\"");
    doc.setBookmarkText("Notes", "text");
    doc.addTable("Notes", {{"a"}});
    const std::string saved = doc.save();
    EXPECT_TRUE(validateDocxPackage(saved).empty());
    const Package p = Package::read(saved, "saved");
    const std::string& main = p.find("word/document.xml")->bytes;
    EXPECT_NE(main.find("xmlns:w=\""), std::string::npos);
    EXPECT_NE(main.find("<w:t xml:space=\"preserve\">text</w:t>"), std::string::npos) << main;
}

}  // namespace
}  // namespace vel::docx
