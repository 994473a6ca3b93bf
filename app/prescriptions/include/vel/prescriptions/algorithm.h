// TFittingAlgorithmus: a prescription that turns the audiograms into targets, and what it asks
// of the provider that owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vel/prescriptions/audiogram_data.h"

namespace vel::prescriptions {

enum THearingAidType : uint8_t { HAT_LL = 0, HAT_KL = 1 };  // air conduction, bone conduction

// A set of THearingAidType (bit 0 HAT_LL, bit 1 HAT_KL).
using HearingAidTypes = uint8_t;
constexpr HearingAidTypes typeBit(THearingAidType t) { return static_cast<HearingAidTypes>(1u << t); }

// The prescription kinds by which the choice dialog and the product settings name them.
enum PrescriptionKind : int32_t { kNoPrescription = 0, kBoneConduction = 1, kNalNl1 = 2, kDsl = 3 };

// What a prescription needs of the provider that owns it.
class IPrescriptionProvider {
public:
    // Which audiogram curve counts as the threshold.
    virtual THearingAidType AlgFilter() const = 0;
    virtual void SetAlgFilter(THearingAidType filter) = 0;
    // The settings text of the chosen prescription's frame.
    virtual std::string FrameResults() const = 0;
    virtual bool BinauralFitting() const = 0;
    // The lower compression threshold (knee) in dB at the frequency.
    virtual double GetDeviceLTH(double frequency) = 0;

protected:
    ~IPrescriptionProvider() = default;
};

class TFittingAlgorithmus {
public:
    TFittingAlgorithmus(std::string name, HearingAidTypes supported, IPrescriptionProvider* provider);
    virtual ~TFittingAlgorithmus() = default;
    TFittingAlgorithmus(const TFittingAlgorithmus&) = delete;
    TFittingAlgorithmus& operator=(const TFittingAlgorithmus&) = delete;

    const std::string& Name() const { return name_; }
    // kNoPrescription for a prescription without a kind.
    virtual PrescriptionKind Kind() const = 0;
    IPrescriptionProvider* Provider() const { return provider_; }
    void SetProvider(IPrescriptionProvider* provider) { provider_ = provider; }
    HearingAidTypes SupportedTypes() const { return supported_; }
    bool Supports(THearingAidType t) const { return (supported_ & typeBit(t)) != 0; }

    virtual void SetAudiogramData(const AudiogramData& data) { data_ = data; }
    const AudiogramData& AudiogramDataOf() const { return data_; }
    AudiogramData& AudiogramDataOf() { return data_; }
    virtual void SetSettings(std::string text) { settings_ = std::move(text); }
    const std::string& Settings() const { return settings_; }
    virtual void SetDeviceInfo(std::string text) { deviceInfo_ = std::move(text); }
    const std::string& DeviceInfo() const { return deviceInfo_; }

    // Output minus input level; kNoValue when there is no target.
    virtual double GetTargetGain(double frequency, double level);
    // The wanted output level in dB for an input level; kNoValue when there is no target.
    virtual double GetTargetOutput(double frequency, double level) = 0;
    virtual bool IsAvailable() = 0;

    // For the current Direction: the air curve when the provider filters HAT_LL, else the bone
    // curve (also without a provider).
    double GetThreshold(double frequency) const;
    // The uncomfortable level; -1 without a provider.
    double GetUCL(double frequency) const;
    // Per-frequency corrections from the DeviceInfo keys "Transforms" and "MAXOutput":
    // "f:v,f:v,..." sets the point of each frequency that is a number of 0 or more to the integer
    // v (0 when v is not one); unnamed points are 0.
    double GetTransform(double frequency) const;
    double GetMaxOutput(double frequency) const;
    // The integer of a Settings line; -9999 when missing or not a number.
    int32_t GetSetting(std::string_view name) const;

    uint8_t Direction() const { return direction_; }
    void SetDirection(uint8_t side) { direction_ = side; }
    bool GetBinauralFitting() const { return binauralFitting_; }
    void SetBinauralFitting(bool on) { binauralFitting_ = on; }

protected:
    // The curve of the current Direction by the provider's filter.
    const Curve& thresholdCurve() const;

private:
    double correction(std::string_view key, double frequency) const;

    std::string name_;
    IPrescriptionProvider* provider_;
    HearingAidTypes supported_;
    AudiogramData data_;
    uint8_t direction_ = 0;
    std::string settings_;
    std::string deviceInfo_;
    bool binauralFitting_ = false;
};

}  // namespace vel::prescriptions
