/*
 * Tests vel::IniFile, which reads and writes INI files. Lookups fold case for sections and keys
 * and take the first of a repeated key or section, and a missing file or key yields the given
 * default. Reads notice a file rewritten by another process even when only its modification time
 * changed. Writes keep every untouched line with its encoding, line ends and mode, leave no
 * temporary file, and refuse names or values that would break the format. Bare names resolve to
 * TempFolder's windows() folder and backslash paths to files below its folder.
 */
#include "vel/ini.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "vel/paths.h"

namespace {

namespace fs = std::filesystem;
using vel::IniFile;
using vel::test::TempFolder;
using Strings = std::vector<std::string>;

// Turns each LF in lf into eol, so one fixture serves both LF and CRLF files.
std::string withEol(const std::string& lf, const std::string& eol) {
    std::string out;
    for (char c : lf) {
        if (c == '\n')
            out += eol;
        else
            out += c;
    }
    return out;
}

// Each line tests one parsing rule: a key before any section, spaces trimmed around key and value,
// and matching quotes stripped while mismatched ones stay. Others give a commented line containing
// =, a line without =, a key repeated in another case, and a repeated section spelled with other
// case and spaces. The file ends with an empty section and a last line with no line end.
const std::string kReadFixture =
    "; comment\n"
    "orphan=before any section\n"
    "[Main]\n"
    "LangFile = languages\\de\\Lang.ini   \n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "Empty=\n"
    "  ; indented comment=not a key\n"
    "no equals sign\n"
    "\tDup\t=\tfirst\n"
    "dup=second\n"
    "Number= 42 \n"
    "Hex=$1F\n"
    "Bad=12a\n"
    "Float=1.5\n"
    "Comma=1,5\n"
    "Flag=0\n"
    "[ main ]\n"
    "Dup=third\n"
    "Other=1\n"
    "[Empty]\n"
    "[Last]\n"
    "k=v";

TEST(IniRead, ProfileSemanticsForEveryLineEndAndBom) {
    const std::vector<std::pair<const char*, std::string>> variants = {
        {"LF", kReadFixture},
        {"CRLF", withEol(kReadFixture, "\r\n")},
        {"BOM CRLF", "\xEF\xBB\xBF" + withEol(kReadFixture, "\r\n")},
    };
    for (const auto& [label, bytes] : variants) {
        SCOPED_TRACE(label);
        TempFolder tmp;
        IniFile ini(tmp.writeFile("Ini/Vel.INI", bytes));

        // Section and key names match without case, and the value loses its trailing spaces.
        EXPECT_EQ(ini.readString("MAIN", "langfile"), "languages\\de\\Lang.ini");
        EXPECT_EQ(ini.readString("Main", "Quoted"), "  spaced  ");
        EXPECT_EQ(ini.readString("Main", "Single"), "x");
        EXPECT_EQ(ini.readString("Main", "Mismatch"), "\"abc'");
        // An empty value counts as present, so the default is not used.
        EXPECT_EQ(ini.readString("Main", "Empty", "fallback"), "");
        // Dup is found before dup and before the repeated section's Dup=third, so the first
        // occurrence wins.
        EXPECT_EQ(ini.readString("Main", "Dup"), "first");
        EXPECT_EQ(ini.readString("Main", "Missing", "fallback"), "fallback");
        EXPECT_EQ(ini.readString("Nowhere", "k", "fallback"), "fallback");
        EXPECT_EQ(ini.readString("Last", "k"), "v");
        EXPECT_TRUE(ini.valueExists("Main", "EMPTY"));
        EXPECT_FALSE(ini.valueExists("Main", "Other"));  // in the repeated section
        EXPECT_FALSE(ini.valueExists("Main", "; indented comment"));
        EXPECT_FALSE(ini.valueExists("", "orphan"));
        EXPECT_FALSE(ini.valueExists("Main", "no equals sign"));

        // Integers accept surrounding spaces and $ hexadecimal ($1F is 31). A trailing non-digit
        // makes the whole value invalid, so the default comes back.
        EXPECT_EQ(ini.readInteger("Main", "Number", -1), 42);
        EXPECT_EQ(ini.readInteger("Main", "Hex", -1), 31);
        EXPECT_EQ(ini.readInteger("Main", "Bad", -1), -1);
        EXPECT_EQ(ini.readInteger("Main", "Missing", -1), -1);
        EXPECT_DOUBLE_EQ(ini.readFloat("Main", "Float", 0), 1.5);
        // Only a dot is a decimal point, so 1,5 can't be read and yields the default.
        EXPECT_DOUBLE_EQ(ini.readFloat("Main", "Comma", -2), -2);
        // readBool gives false for 0 and true for 42, and an unreadable value yields the default.
        EXPECT_FALSE(ini.readBool("Main", "Flag", true));
        EXPECT_TRUE(ini.readBool("Main", "Number", false));
        EXPECT_TRUE(ini.readBool("Main", "Bad", true));

        // readSection lists every key line of the first Main section in file order, both spellings
        // of the repeated key included. readSectionValues looks each key up again, so dup shows
        // Dup's value.
        EXPECT_EQ(ini.readSection("main"), (Strings{"LangFile", "Quoted", "Single", "Mismatch", "Empty", "Dup", "dup",
                                                    "Number", "Hex", "Bad", "Float", "Comma", "Flag"}));
        Strings values = ini.readSectionValues("Main");
        ASSERT_EQ(values.size(), 13u);
        EXPECT_EQ(values[0], "LangFile=languages\\de\\Lang.ini");
        EXPECT_EQ(values[5], "Dup=first");
        EXPECT_EQ(values[6], "dup=first");  // a lookup of a repeated key gives the first
        // Each section is listed once, in the case first seen, and lines before the first header
        // form no section.
        EXPECT_EQ(ini.readSections(), (Strings{"Main", "Empty", "Last"}));
        EXPECT_TRUE(ini.sectionExists("EMPTY"));
        EXPECT_TRUE(ini.readSection("Empty").empty());
        EXPECT_FALSE(ini.sectionExists("Nowhere"));
    }
}

// A file that isn't valid UTF-8 is read as Windows-1252, and its text comes back as UTF-8.
TEST(IniRead, Windows1252FileReadsAsUtf8) {
    TempFolder tmp;
    IniFile ini(tmp.writeFile("a.ini", "[Text]\r\nGreeting=Gr\xFC\xDF" "e\r\n"));
    EXPECT_EQ(ini.readString("Text", "Greeting"), "Grüße");
}

TEST(IniRead, MissingFileGivesDefaultsAndStaysMissing) {
    TempFolder tmp;
    fs::path p = tmp.path() / "missing.ini";
    IniFile ini(p);
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readString("S", "k", "d"), "d");
    EXPECT_EQ(ini.readInteger("S", "k", 7), 7);
    EXPECT_TRUE(ini.readSection("S").empty());
    EXPECT_TRUE(ini.readSections().empty());
    EXPECT_FALSE(ini.sectionExists("S"));
    // eraseSection and deleteKey on a missing file report success without creating it.
    EXPECT_TRUE(ini.eraseSection("S"));
    EXPECT_TRUE(ini.deleteKey("S", "k"));
    EXPECT_FALSE(fs::exists(p));
}

