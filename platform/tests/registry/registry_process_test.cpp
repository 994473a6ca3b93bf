// Other processes sharing the registry, and hives that cannot be parsed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "hive_store.h"
#include "registry_fixture.h"

namespace vel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Runs body in a forked child; returns its pid. The child exits with body's result.
pid_t spawn(const std::function<int()>& body) {
    // The child leaves with _exit, so it never returns into the test framework's copy of the
    // parent's state; a failed fork's -1 is handed back to the caller as is.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A normal exit gives its code, and a signal gives 128 plus its number, so a crash of body
    // (e.g. SIGSEGV 11, giving 139) never reads as 0; a failed waitpid gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RegistryTest, ChildProcessChangesAreSeenByTheNextRead) {
    RegKey shared = create(RegRoot::HKCU, "Shared");
    RegKey doomed = create(RegRoot::HKCU, "Shared\\Doomed");
    ASSERT_EQ(shared.setString("v", "parent"), ERROR_SUCCESS);
    std::string s;
    // This read fills the parent's cache, so the next read of "v" must notice the child's write
    // rather than return "parent".
    ASSERT_EQ(shared.getString("v", s), ERROR_SUCCESS);  // now cached

    pid_t child = spawn([] {
        RegKey k;
        // The child names the key "shared" and the value "V", while the parent uses "Shared" and
        // "v", so the checks below also require key and value names to match regardless of case.
        if (RegKey::open(RegRoot::HKCU, "shared", k) != ERROR_SUCCESS) return 1;
        if (k.setString("V", "child") != ERROR_SUCCESS) return 2;
        RegKey sub;
        if (k.createSubKey("FromChild", sub) != ERROR_SUCCESS) return 3;
        if (k.deleteKey("Doomed") != ERROR_SUCCESS) return 4;
        return 0;
    });
    ASSERT_EQ(waitExit(child), 0);

    ASSERT_EQ(shared.getString("v", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "child");
    std::vector<std::string> keys;
    ASSERT_EQ(shared.enumKeys(keys), ERROR_SUCCESS);
    EXPECT_THAT(keys, ::testing::ElementsAre("FromChild"));
    // The handle opened before the child deleted Doomed reports ERROR_KEY_DELETED instead of
    // recreating the key.
    EXPECT_EQ(doomed.setDword("x", 1), ERROR_KEY_DELETED);

    // The parent's next change builds on the child's, not on its cached copy.
    ASSERT_EQ(shared.setDword("parent", 1), ERROR_SUCCESS);
    // The second child sees the first child's subkey and value next to the parent's new "parent"
    // value, so the parent's write did not replace the file with its stale copy.
    child = spawn([] {
        RegKey k;
        std::string v;
        return RegKey::open(RegRoot::HKCU, "Shared\\FromChild", k) == ERROR_SUCCESS &&
                       RegKey::open(RegRoot::HKCU, "Shared", k) == ERROR_SUCCESS &&
                       k.getString("v", v) == ERROR_SUCCESS && v == "child" && k.valueExists("parent")
                   ? 0
                   : 1;
    });
    EXPECT_EQ(waitExit(child), 0);
}

TEST_F(RegistryTest, ReadsReparseOnlyWhenTheFileChanged) {
    RegKey k = create(RegRoot::HKLM, "Cache\\Sub");
    ASSERT_EQ(k.setString("v", "1"), ERROR_SUCCESS);
    // Reads, enumeration, opening and re-creating an existing key all leave hiveLoadCount alone
    // while the file is unchanged; an ASSERT failing here returns only from the lambda.
    auto readALot = [&] {
        std::string s;
        std::vector<std::string> names;
        RegKey other;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(k.getString("v", s), ERROR_SUCCESS);
            ASSERT_EQ(k.enumValues(names), ERROR_SUCCESS);
            ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Cache", other), ERROR_SUCCESS);
            ASSERT_EQ(RegKey::create(RegRoot::HKLM, "Cache\\Sub", other), ERROR_SUCCESS);
        }
    };
    // The count is taken after the parent's own write, so any load caused by that write is not
    // counted against the reads.
    const size_t afterOwnWrite = reg::hiveLoadCount();
    readALot();
    EXPECT_EQ(reg::hiveLoadCount(), afterOwnWrite);

    pid_t child = spawn([] {
        RegKey c;
        return RegKey::open(RegRoot::HKLM, "Cache\\Sub", c) == ERROR_SUCCESS && c.setString("v", "2") == ERROR_SUCCESS ? 0 : 1;
    });
    ASSERT_EQ(waitExit(child), 0);
    std::string s;
    ASSERT_EQ(k.getString("v", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "2");
    // Exactly one reparse follows the child's change, however many reads come after it.
    EXPECT_EQ(reg::hiveLoadCount(), afterOwnWrite + 1);
    readALot();
    EXPECT_EQ(reg::hiveLoadCount(), afterOwnWrite + 1);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kValues = 100;
    create(RegRoot::HKLM, "Race");
    // The gate pipe starts both children together: each blocks in read until every write end is
    // closed, and EOF comes only once the parent closes its own ends after forking both.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        children.push_back(spawn([&, p] {
            ::close(gate[1]);
            char c;
            if (::read(gate[0], &c, 1) != 0) return 10;  // released when the parent closes the pipe
            RegKey k;
            if (RegKey::open(RegRoot::HKLM, "Race", k) != ERROR_SUCCESS) return 11;
            for (int i = 0; i < kValues; ++i)
                if (k.setDword("p" + std::to_string(p) + "_" + std::to_string(i), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                    return 12;
            return 0;
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t c : children) EXPECT_EQ(waitExit(c), 0);

    RegKey k;
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Race", k), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(k.enumValues(names), ERROR_SUCCESS);
    // Two children writing 100 values each give 200 names, so neither writer's save dropped the
    // other's values.
    EXPECT_EQ(names.size(), size_t{2 * kValues});
    for (int p = 0; p < 2; ++p) {
        DWORD d = 0;
        ASSERT_EQ(k.getDword("p" + std::to_string(p) + "_99", d), ERROR_SUCCESS);
        EXPECT_EQ(d, 99u);
    }
}

// line is the line number the error message must name for the damaged text.
struct Damage {
    const char* label;
    std::string text;
    int line;
};

TEST_F(RegistryTest, DamagedHiveIsNeverOverwritten) {
    const std::string good = "Vel Registry Hive 1\n\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\Software]\n";
    const std::vector<Damage> damages = {
        {"no header", "[HKEY_LOCAL_MACHINE]\n", 1},
        {"unknown escape", good + "\"v\"=\"a\\qb\"\n", 6},
        {"unterminated string", good + "\"v\"=\"abc\n", 6},
        {"raw control character", good + "\"v\"=\"a\tb\"\n", 6},
        {"value twice", good + "\"v\"=dword:00000001\n\"V\"=dword:00000002\n", 7},
        {"key twice", good + "[HKEY_LOCAL_MACHINE\\software]\n", 6},
        {"short dword", good + "\"v\"=dword:1\n", 6},
        {"bad hex", good + "\"v\"=hex:01,2\n", 6},
        {"other root", good + "[HKEY_CURRENT_USER\\x]\n", 6},
        {"stray text", good + "hello\n", 6},
        {"value before any section", "Vel Registry Hive 1\n\"v\"=\"x\"\n", 2},
        {"truncated", good + "\"v\"=hex:01,02,", 6},
    };
    create(RegRoot::HKCU, "Fine");
    for (const auto& d : damages) {
        SCOPED_TRACE(d.label);
        const auto hive = dir_ / "HKLM.reg";
        std::filesystem::remove(hive);
        writeFile(hive, d.text);
        RegKey k;
        ::testing::internal::CaptureStderr();
        // HKCR is expected to fail too, so HKCR access depends on the HKLM hive.
        EXPECT_EQ(RegKey::open(RegRoot::HKLM, "Software", k), ERROR_BADDB);
        EXPECT_EQ(RegKey::create(RegRoot::HKLM, "Software\\New", k), ERROR_BADDB);
        EXPECT_EQ(RegKey::open(RegRoot::HKCR, "", k), ERROR_BADDB);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(hive.string() + ":" + std::to_string(d.line) + ":"));
        // None of the failing calls rewrote the damaged file; it is byte for byte as written.
        EXPECT_EQ(readFile(hive), d.text);
        // The other hive is unaffected.
        EXPECT_EQ(RegKey::open(RegRoot::HKCU, "Fine", k), ERROR_SUCCESS);
        // Each label becomes a distinct value name, so every iteration is a real write to HKCU.
        EXPECT_EQ(k.setDword(d.label, 1), ERROR_SUCCESS);
    }
    // Repaired, the hive works again.
    std::filesystem::remove(dir_ / "HKLM.reg");
    writeFile(dir_ / "HKLM.reg", good);
    RegKey k;
    // "SOFTWARE" opens the "Software" key from the repaired text, again matching regardless of
    // case.
    EXPECT_EQ(RegKey::open(RegRoot::HKLM, "SOFTWARE", k), ERROR_SUCCESS);
    EXPECT_EQ(k.setString("v", "x"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeyOpenWhileAnotherProcessDamagesTheHive) {
    RegKey k = create(RegRoot::HKLM, "Open");
    ASSERT_EQ(k.setDword("v", 1), ERROR_SUCCESS);
    // A valid hive with a trailing stray line, the same kind of damage as "stray text" above.
    const std::string broken = readFile(dir_ / "HKLM.reg") + "garbage\n";
    pid_t child = spawn([&] {
        std::filesystem::remove(dir_ / "HKLM.reg");
        writeFile(dir_ / "HKLM.reg", broken);
        return 0;
    });
    ASSERT_EQ(waitExit(child), 0);
    DWORD d;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(k.getDword("v", d), ERROR_BADDB);
    EXPECT_EQ(k.setDword("v", 2), ERROR_BADDB);
    EXPECT_EQ(k.deleteTree(""), ERROR_BADDB);
    ::testing::internal::GetCapturedStderr();
    // None of the failing reads, writes or deletes through the handle that stayed open rewrote the
    // file.
    EXPECT_EQ(readFile(dir_ / "HKLM.reg"), broken);
}

}  // namespace
}  // namespace vel::test
