/*
 * Provides an in-process plug-in class for tests, whose devices read and write the shared
 * TableDeviceState. TableDeviceRegistration stores the state in a file-level slot, registers a
 * class factory for TablePlugin and adds the class to the plug-in category. Each Get_Devices call
 * builds a TableDevices collection from that slot, holding one TableDevice for side 0 and one for
 * side 1. Parameters and pages go to the scenario's device for that side, while dump and failure
 * switches come from the side's entry in sides. Only one registration should be alive at a time,
 * since all of them share the slot.
 */
#include "vel/host/testing/table_device.h"
#include "vel/host/testing/stub_plugin.h"

#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/module/class_factory.h"

namespace vel::host::testing {

namespace {

// The class factory constructs TablePlugin without arguments, so the plug-in picks up the test's
// state from this slot instead.
std::shared_ptr<TableDeviceState>& current() {
    static std::shared_ptr<TableDeviceState> state;
    return state;
}

class TableDevice final : public ComObject<TableDevice, StubDevice> {
public:
    TableDevice(std::shared_ptr<TableDeviceState> s, int side) : s_(std::move(s)), side_(side) {}
    HRESULT InitDevice(BSTR) noexcept override { return S_OK; }
    HRESULT Get_MemoryPage(int32_t* page) noexcept override {
        *page = s_->scenario->device(side_).page;
        return S_OK;
    }
    HRESULT Set_MemoryPage(int32_t page) noexcept override {
        if (s_->sides[side_].failSetMemoryPage) return E_FAIL;
        s_->scenario->device(side_).page = page;
        return S_OK;
    }
    HRESULT Get_ParamNames(BSTR* names) noexcept override {
        std::u16string text;
        // Names are joined with CRLF and have no trailing separator. For example, names A and B
        // give "A\r\nB", and no parameters give an empty string.
        for (const auto& p : s_->scenario->parameters) text += (text.empty() ? u"" : u"\r\n") + p.name;
        *names = allocBstr(std::u16string_view(text));
        return S_OK;
    }
    HRESULT Get_ParamValue(BSTR name, int32_t* value) noexcept override {
        const int index = s_->scenario->parameterIndex(bstrView(name));
        if (index < 0) return E_INVALIDARG;
        auto& d = s_->scenario->device(side_);
        *value = d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(index));
        return S_OK;
    }
    HRESULT Set_ParamValue(BSTR name, int32_t value) noexcept override {
        const int index = s_->scenario->parameterIndex(bstrView(name));
        if (index < 0) return E_INVALIDARG;
        auto& d = s_->scenario->device(side_);
        d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(index)) = value;
        return S_OK;
    }
    HRESULT Get_ParameterByName(BSTR name, IDSP_Parameter** p) noexcept override {
        *p = nullptr;
        const int index = s_->scenario->parameterIndex(bstrView(name));
        // An unknown name still returns S_OK but with a null object, unlike Get_ParamValue, which
        // rejects it with E_INVALIDARG.
        if (index >= 0) *p = make<testkit::FakeParameter>(s_->scenario, side_, index).detach();
        return S_OK;
    }
    HRESULT Get_CalcCompression(int32_t channel, double* c) noexcept override {
        // The test-supplied compression function runs inside safecall rather than being called
        // directly.
        return safecall([&] { *c = s_->compression(channel); });
    }
    HRESULT Get_SatuationReached(int32_t, WordBool* reached) noexcept override {
        *reached = s_->saturated ? -1 : 0;
        return S_OK;
    }
    HRESULT Get_MaxCompressionLimit(double* limit) noexcept override {
        *limit = s_->maxCompressionLimit;
        return S_OK;
    }
    HRESULT Get_MemoryDump(BSTR* dump) noexcept override {
        if (s_->sides[side_].failGetMemoryDump) return E_FAIL;
        *dump = allocBstr(std::u16string_view(s_->sides[side_].memoryDump));
        return S_OK;
    }
    HRESULT Set_MemoryDump(BSTR dump) noexcept override {
        if (s_->sides[side_].failSetMemoryDump) return E_FAIL;
        // Each written dump is appended in order. memoryDump is not changed, so later reads still
        // return the preset text.
        s_->sides[side_].writtenDumps.emplace_back(bstrView(dump));
        return S_OK;
    }

private:
    std::shared_ptr<TableDeviceState> s_;
    int side_;
};

class TableDevices final : public ComObject<TableDevices, IDevices> {
public:
    explicit TableDevices(const std::shared_ptr<TableDeviceState>& s)
        : right_(make<TableDevice>(s, 0)), left_(make<TableDevice>(s, 1)) {}
    HRESULT Get_Device(TOleEnum side, IDevice** device) noexcept override {
        *device = nullptr;
        if (side > 1) return E_INVALIDARG;
        *device = ComPtr<TableDevice>(side == 0 ? right_ : left_).detach();
        return S_OK;
    }

private:
    ComPtr<TableDevice> right_, left_;
};

class TablePlugin final : public ComObject<TablePlugin, StubPlugin> {
protected:
    std::u16string_view driverName() const noexcept override { return u"Vel800"; }
    // The slot is read at call time, so a collection uses whatever state is registered when
    // Get_Devices runs.
    IDevices* makeDevices() noexcept override { return make<TableDevices>(current()).detach(); }
};

}  // namespace

TableDeviceRegistration::TableDeviceRegistration(std::shared_ptr<TableDeviceState> state) {
    current() = std::move(state);
    ComPtr<ClassFactory<TablePlugin>> factory = make<ClassFactory<TablePlugin>>();
    OleCheck(CoRegisterClassObject(CLSID_TableDevicePlugin, factory->identity(), CLSCTX_INPROC_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie_));
    // The class is registered in COM before it is added to the category, so anything that
    // enumerates the category can already create it.
    testkit::registerPluginCategory(CLSID_TableDevicePlugin);
}

TableDeviceRegistration::~TableDeviceRegistration() {
    try {
        // Errors from removing the category are swallowed so the class object is still revoked and
        // the slot cleared.
        testkit::unregisterPluginCategory(CLSID_TableDevicePlugin);
    } catch (...) {
    }
    CoRevokeClassObject(cookie_);
    current().reset();
}

}  // namespace vel::host::testing
