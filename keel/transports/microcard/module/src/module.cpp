// OrvMicrocard: the programmer component of the Microcard. Its transport loads the driver mcard32
// at the first Open of the process.
#include <memory>

#include "keel/orvmicrocard.h"
#include "keel/programmer/programmer_object.h"
#include "keel/transports/microcard/microcard_transport.h"
#include "vel/module/module.h"

namespace {

using keel::orvmicrocard::component;

// The name, title and version every programmer object of this module reports, all taken from the
// component's identifiers.
constexpr keel::ProgrammerIdentity kIdentity{keel::orvmicrocard::kName, keel::orvmicrocard::kTitle,
                                             keel::orvmicrocard::kVersion};

class Programmer final : public keel::ProgrammerObject<Programmer, IOrvMicrocard> {
public:
    // Each object owns a new MicrocardTransport built without a library, so all objects share the
    // process's mcard32 through ProcessMcardLibrary.
    Programmer() : ProgrammerObject(kIdentity, std::make_unique<keel::MicrocardTransport>()) {}

    // Own interface: no object lock.
    HRESULT get_UseExistingMcard32(VARIANT_BOOL* result) noexcept override {
        return microcard().get_UseExistingMcard32(result);
    }
    HRESULT put_UseExistingMcard32(VARIANT_BOOL value) noexcept override {
        return microcard().put_UseExistingMcard32(value);
    }

private:
    // The constructor always hands the base a MicrocardTransport, which is what makes this
    // downcast hold.
    keel::MicrocardTransport& microcard() noexcept { return static_cast<keel::MicrocardTransport&>(transport()); }
};

// The module exposes this one class under CLSID_Programmer; register and unregister write and
// remove its catalog entry.
const vel::ModuleClass kClasses[] = {vel::moduleClass<Programmer>(keel::orvmicrocard::CLSID_Programmer)};

void registerServer() { keel::RegisterCatalogComponent(component()); }
void unregisterServer() { keel::UnregisterCatalogComponent(component()); }

}  // namespace

VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