TEST(IniRead, ChangeByAnotherProcessIsSeen) {
    TempFolder tmp;
    fs::path p = tmp.writeFile("Ini/shared.ini", "[A]\nk=1\n");
    IniFile ini(p);
    EXPECT_EQ(ini.readString("A", "k"), "1");
    // The child rewrites the file in place: same inode, new size.
    std::string cmd = "printf '[A]\\nk=22\\n' > '" + p.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ini.readString("A", "k"), "22");

    // Same inode and same size: only the modification time tells. The file is back-dated first so
    // the child's write cannot share its time stamp.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    EXPECT_EQ(ini.readString("A", "k"), "22");
    cmd = "printf '[A]\\nk=33\\n' > '" + p.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // "[A]\nk=33\n" is nine bytes, the same as the k=22 text, so the size can't reveal this
    // change.
    EXPECT_EQ(fs::file_size(p), 9u);
    EXPECT_EQ(ini.readString("A", "k"), "33");
}

// Writes: each case starts from the same file and must give the expected bytes.
struct WriteCase {
    const char* name;
    std::function<bool(IniFile&)> op;
    std::string expected;
};

// Uses CRLF line ends, a Windows-1252 value, spaces around = in Size, a blank line after each
// section but the last, and a repeated key in Other. Each write case then shows what it leaves
// untouched.
const std::string kWriteBase =
    "; Settings\r\n"
    "[Main]\r\n"
    "Name=Gr\xFC\xDF" "e\r\n"
    "Size = 3\r\n"
    "\r\n"
    "[Other]\r\n"
    "a=1\r\n"
    "a=2\r\n"
    "\r\n"
    "[Tail]\r\n"
    "t=1\r\n";

