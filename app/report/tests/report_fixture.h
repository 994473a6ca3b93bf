// The report's tests: the fake plug-in on the sides asked for, a fitting provider, a workspace
// panel loaded from a text layout with sliders, tables and diagrams bound to the port, the seeded
// customer database with a TVelDBDialog, the installed templates, and the document opener and
// the error sink recorded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vel/components/testing/test_form.h"
#include "vel/customerdb/db_components.h"
#include "vel/customerdb/testing/customer_db_fixture.h"
#include "vel/docx/testing/docx_inspector.h"
#include "vel/fitting/testing/first_fit_fixture.h"
#include "vel/host/error_sink.h"
#include "vel/report/report.h"
#include "vel/settings/translator.h"

namespace vel::report::testing {

extern const char* const kWorkspaceLayout;

// The test programs' QApplication (the one of the component tests) comes before the host
// fixture would make one of its own.
struct ApplicationFirst {
    ApplicationFirst() { components::testing::ensureApplication(); }
};

class ReportFixture : private ApplicationFirst, public fitting::testing::FirstFitFixture {
protected:
    ReportFixture();
    ~ReportFixture() override;

    // Connects the fake's sides (each when asked) with product INIs naming "Right model" and
    // "Left model"; the fitting provider gets the seeded customer's audiograms.
    std::shared_ptr<testkit::FakeScenario> connectSides(bool right, bool left,
                                                       std::function<void(testkit::FakeScenario&)> configure = {});
    // Loads a layout onto the test form as the workspace panel and binds its controls to the port.
    components::TControl* loadWorkspace(const std::string& layout = kWorkspaceLayout);
    ExportContext context();
    std::optional<std::filesystem::path> run(bool printAddress = false, const std::string& address = {},
                                             const std::string& templateName = "VelFit2Report_en.dotx");
    docx::testing::DocxInspector inspect(const std::filesystem::path& document) const;
    // Files below the documents folder and the system's temporary folder that the report left.
    std::vector<std::filesystem::path> documentsFiles() const;

    customerdb::testing::CustomerDbFixture db;
    std::unique_ptr<components::testing::TestForm> form;
    components::TControl* workspace = nullptr;
    customerdb::TVelDBDialog database{nullptr};
    std::unique_ptr<settings::TTranslator> translator;
    std::filesystem::path documents;
    std::filesystem::path templates;
    std::vector<std::filesystem::path> opened;
    bool openerWorks = true;
    std::vector<std::string> errors;
    host::ApplicationErrorSink previousSink;
};

}  // namespace vel::report::testing
