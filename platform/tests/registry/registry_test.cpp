/*
 * Tests RegKey, a registry whose hives are files such as HKLM.reg and HKCU.reg in the fixture's
 * folder dir_. Each test creates, opens, writes and deletes keys and values through RegKey's
 * static create and open and its member calls, then checks the returned error codes. Many tests
 * also reopen the data after switchToCopy() or compare file bytes. Names compare with ASCII case
 * folding but keep the case they were first created with, and enumeration is ordered by the folded
 * name. HKCR behaves as the machine hive's Software\Classes, and further tests cover deletion
 * rules, handles to deleted keys, file modes, folder changes, name checks, nesting depth and
 * concurrent writers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace vel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The second create, spelled with different case, finds the first key. So created comes back false
// and path() reports the case stored at first creation. Value names fold the same way, so setting
// VALUENAME overwrites ValueName instead of adding a second value, and enumeration keeps the first
// spelling.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
    bool created = false;
    RegKey k;
    ASSERT_EQ(RegKey::create(RegRoot::HKLM, "Software\\Vel\\MixedCase", k, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_EQ(k.path(), "Software\\Vel\\MixedCase");

    RegKey again;
    ASSERT_EQ(RegKey::create(RegRoot::HKLM, "SOFTWARE\\vel\\mixedcase", again, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    EXPECT_EQ(again.path(), "Software\\Vel\\MixedCase");

    ASSERT_EQ(k.setString("ValueName", "first"), ERROR_SUCCESS);
    ASSERT_EQ(again.setString("VALUENAME", "second"), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(k.enumValues(names), ERROR_SUCCESS);
    EXPECT_THAT(names, ElementsAre("ValueName"));
    std::string s;
    ASSERT_EQ(k.getString("valuename", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "second");

    RegKey opened;
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "software\\VEL", opened), ERROR_SUCCESS);
    EXPECT_EQ(opened.path(), "Software\\Vel");
    ASSERT_EQ(opened.enumKeys(names), ERROR_SUCCESS);
    EXPECT_THAT(names, ElementsAre("MixedCase"));
    // Only ASCII folds.
    create(RegRoot::HKLM, "Software\\Vel\\Ärger");
    // Ä and ä differ only outside ASCII, so the lower-case open fails and leaves opened closed,
    // even though it was open from the earlier call.
    EXPECT_EQ(RegKey::open(RegRoot::HKLM, "Software\\Vel\\ärger", opened), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(opened.isOpen());
}

// Six subkeys and six values share the same mixed-case names, plus the default value with the
// empty name, which sorts first among values. Compared folded, Alpha sorts before alpha2 and B
// before beta whatever their case.
TEST_F(RegistryTest, EnumerationIsSortedByFoldedName) {
    RegKey k = create(RegRoot::HKCU, "Order");
    for (const char* name : {"beta", "Alpha", "_under", "Gamma", "alpha2", "B"}) {
        RegKey sub;
        ASSERT_EQ(k.createSubKey(name, sub), ERROR_SUCCESS);
        ASSERT_EQ(k.setDword(name, 1), ERROR_SUCCESS);
    }
    ASSERT_EQ(k.setString("", "default"), ERROR_SUCCESS);
    // Folded, "_" (0x5F) sorts before letters; unfolded it would sort after upper case.
    std::vector<std::string> keys, values;
    ASSERT_EQ(k.enumKeys(keys), ERROR_SUCCESS);
    ASSERT_EQ(k.enumValues(values), ERROR_SUCCESS);
    EXPECT_THAT(keys, ElementsAre("_under", "Alpha", "alpha2", "B", "beta", "Gamma"));
    EXPECT_THAT(values, ElementsAre("", "_under", "Alpha", "alpha2", "B", "beta", "Gamma"));
    // The same order must hold after switchToCopy(), this time opening the key by its lower-case
    // name.
    switchToCopy();
    RegKey reread;
    ASSERT_EQ(RegKey::open(RegRoot::HKCU, "order", reread), ERROR_SUCCESS);
    ASSERT_EQ(reread.enumKeys(keys), ERROR_SUCCESS);
    EXPECT_THAT(keys, ElementsAre("_under", "Alpha", "alpha2", "B", "beta", "Gamma"));
}

// Pairs a label, used as a value name and in failure messages, with the string that must
// round-trip. std::string keeps the embedded NULs that a const char* would cut off.
struct StringCase {
    const char* label;
    std::string value;
};

// Each string is stored twice: as the data of a value named by its label, and as the name of a
// DWORD value holding 7. So both value data and value names must keep every byte across
// switchToCopy(). The empty string is replaced by "(empty)" because the empty name is the key's
// default value.
TEST_F(RegistryTest, EveryStringSurvivesTheFile) {
    const std::vector<StringCase> cases = {
        {"empty", ""},
        {"crlf", "line 1\r\nline 2\n\rend\r"},
        {"quotes", "say \"hi\" \"\""},
        {"backslashes", "\\\\server\\share\\ and a trailing \\"},
        {"escape lookalikes", "\\x41 \\n \\\" \\\\"},
        {"umlauts", "Grüße, Ärzte, Öl, €, 😀"},
        {"controls", std::string("a\0b\x01\x1f\x7f\t\x1b[0m", 11)},
        {"invalid utf8", "\xff\xfe \xc3 \xed\xa0\x80 \xf4\x90\x80\x80 end"},
        {"section lookalike", "]\n[HKEY_LOCAL_MACHINE\\Evil]\n\"x\"=dword:00000001"},
        {"all bytes", [] {
             // Every byte value from 0 to 255 in order, NUL included, which is why the string is
             // built with push_back and not from a literal.
             std::string s;
             for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
             return s;
         }()},
    };
    RegKey k = create(RegRoot::HKLM, "Strings");
    for (const auto& c : cases) {
        ASSERT_EQ(k.setString(c.label, c.value), ERROR_SUCCESS) << c.label;
        // The value's text doubles as a value name.
        ASSERT_EQ(k.setDword(c.value.empty() ? "(empty)" : c.value, 7), ERROR_SUCCESS) << c.label;
    }
    switchToCopy();
    RegKey reread;
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Strings", reread), ERROR_SUCCESS);
    for (const auto& c : cases) {
        std::string s;
        ASSERT_EQ(reread.getString(c.label, s), ERROR_SUCCESS) << c.label;
        EXPECT_EQ(s, c.value) << c.label;
        DWORD d = 0;
        EXPECT_EQ(reread.getDword(c.value.empty() ? "(empty)" : c.value, d), ERROR_SUCCESS) << c.label;
        EXPECT_EQ(d, 7u) << c.label;
    }
    std::vector<std::string> keys;
    // Opening the empty path gives the hive's root. Exactly one subkey there shows that no stored
    // string, including the one shaped like a section header, created a key of its own.
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "", reread), ERROR_SUCCESS);
    ASSERT_EQ(reread.enumKeys(keys), ERROR_SUCCESS);
    EXPECT_THAT(keys, ElementsAre("Strings"));
}

// DWORDs are checked at 0, 42 and the 32-bit maximum, and binary data as an empty blob and as all
// 256 byte values. Each is read back after switchToCopy() together with its type.
TEST_F(RegistryTest, DwordAndBinarySurviveTheFileWithTheirTypes) {
    RegKey k = create(RegRoot::HKCU, "Numbers");
    ASSERT_EQ(k.setDword("zero", 0), ERROR_SUCCESS);
    ASSERT_EQ(k.setDword("answer", 42), ERROR_SUCCESS);
    ASSERT_EQ(k.setDword("max", 0xFFFFFFFFu), ERROR_SUCCESS);
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    ASSERT_EQ(k.setBinary("empty", {}), ERROR_SUCCESS);
    ASSERT_EQ(k.setBinary("all", all), ERROR_SUCCESS);
    switchToCopy();
    RegKey r;
    ASSERT_EQ(RegKey::open(RegRoot::HKCU, "Numbers", r), ERROR_SUCCESS);
    for (auto [name, want] : {std::pair{"zero", 0u}, {"answer", 42u}, {"max", 0xFFFFFFFFu}}) {
        // d starts at 1, not 0, so reading zero proves that getDword wrote it.
        DWORD d = 1;
        ASSERT_EQ(r.getDword(name, d), ERROR_SUCCESS) << name;
        EXPECT_EQ(d, want) << name;
    }
    RegType type = RegType::None;
    std::vector<uint8_t> data;
    // query returns the raw bytes, so the DWORD 42 comes back as four bytes, low byte first.
    ASSERT_EQ(r.query("answer", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, RegType::DWORD);
    EXPECT_EQ(data, (std::vector<uint8_t>{42, 0, 0, 0}));
    ASSERT_EQ(r.getBinary("all", data), ERROR_SUCCESS);
    EXPECT_EQ(data, all);
    ASSERT_EQ(r.query("empty", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, RegType::BINARY);
    EXPECT_THAT(data, IsEmpty());

    // Wrong types and missing values.
    std::string s;
    // A typed getter refuses a value of another type with ERROR_INVALID_DATA, while a missing name
    // gives ERROR_FILE_NOT_FOUND. Lookup still folds case, so ZERO exists.
    DWORD d;
    EXPECT_EQ(r.getString("answer", s), ERROR_INVALID_DATA);
    EXPECT_EQ(r.getDword("all", d), ERROR_INVALID_DATA);
    EXPECT_EQ(r.getBinary("answer", data), ERROR_INVALID_DATA);
    EXPECT_EQ(r.query("missing", &type, &data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(r.getString("missing", s), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(r.valueExists("missing"));
    EXPECT_TRUE(r.valueExists("ZERO"));
    // setValue checks the data against the type: two bytes are too few for a DWORD, and
    // RegType::None is refused outright, both with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(r.setValue("short", RegType::DWORD, {1, 2}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(r.setValue("none", RegType::None, {}), ERROR_INVALID_PARAMETER);
    // A value may change its type.
    ASSERT_EQ(r.setString("answer", "forty-two"), ERROR_SUCCESS);
    ASSERT_EQ(r.getString("answer", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "forty-two");
    // Deleting under a different case removes the value, so the second delete finds nothing.
    ASSERT_EQ(r.deleteValue("Answer"), ERROR_SUCCESS);
    EXPECT_EQ(r.deleteValue("answer"), ERROR_FILE_NOT_FOUND);
}

// Builds a hive with a default value, a string full of line ends, quotes, backslashes and
// non-ASCII bytes, a DWORD, binary and empty binary data, a value named @, a tab in a name, an
// empty key, brackets in a key name and keys reached through HKCR. The key created as
// SOFTWARE\classes folds onto the case already stored by the earlier creates.
TEST_F(RegistryTest, GoldenFileFixesTheFormat) {
    RegKey vel = create(RegRoot::HKLM, "Software\\Vel");
    ASSERT_EQ(vel.setString("", "default value"), ERROR_SUCCESS);
    ASSERT_EQ(vel.setString("Text", "line 1\r\nline \"2\" C:\\Vel\\ Grüße\x01\xff"), ERROR_SUCCESS);
    ASSERT_EQ(vel.setDword("Count", 42), ERROR_SUCCESS);
    ASSERT_EQ(vel.setBinary("Data", {0x01, 0x02, 0xff}), ERROR_SUCCESS);
    ASSERT_EQ(vel.setBinary("Empty", {}), ERROR_SUCCESS);
    ASSERT_EQ(vel.setString("@", "not the default"), ERROR_SUCCESS);
    ASSERT_EQ(vel.setString("tab\tname", ""), ERROR_SUCCESS);
    create(RegRoot::HKLM, "Software\\Vel\\Empty Key");
    create(RegRoot::HKLM, "Software\\Vel\\a]b[c");
    create(RegRoot::HKCR, "CLSID\\{00000000-0000-0000-C000-000000000046}\\InprocServer32")
        .setString("ThreadingModel", "Both");
    create(RegRoot::HKLM, "SOFTWARE\\classes\\.txt").setString("", "txtfile");
    create(RegRoot::HKLM, "Hardware");

    const auto golden = std::filesystem::path(VEL_REGISTRY_GOLDEN_DIR) / "HKLM.reg";
    // HKLM.reg must match the golden bytes exactly, so any change in quoting, escaping, ordering
    // or layout of the written file shows up here.
    EXPECT_EQ(readFile(dir_ / "HKLM.reg"), readFile(golden));

    // Reading the golden file and writing it again gives the same bytes.
    writeFile(dir_ / "HKLM.reg", readFile(golden));
    RegKey k;
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Hardware", k), ERROR_SUCCESS);
    ASSERT_EQ(k.setDword("x", 1), ERROR_SUCCESS);
    ASSERT_EQ(k.deleteValue("x"), ERROR_SUCCESS);
    EXPECT_EQ(readFile(dir_ / "HKLM.reg"), readFile(golden));
}

// deleteKey refuses a key that still has subkeys with ERROR_ACCESS_DENIED, so Leaf must go first,
// and the paths fold case. deleteTree removes a whole branch at once.
TEST_F(RegistryTest, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll) {
    RegKey top = create(RegRoot::HKLM, "Top");
    create(RegRoot::HKLM, "Top\\Middle\\Leaf").setString("v", "x");
    EXPECT_EQ(top.deleteKey("Middle"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(top.deleteKey("middle\\leaf"), ERROR_SUCCESS);
    EXPECT_EQ(top.deleteKey("Middle\\Leaf"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(top.deleteKey("Middle"), ERROR_SUCCESS);

    create(RegRoot::HKLM, "Top\\A\\B\\C").setDword("d", 1);
    top.setString("keep?", "no");
    RegKey b;
    // b is opened inside the branch before deleteTree, to check what a handle does once its key is
    // gone.
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Top\\A\\B", b), ERROR_SUCCESS);
    EXPECT_EQ(top.deleteTree("A"), ERROR_SUCCESS);
    EXPECT_EQ(top.deleteTree("A"), ERROR_FILE_NOT_FOUND);
    // A handle to a deleted key.
    std::string s;
    std::vector<std::string> names;
    RegKey sub;
    // Every call through b, whether it reads, writes, enumerates or works on subkeys, then fails
    // with ERROR_KEY_DELETED.
    EXPECT_EQ(b.setString("v", "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(b.getString("v", s), ERROR_KEY_DELETED);
    EXPECT_EQ(b.enumKeys(names), ERROR_KEY_DELETED);
    EXPECT_EQ(b.createSubKey("New", sub), ERROR_KEY_DELETED);
    EXPECT_EQ(b.openSubKey("C", sub), ERROR_KEY_DELETED);
    EXPECT_EQ(b.deleteKey(""), ERROR_KEY_DELETED);

    // deleteTree with an empty path clears Top's subkeys and values but keeps Top itself.
    // deleteKey("") then removes the key the handle refers to.
    create(RegRoot::HKLM, "Top\\X\\Y");
    EXPECT_EQ(top.deleteTree(""), ERROR_SUCCESS);  // empties Top, which stays
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Top", top), ERROR_SUCCESS);
    ASSERT_EQ(top.enumKeys(names), ERROR_SUCCESS);
    EXPECT_THAT(names, IsEmpty());
    ASSERT_EQ(top.enumValues(names), ERROR_SUCCESS);
    EXPECT_THAT(names, IsEmpty());
    EXPECT_EQ(top.deleteKey(""), ERROR_SUCCESS);  // the key itself
    EXPECT_EQ(RegKey::open(RegRoot::HKLM, "Top", top), ERROR_FILE_NOT_FOUND);

    // Neither a hive's root nor HKCR's root can be deleted, and a default-constructed RegKey holds
    // no key and returns ERROR_INVALID_HANDLE.
    RegKey root;
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "", root), ERROR_SUCCESS);
    EXPECT_EQ(root.deleteKey(""), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegKey::open(RegRoot::HKCR, "", root), ERROR_SUCCESS);
    EXPECT_EQ(root.deleteKey(""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegKey().deleteKey("x"), ERROR_INVALID_HANDLE);
}

// HKCR opens before anything exists, and reading it creates no folder. Keys created through it
// appear under HKLM's Software\Classes with the case they were given, and nothing is written to
// HKCU.
TEST_F(RegistryTest, ClassesRootIsSoftwareClassesOfTheMachine) {
    RegKey cr;
    ASSERT_EQ(RegKey::open(RegRoot::HKCR, "", cr), ERROR_SUCCESS);  // exists before anything is written
    std::vector<std::string> names;
    ASSERT_EQ(cr.enumKeys(names), ERROR_SUCCESS);
    EXPECT_THAT(names, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir_));  // reading writes nothing

    RegKey prog;
    ASSERT_EQ(cr.createSubKey("Vel.Thing\\CurVer", prog), ERROR_SUCCESS);
    EXPECT_EQ(prog.root(), RegRoot::HKCR);
    EXPECT_EQ(prog.path(), "Vel.Thing\\CurVer");
    ASSERT_EQ(prog.setString("", "Vel.Thing.1"), ERROR_SUCCESS);

    RegKey viaLm;
    // Opening through HKLM in all lower case finds the key and reports the case it was created
    // with.
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "software\\classes\\vel.thing\\curver", viaLm), ERROR_SUCCESS);
    EXPECT_EQ(viaLm.path(), "Software\\Classes\\Vel.Thing\\CurVer");
    std::string s;
    ASSERT_EQ(viaLm.getString("", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "Vel.Thing.1");
    // The default value of HKCR's root is the default value of Software\Classes itself.
    ASSERT_EQ(cr.setString("", "classes default"), ERROR_SUCCESS);
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Software\\Classes", viaLm), ERROR_SUCCESS);
    ASSERT_EQ(viaLm.getString("", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "classes default");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "HKCU.reg"));
    EXPECT_EQ(RegKey::open(RegRoot::HKCU, "Software\\Classes\\Vel.Thing", viaLm), ERROR_FILE_NOT_FOUND);

    // Deleting the machine's Classes key empties HKCR, which still opens.
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "Software", viaLm), ERROR_SUCCESS);
    ASSERT_EQ(viaLm.deleteTree("Classes"), ERROR_SUCCESS);
    ASSERT_EQ(RegKey::open(RegRoot::HKCR, "", cr), ERROR_SUCCESS);
    ASSERT_EQ(cr.enumKeys(names), ERROR_SUCCESS);
    EXPECT_THAT(names, IsEmpty());
    EXPECT_EQ(cr.deleteKey("Vel.Thing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HiveFilesHaveTheirModesWhateverTheUmask) {
    dir_ = base_ / "deeper" / "registry";  // missing folders are created on the first write
    useFolder(dir_);
    // The old umask is restored so that later tests run with it. The modes checked below come out
    // the same whatever the umask was during each write.
    mode_t old = ::umask(0);
    create(RegRoot::HKLM, "Machine");
    ::umask(077);
    create(RegRoot::HKCU, "User");
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "HKLM.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((dir_ / "HKCU.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // No temporary files are left behind.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    // Each hive keeps a .lock file beside it; only temporary files must be gone.
    EXPECT_THAT(files, ElementsAre("HKCU.reg", "HKCU.reg.lock", "HKLM.reg", "HKLM.reg.lock"));
}

// useFolder affects later top-level opens only. first keeps writing to the old folder, a new open
// in the new folder doesn't find Where, and Elsewhere goes to the new folder's HKCU.reg and not
// the old one.
TEST_F(RegistryTest, FolderIsResolvedAtEveryTopLevelOpen) {
    RegKey first = create(RegRoot::HKCU, "Where");
    auto other = base_ / "other";
    useFolder(other);
    // An open key stays with its folder; a new top-level open uses the new one.
    ASSERT_EQ(first.setString("v", "first"), ERROR_SUCCESS);
    RegKey k;
    EXPECT_EQ(RegKey::open(RegRoot::HKCU, "Where", k), ERROR_FILE_NOT_FOUND);
    create(RegRoot::HKCU, "Elsewhere");
    EXPECT_TRUE(std::filesystem::exists(other / "HKCU.reg"));
    EXPECT_EQ(readFile(dir_ / "HKCU.reg").find("Elsewhere"), std::string::npos);
}

// Names containing a line feed, a tab, a NUL or a stray 0xFF byte are refused by create with
// ERROR_INVALID_PARAMETER, while open just reports them as not found.
TEST_F(RegistryTest, InvalidKeyNamesAreRefused) {
    RegKey k;
    for (std::string_view name : {std::string_view("a\nb"), std::string_view("tab\there"),
                                  std::string_view("nul\0", 4), std::string_view("bad\xff")}) {
        EXPECT_EQ(RegKey::create(RegRoot::HKLM, name, k), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegKey::open(RegRoot::HKLM, name, k), ERROR_FILE_NOT_FOUND);
    }
    // Keys nest at most 512 deep below the hive's root.
    std::string deep;
    for (int i = 0; i < 509; ++i) deep += "d\\";  // 512 levels with the two of HKCR and x
    // 509 components, plus HKCR's two (Software and Classes) and x, make 512 levels, the limit. y
    // would be the 513th, whether added with createSubKey or spelled out under HKLM.
    EXPECT_EQ(RegKey::create(RegRoot::HKCR, deep + "x", k), ERROR_SUCCESS);
    EXPECT_EQ(k.createSubKey("y", k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegKey::create(RegRoot::HKLM, "Software\\Classes\\" + deep + "x\\y", k), ERROR_INVALID_PARAMETER);
    // Empty components are skipped.
    ASSERT_EQ(RegKey::create(RegRoot::HKLM, "\\a\\\\b\\", k), ERROR_SUCCESS);
    // Leading, doubled and trailing backslashes produce no empty names, so the path is stored as
    // a\b.
    EXPECT_EQ(k.path(), "a\\b");
}

// Four threads each open Threads with their own RegKey and write 25 distinct values. After
// switchToCopy() all 100 must be present, so concurrent writes to the one hive must not overwrite
// each other's values.
TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 4, kValues = 25;
    create(RegRoot::HKCU, "Threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            RegKey k;
            ASSERT_EQ(RegKey::open(RegRoot::HKCU, "Threads", k), ERROR_SUCCESS);
            for (int i = 0; i < kValues; ++i) {
                std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                ASSERT_EQ(k.setDword(name, static_cast<DWORD>(i)), ERROR_SUCCESS);
                DWORD d;
                ASSERT_EQ(k.getDword(name, d), ERROR_SUCCESS);
            }
        });
    }
    for (auto& th : threads) th.join();
    switchToCopy();
    RegKey k;
    std::vector<std::string> names;
    ASSERT_EQ(RegKey::open(RegRoot::HKCU, "Threads", k), ERROR_SUCCESS);
    ASSERT_EQ(k.enumValues(names), ERROR_SUCCESS);
    EXPECT_EQ(names.size(), size_t{kThreads * kValues});
}

}  // namespace
}  // namespace vel::test
