// The answers of a driver plug-in whose device path is not built yet: it names itself and its
// version, keeps the host, and finds nothing.
//
//   class TFoo final : public vel::registration::InterimDriverPlugin<TFoo> {
//   public:
//       static constexpr const char16_t* kDriverName = u"Vel00n";
//   };
#pragma once

#include "DSPDriverFramework_TLB.h"
#include "vel/com/bstr.h"
#include "vel/module/com_object.h"
#include "vel/registration/dsp_plugin_registration.h"

namespace vel::registration {

template <class T>
class InterimDriverPlugin : public ComObject<T, IDriverPlugin> {
public:
    HRESULT Test() noexcept override { return S_OK; }
    HRESULT Get_Drivername(BSTR* name) noexcept override {
        return out(name, [] { return std::u16string(T::kDriverName); });
    }
    HRESULT Connect() noexcept override { return S_OK; }
    HRESULT Get_Version(BSTR* version) noexcept override {
        return out(version, [] { return versionText(moduleVersion()); });
    }
    HRESULT InitConnection() noexcept override { return S_OK; }
    // The host callback is kept without a reference.
    HRESULT InitPlugin(IClientHost* host, TOleEnum programmerType) noexcept override {
        host_ = host;
        programmerType_ = programmerType;
        return S_OK;
    }
    HRESULT Get_Devices(IDevices** devices) noexcept override {
        if (devices) *devices = nullptr;
        return E_NOTIMPL;
    }
    // Nothing connected, not successful, no driver name; the host is not told.
    HRESULT DetectDevices(WordBool, TDetectionInfo* info) noexcept override {
        if (!info) return E_POINTER;
        *info = TDetectionInfo{};
        return S_OK;
    }
    WordBool SupportsProgrammer(TOleEnum) noexcept override { return 0; }
    HRESULT Disconnect() noexcept override { return S_OK; }
    HRESULT SetSimulationMode(WordBool simulation) noexcept override {
        simulation_ = simulation != 0;
        return S_OK;
    }
    HRESULT Set_ClientHost(IClientHost* host) noexcept override {
        host_ = host;
        return S_OK;
    }
    HRESULT DetectDevices2(WordBool, TDetectionInfo2* info) noexcept override {
        if (!info) return E_POINTER;
        *info = TDetectionInfo2{};
        return S_OK;
    }

protected:
    IClientHost* host_ = nullptr;
    TOleEnum programmerType_ = 0;
    bool simulation_ = false;

private:
    template <class F>
    static HRESULT out(BSTR* target, F&& text) noexcept {
        if (!target) return E_POINTER;
        *target = nullptr;
        return safecall([&] { *target = allocBstr(std::u16string_view(text())); });
    }
};

}  // namespace vel::registration
