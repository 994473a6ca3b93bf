// OrvUSB: the programmer component of the USB programming box.
#include <memory>

#include "keel/orvusb.h"
#include "keel/programmer/programmer_object.h"
#include "keel/transports/usb/usb_transport.h"
#include "vel/module/module.h"

namespace {

using keel::orvusb::component;

// The name, title and version that every Programmer reports through the base class.
constexpr keel::ProgrammerIdentity kIdentity{keel::orvusb::kName, keel::orvusb::kTitle, keel::orvusb::kVersion};

class Programmer final : public keel::ProgrammerObject<Programmer, IOrvUSB> {
public:
    // Each instance gets its own new UsbTransport, handed to the base as its transport. The
    // static_cast in usb() relies on this.
    Programmer() : ProgrammerObject(kIdentity, std::make_unique<keel::UsbTransport>()) {}

    // The IOrvUSB members pass straight through to the transport, which keeps the list of boxes
    // and the selection. This object stores none of that state.
    HRESULT get_ConnectedProgrammers(IValueList** result) noexcept override {
        return usb().get_ConnectedProgrammers(result);
    }
    HRESULT get_SelectedProgrammer(INT* result) noexcept override { return usb().get_SelectedProgrammer(result); }
    HRESULT put_SelectedProgrammer(INT value) noexcept override { return usb().put_SelectedProgrammer(value); }

private:
    // This downcast is valid only because the constructor always installs a UsbTransport. Any
    // other transport type would make it undefined behaviour.
    keel::UsbTransport& usb() noexcept { return static_cast<keel::UsbTransport&>(transport()); }
};

// The module's class table: CLSID_Programmer creates a Programmer.
const vel::ModuleClass kClasses[] = {vel::moduleClass<Programmer>(keel::orvusb::CLSID_Programmer)};

// Registration hooks passed to the module exports. They add or remove the component's entry in the
// Keel programmer catalog.
void registerServer() { keel::RegisterCatalogComponent(component()); }
void unregisterServer() { keel::UnregisterCatalogComponent(component()); }

}  // namespace

VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
