/*
 * Turns filter descriptors into normalised biquads (A0 = 1) for the chip. First- and second-order
 * high-pass and low-pass sections come from frequency transforms of fixed prototype sections.
 * Peaking and second-order low-pass filters come from analog sections through a prewarped bilinear
 * transform. DesignFilter and DesignHighCut each handle one descriptor. DesignInputStage fills the
 * two input-stage sections from a compensation descriptor, an optional kind-3 low-pass and a
 * second descriptor, in that order.
 */
#include "keel/pal/filter_design.h"

#include <cmath>
#include <numbers>

#include "keel/pal/chip_image.h"
#include "keel/pal/pal_errors.h"
#include "keel/pal/pending_product_data.h"

namespace keel::pal {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMinLowCutHz = 20.0;

// Copies coefficients only; out.Enabled keeps whatever the caller set.
void setCoefficients(Biquad& out, const Biquad& from) {
    out.B0 = from.B0;
    out.B1 = from.B1;
    out.B2 = from.B2;
    out.A0 = 1.0;
    out.A1 = from.A1;
    out.A2 = from.A2;
}

// Substitutes z^-1 -> sign (z^-1 - s alpha) / (1 - s alpha z^-1) with s = 1 (low-pass) or
// z^-1 -> -(z^-1 + alpha) / (1 + alpha z^-1) (high-pass) in p0 + p1 z^-1 + p2 z^-2, cleared of
// the common denominator.
void substitute(const double p[3], int order, double alpha, bool highPass, double c[3]) {
    // The sign is the only difference between the high-pass and low-pass mappings.
    const double s = highPass ? -1.0 : 1.0;
    if (order == 1) {
        c[0] = p[0] - alpha * p[1];
        c[1] = s * (p[1] - alpha * p[0]);
        c[2] = 0.0;
        return;
    }
    c[0] = p[0] - alpha * p[1] + alpha * alpha * p[2];
    c[1] = s * (-2.0 * alpha * p[0] + (1.0 + alpha * alpha) * p[1] - 2.0 * alpha * p[2]);
    c[2] = alpha * alpha * p[0] - alpha * p[1] + p[2];
}

// Maps numerator and denominator alike, then divides by the new den[0] so that A0 is 1.
Biquad transform(const Section& proto, double alpha, bool highPass) {
    double num[3], den[3];
    substitute(proto.b, proto.Order, alpha, highPass, num);
    substitute(proto.a, proto.Order, alpha, highPass, den);
    Biquad q;
    q.B0 = num[0] / den[0];
    q.B1 = num[1] / den[0];
    q.B2 = num[2] / den[0];
    q.A0 = 1.0;
    q.A1 = den[1] / den[0];
    q.A2 = den[2] / den[0];
    return q;
}

// A section counts as first order when both z^-2 coefficients are zero.
bool isFirstOrder(const Biquad& q) { return q.B2 == 0.0 && q.A2 == 0.0; }

// (b0 + b1 u)(c0 + c1 u) for numerator and denominator of two first-order sections.
Biquad multiplyFirstOrder(const Biquad& x, const Biquad& y) {
    // The denominators are multiplied as (1 + a1 u)(1 + a1' u), which assumes A0 = 1 in both
    // inputs.
    Biquad q;
    q.B0 = x.B0 * y.B0;
    q.B1 = x.B0 * y.B1 + x.B1 * y.B0;
    q.B2 = x.B1 * y.B1;
    q.A0 = 1.0;
    q.A1 = x.A1 + y.A1;
    q.A2 = x.A1 * y.A1;
    return q;
}

}  // namespace

// Low-pass to low-pass transform of a prototype cut at kPrototypeAngle (rad/sample) to w = 2πf/fs.
// alpha is 0 when w equals that angle, which leaves the prototype unchanged.
Biquad TransformToLowPass(const Section& prototype, double f, double fs) {
    const double w = 2.0 * kPi * f / fs;
    const double alpha = std::sin((kPrototypeAngle - w) / 2.0) / std::sin((kPrototypeAngle + w) / 2.0);
    return transform(prototype, alpha, false);
}

// Low-pass to high-pass transform; substitute uses sign -1 for this case.
Biquad TransformToHighPass(const Section& prototype, double f, double fs) {
    const double w = 2.0 * kPi * f / fs;
    const double alpha = -std::cos((w + kPrototypeAngle) / 2.0) / std::cos((kPrototypeAngle - w) / 2.0);
    return transform(prototype, alpha, true);
}

