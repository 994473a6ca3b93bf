// RecordingPresenter: the plug-in presenter of a test; it installs itself while it lives.
//
//   vel::plugin_ui::testing::RecordingPresenter ui;
//   ui.answer(vel::plugin_ui::idNo);                                  // the next box
//   ui.script("FormKestMessageDlg", {inspect(check), click("BitBtnOK")});  // the next such window
//
// Boxes are recorded and answered from the queue (the first button when it is empty). A modal
// window with a script is built and run: the steps run on the window's own event loop, one per
// turn, as a user would act; a window still open after the last step is rejected and marked. A
// window without a script, or any window while no QApplication exists, is recorded, not built,
// and answers QDialog::Rejected.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vel/plugin_ui/presenter.h"

namespace vel::plugin_ui::testing {

using DialogStep = std::function<void(QDialog&)>;

// Clicks the button (a QAbstractButton) with that objectName; a missing button rejects the
// window so that the test sees it left open.
DialogStep click(std::string buttonName);
// Runs a check on the open window.
DialogStep inspect(std::function<void(QDialog&)> check);

struct DialogRun {
    std::string objectName;
    int result = 0;
    bool built = false;     // the window was built and run
    bool leftOpen = false;  // still open after the last step (then rejected)
};

class RecordingPresenter : public Presenter {
public:
    RecordingPresenter();
    ~RecordingPresenter() override;
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    int32_t showMessageBox(const MessageBoxRequest& request) override;
    int runDialog(const DialogRequest& request) override;

    void answer(int32_t result) { answers.push_back(result); }
    // The steps for the next window of that name (scripts of one name are used in order).
    void script(const std::string& objectName, std::vector<DialogStep> steps);
    // The texts of the boxes shown, in order.
    std::vector<std::string> texts() const;

    std::vector<MessageBoxRequest> boxes;
    std::deque<int32_t> answers;
    std::vector<DialogRun> dialogs;

private:
    std::map<std::string, std::deque<std::vector<DialogStep>>> scripts_;
    Presenter* previous_;
};

}  // namespace vel::plugin_ui::testing
