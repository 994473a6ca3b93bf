// FittingProviderBase: what the fitting provider component is apart from the component model: the
// current prescription (owned), the audiogram texts of both sides, the side and filter, and the
// operations on them. No device: its lower compression threshold is always 53 dB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vel/prescriptions/algorithm.h"

namespace vel::prescriptions {

inline constexpr double kDefaultLTH = 53;

class FittingProviderBase : public IPrescriptionProvider {
public:
    FittingProviderBase();
    virtual ~FittingProviderBase();
    FittingProviderBase(const FittingProviderBase&) = delete;
    FittingProviderBase& operator=(const FittingProviderBase&) = delete;

    TFittingAlgorithmus* Algorithm() const { return algorithm_.get(); }
    // Frees the previous prescription and takes this one (may be none).
    void SetAlgorithm(std::unique_ptr<TFittingAlgorithmus> algorithm);
    // A new prescription of this provider: kind 1 bone conduction, 2 NAL-NL1, 3 DSL, else none.
    std::unique_ptr<TFittingAlgorithmus> CreateAlgorithm(int32_t kind);
    // Of bone conduction, FIG6, NAL-NL1 and DSL, in this order, those serving the current filter
    // (HAT_LL: NAL-NL1 alone; HAT_KL: all four): the one at the index; none beyond the list.
    std::unique_ptr<TFittingAlgorithmus> GetAlgorithmByIndex(int32_t index);

    THearingAidType AlgFilter() const override { return filter_; }
    void SetAlgFilter(THearingAidType filter) override { filter_ = filter; }
    std::string FrameResults() const override { return frameResults_; }
    void SetFrameResults(std::string text) { frameResults_ = std::move(text); }
    bool BinauralFitting() const override { return binauralFitting_; }
    void SetBinauralFitting(bool on) { binauralFitting_ = on; }
    double GetDeviceLTH(double frequency) override;

    // 0 right, 1 left.
    uint8_t Direction() const { return direction_; }
    // Also sets the prescription's Direction.
    virtual void SetDirection(int32_t side);
    int32_t AlgorithmIndex() const { return algorithmIndex_; }
    void SetAlgorithmIndex(int32_t index) { algorithmIndex_ = index; }

    const std::string& AudiogrammLeft() const { return left_; }
    const std::string& AudiogrammRight() const { return right_; }
    // Store the text, then ApplyAudiogram(1 or 0, text).
    virtual void SetAudiogrammLeft(std::string text);
    virtual void SetAudiogrammRight(std::string text);
    // With a prescription: reads the text into its audiogram of the side (0 right, 1 left).
    virtual void ApplyAudiogram(int32_t side, std::string_view text);
    // The audiogram text of the current side ("" for a side other than 0 and 1).
    const std::string& currentAudiogram() const;

    // Whether the current side's audiogram text has the five points of the kind (0 air, 1 bone);
    // false with an empty list for a side other than 0 and 1.
    bool CheckAudiogramComplete(std::vector<std::string>& missing, int32_t kind) const;
    // The same for the sides asked for; sides not asked for count as complete.
    bool CheckAudiogramsComplete(bool right, bool left, int32_t kind, std::vector<std::string>& missingLeft,
                                 std::vector<std::string>& missingRight) const;

private:
    std::unique_ptr<TFittingAlgorithmus> algorithm_;
    THearingAidType filter_ = HAT_LL;
    uint8_t direction_ = 0;
    std::string left_;
    std::string right_;
    int32_t algorithmIndex_ = -1;
    std::string frameResults_;
    bool binauralFitting_ = false;
};

}  // namespace vel::prescriptions
