/*
 * Carries out a first fit and keeps the response diagram's target curves in step with the current
 * prescription. ExecuteFirstFit gathers the prescription flags, either from the device or from the
 * product INI. It drops the prescriptions that cannot compute, lets the user choose in
 * TFormSelectAlg, applies both audiograms and sends the targets to the instrument. While it runs,
 * device_ holds the port's device, so GetDeviceLTH reads the device's LTH. Audiogram and side
 * changes go through the base class and then rebuild the diagram's targets.
 */
#include "vel/fitting/fitting_provider.h"

#include <QCoreApplication>

#include <algorithm>

#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/fitting/select_alg_dialog.h"
#include "vel/fitting/target_lists.h"
#include "vel/host/port.h"
#include "vel/ini.h"
#include "vel/prescriptions/name_value.h"
#include "vel/prescriptions/prescriptions.h"
#include "vel/text/utf.h"

namespace vel::fitting {

using prescriptions::prescriptionName;

namespace {

// Each flag bit paired with its prescription kind. The order bone conduction, NAL-NL1, DSL is the
// order in which every loop below checks them.
constexpr std::pair<uint8_t, int32_t> kFlagKinds[] = {
    {kFlagBoneConduction, prescriptions::kBoneConduction},
    {kFlagNalNl1, prescriptions::kNalNl1},
    {kFlagDsl, prescriptions::kDsl},
};

// Counts the set bits that have an entry in the table; other bits are not counted (flags 0x0E give
// 3, 0x01 gives 0).
int32_t countFlags(uint8_t flags) {
    int32_t n = 0;
    for (const auto& [flag, kind] : kFlagKinds)
        if (flags & flag) ++n;
    return n;
}

}  // namespace

TFittingProvider::TFittingProvider(components::Component* owner) : Component(owner) {}

TVelFittingProvider::TVelFittingProvider(components::Component* owner) : TFittingProvider(owner) {}

TVelFittingProvider::~TVelFittingProvider() = default;

controls::TVelDiagramm* TVelFittingProvider::Diagramm() const {
    return dynamic_cast<controls::TVelDiagramm*>(diagramm_.get());
}

void TVelFittingProvider::SetAlgorithmusEnabled(bool on) {
    algorithmusEnabled_ = on;
    if (controls::TVelDiagramm* d = Diagramm()) d->setShowFittingTargets(on);
}

bool TVelFittingProvider::FittingVisible() const {
    const controls::TVelDiagramm* d = Diagramm();
    return d && d->showFittingTargets();
}

void TVelFittingProvider::SetFittingVisible(bool on) {
    if (controls::TVelDiagramm* d = Diagramm()) d->setShowFittingTargets(on);
}

// Builds all four curves from scratch on each call and does nothing while either the diagram or
// the prescription is missing.
void TVelFittingProvider::UpdateDiagramTargets() {
    controls::TVelDiagramm* d = Diagramm();
    prescriptions::TFittingAlgorithmus* algorithm = Algorithm();
    if (!d || !algorithm) return;
    // With two fitting levels, the third curve is filled with kNoValue, so the diagram gets
    // nothing to draw for it.
    const bool twoLevels = d->fittingLevels().count() == 2;
    auto curve = [algorithm](double level) {
        controls::TargetValues values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = algorithm->GetTargetOutput(prescriptions::kAudiogramFrequencies[i], level);
        return values;
    };
    // The uncomfortable levels of the current side, copied from the prescription's audiogram data
    // into the fourth target list.
    const prescriptions::Curve& ucl = algorithm->AudiogramDataOf().side(Direction())[prescriptions::kUclCurve];
    controls::TargetValues d4{};
    std::copy(ucl.begin(), ucl.end(), d4.begin());
    if (twoLevels) {
        controls::TargetValues none;
        none.fill(prescriptions::kNoValue);
        d->SetFittingTargets(curve(50), curve(80), none, d4);
    } else {
        d->SetFittingTargets(curve(40), curve(60), curve(80), d4);
    }
}

void TVelFittingProvider::ApplyAudiogram(int32_t side, std::string_view text) {
    FittingProviderBase::ApplyAudiogram(side, text);
    UpdateDiagramTargets();
}

// Falls back to the default LTH outside a first fit, that is whenever device_ is empty.
double TVelFittingProvider::GetDeviceLTH(double frequency) {
    if (!device_) return prescriptions::kDefaultLTH;
    double lth = 0;
    if (FAILED(device_->Get_LTH(frequency, &lth))) {
        // The failed call's error info is cleared so that it does not linger as the error of a
        // later call.
        clearErrorInfo();
        return prescriptions::kDefaultLTH;
    }
    return lth;
}

void TVelFittingProvider::SetDirection(int32_t side) {
    // Any other side is dropped without calling the base class.
    if (side != 0 && side != 1) return;
    FittingProviderBase::SetDirection(side);
    if (Diagramm()) UpdateDiagramTargets();
}

// Only the yes or no of the completeness check is used; the list of missing points is discarded.
bool TVelFittingProvider::CanEnableBoneConduction() const {
    std::vector<std::string> missing;
    return AlgFilter() == prescriptions::HAT_LL && CheckAudiogramComplete(missing, 1);
}

uint8_t TVelFittingProvider::ParseAlgorithmFlags(std::string_view text, int32_t& count) {
    uint8_t flags = 0;
    for (const auto& [flag, kind] : kFlagKinds)
        if (prescriptions::lineValue(text, prescriptionName(kind)) == "1") flags |= flag;
    count = countFlags(flags);
    return flags;
}

uint8_t TVelFittingProvider::ReadAlgorithmFlags(const std::string& iniFile, int32_t& count) {
    // Count is set first, so each early return leaves it at 0.
    count = 0;
    if (iniFile.empty()) return 0;
    IniFile ini{std::filesystem::path(iniFile)};
    if (!ini.exists()) return 0;
    return ParseAlgorithmFlags(prescriptions::joinLines(ini.readSectionValues("Autofittings")), count);
}

std::string TVelFittingProvider::ReadAlgorithmParameters(const std::string& iniFile, int32_t kind) {
    const std::string name = prescriptionName(kind);
    // An unknown kind has an empty name and gives an empty text, as does an empty file name.
    if (name.empty() || iniFile.empty()) return {};
    IniFile ini{std::filesystem::path(iniFile)};
    if (!ini.exists()) return {};
    return prescriptions::joinLines(ini.readSectionValues(name + "_Parameters"));
}

// Creates each flagged prescription only to ask IsAvailable. For example, flags 6 with NAL-NL1
// unavailable become 2, and count becomes 1.
uint8_t TVelFittingProvider::availableFlags(uint8_t flags, int32_t& count) {
    for (const auto& [flag, kind] : kFlagKinds)
        if (flags & flag) {
            auto prescription = CreateAlgorithm(kind);
            if (!prescription || !prescription->IsAvailable()) flags = static_cast<uint8_t>(flags & ~flag);
        }
    count = countFlags(flags);
    return flags;
}

bool TVelFittingProvider::ExecuteFirstFit(host::TVelControllerPort* port) {
    if (!port) return false;
    TFormSelectAlg dialog;
    if (OnTransLateForm) dialog.SetOnTranslateForm(OnTransLateForm);
    // The guard empties device_ on every return and on any exception, so GetDeviceLTH only reads
    // the device during the fit.
    struct Release {
        ComPtr<IDevice>& device;
        ~Release() { device = nullptr; }
    } release{device_};
    device_ = port->GetDevice();

    int32_t count = 0;
    uint8_t flags = 0;
    WordBool multiple = 0;
    if (device_) OleCheck(device_->Get_MultibleReceiver(&multiple));
    // A device with multiple receivers reports its own supported prescriptions; otherwise the
    // product INI's "Autofittings" section decides.
    if (device_ && contract::fromWordBool(multiple)) {
        BStr supported;
        OleCheck(device_->Get_SupportedFittingAlgs(supported.put()));
        flags = ParseAlgorithmFlags(supported.utf8(), count);
    } else {
        flags = ReadAlgorithmFlags(port->GetProductIniFileName(), count);
    }
    flags = availableFlags(flags, count);
    dialog.SetAvailableAlgorithms(flags);
    // Thrown after the list is set; the dialog is never shown when no prescription remains.
    if (count < 1)
        throw FirstFitError(host::searchTranslation(OnSearchTranslation, 1733,
                                                    "Firstfit can not be executed. Please set VC to -20dB or higher!"));

    // -1 means no earlier choice, and the dialog keeps its default selection.
    if (AlgorithmIndex() != -1) dialog.SetSelectedIndex(AlgorithmIndex());
    // Gives the NAL frame lines such as "CanEnableBoneConduction=1\r\nCanEnableBinaural=0"; these
    // decide which boxes it enables.
    dialog.SetFrameSettings("CanEnableBoneConduction=" + std::to_string(CanEnableBoneConduction() ? 1 : 0) +
                            "\r\nCanEnableBinaural=" + std::to_string(BinauralFitting() ? 1 : 0));
    if (!dialog.Execute()) {
        port->UpdateAllChildComponents();
        return false;
    }

    // The prescription is created before both audiograms are applied, so each ApplyAudiogram call
    // also recomputes the diagram's targets from it.
    SetFrameResults(dialog.GetFrameSettings());
    QCoreApplication::processEvents();
    const int32_t kind = dialog.GetSelectedAlgorithm();
    SetAlgorithm(CreateAlgorithm(kind));
    ApplyAudiogram(0, AudiogrammRight());
    ApplyAudiogram(1, AudiogrammLeft());
    SetAlgorithmIndex(dialog.GetSelectedIndex());
    prescriptions::TFittingAlgorithmus* algorithm = Algorithm();
    if (!algorithm || !device_) {
        // nothing chosen, or no instrument on this side: nothing to fit
        port->UpdateAllChildComponents();
        return false;
    }
    // The device info is the product INI's "<name>_Parameters" section for the chosen kind.
    algorithm->SetDeviceInfo(ReadAlgorithmParameters(port->GetProductIniFileName(), kind));
    algorithm->SetDirection(Direction());

    TOleEnum fittingType = 0;
    OleCheck(device_->Get_FittingType(&fittingType));
    // A nonzero fitting type gets the two-level autofit directly on the device. Type 0 gets three
    // levels through the port, together with the uncomfortable levels of the current audiogram.
    if (fittingType != 0) {
        const TTargetList targets50 = targetList(*algorithm, 50);
        const TTargetList targets80 = targetList(*algorithm, 80);
        OleCheck(device_->Autofit_50_80(targets50, targets80));
    } else {
        const TTargetList targets40 = targetList(*algorithm, 40);
        const TTargetList targets60 = targetList(*algorithm, 60);
        const TTargetList targets80 = targetList(*algorithm, 80);
        port->Autofit2(40, targets40, 60, targets60, 80, targets80, uclList(currentAudiogram()));
    }
    port->UpdateAllChildComponents();
    return true;
}

}  // namespace vel::fitting
