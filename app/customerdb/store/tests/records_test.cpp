// Customers, audiograms and sessions through the store, checked on the file itself.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/customerdb/data.h"
#include "vel/customerdb/testing/temp_data_folder.h"

namespace vel::customerdb {
namespace {

// Members are built in declaration order, so folder sets the environment before the constructor
// creates data, and data closes before folder deletes the tree.
class Records : public ::testing::Test {
protected:
    Records() {
        data = std::make_unique<TData>();
        // The lambda reads clock through this, so a test that changes clock changes the stamp of
        // the next write.
        data->setClock([this] { return clock; });
    }
    // A separate connection that bypasses TData, so checks see what is actually in the file.
    SQLite::Database raw() { return SQLite::Database(folder.databaseFile(), SQLite::OPEN_READWRITE); }
    std::string field(const std::string& sql, int64_t id) {
        SQLite::Database db = raw();
        SQLite::Statement s(db, sql);
        s.bind(1, id);
        // Distinct markers keep a missing row, NULL and an empty string apart.
        if (!s.executeStep()) return "<no row>";
        return s.getColumn(0).isNull() ? "<null>" : s.getColumn(0).getString();
    }
    int rows(const std::string& sql, int64_t id) {
        SQLite::Database db = raw();
        SQLite::Statement s(db, sql);
        s.bind(1, id);
        s.executeStep();
        return s.getColumn(0).getInt();
    }

