// CustomerDbFixture: a temporary common data folder holding a customer database with seeded
// customers, audiograms and sessions, and the customer dialogs driven by queued steps. It is a
// plain member for test fixtures (with a temporary program folder and offscreen Qt of their own):
//
//   class MyTest : public ::testing::Test {
//       vel::testing::TempInstallation installation;
//       CustomerDbFixture db;
//   };
//   TEST_F(MyTest, OpensASession) {
//       TVelDBDialog dialog(nullptr);
//       EXPECT_TRUE(db.run([&] { return dialog.ExecuteOpen(db.seeded.mueller, -1); },
//                          {clickSessionRow(0), pressLoadSession()}));
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "vel/customerdb/data.h"
#include "vel/customerdb/db_dialog.h"
#include "vel/customerdb/find_customer.h"
#include "vel/customerdb/testing/modal_steps.h"
#include "vel/customerdb/testing/temp_data_folder.h"

class QInputDialog;

namespace vel::customerdb::testing {

using DbStep = ModalStep;

// ---- steps in the customer dialog
DbStep inDbDialog(std::function<void(TFormDBDialog&)> action, std::string description = "customer dialog step");
DbStep pressNewCustomer();
DbStep pressSearchCustomer();
DbStep pressDeleteCustomer();  // the confirmation goes to the message boxes
DbStep clickSessionRow(int row);
DbStep pressNewSession();
DbStep pressLoadSession();
DbStep pressSaveSession();
DbStep pressCancel();
// Types into a customer field by its object name ("edLastName", ...) as the user does.
DbStep typeInto(std::string editName, std::string text);
// ---- steps in the search dialog
DbStep inSearch(std::function<void(TDLGFindCustomer&)> action, std::string description = "search step");
DbStep typeSearch(std::string text);
DbStep clickSearchRow(int row);
DbStep doubleClickSearchRow(int row);
DbStep confirmSearch();
DbStep abortSearch();
DbStep newCustomerFromSearch();
// ---- steps in the new session's name prompt
DbStep inNamePrompt(std::function<void(QInputDialog&)> action, std::string description = "name prompt step");
DbStep nameSession(std::string name);
DbStep cancelNamePrompt();

// What the seeding wrote.
struct SeededCustomers {
    int32_t mueller = -1;  // "Müller", "Anna": two sessions, audiograms on both sides
    int32_t meier = -1;    // "Meier", "Ben": no session, no audiogram
    int32_t schmidt = -1;  // "Schmidt", "Carla": one session
    std::vector<int32_t> muellerSessions;  // newest first
    int32_t schmidtSession = -1;
    std::string muellerAudiogramRight;
    std::string muellerAudiogramLeft;
};

class CustomerDbFixture {
public:
    // Makes the folder and seeds the database.
    CustomerDbFixture();
    ~CustomerDbFixture();

    // A connection of its own for looking at or changing the database.
    std::unique_ptr<TData> open() const;
    // The device XML of a seeded session side ("<DSP_Device ...>").
    static std::string seededDeviceXml(const std::string& session, char side);

    // Runs a call that shows the customer dialog with the steps queued on it and its nested
    // dialogs (runWithModalSteps); the call's result.
    bool run(std::function<bool()> call, std::vector<DbStep> steps) { return runWithModalSteps(std::move(call), std::move(steps)); }

    // Makes the database read-only: opening works, every write fails with SQLite's message.
    void makeReadOnly();

    TempDataFolder folder;
    SeededCustomers seeded;
};

}  // namespace vel::customerdb::testing
