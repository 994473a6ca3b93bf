/*
 * Hosts driver plugins on behalf of the application and connects them to the devices of the right
 * and left ear. The detection record held in detection_ is the shared state: plugins replace it
 * through the IClientHost callbacks, and session, status and display queries read its port
 * entries. A detection dialog drives the flow: DetectForDialog either autodetects a driver or
 * simulates one through ConnectDriver, and then NewSession opens the device of each connected side
 * and notifies the GUI. Registered ports are refreshed when the plugin reports changes. A
 * single-shot timer reports a disconnection shortly after communication is aborted.
 */
#include "vel/host/provider.h"

#include <QCoreApplication>
#include <QTimer>

#include "vel/com/activation.h"
#include "vel/contract/device_identifier.h"
#include "vel/host/connect_dialog.h"
#include "vel/host/output_warning.h"
#include "vel/host/port.h"
#include "vel/ini.h"
#include "vel/paths.h"
#include "vel/text/utf.h"

namespace vel::host {

using contract::fromWordBool;
using contract::OwnedRecord;
using contract::toWordBool;

namespace {

void processPendingMessages() {
    // Messages are pumped only when a Qt application object exists, so this is a no-op in code
    // running without one.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Drops every CR and LF wherever it occurs, not just at the ends, so "AB\r\nC" becomes "ABC".
std::u16string withoutLineBreaks(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u'\r' && c != u'\n') out += c;
    return out;
}

// Every "Cfg." replaced by ".", ignoring case.
std::u16string withoutCfg(std::u16string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        if (i + 4 <= text.size() && (text[i] == u'C' || text[i] == u'c') && (text[i + 1] == u'F' || text[i + 1] == u'f') &&
            (text[i + 2] == u'G' || text[i + 2] == u'g') && text[i + 3] == u'.') {
            out += u'.';
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Copies the port's BSTR identifier into an owned string so it outlives later changes to the
// detection record.
std::u16string portIdentifier(const TPortInfo& p) { return std::u16string(bstrView(p.Device_Identifer)); }

void setPort(TPortInfo& p, bool connected, const std::u16string& identifier) {
    p.Connected = toWordBool(connected);
    // The old identifier is freed before it is replaced so the record owns exactly one string per
    // port.
    SysFreeString(p.Device_Identifer);
    p.Device_Identifer = allocBstr(std::u16string_view(identifier));
}

}  // namespace

TVelControllerProvider::TVelControllerProvider(components::Component* owner)
    : Component(owner), timer_(std::make_unique<QTimer>()) {
    // Fills the global class table once at construction, while ConnectDriver enumerates into a
    // fresh local table each time.
    EnumeratePluginClasses(globalPluginClasses());
    // Starting with WeakEar at 0 makes a binaural session report the right ear as the weak one
    // until a plugin sets the record otherwise.
    detection_->WeakEar = 0;
    timer_->setSingleShot(true);
    // The 200 ms single-shot delay lets the disconnection callback run after the message box and
    // the current call stack have returned.
    timer_->setInterval(200);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { timerFired(); });
}

TVelControllerProvider::~TVelControllerProvider() {
    // The list is moved out and cleared before the ports are detached, so no port still finds this
    // provider in ports_ while its reference is being cleared.
    std::vector<TVelControllerPort*> ports = std::move(ports_);
    ports_.clear();
    for (TVelControllerPort* port : ports) port->providerRef().set(nullptr);
    right_ = nullptr;
    left_ = nullptr;
    devices_ = nullptr;
    plugin_ = nullptr;
    // The COM device and plugin references are dropped before the timer, and the timer goes last
    // so no timeout can reach the object after this point.
    timer_.reset();
}

void TVelControllerProvider::setSimulation(bool on) {
    simulation_ = on;
    // The flag is stored even with no plugin loaded, so a plugin connected later can still be
    // switched into that mode.
    if (plugin_) checkPlugin(plugin_->SetSimulationMode(toWordBool(on)));
}

TSessionType TVelControllerProvider::sessionType() const {
    const bool right = fromWordBool(detection_->PortRight.Connected);
    const bool left = fromWordBool(detection_->PortLeft.Connected);
    // A WeakEar of 1 means the left ear; any other value counts as the right ear.
    if (right && left) return detection_->WeakEar == 1 ? SE_Binaural_LeftWeak : SE_Binaural_RightWeak;
    // When neither port is connected this still yields SE_Monaural_Left.
    return right ? SE_Monaural_Right : SE_Monaural_Left;
}

void TVelControllerProvider::AddPort(TVelControllerPort* port) {
    // Null and duplicate ports are ignored, so a port that registers twice is still updated only
    // once.
    if (port && std::find(ports_.begin(), ports_.end(), port) == ports_.end()) ports_.push_back(port);
}

void TVelControllerProvider::RemovePort(TVelControllerPort* port) {
    ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void TVelControllerProvider::ReleaseDevices() {
    left_ = nullptr;
    right_ = nullptr;
    devices_ = nullptr;
    plugin_ = nullptr;
}

int32_t TVelControllerProvider::showBox(std::string text, std::string caption, settings::MessageIcon icon,
                                        settings::ButtonGroup buttons) const {
    settings::MessageBoxRequest request;
    request.text = std::move(text);
    request.caption = std::move(caption);
    request.icon = icon;
    request.buttons = buttons;
    // The presenter shows the box modally, and the return value is the id of the button pressed,
    // as compared with settings::idYes below.
    return settings::MessageBoxPresenter::current().show(request);
}

void TVelControllerProvider::CommunicationAborted() {
    showBox("Kommunikation abgebrochen", "", settings::MessageIcon::None, settings::ButtonGroup::OK);
    // The timer starts only after the user closes the box, so OnDetectDisconnection fires about
    // 200 ms later.
    timer_->start();
}

void TVelControllerProvider::timerFired() {
    timer_->stop();
    if (OnDetectDisconnection) OnDetectDisconnection();
}

// The handler reports a hit through found. On a miss, or with no handler at all, the given
// fallback text is returned.
std::string searchTranslation(const SearchTranslationHandler& handler, int32_t id, std::string_view fallback) {
    if (handler) {
        bool found = false;
        std::u16string value;
        handler(id, found, value);
        if (found) return toUtf8(value);
    }
    return std::string(fallback);
}

std::string TVelControllerProvider::translate(int32_t id, std::string_view fallback) const {
    return searchTranslation(OnSearchTranslation, id, fallback);
}

void TVelControllerProvider::fireStatus(uint32_t type, int32_t memory, bool busy, std::string text) {
    // With no status handler installed, the message is never built.
    if (!OnDSPStatus) return;
    TVelStatusMessage m;
    m.MessageType = type;
    m.MemoryNo = memory;
    m.Buisy = toWordBool(busy);
    m.MessageText = std::move(text);
    OnDSPStatus(m);
}

bool TVelControllerProvider::ConnectDriver(const std::u16string& driverName) {
    PluginClassTable table;
    EnumeratePluginClasses(table);
    // Each registered plugin class is instantiated once only to read its driver name. Errors while
    // creating or querying this probe propagate unchanged, outside the try below.
    for (int i = 0; i < table.count; ++i) {
        const CLSID& clsid = table.ids[static_cast<size_t>(i)];
        ComPtr<IDriverPlugin> probe;
        OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDriverPlugin::iid, probe.putVoid()));
        plugin_ = std::move(probe);
        BStr name;
        checkPlugin(plugin_->Get_Drivername(name.put()));
        if (name.view() != driverName) continue;
        // On a match, the probe is released and a fresh instance is created, so the plugin used
        // for the session is never the one that answered the name query.
        plugin_ = nullptr;
        try {
            OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDriverPlugin::iid, plugin_.putVoid()));
            // The provider passes itself as the plugin's IClientHost, so the callbacks further
            // down come from this plugin.
            checkPlugin(plugin_->InitPlugin(this, ProgrammerType::HiPro));
            checkPlugin(plugin_->Get_Devices(devices_.put()));
            if (!devices_) throw HostError("no device collection");
            OleCheck(devices_->Get_Device(Side::Right, right_.put()));
            if (!right_) throw HostError("no right device");
            // Each device is initialised with the identifier of its port in the current detection
            // record, so the record must be filled before connecting.
            OleCheck(right_->InitDevice(detection_->PortRight.Device_Identifer));
            OleCheck(devices_->Get_Device(Side::Left, left_.put()));
            if (!left_) throw HostError("no left device");
            OleCheck(left_->InitDevice(detection_->PortLeft.Device_Identifer));
        } catch (const std::exception&) {
            // Every standard exception raised during setup, including the missing-collection and
            // missing-device cases, becomes a single generic initialisation error.
            throw HostError("Error on initialisation");
        }
        return true;
    }
    // false means that no registered class reported the requested driver name.
    return false;
}