    testing::TempDataFolder folder;
    // 250 ms makes the stored text show milliseconds, as in "14:07:09.250".
    QDateTime clock{QDate(2024, 3, 5), QTime(14, 7, 9, 250)};
    std::unique_ptr<TData> data;
};

// Quotes, statement separators, comment starters, CR LF and non-ASCII text.
const std::string kHostile = "O'Brien \"quoted\"; DROP TABLE customers; -- x\r\nline 2 \xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80";

TEST_F(Records, ANewCustomerHasItsOwnEmptyAudioRowAndBirthDate1960) {
    const int32_t first = data->AddNewCustomer();
    const int32_t second = data->AddNewCustomer();
    EXPECT_NE(first, second);
    for (int32_t id : {first, second}) {
        EXPECT_EQ(field("SELECT LastName FROM customers WHERE CustomerID = ?", id), "New Customer");
        EXPECT_EQ(field("SELECT BirthDate FROM customers WHERE CustomerID = ?", id), "1960-01-01");
        EXPECT_EQ(field("SELECT First_Created FROM customers WHERE CustomerID = ?", id), "2024-03-05T14:07:09.250");
        EXPECT_EQ(field("SELECT Changed FROM customers WHERE CustomerID = ?", id), "2024-03-05T14:07:09.250");
        EXPECT_EQ(rows("SELECT count(*) FROM audio WHERE CustomerID = ?", id), 1);
        // NULL || '|' would yield NULL and show "<null>", so "|" proves both columns hold empty
        // strings.
        EXPECT_EQ(field("SELECT DataLeft || '|' || DataRight FROM audio WHERE CustomerID = ?", id), "|");
    }
    TCustomerInfo info;
    ASSERT_TRUE(data->LoadCustomer(first, info));
    EXPECT_EQ(info.LastName, "New Customer");
    // LoadCustomer gives the birth date in the system locale's short format, unlike the ISO text
    // stored.
    EXPECT_EQ(info.BirthDate, QLocale::system().toString(QDate(1960, 1, 1), QLocale::ShortFormat).toStdString());
}

TEST_F(Records, SaveAudiogramInsertsThenUpdates) {
    const int32_t id = data->AddNewCustomer();
    // With the row gone, the first save has to insert.
    raw().exec("DELETE FROM audio");
    // The first text lands in DataRight and the second in DataLeft.
    data->SaveAudiogram(id, "LL125=10\r\n", "LL125=20\r\n");
    EXPECT_EQ(rows("SELECT count(*) FROM audio WHERE CustomerID = ?", id), 1);
    EXPECT_EQ(field("SELECT DataRight FROM audio WHERE CustomerID = ?", id), "LL125=10\r\n");
    EXPECT_EQ(field("SELECT DataLeft FROM audio WHERE CustomerID = ?", id), "LL125=20\r\n");
    const std::string rowId = field("SELECT ID FROM audio WHERE CustomerID = ?", id);
    data->SaveAudiogram(id, "LL125=30\r\n", "");
    EXPECT_EQ(rows("SELECT count(*) FROM audio WHERE CustomerID = ?", id), 1);
    // The same ID shows an update in place, not a delete and insert.
    EXPECT_EQ(field("SELECT ID FROM audio WHERE CustomerID = ?", id), rowId) << "the same row, updated";
    std::string right, left;
    data->LoadAudiogram(id, right, left);
    EXPECT_EQ(right, "LL125=30\r\n");
    EXPECT_EQ(left, "");
    data->LoadAudiogram(id + 100, right, left);
    EXPECT_EQ(right + left, "") << "no row: empty";
}

TEST_F(Records, TextsComeBackByteForByte) {
    const int32_t id = data->AddNewCustomer();
    std::optional<CustomerRecord> r = data->ReadCustomer(id);
    ASSERT_TRUE(r);
    // Each text field gets the hostile text cut to its length where it has one.
    const std::string shortText = "O'B\";--\r\n\xC3\xBC";  // 10 characters
    r->LastName = kHostile;
    r->FirstName = kHostile;
    r->Adress1 = kHostile;
    r->Adress2 = kHostile;
    // ZIP's limit is 10 characters, and ü takes two bytes, so these are 11 bytes.
    r->ZIP = shortText;
    r->City = kHostile;
    r->State = kHostile;
    r->Country = kHostile;
    // The first 38 bytes of kHostile are ASCII, so 38 characters.
    r->Phone_Home = kHostile.substr(0, 38);  // 40-character fields
    // 36 ASCII bytes plus one three-byte character: 37 characters, 39 bytes.
    r->Phone_Work = kHostile.substr(0, 36) + "\xE2\x82\xAC";
    r->Notes = kHostile + kHostile;
    r->Health_insurance = kHostile;
    r->BirthDate = QDate(1971, 12, 31);
    r->Sex = SexFemale;
    data->PostCustomer(*r);
    EXPECT_EQ(data->ReadCustomer(id), r);
    // Notes has no limit and takes the doubled text whole.
    EXPECT_EQ(field("SELECT Notes FROM customers WHERE CustomerID = ?", id), kHostile + kHostile);
    EXPECT_EQ(field("SELECT BirthDate FROM customers WHERE CustomerID = ?", id), "1971-12-31");

    data->SaveAudiogram(id, kHostile, kHostile + "L");
    std::string right, left;
    data->LoadAudiogram(id, right, left);
    EXPECT_EQ(right, kHostile);
    EXPECT_EQ(left, kHostile + "L");

    const std::string xml = "<?xml version=\"1.0\"?>\r\n<DSP_Device name='a&amp;b'>" + kHostile + "</DSP_Device>";
    const int32_t session = data->AppendSession(id, {"S'1\";--", "Left \xC3\xBC", "Right'", xml + "L", xml + "R"});
    const SessionDevices devices = data->ReadSessionDevices(session);
    EXPECT_EQ(devices.DeviceDataLeft, xml + "L");
    EXPECT_EQ(devices.DeviceDataRight, xml + "R");
    const TSessionInfo info = data->LoadSession(session);
    EXPECT_EQ(info.SessionName, "S'1\";--");
    EXPECT_EQ(info.DeviceNameLeft, "Left \xC3\xBC");
    EXPECT_EQ(info.DeviceNameRight, "Right'");
    EXPECT_EQ(info.CustomerID, id);
    EXPECT_EQ(info.Date, clock);
    // The DROP TABLE inside the texts would have removed this table had it run as SQL.
    EXPECT_EQ(raw().execAndGet("SELECT count(*) FROM customers").getInt(), 1) << "nothing else happened";
}

TEST_F(Records, DeleteRemovesSessionsAndCustomerTogetherAndKeepsTheAudioRow) {
    const int32_t gone = data->AddNewCustomer();
    const int32_t kept = data->AddNewCustomer();
    data->SaveAudiogram(gone, "LL1000=40\r\n", "LL1000=45\r\n");
    data->SaveAudiogram(kept, "LL1000=20\r\n", "");
    for (int i = 0; i < 3; ++i) data->AppendSession(gone, {"s" + std::to_string(i), "", "", "<x/>", ""});
    const int32_t keptSession = data->AppendSession(kept, {"k", "", "", "<k/>", ""});

    // A refused second statement leaves the sessions in place: both run in one transaction.
    raw().exec("CREATE TRIGGER refuse BEFORE DELETE ON customers BEGIN SELECT RAISE(ABORT, 'refused here'); END");
    // A refused delete returns false and keeps the message in lastError instead of throwing.
    EXPECT_FALSE(data->DeleteCustomer(gone));
    EXPECT_NE(data->lastError().find("refused here"), std::string::npos) << data->lastError();
    // The session delete was rolled back with the refused customer delete.
    EXPECT_EQ(rows("SELECT count(*) FROM sessions WHERE CustomerID = ?", gone), 3);
    raw().exec("DROP TRIGGER refuse");

    EXPECT_TRUE(data->DeleteCustomer(gone));
    EXPECT_FALSE(data->CustomerExists(gone));
    EXPECT_EQ(rows("SELECT count(*) FROM sessions WHERE CustomerID = ?", gone), 0);
    EXPECT_EQ(field("SELECT DataRight FROM audio WHERE CustomerID = ?", gone), "LL1000=40\r\n") << "the audio row stays";
    EXPECT_TRUE(data->CustomerExists(kept));
    EXPECT_EQ(data->LoadSession(keptSession).SessionID, keptSession);
    std::string right, left;
    data->LoadAudiogram(kept, right, left);
    EXPECT_EQ(right, "LL1000=20\r\n");

    const int32_t later = data->AddNewCustomer();
    // AUTOINCREMENT never reuses ids, so the audio row left by gone cannot attach to a new
    // customer or clash with the unique index.
    EXPECT_GT(later, kept) << "ids are never reused";
    data->LoadAudiogram(later, right, left);
    EXPECT_EQ(right + left, "");
}

TEST_F(Records, SessionsNewestFirstAndMissingOnes) {
    const int32_t id = data->AddNewCustomer();
    clock = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    // Dates are set out of order, and d shares b's date.
    const int32_t a = data->AppendSession(id, {"a", "", "", "", ""});
    clock = QDateTime(QDate(2024, 2, 1), QTime(9, 0));
    const int32_t b = data->AppendSession(id, {"b", "", "", "", ""});
    clock = QDateTime(QDate(2023, 12, 1), QTime(9, 0));
    const int32_t c = data->AppendSession(id, {"c", "", "", "", ""});
    clock = QDateTime(QDate(2024, 2, 1), QTime(9, 0));
    const int32_t d = data->AppendSession(id, {"d", "", "", "", ""});
    std::vector<int32_t> order;
    for (const SessionRow& r : data->Sessions(id)) order.push_back(r.SessionID);
    // Newest first; of the two February sessions, d comes before b.
    EXPECT_EQ(order, (std::vector<int32_t>{d, b, a, c}));

    const TSessionInfo missing = data->LoadSession(d + 1000);
    // A missing session gives -1 ids and empty texts instead of throwing.
    EXPECT_EQ(missing.SessionID, -1);
    EXPECT_EQ(missing.CustomerID, -1);
    EXPECT_EQ(missing.SessionName, "");
    // Unlike LoadSession, appending for an unknown customer throws.
    EXPECT_THROW(data->AppendSession(id + 1000, {"x", "", "", "", ""}), CustomerDbError) << "no such customer";
}

TEST_F(Records, UpdateWritesChangedDataAndGivenNamesAndThenTheDate) {
    const int32_t id = data->AddNewCustomer();
    const int32_t s = data->AppendSession(id, {"name", "HI left", "HI right", "<L/>", "<R/>"});
    clock = clock.addDays(1);
    // Empty names mean "keep", and the device data equals what is stored, so nothing is written
    // and the date stays.
    EXPECT_FALSE(data->UpdateSessionDevices(s, {"", "", "", "<L/>", "<R/>"})) << "nothing differs";
    EXPECT_EQ(data->LoadSession(s).Date, clock.addDays(-1));
    // A name equal to the stored one does not count as a change either.
    EXPECT_FALSE(data->UpdateSessionDevices(s, {"", "", "HI right", "<L/>", "<R/>"}));

    // The session name is never written; empty left data differs from "<L/>" and is written.
    EXPECT_TRUE(data->UpdateSessionDevices(s, {"ignored", "", "New right", "", "<R2/>"}));
    const TSessionInfo info = data->LoadSession(s);
    EXPECT_EQ(info.SessionName, "name");
    EXPECT_EQ(info.DeviceNameLeft, "HI left") << "an empty name is not written";
    EXPECT_EQ(info.DeviceNameRight, "New right");
    EXPECT_EQ(info.Date, clock);
    const SessionDevices devices = data->ReadSessionDevices(s);
    EXPECT_EQ(devices.DeviceDataLeft, "") << "empty data is written";
    EXPECT_EQ(devices.DeviceDataRight, "<R2/>");
    // An unknown session throws instead of returning false.
    EXPECT_THROW(data->UpdateSessionDevices(s + 50, {"", "", "", "x", ""}), CustomerDbError);
}

TEST_F(Records, NestedTransactionsCommitTogetherOrNotAtAll) {
    const int32_t id = data->AddNewCustomer();
    {
        // An outer Transaction that commits writes both changes.
        TData::Transaction outer(*data);
        data->SaveAudiogram(id, "kept", "");
        data->AppendSession(id, {"kept", "", "", "", ""});
        outer.commit();
    }
    EXPECT_EQ(rows("SELECT count(*) FROM sessions WHERE CustomerID = ?", id), 1);
    {
        TData::Transaction outer(*data);
        data->SaveAudiogram(id, "dropped", "");
        {
            // An inner transaction left uncommitted dooms the outer one.
            TData::Transaction inner(*data);  // left without commit
        }
        // The outer commit refuses, and the "dropped" audiogram is rolled back.
        EXPECT_THROW(outer.commit(), CustomerDbError);
    }
    {
        TData::Transaction outer(*data);
        data->AppendSession(id, {"dropped", "", "", "", ""});
        // destroyed without commit
    }
    EXPECT_EQ(field("SELECT DataRight FROM audio WHERE CustomerID = ?", id), "kept");
    // Still one session: the uncommitted append of "dropped" left nothing.
    EXPECT_EQ(rows("SELECT count(*) FROM sessions WHERE CustomerID = ?", id), 1);
    // No transaction is left open after the failed ones.
    data->SaveAudiogram(id, "after", "");
    EXPECT_EQ(field("SELECT DataRight FROM audio WHERE CustomerID = ?", id), "after") << "the store works on";
}

// Limits count characters, not bytes, and a refusal names the field.
TEST_F(Records, TextsLongerThanTheirFieldAreRefusedByName) {
    const int32_t id = data->AddNewCustomer();
    const CustomerRecord base = *data->ReadCustomer(id);
    struct Case {
        const char* field;
        int limit;
        std::string CustomerRecord::*member;
    };
    const Case cases[] = {
        {"LastName", 80, &CustomerRecord::LastName},   {"FirstName", 80, &CustomerRecord::FirstName},
        {"Adress1", 60, &CustomerRecord::Adress1},     {"Adress2", 60, &CustomerRecord::Adress2},
        {"ZIP", 10, &CustomerRecord::ZIP},             {"City", 60, &CustomerRecord::City},
        {"State", 60, &CustomerRecord::State},         {"Country", 60, &CustomerRecord::Country},
        {"Phone_Home", 40, &CustomerRecord::Phone_Home}, {"Phone_Work", 40, &CustomerRecord::Phone_Work},
        {"Health_insurance", 60, &CustomerRecord::Health_insurance},
    };
    std::string umlaut;  // two bytes per character
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CustomerRecord r = base;
        umlaut.clear();
        // E.g. ZIP: ten ü characters are 20 bytes and still fit.
        for (int i = 0; i < c.limit; ++i) umlaut += "\xC3\xBC";
        r.*c.member = umlaut;
        EXPECT_NO_THROW(data->PostCustomer(r));
        EXPECT_EQ((*data->ReadCustomer(id)).*c.member, umlaut);
        // One character over the limit.
        r.*c.member = umlaut + "x";
        try {
            data->PostCustomer(r);
            ADD_FAILURE() << "accepted";
        } catch (const CustomerDbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
        }
        // The refused post leaves the value of the accepted one.
        EXPECT_EQ((*data->ReadCustomer(id)).*c.member, umlaut) << "unchanged";
    }
    CustomerRecord unnamed = base;
    unnamed.LastName.clear();
    // An empty last name is refused as well.
    EXPECT_THROW(data->PostCustomer(unnamed), CustomerDbError);

