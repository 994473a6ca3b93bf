// Creating the four creatable classes, their interfaces, error-info support and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keel/keel.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::KeelTestEnv;

// Describes one creatable class: its ProgID, its CLSID, the interfaces it must answer, and one
// interface it must not claim error info for.
struct Creatable {
    const char16_t* progId;
    CLSID clsid;
    std::vector<IID> interfaces;
    IID foreign;  // an interface of another row
};

// A function-local static, so the table is built once and shared by every test.
const std::vector<Creatable>& creatables() {
    static const std::vector<Creatable> rows = {
        {u"Keel.Core", keel::CLSID_Core, {ICore::iid, ICore2::iid, ICore3::iid}, IDataLog::iid},
        {u"Keel.Core2", keel::CLSID_Core2, {ICore::iid, ICore2::iid, ICore3::iid}, ICatalog::iid},
        {u"Keel.DataLog", keel::CLSID_DataLog, {IDataLog::iid}, IDataLogEntry::iid},
        {u"Keel.DataLogEntry", keel::CLSID_DataLogEntry, {IDataLogEntry::iid}, ICore::iid},
    };
    return rows;
}

// For each row, checks that the ProgID maps to the CLSID. It then creates the object through each
// listed interface in turn and checks that all the row's interfaces and IDispatch answer. Finally
// it checks that error info is claimed for the row's interfaces and for no others.
TEST(KeelActivation, ByProgIdAndClsidWithTheInterfacesOfTheirRows) {
    KeelTestEnv env;
    for (const Creatable& c : creatables()) {
        SCOPED_TRACE(vel::BStr(c.progId).utf8());
        CLSID fromProgId{};
        ASSERT_EQ(CLSIDFromProgID(c.progId, &fromProgId), S_OK);
        EXPECT_EQ(fromProgId, c.clsid);
        // Each interface serves once as the creation IID, so creation must succeed whichever one
        // is asked for first.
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
            // A refused QueryInterface must return E_NOINTERFACE and also leave the out-pointer
            // null, which the next line checks.
            EXPECT_EQ(object->QueryInterface(IID_ICedarProduct, none.putVoid()), E_NOINTERFACE);
            EXPECT_FALSE(none);

            vel::ComPtr<ISupportErrorInfo> sei;
            ASSERT_EQ(object->QueryInterface(ISupportErrorInfo::iid, sei.putVoid()), S_OK);
            for (const IID& iid : c.interfaces) EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_OK);
            // The foreign interface of each row belongs to another class, so S_FALSE is expected.
            EXPECT_EQ(sei->InterfaceSupportsErrorInfo(c.foreign), S_FALSE);
            EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ICedarProduct), S_FALSE);
        }
    }
}

