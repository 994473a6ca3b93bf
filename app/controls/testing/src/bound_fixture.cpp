/*
 * Holds the shared test fixture for bound controls. It sends synthetic mouse events and registers
 * the bound-control classes. It connects both host sides to either a fake or the table-device
 * plug-in, and it reads and writes a fake device's working values. After the host starts, a second
 * port is made for side 1, while the inherited port serves side 0. The fixture is torn down in a
 * set order: the form and its controls go first so they leave their ports, then the provider, then
 * the table-device registration.
 */
#include "vel/controls/testing/bound_fixture.h"

#include "vel/contract/records.h"

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace vel::controls::testing {

namespace {
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The event carries both the local position and its global mapping, the way a real press does;
    // no modifier key is ever held.
    QMouseEvent e(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    // sendEvent delivers at once, so the control has handled the event by the time the helper
    // returns.
    QApplication::sendEvent(widget, &e);
}
}  // namespace

void mousePress(QWidget* widget, QPoint at, Qt::MouseButton button) {
    // A press reports the button both as the trigger and as the held buttons.
    sendMouse(widget, QEvent::MouseButtonPress, at, button, button);
}
void mouseMove(QWidget* widget, QPoint at, Qt::MouseButtons buttons) {
    sendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, buttons);
}
void mouseRelease(QWidget* widget, QPoint at, Qt::MouseButton button) {
    // After a release, no button is held.
    sendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}
void mouseClick(QWidget* widget, QPoint at, Qt::MouseButton button) {
    mousePress(widget, at, button);
    mouseRelease(widget, at, button);
}

// Runs before HostFixture's constructor, because base classes are built in declaration order and
// this one is listed first.
detail::ApplicationFirst::ApplicationFirst() { components::testing::ensureApplication(); }

BoundControlFixture::BoundControlFixture() : testForm_(std::make_unique<components::testing::TestForm>()) {
    registerBoundControlClasses();
    // Only the in-process classes of the test are in the category.
    installation.registerModule(fakeModule, /*unregister=*/true);
}

BoundControlFixture::~BoundControlFixture() {
    // Controls first (they leave their ports), then the host, then the plug-in classes.
    testForm_.reset();
    provider.reset();
    tableDevice.reset();
}

void BoundControlFixture::connectBothSides(const char16_t* driver) {
    startHost();
    TDetectionInfo info{};
    // Both sides are marked connected (-1) before the driver connects, so both ports get served.
    info.PortRight.Connected = -1;
    info.PortLeft.Connected = -1;
    provider->Set_DetectionInfo(info);
    EXPECT_TRUE(provider->ConnectDriver(driver));
    // Made after startHost so the provider exists; side 1 is the second device, device1 in the
    // fake's log.
    port1 = new host::TVelControllerPort(provider.get());
    port1->setProvider(provider.get());
    port1->SetSide(1);
}

std::shared_ptr<testkit::FakeScenario> BoundControlFixture::connectFake(std::function<void(testkit::FakeScenario&)> configure) {
    // The fake is registered first, with configure run on its scenario, so its driver name exists
    // when both sides connect.
    auto s = addFake(1, std::move(configure));
    connectBothSides(s->driverName.c_str());
    return s;
}

std::shared_ptr<host::testing::TableDeviceState> BoundControlFixture::connectTableDevice(
    std::function<void(host::testing::TableDeviceState&)> configure) {
    auto state = std::make_shared<host::testing::TableDeviceState>();
    // Configured before the registration takes the shared state, so the plug-in sees the test's
    // settings from the start.
    if (configure) configure(*state);
    tableDevice = std::make_unique<host::testing::TableDeviceRegistration>(state);
    connectBothSides(u"Vel800");
    return state;
}

void BoundControlFixture::setSession(host::TSessionType type) {
    TDetectionInfo2 info{};
    // Monaural left connects only the left port and monaural right only the right; every other
    // type connects both.
    info.PortRight.Connected = contract::toWordBool(type != host::SE_Monaural_Left);
    info.PortLeft.Connected = contract::toWordBool(type != host::SE_Monaural_Right);
    info.Successful = contract::toWordBool(true);
    // Only SE_Binaural_LeftWeak gives a left weak ear; every other type names the right.
    info.WeakEar = type == host::SE_Binaural_LeftWeak ? Side::Left : Side::Right;
    provider->DetectionInfo2(info);
    // Checks that the provider derived exactly the requested type from this detection result.
    ASSERT_EQ(provider->sessionType(), type);
}

int32_t BoundControlFixture::value(testkit::FakeScenario& s, int device, const std::u16string& name) {
    auto& d = s.device(device);
    // Reads from the device's current memory page; at() throws std::out_of_range for a page or
    // index past the end.
    return d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(s.parameterIndex(name)));
}

void BoundControlFixture::setValue(testkit::FakeScenario& s, int device, const std::u16string& name, int32_t index) {
    auto& d = s.device(device);
    d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(s.parameterIndex(name))) = index;
}

size_t BoundControlFixture::count(const testkit::FakeScenario& s, const std::string& entry) {
    return static_cast<size_t>(std::count(s.log.begin(), s.log.end(), entry));
}

size_t BoundControlFixture::countPrefix(const testkit::FakeScenario& s, const std::string& prefix) {
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    return static_cast<size_t>(
        std::count_if(s.log.begin(), s.log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

}  // namespace vel::controls::testing