    const std::string name40(40, 'n');
    // Session names fit in 40 characters, device names in 60; each case below is one over.
    EXPECT_NO_THROW(data->AppendSession(id, {name40, std::string(60, 'l'), std::string(60, 'r'), "", ""}));
    for (const SessionValues& v : {SessionValues{name40 + "n", "", "", "", ""},
                                   SessionValues{"", std::string(61, 'l'), "", "", ""},
                                   SessionValues{"", "", std::string(61, 'r'), "", ""}})
        EXPECT_THROW(data->AppendSession(id, v), CustomerDbError);
}

}  // namespace
}  // namespace vel::customerdb

namespace vel::customerdb {
namespace {

TEST(DateTexts, StoredDatesAndTimesReadBackOrAsNull) {
    struct Case {
        const char* text;
        QDate date;
        QTime time;
    };
    // A bad time still leaves the parsed date: hour 24 and a space separator keep 2024-03-05,
    // while February 30 clears both.
    const Case cases[] = {
        {"2024-03-05T14:07:09.250", {2024, 3, 5}, {14, 7, 9, 250}},
        {"2024-03-05T14:07:09", {2024, 3, 5}, {14, 7, 9}},
        {"2024-02-30T14:07:09.250", {}, {}},
        {"2024-03-05T24:07:09.250", {2024, 3, 5}, {}},
        {"2024-03-05 14:07:09.250", {2024, 3, 5}, {}},
        {"x024-03-05T14:07:09.250", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QDate date;
        QTime time;
        // The result is true only when a valid time came out.
        EXPECT_EQ(splitDateTimeText(c.text, date, time), c.time.isValid());
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
    EXPECT_EQ(dateFromText("1960-01-01"), QDate(1960, 1, 1));
    EXPECT_FALSE(dateFromText("1960-1-1").isValid());
    // Eleven characters are refused even with a valid date in front.
    EXPECT_FALSE(dateFromText("1960-01-01x").isValid());
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9, 250));
    EXPECT_EQ(dateTimeText(t), "2024-03-05T14:07:09.250");
    // Text written by dateTimeText reads back to the same instant, milliseconds included.
    EXPECT_EQ(dateTimeFromText(dateTimeText(t)), t);
}

}  // namespace
}  // namespace vel::customerdb
