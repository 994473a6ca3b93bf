/*
 * Sets up the world for the report tests. It copies two templates into a temporary installation,
 * makes a test form and a translator, and installs an error sink that records error texts. It also
 * selects the seeded customer and that customer's first session. Tests then call connectSides,
 * then loadWorkspace, then run, which goes through context to RunReport. context hands the report
 * the workspace, provider, port, fitting, translator, database, documents folder and a recording
 * opener. The destructor puts the previous error sink back.
 */
#include "report_fixture.h"

#include <fstream>
#include <sstream>

#include "vel/components/layout.h"
#include "vel/controls/bound_classes.h"
#include "vel/controls/diagram.h"
#include "vel/controls/dsp_slider.h"
#include "vel/controls/dsp_tables.h"
#include "vel/text/utf.h"

namespace vel::report::testing {

namespace fs = std::filesystem;

// Layout text for the workspace panel. It holds sliders with and without printing, a hidden
// slider, a label serving as one slider's display label, and a nested panel with a weak-side
// slider. It also holds a gain table, a compression table and two diagrams, the second in
// input-output mode.
const char* const kWorkspaceLayout = R"(object WorkSpacePanel: TPanel
  Left = 0
  Top = 0
  Width = 640
  Height = 480
  object ProgLabel: TLabel
    Tag = 7
    Left = 100
    Top = 130
    Width = 60
    Height = 13
    Caption = 'Programme'
  end
  object Volume: TDSPSlider
    Left = 8
    Top = 8
    Width = 36
    Height = 113
    ParameterName = 'Gain'
    ParamUnit = 'dB'
    VisibleMode = VM_Always_visible
    EnablePrint = True
    PrintIndex = 2
  end
  object Programs: TDSPSlider
    Left = 100
    Top = 8
    Width = 36
    Height = 113
    ParameterName = 'Program'
    DisplayLabel = ProgLabel
    VisibleMode = VM_Always_visible
    EnablePrint = True
    PrintIndex = 1
  end
  object Hidden: TDSPSlider
    Left = 150
    Top = 8
    Width = 36
    Height = 113
    ParameterName = 'Gain'
    VisibleMode = VB_Always_Invisible
    EnablePrint = True
    PrintIndex = 0
  end
  object NotPrinted: TDSPSlider
    Left = 200
    Top = 8
    Width = 36
    Height = 113
    ParameterName = 'Gain'
    VisibleMode = VM_Always_visible
    PrintIndex = 0
  end
  object Inner: TPanel
    Left = 250
    Top = 8
    Width = 100
    Height = 130
    object Attack: TDSPSlider
      Left = 8
      Top = 8
      Width = 36
      Height = 113
      ParameterName = 'Attack'
      LanguageID = 1500
      VisibleMode = VM_Always_visible
      EnablePrint = True
      PrintIndex = 2
      SessionDepency = CSD_EnableOnWeakSide
    end
  end
  object Gains: TDSP_GainTable
    Left = 8
    Top = 150
    Width = 330
    Height = 100
    FieldGain50_1 = 'Gain'
    FieldGain50_2 = 'Gain'
    FieldGain50_3 = 'Gain'
    FieldGain50_4 = 'Gain'
    FieldGain80_1 = 'Gain'
    FieldGain80_2 = 'Gain'
    FieldGain80_3 = 'Gain'
    FieldGain80_4 = 'Gain'
    PrintIndex = 0
  end
  object Limits: TDSP_CompressionTable
    Left = 8
    Top = 260
    Width = 330
    Height = 60
    InfCTresholds1 = 'Gain'
    InfCTresholds2 = 'Gain'
    InfCTresholds3 = 'Gain'
    InfCTresholds4 = 'Gain'
  end
  object Frequency: TVelDiagramm
    Left = 350
    Top = 8
    Width = 200
    Height = 150
  end
  object InOut: TVelDiagramm
    Left = 350
    Top = 170
    Width = 120
    Height = 150
    GraphMode = GM_Input_Output
  end
end
)";

