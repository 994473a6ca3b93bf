// The report end to end: the fake plug-in's instruments, the fitting screen's controls, the
// seeded customer database and the installed templates make a .docx that is checked part by part.
#include <QImage>
#include <QLocale>
#include <cstdlib>
#include <fstream>

#include "report_fixture.h"
#include "vel/controls/dsp_tables.h"
#include "vel/docx/validate.h"
#include "vel/host/port.h"
#include "vel/paths.h"

namespace vel::report {
namespace {

namespace fs = std::filesystem;
using testing::ReportFixture;

class Report : public ReportFixture {};

// Formats a time the way the tests expect the SessionDate bookmarks: the system locale's long
// date, a space, then its short time.
QString longDate(const QDateTime& t) {
    return QLocale::system().toString(t.date(), QLocale::LongFormat) + " " + QLocale::system().toString(t.time(), QLocale::ShortFormat);
}

TEST_F(Report, TheBookmarksOfACustomerWithASessionOnBothSides) {
    connectSides(true, true);
    loadWorkspace();
    // The address is passed with "\r\n" and read back from the Company bookmark with "\n".
    const auto document = run(true, "Hearing Shop\r\nMain street 1");
    ASSERT_TRUE(document) << (errors.empty() ? "" : errors.front());
    // A successful run opens the new document exactly once.
    EXPECT_EQ(opened, std::vector<fs::path>{*document});
    const auto doc = inspect(*document);
    ASSERT_TRUE(doc.valid()) << doc.problems().front();
    const customerdb::TSessionInfo session = db.open()->LoadSession(db.seeded.muellerSessions[0]);
    const std::string date = longDate(session.Date).toStdString();
    struct Case {
        const char* bookmark;
        std::string text;
    };
    // Each bookmark with the text it must hold; right-side fields end in 1 or Right, and left ones
    // in 2 or Left.
    const Case cases[] = {
        {"Company", "Hearing Shop\nMain street 1"},
        {"Surname", "M\xC3\xBCller"},
        {"FirstName", "Anna"},
        {"HealthInsurance", "AOK \"Nord\""},
        {"BirthDate", QLocale::system().toString(QDate(1948, 7, 3), QLocale::ShortFormat).toStdString()},
        {"SessionName1", "Follow-up"},
        {"SessionName2", "Follow-up"},
        {"SessionDate1", date},
        {"SessionDate2", date},
        {"DeviceTypeRight", "Right model"},
        {"DeviceTypeLeft", "Left model"},
        {"SerialNo1", "R-0001"},
        {"SerialNo2", "L-0002"},
        {"Notes", "Tinnitus left;\nprefers 'soft' sound"},
    };
    for (const Case& c : cases) EXPECT_EQ(doc.bookmarkText(c.bookmark), c.text) << c.bookmark;
    EXPECT_EQ(doc.contentType("word/document.xml"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    EXPECT_TRUE(errors.empty());
    // The document lies in the documents folder under the customer's name.
    EXPECT_EQ(document->parent_path(), documents);
    // The file name starts with the customer's surname and first name, each followed by "_".
    EXPECT_EQ(document->filename().string().rfind("M\xC3\xBCller_Anna_", 0), 0u) << *document;
}

TEST_F(Report, TheSessionDateOnlyWithASessionAndCompanyOnlyWithTheBox) {
    connectSides(true, true);
    loadWorkspace();
    // With no session selected, the session name and date stay empty. An address is given but the
    // box is off, so Company stays empty too.
    database.SetSessionID(-1);
    const auto document = run(false, "ignored");
    ASSERT_TRUE(document);
    const auto doc = inspect(*document);
    EXPECT_EQ(doc.bookmarkText("Company"), "") << "as in the template";
    EXPECT_EQ(doc.bookmarkText("SessionName1"), "");
    // The date bookmark must not even get a text run after it.
    EXPECT_EQ(doc.select("//w:bookmarkStart[@w:name='SessionDate1']/following-sibling::w:r[1]/w:t").size(), 0u);
    EXPECT_EQ(doc.bookmarkText("Surname"), "M\xC3\xBCller");
}

TEST_F(Report, WithoutACustomerTheCustomerBookmarksKeepTheTemplate) {
    connectSides(true, false);
    loadWorkspace();
    // With no customer, the customer bookmarks stay empty while the session name is still filled.
    // The file name then starts with two underscores from the empty names.
    database.SetCustomerID(-1);
    const auto document = run();
    ASSERT_TRUE(document);
    const auto doc = inspect(*document);
    EXPECT_TRUE(doc.valid());
    for (const char* b : {"Surname", "FirstName", "HealthInsurance", "BirthDate", "Notes"}) EXPECT_EQ(doc.bookmarkText(b), "") << b;
    EXPECT_EQ(doc.bookmarkText("SessionName1"), "Follow-up");
    EXPECT_EQ(document->filename().string().rfind("__", 0), 0u) << "no names: " << *document;
}

TEST_F(Report, OnlyTheLeftSideTouchesOnlyTheLeftBookmarks) {
    // Only the left side is connected, so the right-side bookmarks, picture and table stay empty.
    connectSides(false, true);
    loadWorkspace();
    const auto document = run();
    ASSERT_TRUE(document) << (errors.empty() ? "" : errors.front());
    const auto doc = inspect(*document);
    EXPECT_EQ(doc.bookmarkText("SerialNo2"), "L-0002");
    EXPECT_EQ(doc.bookmarkText("DeviceTypeLeft"), "Left model");
    EXPECT_EQ(doc.bookmarkPictures("GraphLeft").size(), 2u);
    EXPECT_FALSE(doc.tableAfter("ParametersLeft").empty());
    for (const char* b : {"SerialNo1", "DeviceTypeRight"}) EXPECT_EQ(doc.bookmarkText(b), "") << b;
    EXPECT_TRUE(doc.bookmarkPictures("GraphRight").empty());
    EXPECT_TRUE(doc.tableAfter("ParametersRight").empty());
    // device0 is the right instrument here, and apart from InitDevice no call may go to it.
    for (const std::string& call : scenario->log)
        EXPECT_TRUE(call.rfind("device0.", 0) != 0 || call.rfind("device0.InitDevice", 0) == 0)
            << "the right device is asked: " << call;
}

TEST_F(Report, PicturesHaveTheirSizesAndTheDiagramsLieSideBySide) {
    connectSides(true, true);
    loadWorkspace();
    const auto document = run();
    ASSERT_TRUE(document);
    const auto doc = inspect(*document);
    for (const char* graph : {"GraphRight", "GraphLeft"}) {
        SCOPED_TRACE(graph);
        const auto pictures = doc.bookmarkPictures(graph);
        ASSERT_EQ(pictures.size(), 2u);
        // Picture extents are checked as multiples of 12700: the audiogram is square, and the
        // diagram picture is wider than it is high.
        EXPECT_EQ(pictures[0].cx, 100 * 12700);
        EXPECT_EQ(pictures[0].cy, 100 * 12700);
        EXPECT_EQ(pictures[1].cx, 171 * 12700);
        EXPECT_EQ(pictures[1].cy, 100 * 12700);
        const QImage audiogram = QImage::fromData(QByteArray::fromStdString(pictures[0].png), "PNG");
        EXPECT_FALSE(audiogram.isNull());
        const QImage diagrams = QImage::fromData(QByteArray::fromStdString(pictures[1].png), "PNG");
        // The diagram picture joins Frequency (200 wide) and InOut (120 wide) with a 10 pixel gap,
        // giving 330 in all at their shared height of 150. x = 205 lies inside the gap.
        EXPECT_EQ(diagrams.width(), 200 + 10 + 120);
        EXPECT_EQ(diagrams.height(), 150);
        EXPECT_EQ(diagrams.pixel(205, 10), qRgb(255, 255, 255)) << "the gap between them is white";
    }
}

TEST_F(Report, WithoutAnInputOutputDiagramOnlyTheAudiogram) {
    connectSides(true, true);
    std::string layout = testing::kWorkspaceLayout;
    // Removing the GraphMode line leaves InOut in its default mode, so no input-output diagram is
    // on the panel.
    layout.replace(layout.find("    GraphMode = GM_Input_Output\n"), std::string("    GraphMode = GM_Input_Output\n").size(), "");
    loadWorkspace(layout);
    const auto document = run();
    ASSERT_TRUE(document);
    EXPECT_EQ(inspect(*document).bookmarkPictures("GraphRight").size(), 1u);
}

TEST_F(Report, ATemplateWithoutGraphRightStillGetsTheRightTable) {
    connectSides(true, true);
    loadWorkspace();
    // The English template with GraphRight renamed.
    docx::Package package = docx::Package::readFile(templates / "VelFit2Report_en.dotx");
    std::string& main = package.find("word/document.xml")->bytes;
    // Renames the GraphRight bookmark in the copy's main part, then writes the package back as a
    // new template.
    main.replace(main.find("w:name=\"GraphRight\""), std::string("w:name=\"GraphRight\"").size(), "w:name=\"Other\"");
    std::ofstream(templates / "NoGraph.dotx", std::ios::binary) << package.write();
    const auto document = run(false, {}, "NoGraph.dotx");
    ASSERT_TRUE(document) << (errors.empty() ? "" : errors.front());
    const auto doc = inspect(*document);
    EXPECT_TRUE(doc.valid());
    // The right-side diagrams have nowhere to go, yet the right table and the left pictures are
    // still filled.
    EXPECT_TRUE(doc.bookmarkPictures("Other").empty());
    EXPECT_FALSE(doc.tableAfter("ParametersRight").empty());
    EXPECT_EQ(doc.bookmarkPictures("GraphLeft").size(), 2u);
}

TEST_F(Report, TheSettingsTableInPrintIndexOrder) {
    connectSides(true, true);
    loadWorkspace();
    // An empty translator keeps names untranslated, so the expected rows show the layout's own
    // names and captions.
    translator = std::make_unique<settings::TTranslator>(settings::TTranslator::Empty{});
    const auto document = run();
    ASSERT_TRUE(document);
    const auto doc = inspect(*document);
    // Gain index 5 (10), program index 0 and attack index 1 in memory 0; compression tables
    // first (-1), then the gain table (0), the programs slider (1), then the two sliders with
    // index 2 in control order.
    const std::vector<std::vector<std::string>> expected = {
        {"Parameter", "Value", "Parameter", "Value"},
        {"Infinite compr. threshold Tiefen", "10.0 dB", "Infinite compr. threshold Mitten1", "10.0 dB"},
        {"Infinite compr. threshold Mitten2", "10.0 dB", "Infinite compr. threshold Hoehen", "10.0 dB"},
        {"Tiefen G50", "10.0 dB", "Tiefen G80", "10.0 dB"},
        {"Mitten1 G50", "10.0 dB", "Mitten1 G80", "10.0 dB"},
        {"Mitten2 G50", "10.0 dB", "Mitten2 G80", "10.0 dB"},
        {"Hoehen G50", "10.0 dB", "Hoehen G80", "10.0 dB"},
        {"Programme", "Quiet", "Gain", "10 dB"},
        {"Attack", "2 \xC2\xB5s", "", ""},
    };
    // Lines are laid out two to a row: 4 compression lines, 8 gain-table lines, then Programme,
    // Gain and Attack. These 15 lines give 7 full rows and one half row below the header, and
    // Hidden and NotPrinted are absent.
    EXPECT_EQ(doc.tableAfter("ParametersRight"), expected);
    EXPECT_EQ(doc.tableBordersAfter("ParametersRight"),
              (std::vector<std::string>{"top=single", "left=single", "bottom=single", "right=single", "insideH=single",
                                        "insideV=single"}));
}

TEST_F(Report, AFailureWhileGatheringRestoresTheHostAndLeavesNoFile) {
    // Three memories and memory page 2 are set beforehand, so restoring the page shows in the
    // result.
    connectSides(true, true, [](testkit::FakeScenario& s) { s.memoryCount = 3; });
    loadWorkspace();
    provider->setImmediateWrite(true);
    provider->setSimulation(false);
    port->SetSide(1);
    port->ChangeMemoryPage(2);
    // Makes the fake fail Get_SerialNo during gathering.
    scenario->failing = {"Get_SerialNo"};
    const fs::path temporary = installation.path() / "tmp";
    fs::create_directories(temporary);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const auto document = run();
    if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1); else ::unsetenv("TMPDIR");
    EXPECT_FALSE(document);
    // The failure reaches the error sink exactly once, and the text names the failing call.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Get_SerialNo"), std::string::npos) << errors[0];
    // The host state is as set before the run: immediate write on, simulation off in the provider
    // and the plug-in, left side, direction 1 and memory page 2.
    EXPECT_TRUE(provider->immediateWrite());
    EXPECT_FALSE(provider->simulation());
    EXPECT_FALSE(scenario->simulation) << "the plug-in left simulation too";
    EXPECT_EQ(port->GetSide(), 1);
    EXPECT_EQ(fitting->Direction(), 1);
    EXPECT_EQ(port->GetMemoryPage(), 2);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(documentsFiles().empty());
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Report, AFailingOpenerAndAMissingTemplateAreReported) {
    connectSides(true, true);
    loadWorkspace();
    settings::RecordingMessageBoxes boxes;
    // When the opener reports failure, the user gets one message naming the document's path, and
    // the document is kept.
    openerWorks = false;
    const auto document = run();
    ASSERT_TRUE(document);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Can not open MS-Word\r\n" + document->string());
    EXPECT_TRUE(fs::exists(*document)) << "the document stays for the user";

    // A missing template gives a message and no result. The file count stays at the one document
    // from the first run.
    const auto none = run(false, {}, "Missing.dotx");
    EXPECT_FALSE(none);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, "Kein Doc-Vorlage");
    EXPECT_EQ(documentsFiles().size(), 1u);
}

TEST_F(Report, ADamagedTemplateIsNamedAndNoDocumentAppears) {
    connectSides(true, true);
    loadWorkspace();
    std::ofstream(templates / "Broken.dotx", std::ios::binary) << "not a zip";
    // A file that is not a zip archive fails the run, and the one recorded error quotes the
    // template's file name.
    EXPECT_FALSE(run(false, {}, "Broken.dotx"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\"Broken.dotx\""), std::string::npos) << errors[0];
    EXPECT_TRUE(documentsFiles().empty());
}

TEST_F(Report, DocumentsAreNeverOverwrittenAndTheFolderIsPrivate) {
    connectSides(true, true);
    loadWorkspace();
    const auto first = run();
    // Two runs in a row must still get different names and leave two files.
    const auto second = run();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const auto files = documentsFiles();
    EXPECT_EQ(files.size(), 2u);
    // The documents folder grants access to its owner only, mode 0700.
    EXPECT_EQ(static_cast<int>(fs::status(documents).permissions() & fs::perms::all), 0700);
    // Names made plain; the n-th try gets "_n".
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7));
    // In the first example "/" becomes "_", ".." becomes "._", and the backslash and the control
    // character become "_". Surname, first name and timestamp are joined by "_".
    EXPECT_EQ(reportFileName("O'Brien/..x", "A\\b\x01" "c", t), "O'Brien_._x_A_b_c_2024-03-05_1407.docx");
    // An empty first name leaves "__", and attempt 3 adds "_3" before the extension.
    EXPECT_EQ(reportFileName("M\xC3\xBCller", "", t, 3), "M\xC3\xBCller__2024-03-05_1407_3.docx");
    // Very long names still give a plain file name.
    EXPECT_TRUE(isPlainFileName(reportFileName(std::string(300, 'x'), std::string(300, 'y'), t)));
}

TEST_F(Report, ConvertsToPdfWhereAnOfficeSuiteIsInstalled) {
    // Skipped where the office suite's command cannot be found.
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
    connectSides(true, true);
    loadWorkspace();
    const auto document = run(true, "Hearing Shop");
    ASSERT_TRUE(document);
    const fs::path out = installation.path() / "pdf";
    // HOME points into the installation, so the suite writes its per-user files there; its output
    // is silenced.
    const std::string command = "HOME=\"" + installation.path().string() + "\" soffice --headless --convert-to pdf --outdir \"" +
                                out.string() + "\" \"" + document->string() + "\" > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const fs::path pdf = out / (document->stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    // A converted file of more than 1000 bytes shows that the document could be opened and
    // rendered.
    EXPECT_GT(fs::file_size(pdf), 1000u);
}

}  // namespace
}  // namespace vel::report
