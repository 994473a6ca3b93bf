/*
 * Implements the fake's look-ups and responses. The constructor fills both response tables with
 * the same amplitude at each multi-tone phase. Both look-ups share one helper, which records the
 * frequency before checking the table, so failed look-ups are recorded too, then returns the flat
 * dB value or the transducer-range error.
 */
#include "keel/testing/fake_compressor_context.h"

#include <cmath>

#include "keel/pal/compressor_tables.h"
#include "keel/pal/pal_errors.h"

namespace keel::testing {

FakeCompressorContext::FakeCompressorContext() { SetFlatResponses(0.079056882); }

void FakeCompressorContext::SetFlatResponses(double amplitude) {
    for (int k = 0; k < pal::kMultiTonePoints; ++k) {
        const double phi = pal::kMultiTonePhases[k];
        microphoneResponse[k] = {amplitude * std::cos(phi), amplitude * std::sin(phi)};
        altInputResponse[k] = microphoneResponse[k];
    }
}

HRESULT FakeCompressorContext::lookup(const std::optional<double>& table, double f, double& db) const {
    lookups.push_back(f);
    if (!table) return pal::ReportProlError(pal::prol::kTransducerRange);
    db = *table;
    return S_OK;
}

HRESULT FakeCompressorContext::LookupMicrophone(double f, double& db) const { return lookup(microphoneDb, f, db); }
HRESULT FakeCompressorContext::LookupAltInput(double f, double& db) const { return lookup(altInputDb, f, db); }

}  // namespace keel::testing
