/*
 * Holds the transducer tables and 80-tone multi-tone responses at 100 Hz steps up to 8 kHz, along
 * with page reservations, graph frequencies and thin wrappers over block encoding and validation.
 * LookupTransducer interpolates a table's dB at any frequency. SetTransducers caches reference
 * levels from it, and BuildResponse turns a table into complex tone amplitudes. SetTransducers
 * does not rebuild the responses; SetSourceInputType rebuilds both from the current tables, so it
 * must follow a transducer change. Init must succeed before PackConfigSet, which checks
 * initialized_.
 */
#include "keel/prol/prol.h"

#include <algorithm>
#include <cmath>

#include "keel/common/errors.h"
#include "keel/pal/compressor_model.h"
#include "keel/pal/compressor_tables.h"
#include "keel/pal/pal_errors.h"
#include "keel/prol/validation.h"
#include "prol_texts.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/com/safearray.h"

namespace keel::prol {
namespace {

constexpr double kToneAmplitude = 3162277.66;  // 10^(130 / 20)
// Tone weights for speech-weighted and flat source inputs, chosen in BuildResponse.
constexpr double kSpeechWeight = 0.2011800092;
constexpr double kFlatWeight = 0.079056882;

}  // namespace

// table[0] holds the point count n, followed by n (frequency, dB) pairs in ascending frequency.
// Outside the table the end values hold; inside, dB is linear in log frequency, so points (1000,
// 0) and (2000, 6) give about 3 dB at 1414 Hz.
HRESULT LookupTransducer(double f, TransducerTable table, double& db) {
    // The negated test rejects a NaN count as well as counts below 1.
    if (!table || !(table[0] >= 1.0)) return pal::ReportProlError(text::kTransducerRange);
    const int n = static_cast<int>(table[0]);
    const auto freq = [&](int i) { return table[1 + 2 * i]; };
    const auto value = [&](int i) { return table[2 + 2 * i]; };
    if (f <= freq(0)) {
        db = value(0);
        return S_OK;
    }
    if (f >= freq(n - 1)) {
        db = value(n - 1);
        return S_OK;
    }
    int lo = 0;
    int hi = n - 1;  // freq(lo) < f < freq(hi)
    // Bisection keeps freq(lo) <= f < freq(hi), which needs ascending frequencies.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (freq(mid) <= f)
            lo = mid;
        else
            hi = mid;
    }
    if (f == freq(lo)) {
        db = value(lo);
        return S_OK;
    }
    db = value(lo) + std::log(f / freq(lo)) * (value(hi) - value(lo)) / std::log(freq(hi) / freq(lo));
    return S_OK;
}

// Starts with flat responses of amplitude 1 and tone entries at 100-8000 Hz for the current clock.
Prol::Prol(ProlVariant variant) : variant_(variant) {
    BuildResponse(nullptr, microphoneResponse_);
    BuildResponse(nullptr, altInputResponse_);
    for (int k = 0; k < 80; ++k) toneEntries_[k] = pal::MakeFrequencyEntry(100.0 * (k + 1), state_.platform.ClockHz);
}

Prol::~Prol() = default;

HRESULT Prol::Init(ICore* core) {
    core_ = vel::ComPtr<ICore>(core);
    if (!core) return E_POINTER;
    vel::BStr name(u"KC7302");
    HRESULT hr = core->CreateControllerInfo(name.get(), 5, controllerInfo_.put());
    // Only a successful CreateControllerInfo marks the object initialized.
    if (SUCCEEDED(hr)) initialized_ = true;
    return hr;
}

HRESULT Prol::ReservePage(std::int32_t page) {
    if (page < 0 || page > 63) return pal::ReportProlError(text::kInvalidPage);
    // Pages 0-11 and 60-63 can never be reserved. Duplicates are not merged and count toward
    // kMaxReservedPages.
    if (page <= 11 || page >= 60) return pal::ReportProlError(text::kPageReserved);
    if (reservedPages_.size() >= kMaxReservedPages) return pal::ReportProlError(text::kPageReserved);
    reservedPages_.push_back(page);
    return S_OK;
}

void Prol::SetProductInfo(double valueA, double valueB) {
    productValueA_ = valueA;
    productValueB_ = valueB;
}

HRESULT Prol::SetTransducers(TransducerTable microphone, TransducerTable altInput, TransducerTable receiver,
                             TransducerTable outputLimit) {
    microphone_ = microphone;
    if (altInput) {
        altInput_ = altInput;
    } else {
        // The default is three points around the microphone's 1 kHz level: 10 dB there gives -14,
        // 10 and 34 dB at 62.5 Hz, 1 kHz and 16 kHz. It is kept in the member defaultAltInput_.
        double v = 0.0;
        if (microphone && FAILED(LookupTransducer(1000.0, microphone, v))) v = 0.0;
        const double table[7] = {3.0, 62.5, v - 24.0, 1000.0, v, 16000.0, v + 24.0};
        std::copy(std::begin(table), std::end(table), defaultAltInput_);
        altInput_ = defaultAltInput_;
    }
    receiver_ = receiver;
    outputLimit_ = outputLimit;

    // Reference levels at ReferenceFrequencyHz; a missing table or a failed lookup gives 0 dB.
    const double reference = state_.platform.ReferenceFrequencyHz;
    const auto at = [&](TransducerTable table) {
        double v = 0.0;
        if (table && FAILED(LookupTransducer(reference, table, v))) v = 0.0;
        return v;
    };
    microphoneReference_ = at(microphone_);
    altInputReference_ = at(altInput_);
    receiverReference_ = at(receiver_);
    return S_OK;
}

