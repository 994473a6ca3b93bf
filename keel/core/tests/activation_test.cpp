// Creating the four creatable classes, their interfaces, error-info support and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/keel.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"

namespace {

using keel::testing::KeelTestEnv;

struct Creatable {
    const char16_t* progId;
    CLSID clsid;
    std::vector<IID> interfaces;
    IID foreign;  // an interface of another row
};

const std::vector<Creatable>& creatables() {
    static const std::vector<Creatable> rows = {
        {u"Keel.Core", keel::CLSID_Core, {ICore::iid, ICore2::iid, ICore3::iid}, IDataLog::iid},
        {u"Keel.Core2", keel::CLSID_Core2, {ICore::iid, ICore2::iid, ICore3::iid}, ICatalog::iid},
        {u"Keel.DataLog", keel::CLSID_DataLog, {IDataLog::iid}, IDataLogEntry::iid},
        {u"Keel.DataLogEntry", keel::CLSID_DataLogEntry, {IDataLogEntry::iid}, ICore::iid},
    };
    return rows;
}

TEST(KeelActivation, ByProgIdAndClsidWithTheInterfacesOfTheirRows) {
    KeelTestEnv env;
    for (const Creatable& c : creatables()) {
        SCOPED_TRACE(vel::BStr(c.progId).utf8());
        CLSID fromProgId{};
        ASSERT_EQ(CLSIDFromProgID(c.progId, &fromProgId), S_OK);
        EXPECT_EQ(fromProgId, c.clsid);
        for (const IID& first : c.interfaces) {
            vel::ComPtr<IUnknown> object;
            ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, first, object.putVoid()), S_OK);
            vel::ComPtr<IUnknown> identity;
            ASSERT_EQ(object->QueryInterface(IUnknown::iid, identity.putVoid()), S_OK);
            for (const IID& iid : c.interfaces) {
                vel::ComPtr<IUnknown> other;
                EXPECT_EQ(object->QueryInterface(iid, other.putVoid()), S_OK);
            }
            vel::ComPtr<IDispatch> disp;
            ASSERT_EQ(object->QueryInterface(IDispatch::iid, disp.putVoid()), S_OK);
            vel::ComPtr<IUnknown> none;
            EXPECT_EQ(object->QueryInterface(IID_ICedarProduct, none.putVoid()), E_NOINTERFACE);
            EXPECT_FALSE(none);

            vel::ComPtr<ISupportErrorInfo> sei;
            ASSERT_EQ(object->QueryInterface(ISupportErrorInfo::iid, sei.putVoid()), S_OK);
            for (const IID& iid : c.interfaces) EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_OK);
            EXPECT_EQ(sei->InterfaceSupportsErrorInfo(c.foreign), S_FALSE);
            EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ICedarProduct), S_FALSE);
        }
    }
}

TEST(KeelActivation, DispatchIsAVtableBaseWithoutTypeInformation) {
    KeelTestEnv env;
    vel::ComPtr<IDispatch> disp = env.core().as<IDispatch>();
    ASSERT_TRUE(disp);
    UINT count = 99;
    EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    OLECHAR name[] = u"Version";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(disp->Invoke(ICore::Dispid::Version, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                           nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST(KeelActivation, CanUnloadOnlyWithoutLiveObjectsOrLocks) {
    KeelTestEnv env;
    vel::ComPtr<IDataLog> log;
    ASSERT_EQ(vel::createInstance(keel::CLSID_DataLog, log), S_OK);
    void* handle = ::dlopen(env.keelModule().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);

    EXPECT_EQ(canUnload(), S_FALSE);
    log = nullptr;
    EXPECT_EQ(canUnload(), S_OK);

    vel::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(keel::CLSID_Core2, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(CoGetClassObject(keel::CLSID_Core2, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(handle);
}

}  // namespace