namespace {

// Reads the whole file in binary, so the template bytes pass through unchanged.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Walks every descendant depth-first, so controls inside nested panels such as Inner are bound
// too; each slider, band table and diagram gets the port.
void bind(components::TControl& parent, host::TVelControllerPort* port) {
    for (components::TControl* c : parent.controls()) {
        if (auto* s = dynamic_cast<controls::TDSPSlider*>(c)) s->setControllerPort(port);
        else if (auto* t = dynamic_cast<controls::BandTable*>(c)) t->setControllerPort(port);
        else if (auto* d = dynamic_cast<controls::TVelDiagramm*>(c)) d->setControllerPort(port);
        bind(*c, port);
    }
}

}  // namespace

ReportFixture::ReportFixture() {
    controls::registerBoundControlClasses();
    customerdb::registerCustomerDbClasses();
    // Both the English and the German template are installed, which the dialog tests count on.
    for (const char* name : {"VelFit2Report_en.dotx", "VelFit2Report_de.dotx"})
        installation.writeFile(std::string("Templates/") + name, readFile(fs::path(VEL_REPORT_TEMPLATES) / name));
    templates = installation.path() / "Templates";
    documents = installation.path() / "Documents" / "VelFit2";
    form = std::make_unique<components::testing::TestForm>();
    translator = std::make_unique<settings::TTranslator>();
    // Keeps the sink that was in place before, so the destructor can restore it; each reported
    // error is stored as text.
    previousSink = host::setApplicationErrorSink([this](std::exception_ptr e) { errors.push_back(host::errorText(e)); });
    database.SetCustomerID(db.seeded.mueller);
    database.SetSessionID(db.seeded.muellerSessions[0]);
}

ReportFixture::~ReportFixture() {
    host::setApplicationErrorSink(std::move(previousSink));
    form.reset();  // the controls leave their port first
}

std::shared_ptr<testkit::FakeScenario> ReportFixture::connectSides(bool right, bool left,
                                                                  std::function<void(testkit::FakeScenario&)> configure) {
    connect(std::move(configure), right, left);
    // The scenario's side identifiers are read only after connect has run. Each product INI gives
    // the model name that the report prints.
    installation.writeFile("Ini/" + toUtf8(scenario->right.identifier) + ".ini", "[Product_Information]\r\nDisplayName=Right model\r\n");
    installation.writeFile("Ini/" + toUtf8(scenario->left.identifier) + ".ini", "[Product_Information]\r\nDisplayName=Left model\r\n");
    fitting->SetAudiogrammRight(db.seeded.muellerAudiogramRight);
    fitting->SetAudiogrammLeft(db.seeded.muellerAudiogramLeft);
    // With the right side off, the port is switched to side 1, the left.
    if (!right) port->SetSide(1);
    return scenario;
}

components::TControl* ReportFixture::loadWorkspace(const std::string& layout) {
    components::Component* root = components::loadLayoutText(form->form(), &form->form(), layout);
    workspace = dynamic_cast<components::TControl*>(root);
    bind(*workspace, port);
    port->UpdateAllChildComponents();
    return workspace;
}

ExportContext ReportFixture::context() {
    ExportContext c;
    c.sources.workspacePanel = workspace;
    c.sources.provider = provider.get();
    c.sources.port = port;
    c.sources.fitting = fitting.get();
    c.sources.translator = translator.get();
    c.database = &database;
    c.documentsFolder = documents;
    // The opener records the path and returns openerWorks, so a test can make opening fail.
    c.openDocument = [this](const fs::path& p) {
        opened.push_back(p);
        return openerWorks;
    };
    return c;
}

std::optional<fs::path> ReportFixture::run(bool printAddress, const std::string& address, const std::string& templateName) {
    ExportContext c = context();
    // The template is looked up in the installed templates folder, with the English one as the
    // default.
    return RunReport(c, templates / templateName, printAddress, address);
}

docx::testing::DocxInspector ReportFixture::inspect(const fs::path& document) const {
    return docx::testing::DocxInspector::fromFile(document);
}

std::vector<fs::path> ReportFixture::documentsFiles() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overload makes a missing folder give an empty list rather than an exception.
    if (fs::exists(documents, ec))
        for (const auto& e : fs::recursive_directory_iterator(documents)) files.push_back(e.path());
    return files;
}

}  // namespace vel::report::testing
