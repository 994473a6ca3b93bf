// An offscreen Qt application and a test form for widget tests.
//
//   vel::components::testing::TestForm form;        // 640 x 480, standard classes registered
//   auto* root = loadLayoutText(form.form(), &form.form(), text);
#pragma once

#include <memory>
#include <string>

#include "vel/components/controls.h"
#include "vel/components/layout.h"

class QApplication;

namespace vel::components::testing {

// Creates the QApplication once per process (QT_QPA_PLATFORM=offscreen unless set otherwise).
QApplication& ensureApplication();

// A form named "TestForm" with published methods that count their calls, so that events from
// layouts can reach them.
class TTestForm : public TForm {
    VEL_OBJECT(TTestForm)
public:
    explicit TTestForm(Component* owner = nullptr);
    int clicks = 0;
    std::string lastSender;
};

class TestForm {
public:
    TestForm(int width = 640, int height = 480);
    ~TestForm();
    TTestForm& form() { return *form_; }

private:
    TTestForm* form_;
};

}  // namespace vel::components::testing
