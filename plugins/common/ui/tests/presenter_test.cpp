// The plug-in presenter: the default without widgets, installing and restoring, and the recording
// presenter running scripted windows on their own event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "vel/plugin_ui/testing/recording_presenter.h"

namespace {

using namespace vel::plugin_ui;
using namespace vel::plugin_ui::testing;

// argc and argv are static because QApplication keeps referring to them for its whole life.
void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "vel_plugin_ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the process
}

// A window with an OK button that accepts and a Cancel button that rejects.
std::unique_ptr<QDialog> okCancelWindow(bool* built = nullptr) {
    // Set only when create actually runs, letting tests tell a built window from a skipped one.
    if (built) *built = true;
    auto d = std::make_unique<QDialog>();
    auto* ok = new QPushButton("OK", d.get());
    ok->setObjectName("BitBtnOK");
    QObject::connect(ok, &QPushButton::clicked, d.get(), &QDialog::accept);
    auto* cancel = new QPushButton("Cancel", d.get());
    cancel->setObjectName("BitBtnCancel");
    QObject::connect(cancel, &QPushButton::clicked, d.get(), &QDialog::reject);
    auto* label = new QLabel("text", d.get());
    label->setObjectName("lblText");
    return d;
}

// Relies on no QApplication existing yet, so this must run before any test calling
// ensureApplication, since that application is never destroyed.
TEST(PluginPresenterDefault, WithoutWidgetsBoxesGoToStderrAndAnswerTheFirstButton) {
    ASSERT_FALSE(widgetsAvailable());
    const struct {
        ButtonGroup group;
        int32_t answer;
    } rows[] = {
        {ButtonGroup::OK, idOK},          {ButtonGroup::OKCancel, idOK},    {ButtonGroup::YesNo, idYes},
        {ButtonGroup::YesNoCancel, idYes}, {ButtonGroup::AbortRetryIgnore, idAbort},
        {ButtonGroup::RetryCancel, idRetry},
    };
    for (const auto& row : rows) {
        ::testing::internal::CaptureStderr();
        // The stderr line drops each CR: "[Hint] Error ReadAll: No:3\nnext line".
        EXPECT_EQ(messageBox("Error ReadAll: No:3\r\nnext line", "Hint", MessageIcon::Error, row.group), row.answer);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Hint] Error ReadAll: No:3\nnext line\n");
    }
}

TEST(PluginPresenterDefault, WithoutWidgetsAWindowIsNotBuiltAndAnswersRejected) {
    bool built = false;
    EXPECT_EQ(runDialog({"FormKestMessageDlg", [&] { return okCancelWindow(&built); }}), QDialog::Rejected);
    EXPECT_FALSE(built);
}

// Ends by installing null, so later tests see the default again.
TEST(PluginPresenterDefault, InstallReturnsThePreviousAndNullRestoresTheDefault) {
    Presenter& fallback = Presenter::current();
    Presenter first, second;
    EXPECT_EQ(Presenter::install(&first), nullptr);
    EXPECT_EQ(&Presenter::current(), &first);
    EXPECT_EQ(Presenter::install(&second), &first);
    EXPECT_EQ(&Presenter::current(), &second);
    EXPECT_EQ(Presenter::install(nullptr), &second);
    EXPECT_EQ(&Presenter::current(), &fallback);
}

TEST(RecordingPresenter, RecordsBoxesAndAnswersFromItsQueueWhileItLives) {
    Presenter* before = &Presenter::current();
    {
        RecordingPresenter ui;
        EXPECT_EQ(&Presenter::current(), &ui);
        // One queued answer: the first box gets idNo, and the second finds the queue empty and
        // gets RetryCancel's first button, idRetry.
        ui.answer(idNo);
        EXPECT_EQ(messageBox("first", "c1", MessageIcon::Question, ButtonGroup::YesNo), idNo);
        EXPECT_EQ(messageBox("second", "", MessageIcon::None, ButtonGroup::RetryCancel), idRetry);
        EXPECT_EQ(ui.texts(), (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(ui.boxes[0].caption, "c1");
        EXPECT_EQ(ui.boxes[0].icon, MessageIcon::Question);
        EXPECT_EQ(ui.boxes[1].buttons, ButtonGroup::RetryCancel);
    }
    // Leaving the scope ran the destructor, which reinstalled the presenter in use before.
    EXPECT_EQ(&Presenter::current(), before);
}

// The two scripts named "Form" are used in order: the first inspects and clicks OK (Accepted), the
// second clicks Cancel (Rejected), and a third window finds none left.
TEST(RecordingPresenter, ScriptedWindowsRunTheirStepsOnTheirOwnLoop) {
    ensureApplication();
    RecordingPresenter ui;
    std::string seen;
    ui.script("Form", {inspect([&](QDialog& d) {
                           // Visible because the step runs on the window's own exec loop after it
                           // is shown.
                           seen = d.objectName().toStdString() + ":" + (d.isVisible() ? "visible" : "hidden") + ":" +
                                  d.findChild<QLabel*>("lblText")->text().toStdString();
                       }),
                       click("BitBtnOK")});
    ui.script("Form", {click("BitBtnCancel")});
    EXPECT_EQ(runDialog({"Form", [] { return okCancelWindow(); }}), QDialog::Accepted);
    EXPECT_EQ(seen, "Form:visible:text");
    EXPECT_EQ(runDialog({"Form", [] { return okCancelWindow(); }}), QDialog::Rejected);

    // No script left: recorded, not built.
    bool built = false;
    EXPECT_EQ(runDialog({"Form", [&] { return okCancelWindow(&built); }}), QDialog::Rejected);
    EXPECT_FALSE(built);
    ASSERT_EQ(ui.dialogs.size(), 3u);
    EXPECT_TRUE(ui.dialogs[0].built);
    EXPECT_EQ(ui.dialogs[0].result, QDialog::Accepted);
    EXPECT_TRUE(ui.dialogs[1].built);
    EXPECT_FALSE(ui.dialogs[2].built);
    EXPECT_EQ(ui.dialogs[2].objectName, "Form");
}

TEST(RecordingPresenter, AWindowStillOpenAfterTheLastStepIsRejectedAndMarked) {
    ensureApplication();
    RecordingPresenter ui;
    // "Form" stays open after its only step, so the next turn rejects it and marks it leftOpen;
    // "Other" is rejected by the missing button itself, so the next turn sees it hidden and leaves
    // leftOpen false.
    ui.script("Form", {inspect([](QDialog&) {})});
    ui.script("Other", {click("NoSuchButton")});
    EXPECT_EQ(runDialog({"Form", [] { return okCancelWindow(); }}), QDialog::Rejected);
    EXPECT_EQ(runDialog({"Other", [] { return okCancelWindow(); }}), QDialog::Rejected);
    ASSERT_EQ(ui.dialogs.size(), 2u);
    EXPECT_TRUE(ui.dialogs[0].leftOpen);
    EXPECT_FALSE(ui.dialogs[1].leftOpen) << "a missing button rejects at once";
}

}  // namespace
