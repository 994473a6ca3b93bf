/*
 * Holds the plug-in's shared state and the right and left devices built on it. PluginState carries
 * the host pointer, simulation flag, programmer type, last detection and the driver library
 * binding, and routes translations and status messages through the host when one is set.
 * InitPlugin stores the host, loads the driver library from this module's folder and creates the
 * device pair once; DetectDevices reinitialises the library, replaces the pair, asks each side and
 * stores the result in the state and at the host. Apart from E_POINTER for a null out pointer,
 * every entry point returns S_OK.
 */
#include "vel/kx2/kest_plugin.h"

#include "vel/com/errorinfo.h"
#include "vel/kx2/kest_device.h"
#include "vel/module/module_path.h"
#include "vel/registration/dsp_plugin_registration.h"

namespace vel::kx2 {

namespace {

constexpr const char* kLibraryFile = "QorDriver.so";

// Plain-style methods return 0 whatever happens inside.
template <class F>
HRESULT plain(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
    return S_OK;
}

// An empty path on failure makes loadLibrary return false.
std::filesystem::path moduleFolder() {
    try {
        return thisModulePath().parent_path();
    } catch (...) {
        return {};
    }
}

}  // namespace

// Used by DetectDevices: HiPro and Usb map to 0, Microcard to 1, any other programmer to 2;
// InitPlugin passes 2 directly.
int32_t interfaceTypeFor(TOleEnum programmerType) {
    switch (programmerType) {
    case ProgrammerType::HiPro:
    case ProgrammerType::Usb: return 0;
    case ProgrammerType::Microcard: return 1;
    default: return 2;
    }
}

// ---- state

PluginState::PluginState(std::filesystem::path folder) : libraryFolder(std::move(folder)) {
    // Each state registers as a user of the shared binding and deregisters in its destructor.
    QorBinding::instance().addUser();
}

PluginState::~PluginState() { QorBinding::instance().removeUser(); }

// An already loaded library counts even when the folder is empty.
bool PluginState::loadLibrary() {
    if (qor().loaded()) return true;
    if (libraryFolder.empty()) return false;
    return qor().load(libraryFolder / kLibraryFile);
}

// The fallback is used when there is no host, the call fails or the id is not found.
std::u16string PluginState::translate(int32_t id, std::u16string_view fallback) const {
    if (host) {
        WordBool found = 0;
        BStr text;
        if (SUCCEEDED(host->Translate(id, &found, text.put())) && found) return std::u16string(text.view());
    }
    return std::u16string(fallback);
}

void PluginState::status(TOleEnum type, int32_t memory, bool busy, int32_t id, std::u16string_view fallback) const {
    if (!host) return;
    // text owns the string that m.MessageText borrows and lives until OnStatusMessage returns.
    BStr text(translate(id, fallback));
    TStatusMessage m{};
    m.MessageType = type;
    m.MemoryNo = memory;
    m.Buisy = contract::toWordBool(busy);
    m.MessageText = text.get();
    host->OnStatusMessage(m);
}

std::u16string PluginState::iniFolder() const {
    if (!host) return {};
    BStr path;
    if (FAILED(host->Get_GetIniFilePath(path.put()))) return {};
    return std::u16string(path.view());
}

// ---- the collection

TDevices::TDevices(const std::shared_ptr<PluginState>& state)
    : right_(make<TDevice>(state, Side::Right)), left_(make<TDevice>(state, Side::Left)) {}

TDevices::~TDevices() = default;

// An unknown side yields null, still with S_OK.
HRESULT TDevices::Get_Device(TOleEnum side, IDevice** device) noexcept {
    if (!device) return E_POINTER;
    *device = side == Side::Right ? ComPtr<TDevice>(right_).detach()
              : side == Side::Left ? ComPtr<TDevice>(left_).detach()
                                   : nullptr;
    return S_OK;
}

// Any side other than Right selects the left device.
TDevice& TDevices::device(int side) const { return side == Side::Right ? *right_ : *left_; }

// ---- the plug-in object

TTVel_Kest_Plugin::TTVel_Kest_Plugin() : TTVel_Kest_Plugin(moduleFolder()) {}

TTVel_Kest_Plugin::TTVel_Kest_Plugin(std::filesystem::path libraryFolder)
    : state_(std::make_shared<PluginState>(std::move(libraryFolder))) {}

TTVel_Kest_Plugin::~TTVel_Kest_Plugin() {
    // The host may be gone from now on; devices that outlive this object call it no more.
    state_->host = nullptr;
}

HRESULT TTVel_Kest_Plugin::Test() noexcept { return S_OK; }

HRESULT TTVel_Kest_Plugin::Get_Drivername(BSTR* name) noexcept {
    if (!name) return E_POINTER;
    return plain([&] { *name = allocBstr(kDriverName); });
}

HRESULT TTVel_Kest_Plugin::Connect() noexcept { return S_OK; }

HRESULT TTVel_Kest_Plugin::Get_Version(BSTR* version) noexcept {
    if (!version) return E_POINTER;
    return plain([&] { *version = allocBstr(std::u16string_view(registration::versionText(registration::moduleVersion()))); });
}

HRESULT TTVel_Kest_Plugin::InitConnection() noexcept { return S_OK; }

HRESULT TTVel_Kest_Plugin::InitPlugin(IClientHost* host, TOleEnum programmerType) noexcept {
    return plain([&] {
        state_->host = host;
        state_->loadLibrary();
        // In simulation the programmer type is not stored, so SetSimulationMode must come first to
        // take effect.
        if (!state_->simulation) {
            state_->programmerType = programmerType;
            state_->qor().Qor_set_interface_type(2);
        }
        // Devices are created only once here; DetectDevices replaces them.
        if (!devices_) devices_ = make<TDevices>(state_);
    });
}

HRESULT TTVel_Kest_Plugin::Get_Devices(IDevices** devices) noexcept {
    if (!devices) return E_POINTER;
    *devices = ComPtr<TDevices>(devices_).detach();
    return S_OK;
}

HRESULT TTVel_Kest_Plugin::DetectDevices(WordBool, TDetectionInfo* info) noexcept {
    if (!info) return E_POINTER;
    contract::OwnedRecord<TDetectionInfo> result;
    plain([&] {
        // Without a loaded library the caller still gets an empty record and S_OK.
        if (!state_->qor().loaded()) return;
        state_->qor().Qor_set_interface_type(interfaceTypeFor(state_->programmerType));
        state_->qor().Qor_initialize();
        // Each detection builds a new pair; devices handed out earlier stay separate from the new
        // ones.
        devices_ = make<TDevices>(state_);
        for (TOleEnum side : {Side::Right, Side::Left}) {
            TPortInfo& port = side == Side::Right ? result->PortRight : result->PortLeft;
            contract::OwnedRecord<TPortInfo> found = devices_->device(static_cast<int>(side)).detectSide();
            // The old port record is freed before the new one takes its place.
            contract::FreeRecord(port);
            port = found.release();
        }
        const bool any = contract::fromWordBool(result->PortRight.Connected) ||
                         contract::fromWordBool(result->PortLeft.Connected);
        result->Successful = contract::toWordBool(any);
        result->Drivername = allocBstr(kDriverName);
        // UserChangeMemoryPage reads the left port's state from this stored result.
        state_->lastDetection = result;
        if (state_->host) state_->host->Set_DetectionInfo(result.get());
    });
    *info = result.release();
    return S_OK;
}

WordBool TTVel_Kest_Plugin::SupportsProgrammer(TOleEnum) noexcept { return contract::toWordBool(true); }

HRESULT TTVel_Kest_Plugin::Disconnect() noexcept { return S_OK; }

HRESULT TTVel_Kest_Plugin::SetSimulationMode(WordBool simulation) noexcept {
    state_->simulation = contract::fromWordBool(simulation);
    return S_OK;
}

HRESULT TTVel_Kest_Plugin::Set_ClientHost(IClientHost*) noexcept { return S_OK; }

HRESULT TTVel_Kest_Plugin::DetectDevices2(WordBool reserved, TDetectionInfo2* info) noexcept {
    if (!info) return E_POINTER;
    contract::OwnedRecord<TDetectionInfo> found;
    DetectDevices(reserved, found.put());
    // The right side is passed when its port was found connected, else the left.
    const TOleEnum weak = contract::fromWordBool(found->PortRight.Connected) ? Side::Right : Side::Left;
    TDetectionInfo2 copy{};
    // If conversion fails, copy stays zeroed and that is what the caller gets.
    plain([&] { copy = contract::toDetectionInfo2(found.get(), weak); });
    *info = copy;
    return S_OK;
}

}  // namespace vel::kx2
