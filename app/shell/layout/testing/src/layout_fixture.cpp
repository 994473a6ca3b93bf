/*
 * Implements the test window and the fixture that builds it around a LayoutHost.
 * registerLayoutTestForm registers the layout classes and the test form's class once per process
 * and wires the layout members to each form's host. The fixture constructor sets up the fake
 * module, the GUI and VBA folders, a table device and an error sink that collects exceptions. It
 * then builds the form with its provider, port and fitting provider, connects the driver, and only
 * after that creates the LayoutHost. The destructor tears this down in reverse, deleting the form
 * before dropping the device registration and restoring the previous sink.
 */
#include "vel/shell/testing/layout_fixture.h"

#include <mutex>

#include "vel/com/bstr.h"
#include "vel/components/testing/test_form.h"
#include "vel/fitting/fitting_provider.h"
#include "vel/host/port.h"
#include "vel/host/provider.h"
#include "vel/script/scripter.h"
#include "vel/shell/layout_classes.h"
#include "vel/shell/layout_members.h"
#include "vel/text/utf.h"

namespace vel::shell::testing {

TLayoutTestForm::TLayoutTestForm() : TForm(nullptr) {
    setName("Mainform");
    setBounds(0, 0, 1024, 736);
}

// Destroys the host while the form and the components it owns still exist.
TLayoutTestForm::~TLayoutTestForm() { host.reset(); }

void registerLayoutTestForm() {
    static std::once_flag once;
    // call_once keeps registration to one run, however many fixtures are constructed.
    std::call_once(once, [] {
        registerLayoutClasses();
        VEL_CLASS(TLayoutTestForm, components::TForm);
        addLayoutMembers(TLayoutTestForm::staticClass(), [](components::ReflectedObject& o) -> LayoutHost& {
            // dynamic_cast to a reference throws std::bad_cast if a member is invoked on an object
            // that is not a TLayoutTestForm.
            return dynamic_cast<TLayoutTestForm&>(o).layoutHost();
        });
    });
}

namespace detail {
// OffscreenFirst is the first base of LayoutHostFixture, so this runs before HostFixture's
// constructor.
OffscreenFirst::OffscreenFirst() { components::testing::ensureApplication(); }
}  // namespace detail

LayoutHostFixture::LayoutHostFixture() {
    registerLayoutTestForm();
    installation.registerModule(fakeModule, /*unregister=*/true);
    // The empty .keep files make the GUI and VBA folders exist before any test writes into them.
    installation.writeFile("GUI/.keep", "");
    installation.writeFile("VBA/.keep", "");
    device = std::make_shared<host::testing::TableDeviceState>();
    registration_ = std::make_unique<host::testing::TableDeviceRegistration>(device);
    // The previous sink is kept so the destructor can put it back.
    previousSink_ = host::setApplicationErrorSink([this](std::exception_ptr e) { errors.push_back(e); });

    form_ = new TLayoutTestForm();
    hostComponent = new host::TVelControllerProvider(form_);
    hostComponent->setName("Provider");
    hearingAid = new host::TVelControllerPort(form_);
    hearingAid->setName("HearingAid");
    hearingAid->setProvider(hostComponent);
    fittingProvider = new fitting::TVelFittingProvider(form_);
    fittingProvider->setName("VelFittingProvider1");

    // Starts value-initialised. Both sides are then marked connected and given the same
    // identifier.
    TDetectionInfo info{};
    info.PortRight.Connected = -1;
    info.PortLeft.Connected = -1;
    info.PortRight.Device_Identifer = allocBstr(std::u16string_view(u"Vel800.Test"));
    info.PortLeft.Device_Identifer = allocBstr(std::u16string_view(u"Vel800.Test"));
    hostComponent->Set_DetectionInfo(info);
    // The BSTRs allocated above are freed once the info has been handed to the provider.
    SysFreeString(info.PortRight.Device_Identifer);
    SysFreeString(info.PortLeft.Device_Identifer);
    EXPECT_TRUE(hostComponent->ConnectDriver(u"Vel800"));

    // The host is created last, after the named components exist and the driver is connected.
    form_->host = std::make_unique<LayoutHost>(*form_, site);
}

LayoutHostFixture::~LayoutHostFixture() {
    // The form owns the provider, port and fitting provider, so deleting it removes them too. The
    // sink is restored last, so errors raised during teardown still land in errors.
    delete form_;
    registration_.reset();
    host::setApplicationErrorSink(previousSink_);
}

std::string LayoutHostFixture::workspaceLayout(const std::string& children) {
    // Lines end in CRLF. children must carry its own indentation and trailing CRLF, or the final
    // "end" joins its last line.
    return "object WorkSpacePanel: TPanel\r\n  Left = 0\r\n  Top = 0\r\n  Width = 640\r\n  Height = 480\r\n" + children +
           "end\r\n";
}

bool LayoutHostFixture::runScript(const std::string& code) { return layout().scripter().executeGlobal(toUtf16(code)); }

std::string LayoutHostFixture::scriptGlobal(const std::string& name) {
    vbs::Engine* engine = layout().scripter().engine();
    auto v = engine ? engine->global(toUtf16(name)) : std::nullopt;
    if (!v) return "<none>";
    try {
        return toUtf8(v->toString());
    } catch (const vbs::ScriptError&) {
        // A value that cannot be turned into text gives "<error>" instead of failing the test.
        return "<error>";
    }
}

std::vector<vbs::ScriptError> LayoutHostFixture::scriptErrors() const {
    std::vector<vbs::ScriptError> out;
    for (const auto& e : errors) {
        try {
            // Rethrowing is the only way to test the stored exception's type. Exceptions that are
            // not script errors are dropped.
            std::rethrow_exception(e);
        } catch (const vbs::ScriptError& s) {
            out.push_back(s);
        } catch (...) {
        }
    }
    return out;
}

int32_t LayoutHostFixture::deviceValue(const std::u16string& name, int side) {
    testkit::FakeScenario& s = *device->scenario;
    auto& d = s.device(side);
    // working is indexed by memory page and then by parameter index. at() throws when either is
    // out of range.
    return d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(s.parameterIndex(name)));
}

}  // namespace vel::shell::testing
