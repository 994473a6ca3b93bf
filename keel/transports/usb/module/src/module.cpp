// OrvUSB: the programmer component of the USB programming box.
#include <memory>

#include "keel/orvusb.h"
#include "keel/programmer/programmer_object.h"
#include "keel/transports/usb/usb_transport.h"
#include "vel/module/module.h"

namespace {

using keel::orvusb::component;

constexpr keel::ProgrammerIdentity kIdentity{keel::orvusb::kName, keel::orvusb::kTitle, keel::orvusb::kVersion};

class Programmer final : public keel::ProgrammerObject<Programmer, IOrvUSB> {
public:
    Programmer() : ProgrammerObject(kIdentity, std::make_unique<keel::UsbTransport>()) {}

    HRESULT get_ConnectedProgrammers(IValueList** result) noexcept override {
        return usb().get_ConnectedProgrammers(result);
    }
    HRESULT get_SelectedProgrammer(INT* result) noexcept override { return usb().get_SelectedProgrammer(result); }
    HRESULT put_SelectedProgrammer(INT value) noexcept override { return usb().put_SelectedProgrammer(value); }

private:
    keel::UsbTransport& usb() noexcept { return static_cast<keel::UsbTransport&>(transport()); }
};

const vel::ModuleClass kClasses[] = {vel::moduleClass<Programmer>(keel::orvusb::CLSID_Programmer)};

// The catalog entries, with the component's own type library under its help string.
vel::RegistrationScript script() {
    keel::CatalogComponent c = component();
    c.typeLib = GUID_NULL;
    vel::RegistrationScript s = keel::catalogComponentScript(c);
    s.key(vel::RegRoot::HKCR, "CLSID\\" + vel::guidToString(c.clsid) + "\\TypeLib")
        .value("", vel::guidToString(keel::orvusb::LIBID_OrvUSB));
    keel::addTypeLibrary(s, keel::orvusb::LIBID_OrvUSB, keel::orvusb::kTypeLibraryHelpString);
    return s;
}

void registerServer() { script().registerServer(); }
void unregisterServer() { script().unregisterServer(); }

}  // namespace

VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
