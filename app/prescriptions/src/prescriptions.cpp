/*
 * Implements the four prescriptions on the base class, plus a factory by kind. Bone conduction
 * draws a straight output line from threshold and UCL. NAL-NL1 gathers its inputs from the
 * provider and the audiogram data on each call, then evaluates the table column of the frequency.
 * FIG6 carries only its name and filter. The NAL-NL1 table is read once at construction, and a
 * failed read is kept as a reason instead of thrown.
 */
#include "vel/prescriptions/prescriptions.h"

#include <cmath>

#include "vel/prescriptions/name_value.h"

namespace vel::prescriptions {

namespace {

constexpr HearingAidTypes kBoneOnly = typeBit(HAT_KL);
constexpr HearingAidTypes kAirAndBone = typeBit(HAT_LL) | typeBit(HAT_KL);

// Sets the provider's filter for as long as it lives.
class FilterScope {
public:
    // The destructor restores the filter, so a bone lookup leaves the provider as it was even if
    // something throws.
    FilterScope(IPrescriptionProvider& p, THearingAidType filter) : p_(p), saved_(p.AlgFilter()) { p_.SetAlgFilter(filter); }
    ~FilterScope() { p_.SetAlgFilter(saved_); }
    FilterScope(const FilterScope&) = delete;
    FilterScope& operator=(const FilterScope&) = delete;

private:
    IPrescriptionProvider& p_;
    THearingAidType saved_;
};

}  // namespace

std::string prescriptionName(int32_t kind) {
    switch (kind) {
    case kBoneConduction: return "Vel-BC-FIT";
    case kNalNl1: return "NAL-NL1";
    case kDsl: return "Marlow DSL";
    default: return {};
    }
}

// ---- bone conduction

TVelKnochenleitung::TVelKnochenleitung(IPrescriptionProvider* provider)
    : TFittingAlgorithmus("Vel-BC-FIT", kBoneOnly, provider) {}

double TVelKnochenleitung::GetTargetOutput(double frequency, double level) {
    const double t = GetThreshold(frequency);
    const double u = GetUCL(frequency);
    double upper = t + 80;
    // e.g. T 30 and no UCL give upper 110 and slope 1, so level 60 yields 90; with UCL 100, T + 80
    // reaches it, upper becomes 97 and the slope 0.675. The transform correction is added last.
    if (u > -1 && t + 80 >= u) upper = u - 3;
    const double slope = (upper - (t + 40)) / 40;
    return (t + 40) + slope * (level - 40) + GetTransform(frequency);
}

// ---- NAL-NL1

namespace {

std::pair<std::optional<NalTable>, std::string> readInstalledTable() {
    try {
        // Only NalTableError becomes a reason; other exceptions leave the constructor.
        return {loadNalTable(nalTableFile()), {}};
    } catch (const NalTableError& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace

TVelNAL::TVelNAL(IPrescriptionProvider* provider) : TFittingAlgorithmus("NAL-NL1", kAirAndBone, provider) {
    auto [table, reason] = readInstalledTable();
    table_ = std::move(table);
    reason_ = std::move(reason);
}

TVelNAL::TVelNAL(IPrescriptionProvider* provider, std::optional<NalTable> table, std::string unavailableReason)
    : TFittingAlgorithmus("NAL-NL1", kAirAndBone, provider), table_(std::move(table)), reason_(std::move(unavailableReason)) {}

double TVelNAL::slope(double frequency) const {
    const size_t i = audiogramIndex(frequency);
    // The slope looks back to the previous point, so the first point, the last point and
    // frequencies of 8000 Hz or more get 0.
    if (frequency >= 8000 || i == 0 || i + 1 == kAudiogramPoints) return 0;
    const Curve& c = thresholdCurve();
    return (c[i] - c[i - 1]) / (kAudiogramFrequencies[i] - kAudiogramFrequencies[i - 1]);
}

double TVelNAL::GetTargetOutput(double frequency, double level) {
    IPrescriptionProvider* p = Provider();
    if (!p || !table_) return kNoValue;
    // Settings and the binaural flag are copied from the provider on each call, so changes there
    // apply to the next target.
    SetSettings(p->FrameResults());
    SetBinauralFitting(p->BinauralFitting());
    const bool useBone = GetSetting("UseBoneConduction") == 1;

    NalInputs in;
    in.L = level;
    in.T = GetThreshold(frequency);
    // T and PTA come from the curve of the provider's current filter.
    in.PTA = (GetThreshold(500) + GetThreshold(1000) + GetThreshold(2000)) / 3;
    in.LTH = p->GetDeviceLTH(frequency);

    if (GetBinauralFitting()) {
        const bool air = p->AlgFilter() == HAT_LL;
        const CurveKind kind = air ? kAirCurve : kBoneCurve;
        const Curve& other = AudiogramDataOf().side(Direction() == 1 ? 0 : 1)[kind];
        bool otherComplete = true;
        // The other side counts as complete only when every point is 0 or above.
        for (double v : other) otherComplete = otherComplete && v >= 0;
        // The setting CalcBinaural must be exactly "1"; a missing line does not match.
        binaural_ = lineValue(Settings(), "CalcBinaural") == "1" && otherComplete;
        const size_t i = audiogramIndex(frequency);
        const double right = AudiogramDataOf().right[kind][i];
        const double left = AudiogramDataOf().left[kind][i];
        // D is the difference between the sides at this point, and 0 unless both sides have a
        // value there.
        in.D = binaural_ && right >= 0 && left >= 0 ? std::fabs(right - left) : 0;
    } else {
        in.D = 0;
    }

    if (useBone) {
        // Switching the filter to HAT_KL makes GetThreshold read the bone curve, so B and PTA come
        // from bone thresholds while T keeps the earlier curve. The scope restores the filter
        // before the slope is read.
        FilterScope bone(*p, HAT_KL);
        in.B = GetThreshold(frequency);
        in.PTA = (GetThreshold(500) + GetThreshold(1000) + GetThreshold(2000)) / 3;
    }
    in.useBone = useBone;
    in.S = slope(frequency);
    in.binaural = binaural_;
    // The column is chosen by nalGridIndex, and its gain is added to the input level to give an
    // output.
    return level + nalGain(table_->columns[nalGridIndex(frequency)], in);
}

// ---- FIG6

TVelFIG6::TVelFIG6(IPrescriptionProvider* provider) : TFittingAlgorithmus("Figury6", kBoneOnly, provider) {}

// ---- by kind

std::unique_ptr<TFittingAlgorithmus> createPrescription(int32_t kind, IPrescriptionProvider* provider) {
    switch (kind) {
    case kBoneConduction: return std::make_unique<TVelKnochenleitung>(provider);
    case kNalNl1: return std::make_unique<TVelNAL>(provider);
    case kDsl: return std::make_unique<TVelMarlow>(provider);
    // FIG6 and any unknown kind give no prescription.
    default: return nullptr;
    }
}

}  // namespace vel::prescriptions
