// Reading packages from outside, writing them, and the soundness check.
#include <gtest/gtest.h>

#include <functional>

#include "test_packages.h"
#include "vel/docx/document.h"
#include "vel/docx/validate.h"

namespace vel::docx {
namespace {

using test::templateParts;
using test::zip;

const std::string kOneBookmark =
    "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"Notes\"/><w:bookmarkEnd w:id=\"1\"/></w:p>";

TEST(DocxPackage, DamagedTemplatesGiveAnErrorNamingThem) {
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* why;
    };
    const Case cases[] = {
        {"not a zip", [] { return std::string("just text, not a package"); }, "cannot be read"},
        {"empty", [] { return std::string(); }, "[Content_Types].xml"},
        {"no content types",
         [] {
             auto p = templateParts(kOneBookmark);
             p.erase("[Content_Types].xml");
             return zip(p);
         },
         "[Content_Types].xml"},
        {"no main part",
         [] {
             auto p = templateParts(kOneBookmark);
             p.erase("word/document.xml");
             return zip(p);
         },
         "word/document.xml"},
        {"main part not XML",
         [] {
             auto p = templateParts(kOneBookmark);
             p["word/document.xml"] = "<w:document><w:body>";
             return zip(p);
         },
         "not well-formed"},
        {"missing relationship target",
         [] {
             auto p = templateParts(kOneBookmark);
             p["word/_rels/document.xml.rels"] =
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                 "Id=\"rId9\" Type=\"x\" Target=\"styles.xml\"/></Relationships>";
             return zip(p);
         },
         "styles.xml"},
        {"part outside the package",
         [] {
             auto p = templateParts(kOneBookmark);
             std::vector<std::pair<std::string, std::string>> entries(p.begin(), p.end());
             entries.emplace_back("word/../../evil.xml", "<x/>");
             return test::storedZip(entries);
         },
         "not allowed"},
        {"parts differing in case",
         [] {
             auto p = templateParts(kOneBookmark);
             std::vector<std::pair<std::string, std::string>> entries(p.begin(), p.end());
             entries.emplace_back("WORD/document.xml", "<x/>");
             return test::storedZip(entries);
         },
         "twice"},
        {"main part of another kind",
         [] {
             auto p = templateParts(kOneBookmark);
             p["[Content_Types].xml"] =
                 "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                 "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                 "ContentType=\"application/xml\"/></Types>";
             return zip(p);
         },
         "is not a document"},
        {"duplicate bookmark ids",
         [] {
             return zip(templateParts(kOneBookmark +
                                      "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"Other\"/><w:bookmarkEnd w:id=\"1\"/></w:p>"));
         },
         "bookmark id 1 occurs twice"},
        {"not a word-processing document",
         [] {
             auto p = templateParts(kOneBookmark);
             p["word/document.xml"] = "<sheet xmlns=\"urn:other\"/>";
             return zip(p);
         },
         "not a word-processing document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DocxDocument::fromTemplate(c.bytes(), "\"Report_x.dotx\"");
            ADD_FAILURE() << "accepted";
        } catch (const DocxError& e) {
            EXPECT_NE(std::string(e.what()).find("\"Report_x.dotx\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

TEST(DocxPackage, LimitsOnEntriesAndSizes) {
    PackageLimits small;
    small.maxEntries = 5;
    small.maxPartSize = 1000;
    small.maxTotalSize = 1500;
    auto parts = templateParts(kOneBookmark);
    EXPECT_NO_THROW(Package::read(zip(parts), "t", small));
    const auto refused = [&](std::map<std::string, std::string> p, const char* why) {
        try {
            Package::read(zip(p), "\"limits\"", small);
            ADD_FAILURE() << "accepted: " << why;
        } catch (const DocxError& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    };
    auto many = parts;
    for (int i = 0; i < 3; ++i) many["extra" + std::to_string(i) + ".xml"] = "<x/>";
    refused(many, "more than 5 entries");
    auto large = parts;
    large["big.bin"] = std::string(1001, 'x');  // compresses to little: the read size counts
    refused(large, "larger than 1000 bytes");
    auto total = parts;
    total["a.bin"] = std::string(900, 'a');
    total["b.bin"] = std::string(900, 'b');
    refused(total, "together");
    const PackageLimits defaults;
    EXPECT_EQ(defaults.maxEntries, 1000u);
    EXPECT_EQ(defaults.maxPartSize, 32u * 1024 * 1024);
    EXPECT_EQ(defaults.maxTotalSize, 128u * 1024 * 1024);
}

TEST(DocxPackage, TheCheckFindsEachKindOfDamageInADocument) {
    const auto good = templateParts(kOneBookmark, false);
    EXPECT_TRUE(validateDocxPackage(zip(good)).empty());
    struct Case {
        const char* name;
        std::function<void(std::map<std::string, std::string>&)> damage;
        const char* problem;
    };
    const Case cases[] = {
        {"template main part", [](auto& p) { p = templateParts(kOneBookmark, true); }, "is not a document"},
        {"part without content type", [](auto& p) { p["word/media/x.bin"] = "x"; }, "has no content type"},
        {"png without default",
         [](auto& p) {
             p["word/media/a.png"] = "png";
             p["[Content_Types].xml"].insert(p["[Content_Types].xml"].find("</Types>"),
                                             "<Override PartName=\"/word/media/a.png\" ContentType=\"image/png\"/>");
         },
         "png has no default"},
        {"drawing ids",
         [](auto& p) {
             p["word/document.xml"] = std::string("<w:document xmlns:w=\"") + test::kW +
                                      "\" xmlns:wp=\"wp\"><w:body><wp:docPr id=\"4\"/><wp:docPr id=\"4\"/></w:body></w:document>";
         },
         "drawing id 4 occurs twice"},
        {"XML part not well-formed", [](auto& p) { p["word/styles.xml"] = "<w:styles>"; }, "word/styles.xml"},
        {"relationships of no part",
         [](auto& p) {
             p["word/_rels/gone.xml.rels"] =
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
         },
         "belongs to no part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = good;
        c.damage(parts);
        const auto problems = validateDocxPackage(zip(parts));
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.front().find(c.problem), std::string::npos) << problems.front();
    }
}

TEST(DocxPackage, WritingIsRepeatableAndReadsBack) {
    Package p;
    p.put("word/document.xml", "<doc/>");
    p.put("[Content_Types].xml", "<Types/>");
    const std::string a = p.write();
    const std::string b = p.write();
    EXPECT_EQ(a, b);
    const Package back = Package::read(a, "back");
    ASSERT_EQ(back.parts().size(), 2u);
    EXPECT_EQ(back.parts()[0].name, "[Content_Types].xml") << "content types first";
    EXPECT_EQ(back.find("WORD/Document.xml")->bytes, "<doc/>");
}

TEST(DocxPackage, TargetsResolveAgainstTheSourceFolder) {
    EXPECT_EQ(resolveTarget("word/document.xml", "media/a.png"), "word/media/a.png");
    EXPECT_EQ(resolveTarget("word/document.xml", "../customXml/item.xml"), "customXml/item.xml");
    EXPECT_EQ(resolveTarget("", "word/document.xml"), "word/document.xml");
    EXPECT_EQ(resolveTarget("word/document.xml", "/docProps/core.xml"), "docProps/core.xml");
    EXPECT_EQ(resolveTarget("word/document.xml", "../../x"), std::nullopt);
    EXPECT_EQ(relationshipsPartOf("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(relationshipsPartOf(""), "_rels/.rels");
}

}  // namespace
}  // namespace vel::docx
