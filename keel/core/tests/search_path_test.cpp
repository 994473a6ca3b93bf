// The component folder in front of PATH when a core is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "keel/testing/keel_test_env.h"
#include "vel/text/utf.h"

namespace {

using keel::testing::KeelTestEnv;

// Counts bytes of the whole PATH value including its terminating zero; the fits and tooLong rows
// are sized from it.
constexpr size_t kLimit = 4096;  // bytes of the value with its terminator

std::optional<std::string> currentPath() {
    const char* p = std::getenv("PATH");
    return p ? std::optional<std::string>(p) : std::nullopt;
}

class SearchPath : public ::testing::Test {
protected:
    void SetUp() override { saved_ = currentPath(); }
    // Puts PATH back as SetUp found it, unsetting it when it was unset, because each core made
    // here rewrites PATH for the rest of the process.
    void TearDown() override {
        if (saved_)
            ::setenv("PATH", saved_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    static void setPath(const std::optional<std::string>& v) {
        if (v)
            ::setenv("PATH", v->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

    std::optional<std::string> saved_;
};

TEST_F(SearchPath, StartingValuesTable) {
    KeelTestEnv env;
    const std::string prefix = env.installation().path().string() + "/KEEL:";
    const std::string otherCase = vel::asciiToUpper(env.installation().path().string()) + "/keel:/bin";
    // For a prefix of 30 bytes, fits has 4065 bytes, so prefix plus fits is 4095 characters, or
    // 4096 with the terminator. tooLong has 4066, so its prefixed form would need 4097, and that
    // row expects PATH to be left untouched.
    const std::string fits(kLimit - 1 - prefix.size(), 'x');      // result exactly 4096 with terminator
    const std::string tooLong(kLimit - prefix.size(), 'x');       // one byte more

    struct Row {
        const char* label;
        std::optional<std::string> start;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"unset", std::nullopt, prefix},
        {"already prefixed", prefix + "/usr/bin", prefix + "/usr/bin"},
        {"prefix alone", prefix, prefix},
        {"other letter case", otherCase, prefix + otherCase},
        {"fits exactly", fits, prefix + fits},
        {"too long", tooLong, tooLong},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        setPath(row.start);
        // PATH is not reset between the two class ids, so the second core must leave the first
        // core's result as it is: the prefix is added only once.
        for (const char16_t* progId : {u"Keel.Core2", u"Keel.Core"}) {
            auto core = env.createCore(progId);
            EXPECT_EQ(currentPath(), row.expected);
        }
    }
}

TEST_F(SearchPath, FollowsTheWindowsDirectory) {
    KeelTestEnv env;
    const std::string windows = env.installation().path().string() + "/win";
    ::setenv("VEL_WINDOWS_DIR", windows.c_str(), 1);
    setPath(std::string("/bin"));
    // With VEL_WINDOWS_DIR set, the expected prefix comes from that folder instead of the
    // installation. TearDown does not restore this variable, so the test unsets it itself.
    auto core = env.createCore();
    EXPECT_EQ(currentPath(), windows + "/KEEL:/bin");
    ::unsetenv("VEL_WINDOWS_DIR");
}

}  // namespace
