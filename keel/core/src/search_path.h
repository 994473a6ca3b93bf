// The process search path of the core.
#pragma once

namespace keel {

// Puts "<Windows directory>/KEEL:" in front of PATH unless PATH already begins with exactly
// these bytes, or the new value with its terminator would pass 4096 bytes. Without PATH the
// prefix alone is set.
void prefixSearchPath();

}  // namespace keel
