/*
 * Builds the rig and its routes to COM objects. The constructor lets env register Keel and, when
 * asked, set AnyLocation, then hands the rig to the RigInterface of its kind, which installs the
 * simulated box and registers the component. programmer() creates a fresh Keel.Core2 core, looks
 * up the component's name in its Programmers catalog and creates the entry's object; library()
 * does the same through the Libraries catalog of env's cached core.
 */
#include "keel/testing/programmer_rig.h"

#include <stdexcept>

#include "src/rig_interfaces.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"

namespace keel::testing {

const char16_t* ComponentName(ProgrammerKind kind) noexcept {
    switch (kind) {
        case ProgrammerKind::Usb: return u"OrvUSB";
        case ProgrammerKind::HiPro: return u"OrvHiPro";
        case ProgrammerKind::Microcard: return u"OrvMicrocard";
    }
    // Reached only for a value outside the three enumerators.
    return u"";
}

namespace {

std::unique_ptr<RigInterface> MakeRigInterface(ProgrammerKind kind, ProgrammerRig& rig) {
    switch (kind) {
        case ProgrammerKind::Usb: return MakeUsbRigInterface(rig);
        case ProgrammerKind::HiPro: return MakeHiProRigInterface(rig);
        case ProgrammerKind::Microcard: return MakeMicrocardRigInterface(rig);
    }
    // Reached only for a value outside the three enumerators, so the rig's constructor throws.
    throw std::runtime_error("the rig has no simulated interface for this programmer component");
}

}  // namespace

// Members initialize in declaration order, so env, the clock and the process clock exist before
// the interface registers the component.
ProgrammerRig::ProgrammerRig(ProgrammerKind kind, bool anyLocation) : env(true, anyLocation), kind_(kind) {
    interface_ = MakeRigInterface(kind, *this);
}

// Drops the interface first, so it uninstalls its box while every other member is still alive.
ProgrammerRig::~ProgrammerRig() { interface_.reset(); }

void ProgrammerRig::attach(EarConstants ear, std::shared_ptr<vel::sim::LineTarget> chip) {
    interface_->attach(ear, std::move(chip));
}

// Each call makes its own core rather than env's cached one; once the core exists, failures come
// back as the catalog's HRESULT instead of an exception.
HRESULT ProgrammerRig::createThroughCatalog(const char16_t* progId, IDispatch** result) {
    vel::ComPtr<ICore3> core = env.createCore(progId);
    vel::ComPtr<ICatalog> catalog;
    if (HRESULT hr = core->get_Programmers(catalog.put()); FAILED(hr)) return hr;
    vel::Variant name(componentName());
    VARIANT index = name.get();
    vel::ComPtr<ICatalogEntry> entry;
    if (HRESULT hr = catalog->get_Item(&index, entry.put()); FAILED(hr)) return hr;
    return entry->CreateObject(result);
}

std::filesystem::path ProgrammerRig::addLibrary(const std::filesystem::path& buildPath) {
    return env.installation().addModule(buildPath, "KEEL");
}

std::vector<std::filesystem::path> productLibraryBuildPaths() {
    return {KX3_EXTENDED_LIBRARY_PATH, KX5_EXTENDED_LIBRARY_PATH, VEL_STANDARD_CFG_LIBRARY_PATH,
            VEL_STANDARD_FIELD_LIBRARY_PATH};
}

void ProgrammerRig::registerProductLibraries() {
    for (const std::filesystem::path& path : productLibraryBuildPaths()) addLibrary(path);
}

vel::ComPtr<ILibrary2> ProgrammerRig::library(std::u16string_view name) {
    vel::ComPtr<ICatalog> catalog;
    vel::OleCheck(env.core()->get_Libraries(catalog.put()));
    vel::Variant index(name);
    VARIANT v = index.get();
    vel::ComPtr<ICatalogEntry> entry;
    vel::OleCheck(catalog->get_Item(&v, entry.put()));
    vel::ComPtr<IDispatch> object;
    vel::OleCheck(entry->CreateObject(object.put()));
    vel::ComPtr<ILibrary2> library = object.as<ILibrary2>();
    if (!library) throw std::runtime_error("the library gives no ILibrary2");
    return library;
}

std::shared_ptr<vel::sim::SimKc7302> ProgrammerRig::chipFor(EarConstants ear, const InstrumentIdentity& identity) {
    auto chip = std::make_shared<vel::sim::SimKc7302>();
    chip->setIdentity(identity.hybrid, identity.manId, identity.libraryId, identity.productId, identity.serial);
    chip->setConfigIdentity(identity.configIdentity);
    // The chip is attached before it is returned, so the caller and the box share the same
    // simulated chip.
    attach(ear, chip);
    return chip;
}

vel::ComPtr<IProgrammer2> ProgrammerRig::programmer() {
    vel::ComPtr<IDispatch> object;
    vel::OleCheck(createThroughCatalog(u"Keel.Core2", object.put()));
    vel::ComPtr<IProgrammer2> p = object.as<IProgrammer2>();
    if (!p) throw std::runtime_error("the programmer component gives no IProgrammer2");
    return p;
}

}  // namespace keel::testing
