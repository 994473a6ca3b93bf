// DslRecorder: DSL entry points that record every call (scalars and input rows) and answer with
// rows the test sets; installed in place of the library while the recorder lives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vel::prescriptions::testing {

using DslRow = std::array<int16_t, 10>;

struct DslCall {
    std::string name;              // CalcThreshold, CalcUpperLimit, CalcOutput
    std::vector<int32_t> scalars;  // in argument order
    std::vector<DslRow> rows;      // the input rows in argument order
};

class DslRecorder {
public:
    DslRecorder();
    ~DslRecorder();
    DslRecorder(const DslRecorder&) = delete;
    DslRecorder& operator=(const DslRecorder&) = delete;

    std::vector<DslCall> calls;
    // Answers: the first CalcThreshold of a calculation (after a CalcOutput or at the start),
    // CalcUpperLimit, the second CalcThreshold, CalcOutput. The coupler rows are not read.
    DslRow thresholdAnswer{};
    DslRow upperLimitAnswer{};
    DslRow uclAnswer{};
    DslRow outputAnswer{};
    // The index in calls of a call that refuses its arguments (returns 1); -1 none.
    int refuseCall = -1;

private:
    friend struct DslRecorderAccess;
    bool secondThreshold_ = false;
};

}  // namespace vel::prescriptions::testing