// Maps the analog section (N2 s² + N1 s + N0)/(M2 s² + M1 s + M0) with s = (2/c)(1 - z^-1)/(1 +
// z^-1). c is chosen so that f0 lands exactly at f0 in the digital response. Returns false,
// leaving out untouched, when the normalising denominator d is zero or not finite.
bool BilinearDesign(const AnalogSection& s, double f0, double fs, Biquad& out) {
    const double c = std::tan(kPi * f0 / fs) / (kPi * f0);
    const double d = c * (c * s.M0 + 2.0 * s.M1) + 4.0 * s.M2;
    if (d == 0.0 || !std::isfinite(d)) return false;
    out.B0 = (c * (c * s.N0 + 2.0 * s.N1) + 4.0 * s.N2) / d;
    out.B1 = (2.0 * c * c * s.N0 - 8.0 * s.N2) / d;
    out.B2 = (4.0 * s.N2 - 2.0 * c * s.N1 + c * c * s.N0) / d;
    out.A0 = 1.0;
    out.A1 = (2.0 * c * c * s.M0 - 8.0 * s.M2) / d;
    out.A2 = (4.0 * s.M2 - 2.0 * c * s.M1 + c * c * s.M0) / d;
    return true;
}

// Complex response at w rad/sample, with z^-1 = e^{-iw}.
std::complex<double> SectionResponse(const Biquad& q, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (q.B0 + q.B1 * z1 + q.B2 * z2) / (q.A0 + q.A1 * z1 + q.A2 * z2);
}

// Types: 0 is none, 1 is high-pass (low cut), 2 and 5 are peaking, and 4 and 6 are second-order
// low-pass. Types 2 and 4 take table A frequencies; 5 and 6 take table B frequencies. Skipped
// filters return S_OK with out untouched, so the caller's pass-through section stays in place.
HRESULT DesignFilter(const FilterDescriptor& d, double fs, Biquad& out) {
    switch (d.Type) {
        case 0:
            return S_OK;
        case 1: {
            const double f = FrequencyA(d.FrequencyIndex);
            // Low cuts at or below 20 Hz are left off.
            if (f <= kMinLowCutHz) return S_OK;
            if (d.Order != 1 && d.Order != 2) return ReportPalError(PalError::UnsupportedFilterOrder);
            setCoefficients(out, TransformToHighPass(d.Order == 1 ? kFirstOrderPrototype : kSecondOrderPrototype, f, fs));
            return S_OK;
        }
        case 2:
        case 5: {
            const double f = d.Type == 2 ? FrequencyA(d.FrequencyIndex) : FrequencyB(d.FrequencyIndex);
            const double gainDb = GainTableDb(d.GainIndex);
            // The filter stays off when the index is outside the frequency table or the gain is 0
            // dB.
            if (f >= kFilterOffHz || gainDb == 0.0) return S_OK;
            const double g = std::pow(10.0, gainDb / 20.0);
            const double w0 = 2.0 * kPi * f;
            const double q = QTable(d.QIndex);
            AnalogSection s;
            s.N2 = s.M2 = 1.0;
            s.N0 = s.M0 = w0 * w0;
            // Both branches put the gain N1/M1 = g at w0, where s² + w0² vanishes. A cut puts 1/g
            // into the denominator rather than g into the numerator. For example, -6 dB (g about
            // 0.5) with q 1 gives N1 = w0 and M1 = 2 w0.
            if (g >= 1.0) {
                s.N1 = w0 * g / q;
                s.M1 = w0 / q;
            } else {
                s.N1 = w0 / q;
                s.M1 = w0 / (q * g);
            }
            BilinearDesign(s, f, fs, out);
            return S_OK;
        }
        case 4:
        case 6: {
            const double f = d.Type == 4 ? FrequencyA(d.FrequencyIndex) : FrequencyB(d.FrequencyIndex);
            if (f >= kFilterOffHz) return S_OK;
            const double g = std::pow(10.0, GainTableDb(d.GainIndex) / 20.0);
            const double w0 = 2.0 * kPi * f;
            AnalogSection s;
            // N0/M0 = g, so g is the gain at DC.
            s.N0 = g * w0 * w0;
            s.M2 = 1.0;
            s.M1 = w0 / QTable(d.QIndex);
            s.M0 = w0 * w0;
            BilinearDesign(s, f, fs, out);
            return S_OK;
        }
        default:
            return ReportPalError(PalError::UnsupportedFilterType);
    }
}

// Designs only type-3 high cuts (a low-pass at a table A frequency); designed tells the caller
// whether out was written.
HRESULT DesignHighCut(const FilterDescriptor& d, double fs, Biquad& out, bool& designed) {
    designed = false;
    if (d.Type != 3) return S_OK;
    const double f = FrequencyA(d.FrequencyIndex);
    if (f >= kFilterOffHz) return S_OK;
    if (d.Order != 1 && d.Order != 2) return ReportPalError(PalError::UnsupportedFilterOrder);
    setCoefficients(out, TransformToLowPass(d.Order == 1 ? kFirstOrderPrototype : kSecondOrderPrototype, f, fs));
    designed = true;
    return S_OK;
}

