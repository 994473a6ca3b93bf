/*
 * Builds the shared host test harness: one QApplication per process, a temporary installation
 * seeded with Ini/, Images/ and a minimal Vel.INI, and a provider whose callbacks record into the
 * fixture's fields. ScriptedMessageBoxes replaces the message-box presenter for its own lifetime
 * and checks each shown box against a queue of expected texts. Dialog steps are callables that set
 * or click widgets on TDlgOpenPlugin. runSelectDevice feeds these steps one per event-loop turn
 * while SelectDevice runs the dialog. startHost must run before runSelectDevice, because
 * runSelectDevice dereferences provider.
 */
#include "vel/host/testing/host_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "vel/host/discovery.h"
#include "vel/text/utf.h"

namespace vel::host::testing {

namespace {

// Qt allows only one application object, so later fixtures reuse the first one. argc and argv are
// static because QApplication keeps references to them for its whole life.
void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "vel_host_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the process
}

}  // namespace

// install returns the presenter it replaces. The destructor puts that one back, so nested or
// successive fixtures restore the chain in reverse order.
ScriptedMessageBoxes::ScriptedMessageBoxes() : previous_(settings::MessageBoxPresenter::install(this)) {}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { settings::MessageBoxPresenter::install(previous_); }

void ScriptedMessageBoxes::expect(std::string text, int32_t answer) { expected_.push_back({std::move(text), answer}); }

int32_t ScriptedMessageBoxes::show(const settings::MessageBoxRequest& request) {
    shown.push_back(request);
    // Matching is on exact text and strict queue order, so a box that arrives early counts as
    // unexpected even if it is queued later.
    if (expected_.empty() || expected_.front().text != request.text) {
        ADD_FAILURE() << "unexpected message box: \"" << request.text << "\""
                      << (expected_.empty() ? std::string() : " (expected \"" + expected_.front().text + "\")");
        // The fallback answer is Cancel, or OK for an OK-only box. This lets the code under test
        // take its abort path instead of stalling.
        return request.buttons == settings::ButtonGroup::OK ? settings::idOK : settings::idCancel;
    }
    const int32_t answer = expected_.front().answer;
    expected_.pop_front();
    return answer;
}

void ScriptedMessageBoxes::verifyAllShown() {
    // Any expectations still queued become one failure each. The queue is then cleared, so a
    // second call reports nothing new.
    for (const Expected& e : expected_) ADD_FAILURE() << "message box not shown: \"" << e.text << "\"";
    expected_.clear();
}

// Only the low 16 bits of n count, and they are stored big-endian in the last two bytes. For
// example, n = 258 sets Data4[6] = 1 and Data4[7] = 2, and n and n + 65536 give the same id.
CLSID fakeClassId(int n) {
    CLSID c = vel::guid("{0FACE000-0000-4000-8000-000000000000}");
    c.Data4[6] = static_cast<uint8_t>(n >> 8);
    c.Data4[7] = static_cast<uint8_t>(n & 0xFF);
    return c;
}

DialogStep pick(int index) {
    return [index](TDlgOpenPlugin& d) { d.ComboBox1->setCurrentIndex(index); };
}
DialogStep tickSimulation(bool on) {
    return [on](TDlgOpenPlugin& d) {
        // The box is clicked only when its state differs, so the click signal fires just as it
        // would for a user, and calling the step twice is harmless.
        if (d.chkSimulation1->isChecked() != on) d.chkSimulation1->click();
    };
}
DialogStep detect() {
    return [](TDlgOpenPlugin& d) { d.BitBtn1->click(); };
}
DialogStep closeApplication() {
    return [](TDlgOpenPlugin& d) { d.ToolButton1->click(); };
}
// This passes the check through unchanged. It exists so that read-only assertions read like the
// other steps in a step list.
DialogStep inspect(std::function<void(TDlgOpenPlugin&)> check) { return check; }

HostFixture::HostFixture() {
    ensureApplication();
    installation.writeFile("Ini/.keep", "");
    installation.writeFile("Images/.keep", "");
    installation.writeFile("Vel.INI", "[Main]\r\nlang_path=\r\n");
    fakeModule = installation.addModule(VEL_FAKE_PLUGIN_PATH);
}

HostFixture::~HostFixture() {
    // The provider is destroyed while the fake classes are still registered, and the leftover
    // message-box expectations are checked last.
    if (provider) provider.reset();
    fakes.clear();
    boxes.verifyAllShown();
}

void HostFixture::installRealModules() {
    for (const char* module : {VEL_MODULE_PATH_KEEL, VEL_MODULE_PATH_NEXO, VEL_MODULE_PATH_KX2})
        installation.addModule(module);
    // The KX2 plug-in loads its driver library from its own folder.
    installation.copyModule(VEL_QORDRIVER_PATH);
}

std::shared_ptr<testkit::FakeScenario> HostFixture::addFake(int n, std::function<void(testkit::FakeScenario&)> configure) {
    auto scenario = std::make_shared<testkit::FakeScenario>();
    if (configure) configure(*scenario);
    fakes.push_back(testkit::registerFakePlugin(fakeClassId(n), scenario));
    return scenario;
}

void HostFixture::writeProgramIni(const std::string& text) { installation.writeFile("Vel.INI", text); }

void HostFixture::writeFile(const std::string& relative, const std::string& bytes) {
    installation.writeFile(relative, bytes);
}

void HostFixture::startHost() {
    provider = std::make_unique<TVelControllerProvider>(nullptr);
    provider->OnSearchTranslation = [this](int32_t id, bool& found, std::u16string& value) {
        auto it = translations.find(id);
        found = it != translations.end();
        if (found) value = it->second;
    };
    provider->OnGetApplicationHandle = [this] { return applicationHandle; };
    provider->OnDSPStatus = [this](TVelStatusMessage& m) { statusMessages.push_back(m); };
    provider->OnNewSession = [this](TPortOnlineStatus s) { sessions.push_back(s); };
    // According to the header, the port is owned by the provider, so the fixture only keeps the
    // raw pointer. That pointer dangles once provider is reset.
    port = new TVelControllerPort(provider.get());
    port->setProvider(provider.get());
}

bool HostFixture::runSelectDevice(std::vector<DialogStep> steps) {
    auto queue = std::make_shared<std::deque<DialogStep>>(steps.begin(), steps.end());
    auto running = std::make_shared<bool>(true);  // false once this run is over
    auto runNext = std::make_shared<std::function<void()>>();
    *runNext = [queue, running, weak = std::weak_ptr<std::function<void()>>(runNext)] {
        // Timers still queued after SelectDevice has returned must do nothing, because a later
        // dialog could belong to another run.
        if (!*running) return;
        auto* dialog = dynamic_cast<TDlgOpenPlugin*>(QApplication::activeModalWidget());
        // No modal dialog means the previous step closed it. Any steps left in the queue are
        // simply dropped.
        if (!dialog) return;  // closed
        if (queue->empty()) {
            ADD_FAILURE() << "the connect dialog is still open after the last step";
            dialog->reject();
            return;
        }
        DialogStep step = std::move(queue->front());
        queue->pop_front();
        step(*dialog);
        // Each step schedules the next one only after it has run, so widget signals from one step
        // are handled before the next step acts.
        if (auto next = weak.lock()) QTimer::singleShot(0, *next);
    };
    QTimer::singleShot(0, *runNext);
    // SelectDevice runs the modal dialog's own event loop, and the first zero-delay timer fires
    // inside that loop.
    const bool result = provider->SelectDevice();
    *running = false;
    return result;
}

}  // namespace vel::host::testing