bool TVelControllerProvider::SelectDevice() {
    bool quit = false;
    {
        TDlgOpenPlugin dialog(this);
        dialog.SetDetectionCallback([this](TDlgOpenPlugin& d) { DetectForDialog(d); }, this);
        dialog.exec();
        quit = dialog.QuitRequested();
    }
    if (quit) {
        if (OnQuitApplication) OnQuitApplication();
        return false;
    }
    return true;
}

bool TVelControllerProvider::simulate(const std::u16string& x) {
    const size_t dot = x.find(u'.');
    std::u16string driver = u"ORV001";
    // The driver name is taken from the text before the first dot only if that prefix has at least
    // six characters. For example, "ABC123.x" selects "ABC123", while "AB.x" keeps "ORV001".
    if (dot != std::u16string::npos && dot >= 6) driver = x.substr(0, dot);
    const std::u16string identifier = x.empty() ? std::u16string(kDefaultDeviceIdentifier) : withoutLineBreaks(x);
    // Both ports are marked connected with the same identifier, so a simulated session is always
    // binaural.
    setPort(detection_->PortRight, true, identifier);
    setPort(detection_->PortLeft, true, identifier);
    detection_->Successful = toWordBool(true);
    SysFreeString(detection_->Drivername);
    detection_->Drivername = allocBstr(std::u16string_view(driver));
    // The flag must be set before NewSession, because openSessionDevice initialises devices only
    // in simulation mode.
    simulation_ = true;
    if (!ConnectDriver(driver)) return false;
    checkPlugin(plugin_->SetSimulationMode(toWordBool(true)));
    NewSession();
    return true;
}

