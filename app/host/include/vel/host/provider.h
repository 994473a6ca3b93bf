// TVelControllerProvider: the component that holds the connected driver plug-in and its two
// devices, runs detection with the connect dialog, starts sessions and is the plug-ins' host
// callback. Everything else reaches a device through a TVelControllerPort.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DSPDriverFramework_TLB.h"
#include "vel/components/component.h"
#include "vel/contract/records.h"
#include "vel/host/discovery.h"
#include "vel/host/plugin_boxes.h"
#include "vel/settings/message_box.h"

class QTimer;
class QWidget;

namespace vel::host {

class TVelControllerPort;
class TVelControllerProvider;

enum TPortOnlineStatus : int32_t { ps_None = 0, ps_Left = 1, ps_Right = 2, ps_Both = 3 };
enum TSessionType : int32_t {
    SE_Monaural_Left = 0,
    SE_Monaural_Right = 1,
    SE_Binaural_LeftWeak = 2,
    SE_Binaural_RightWeak = 3
};

struct TVelStatusMessage {
    uint32_t MessageType = 0;
    int32_t MemoryNo = 0;
    WordBool Buisy = 0;
    std::string MessageText;  // UTF-8
};

// The default device identifier of a simulated connect without a chosen device.
inline constexpr const char16_t* kDefaultDeviceIdentifier = u"ORV001.110.Vel_Standard_LibraryCfg.KX3";

// What the detection callback needs of the connect dialog.
class DetectionDialog {
public:
    virtual ~DetectionDialog() = default;
    // The chosen identifier without CR and LF; empty for "Autodetect".
    virtual std::u16string GetSelectedIdentifier() const = 0;
    virtual bool GetSimulation() const = 0;
    virtual void SelectIdentifier(const std::u16string& identifier) = 0;
    // Closes the dialog after a successful detection.
    virtual void closeDetected() = 0;
};

// Finds the text of a text id (found false: none); the type of OnSearchTranslation handlers.
using SearchTranslationHandler = std::function<void(int32_t id, bool& found, std::u16string& value)>;
// The handler's text for the id, or the fallback without a handler or a text.
std::string searchTranslation(const SearchTranslationHandler& handler, int32_t id, std::string_view fallback);

// The output-limit warning: true when the user pressed OK with all four boxes checked.
// Tests replace the Qt form.
using OutputWarningRunner = std::function<bool(TVelControllerProvider&)>;

class TVelControllerProvider : public components::Component, public IClientHost {
    VEL_OBJECT(TVelControllerProvider)
public:
    // Fills the process-wide class table (a failing category manager raises vel::OleError).
    explicit TVelControllerProvider(components::Component* owner);
    ~TVelControllerProvider() override;

    // ---- published
    bool simulation() const { return simulation_; }
    // Also tells the held plug-in (SetSimulationMode).
    void setSimulation(bool on);
    bool immediateWrite() const { return immediateWrite_; }
    void setImmediateWrite(bool on) { immediateWrite_ = on; }
    bool canIgnoreOutputLimit() const { return canIgnoreOutputLimit_; }
    void setCanIgnoreOutputLimit(bool on) { canIgnoreOutputLimit_ = on; }
    TSessionType sessionType() const;
    void setSessionType(TSessionType type) { sessionType_ = static_cast<uint8_t>(type); }

    std::function<void()> OnQuitApplication;
    // Throwing handlers make Get_ApplicationHandle fail with E_FAIL.
    std::function<int32_t()> OnGetApplicationHandle;
    std::function<void(TVelStatusMessage&)> OnDSPStatus;
    std::function<void(TPortOnlineStatus)> OnNewSession;
    SearchTranslationHandler OnSearchTranslation;
    std::function<QWidget*(const std::string& caption, const std::string& message, int32_t captionId,
                           int32_t messageId)>
        OnShowProgressWindow;
    std::function<void(TVelControllerProvider& sender, int32_t receiverId, const std::u16string& receiverName,
                       int32_t conductionType, TSessionType sessionType)>
        OnReceiverChangedGUI;
    std::function<void(QWidget& form)> OnTranslateForm;
    std::function<void()> OnDetectDisconnection;

