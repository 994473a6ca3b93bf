// The customer dialogs' tests: a temporary program folder, offscreen Qt, recorded message boxes,
// the application's error sink recorded, and the seeded customer database.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/components/testing/test_form.h"
#include "vel/customerdb/db_components.h"
#include "vel/customerdb/testing/customer_db_fixture.h"
#include "vel/host/error_sink.h"
#include "vel/settings/message_box.h"
#include "vel/testing/temp_installation.h"

namespace vel::customerdb {

class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        components::testing::ensureApplication();
        installation.writeFile("Vel.INI", "[Main]\r\nlang_path=\r\n");
        previousSink = host::setApplicationErrorSink([this](std::exception_ptr e) { errors.push_back(host::errorText(e)); });
    }
    ~DialogTest() override { host::setApplicationErrorSink(std::move(previousSink)); }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (const auto& r : boxes.shown) out.push_back(r.text);
        return out;
    }

    vel::testing::TempInstallation installation;
    settings::RecordingMessageBoxes boxes;
    testing::CustomerDbFixture db;
    std::vector<std::string> errors;
    host::ApplicationErrorSink previousSink;
};

}  // namespace vel::customerdb
