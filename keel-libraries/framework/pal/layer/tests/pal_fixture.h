// A PAL initialised over the real Keel core of a temporary installation (one per test process).
#pragma once

#include <gtest/gtest.h>

#include "keel/pal/pal.h"
#include "keel/testing/keel_test_env.h"

namespace keel::test {

inline constexpr HRESULT kProlFailure = static_cast<HRESULT>(0x800405E9);
inline constexpr HRESULT kProlSevere = static_cast<HRESULT>(0x800405F0);
inline constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x800A0005);

class PalFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pal.Init(core().get()), S_OK); }

    static vel::ComPtr<ICore3> core() {
        static keel::testing::KeelTestEnv env;
        return env.core();
    }

    static std::string errorText() { return keel::testing::takeErrorObject().description; }

    keel::pal::Pal pal;
};

}  // namespace keel::test
