// The fitting provider components: TFittingProvider owns the current prescription and the
// audiograms; TVelFittingProvider binds it to the application: the first fit through a
// controller port, the device's knee and the response diagram's target curves.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "DSPDriverFramework_TLB.h"
#include "vel/components/component.h"
#include "vel/controls/diagram.h"
#include "vel/host/port.h"
#include "vel/host/provider.h"
#include "vel/prescriptions/provider_base.h"

class QWidget;


namespace vel::fitting {

class TFittingProvider : public components::Component, public prescriptions::FittingProviderBase {
    VEL_OBJECT(TFittingProvider)
public:
    explicit TFittingProvider(components::Component* owner);
};

// A first fit that cannot be carried out; the message is the (translated) text shown.
class FirstFitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVelFittingProvider : public TFittingProvider {
    VEL_OBJECT(TVelFittingProvider)
public:
    explicit TVelFittingProvider(components::Component* owner);
    ~TVelFittingProvider() override;

    // ---- published
    host::SearchTranslationHandler OnSearchTranslation;
    std::function<QWidget*(const std::string& caption, const std::string& message, int32_t captionId,
                           int32_t messageId)>
        OnShowProgressWindow;
    std::function<void(QWidget& form)> OnTransLateForm;
    // The response diagram whose target curves the provider keeps (not owned).
    controls::TVelDiagramm* Diagramm() const;
    void SetDiagramm(controls::TVelDiagramm* diagram) { diagramm_.set(diagram); }
    components::ComponentRef& diagrammRef() { return diagramm_; }
    bool AlgorithmusEnabled() const { return algorithmusEnabled_; }
    // Stores the flag and shows or hides the diagram's targets.
    void SetAlgorithmusEnabled(bool on);
    // The diagram's ShowFittingTargets; false without a diagram.
    bool FittingVisible() const;
    void SetFittingVisible(bool on);

    // ---- operations
    // True when a first fit was carried out; false without a port or when the choice is
    // cancelled. Raises FirstFitError when no prescription can be offered; failing device calls
    // raise the contract's error.
    bool ExecuteFirstFit(host::TVelControllerPort* port);
    // With a diagram and a prescription: the diagram's target lists. Two fitting levels in the
    // diagram give the outputs at 50 and 80 dB and no third curve (-999); otherwise at 40, 60 and
    // 80 dB; each at the eleven audiogram points, not rounded. The fourth list is the current
    // side's uncomfortable levels.
    void UpdateDiagramTargets();
    // 53 dB; while a first fit holds the device its Get_LTH (53 when that fails).
    double GetDeviceLTH(double frequency) override;
    // The base reading, then the diagram's targets.
    void ApplyAudiogram(int32_t side, std::string_view text) override;
    // Only 0 and 1 are taken; then the diagram's targets.
    void SetDirection(int32_t side) override;
    // HAT_LL and the current side's bone audiogram complete.
    bool CanEnableBoneConduction() const;

    // Prescription flags (2, 4, 8) of the keys "Vel-BC-FIT", "NAL-NL1", "Marlow DSL" with the value
    // "1" in name-value lines; count is the number set.
    static uint8_t ParseAlgorithmFlags(std::string_view text, int32_t& count);
    // The same from the section "Autofittings" of a product INI (none without the file).
    static uint8_t ReadAlgorithmFlags(const std::string& iniFile, int32_t& count);
    // The lines of the section "<display name>_Parameters" of the kind; "" without the file or
    // for a kind without a prescription.
    static std::string ReadAlgorithmParameters(const std::string& iniFile, int32_t kind);

    // The device a running first fit holds (none otherwise).
    IDevice* device() const { return device_.get(); }

private:
    // Clears the flags of prescriptions that cannot compute here.
    uint8_t availableFlags(uint8_t flags, int32_t& count);

    components::ComponentRef diagramm_;
    bool algorithmusEnabled_ = false;
    ComPtr<IDevice> device_;
};

// Registers TFittingProvider and TVelFittingProvider (idempotent).
void registerFittingClasses();

}  // namespace vel::fitting
