#include "vel/testkit/register_fake_plugin.h"

#include <algorithm>

#include "DSPPluginIntf.h"
#include "vel/com/activation.h"
#include "vel/com/comcat.h"
#include "vel/com/errorinfo.h"
#include "vel/testkit/fake_plugin.h"

namespace vel::testkit {

namespace {

ComPtr<ICatRegister> categoryRegister() {
    ComPtr<ICatRegister> reg;
    OleCheck(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatRegister::iid,
                              reg.putVoid()));
    return reg;
}

}  // namespace

void registerPluginCategory(const CLSID& clsid) {
    ComPtr<ICatRegister> reg = categoryRegister();
    CATEGORYINFO info{};
    info.catid = CATID_DSPDriverPlugins;
    info.lcid = DSPDriverPluginsLocale;
    std::u16string_view description(DSPDriverPluginsDescription);
    std::copy(description.begin(), description.end(), info.szDescription);
    OleCheck(reg->RegisterCategories(1, &info));
    CATID catid = CATID_DSPDriverPlugins;
    OleCheck(reg->RegisterClassImplCategories(clsid, 1, &catid));
}

void unregisterPluginCategory(const CLSID& clsid) {
    CATID catid = CATID_DSPDriverPlugins;
    OleCheck(categoryRegister()->UnRegisterClassImplCategories(clsid, 1, &catid));
}

FakePluginRegistration::FakePluginRegistration(const CLSID& clsid, std::shared_ptr<FakeScenario> scenario)
    : clsid_(clsid), scenario_(std::move(scenario)) {
    ComPtr<FakePluginFactory> factory = make<FakePluginFactory>(scenario_);
    OleCheck(CoRegisterClassObject(clsid_, factory->identity(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
    try {
        registerPluginCategory(clsid_);
    } catch (...) {
        CoRevokeClassObject(cookie_);
        throw;
    }
}

FakePluginRegistration::~FakePluginRegistration() {
    try {
        unregisterPluginCategory(clsid_);
    } catch (...) {
    }
    CoRevokeClassObject(cookie_);
}

std::unique_ptr<FakePluginRegistration> registerFakePlugin(const CLSID& clsid, std::shared_ptr<FakeScenario> scenario) {
    return std::make_unique<FakePluginRegistration>(clsid, std::move(scenario));
}

}  // namespace vel::testkit
