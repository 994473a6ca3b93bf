// KeelFakeComponent: the fake programmer and library classes of the Keel tests.
#include "keel/testing/fake_component.h"

#include <cstdlib>
#include <string>

#include "keel/common/catalog_registration.h"
#include "keel/common/error_support.h"
#include "vel/module/module.h"

namespace {

using keel::testing::fakeLibrary;
using keel::testing::fakeProgrammer;

// Holds the state shared by both fake classes: the last core handed over and the number of
// successful connections.
class FakeBase : public vel::DispatchStub<ISupportsCatalog> {
public:
    HRESULT SetCoreConnection(ICore* coreitf) noexcept override {
        // Only a set, non-empty variable triggers the failure; strtoul with base 16 accepts the
        // value with or without a 0x prefix.
        if (const char* text = std::getenv(keel::testing::kFakeFailureHresultVariable); text && *text) {
            const auto hr = static_cast<HRESULT>(std::strtoul(text, nullptr, 16));
            const char* description = std::getenv(keel::testing::kFakeFailureTextVariable);
            // Tagged with ISupportsCatalog's IID and kFakeErrorSource; a missing text variable
            // gives an empty description.
            vel::setErrorInfo(ISupportsCatalog::iid, keel::testing::kFakeErrorSource, description ? description : "");
            // Returns before the core is stored or the count raised, so a refused connection
            // leaves get_Core and get_ConnectionCount unchanged.
            return hr;
        }
        core_ = vel::ComPtr<ICore>(coreitf);
        ++connections_;
        return S_OK;
    }

protected:
    vel::ComPtr<ICore> core_;
    LONG connections_ = 0;
};

template <class Self>
class Fake : public vel::ComObject<Self, FakeBase, IKeelFakeComponent, keel::SupportErrorInfo<ISupportsCatalog>> {
public:
    HRESULT get_Core(ICore** result) noexcept override {
        if (!result) return E_POINTER;
        *result = this->core_.get();
        if (*result) (*result)->AddRef();
        return S_OK;
    }
    HRESULT get_ConnectionCount(LONG* result) noexcept override {
        if (!result) return E_POINTER;
        *result = this->connections_;
        return S_OK;
    }
};

// Two separate final classes, though identical in behaviour, so each can be registered under its
// own CLSID in kClasses.
class FakeProgrammer final : public Fake<FakeProgrammer> {};
class FakeLibrary final : public Fake<FakeLibrary> {};

const vel::ModuleClass kClasses[] = {
    vel::moduleClass<FakeProgrammer>(fakeProgrammer().clsid),
    vel::moduleClass<FakeLibrary>(fakeLibrary().clsid),
};

// Both catalog entries are registered together and removed together by unregisterServer.
void registerServer() {
    keel::RegisterCatalogComponent(fakeProgrammer());
    keel::RegisterCatalogComponent(fakeLibrary());
}

void unregisterServer() {
    keel::UnregisterCatalogComponent(fakeProgrammer());
    keel::UnregisterCatalogComponent(fakeLibrary());
}

}  // namespace

VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
