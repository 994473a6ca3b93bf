/*
 * Builds each test's world in its constructor, in this order: the registry value that points
 * OrvUSB at the simulated bus, that bus installed process-wide, one second-generation box, then
 * the module copied into the installation's KEEL directory. The destructor uninstalls the bus. The
 * catalog helper goes from a core created by ProgID, through its Programmers catalog, to the
 * "OrvUSB" entry's CreateObject, and programmer() narrows the result to IProgrammer2. Failures
 * during setup throw, while createThroughCatalog returns the first failing HRESULT.
 */
#include "keel/testing/keel_programmer_fixture.h"

#include <stdexcept>

#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"
#include "vel/registry.h"

namespace keel::testing {

std::filesystem::path orvUsbBuildPath() { return ORVUSB_MODULE_PATH; }

KeelProgrammerFixture::KeelProgrammerFixture(bool anyLocation) : env(true, anyLocation) {
    vel::RegKey key;
    // Without this Bus value the module would not look at the simulated bus, so the fixture throws
    // rather than run tests against the wrong bus.
    if (vel::RegKey::create(vel::RegRoot::HKLM, "Software\\Orvex\\OrvUSB", key) != ERROR_SUCCESS ||
        key.setString("Bus", VEL_SIM_USBBOX_PATH) != ERROR_SUCCESS)
        throw std::runtime_error("cannot select the simulated bus");
    vel::sim::UsbBoxBus::install(bus.get());
    // The box identity 0x4B31 is what get_ConnectedProgrammers later lists. The number 1 is what
    // tests pass to Open.
    box = bus->addBox(2, 0x4B31, 1);
    orvusbModule = env.installation().addModule(orvUsbBuildPath(), "KEEL");
}

// bus is a member destroyed after this body, so the process-wide pointer is cleared first and
// never outlives the object.
KeelProgrammerFixture::~KeelProgrammerFixture() { vel::sim::UsbBoxBus::install(nullptr); }

void KeelProgrammerFixture::attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) {
    // The box's side 1 is the right ear, side 0 the left.
    bus->attach(box, ear == fRight ? 1 : 0, std::move(chip));
}

HRESULT KeelProgrammerFixture::createThroughCatalog(const char16_t* progId, IDispatch** result) {
    vel::ComPtr<ICore3> core = env.createCore(progId);
    vel::ComPtr<ICatalog> catalog;
    if (HRESULT hr = core->get_Programmers(catalog.put()); FAILED(hr)) return hr;
    vel::Variant name(u"OrvUSB");
    // index borrows from name, which stays alive until get_Item returns.
    VARIANT index = name.get();
    vel::ComPtr<ICatalogEntry> entry;
    if (HRESULT hr = catalog->get_Item(&index, entry.put()); FAILED(hr)) return hr;
    return entry->CreateObject(result);
}

vel::ComPtr<IProgrammer2> KeelProgrammerFixture::programmer() {
    vel::ComPtr<IDispatch> object;
    vel::OleCheck(createThroughCatalog(u"Keel.Core2", object.put()));
    vel::ComPtr<IProgrammer2> p = object.as<IProgrammer2>();
    // Creation succeeded, but the object lacks IProgrammer2.
    if (!p) throw std::runtime_error("OrvUSB gives no IProgrammer2");
    return p;
}

}  // namespace keel::testing