HRESULT Prol::BuildResponse(TransducerTable table, pal::ResponseTable& out) const {
    pal::ResponseTable built{};
    for (int k = 0; k < 80; ++k) {
        const double f = 100.0 * (k + 1);
        double amplitude = 1.0;
        if (table) {
            const int n = table[0] >= 1.0 ? static_cast<int>(table[0]) : 0;
            // The table must cover every tone, with its first point at or below 100 Hz and its
            // last at or above 8000 Hz.
            if (n == 0 || table[1] > 100.0 || table[1 + 2 * (n - 1)] < 8000.0)
                return pal::ReportProlError(text::kTransducerRange);
            double v = 0.0;
            if (HRESULT hr = LookupTransducer(f, table, v); FAILED(hr)) return hr;
            // 0 dB gives an amplitude of 3162277.66 before weighting.
            amplitude = std::pow(10.0, v / 20.0) * kToneAmplitude;
        }
        const double weight = sourceInputType_ == pal::kInputSpeechWeighted ? kSpeechWeight * pal::kSpeechWeighting[k]
                                                                           : kFlatWeight;
        built[k] = std::polar(weight * amplitude, pal::kMultiTonePhases[k]);
    }
    // out is assigned only after all 80 tones succeed, so a failure leaves it unchanged.
    out = built;
    return S_OK;
}

HRESULT Prol::SetSourceInputType(std::int32_t type) {
    sourceInputType_ = type;
    HRESULT hr = BuildResponse(microphone_, microphoneResponse_);
    // The alternative input is rebuilt only if the microphone succeeded; tone entries are
    // refreshed regardless.
    if (SUCCEEDED(hr)) hr = BuildResponse(altInput_, altInputResponse_);
    for (int k = 0; k < 80; ++k) toneEntries_[k] = pal::MakeFrequencyEntry(100.0 * (k + 1), state_.platform.ClockHz);
    return hr;
}

HRESULT Prol::SetCompressionModelling(VARIANT_BOOL flag) {
    compressionModelling_ = flag == VARIANT_TRUE;
    return S_OK;
}

HRESULT Prol::get_SourceInputType(InputTypeConstants* result) const {
    if (!result) return E_POINTER;
    *result = static_cast<InputTypeConstants>(sourceInputType_);
    return S_OK;
}

HRESULT Prol::SetGraphFrequencies(LONG n, const double* data) {
    if (n > 0 && !data) return E_POINTER;
    return vel::safecall(E_OUTOFMEMORY, [&] {
        // The list is built aside and swapped in, so an exception while building keeps the
        // previous list; n <= 0 clears it.
        std::vector<pal::FrequencyEntry> entries;
        entries.reserve(n > 0 ? static_cast<size_t>(n) : 0);
        for (LONG i = 0; i < n; ++i) entries.push_back(pal::MakeFrequencyEntry(data[i], state_.platform.ClockHz));
        graphFrequencies_.swap(entries);
    });
}

HRESULT Prol::SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) {
    if (!data || !*data) return SetGraphFrequencies(0, nullptr);
    SAFEARRAY* array = *data;
    if (SafeArrayGetDim(array) != 1) return coreError("The array must be one-dimensional.", KEEL_E_INVALIDCALL);
    if (SafeArrayGetElemsize(array) != sizeof(double))
        return coreError("The array must hold doubles.", KEEL_E_INVALIDCALL);
    const ULONG elements = array->rgsabound[0].cElements;
    // A negative n means the whole array, capped at the LONG maximum.
    if (n < 0) n = static_cast<LONG>(std::min<ULONG>(elements, 0x7FFFFFFF));
    if (static_cast<ULONG>(n) > elements) return coreError("The array must be as large as specified.", KEEL_E_INVALIDCALL);
    void* p = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &p); FAILED(hr)) return hr;
    HRESULT hr = SetGraphFrequencies(n, static_cast<const double*>(p));
    // Data access is released whatever SetGraphFrequencies returns.
    SafeArrayUnaccessData(array);
    return hr;
}

bool Prol::EncodeBlock(int block, const pal::ChipConfig& c, std::uint8_t out[kBlockBytes]) {
    return prol::EncodeBlock(block, c, state_, variant_, out);
}

void Prol::DecodeBlock(int block, pal::ChipConfig& c, const std::uint8_t data[kBlockBytes]) {
    prol::DecodeBlock(block, c, state_, variant_, data);
}

HRESULT Prol::RecomputeDerived(bool flag, pal::ChipConfig& c) const { return pal::RecomputeDerived(*this, flag, c); }

HRESULT Prol::RecoverDerived(pal::ChipConfig& c) const { return pal::RecoverDerived(*this, c); }

HRESULT Prol::ValidateChipConfig(const pal::ChipConfig& c) const { return prol::ValidateChipConfig(c); }

HRESULT Prol::CreateGraph(std::int32_t kind, std::unique_ptr<GraphEvaluator>& result) {
    // result is emptied first, so an error leaves it null.
    result.reset();
    if (kind != kSystemGraph && kind != kCrossoverGraph) return pal::ReportProlError(text::kBadGraph);
    return vel::safecall(E_OUTOFMEMORY, [&] {
        if (kind == kSystemGraph)
            result = std::make_unique<SystemGraphEvaluator>(*this);
        else
            result = std::make_unique<CrossoverGraphEvaluator>(*this);
    });
}

HRESULT Prol::LookupMicrophone(double f, double& db) const { return LookupTransducer(f, microphone_, db); }

HRESULT Prol::LookupAltInput(double f, double& db) const { return LookupTransducer(f, altInput_, db); }

}  // namespace keel::prol
