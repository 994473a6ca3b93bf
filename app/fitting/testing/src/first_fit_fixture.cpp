/*
 * Test helpers that drive a first fit end to end. The ChoiceStep factories wrap what a user would
 * do in the choice dialog. connect brings up the fake device and a fresh fitting provider.
 * runFirstFit replays the queued steps, one per event-loop turn, while ExecuteFirstFit has the
 * dialog open.
 */
#include "vel/fitting/testing/first_fit_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <fstream>
#include <sstream>

#include "vel/com/bstr.h"
#include "vel/text/utf.h"

namespace vel::fitting::testing {

namespace {

std::string readFile(const char* path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ChoiceStep chooseEntry(int index) {
    // Changing the index fires the dialog's change signal, so the frame is swapped just as for a
    // user choice.
    return [index](TFormSelectAlg& d) { d.cbAlgorithm->setCurrentIndex(index); };
}
ChoiceStep confirmChoice() {
    return [](TFormSelectAlg& d) { d.btnOK->click(); };
}
ChoiceStep cancelChoice() {
    return [](TFormSelectAlg& d) { d.btnAbort->click(); };
}
// A check is already a step; it runs on the open dialog like any other.
ChoiceStep inspectChoice(std::function<void(TFormSelectAlg&)> check) { return check; }

FirstFitFixture::FirstFitFixture() {
    registerFittingClasses();
    installation.writeFile("Ini/prescriptions/NAL-NL1.ini", readFile(VEL_NAL_TABLE_SOURCE));
    installation.registerModule(fakeModule, /*unregister=*/true);
}

FirstFitFixture::~FirstFitFixture() {
    // Declaration order would destroy dsl before fitting; resetting here releases the fitting
    // provider first.
    fitting.reset();
    dsl.reset();
}

std::shared_ptr<testkit::FakeScenario> FirstFitFixture::connect(std::function<void(testkit::FakeScenario&)> configure,
                                                                bool right, bool left) {
    scenario = addFake(1, std::move(configure));
    startHost();
    TDetectionInfo info{};
    // -1 reports a side as connected, 0 as not.
    info.PortRight.Connected = right ? -1 : 0;
    info.PortLeft.Connected = left ? -1 : 0;
    info.PortRight.Device_Identifer = allocBstr(std::u16string_view(scenario->right.identifier));
    info.PortLeft.Device_Identifer = allocBstr(std::u16string_view(scenario->left.identifier));
    provider->Set_DetectionInfo(info);
    // The identifier strings are freed once the detection info has been handed over.
    SysFreeString(info.PortRight.Device_Identifer);
    SysFreeString(info.PortLeft.Device_Identifer);
    EXPECT_TRUE(provider->ConnectDriver(scenario->driverName));
    // A new provider per connect, taking its text lookups from the host provider.
    fitting = std::make_unique<TVelFittingProvider>(nullptr);
    fitting->OnSearchTranslation = provider->OnSearchTranslation;
    return scenario;
}

void FirstFitFixture::writeProductIni(const std::string& text) {
    const std::string identifier = toUtf8(port->ProductIdentifer());
    // The identifier exists only after connect.
    ASSERT_FALSE(identifier.empty()) << "connect first";
    installation.writeFile("Ini/" + identifier + ".ini", text);
}

prescriptions::testing::DslRecorder& FirstFitFixture::recordDsl() {
    // The old recorder is destroyed before the new one is built, so two never exist at once.
    dsl.reset();
    dsl = std::make_unique<prescriptions::testing::DslRecorder>();
    return *dsl;
}

bool FirstFitFixture::runFirstFit(std::vector<ChoiceStep> steps) {
    auto queue = std::make_shared<std::deque<ChoiceStep>>(steps.begin(), steps.end());
    auto running = std::make_shared<bool>(true);
    auto runNext = std::make_shared<std::function<void()>>();
    *runNext = [queue, running, weak = std::weak_ptr<std::function<void()>>(runNext)] {
        if (!*running) return;
        auto* dialog = dynamic_cast<TFormSelectAlg*>(QApplication::activeModalWidget());
        // Without the choice dialog as active modal widget nothing runs and nothing is
        // rescheduled, for example when ExecuteFirstFit fails before opening it.
        if (!dialog) return;
        if (queue->empty()) {
            ADD_FAILURE() << "the choice dialog is still open after the last step";
            dialog->reject();
            return;
        }
        ChoiceStep step = std::move(queue->front());
        queue->pop_front();
        step(*dialog);
        // The next step is posted rather than called, so the effects of this one, such as closing
        // the dialog, are processed first.
        if (auto next = weak.lock()) QTimer::singleShot(0, *next);
    };
    // Posted before ExecuteFirstFit, so it first runs inside the dialog's own event loop.
    QTimer::singleShot(0, *runNext);
    struct Stop {
        std::shared_ptr<bool> running;
        // Stops any still-posted step once ExecuteFirstFit returns or throws.
        ~Stop() { *running = false; }
    } stop{running};
    return fitting->ExecuteFirstFit(port);
}

}  // namespace vel::fitting::testing