HRESULT DesignInputStage(const InputStageRequest& r, Biquad out[2]) {
    Biquad s[2];  // pass-through, not enabled

    // The kind-3 low-pass, scaled to the header gain at the table B frequency.
    bool haveLowPass = false;
    Biquad lowPass;
    const double fA = FrequencyA(r.indexA);
    if (r.kind == 3 && fA < kFilterOffHz) {
        lowPass = TransformToLowPass(kFirstOrderPrototype, fA, r.fs);
        // The target gain at the table B frequency comes from r.gainDb, and the numerator is
        // scaled so the section reaches it there.
        const double target = PendingInputStageGainFactor(r.gainDb);
        const double magnitude = std::abs(SectionResponse(lowPass, 2.0 * kPi * FrequencyB(r.indexB) / r.fs));
        double scale = magnitude > 0.0 ? target / magnitude : 1.0;
        // B0 is capped at 1.99. For example, target 2, magnitude 0.5 and B0 0.6 give scale 4 and
        // B0 2.4, so scale drops to 1.99/0.6, about 3.32.
        if (lowPass.B0 * scale > 1.99) scale = 1.99 / lowPass.B0;
        lowPass.B0 *= scale;
        lowPass.B1 *= scale;
        lowPass.Enabled = 1;
        haveLowPass = true;
    }

    // The microphone compensation takes the first section (both for Order 3).
    int taken = 0;
    const FilterDescriptor& comp = r.descriptors[0];
    if (comp.Type == 1 && FrequencyA(comp.FrequencyIndex) > kMinLowCutHz) {
        const double f = FrequencyA(comp.FrequencyIndex);
        // Orders 1 and 2 use one section and order 3 uses a pair. Any other order goes to
        // DesignFilter, which reports UnsupportedFilterOrder for it.
        if (comp.Order == 1 || comp.Order == 2) {
            s[0] = TransformToHighPass(comp.Order == 1 ? kFirstOrderPrototype : kSecondOrderPrototype, f, r.fs);
            taken = 1;
        } else if (comp.Order == 3) {
            s[0] = TransformToHighPass(kThirdOrderPrototypeA, f, r.fs);
            s[1] = TransformToHighPass(kThirdOrderPrototypeB, f, r.fs);
            // The cascade's product is unchanged, since s[1] is divided and s[0] multiplied by the
            // same k, which grows with |B1|.
            const double b1 = std::abs(s[1].B1);
            if (b1 > 1.999) {
                // Move gain into the first section so the chip's |B1| < 2 limit holds.
                const double k = b1 * 0.5002501250625312;
                s[1].B0 /= k;
                s[1].B1 /= k;
                s[1].B2 /= k;
                s[0].B0 *= k;
                s[0].B1 *= k;
                s[0].B2 *= k;
            }
            taken = 2;
        } else {
            const HRESULT hr = DesignFilter(comp, r.fs, s[0]);
            if (FAILED(hr)) return hr;
            taken = 1;
        }
    } else if (comp.Type == 7) {
        // Type 7 takes its coefficients from r.raw. Type 15 looks its design up by FrequencyIndex
        // and fails with FilterNotFound when there is none.
        s[0] = RawToBiquad(r.raw[0]);
        taken = 1;
    } else if (comp.Type == 15) {
        if (!CompensationTableDesign(comp.FrequencyIndex, r.fs, s[0])) return ReportPalError(PalError::FilterNotFound);
        taken = 1;
    }
    for (int i = 0; i < taken; ++i) s[i].Enabled = 1;

    // Kind 3: a first-order compensation is multiplied with the low-pass; otherwise the low-pass
    // takes the second section.
    if (r.kind == 3 && haveLowPass) {
        // Two compensation sections leave no room for the low-pass.
        if (taken == 2) return ReportPalError(PalError::UnsupportedFilterOrder);
        if (taken == 1 && isFirstOrder(s[0])) {
            // A single combined section holds both first-order filters; a second-order
            // compensation instead leaves s[1] for the low-pass.
            s[0] = multiplyFirstOrder(s[0], lowPass);
            s[0].Enabled = 1;
        } else {
            s[1] = lowPass;
        }
    }

    // A second compensation descriptor fills the second section when it is still free.
    const FilterDescriptor& second = r.descriptors[1];
    // Relies on s[1].Enabled staying 0 from the default Biquad unless the steps above filled that
    // section.
    if (!s[1].Enabled && second.Type != 0) {
        if (second.Type == 7) {
            s[1] = RawToBiquad(r.raw[1]);
        } else {
            const HRESULT hr = DesignFilter(second, r.fs, s[1]);
            if (FAILED(hr)) return hr;
        }
        s[1].Enabled = 1;
    }

    // When there is no compensation, stages other than kind 3 get a default 20 Hz first-order
    // high-pass in the first section.
    if (r.kind != 3 && taken == 0) {
        s[0] = TransformToHighPass(kFirstOrderPrototype, kMinLowCutHz, r.fs);
        s[0].Enabled = 1;
    }

    out[0] = s[0];
    out[1] = s[1];
    return S_OK;
}

}  // namespace keel::pal
