// The KX2-path plug-in object (driver name "Vel001") and its device collection.
//
// The plug-in object and its devices share a PluginState: the host callback, the simulation
// flag, the programmer type and the last detection. Devices hold the state, not the plug-in
// object, so nothing keeps the plug-in alive after the host's release; when the plug-in object
// goes, the host callback is dropped and surviving devices call no host method. Each state is a
// user of the process's library binding: the last one to go closes and unloads the library.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "DSPDriverFramework_TLB.h"
#include "vel/contract/records.h"
#include "vel/kx2/qordriver_binding.h"
#include "vel/module/com_object.h"

namespace vel::kx2 {

class TDevice;

inline constexpr std::u16string_view kDriverName = u"Vel001";
inline constexpr std::u16string_view kDeviceIdentifier = u"Vel001.tarn1";

struct PluginState {
    explicit PluginState(std::filesystem::path libraryFolder);
    ~PluginState();
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    IClientHost* host = nullptr;  // not counted
    bool simulation = false;
    TOleEnum programmerType = ProgrammerType::HiPro;
    contract::OwnedRecord<TDetectionInfo> lastDetection;
    std::filesystem::path libraryFolder;  // where QorDriver.so lies

    QorBinding& qor() const { return QorBinding::instance(); }
    // Loads libraryFolder/QorDriver.so unless a library is loaded; false when it cannot be.
    bool loadLibrary();

    // The host's translation of the id, else the fallback (also without a host).
    std::u16string translate(int32_t id, std::u16string_view fallback) const;
    // OnStatusMessage with the translated text; nothing without a host.
    void status(TOleEnum type, int32_t memory, bool busy, int32_t id, std::u16string_view fallback) const;
    // The host's INI folder (with its trailing "/"); empty without a host or an answer.
    std::u16string iniFolder() const;
};

class TDevices final : public ComObject<TDevices, IDevices> {
public:
    // Creates the right (port 0) and the left (port 1) device.
    explicit TDevices(const std::shared_ptr<PluginState>& state);
    ~TDevices() override;

    HRESULT Get_Device(TOleEnum side, IDevice** device) noexcept override;
    TDevice& device(int side) const;

private:
    ComPtr<TDevice> right_;
    ComPtr<TDevice> left_;
};

class TTVel_Kest_Plugin final : public ComObject<TTVel_Kest_Plugin, IDriverPlugin> {
public:
    TTVel_Kest_Plugin();
    // libraryFolder: where QorDriver.so is looked for (the module's own folder by default).
    explicit TTVel_Kest_Plugin(std::filesystem::path libraryFolder);
    ~TTVel_Kest_Plugin() override;

    HRESULT Test() noexcept override;
    HRESULT Get_Drivername(BSTR* name) noexcept override;
    HRESULT Connect() noexcept override;
    HRESULT Get_Version(BSTR* version) noexcept override;
    HRESULT InitConnection() noexcept override;
    HRESULT InitPlugin(IClientHost* host, TOleEnum programmerType) noexcept override;
    HRESULT Get_Devices(IDevices** devices) noexcept override;
    HRESULT DetectDevices(WordBool reserved, TDetectionInfo* info) noexcept override;
    WordBool SupportsProgrammer(TOleEnum programmerType) noexcept override;
    HRESULT Disconnect() noexcept override;
    HRESULT SetSimulationMode(WordBool simulation) noexcept override;
    HRESULT Set_ClientHost(IClientHost* host) noexcept override;
    HRESULT DetectDevices2(WordBool reserved, TDetectionInfo2* info) noexcept override;

    const std::shared_ptr<PluginState>& state() const { return state_; }
    TDevices* devices() const { return devices_.get(); }

private:
    std::shared_ptr<PluginState> state_;
    ComPtr<TDevices> devices_;
};

// The programmer type's library interface type: HI-PRO and USB 0, Microcard 1, any other 2.
int32_t interfaceTypeFor(TOleEnum programmerType);

}  // namespace vel::kx2
