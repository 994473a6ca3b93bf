// The gain and compression tables through the real port and updaters: cell selection by click,
// steps, the cells' texts, write-behind, and painting.
#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include "vel/controls/dsp_tables.h"
#include "vel/controls/testing/bound_fixture.h"

namespace vel::controls::testing {
namespace {

using host::testing::TableDeviceState;
using testkit::FakeParameterSpec;
using testkit::FakeScenario;

// G80_1 .. G80_4 and G50_1 .. G50_4: 0, 5, 10, 15, 20 dB, at index 2.
std::vector<FakeParameterSpec> gainParameters() {
    std::vector<FakeParameterSpec> p;
    for (const char16_t* level : {u"G80_", u"G50_"})
        for (char16_t band = u'1'; band <= u'4'; ++band)
            p.push_back({std::u16string(level) + band, ParamType::ValueList, {0, 5, 10, 15, 20}, {}, u"dB", {2, 2}, true, true});
    return p;
}

class TablesTest : public BoundControlFixture {
protected:
    // Band numbers 1..4 are mapped to the G80_ and G50_ names before binding, so the fields are in
    // place when the port is set.
    TDSP_GainTable* gainTable(host::TVelControllerPort* on) {
        auto* t = make<TDSP_GainTable>("Gains");
        for (int band = 1; band <= 4; ++band) {
            t->setFieldGain80(band, "G80_" + std::to_string(band));
            t->setFieldGain50(band, "G50_" + std::to_string(band));
        }
        t->setControllerPort(on);
        return t;
    }
    // The click goes to the centre of the cell through the real widget, so both MouseDown and the
    // table's own selection rules run.
    static void click(TStringGrid& grid, int col, int row) { mouseClick(grid.widget(), grid.cellRect(col, row).center()); }
    // The "<parameter>.Set_Value(<index>)" entries of the log, in order.
    static std::vector<std::string> steps(const FakeScenario& s) {
        std::vector<std::string> out;
        for (const std::string& e : s.log) {
            const size_t dot = e.find(".Set_Value(");
            // Keeps the text after the first colon, so param0:G80_1.Set_Value(3) becomes
            // G80_1.Set_Value(3).
            if (dot != std::string::npos) out.push_back(e.substr(e.find(':') + 1));
        }
        return out;
    }
    // Lets the write-behind timer run out now.
    static void fire(QTimer& timer) {
        timer.setInterval(0);
        // processEvents lets the zero-interval timer fire; after 100 passes the loop stops
        // waiting.
        for (int i = 0; i < 100 && timer.isActive(); ++i) QCoreApplication::processEvents();
    }
};

TEST_F(TablesTest, GainTableClickSelection) {
    connectFake([](FakeScenario& s) { s.parameters = gainParameters(); });
    TDSP_GainTable* t = gainTable(port);
    // 329 x 102 is the table's own size, as the header test shows, so the cell rectangles match
    // its layout.
    t->setBounds(0, 0, 329, 102);
    // Cells are (col, row): the bands 1..4 are columns, and rows 1 and 2 are the two levels.
    const GridSelection all8 = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2}};
    struct Case {
        int col, row;
        GridSelection selection;
    };
    // Row 0 and column 0 are headers: the corner selects all eight cells, a row header selects its
    // row across the bands, and a column header selects its band in both rows.
    const Case cases[] = {
        {0, 0, all8},
        {0, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {0, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {3, 0, {{3, 1}, {3, 2}}},
        {2, 2, {{2, 2}}},
        {4, 1, {{4, 1}}},
        {2, 3, {{4, 1}}},  // the CR row cannot be selected
        {0, 3, {{4, 1}}},
    };
    // A click that cannot select keeps the previous selection, which is why the last two cases
    // still expect {4, 1}.
    for (const Case& c : cases) {
        click(*t, c.col, c.row);
        EXPECT_EQ(t->selection(), c.selection) << c.col << "," << c.row;
    }
    // The grid's own selection (keys) stays in rows 0 and 1.
    click(*t, 2, 1);
    t->KeyDown(Qt::Key_Down);
    EXPECT_EQ(t->selection(), (GridSelection{{2, 1}}));
    t->KeyDown(Qt::Key_Right);
    EXPECT_EQ(t->selection(), (GridSelection{{3, 1}}));
}

TEST_F(TablesTest, CompressionTableClickSelection) {
    connectFake();
    auto* t = make<TDSP_CompressionTable>("Limits");
    t->setControllerPort(port);
    struct Case {
        int32_t bottomLine;
        int col, row;
        GridSelection selection;
    };
    // bottomLine limits the rows a click reaches: at 2 the corner takes rows 1 and 2 of every
    // band, at 1 only row 1.
    const Case cases[] = {
        {2, 0, 0, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2}}},
        {2, 0, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {2, 3, 0, {{3, 1}, {3, 2}}},
        {2, 2, 1, {{2, 1}}},
        {1, 0, 0, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {1, 4, 0, {{4, 1}}},
    };
    for (const Case& c : cases) {
        t->setBottomLine(c.bottomLine);
        click(*t, c.col, c.row);
        EXPECT_EQ(t->selection(), c.selection) << c.bottomLine << ": " << c.col << "," << c.row;
    }
}

TEST_F(TablesTest, StepsWalkTheSelectionAndStopAtTheEnds) {
    auto s = connectFake([](FakeScenario& s) { s.parameters = gainParameters(); });
    TDSP_GainTable* t = gainTable(port);
    // Reads the parameters into the cells, so index 2 shows as 10.0 in cell (1, 1).
    port->UpdateAllChildComponents();
    EXPECT_EQ(t->cell(1, 1), "10.0");
    click(*t, 0, 0);  // "Alle"
    s->log.clear();
    // Each selected cell goes up one list index, from 2 to 3.
    t->StepUp();
    // Column by column; within a column from the bottom row up: 50 dB before 80 dB.
    EXPECT_EQ(steps(*s), (std::vector<std::string>{"G50_1.Set_Value(3)", "G80_1.Set_Value(3)", "G50_2.Set_Value(3)",
                                                   "G80_2.Set_Value(3)", "G50_3.Set_Value(3)", "G80_3.Set_Value(3)",
                                                   "G50_4.Set_Value(3)", "G80_4.Set_Value(3)"}));
    // Index 3 is 15 dB, shown with one decimal.
    EXPECT_EQ(t->cell(2, 2), "15.0") << "the port refreshed the cells";
    s->log.clear();
    t->StepDown();
    // Down walks each column from the 80 dB row first, the reverse of the up order.
    EXPECT_EQ(steps(*s).front(), "G80_1.Set_Value(2)") << "down: from the top row";
    EXPECT_EQ(steps(*s)[1], "G50_1.Set_Value(2)");

    // The ends of the list.
    click(*t, 1, 1);
    // From index 2, two steps reach 0 and the third finds the end of the list.
    for (int i = 0; i < 3; ++i) t->StepDown();
    EXPECT_EQ(value(*s, 0, u"G80_1"), 0);
    s->log.clear();
    t->StepDown();
    EXPECT_TRUE(steps(*s).empty()) << "index 0 stays";
    // From 0, four steps reach index 4, the last of the five values, and the fifth finds the end.
    for (int i = 0; i < 5; ++i) t->StepUp();
    EXPECT_EQ(value(*s, 0, u"G80_1"), 4);
    s->log.clear();
    t->StepUp();
    EXPECT_TRUE(steps(*s).empty()) << "the last index stays";
    // Index 4 is the last value, 20 dB.
    EXPECT_EQ(t->cell(1, 1), "20.0");
}

TEST_F(TablesTest, SaturationTakesBackARaiseAtEightyDecibels) {
    // The table-device plug-in lets the test switch saturation on and off.
    auto state = connectTableDevice([](TableDeviceState& s) { s.scenario->parameters = gainParameters(); });
    TDSP_GainTable* t = gainTable(port);
    auto index = [&](const char16_t* name) { return value(*state->scenario, 0, name); };
    click(*t, 1, 0);  // band 1, both rows
    state->saturated = true;
    t->StepUp();
    EXPECT_EQ(index(u"G80_1"), 2) << "taken back";
    EXPECT_EQ(index(u"G50_1"), 3) << "50 dB only meets the compression limit";
    state->saturated = false;
    // Without saturation the same raise on the 80 dB cell holds.
    t->StepUp();
    EXPECT_EQ(index(u"G80_1"), 3);
}

TEST_F(TablesTest, RatioAndCellTextsInBothLocales) {
    auto state = connectTableDevice([](TableDeviceState& s) {
        s.scenario->parameters = gainParameters();
        testkit::parameter(*s.scenario, u"G80_3").values[4] = 1234.5;
        // One result per band channel 0..3: -1 reads as infinite, -999 as Error 0, and the others
        // as a ratio with at most two decimals, so 3.333 gives 3.33:1.
        s.compression = [](int channel) {
            const double values[] = {-1, -999, 2.5, 3.333};
            return values[channel];
        };
    });
    TDSP_GainTable* t = gainTable(port);
    struct Case {
        QLocale locale;
        std::vector<std::string> ratios;
        const char* cell;
        const char* large;
    };
    const Case cases[] = {
        {QLocale::c(), {"infinite:1", "Error 0", "2.5:1", "3.33:1"}, "10.0", "1234.5"},
        {QLocale(QLocale::German, QLocale::Germany), {"infinite:1", "Error 0", "2,5:1", "3,33:1"}, "10,0", "1234,5"},
    };
    for (const Case& c : cases) {
        // The default locale decides the decimal separator: a point for C, a comma for German.
        QLocale::setDefault(c.locale);
        setValue(*state->scenario, 0, u"G80_3", 4);  // 1234.5 dB: no group separator either way
        // Refreshes every bound control, so the cell texts are rebuilt in the current locale.
        port->UpdateAllChildComponents();
        // Row 3 is the CR row, with one ratio per band.
        for (int band = 1; band <= 4; ++band) EXPECT_EQ(t->cell(band, 3), c.ratios[band - 1]) << band;
        EXPECT_EQ(t->cell(1, 1), c.cell);
        EXPECT_EQ(t->cell(3, 1), c.large);
    }
    // Restores the C locale so later tests see point decimals.
    QLocale::setDefault(QLocale::c());
    state->compression = [](int) -> double { throw std::runtime_error("no compression"); };
    port->UpdateAllChildComponents();
    EXPECT_EQ(t->cell(2, 3), "ERROR!");
    // Without a port, the ratio cell reads UNDEF instead of ERROR!.
    t->setControllerPort(nullptr);
    t->updaterAt(2, 2)->UpdateRatioCell();
    EXPECT_EQ(t->cell(2, 3), "UNDEF");
}

TEST_F(TablesTest, WriteBehindCollectsStepsIntoOneWrite) {
    auto s = connectFake([](FakeScenario& s) { s.parameters = gainParameters(); });
    // With immediate writing on, steps lead to a device memory write, which the table holds back
    // on its write-behind timer.
    provider->setImmediateWrite(true);
    TDSP_GainTable* t = gainTable(port);
    // setDelay becomes the timer interval, checked below.
    EXPECT_EQ(t->delay(), 1000);
    t->setDelay(100);
    click(*t, 1, 1);
    s->log.clear();
    // Each step restarts the same timer, and none of them writes yet.
    for (int i = 0; i < 3; ++i) t->StepUp();
    QTimer& timer = t->writeBehindTimer();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 100);
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 0u);
    fire(timer);
    EXPECT_FALSE(timer.isActive());
    ASSERT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);
    const auto write = std::find(s->log.begin(), s->log.end(), "device0.WriteMemory(0)");
    // The search runs from the back for the last step; base() - 1 turns the reverse iterator into
    // that entry's forward position.
    const auto lastStep = std::find(s->log.rbegin(), s->log.rend(), "param0:G80_1.Set_Value(4)");
    ASSERT_NE(lastStep, s->log.rend());
    EXPECT_LT(lastStep.base() - 1, write) << "the write comes after every step";
    EXPECT_EQ(value(*s, 0, u"G80_1"), 4);

    // Immediate writing off: the timer runs out without a write.
    provider->setImmediateWrite(false);
    // With immediate writing off, the step still arms the timer, but its expiry writes nothing, so
    // the count stays at 1.
    t->StepDown();
    fire(timer);
    EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);

    // The compression table's timer is fixed at one second.
    auto* limits = make<TDSP_CompressionTable>("Limits");
    EXPECT_EQ(limits->writeBehindTimer().interval(), 1000);
}

