/*
 * Replaces the DSL library's three entry points with static functions for tests. Each function
 * appends the call, its scalars and its ten-value input rows to the live DslRecorder, then answers
 * with that recorder's preset rows. Plain function pointers carry no context, so they reach the
 * recorder through a file-level pointer that each constructor overwrites. Only the most recently
 * constructed recorder receives calls.
 */
#include "vel/prescriptions/testing/dsl_recorder.h"

#include <algorithm>

#include "vel/prescriptions/dsl_library.h"

namespace vel::prescriptions::testing {

namespace {
DslRecorder* current = nullptr;
}

struct DslRecorderAccess {
    // Copies r.size(), which is 10 values, so every row pointer handed to the library must hold at
    // least ten.
    static DslRow row(const int16_t* p) {
        DslRow r;
        std::copy(p, p + r.size(), r.begin());
        return r;
    }
    static int32_t answer(int16_t* out, const DslRow& value) {
        // Refuses when the call just recorded sits at index refuseCall: with refuseCall 2, the
        // third recorded call returns 1. The answer row is copied out either way.
        const int32_t refused = static_cast<int32_t>(current->calls.size()) - 1 == current->refuseCall ? 1 : 0;
        std::copy(value.begin(), value.end(), out);
        return refused;
    }
    static int32_t threshold(int32_t age, int32_t transducer, int32_t ht2spl, int32_t style, int32_t re2cc,
                             const int16_t* levels, const int16_t* ht2splRow, const int16_t* re2ccRow, int16_t* ear,
                             int16_t* coupler) {
        current->calls.push_back(
            {"CalcThreshold", {age, transducer, ht2spl, style, re2cc}, {row(levels), row(ht2splRow), row(re2ccRow)}});
        // Only the recorded rows are checked, so the coupler output is zeroed and nothing else.
        std::fill(coupler, coupler + DSL_ROW_LENGTH, int16_t{0});
        // The flag flips on every CalcThreshold, whatever other calls come between. The first call
        // answers thresholdAnswer, the next uclAnswer, and so on, which fits two threshold calls
        // per calculation.
        const bool second = current->secondThreshold_;
        current->secondThreshold_ = !second;
        return answer(ear, second ? current->uclAnswer : current->thresholdAnswer);
    }
    static int32_t upperLimit(int32_t age, int32_t transducer, int32_t style, int32_t re2cc, const int16_t* thresholds,
                              const int16_t* re2ccRow, int16_t* ear, int16_t* coupler) {
        current->calls.push_back({"CalcUpperLimit", {age, transducer, style, re2cc}, {row(thresholds), row(re2ccRow)}});
        std::fill(coupler, coupler + DSL_ROW_LENGTH, int16_t{0});
        return answer(ear, current->upperLimitAnswer);
    }
    static int32_t output(int32_t age, int32_t style, int32_t re2cc, int32_t circuit, int32_t spectrum,
                          int32_t reserved, int32_t ct, const int16_t* tens, const int16_t* threshold,
                          const int16_t* maxOutput, const int16_t* input, int16_t* out, const int16_t* r6,
                          const int16_t* r7, const int16_t* r8) {
        current->calls.push_back({"CalcOutput",
                                  {age, style, re2cc, circuit, spectrum, reserved, ct},
                                  {row(tens), row(threshold), row(maxOutput), row(input), row(r6), row(r7), row(r8)}});
        return answer(out, current->outputAnswer);
    }
};

DslRecorder::DslRecorder() {
    current = this;
    // Assigns in the order threshold, upper limit, output.
    dslEntryPoints() = {&DslRecorderAccess::threshold, &DslRecorderAccess::upperLimit, &DslRecorderAccess::output};
}

DslRecorder::~DslRecorder() {
    // A recorder that a newer one has replaced leaves the newer recorder's pointer and entry
    // points alone.
    if (current != this) return;
    UnloadDslLibrary();
    current = nullptr;
}

}  // namespace vel::prescriptions::testing
