// The four prescriptions.
//
// | class              | Name         | kind | serves          |
// | TVelKnochenleitung | "Vel-BC-FIT" | 1    | bone conduction |
// | TVelNAL            | "NAL-NL1"    | 2    | air and bone    |
// | TVelMarlow         | "Marlow DSL" | 3    | bone conduction |
// | TVelFIG6           | "Figury6"    | none | bone conduction |
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vel/prescriptions/algorithm.h"
#include "vel/prescriptions/nal_nl1.h"

namespace vel::prescriptions {

// The display name of a kind ("" for none).
std::string prescriptionName(int32_t kind);

// Bone conduction: the output line through (40 dB, T + 40) and (80 dB, Upper), Upper = T + 80,
// or UCL - 3 when a UCL is known and T + 80 reaches it; plus the "Transforms" correction.
class TVelKnochenleitung : public TFittingAlgorithmus {
public:
    explicit TVelKnochenleitung(IPrescriptionProvider* provider);
    PrescriptionKind Kind() const override { return kBoneConduction; }
    double GetTargetOutput(double frequency, double level) override;
    bool IsAvailable() override { return true; }
};

// NAL-NL1 over the coefficient table of nalTableFile(), read when the object is made. Without
// its table (or without a provider) it is not available and gives no targets.
class TVelNAL : public TFittingAlgorithmus {
public:
    explicit TVelNAL(IPrescriptionProvider* provider);
    // With a given table (or none).
    TVelNAL(IPrescriptionProvider* provider, std::optional<NalTable> table, std::string unavailableReason = {});
    PrescriptionKind Kind() const override { return kNalNl1; }
    double GetTargetOutput(double frequency, double level) override;
    bool IsAvailable() override { return table_.has_value(); }
    // Why the table could not be read ("" when it was).
    const std::string& unavailableReason() const { return reason_; }
    bool Binaural() const { return binaural_; }

private:
    // The audiogram slope at F (dB/Hz) on the threshold curve; 0 at the first and last point.
    double slope(double frequency) const;
    std::optional<NalTable> table_;
    std::string reason_;
    bool binaural_ = false;
};

// DSL through the DSL32V4 library (see dsl_library.h); available while the library is loaded.
class TVelMarlow : public TFittingAlgorithmus {
public:
    explicit TVelMarlow(IPrescriptionProvider* provider);
    PrescriptionKind Kind() const override { return kDsl; }
    double GetTargetOutput(double frequency, double level) override;
    bool IsAvailable() override;

private:
    using Row = std::array<int16_t, 10>;
    struct Parameters {
        int32_t age = 0, ht2spl = 0, style = 0, re2cc = 0, speechSpectrum = 0, ct = 0, mpo = 0;
        int32_t transducer = 0, circuit = 0;
    };
    // Both library passes; false when a call the output depends on refused its arguments.
    bool Calculate();

    Parameters p_;
    Row thresholdEar_{};     // first pass: thresholds in ear SPL
    Row upperLimitEar_{};    // first pass: predicted upper limits in ear SPL
    Row uclEar_{};           // second pass: measured uncomfortable levels in ear SPL
    bool upperLimitOk_ = false;
    bool uclOk_ = false;
};

// FIG6 has no formula: never available, no targets.
class TVelFIG6 : public TFittingAlgorithmus {
public:
    explicit TVelFIG6(IPrescriptionProvider* provider);
    PrescriptionKind Kind() const override { return kNoPrescription; }
    double GetTargetOutput(double, double) override { return kNoValue; }
    bool IsAvailable() override { return false; }
};

// A new prescription of a kind (1 bone conduction, 2 NAL-NL1, 3 DSL); none for any other kind.
std::unique_ptr<TFittingAlgorithmus> createPrescription(int32_t kind, IPrescriptionProvider* provider);

}  // namespace vel::prescriptions
