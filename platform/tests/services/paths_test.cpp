/*
 * Tests for locating the program's folders and mapping stored names onto real files. The folders
 * come from environment variables while a TempFolder lives, and from the running executable's own
 * folder once they are unset. programPath takes Windows-style relative names with either slash,
 * resolves each component case-insensitively against the disk and returns an empty path for names
 * that would leave the program folder. isPlainFileName and plainFileIn check single file names,
 * and replaceFile is checked for content, permissions and leftovers. Each test works in its own
 * temporary installation, so files written in one test are not seen by another.
 */
#include "vel/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "vel/replace_file.h"

namespace {

namespace fs = std::filesystem;
using vel::test::TempFolder;

TEST(ProgramFolder, OwnFolderUnlessOverridden) {
    {
        // The inner block ends tmp's life, so its destructor restores VEL_WINDOWS_DIR before the
        // fallback checks below.
        TempFolder tmp;  // sets VEL_PROGRAM_DIR
        EXPECT_EQ(vel::programFolder(), tmp.path());
        EXPECT_EQ(vel::windowsFolder(), tmp.windows());
        EXPECT_EQ(vel::commonAppDataFolder(), tmp.path() / "ProgramData");
        ::setenv("VEL_COMMON_APPDATA_DIR", (tmp.path() / "shared/./data/").c_str(), 1);
        // The override is normalised: "shared/./data/" drops the "." component and the trailing
        // slash.
        EXPECT_EQ(vel::commonAppDataFolder(), tmp.path() / "shared/data");
        ::unsetenv("VEL_COMMON_APPDATA_DIR");
    }
    ::unsetenv("VEL_PROGRAM_DIR");
    ::unsetenv("VEL_WINDOWS_DIR");
    // Reading /proc/self/exe works on Linux only. Without overrides the program and Windows
    // folders are both the executable's folder, with "system" and "KEEL" below it.
    fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(vel::programFolder(), exe.parent_path());
    EXPECT_EQ(vel::windowsFolder(), exe.parent_path());
    EXPECT_EQ(vel::systemFolder(), exe.parent_path() / "system");
    EXPECT_EQ(vel::keelFolder(), exe.parent_path() / "KEEL");
}

TEST(ProgramPath, StoredNamesFoundCaseInsensitively) {
    TempFolder tmp;
    fs::path lang = tmp.writeFile("Ini/languages/de/Lang.ini", "x");
    // Backslashes and forward slashes are both accepted, and the result uses the case found on
    // disk.
    EXPECT_EQ(vel::programPath("Ini\\languages\\DE\\lang.ini"), lang);
    EXPECT_EQ(vel::programPath("ini/LANGUAGES/de/LANG.INI"), lang);
    // A leading ".\" stays in the result as a "." component instead of being collapsed.
    EXPECT_EQ(vel::programPath(".\\Ini\\languages\\de\\Lang.ini"), tmp.path() / "." / "Ini/languages/de/Lang.ini");
    // A missing file keeps the given case of the missing part, below the folders that exist.
    EXPECT_EQ(vel::programPath("INI\\languages\\fr\\Lang.ini"), tmp.path() / "Ini/languages/fr/Lang.ini");
    // "ini" resolves to the existing "Ini", while the missing file keeps its given case "New.INI".
    EXPECT_EQ(vel::programPath("ini\\New.INI"), tmp.path() / "Ini/New.INI");

    std::string ini = vel::iniFolder().string();
    // The string form ends in "/", which matches the Ini path the host hands to plug-ins.
    EXPECT_EQ(ini, (tmp.path() / "Ini").string() + "/");
}

// When several entries differ only in case, an exact match is taken first, and otherwise the
// bytewise smallest name.
TEST(ProgramPath, ExactMatchWinsThenTheBytewiseFirst) {
    TempFolder tmp;
    fs::path lower = tmp.writeFile("Ini/a.ini", "lower");
    fs::path upper = tmp.writeFile("Ini/A.ini", "upper");
    EXPECT_EQ(vel::programPath("Ini\\a.ini"), lower);
    EXPECT_EQ(vel::programPath("Ini\\A.ini"), upper);
    EXPECT_EQ(vel::programPath("Ini\\a.INI"), upper);  // "A.ini" < "a.ini"
}

TEST(ProgramPath, NamesLeavingTheProgramFolderAreRefused) {
    TempFolder tmp;
    tmp.writeFile("x.ini", "x");
    // Absolute paths, drive letters with or without a slash, ".." components and the empty name
    // all give an empty path.
    for (const char* name : {"/etc/passwd", "\\etc\\passwd", "C:\\Windows\\x.ini", "c:x.ini", "..\\x.ini",
                             "Ini\\..\\x.ini", "Ini/../../x.ini", ""}) {
        EXPECT_TRUE(vel::programPath(name).empty()) << name;
    }
    EXPECT_EQ(vel::programPath("Ini\\x..y.ini"), tmp.path() / "Ini/x..y.ini");  // ".." only as a component
}

TEST(PlainFileName, Table) {
    // A plain name is one component of 1 to 255 bytes. It may not be "." or "..", may not contain
    // ".." anywhere, and may not contain slashes, backslashes, control characters, NUL or DEL.
    // UTF-8 letters are allowed, and the length counts bytes.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Vel002.1.Vel_Standard_LibraryCfg.KX3", true},
        {"de", true},
        {"Grüße.ini", true},
        {std::string(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a..b", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {"a\x7F", false},
        {std::string(256, 'a'), false},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(vel::isPlainFileName(name), plain) << name;
}

TEST(PlainFileName, PlainFileInFindsOrRefuses) {
    TempFolder tmp;
    fs::path gui = tmp.writeFile("GUI/Vel002.KX3.gui", "x");
    // name and extension are joined, then matched case-insensitively, so "vel002.kx3" + ".GUI"
    // finds "Vel002.KX3.gui". A missing file gives the joined path under the folder.
    EXPECT_EQ(vel::plainFileIn(tmp.path() / "GUI", "vel002.kx3", ".GUI"), gui);
    EXPECT_EQ(vel::plainFileIn(tmp.path() / "GUI", "new", ".gui"), tmp.path() / "GUI/new.gui");
    EXPECT_FALSE(vel::plainFileIn(tmp.path() / "GUI", "../GUI/Vel002.KX3", ".gui"));
    EXPECT_FALSE(vel::plainFileIn(tmp.path() / "GUI", "x", "/../../y"));
    EXPECT_FALSE(vel::plainFileIn(tmp.path() / "GUI", "", ".gui"));
    // 252 bytes plus ".gui" make 256 bytes, one over the limit for a plain name.
    EXPECT_FALSE(vel::plainFileIn(tmp.path() / "GUI", std::string(252, 'a'), ".gui"));
}

}  // namespace

namespace {

// Reads the whole file as raw bytes. A missing file gives an empty string.
std::string contentOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ReplaceFile, WritesReplacesAndLeavesNoTemporaryFile) {
    vel::testing::TempInstallation inst;
    const std::filesystem::path target = inst.path() / "checkparameter.txt";
    // The content is written byte for byte, so CR LF stays CR LF.
    ASSERT_TRUE(vel::replaceFile(target, "first\r\n"));
    EXPECT_EQ(contentOf(target), "first\r\n");
    // The third argument is the file mode. Masking with perms::all leaves only the permission
    // bits, and 0600 gives owner read and write only.
    ASSERT_TRUE(vel::replaceFile(target, "second", 0600));
    EXPECT_EQ(contentOf(target), "second");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // After a successful replace the folder holds no ".tmp" files.
    for (const auto& entry : std::filesystem::directory_iterator(inst.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    // A missing folder: nothing is written and nothing is left.
    EXPECT_FALSE(vel::replaceFile(inst.path() / "missing" / "x.txt", "x"));
    // replaceFile does not create a missing parent folder.
    EXPECT_FALSE(std::filesystem::exists(inst.path() / "missing"));
}
