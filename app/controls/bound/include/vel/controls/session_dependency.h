// Whether a control is enabled on the weak or on the strong ear of a binaural session. The
// slider, the gain and compression tables and the report's choice of printable controls share
// the rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vel::controls {

enum TControlSessionDepency : int32_t { CSD_None, CSD_EnableOnWeakSide, CSD_EnableOnStrongSide };

// The enumeration's names by ordinal.
const std::vector<std::string>& sessionDepencyNames();

// The enabled state a control with `dependency` gets on `side` (0 right, 1 left) in a session of
// `sessionType` (0 left, 1 right monaural; 2 left weak, 3 right weak). Other session types, and
// CSD_None, leave `current`.
bool sessionEnabled(int32_t sessionType, int32_t side, TControlSessionDepency dependency, bool current);

}  // namespace vel::controls
