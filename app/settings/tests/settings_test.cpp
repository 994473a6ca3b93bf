// Vel.INI and the per-user registry settings in a temporary installation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vel/ini.h"
#include "vel/registry.h"
#include "vel/settings/program_ini.h"
#include "vel/settings/vel_registry.h"
#include "vel/testing/temp_installation.h"
#include "user_config.h"

namespace fs = std::filesystem;
using namespace vel::settings;
using vel::settings::testing::UserConfig;

namespace {

// Reads the whole file as bytes, to compare content before and after writes.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a folder unwritable, also for a process with CAP_DAC_OVERRIDE (immutable flag).
class ReadOnlyFolder {
public:
    // chmod alone does not stop a process that bypasses permission checks, so the immutable flag
    // is tried when the probe still succeeds.
    explicit ReadOnlyFolder(fs::path dir) : dir_(std::move(dir)) {
        ::chmod(dir_.c_str(), 0555);
        if (writable()) immutable_ = setImmutable(true);
    }
    // The flag is cleared only if it was set here, and the mode goes back to 0755 either way.
    ~ReadOnlyFolder() {
        if (immutable_) setImmutable(false);
        ::chmod(dir_.c_str(), 0755);
    }
    // Probes by creating a file that must not exist yet, then removes it again.
    bool writable() const {
        fs::path probe = dir_ / ".probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }

private:
    // Reads the current inode flags and sets or clears only the immutable bit; returns false if
    // either ioctl fails.
    bool setImmutable(bool on) {
        int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    fs::path dir_;
    bool immutable_ = false;
};

// Three Main keys and three display-list entries, with CR LF line ends.
const char* kVelIni =
    "[Main]\r\n"
    "lang_path=de\r\n"
    "LangFile=languages\\de\\Lang.ini\r\n"
    "PrivateLableFilename=logo.bmp\r\n"
    "[DeviceDisplayList]\r\n"
    "Vel_KX5=KX5 behind the ear\r\n"
    "Vel_Alpha=Alpha\r\n"
    "Vel_KX3=KX3\r\n";

}  // namespace

TEST(ProgramIni, MissingFileGivesDefaults) {
    UserConfig user;
    // The per-user config directory is the one user.dir() names, and the program folder is
    // inst.path().
    vel::testing::TempInstallation inst;
    // Without a Vel.INI the readers return empty results and do not create the file.
    EXPECT_TRUE(GetDeviceDisplayList().empty());
    EXPECT_TRUE(GetMainSettings().empty());
    EXPECT_EQ(GetMainSetting("lang_path"), "");
    EXPECT_FALSE(fs::exists(inst.path() / "Vel.INI"));
}

TEST(ProgramIni, PresentFileInFileOrder) {
    UserConfig user;
    vel::testing::TempInstallation inst;
    inst.writeFile("vel.ini", kVelIni);  // found whatever its case
    EXPECT_EQ(GetDeviceDisplayList(),
              (std::vector<std::string>{"Vel_KX5=KX5 behind the ear", "Vel_Alpha=Alpha", "Vel_KX3=KX3"}));
    EXPECT_EQ(GetMainSettings().size(), 3u);
    // Key names are matched without regard to case, and a missing key reads as an empty string.
    EXPECT_EQ(GetMainSetting("LANGFILE"), "languages\\de\\Lang.ini");
    EXPECT_EQ(GetMainSetting("SoftwareGuide"), "");
}

TEST(ProgramIni, SetLanguagePathCreatesTheFileWithBothKeys) {
    UserConfig user;
    vel::testing::TempInstallation inst;
    // With a writable program folder and no per-user copy, the file is created in the program
    // folder and no per-user copy appears.
    ASSERT_TRUE(SetLanguagePath("fr"));
    vel::IniFile ini(inst.path() / "Vel.INI");
    ASSERT_TRUE(ini.exists());
    EXPECT_EQ(ini.readString("Main", "lang_path"), "fr");
    EXPECT_EQ(ini.readString("Main", "LangFile"), "languages\\fr\\Lang.ini");
    EXPECT_FALSE(fs::exists(userProgramIniPath()));
}

TEST(ProgramIni, ReadOnlyFolderLeadsToThePerUserCopy) {
    UserConfig user;
    vel::testing::TempInstallation inst;
    inst.writeFile("Vel.INI", kVelIni);
    std::string installed = readFile(inst.path() / "Vel.INI");
    {
        ReadOnlyFolder ro(inst.path());
        // GTEST_SKIP returns from the test, so the ReadOnlyFolder destructor still restores the
        // folder.
        if (ro.writable()) GTEST_SKIP() << "cannot make a folder read-only here";
        ASSERT_TRUE(SetLanguagePath("it"));
        // The failed write to the program folder left a per-user copy, which programIniPath now
        // prefers.
        EXPECT_EQ(programIniPath(), user.dir() / "VelFit2" / "Vel.INI");
        EXPECT_EQ(GetMainSetting("lang_path"), "it");
        EXPECT_EQ(GetMainSetting("LangFile"), "languages\\it\\Lang.ini");
        // the copy keeps everything else
        EXPECT_EQ(GetMainSetting("PrivateLableFilename"), "logo.bmp");
        EXPECT_EQ(GetDeviceDisplayList().size(), 3u);
        // later writes go to the copy too, even once the folder is writable again
    }
    ASSERT_TRUE(SetLanguagePath("es"));
    EXPECT_EQ(GetMainSetting("lang_path"), "es");
    // The installed file is byte for byte as it was before the writes.
    EXPECT_EQ(readFile(inst.path() / "Vel.INI"), installed);
}

TEST(VelRegistry, ProgrammerType) {
    vel::testing::TempInstallation inst;
    EXPECT_EQ(GetProgrammerType(), 0);  // missing
    struct Case {
        const char* stored;
        int32_t type;
    };
    // Only the exact spellings give types 1 and 2; other case, an empty string or an unknown name
    // read as 0.
    const Case cases[] = {{"HIPro", 0}, {"Microcard", 1}, {"ORV_USB", 2}, {"hipro", 0}, {"microcard", 0}, {"", 0}, {"USB", 0}};
    for (const auto& c : cases) {
        vel::RegKey key;
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKCU, kVelFitKey, key), ERROR_SUCCESS);
        key.setString("Programmer", c.stored);
        EXPECT_EQ(GetProgrammerType(), c.type) << c.stored;
    }
    // Types outside 0 to 2 are written as an empty string.
    const std::pair<int32_t, const char*> writes[] = {{0, "HIPro"}, {1, "Microcard"}, {2, "ORV_USB"}, {3, ""}, {-1, ""}};
    for (const auto& [type, text] : writes) {
        SetProgrammerType(type);
        vel::RegKey key;
        ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCU, kVelFitKey, key), ERROR_SUCCESS);
        std::string value;
        ASSERT_EQ(key.getString("Programmer", value), ERROR_SUCCESS);
        EXPECT_EQ(value, text) << type;
    }
}