void TVelControllerProvider::DetectForDialog(DetectionDialog& dialog) {
    // Devices from any earlier attempt are dropped first, so a failed detection leaves no stale
    // plugin or devices behind.
    ReleaseDevices();
    fireStatus(StatusKind::Detection, 0, true, "Detect device");
    const std::u16string chosen = dialog.GetSelectedIdentifier();
    bool success = false;
    if (dialog.GetSimulation()) {
        success = simulate(chosen);
    } else {
        // The event queue is pumped before and after autodetection so the dialog stays responsive
        // around the blocking call.
        processPendingMessages();
        std::u16string driverName;
        const bool found = AutodetectDevice(this, driverName, plugin_);
        processPendingMessages();
        if (plugin_ && found) {
            setSimulation(false);
            const std::u16string right = portIdentifier(detection_->PortRight);
            const std::u16string left = portIdentifier(detection_->PortLeft);
            const std::u16string chosenPlain = withoutCfg(chosen);
            // An empty selection accepts any detected device. Otherwise the selection, or the
            // selection with "Cfg." collapsed, must equal the right or the left port identifier.
            const bool isChosen = chosen.empty() || chosen == right || chosen == left || chosenPlain == right ||
                                  chosenPlain == left;
            if (isChosen) {
                NewSession();
                success = true;
            } else {
                showBox(translate(3007, "The selected device ist not connected to the programmer."),
                        translate(5100, "Warning"), settings::MessageIcon::Warning, settings::ButtonGroup::OK);
                // The dialog is pointed at the device actually found, preferring the right port.
                dialog.SelectIdentifier(!right.empty() ? right : left);
            }
        } else {
            fireStatus(StatusKind::Detection, 0, false, translate(3008, "No instrument detected!"));
            // Simulation is offered only when the user had picked a device; only the Yes button
            // starts it.
            if (!chosen.empty()) {
                const int32_t answer =
                    showBox(translate(3009, "No instrument detected. Check for propper cable\r\npress yes for simulation."),
                            translate(5100, "Confirmation"), settings::MessageIcon::Question,
                            settings::ButtonGroup::YesNoCancel);
                if (answer == settings::idYes) success = simulate(chosen);
            } else {
                showBox(translate(3010, "No device detected. Please check the cables!"), translate(5102, "Information"),
                        settings::MessageIcon::Information, settings::ButtonGroup::OK);
            }
        }
    }
    // The dialog is closed only on success, so after a warning the user can pick again or retry.
    if (success) dialog.closeDetected();
}

