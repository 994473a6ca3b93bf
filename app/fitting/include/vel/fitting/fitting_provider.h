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
    bool AlgorithmusEnabled() const { return algorithmusEnabled_; }
    void SetAlgorithmusEnabled(bool on) { algorithmusEnabled_ = on; }

    // ---- operations
    // True when a first fit was carried out; false without a port or when the choice is
    // cancelled. Raises FirstFitError when no prescription can be offered; failing device calls
    // raise the contract's error.
    bool ExecuteFirstFit(host::TVelControllerPort* port);
    // 53 dB; while a first fit holds the device its Get_LTH (53 when that fails).
    double GetDeviceLTH(double frequency) override;
    // Only 0 and 1 are taken.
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

    bool algorithmusEnabled_ = false;
    ComPtr<IDevice> device_;
};

// Registers TFittingProvider and TVelFittingProvider (idempotent).
void registerFittingClasses();

}  // namespace vel::fitting
