// The customer search: prefixes of the last name ignoring case, as a key range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/customerdb/data.h"
#include "vel/customerdb/testing/temp_data_folder.h"

namespace vel::customerdb {
namespace {

// Each test gets a fresh database seeded by the constructor with thirteen customers, including
// names equal apart from case, an umlaut in either case, and % and _ inside names.
class Search : public ::testing::Test {
protected:
    Search() {
        // Each pair is created empty, then read back, renamed and posted, so the rows get their
        // IDs in list order, which the twin check below relies on.
        for (const auto& [last, first] : std::vector<std::pair<std::string, std::string>>{
                 {"M\xC3\xBCller", "Anna"},   // Müller
                 {"M\xC3\x9C" "LLER", "Ben"}, // MÜLLER
                 {"m\xC3\xBCller", "Carl"},   // müller
                 {"Mueller", "Dora"},
                 {"Muster", "Emil"},
                 {"Mu_ster", "Fritz"},
                 {"Am\xC3\xBCller", "Gerd"},  // Amüller: contains "mü" further on
                 {"50% Rabatt", "Hans"},
                 {"Meier", "Ida"},
                 {"bauer", "Anna"},
                 {"Bauer", "Zoe"},
                 {"Bauer", "Anna"},
                 {"\xC3\x84rger", "Jan"},     // Ärger
             }) {
            const int32_t id = data.AddNewCustomer();
            CustomerRecord r = *data.ReadCustomer(id);
            r.LastName = last;
            r.FirstName = first;
            data.PostCustomer(r);
        }
    }
    // Returns each hit as "LastName FirstName" in the order the store gives; the default limit of
    // -1 returns every hit, as the empty search below shows.
    std::vector<std::string> found(const std::string& typed, int offset = 0, int limit = -1) {
        std::vector<std::string> out;
        for (const CustomerListRow& r : data.SearchCustomers(typed, offset, limit)) out.push_back(r.LastName + " " + r.FirstName);
        return out;
    }

    // Declared before data, so it is constructed before TData opens the database and destroyed
    // only after TData has closed it.
    testing::TempDataFolder folder;
    TData data;
};

TEST_F(Search, TwoLettersInAnyCaseListExactlyThePrefixes) {
    const std::vector<std::string> mue = {"M\xC3\x9C" "LLER Ben", "M\xC3\xBCller Anna", "m\xC3\xBCller Carl"};
    for (const char* typed : {"m\xC3\xBC", "M\xC3\xBC", "M\xC3\x9C", "m\xC3\x9C"}) {
        SCOPED_TRACE(typed);
        // The case folding covers the umlaut as well as ASCII: all four spellings of the two
        // letters find the same three rows. Amüller holds them only further in, so it is not a
        // prefix match.
        EXPECT_EQ(found(typed), mue);
    }
    // "mu" and "mü" are different prefixes, so none of the umlaut names appear here.
    EXPECT_EQ(found("mu"), (std::vector<std::string>{"Mu_ster Fritz", "Mueller Dora", "Muster Emil"}));
    EXPECT_EQ(found("\xC3\xA4r"), (std::vector<std::string>{"\xC3\x84rger Jan"}));  // "är" finds "Ärger"
    // bauer comes after both Bauer rows: names equal apart from case are split by their exact
    // spelling before the first name is compared.
    EXPECT_EQ(found("ba"), (std::vector<std::string>{"Bauer Anna", "Bauer Zoe", "bauer Anna"}));
    EXPECT_EQ(found("mx"), std::vector<std::string>{});
}

TEST_F(Search, PercentAndUnderscoreAreLettersLikeAnyOther) {
    // No name starts with %, so a lone % matches nothing rather than everything.
    EXPECT_EQ(found("%"), (std::vector<std::string>{}));
    EXPECT_EQ(found("50%"), (std::vector<std::string>{"50% Rabatt Hans"}));
    // If _ stood for any one letter, Mueller and Muster would match as well.
    EXPECT_EQ(found("mu_"), (std::vector<std::string>{"Mu_ster Fritz"}));
    EXPECT_EQ(found("m%"), (std::vector<std::string>{}));
}

TEST_F(Search, AnEmptyBoxListsEveryoneInOrderAndPages) {
    const std::vector<std::string> all = {
        "50% Rabatt Hans", "Am\xC3\xBCller Gerd", "Bauer Anna", "Bauer Zoe", "bauer Anna", "Meier Ida",
        "Mu_ster Fritz",   "Mueller Dora",        "Muster Emil", "M\xC3\x9C" "LLER Ben", "M\xC3\xBCller Anna",
        "m\xC3\xBCller Carl", "\xC3\x84rger Jan"};
    // The full order is last name with ASCII case ignored, ties split by exact spelling, then
    // first name; a leading byte above ASCII, as in Ärger, sorts after all ASCII letters.
    EXPECT_EQ(found(""), all);
    EXPECT_EQ(found("", 2, 3), (std::vector<std::string>(all.begin() + 2, all.begin() + 5)));
    // Offset 12 leaves only the last of the 13 rows, so a limit running past the end yields just
    // that one row.
    EXPECT_EQ(found("", 12, 5), (std::vector<std::string>{all[12]}));
    // Equal names come in the order they were created.
    const int32_t twin = data.AddNewCustomer();
    CustomerRecord r = *data.ReadCustomer(twin);
    r.LastName = "Bauer";
    r.FirstName = "Anna";
    data.PostCustomer(r);
    // "bau" now finds the two Bauer Anna rows, Bauer Zoe and bauer Anna; the twin was created
    // last, so it must come second, right after the older row with the same name.
    const auto rows = data.SearchCustomers("bau", 0, -1);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].CustomerID, twin);
    EXPECT_LT(rows[0].CustomerID, twin);
}

}  // namespace
}  // namespace vel::customerdb
