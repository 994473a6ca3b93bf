// The register values of a parameter's look-up table (GetLUTDims, GetLUTValues).
#include <algorithm>

#include "keel/bits/bit_array.h"
#include "keel/pal/pal_errors.h"
#include "keel/prol/prol.h"
#include "prol_texts.h"
#include "safe_arrays.h"

namespace keel::prol {
namespace {

// Linear scan of tables.luts up to the row whose pid is −1; a null table or an unknown pid gives
// nullptr.
const LutTableRow* findLut(const ProductTables& tables, LONG pid) {
    for (const LutTableRow* row = tables.luts; row && row->pid != -1; ++row)
        if (row->pid == pid) return row;
    return nullptr;
}

}  // namespace

// Writes min(max, pieceCount) entries, floored at 0, each being a piece's bit width last−first+1.
// With 3 pieces, max 5 gives 3 and a negative max gives 0. data may be null only when max ≤ 0.
HRESULT Prol::GetLUTDims(LONG pid, LONG max, LONG* data, LONG* actual) {
    if (!actual) return E_POINTER;
    if (max > 0 && !data) return E_POINTER;
    const LutTableRow* row = findLut(tables_, pid);
    if (!row) return pal::ReportProlError(text::kInvalidParamId);
    const LONG n = std::clamp<LONG>(std::min<LONG>(max, row->pieceCount), 0, row->pieceCount);
    for (LONG i = 0; i < n; ++i) data[i] = row->pieces[i].last - row->pieces[i].first + 1;
    *actual = n;
    return S_OK;
}

// Array form; FillSafeArray supplies the buffer and capacity to the lambda, which defers to
// GetLUTDims.
HRESULT Prol::GetLUTDimsSafe(LONG pid, LONG max, SAFEARRAY** data) {
    return FillSafeArray<LONG>(VT_I4, max, data, [&](LONG* values, LONG n, LONG* actual) {
        return GetLUTDims(pid, n, values, actual);
    });
}

// Recomputes derived values in c and validates it before encoding, so the caller's configuration
// is changed by this call.
HRESULT Prol::GetLUTValues(pal::ChipConfig& c, LONG pid, LONG max, LONG* data, LONG* actual) {
    if (!actual) return E_POINTER;
    if (max > 0 && !data) return E_POINTER;
    const LutTableRow* row = findLut(tables_, pid);
    if (!row) return pal::ReportProlError(text::kInvalidParamId);
    if (HRESULT hr = RecomputeDerived(false, c); FAILED(hr)) return hr;
    if (HRESULT hr = ValidateChipConfig(c); FAILED(hr)) return hr;
    const LONG n = std::clamp<LONG>(std::min<LONG>(max, row->pieceCount), 0, row->pieceCount);
    for (LONG i = 0; i < n; ++i) {
        const BlockPiece& piece = row->pieces[i];
        // Each piece encodes its whole block afresh and then extracts bits first through last, so
        // pieces in the same block each repeat the encode.
        std::uint8_t bytes[kBlockBytes] = {};
        EncodeBlock(piece.block, c, bytes);
        BitArray bits;
        bits.FromBytes(bytes, kBlockBytes);
        data[i] = static_cast<LONG>(bits.Field(piece.first, piece.last).Value());
    }
    *actual = n;
    return S_OK;
}

// Array form of GetLUTValues, sharing its effect on c.
HRESULT Prol::GetLUTValuesSafe(pal::ChipConfig& c, LONG pid, LONG max, SAFEARRAY** data) {
    return FillSafeArray<LONG>(VT_I4, max, data, [&](LONG* values, LONG n, LONG* actual) {
        return GetLUTValues(c, pid, n, values, actual);
    });
}

}  // namespace keel::prol
