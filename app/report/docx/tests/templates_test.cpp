// The report templates installed with the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "vel/docx/document.h"
#include "vel/docx/validate.h"
#include "vel/docx/testing/docx_inspector.h"

namespace vel::docx {
namespace {

std::string readTemplate(const char* name) {
    std::ifstream in(std::string(VEL_REPORT_TEMPLATES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReportTemplates, BothCarryEveryBookmarkTheReportFills) {
    std::vector<std::string> expected = {"Company",         "Surname",         "FirstName",    "HealthInsurance",
                                         "BirthDate",       "SessionName1",    "SessionName2", "SessionDate1",
                                         "SessionDate2",    "DeviceTypeRight", "DeviceTypeLeft", "SerialNo1",
                                         "SerialNo2",       "GraphRight",      "GraphLeft",    "ParametersRight",
                                         "ParametersLeft",  "Notes"};
    std::sort(expected.begin(), expected.end());
    for (const char* name : {"VelFit2Report_en.dotx", "VelFit2Report_de.dotx"}) {
        SCOPED_TRACE(name);
        const std::string bytes = readTemplate(name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(validateDocxPackage(bytes, MainPart::DocumentOrTemplate).empty());
        EXPECT_FALSE(validateDocxPackage(bytes).empty()) << "a template, not a document";
        DocxDocument doc = DocxDocument::fromTemplate(bytes, name);
        std::vector<std::string> marks = doc.bookmarks();
        std::sort(marks.begin(), marks.end());
        EXPECT_EQ(marks, expected);
        // Every text bookmark lies within one paragraph; the graphs take pictures and the
        // parameter bookmarks tables.
        for (const std::string& m : marks) {
            if (m.starts_with("Parameters")) doc.addTable(m, {{"Parameter", "Value", "Parameter", "Value"}});
            else if (m.starts_with("Graph")) doc.addPicture(m, "png", 100, 100);
            else doc.setBookmarkText(m, m + " text");
        }
        testing::DocxInspector filled(doc.save());
        EXPECT_TRUE(filled.valid()) << filled.problems().front();
        EXPECT_EQ(filled.bookmarkText("Notes"), "Notes text");
    }
}

}  // namespace
}  // namespace vel::docx
