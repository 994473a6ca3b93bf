// GoogleTest checks for the error convention of the Keel core.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "keel/common/errors.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/errorinfo.h"

namespace keel::testing {

// hr is `expected` and the thread's error object holds description alone (null GUID, no source).
inline void expectCoreError(HRESULT hr, std::string_view description, HRESULT expected = E_FAIL) {
    EXPECT_EQ(hr, expected);
    ErrorObject e = takeErrorObject();
    EXPECT_TRUE(e.present);
    EXPECT_EQ(e.description, description);
    EXPECT_EQ(e.source, "");
    EXPECT_EQ(e.guid, GUID_NULL);
}

// hr is `expected` and no error object was left.
inline void expectPlainFailure(HRESULT hr, HRESULT expected) {
    EXPECT_EQ(hr, expected);
    EXPECT_FALSE(takeErrorObject().present);
}

inline std::string utf8(BSTR s) { return vel::bstrToUtf8(s); }

// Takes ownership of an out BSTR and gives it as UTF-8.
inline std::string take(BSTR s) {
    vel::BStr owned = vel::BStr::attach(s);
    return owned.utf8();
}

}  // namespace keel::testing