TEST(IniWrite, KeepsEveryOtherLineEncodingAndLineEnds) {
    // Each expected file differs from the base only where the operation acts. A changed key is
    // rewritten as key=value with its first case and no spaces, and a new key goes after the
    // section's last key, before the blank line. ä is stored in the file's Windows-1252 encoding,
    // and a new section is preceded by a blank line.
    const std::vector<WriteCase> cases = {
        {"existing key in place", [](IniFile& i) { return i.writeString("main", "SIZE", "4"); },
         "; Settings\r\n[Main]\r\nName=Gr\xFC\xDF" "e\r\nSize=4\r\n\r\n[Other]\r\na=1\r\na=2\r\n\r\n[Tail]\r\nt=1\r\n"},
        {"new key after the section's last key", [](IniFile& i) { return i.writeString("Main", "New", "ä"); },
         "; Settings\r\n[Main]\r\nName=Gr\xFC\xDF" "e\r\nSize = 3\r\nNew=\xE4\r\n\r\n[Other]\r\na=1\r\na=2\r\n\r\n[Tail]\r\nt=1\r\n"},
        {"first of a repeated key", [](IniFile& i) { return i.writeInteger("Other", "A", -9); },
         "; Settings\r\n[Main]\r\nName=Gr\xFC\xDF" "e\r\nSize = 3\r\n\r\n[Other]\r\na=-9\r\na=2\r\n\r\n[Tail]\r\nt=1\r\n"},
        {"new section at the end", [](IniFile& i) { return i.writeString("Fresh", "k", "v"); },
         kWriteBase + "\r\n[Fresh]\r\nk=v\r\n"},
        {"eraseSection", [](IniFile& i) { return i.eraseSection("OTHER"); },
         "; Settings\r\n[Main]\r\nName=Gr\xFC\xDF" "e\r\nSize = 3\r\n\r\n[Tail]\r\nt=1\r\n"},
        {"deleteKey removes every line of the key", [](IniFile& i) { return i.deleteKey("Other", "A"); },
         "; Settings\r\n[Main]\r\nName=Gr\xFC\xDF" "e\r\nSize = 3\r\n\r\n[Other]\r\n\r\n[Tail]\r\nt=1\r\n"},
        {"a character beyond Windows-1252 makes the file UTF-8",
         [](IniFile& i) { return i.writeString("Main", "Omega", "Ω"); },
         "; Settings\r\n[Main]\r\nName=Grüße\r\nSize = 3\r\nOmega=Ω\r\n\r\n[Other]\r\na=1\r\na=2\r\n\r\n[Tail]\r\nt=1\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        fs::path p = tmp.writeFile("Ini/w.ini", kWriteBase);
        ::chmod(p.c_str(), 0640);
        IniFile ini(p);
        EXPECT_EQ(ini.readString("Main", "Size"), "3");  // fills the cache before the write
        ASSERT_TRUE(c.op(ini));
        EXPECT_EQ(TempFolder::read(p), c.expected);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        Strings left;
        for (const auto& e : fs::directory_iterator(p.parent_path())) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, Strings{"w.ini"});  // no temporary file stays behind
    }
}