TEST_F(TablesTest, PendingWriteRunsWhenTheTableLeavesItsPort) {
    struct Case {
        const char* how;
        std::function<void(TDSP_GainTable*&, BoundControlFixture&)> leave;
        int side;  // whose memory is written
    };
    auto s = connectFake([](FakeScenario& s) { s.parameters = gainParameters(); });
    provider->setImmediateWrite(true);
    // In each case one step is pending when the table leaves the port in a different way; the
    // write must reach device 0 exactly once and never side 1's device, even when the table moves
    // to port1.
    const Case cases[] = {
        {"destroyed", [](TDSP_GainTable*& t, BoundControlFixture&) { delete t; t = nullptr; }, 0},
        {"unbound", [](TDSP_GainTable*& t, BoundControlFixture&) { t->setControllerPort(nullptr); }, 0},
        {"moved", [this](TDSP_GainTable*& t, BoundControlFixture&) { t->setControllerPort(port1); }, 0},
        {"flushed", [this](TDSP_GainTable*&, BoundControlFixture&) { port->FlushPendingWrites(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TDSP_GainTable* t = gainTable(port);
        click(*t, 2, 2);
        t->StepUp();
        s->log.clear();
        // leave may delete the table and set t to null, which is why it takes a reference.
        c.leave(t, *this);
        EXPECT_EQ(count(*s, "device0.WriteMemory(0)"), 1u);
        EXPECT_EQ(count(*s, "device1.WriteMemory(0)"), 0u);
        if (t) {
            EXPECT_FALSE(t->writeBehindTimer().isActive());
            // A second flush finds nothing left to write.
            port->FlushPendingWrites();
            EXPECT_EQ(count(*s, "device0.WriteMemory(0)") + count(*s, "device1.WriteMemory(0)"), 1u) << "nothing pending";
            delete t;
        }
        EXPECT_EQ(count(*s, "device0.WriteMemory(0)") + count(*s, "device1.WriteMemory(0)"), 1u);
    }
    // Every table was deleted by the end of its case, so none is still bound to port.
    EXPECT_TRUE(port->boundControls().empty());
}

TEST_F(TablesTest, HeadersArePaintedInTheBandColours) {
    connectFake([](FakeScenario& s) { s.parameters = gainParameters(); });
    TDSP_GainTable* t = gainTable(port);
    // Only band 3 gets a new colour; the other bands keep their defaults.
    t->setBandColor(3, 0x123456);
    port->UpdateAllChildComponents();
    const QImage image = render(*t);
    const int32_t colours[] = {0x00FF00, 0x0000FF, 0x123456, 0x00CCFF};
    for (int band = 1; band <= 4; ++band) {
        const QRect r = t->cellRect(band, 0);
        // Sampled just inside the top-left corner of each band's header cell.
        EXPECT_EQ(pixel(image, r.left() + 2, r.top() + 2), tcolor(colours[band - 1])) << band;
    }
    EXPECT_EQ(t->cell(0, 0), "Alle");
    EXPECT_EQ(t->cell(4, 0), "Höhen");
    EXPECT_EQ(t->cell(0, 3), "CR");
    EXPECT_EQ(t->cell(1, 1), "10.0");
    EXPECT_EQ(t->width(), 329);
    EXPECT_EQ(t->height(), 102);
    EXPECT_EQ(t->borderStyle(), 0);
    // Four rows: the header, the two levels and CR.
    EXPECT_EQ(t->rowCount(), 4);
}

}  // namespace
}  // namespace vel::controls::testing
