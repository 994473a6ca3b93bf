// The installation rule of the Keel module's class objects.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "keel/ids.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/activation.h"
#include "vel/registry.h"

namespace {

using keel::testing::KeelTestEnv;

// The message the module writes to stderr when it refuses a class object request. Accepted rows
// must not print it, and refused rows must print it.
constexpr const char* kComplaint = "KEEL.DLL must be installed in the Windows System directory to function properly.";

// One way to leave the "AnyLocation" value under the module's HKLM key. It holds a registry type
// and raw bytes, plus a label that appears in failure output and in the generated test names.
struct AnyLocation {
    const char* label;
    std::optional<vel::RegType> type;  // nullopt: no value
    std::vector<uint8_t> bytes;
};

// The accepted and refused rows below differ only in this value. A DWORD and a 4-byte binary with
// the same bytes are both accepted, while the string "1" and a 2-byte binary are refused.
const AnyLocation kDword1{"DWORD 1", vel::RegType::DWORD, {1, 0, 0, 0}};
const AnyLocation kBinary1{"4-byte binary 1", vel::RegType::BINARY, {1, 0, 0, 0}};
const AnyLocation kDword0{"DWORD 0", vel::RegType::DWORD, {0, 0, 0, 0}};
// With no type, writeAnyLocation creates the key but writes no value.
const AnyLocation kMissing{"missing", std::nullopt, {}};
const AnyLocation kString1{"string \"1\"", vel::RegType::SZ, {'1'}};
const AnyLocation kBinary2{"2-byte binary", vel::RegType::BINARY, {1, 0}};

// Creates or opens the key and writes the value only when a type is given, so it never removes a
// value that is already there. A failed ASSERT here returns only from this helper, not from the
// calling test.
void writeAnyLocation(const AnyLocation& a) {
    vel::RegKey key;
    ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL", key), ERROR_SUCCESS);
    if (a.type) {
        ASSERT_EQ(key.setValue("AnyLocation", *a.type, a.bytes), ERROR_SUCCESS);
    }
}

// The anyLocation reference binds to one of the constants above, which are defined earlier in this
// file and so are initialized before kRows.
struct Row {
    const AnyLocation& anyLocation;
    const char* folder;  // below the Windows directory (the program folder)
    // Whether both class objects must be created without the complaint.
    bool accepted;
};

// In "modules", only the DWORD 1 and 4-byte binary 1 rows are accepted. In "system", the value
// does not matter, and the folder match ignores case ("SYSTEM"). The Windows directory itself
// (".") and a subfolder of system are refused.
const Row kRows[] = {
    {kDword1, "modules", true},   {kBinary1, "modules", true},     {kDword0, "modules", false},
    {kMissing, "modules", false}, {kString1, "modules", false},    {kBinary2, "modules", false},
    {kMissing, "system", true},   {kDword0, "system", true},       {kMissing, "SYSTEM", true},
    {kMissing, ".", false},       {kMissing, "system/sub", false},
};

// gtest finds this by argument-dependent lookup in the same namespace as Row. It prints a failing
// parameter readably instead of as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << "AnyLocation " << row.anyLocation.label << ", module in " << row.folder;
}

class InstallationRule : public ::testing::TestWithParam<Row> {};

TEST_P(InstallationRule, DecidesAtEveryClassObjectRequest) {
    const Row& row = GetParam();
    // Keel is not registered and no AnyLocation value is written by the environment, so only the
    // row's value and folder decide the outcome.
    KeelTestEnv env(/*registerKeel=*/false, /*anyLocation=*/false);
    writeAnyLocation(row.anyLocation);
    env.installation().addModule(keel::testing::keelModuleBuildPath(), row.folder);

    // Two classes are requested to show the rule is applied at each class object request, not once
    // per module.
    for (const CLSID& clsid : {keel::CLSID_Core2, keel::CLSID_DataLog}) {
        vel::ComPtr<IUnknown> object;
        ::testing::internal::CaptureStderr();
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, object.putVoid());
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (row.accepted) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(object);
            EXPECT_EQ(err.find(kComplaint), std::string::npos);
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_FALSE(object);
            EXPECT_NE(err.find(kComplaint), std::string::npos) << err;
        }
    }
}

// gtest accepts only alphanumerics and underscores in test names, so every other character becomes
// '_'. For example, row 4 gives `4_string "1"_in_modules`, which becomes 4_string__1__in_modules.
// The index prefix keeps the names unique.
std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.anyLocation.label + "_in_" + info.param.folder;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, InstallationRule, ::testing::ValuesIn(kRows), rowName);

// One environment, one module, and the value changed between requests. Missing gives E_FAIL, DWORD
// 1 gives S_OK, and DWORD 0 gives E_FAIL again, so each answer follows the current value.
TEST(InstallationRuleState, NothingIsCachedBetweenRequests) {
    KeelTestEnv env(/*registerKeel=*/false, /*anyLocation=*/false);
    env.installation().addModule(keel::testing::keelModuleBuildPath(), "modules");
    vel::ComPtr<IUnknown> object;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CoCreateInstance(keel::CLSID_Core, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, object.putVoid()),
              E_FAIL);
    ::testing::internal::GetCapturedStderr();
    writeAnyLocation(kDword1);
    EXPECT_EQ(CoCreateInstance(keel::CLSID_Core, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, object.putVoid()), S_OK);
    writeAnyLocation(kDword0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CoCreateInstance(keel::CLSID_Core, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, object.putVoid()),
              E_FAIL);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
