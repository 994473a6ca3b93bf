// The customer search dialog, its model and the layout arithmetic of the dialogs.
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "../src/button_panel.h"
#include "dialog_test_fixture.h"

namespace vel::customerdb {
namespace {

using namespace testing;

// Fixture for driving the search through a TVelDBDialog; listed renders each model row as column
// 0, a space and column 1, which the cases show as last name then first name.
class SearchDialog : public DialogTest {
protected:
    std::vector<std::string> listed(CustomerSearchModel& m) {
        std::vector<std::string> out;
        for (int r = 0; r < m.rowCount(); ++r)
            out.push_back(m.data(m.index(r, 0)).toString().toStdString() + " " + m.data(m.index(r, 1)).toString().toStdString());
        return out;
    }
    TVelDBDialog dialog{nullptr};
};

// An empty search lists everyone in last-name order, and a prefix narrows the list; a percent sign
// matches nothing rather than acting as a wildcard. Clicking a row copies its last name into
// edName and sets CustomerID without searching again.
TEST_F(SearchDialog, TypingListsThePrefixesAndClickingCopiesTheName) {
    EXPECT_FALSE(db.run([&] { return dialog.ExecuteOpen(-1, -1); },
                        {inSearch([&](TDLGFindCustomer& s) {
                             EXPECT_EQ(listed(s.model()),
                                       (std::vector<std::string>{"Meier Ben", "M\xC3\xBCller Anna", "Schmidt Carla"}))
                                 << "everyone at first";
                             EXPECT_TRUE(s.btnOK->isEnabled());
                             EXPECT_EQ(s.model().headerData(2, Qt::Horizontal).toString(), "Changed");
                         }),
                         typeSearch("M"),
                         inSearch([&](TDLGFindCustomer& s) {
                             EXPECT_EQ(listed(s.model()), (std::vector<std::string>{"Meier Ben", "M\xC3\xBCller Anna"}));
                         }),
                         typeSearch("M\xC3\x9C"),
                         inSearch([&](TDLGFindCustomer& s) {
                             EXPECT_EQ(listed(s.model()), std::vector<std::string>{"M\xC3\xBCller Anna"});
                         }),
                         typeSearch("%"),
                         inSearch([&](TDLGFindCustomer& s) {
                             EXPECT_EQ(s.model().rowCount(), 0);
                             EXPECT_FALSE(s.btnOK->isEnabled());
                         }),
                         typeSearch(""),
                         clickSearchRow(2),
                         inSearch([&](TDLGFindCustomer& s) {
                             EXPECT_EQ(s.edName->text(), "Schmidt");
                             EXPECT_EQ(s.CustomerID(), db.seeded.schmidt);
                             EXPECT_EQ(s.model().rowCount(), 3) << "copying the name does not search";
                         }),
                         confirmSearch(), pressCancel()}));
}

// Double-clicking row 2 chooses Schmidt directly; OK with no click takes the first listed row,
// Meier for the prefix m.
TEST_F(SearchDialog, ADoubleClickChoosesAndTheFirstRowIsTheDefault) {
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteOpen(-1, -1); }, {doubleClickSearchRow(2), pressNewSession()}));
    EXPECT_EQ(dialog.CustomerID, db.seeded.schmidt);
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteOpen(-1, -1); }, {typeSearch("m"), confirmSearch(), pressNewSession()}));
    EXPECT_EQ(dialog.CustomerID, db.seeded.meier) << "OK without a click takes the first row";
}

TEST_F(SearchDialog, TheModelFetchesFurtherPagesAsTheViewScrolls) {
    {
        // The block ends this handle before the model's database is opened.
        auto data = db.open();
        for (int i = 0; i < 120; ++i) {
            const int32_t id = data->AddNewCustomer();
            CustomerRecord r = *data->ReadCustomer(id);
            r.LastName = "Zeller";
            r.FirstName = std::to_string(1000 + i);
            data->PostCustomer(r);
        }
    }
    auto data = db.open();
    // The model reads from the open database directly, without the dialog.
    CustomerSearchModel model(*data);
    model.setSearchText("ze");
    // Pages hold 50 rows: 50 after the search, 100 after one fetch and all 120 after the second,
    // with nothing left to fetch.
    EXPECT_EQ(model.rowCount(), 50);
    EXPECT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 100);
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 120);
    EXPECT_FALSE(model.canFetchMore({}));
    // Row 119 is the last added customer, whose first name is 1000 + 119.
    EXPECT_EQ(model.data(model.index(119, 1)).toString(), "1119");
    model.setSearchText("zeller");
    EXPECT_EQ(model.rowCount(), 50) << "a new search starts at its first page";
}

TEST(ColumnFitting, GrowAndShrinkAsTable) {
    struct Case {
        std::vector<int> widths;
        // Read from the cases: the total width, an amount taken off it, then flags for column
        // lines, a border and a 3D border.
        GridMetrics metrics;
        std::vector<int> fitted;
    };
    // Available width: 400 - 17 - 12 - 4 = 367 with column lines, single 3D border.
    const Case cases[] = {
        // Total 3*(100+1) = 303: grows by (367 - 303) / 3 = 21.
        {{100, 100, 100}, {400, 17, true, true, true}, {121, 121, 121}},
        // Without column lines: 400 - 17 - 11 - 4 = 368; total 300: grows by 22.
        {{100, 100, 100}, {400, 17, false, true, true}, {122, 122, 122}},
        // Not 3D: minus 2; no border: nothing. 400 - 0 - 12 - 2 = 386; total 303 -> +27.
        {{100, 100, 100}, {400, 0, true, true, false}, {127, 127, 127}},
        {{100, 100, 100}, {400, 0, true, false, true}, {128, 128, 128}},
        // Integer division: (367 - 301) / 2 = 33.
        {{150, 149}, {400, 17, true, true, true}, {183, 182}},
        // Total 3*(200+1) = 603 over 367: share = ceil(236 / 3) = 79; every column above 84 shrinks.
        {{200, 200, 200}, {400, 17, true, true, true}, {121, 121, 121}},
        // Total 604, share ceil(237 / 3) = 79: a column of 84 keeps its width (84 - 79 = 5, not
        // more than 5); one of 85 shrinks.
        {{84, 85, 432}, {400, 17, true, true, true}, {84, 6, 353}},
        // Exactly fitting: unchanged.
        {{121, 121, 122}, {400, 17, true, true, true}, {121, 121, 122}},
    };
    // Each case compares the whole fitted vector, so both its size and every column are checked.
    for (const Case& c : cases) EXPECT_EQ(fitColumns(c.widths, c.metrics), c.fitted);
}

TEST(ButtonRows, CaptionsSetWidthsWithSixteenPixelGaps) {
    // Left to right from 16: 16, then 16 + 80 + 16 = 112, then 112 + 100 + 16 = 228.
    EXPECT_EQ(buttonRowPositions({80, 100, 60}, 600, false), (std::vector<int>{16, 112, 228}));
    // With the flag set, the row is right-aligned in 600: 600 - 16 - 80 = 504, then 504 - 16 - 100
    // = 388, with positions kept in caption order.
    EXPECT_EQ(buttonRowPositions({80, 100}, 600, true), (std::vector<int>{504, 388}));
}

}  // namespace
}  // namespace vel::customerdb
