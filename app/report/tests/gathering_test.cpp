// Gathering the print data from the fitting screen, the choice of printable controls and the
// settings table.
#include "report_fixture.h"
#include "vel/controls/dsp_slider.h"
#include "vel/controls/dsp_tables.h"
#include "vel/controls/session_dependency.h"
#include "vel/host/port.h"

namespace vel::report {
namespace {

using testing::ReportFixture;

class Gathering : public ReportFixture {
protected:
    // Gathers both sides from the fixture's current context. As the serial numbers show, index 0
    // holds the right side and index 1 the left.
    std::array<TPrintData, 2> gather(bool right = true, bool left = true) {
        ExportContext c = context();
        return gatherPrintData(c.sources, right, left);
    }
    // Picture keys in the order TPrintData holds them.
    static std::vector<std::string> pictureNames(const TPrintData& d) {
        std::vector<std::string> names;
        for (const auto& p : d.Pictures) names.push_back(p.first);
        return names;
    }
    static std::string valueOf(const std::vector<PrintLine>& lines, const std::string& name) {
        for (const auto& [n, v] : lines)
            if (n == name) return v;
        return "<none>";
    }
};

TEST_F(Gathering, OneMemoryGivesOneDiagramThreeGiveTwo) {
    struct Case {
        int32_t memories;
        std::vector<std::string> pictures;
        bool secondMemory;
    };
    // One memory gives only "Diagramm0" and an empty second memory. Three memories give two
    // diagrams and two filled memories, while the third parameter set stays empty in both cases.
    for (const Case& c : {Case{1, {"Diagramm0"}, false}, Case{3, {"Diagramm0", "Diagramm1"}, true}}) {
        SCOPED_TRACE(c.memories);
        connectSides(true, true, [&](testkit::FakeScenario& s) { s.memoryCount = c.memories; });
        loadWorkspace();
        const auto data = gather();
        for (const TPrintData& side : data) {
            EXPECT_EQ(pictureNames(side), c.pictures);
            EXPECT_EQ(valueOf(side.Parameters[0], "Gain"), "10 dB") << "memory 0: index 5";
            EXPECT_EQ(side.Parameters[1].empty(), !c.secondMemory);
            if (c.secondMemory) {
                EXPECT_EQ(valueOf(side.Parameters[1], "Gain"), "6 dB") << "memory 1: index 3";
            }
            EXPECT_TRUE(side.Parameters[2].empty());
            EXPECT_FALSE(side.AudiogramPicture.empty());
        }
        EXPECT_EQ(data[0].SerialNumber, "R-0001");
        EXPECT_EQ(data[1].SerialNumber, "L-0002");
        // Drops the form, fitting, provider and fakes and makes a fresh form, so the next case
        // connects and loads its workspace from scratch.
        form.reset();
        form = std::make_unique<components::testing::TestForm>();
        fitting.reset();
        provider.reset();
        fakes.clear();
    }
}

TEST_F(Gathering, TheHostIsRestoredAfterASuccessfulGathering) {
    connectSides(true, true);
    loadWorkspace();
    // Host state before gathering is immediate write on, left side, memory page 1 and direction 1;
    // all of it must read the same afterwards.
    provider->setImmediateWrite(true);
    port->SetSide(1);
    port->ChangeMemoryPage(1);
    fitting->SetDirection(1);
    gather();
    EXPECT_TRUE(provider->immediateWrite());
    EXPECT_FALSE(provider->simulation());
    EXPECT_EQ(port->GetSide(), 1);
    EXPECT_EQ(fitting->Direction(), 1);
    EXPECT_EQ(port->GetMemoryPage(), 1);
    // Nothing was written into the instruments while gathering.
    for (const std::string& call : scenario->log) {
        EXPECT_EQ(call.find("WriteMemory"), std::string::npos) << call;
        EXPECT_EQ(call.find("BurnMemory"), std::string::npos) << call;
    }
}

TEST_F(Gathering, TheAdmissionMatrixOfBinauralSessions) {
    using controls::CSD_EnableOnStrongSide;
    using controls::CSD_EnableOnWeakSide;
    using controls::CSD_None;
    struct Case {
        int32_t session;
        int32_t side;
        bool none, weak, strong;
    };
    // Sessions 0 and 1 admit every control on both sides. Session 2 admits weak-side controls only
    // on side 1 and strong-side ones only on side 0, and session 3 does the reverse. CSD_None is
    // admitted everywhere.
    const Case cases[] = {
        {0, 0, true, true, true},  {0, 1, true, true, true},  {1, 0, true, true, true},   {1, 1, true, true, true},
        {2, 0, true, false, true}, {2, 1, true, true, false}, {3, 0, true, true, false}, {3, 1, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "session " << c.session << " side " << c.side);
        EXPECT_EQ(printAdmitted(CSD_None, c.side, c.session), c.none);
        EXPECT_EQ(printAdmitted(CSD_EnableOnWeakSide, c.side, c.session), c.weak);
        EXPECT_EQ(printAdmitted(CSD_EnableOnStrongSide, c.side, c.session), c.strong);
    }
    // Through the fitting screen: the attack slider prints on the weak side only.
    connectSides(true, true);
    loadWorkspace();
    // data[0] is the right side, so with this session type the right side counts as weak: Attack
    // is listed there and missing on the left.
    provider->setSessionType(host::SE_Binaural_RightWeak);
    const auto data = gather();
    EXPECT_EQ(valueOf(data[0].Parameters[0], "Attack"), "2 \xC2\xB5s");
    EXPECT_EQ(valueOf(data[1].Parameters[0], "Attack"), "<none>");
}

TEST_F(Gathering, PrintableControlsKeepControlOrderForEqualIndexes) {
    components::TForm& owner = form->form();
    // A panel built by hand, with a nested group box, so the order is checked apart from the
    // layout text.
    auto* panel = new components::TPanel(&owner);
    panel->setParent(&owner);
    auto slider = [&](const char* name, int32_t index, bool visible = true, bool print = true) {
        auto* s = new controls::TDSPSlider(&owner);
        s->setName(name);
        s->setParent(panel);
        s->setPrintIndex(index);
        s->setVisible(visible);
        s->setEnablePrint(print);
        return s;
    };
    // Invisible and NoPrint must drop out. A and C share index 5, and B, D and Gains share index
    // 1; each group must keep the order in which the depth-first walk meets its members.
    slider("A", 5);
    slider("B", 1);
    slider("Invisible", 0, false);
    slider("C", 5);
    auto* group = new components::TGroupBox(&owner);
    group->setParent(panel);
    slider("NoPrint", 0, true, false)->setParent(group);
    slider("D", 1)->setParent(group);
    auto* gains = new controls::TDSP_GainTable(&owner);
    gains->setName("Gains");
    gains->setParent(panel);
    gains->setPrintIndex(1);
    auto* limits = new controls::TDSP_CompressionTable(&owner);
    limits->setName("Limits");
    limits->setParent(panel);
    std::vector<std::string> order;
    for (components::TControl* c : printableControls(*panel, 0, 0)) order.push_back(c->name());
    // Limits has no print index set and still comes first. B is met before the group holding D,
    // and Gains after that group.
    EXPECT_EQ(order, (std::vector<std::string>{"Limits", "B", "D", "Gains", "A", "C"}));
}

TEST_F(Gathering, GainCellsGetDbInAllEightBandAndLevelLines) {
    auto* gains = new controls::TDSP_GainTable(&form->form());
    for (int b = 1; b <= 4; ++b) {
        // Cells are addressed as column b, band 1 to 4, with rows 1 and 2; every cell holding "12"
        // yields eight lines with " dB" appended.
        gains->vel::controls::TStringGrid::setCell(b, 1, "12");
        gains->vel::controls::TStringGrid::setCell(b, 2, "12");
    }
    settings::TTranslator none{settings::TTranslator::Empty{}};
    const std::vector<PrintLine> expected = {
        {"Tiefen G50", "12 dB"},  {"Tiefen G80", "12 dB"},  {"Mitten1 G50", "12 dB"}, {"Mitten1 G80", "12 dB"},
        {"Mitten2 G50", "12 dB"}, {"Mitten2 G80", "12 dB"}, {"Hoehen G50", "12 dB"},  {"Hoehen G80", "12 dB"}};
    EXPECT_EQ(printLines(*gains, none), expected);
    // 50 dB comes from the second row, 80 dB from the first.
    gains->vel::controls::TStringGrid::setCell(2, 1, "80");
    gains->vel::controls::TStringGrid::setCell(2, 2, "50");
    const auto lines = printLines(*gains, none);
    EXPECT_EQ(lines[2], (PrintLine{"Mitten1 G50", "50 dB"}));
    EXPECT_EQ(lines[3], (PrintLine{"Mitten1 G80", "80 dB"}));
}

TEST_F(Gathering, SettingsTablesOfZeroToFiveLinesAndOff) {
    settings::TTranslator none{settings::TTranslator::Empty{}};
    const std::vector<std::string> header = {"Parameter", "Value", "Parameter", "Value"};
    const std::vector<PrintLine> five = {{"a", "1"}, {"b", "OFF"}, {"c", "Switched off"}, {"d", "oFf"}, {"e", "on"}};
    // The header plus one row per two lines, rounded up: n = 5 gives 1 + 3 = 4 rows, and n = 0
    // gives the header alone.
    const size_t rows[] = {1, 2, 2, 3, 3, 4};
    for (size_t n = 0; n <= 5; ++n) {
        // An empty translator leaves the header and the names untranslated.
        const auto table = settingsTable(std::vector<PrintLine>(five.begin(), five.begin() + static_cast<long>(n)), none);
        EXPECT_EQ(table.size(), rows[n]) << n << " lines";
        EXPECT_EQ(table[0], header);
    }
    const auto table = settingsTable(five, none);
    // "OFF", "Switched off" and "oFf" are all printed as "Off", while "on" is kept; the odd last
    // line leaves its second pair empty.
    EXPECT_EQ(table[1], (std::vector<std::string>{"a", "1", "b", "Off"}));
    EXPECT_EQ(table[2], (std::vector<std::string>{"c", "Off", "d", "Off"}));
    EXPECT_EQ(table[3], (std::vector<std::string>{"e", "on", "", ""}));
}

TEST_F(Gathering, SliderNamesFromTheLabelTheLanguageIdOrTheParameter) {
    connectSides(true, true);
    loadWorkspace();
    translations[10007] = u"Programm";  // the host's handler is not the report's translator
    // Writes the language file that the report's translator reads: entry 10007, Attack's
    // LanguageID 1500, and 11730 for the first band.
    installation.writeFile("Vel.INI", "[Main]\r\nlang_path=de\r\nLangFile=languages\\de\\Lang.ini\r\n");
    installation.writeFile("Ini/languages/de/Lang.ini", "[Translation]\r\n10007=Programme (de)\r\n1500=Einschwingzeit\r\n11730=Tiefen (de)\r\n");
    // Recreated after the files exist, so the new translator can see them.
    translator = std::make_unique<settings::TTranslator>();
    const auto data = gather();
    // The Programs slider's label resolves through the written entry 10007, not through the host's
    // "Programm".
    EXPECT_EQ(valueOf(data[0].Parameters[0], "Programme (de)"), "Quiet");
    EXPECT_EQ(valueOf(data[0].Parameters[0], "Einschwingzeit"), "2 \xC2\xB5s");
    EXPECT_EQ(valueOf(data[0].Parameters[0], "Gain"), "10 dB") << "no label and no id: the parameter name";
    EXPECT_EQ(valueOf(data[0].Parameters[0], "Tiefen (de) G50"), "10.0 dB");
}

}  // namespace
}  // namespace vel::report