    // ---- operations
    void AddPort(TVelControllerPort* port);
    void RemovePort(TVelControllerPort* port);
    const std::vector<TVelControllerPort*>& ports() const { return ports_; }
    // Left device, right device, device collection, plug-in, in this order.
    void ReleaseDevices();
    // Shows "Kommunikation abgebrochen" and arms the disconnection timer.
    void CommunicationAborted();
    // Connects the plug-in with that driver name; raises HostError "Error on initialisation"
    // when the matched plug-in cannot be initialised.
    bool ConnectDriver(const std::u16string& driverName);
    // Runs the connect dialog; false when the user chose to close the application.
    bool SelectDevice();
    // The detect button's callback.
    void DetectForDialog(DetectionDialog& dialog);
    void NewSession();
    TPortOnlineStatus GetOnlineStatus() const;
    TDetectionInfo GetDetectionInfo() const;  // a copy the caller frees (FreeRecord)
    const TDetectionInfo2& detection() const { return detection_.get(); }
    uint32_t GetWeakEar() const { return detection_->WeakEar; }
    IDriverPlugin* GetDriverPlugin() const { return plugin_.get(); }
    IDevices* devices() const { return devices_.get(); }
    IDevice* device(int side) const { return side == 0 ? right_.get() : side == 1 ? left_.get() : nullptr; }
    std::string GetDeviceDisplayName(int side) const;
    double GetSideResponse(int side, double inputLevel, double frequency) const;
    void UpdatePortsOfSide(int side);
    void UpdateAllPorts();
    const std::u16string& receiverName() const { return receiverName_; }
    // The folder of the product INIs: <program folder>/Ini/.
    std::u16string iniFolder() const;

    // Text by id through OnSearchTranslation, else the default.
    std::string translate(int32_t id, std::string_view fallback) const;
    QTimer& disconnectionTimer() const { return *timer_; }
    // Replaces the output-warning form (tests).
    void setOutputWarningRunner(OutputWarningRunner runner) { outputWarning_ = std::move(runner); }

    // ---- IClientHost
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override;
    ULONG AddRef() noexcept override { return 0xFFFFFFFFu; }
    ULONG Release() noexcept override { return 0xFFFFFFFFu; }
    HRESULT UpdateComponents(TOleEnum ignored) noexcept override;
    HRESULT UpdateParameter(TOleEnum kind, BSTR name) noexcept override;
    HRESULT Get_ApplicationHandle(int32_t* handle) noexcept override;
    HRESULT Get_ProgrammerType(TOleEnum* type) noexcept override;
    HRESULT Set_DetectionInfo(const TDetectionInfo& info) noexcept override;
    HRESULT Get_GetIniFilePath(BSTR* path) noexcept override;
    HRESULT OnStatusMessage(const TStatusMessage& message) noexcept override;
    HRESULT Translate(int32_t textId, WordBool* found, BSTR* text) noexcept override;
    HRESULT DetectionInfo2(const TDetectionInfo2& info) noexcept override;
    HRESULT OnReceiverChanged(int32_t receiverId, BSTR receiverName, TOleEnum conduction,
                              TOleEnum sessionType) noexcept override;
    HRESULT OnRequestFittings(TBinauralTargets* targets) noexcept override;
    HRESULT OnExceedOutputLimit(WordBool* mayExceed) noexcept override;

private:
    int32_t showBox(std::string text, std::string caption, settings::MessageIcon icon, settings::ButtonGroup buttons) const;
    void fireStatus(uint32_t type, int32_t memory, bool busy, std::string text);
    // Enters simulation with identifier x; true when the plug-in was connected.
    bool simulate(const std::u16string& x);
    void openSessionDevice(int side);
    void timerFired();

    PluginBoxesForwarding pluginBoxes_;
    ComPtr<IDriverPlugin> plugin_;
    ComPtr<IDevices> devices_;
    ComPtr<IDevice> right_;
    ComPtr<IDevice> left_;
    contract::OwnedRecord<TDetectionInfo2> detection_;
    std::vector<TVelControllerPort*> ports_;
    std::u16string receiverName_;
    uint8_t sessionType_ = 3;
    bool simulation_ = false;
    bool immediateWrite_ = false;
    bool canIgnoreOutputLimit_ = false;
    std::unique_ptr<QTimer> timer_;
    OutputWarningRunner outputWarning_;
};

// Registers TVelControllerProvider, TVelControllerPort and TDSP_ParameterUpdater (idempotent).
void registerHostClasses();

}  // namespace vel::host
