// P5: a last name typed into the customer search keystroke by keystroke (with backspaces and the
// empty box), each keystroke a search through the dialog's model and the first screen of rows
// read, over 100,000 customers with deterministic names, some of them non-ASCII.
// p5_ratio: the time per keystroke against 10 ms. p5_vs_reference: against the same key-range
// query run directly through SQLiteCpp, measured in the same run.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "vel/customerdb/data.h"
#include "vel/customerdb/find_customer.h"
#include "vel/customerdb/testing/temp_data_folder.h"

namespace vel::customerdb::bench {
namespace {

using Clock = std::chrono::steady_clock;
// Ten milliseconds per keystroke. p5_ratio is the mean measured time divided by this.
constexpr double kBudget = 0.010;
constexpr int kCustomers = 100000;
// The model's page size is both the number of rows read per keystroke and the reference query's
// LIMIT, so both sides read one screen.
constexpr int kScreenRows = CustomerSearchModel::kPageSize;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const std::vector<std::string> kStarts = {"M", "Mü", "Sch", "Ö", "Be", "Ha", "Kl", "Wa", "Zi", "Ä", "La", "Br",
                                          "Fr", "Gr", "Ho", "Je", "Ko", "No", "Pe", "Ro", "St", "Tr", "Ul", "Vo"};
const std::vector<std::string> kMiddles = {"ller", "ier", "midt", "zdemir", "cker", "nsen", "ein", "gner", "mmer",
                                           "rnst", "nge", "aun", "anz", "ün", "ff", "ß", "st", "ck"};
const std::vector<std::string> kEnds = {"", "er", "mann", "s", "o", "i", "ke", "el"};
const std::vector<std::string> kFirst = {"Anna", "Ben", "Carla", "Dörte", "Emil", "Fatma", "Günter", "Hanna", "Ida", "Jörg"};

// Mixed radix: the start is i mod 24, the middle (i / 24) mod 18 and the end (i / 432) mod 8. That
// gives 3456 combinations, repeated across the 100,000 customers. For example, i = 25 gives "Mü" +
// "ier" + "".
std::string lastName(int i) {
    return kStarts[static_cast<size_t>(i) % kStarts.size()] + kMiddles[static_cast<size_t>(i / 24) % kMiddles.size()] +
           kEnds[static_cast<size_t>(i / (24 * 18)) % kEnds.size()];
}

// The keystrokes: typing, backspaces, the empty box, other names.
const std::vector<std::string> kKeystrokes = {"m",   "mü",  "mül", "müll", "mülle", "müll", "mül", "mü", "m",  "",
                                              "s",   "sc",  "sch", "schm", "schmi", "schm", "sch", "sc", "s",  "",
                                              "ö",   "öz",  "özd", "öz",   "ö",     "",     "b",   "br", "bra", "brau"};

// Fills the temporary folder's database once per run. All inserts share one transaction and one
// prepared statement, rebound and reset for each row. ANALYZE then gives SQLite statistics for
// planning the LastNameKey queries.
struct Database {
    testing::TempDataFolder folder;
    std::unique_ptr<TData> data;
    Database() {
        data = std::make_unique<TData>();
        SQLite::Database& db = data->database();
        SQLite::Transaction t(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO customers (LastName, LastNameKey, FirstName, First_Created, Changed) "
                                 "VALUES (?, ?, ?, '2024-01-01T10:00:00.000', ?)");
        for (int i = 0; i < kCustomers; ++i) {
            const std::string last = lastName(i);
            insert.bind(1, last);
            // The stored key comes from the same lastNameKey that the reference applies to the
            // typed text, so both compare like with like.
            insert.bind(2, lastNameKey(last));
            insert.bind(3, kFirst[static_cast<size_t>(i) % kFirst.size()]);
            // Changed dates cycle through days 10 to 27, since i % 18 adds 0 to 17.
            insert.bind(4, "2024-02-" + std::to_string(10 + i % 18) + "T09:00:00.000");
            insert.exec();
            insert.reset();
        }
        t.commit();
        db.exec("ANALYZE");
    }
};

void BM_CustomerSearchKeystrokes(benchmark::State& state) {
    Database database;
    CustomerSearchModel model(*database.data);
    SQLite::Database& db = database.data->database();
    // Used when the key is empty: the first screen of all customers in key order, with no filter.
    SQLite::Statement all(db,
                          "SELECT CustomerID, LastName, FirstName, Changed FROM customers "
                          "ORDER BY LastNameKey, LastName, FirstName, CustomerID LIMIT ? OFFSET 0");
    // A prefix range. Keys that begin with k and continue with a byte below 0xFF lie in [k, k +
    // '\xFF').
    SQLite::Statement range(db,
                            "SELECT CustomerID, LastName, FirstName, Changed FROM customers "
                            "WHERE LastNameKey >= ? AND LastNameKey < ? "
                            "ORDER BY LastNameKey, LastName, FirstName, CustomerID LIMIT ? OFFSET 0");
    Clock::duration measured{}, reference{};
    size_t keystroke = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        // Cycles through the 30 keystrokes, so iteration 31 starts again with "m".
        const std::string& typed = kKeystrokes[keystroke++ % kKeystrokes.size()];
        const auto t0 = Clock::now();
        model.setSearchText(typed);
        // Only the first screen is read: the smaller of the model's row count and the page size,
        // every column of each row.
        const int shown = std::min(model.rowCount(), kScreenRows);
        for (int r = 0; r < shown; ++r)
            for (int c = 0; c < model.columnCount(); ++c) benchmark::DoNotOptimize(model.data(model.index(r, c)));
        const auto t1 = Clock::now();
        // An empty key, as for the empty box, picks the unfiltered statement. Otherwise the range
        // statement is bound with the prefix bounds.
        const std::string key = lastNameKey(typed);
        SQLite::Statement& query = key.empty() ? all : range;
        // reset before rebinding lets the prepared statement run again from its first row.
        query.reset();
        if (key.empty()) {
            query.bind(1, kScreenRows);
        } else {
            query.bind(1, key);
            query.bind(2, key + '\xFF');
            query.bind(3, kScreenRows);
        }
        int found = 0;
        while (query.executeStep()) {
            benchmark::DoNotOptimize(query.getColumn(1).getString());
            benchmark::DoNotOptimize(query.getColumn(2).getString());
            benchmark::DoNotOptimize(query.getColumn(3).getString());
            ++found;
        }
        const auto t2 = Clock::now();
        measured += t1 - t0;
        reference += t2 - t1;
        rows += shown;
        state.SetIterationTime(seconds(t1 - t0));
        // The model and the direct query must yield the same number of rows. Any difference marks
        // the run as failed.
        if (found != shown) state.SkipWithError("the model and the query list different rows");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["p5_ratio"] = seconds(measured) / n / kBudget;
    state.counters["p5_vs_reference"] = seconds(measured) / seconds(reference);
    // The mean number of rows shown per keystroke, pulled down by keystrokes that match fewer than
    // a screen.
    state.counters["rows_per_keystroke"] = static_cast<double>(rows) / n;
}

// Manual time, so only the model's span counts as iteration time.
BENCHMARK(BM_CustomerSearchKeystrokes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel::customerdb::bench
