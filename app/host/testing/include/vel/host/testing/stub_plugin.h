// IDriverPlugin that connects at once and detects nothing; tests give the driver name and the
// device collection.
#pragma once

#include <string_view>

#include "DSPDriverFramework_TLB.h"
#include "vel/com/bstr.h"

namespace vel::host::testing {

// Makes every plug-in call succeed without doing anything. The only exceptions are the driver name
// and the device collection, which come from the two pure virtual hooks.
class StubPlugin : public IDriverPlugin {
public:
    HRESULT Test() noexcept override { return S_OK; }
    HRESULT Get_Drivername(BSTR* name) noexcept override {
        *name = allocBstr(driverName());
        return S_OK;
    }
    HRESULT Connect() noexcept override { return S_OK; }
    HRESULT Get_Version(BSTR* v) noexcept override {
        *v = nullptr;
        return S_OK;
    }
    HRESULT InitConnection() noexcept override { return S_OK; }
    HRESULT InitPlugin(IClientHost*, TOleEnum) noexcept override { return S_OK; }
    HRESULT Get_Devices(IDevices** devices) noexcept override {
        *devices = makeDevices();
        return S_OK;
    }
    HRESULT DetectDevices(WordBool, TDetectionInfo* info) noexcept override {
        *info = TDetectionInfo{};
        return S_OK;
    }
    // Returns 0 (false) for every programmer value.
    WordBool SupportsProgrammer(TOleEnum) noexcept override { return 0; }
    HRESULT Disconnect() noexcept override { return S_OK; }
    HRESULT SetSimulationMode(WordBool) noexcept override { return S_OK; }
    HRESULT Set_ClientHost(IClientHost*) noexcept override { return S_OK; }
    HRESULT DetectDevices2(WordBool, TDetectionInfo2* info) noexcept override {
        *info = TDetectionInfo2{};
        return S_OK;
    }

protected:
    virtual std::u16string_view driverName() const noexcept = 0;
    // A new reference for the caller.
    virtual IDevices* makeDevices() noexcept = 0;
};

}  // namespace vel::host::testing
