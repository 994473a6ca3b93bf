// keel::testing::EngineLine: a programmer engine on the real Keel core whose transport is wired
// straight to simulated chips (LineTransport), on a ManualClock. Quicker than a registered
// component; for model-level tests, fault sweeps and fuzzing.
//
//   keel::testing::EngineLine e;
//   e.line.target[fLeft] = chip;
//   e.identify(fLeft); e.init(fLeft);
//   vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
#pragma once

#include <memory>
#include <string>

#include "keel/chips/testing/line_transport.h"
#include "keel/programmer/engine.h"
#include "keel/testing/keel_test_env.h"
#include "vel/clock.h"
#include "vel/com/bstr.h"

namespace keel::testing {

class EngineLine {
public:
    // core: a Keel core that outlives the engine (null: one of its own installation).
    explicit EngineLine(ICore* core = nullptr, int64_t startMs = 5000) : clock(startMs), scoped(clock) {
        if (!core) {
            env = std::make_unique<KeelTestEnv>();
            core = env->core().get();
        }
        engine.SetCoreConnection(core);
        engine.Open(1);
    }

    // The identified model's name, or "failed: <text>".
    std::string identify(EarConstants ear, const char16_t* force = nullptr) {
        vel::ComPtr<IControllerInfo> info;
        vel::BStr name(std::u16string_view(force ? force : u""));
        const HRESULT hr = engine.WhichChip(ear, force ? name.get() : nullptr, info.put());
        if (FAILED(hr)) return "failed: " + takeErrorObject().description;
        vel::BStr got;
        info->get_Name(got.put());
        return got.utf8();
    }
    HRESULT init(EarConstants ear, vel::ComPtr<IMemory>* control = nullptr) {
        vel::ComPtr<IMemory> m;
        LONG timing = 0;
        const HRESULT hr = engine.InitEx(ear, m.put(), &timing);
        if (control) *control = m;
        return hr;
    }
    vel::ComPtr<IMemory> empty(EarConstants ear, SHORT memory) {
        vel::ComPtr<IMemory> m;
        engine.GetEmpty(ear, memory, nullptr, m.put());
        return m;
    }
    HRESULT readEx(EarConstants ear, SHORT memory, IMemory* m) {
        IMemory* raw = m;
        return engine.ReadEx(ear, memory, &raw);
    }

    std::unique_ptr<KeelTestEnv> env;
    vel::ManualClock clock;
    vel::ScopedProcessClock scoped;
    LineTransport line;
    ProgrammerEngine engine{line};
};

}  // namespace keel::testing
