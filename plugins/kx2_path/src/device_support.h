// Checks shared by the device's operations.
#pragma once

#include <cstdint>
#include <string>

#include "vel/com/errorinfo.h"

namespace vel::kx2 {

// A memory other than 0 or 1 fails the operation before anything changes.
inline void checkMemory(int32_t memory) {
    if (memory < 0 || memory > 1) throw OleError(E_FAIL, "TDevice", "Memory " + std::to_string(memory) + " does not exist");
}

// A non-zero answer of a library call fails the operation.
inline void require(int16_t result, const char* call) {
    if (result != 0) throw OleError(E_FAIL, "TDevice", std::string(call) + " answered " + std::to_string(result));
}

}  // namespace vel::kx2