TEST(VelRegistry, WriteMode) {
    vel::testing::TempInstallation inst;
    EXPECT_TRUE(GetWriteMode());  // missing: the key is created, the value stays missing
    vel::RegKey key;
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCU, kVelFitKey, key), ERROR_SUCCESS);
    EXPECT_FALSE(key.valueExists("WriteMode"));
    key.setDword("WriteMode", 0);
    EXPECT_FALSE(GetWriteMode());
    key.setDword("WriteMode", 7);
    EXPECT_TRUE(GetWriteMode());
    key.setString("WriteMode", "0");  // unreadable as a DWORD
    EXPECT_TRUE(GetWriteMode());
    // SetWriteMode stores 0 as a DWORD, replacing the string value.
    SetWriteMode(false);
    DWORD v = 1;
    EXPECT_EQ(key.getDword("WriteMode", v), ERROR_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(GetWriteMode());

    // a hive that cannot be created: false, and writes are swallowed
    fs::path blocker = inst.path() / "not-a-folder";
    // VEL_REGISTRY_DIR is pointed below a plain file, so the key cannot be created; the old value
    // is set back at the end.
    std::ofstream(blocker) << "x";
    const char* old = std::getenv("VEL_REGISTRY_DIR");
    std::string saved = old ? old : "";
    setenv("VEL_REGISTRY_DIR", (blocker / "registry").c_str(), 1);
    EXPECT_FALSE(TVelRegistry().ok());
    EXPECT_FALSE(GetWriteMode());
    EXPECT_EQ(GetProgrammerType(), 0);
    // These writes must return without effect or error.
    SetWriteMode(true);
    SetProgrammerType(1);
    setenv("VEL_REGISTRY_DIR", saved.c_str(), 1);
}