TEST(IniWrite, ReadsSeeTheWrite) {
    TempFolder tmp;
    IniFile ini(tmp.writeFile("w.ini", kWriteBase));
    EXPECT_EQ(ini.readString("Main", "Size"), "3");
    // Matching quotes in a written value are stripped again on reading, so "\"4\"" reads back as
    // 4.
    ASSERT_TRUE(ini.writeString("Main", "Size", "\"4\""));
    EXPECT_EQ(ini.readString("Main", "Size"), "4");
    ASSERT_TRUE(ini.deleteKey("Main", "Size"));
    EXPECT_FALSE(ini.valueExists("Main", "Size"));
}

// An LF file gets LF for new lines, and a missing final line end stays missing when a key is added
// inside it. A new section adds a line end before itself and after its key.
TEST(IniWrite, LfFileAndMissingLastLineEnd) {
    TempFolder tmp;
    fs::path p = tmp.writeFile("lf.ini", "[A]\nx=1");
    IniFile ini(p);
    ASSERT_TRUE(ini.writeString("A", "y", "2"));
    EXPECT_EQ(TempFolder::read(p), "[A]\nx=1\ny=2");
    ASSERT_TRUE(ini.writeString("B", "k", "v"));
    EXPECT_EQ(TempFolder::read(p), "[A]\nx=1\ny=2\n\n[B]\nk=v\n");
}

// A new file uses CRLF line ends, while a missing folder makes the write fail and is not created.
TEST(IniWrite, MissingFileIsCreatedButNotItsFolder) {
    TempFolder tmp;
    fs::path p = tmp.path() / "new.ini";
    IniFile ini(p);
    ASSERT_TRUE(ini.writeString("Main", "lang_path", "de"));
    EXPECT_EQ(TempFolder::read(p), "[Main]\r\nlang_path=de\r\n");

    IniFile nowhere(tmp.path() / "no-such-folder" / "x.ini");
    EXPECT_FALSE(nowhere.writeString("S", "k", "v"));
    EXPECT_FALSE(fs::exists(tmp.path() / "no-such-folder"));
}

// Refused: values with line ends, keys containing =, [ or ; or made only of a space, sections with
// ] or a line end, and values not in UTF-8. The file stays byte for byte as it was.
TEST(IniWrite, RefusedKeysAndValuesLeaveTheFileUnchanged) {
    TempFolder tmp;
    fs::path p = tmp.writeFile("w.ini", kWriteBase);
    IniFile ini(p);
    EXPECT_FALSE(ini.writeString("Main", "Size", "4\r\n[Evil]\r\nx=1"));
    EXPECT_FALSE(ini.writeString("Main", "Size", "4\n"));
    EXPECT_FALSE(ini.writeString("Main", "a=b", "1"));
    EXPECT_FALSE(ini.writeString("Main", "[x", "1"));
    EXPECT_FALSE(ini.writeString("Main", ";x", "1"));
    EXPECT_FALSE(ini.writeString("Main", " ", "1"));
    EXPECT_FALSE(ini.writeString("Ma]in", "k", "1"));
    EXPECT_FALSE(ini.writeString("Main\n[X", "k", "1"));
    EXPECT_FALSE(ini.writeString("Main", "Size", "Gr\xFC\xDF" "e"));  // not UTF-8
    EXPECT_EQ(TempFolder::read(p), kWriteBase);
}

