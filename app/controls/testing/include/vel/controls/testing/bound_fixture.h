// BoundControlFixture: the host fixture with both sides connected (to the contract test kit's
// fake plug-in "Vel900", or to the table-device plug-in "Vel800"), ports of side 0 and side 1, the
// bound-control classes registered and an offscreen test form to put controls on.
//
//   TEST_F(MyTest, Something) {
//       auto s = connectFake([](testkit::FakeScenario& s) { s.parameters = {...}; });
//       auto* slider = make<TDSPSlider>("Slider1");
//       slider->setControllerPort(port);
//   }
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <QPoint>

class QWidget;

#include "vel/components/testing/event_log.h"
#include "vel/components/testing/pixel_probes.h"
#include "vel/components/testing/test_form.h"
#include "vel/controls/bound_classes.h"
#include "vel/host/testing/host_fixture.h"
#include "vel/host/testing/table_device.h"

namespace vel::controls::testing {

using components::testing::EventLog;
using components::testing::near;
using components::testing::pixel;
using components::testing::render;
using components::testing::tcolor;

// Mouse input as Qt delivers it to a widget (event filters included).
void mousePress(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void mouseMove(QWidget* widget, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton);
void mouseRelease(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
// A press and a release.
void mouseClick(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);

namespace detail {
// Creates the test programs' QApplication before the host fixture asks for one.
struct ApplicationFirst {
    ApplicationFirst();
};
}  // namespace detail

class BoundControlFixture : private detail::ApplicationFirst, public host::testing::HostFixture {
protected:
    BoundControlFixture();
    ~BoundControlFixture() override;

    // Both sides connected to an in-process fake plug-in over a scenario (configured first).
    std::shared_ptr<testkit::FakeScenario> connectFake(std::function<void(testkit::FakeScenario&)> configure = {});
    // Both sides on the one device of the table-device plug-in, whose compression and
    // saturation the test controls.
    std::shared_ptr<host::testing::TableDeviceState> connectTableDevice(
        std::function<void(host::testing::TableDeviceState&)> configure = {});

    // Sets the host's session type through the detection result (which sides are connected, and
    // the weak ear).
    void setSession(host::TSessionType type);

    // A control of class C on the test form (owned and parented by it).
    template <class C>
    C* make(const std::string& name = {}) {
        auto* c = new C(&form());
        if (!name.empty()) c->setName(name);
        c->setParent(&form());
        return c;
    }

    // The working index of a parameter of a fake device (0 right, 1 left) in its current memory.
    static int32_t value(testkit::FakeScenario& s, int device, const std::u16string& name);
    static void setValue(testkit::FakeScenario& s, int device, const std::u16string& name, int32_t index);
    // How often the fake's log holds this entry exactly.
    static size_t count(const testkit::FakeScenario& s, const std::string& entry);
    // How often the log holds entries beginning with this text.
    static size_t countPrefix(const testkit::FakeScenario& s, const std::string& prefix);

    // `port` (from HostFixture) serves side 0; this one serves side 1.
    host::TVelControllerPort* port1 = nullptr;
    // The offscreen form the controls live on (640 x 480).
    components::testing::TTestForm& form() { return testForm_->form(); }
    std::unique_ptr<host::testing::TableDeviceRegistration> tableDevice;

private:
    std::unique_ptr<components::testing::TestForm> testForm_;
    void connectBothSides(const char16_t* driver);
};

}  // namespace vel::controls::testing