void TVelControllerProvider::openSessionDevice(int side) {
    // Side 0 is the right ear and any other value is treated as the left.
    const TPortInfo& port = side == 0 ? detection_->PortRight : detection_->PortLeft;
    if (!fromWordBool(port.Connected)) return;
    try {
        ComPtr<IDevice>& device = side == 0 ? right_ : left_;
        // A device that ConnectDriver already fetched is reused; otherwise it is requested from
        // the collection by side number.
        if (!device) {
            if (!devices_) throw HostError("no device collection");
            OleCheck(devices_->Get_Device(static_cast<TOleEnum>(side), device.put()));
        }
        if (simulation_ && device) OleCheck(device->InitDevice(port.Device_Identifer));
    } catch (const std::exception&) {
        // This side simply has no device.
    }
}

// The device collection is fetched lazily here because simulate and autodetection may leave it
// unset.
void TVelControllerProvider::NewSession() {
    if (!devices_ && plugin_) checkPlugin(plugin_->Get_Devices(devices_.put()));
    openSessionDevice(0);
    openSessionDevice(1);
    // The GUI receives the connection state derived from the current ports, for example ps_Both
    // after a simulation.
    if (OnNewSession) OnNewSession(GetOnlineStatus());
}

TPortOnlineStatus TVelControllerProvider::GetOnlineStatus() const {
    const bool right = fromWordBool(detection_->PortRight.Connected);
    const bool left = fromWordBool(detection_->PortLeft.Connected);
    if (right && left) return ps_Both;
    if (right) return ps_Right;
    if (left) return ps_Left;
    return ps_None;
}

TDetectionInfo TVelControllerProvider::GetDetectionInfo() const { return contract::toDetectionInfo(detection_.get()); }

std::u16string TVelControllerProvider::iniFolder() const { return toUtf16(vel::iniFolder().string()); }

std::string TVelControllerProvider::GetDeviceDisplayName(int side) const {
    // Sides other than 0 and 1 produce the same "not connected" text as an unplugged port.
    const TPortInfo* port = side == 0 ? &detection_->PortRight : side == 1 ? &detection_->PortLeft : nullptr;
    if (!port || !fromWordBool(port->Connected)) return translate(3008, "No device connected.");
    auto file = contract::productFileName(vel::iniFolder(), bstrView(port->Device_Identifer), ".ini");
    // A missing product file yields an empty name, while a file that cannot be read yields
    // "unknown".
    if (!file || !std::filesystem::exists(*file)) return {};
    try {
        return IniFile(*file).readString("Product_Information", "DisplayName", "unknown");
    } catch (const std::exception&) {
        return "unknown";
    }
}

double TVelControllerProvider::GetSideResponse(int side, double inputLevel, double frequency) const {
    IDevice* d = device(side);
    // Without a device the response is faked as input plus 5, for example 60.0 gives 65.0.
    if (!d) return inputLevel + 5;
    double out = 0;
    OleCheck(d->GetFrequencyResponse(inputLevel, frequency, &out));
    return out;
}

void TVelControllerProvider::UpdatePortsOfSide(int side) {
    // A copy is iterated because updating a port may add or remove ports. The membership check
    // skips any port removed during the loop.
    std::vector<TVelControllerPort*> ports = ports_;
    for (TVelControllerPort* port : ports)
        if (std::find(ports_.begin(), ports_.end(), port) != ports_.end() && port->GetSide() == side)
            port->UpdateAllChildComponents();
}

void TVelControllerProvider::UpdateAllPorts() {
    // Only sides whose port is connected are refreshed.
    if (fromWordBool(detection_->PortRight.Connected)) UpdatePortsOfSide(0);
    if (fromWordBool(detection_->PortLeft.Connected)) UpdatePortsOfSide(1);
}

// ---- IClientHost