// Every class answers ISupportErrorInfo with S_OK for the interfaces of its row and S_FALSE for
// any other.
TEST(KeelActivation, EveryClassSupportsErrorInfoForItsOwnInterfaces) {
    KeelTestEnv env;
    env.addFakeComponent();  // an entry for the catalogs
    struct Row {
        const char* cls;
        vel::ComPtr<IUnknown> object;
        std::vector<IID> interfaces;
    };
    std::vector<Row> rows;
    auto add = [&](const char* cls, IUnknown* object, std::vector<IID> interfaces) {
        ASSERT_NE(object, nullptr) << cls;
        rows.push_back({cls, vel::ComPtr<IUnknown>(object), std::move(interfaces)});
    };
    const std::vector<IID> core = {ICore::iid, ICore2::iid, ICore3::iid};
    // Both core classes are created, and each catalog below comes from its own core.
    vel::ComPtr<ICore3> core1 = env.createCore(u"Keel.Core");
    vel::ComPtr<ICore3> core2 = env.createCore(u"Keel.Core2");
    add("Core", core1.get(), core);
    add("Core2", core2.get(), core);

    vel::ComPtr<ICatalog> catalog, catalog2;
    ASSERT_EQ(core1->get_Programmers(catalog.put()), S_OK);
    ASSERT_EQ(core2->get_Programmers(catalog2.put()), S_OK);
    add("Catalog", catalog.get(), {ICatalog::iid});
    add("Catalog2", catalog2.get(), {ICatalog::iid});
    // Index 0 is passed as a VARIANT holding an int32, which is the form get_Item takes.
    vel::Variant first(int32_t{0});
    VARIANT index = first.get();
    vel::ComPtr<ICatalogEntry> entry;
    ASSERT_EQ(catalog2->get_Item(&index, entry.put()), S_OK);
    add("CatalogEntry", entry.get(), {ICatalogEntry::iid, ICatalogEntry2::iid});

    vel::BStr name("KC7302"), units("dB");
    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(core2->CreateControllerInfo(name.get(), 4, info.put()), S_OK);
    add("ControllerInfo", info.get(), {IControllerInfo::iid});
    vel::ComPtr<ICreateParameters> params;
    ASSERT_EQ(core2->CreateParameterList(params.put()), S_OK);
    add("Parameters", params.get(), {IParameters::iid, ICreateParameters::iid});
    vel::ComPtr<IMemory> memory;
    // The parameter list is passed as IParameters, the interface CreateMemory expects, through
    // as<>.
    ASSERT_EQ(core2->CreateMemory(info.get(), params.as<IParameters>().get(), fResistor, memory.put()), S_OK);
    add("Memory", memory.get(), {IMemory::iid, IMemory2::iid});
    vel::ComPtr<IRequests> requests;
    ASSERT_EQ(memory.as<IMemory2>()->get_Requests(requests.put()), S_OK);
    add("Requests", requests.get(), {IRequests::iid});
    const uint8_t bytes[2] = {1, 2};
    // Two bytes are queued so that item 0 exists for get_Item below.
    ASSERT_EQ(requests->AddRequest(0, 0, VARIANT_TRUE, 2, bytes), S_OK);
    vel::ComPtr<IRequest> request;
    ASSERT_EQ(requests->get_Item(0, request.put()), S_OK);
    add("Request", request.get(), {IRequest::iid});
    vel::ComPtr<ICreateParameter> parameter;
    ASSERT_EQ(core2->CreateParameter(name.get(), 0, 3, 1, fList, units.get(), parameter.put()), S_OK);
    add("Parameter", parameter.get(), {IParameter::iid, IParameter2::iid, IParameter3::iid, ICreateParameter::iid});
    vel::ComPtr<IValueList> values, fastValues;
    ASSERT_EQ(core2->CreateValueList(values.put()), S_OK);
    // Static storage is used because the fast list keeps the caller's pointer and does not copy
    // the values.
    static const double numbers[2] = {1.0, 2.0};
    ASSERT_EQ(core2->CreateFastValueList(2, numbers, fastValues.put()), S_OK);
    add("valuelist", values.get(), {IValueList::iid});
    add("FastValueList", fastValues.get(), {IValueList::iid});
    vel::ComPtr<ITextList> texts, fastTexts;
    ASSERT_EQ(core2->CreateTextList(texts.put()), S_OK);
    // Static for the same reason: the fast text list reads these strings in place for as long as
    // it lives.
    static const OLECHAR* const words[2] = {u"a", u"b"};
    ASSERT_EQ(core2->CreateFastTextList(2, words, fastTexts.put()), S_OK);
    add("TextList", texts.get(), {ITextList::iid});
    add("FastTextList", fastTexts.get(), {ITextList::iid});
    vel::ComPtr<IParamGroups> groups;
    ASSERT_EQ(core2->CreateParamGroupList(groups.put()), S_OK);
    add("ParamGroups", groups.get(), {IParamGroups::iid});
    vel::BStr groupName("Gain");
    // A group is added so that item 0 can be fetched below.
    ASSERT_EQ(groups->Add(groupName.get(), 7), S_OK);
    vel::ComPtr<IParamGroup> group;
    ASSERT_EQ(groups->get_Item(0, group.put()), S_OK);
    add("ParamGroup", group.get(), {IParamGroup::iid});
    vel::ComPtr<IDataLog> log;
    vel::ComPtr<IDataLogEntry> logEntry;
    ASSERT_EQ(vel::createInstance(keel::CLSID_DataLog, log), S_OK);
    ASSERT_EQ(vel::createInstance(keel::CLSID_DataLogEntry, logEntry), S_OK);
    add("DataLog", log.get(), {IDataLog::iid});
    add("DataLogEntry", logEntry.get(), {IDataLogEntry::iid});
    // There is one row per add call. An ASSERT inside add returns only from the lambda, so a null
    // object would silently be skipped. This count catches that case.
    ASSERT_EQ(rows.size(), 19u);

    // Every row is checked against these four interfaces, except any it owns itself.
    const IID foreign[] = {IDataLogEntry::iid, ICore::iid, IParameter::iid, IID_ICedarProduct};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cls);
        vel::ComPtr<ISupportErrorInfo> sei;
        ASSERT_EQ(row.object->QueryInterface(ISupportErrorInfo::iid, sei.putVoid()), S_OK);
        for (const IID& iid : row.interfaces) EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_OK);
        for (const IID& iid : foreign) {
            // For example, the Parameter row skips IParameter and checks only the other three
            // here.
            if (std::find(row.interfaces.begin(), row.interfaces.end(), iid) == row.interfaces.end()) {
                EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_FALSE) << vel::guidToString(iid);
            }
        }
    }
}

// The core answers IDispatch, but it exposes no type information. A name lookup fails, and Invoke
// fails even with a real dispid.
TEST(KeelActivation, DispatchIsAVtableBaseWithoutTypeInformation) {
    KeelTestEnv env;
    vel::ComPtr<IDispatch> disp = env.core().as<IDispatch>();
    ASSERT_TRUE(disp);
    // Starts at 99, so the test can see GetTypeInfoCount overwrite it with 0.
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

// DllCanUnloadNow must report S_FALSE while any object lives or a server lock is held, and S_OK
// once neither remains.
TEST(KeelActivation, CanUnloadOnlyWithoutLiveObjectsOrLocks) {
    KeelTestEnv env;
    vel::ComPtr<IDataLog> log;
    ASSERT_EQ(vel::createInstance(keel::CLSID_DataLog, log), S_OK);
    // RTLD_NOLOAD returns a handle only to the module that is already loaded. The dlclose at the
    // end balances the reference this takes.
    void* handle = ::dlopen(env.keelModule().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);

    // The live DataLog keeps the module busy. Releasing it on the next line frees it.
    EXPECT_EQ(canUnload(), S_FALSE);
    log = nullptr;
    EXPECT_EQ(canUnload(), S_OK);

    vel::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(keel::CLSID_Core2, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    // The lock outlasts the factory that took it, so the module still cannot unload after the
    // factory is released.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(CoGetClassObject(keel::CLSID_Core2, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    // The lock is released through a fresh factory, which shows that the lock belongs to the
    // module, not to one factory object.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(handle);
}

}  // namespace
