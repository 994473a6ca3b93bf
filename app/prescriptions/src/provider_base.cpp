/*
 * Holds the installed fitting algorithm, the raw right and left audiogram texts and the selected
 * side, and parses those texts into the algorithm's audiogram data. Side 0 is right and side 1 is
 * left, both for the direction and for ApplyAudiogram. The audiogram setters parse only into an
 * already installed algorithm, and SetAlgorithm does not replay stored texts, so SetAlgorithm must
 * come first. The completeness checks read the stored texts, not the algorithm.
 */
#include "vel/prescriptions/provider_base.h"

#include "vel/prescriptions/prescriptions.h"

namespace vel::prescriptions {

FittingProviderBase::FittingProviderBase() = default;
FittingProviderBase::~FittingProviderBase() = default;

void FittingProviderBase::SetAlgorithm(std::unique_ptr<TFittingAlgorithmus> algorithm) {
    algorithm_ = std::move(algorithm);
}

// Hands this provider to the new algorithm; the result is returned to the caller and is not
// installed.
std::unique_ptr<TFittingAlgorithmus> FittingProviderBase::CreateAlgorithm(int32_t kind) {
    return createPrescription(kind, this);
}

// Builds all four candidates on each call and counts only those whose Supports accepts filter_, so
// index counts supported candidates only. If only NAL and Marlow accept the filter, 0 gives NAL, 1
// gives Marlow, and 2 or any negative index gives nullptr.
std::unique_ptr<TFittingAlgorithmus> FittingProviderBase::GetAlgorithmByIndex(int32_t index) {
    std::vector<std::unique_ptr<TFittingAlgorithmus>> all;
    all.push_back(std::make_unique<TVelKnochenleitung>(this));
    all.push_back(std::make_unique<TVelFIG6>(this));
    all.push_back(std::make_unique<TVelNAL>(this));
    all.push_back(std::make_unique<TVelMarlow>(this));
    int32_t position = 0;
    for (auto& a : all) {
        if (!a->Supports(filter_)) continue;
        if (position++ == index) return std::move(a);
    }
    return nullptr;
}

double FittingProviderBase::GetDeviceLTH(double) { return kDefaultLTH; }

void FittingProviderBase::SetDirection(int32_t side) {
    // The side is narrowed to a byte, so -1 becomes 255; like any value other than 0 or 1, it then
    // selects no audiogram in currentAudiogram.
    direction_ = static_cast<uint8_t>(side);
    if (algorithm_) algorithm_->SetDirection(direction_);
}

void FittingProviderBase::SetAudiogrammLeft(std::string text) {
    left_ = std::move(text);
    ApplyAudiogram(1, left_);
}

void FittingProviderBase::SetAudiogrammRight(std::string text) {
    right_ = std::move(text);
    ApplyAudiogram(0, right_);
}

void FittingProviderBase::ApplyAudiogram(int32_t side, std::string_view text) {
    // With no algorithm, the caller has still stored the text, but nothing is parsed.
    if (!algorithm_ || (side != 0 && side != 1)) return;
    readAudiogramText(algorithm_->AudiogramDataOf().side(side), text);
}

const std::string& FittingProviderBase::currentAudiogram() const {
    // A function-local static empty string lets a reference be returned when neither side is
    // selected.
    static const std::string none;
    return direction_ == 0 ? right_ : direction_ == 1 ? left_ : none;
}

bool FittingProviderBase::CheckAudiogramComplete(std::vector<std::string>& missing, int32_t kind) const {
    // Returns false without touching missing when no side is selected.
    if (direction_ != 0 && direction_ != 1) return false;
    return audiogramTextComplete(currentAudiogram(), kind, missing);
}

bool FittingProviderBase::CheckAudiogramsComplete(bool right, bool left, int32_t kind,
                                                  std::vector<std::string>& missingLeft,
                                                  std::vector<std::string>& missingRight) const {
    bool complete = true;
    // The check runs before "&& complete", so the left side is still checked, and its list filled,
    // after the right side fails. When neither side is requested, the result is true.
    if (right) complete = audiogramTextComplete(right_, kind, missingRight) && complete;
    if (left) complete = audiogramTextComplete(left_, kind, missingLeft) && complete;
    return complete;
}

}  // namespace vel::prescriptions