HRESULT TVelControllerProvider::QueryInterface(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    // Both IUnknown and IClientHost requests receive the same IClientHost pointer.
    if (riid == IUnknown::iid || riid == IClientHost::iid) {
        *ppv = static_cast<IClientHost*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT TVelControllerProvider::UpdateComponents(TOleEnum) noexcept {
    return safecall([&] { UpdateAllPorts(); });
}

HRESULT TVelControllerProvider::UpdateParameter(TOleEnum, BSTR) noexcept { return S_OK; }

HRESULT TVelControllerProvider::Get_ApplicationHandle(int32_t* handle) noexcept {
    if (!handle) return E_POINTER;
    // Without a handler, the caller gets -1, error info and E_NOTIMPL instead of a failure from
    // safecall.
    if (!OnGetApplicationHandle) {
        *handle = -1;
        setErrorInfo(GUID_NULL, "TVelControllerProvider", "Get_ApplicationHandle not implemented");
        return E_NOTIMPL;
    }
    return safecall(E_FAIL, [&] { *handle = OnGetApplicationHandle(); });
}

HRESULT TVelControllerProvider::Get_ProgrammerType(TOleEnum* type) noexcept {
    if (!type) return E_POINTER;
    return safecall([&] { *type = static_cast<TOleEnum>(GetProgrammerType()); });
}

HRESULT TVelControllerProvider::Set_DetectionInfo(const TDetectionInfo& info) noexcept {
    return safecall([&] {
        // The weak-ear value is saved before replacement and handed to the conversion, so an
        // update through this method keeps the current WeakEar setting.
        const TOleEnum weakEar = detection_->WeakEar;
        detection_ = OwnedRecord<TDetectionInfo2>::adopt(contract::toDetectionInfo2(info, weakEar));
    });
}

HRESULT TVelControllerProvider::Get_GetIniFilePath(BSTR* path) noexcept {
    if (!path) return E_POINTER;
    *path = nullptr;
    return safecall([&] { *path = allocBstr(std::u16string_view(iniFolder())); });
}

HRESULT TVelControllerProvider::OnStatusMessage(const TStatusMessage& message) noexcept {
    return safecall([&] {
        fireStatus(message.MessageType, message.MemoryNo, fromWordBool(message.Buisy), bstrToUtf8(message.MessageText));
    });
}

HRESULT TVelControllerProvider::Translate(int32_t textId, WordBool* found, BSTR* text) noexcept {
    if (!found || !text) return E_POINTER;
    *text = nullptr;
    *found = 0;
    return safecall([&] {
        if (!OnSearchTranslation) return;
        bool hit = false;
        std::u16string value;
        OnSearchTranslation(textId, hit, value);
        *found = toWordBool(hit);
        *text = allocBstr(std::u16string_view(value));
    });
}

HRESULT TVelControllerProvider::DetectionInfo2(const TDetectionInfo2& info) noexcept {
    // Unlike Set_DetectionInfo, this copies the whole record, including WeakEar, from the plugin.
    return safecall([&] { detection_ = OwnedRecord<TDetectionInfo2>(info); });
}

HRESULT TVelControllerProvider::OnReceiverChanged(int32_t receiverId, BSTR receiverName, TOleEnum conduction,
                                                  TOleEnum sessionType) noexcept {
    return safecall([&] {
        // With no GUI handler the change is ignored entirely: neither the session type nor the
        // ports are updated.
        if (!OnReceiverChangedGUI) return;
        // Values above 3 are not stored, so the previous session type is reported again.
        if (sessionType <= 3) sessionType_ = static_cast<uint8_t>(sessionType);
        // The name is kept in a member so the reference handed to the GUI stays valid after the
        // BSTR is gone.
        receiverName_.assign(bstrView(receiverName));
        OnReceiverChangedGUI(*this, receiverId, receiverName_, static_cast<int32_t>(conduction),
                             static_cast<TSessionType>(sessionType_));
        UpdateAllPorts();
    });
}

HRESULT TVelControllerProvider::OnRequestFittings(TBinauralTargets*) noexcept {
    return safecall([&] { showBox("Binaural fitting", "", settings::MessageIcon::None, settings::ButtonGroup::OK); });
}

HRESULT TVelControllerProvider::OnExceedOutputLimit(WordBool* mayExceed) noexcept {
    if (!mayExceed) return E_POINTER;
    return safecall([&] {
        // Once the user has allowed exceeding the limit, the answer is cached and not asked again.
        // A refusal is asked again on the next call.
        if (!canIgnoreOutputLimit_) {
            canIgnoreOutputLimit_ = outputWarning_ ? outputWarning_(*this) : runOutputWarning(*this);
        }
        *mayExceed = toWordBool(canIgnoreOutputLimit_);
    });
}

}  // namespace vel::host
