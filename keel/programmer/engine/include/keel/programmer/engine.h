// ProgrammerEngine: the logic behind every programmer component. One engine serves both ears:
// it identifies the chip at each ear and keeps one controller model per ear, builds and checks
// Memories, paces device accesses on the process clock and verifies burns. Every device
// operation starts with EarReady and ends with End (the transport's AfterAccess and the time of
// the last access). The engine takes no lock: its COM object serialises the calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "keel/chips/controller_model.h"
#include "keel/programmer.h"
#include "keel/transports/programmer_transport.h"
#include "vel/com/unknown.h"

namespace keel {

// What the engine needs from a model beyond the common base: only the KC7301 model answers.
class Kasp1Probe {
public:
    virtual HRESULT IsKasp1(bool* flag) noexcept = 0;

protected:
    ~Kasp1Probe() = default;
};

// Makes the model object of a controller model for one ear (null when it cannot be made).
using ModelMaker = std::function<std::unique_ptr<chips::ControllerModel>(chips::ChipModel, EarConstants,
                                                                         ProgrammerEngine*, ProgrammerTransport*)>;

// The model of an exact controller name; null and empty BSTRs match nothing.
std::optional<chips::ChipModel> ControllerByName(BSTR name) noexcept;

// The installation rule of the programmer components: S_OK when HKLM\SOFTWARE\Orvex\KEEL has the
// REG_DWORD AnyLocation = 1, or when the folder of the calling module is <Windows directory>/keel
// (ASCII letters folded); otherwise the row 20 text with 0x800405F0.
HRESULT CheckComponentInstallation() noexcept;

class ProgrammerEngine {
public:
    // transport outlives the engine; makeModel defaults to MakeControllerModel.
    explicit ProgrammerEngine(ProgrammerTransport& transport, ModelMaker makeModel = {});
    virtual ~ProgrammerEngine();
    ProgrammerEngine(const ProgrammerEngine&) = delete;
    ProgrammerEngine& operator=(const ProgrammerEngine&) = delete;

    virtual HRESULT SetCoreConnection(ICore* core) noexcept;
    virtual HRESULT Controllers(IControllers** result) noexcept;
    virtual HRESULT Open(LONG hWnd) noexcept;
    virtual HRESULT Close() noexcept;
    virtual HRESULT WhichChip(EarConstants ear, BSTR forcecontroller, IControllerInfo** info) noexcept;
    virtual HRESULT GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** memory) noexcept;
    virtual HRESULT Init(EarConstants ear, IMemory** control, LONG* result) noexcept;
    virtual HRESULT InitEx(EarConstants ear, IMemory** control, LONG* result) noexcept;
    virtual HRESULT Timing(EarConstants ear, LONG* result) noexcept;
    virtual HRESULT Read(EarConstants ear, SHORT memoryno, IMemory** memory) noexcept;
    virtual HRESULT ReadEx(EarConstants ear, SHORT memoryno, IMemory** memory) noexcept;
    virtual HRESULT Write(EarConstants ear, SHORT memoryno, IMemory* memory) noexcept;
    virtual HRESULT Burn(EarConstants ear, SHORT memoryno, IMemory* memory, VARIANT_BOOL verify) noexcept;
    virtual HRESULT SwitchToMemory(EarConstants ear, SHORT memoryno) noexcept;
    virtual HRESULT get_CheckSerialID(VARIANT_BOOL* result) noexcept;
    virtual HRESULT put_CheckSerialID(VARIANT_BOOL value) noexcept;
    virtual HRESULT get_EnableQuietMode(VARIANT_BOOL* result) noexcept;
    virtual HRESULT put_EnableQuietMode(VARIANT_BOOL value) noexcept;
    virtual HRESULT get_EnableBypassDuringRead(VARIANT_BOOL* result) noexcept;
    virtual HRESULT put_EnableBypassDuringRead(VARIANT_BOOL value) noexcept;
    virtual HRESULT MakeEmptyMemory(const char16_t* name, const chips::MemoryDescriptor& descriptor,
                                    IMemory** memory) noexcept;
    virtual HRESULT CheckMemory(EarConstants ear, SHORT memoryno, IMemory* memory) noexcept;
    virtual HRESULT EarReady(EarConstants ear, bool allowUnidentified) noexcept;

    // The options as the models read them.
    bool CheckSerialIDOption() const noexcept { return checkSerialId_.load(); }
    bool QuietModeOption() const noexcept { return quietMode_.load(); }
    bool BypassDuringReadOption() const noexcept { return bypassDuringRead_.load(); }

    // The model at an ear (null when unidentified).
    chips::ControllerModel* model(EarConstants ear) const noexcept;
    bool isOpen() const noexcept { return open_; }

private:
    HRESULT End(HRESULT hr) noexcept;
    HRESULT RequireCore(vel::ComPtr<ICore>* core, vel::ComPtr<IControllers>* controllers) const noexcept;
    std::unique_ptr<chips::ControllerModel> Make(chips::ChipModel model, EarConstants ear);
    HRESULT RunInit(EarConstants ear, IMemory** control, LONG* result, bool keepGiven) noexcept;
    HRESULT RunRead(EarConstants ear, SHORT memoryno, IMemory** memory, bool keepGiven) noexcept;
    HRESULT VerifyBurn(chips::ControllerModel& model, SHORT memoryno, IMemory* memory) noexcept;

    ProgrammerTransport& transport_;
    ModelMaker makeModel_;

    mutable std::mutex connection_;  // core_ and controllers_, read without the object lock
    vel::ComPtr<ICore> core_;
    vel::ComPtr<IControllers> controllers_;

    std::unique_ptr<chips::ControllerModel> models_[2];
    bool open_ = false;
    uint32_t lastAccess_ = 0;
    int lastEar_ = -1;

    std::atomic<bool> checkSerialId_{true};
    std::atomic<bool> quietMode_{true};
    std::atomic<bool> bypassDuringRead_{false};
};

}  // namespace keel