TEST(IniWrite, FailedWriteKeepsTheOldFile) {
    TempFolder tmp;
    fs::path p = tmp.writeFile("Ini/w.ini", kWriteBase);
    IniFile ini(p);
    // A file size limit below the new file's size makes writing the temporary file fail, for
    // root as well.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // 64 bytes is below the new file's size, the base plus a 100-character value, so writing the
    // temporary file fails. SIGXFSZ is ignored above so that crossing the limit gives an error and
    // doesn't end the process.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = ini.writeString("Main", "Size", std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written);
    EXPECT_EQ(TempFolder::read(p), kWriteBase);
    // The cached contents also stay as they were before the failed write.
    EXPECT_EQ(ini.readString("Main", "Size"), "3");
    Strings left;
    for (const auto& e : fs::directory_iterator(p.parent_path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, Strings{"w.ini"});
}

// Writing through a link changes the target file and leaves the link a link.
TEST(IniWrite, WritesThroughASymbolicLink) {
    TempFolder tmp;
    fs::path real = tmp.writeFile("real.ini", "[A]\nk=1\n");
    fs::path link = tmp.path() / "link.ini";
    fs::create_symlink(real, link);
    ASSERT_TRUE(IniFile(link).writeString("A", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TempFolder::read(real), "[A]\nk=2\n");
}

// Profile.INI in the windows folder is found by a bare lower-case name, and a new bare name is
// created in that folder as well.
TEST(IniNames, BareNameLiesInTheWindowsFolder) {
    TempFolder tmp;
    TempFolder::writeAt(tmp.windows() / "Profile.INI", "[Communication]\r\nCOM_Port=3\r\n");
    IniFile ini("profile.ini");
    EXPECT_EQ(ini.readInteger("Communication", "COM_Port", -1), 3);
    ASSERT_TRUE(ini.writeInteger("Communication", "Comm_Speed", 2));
    EXPECT_EQ(TempFolder::read(tmp.windows() / "Profile.INI"), "[Communication]\r\nCOM_Port=3\r\nComm_Speed=2\r\n");

    IniFile fresh("brand-new.ini");
    ASSERT_TRUE(fresh.writeInteger("S", "k", 1));
    EXPECT_TRUE(fs::exists(tmp.windows() / "brand-new.ini"));
}

// Backslash paths resolve below the folder, with each component matched without case. A path that
// climbs out with .. reads nothing and refuses to write, so secret.ini keeps its content.
TEST(IniNames, StoredNamesBelowTheProgramFolder) {
    TempFolder tmp;
    tmp.writeFile("Ini/languages/de/Lang.ini", "[Translation]\r\n1=Datei\r\n");
    tmp.writeFile("secret.ini", "[S]\r\nk=planted\r\n");
    EXPECT_EQ(IniFile("Ini\\languages\\DE\\lang.ini").readString("Translation", "1"), "Datei");
    EXPECT_EQ(IniFile("Ini\\..\\secret.ini").readString("S", "k", "missing"), "missing");
    EXPECT_FALSE(IniFile("Ini\\..\\secret.ini").writeString("S", "k", "x"));
    EXPECT_EQ(TempFolder::read(tmp.path() / "secret.ini"), "[S]\r\nk=planted\r\n");
}

TEST(IniNames, PerProductFileForAnOutsideIdentifier) {
    TempFolder tmp;
    tmp.writeFile("Ini/Vel002.1.Vel_Standard_LibraryCfg.KX3.ini", "[Params]\r\nGain=4\r\n");
    tmp.writeFile("secret.ini", "[Params]\r\nGain=99\r\n");  // where Ini/../secret.ini points
    // Without a file from plainFileIn the lambda opens an empty path and gets the default -1. For
    // ../secret, -1 instead of 99 shows that secret.ini is not read.
    auto readGain = [](std::string_view identifier) {
        auto file = vel::plainFileIn(vel::iniFolder(), identifier, ".ini");
        return IniFile(file ? *file : fs::path()).readInteger("Params", "Gain", -1);
    };
    EXPECT_EQ(readGain("Vel002.1.Vel_Standard_LibraryCfg.KX3"), 4);
    EXPECT_EQ(readGain("../secret"), -1);
}

}  // namespace

namespace {

// Four readers loop while one writer sets v from 1 to 100. A read giving v outside 0 to 100, a
// wrong w, or a section without exactly two keys counts as bad, as reading a partly written file
// would.
TEST(IniConcurrency, ReadersSeeWholeWrites) {
    TempFolder tmp;
    fs::path p = tmp.writeFile("Ini/c.ini", "[S]\r\nv=0\r\nw=fixed\r\n");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            IniFile ini(p);
            while (!done) {
                int v = ini.readInteger("S", "v", -1);
                if (v < 0 || v > 100 || ini.readString("S", "w") != "fixed" || ini.readSection("S").size() != 2) ++bad;
            }
        });
    }
    IniFile writer(p);
    for (int i = 1; i <= 100; ++i) EXPECT_TRUE(writer.writeInteger("S", "v", i));
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(writer.readInteger("S", "v", -1), 100);
}

}  // namespace
