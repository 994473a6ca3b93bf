// Before Init every model reads its control memory and refuses the others.
#include <gtest/gtest.h>

#include <memory>

#include "keel/chips/testing/memory_access.h"
#include "keel/chips/testing/programmer_rows.h"
#include "keel/programmer/testing/engine_line.h"
#include "vel/sim/analog_chips.h"
#include "vel/sim/kc7301_chip.h"
#include "vel/sim/kc7303_chip.h"
#include "vel/sim/kc7304_chip.h"

namespace keel::testing {
namespace {

// For each model, identifies the chip on the left side and checks three things. Reading a
// non-control memory before Init fails with the not-initialized text. Reading the control memory
// succeeds and shows the simulator's default for one parameter. For KC7301 and KC7303, switching
// memory is refused as well.
TEST(BeforeInit, OnlyTheControlMemoryIsRead) {
    // control and other are memory numbers. refusal is the code expected on the refused read:
    // KC7301, KC7303 and KC7304 expect one code, and the three other models expect another.
    struct Case {
        const char* name;
        std::shared_ptr<vel::sim::LineTarget> chip;
        SHORT control, other;
        HRESULT refusal;
        const char16_t* param;  // a control parameter and the chip's default value of it
        int32_t value;
        bool switchNeedsInit;
    };
    const Case cases[] = {
        {"KC7301", std::make_shared<vel::sim::SimKc7301>(), 4, 0, kProgrammerError, u"SerialID", 0x01020304, true},
        {"KC7303", std::make_shared<vel::sim::SimKc7303>(), 4, 0, kProgrammerError, u"BirchAlgorithmVersion", 0x0102, true},
        {"KC7304", std::make_shared<vel::sim::SimKc7304>(), 4, 0, kProgrammerError, u"ManID", 110, false},
        {"KP811", std::make_shared<vel::sim::SimKp811>(), 0, 1, kProgrammerRefused, u"ManID", 21, false},
        {"KP812", std::make_shared<vel::sim::SimKp812>(), 4, 0, kProgrammerRefused, u"DeviceID", 0x12345, false},
        {"KR930", std::make_shared<vel::sim::SimKr930>(), 4, 0, kProgrammerRefused, u"DeviceID", 0x1234, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine is built for each case, so no identification or memory state carries over
        // between cases.
        EngineLine e;
        e.line.target[fLeft] = c.chip;
        // identify must report the model by its name string before any read.
        ASSERT_EQ(e.identify(fLeft), c.name);
        vel::ComPtr<IMemory> m;
        EXPECT_TRUE(IsProgrammerError(e.engine.Read(fLeft, c.other, m.put()), kTextNotInitialized, c.refusal));
        // If the read fails, the pending error's description is printed with the assertion.
        ASSERT_EQ(e.engine.Read(fLeft, c.control, m.put()), S_OK) << takeErrorObject().description;
        EXPECT_EQ(ParamOf(m.get(), c.param), c.value);
        if (c.switchNeedsInit) {
            EXPECT_TRUE(IsProgrammerError(e.engine.SwitchToMemory(fLeft, 0), kTextNotInitialized));
        }
    }
}

}  // namespace
}  // namespace keel::testing
