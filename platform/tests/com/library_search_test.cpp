// Libraries found by name: program folder, then system folder, case-insensitively, nowhere else.
#include <unistd.h>

#include "com_fixture.h"

namespace {

namespace fs = std::filesystem;
using vel::comtest::isLoaded;

class LibrarySearch : public vel::comtest::ComTest {
protected:
    // Each test gets its own program folder and Windows folder (with a system subfolder) under the
    // fixture's dir_. VEL_PROGRAM_DIR and VEL_WINDOWS_DIR point the library search at them.
    void SetUp() override {
        ComTest::SetUp();
        program_ = dir_ / "program";
        windows_ = dir_ / "windows";
        fs::create_directories(program_);
        fs::create_directories(windows_ / "system");
        ::setenv("VEL_PROGRAM_DIR", program_.c_str(), 1);
        ::setenv("VEL_WINDOWS_DIR", windows_.c_str(), 1);
    }
    // The variables are removed, including LD_LIBRARY_PATH set by one test, so later tests do not
    // inherit these folders.
    void TearDown() override {
        ::unsetenv("VEL_PROGRAM_DIR");
        ::unsetenv("VEL_WINDOWS_DIR");
        ::unsetenv("LD_LIBRARY_PATH");
        ComTest::TearDown();
    }
    // Copies the real test module under the given name so a load would succeed. The default mode
    // 0755 leaves the file unwritable by group and others.
    fs::path put(const fs::path& folder, const std::string& name, fs::perms mode = fs::perms(0755)) {
        fs::create_directories(folder);
        const fs::path file = folder / name;
        fs::copy_file(COMTEST_MODULE, file, fs::copy_options::overwrite_existing);
        fs::permissions(file, mode);
        return file;
    }
    fs::path program_, windows_;
};

TEST_F(LibrarySearch, ProgramFolderFirstThenSystemFolderAnyCase) {
    const fs::path inSystem = put(windows_ / "system", "hip32225.SO");
    // The names differ in case and in the .dll suffix, and one has no suffix; all of them resolve
    // to the .so in the system folder.
    for (const char* name : {"HIP32225.DLL", "hip32225.dll", "HIP32225", "Hip32225.Dll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vel::findLibrary(name), inSystem);
    }
    const fs::path inProgram = put(program_, "Hip32225.so");
    // Once the program folder holds a match, it wins over the system folder.
    EXPECT_EQ(vel::findLibrary("HIP32225.DLL"), inProgram);

    void* handle = nullptr;
    ASSERT_EQ(vel::loadLibraryByName("HIP32225.DLL", &handle), S_OK);
    EXPECT_NE(handle, nullptr);
    EXPECT_TRUE(isLoaded(inProgram));
    // Only the program-folder copy gets mapped.
    EXPECT_FALSE(isLoaded(inSystem));
}

TEST_F(LibrarySearch, NothingOutsideTheTwoFolders) {
    // The library lies in the current folder, on LD_LIBRARY_PATH and in the Windows folder itself.
    const fs::path elsewhere = put(dir_ / "elsewhere", "mcard32.so");
    put(windows_, "mcard32.so");
    // The current folder, LD_LIBRARY_PATH and the top of the Windows folder all hold a copy, yet
    // none of them is searched.
    ASSERT_EQ(::chdir((dir_ / "elsewhere").c_str()), 0);
    ::setenv("LD_LIBRARY_PATH", (dir_ / "elsewhere").c_str(), 1);

    EXPECT_EQ(vel::findLibrary("MCard32.dll"), std::nullopt);
    void* handle = reinterpret_cast<void*>(1);
    std::string reason;
    EXPECT_EQ(vel::loadLibraryByName("MCard32.dll", &handle, &reason), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(handle, nullptr);
    // The reason names the .so file name and both folders that were searched.
    EXPECT_EQ(reason, "MCard32.so is in neither " + program_.string() + " nor " + (windows_ / "system").string());
    EXPECT_FALSE(isLoaded(elsewhere));
}

TEST_F(LibrarySearch, NamesThatAreNotPlainAreNeverLookedFor) {
    put(program_, "lib.so");
    put(dir_, "outside.so");
    // Empty names, parent references, either kind of separator and absolute paths are refused
    // before any search, even though lib.so exists in the program folder.
    for (const char* name : {"", "../outside", "sub/lib", "..", "lib\\x", "/abs/lib"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vel::findLibrary(name), std::nullopt);
        void* handle = nullptr;
        std::string reason;
        EXPECT_EQ(vel::loadLibraryByName(name, &handle, &reason), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
        EXPECT_NE(reason.find("is not a plain file name"), std::string::npos) << reason;
    }
}

TEST_F(LibrarySearch, AnUnsafeFileIsFoundButNotLoaded) {
    // Mode 0775 makes the file group-writable. It is still found first, but the load is refused
    // with E_ACCESSDENIED and does not fall back to the system-folder copy.
    const fs::path unsafe = put(program_, "HIP32225.so", fs::perms(0775));
    const fs::path safe = put(windows_ / "system", "HIP32225.so");
    EXPECT_EQ(vel::findLibrary("HIP32225.DLL"), unsafe);
    void* handle = nullptr;
    std::string reason;
    EXPECT_EQ(vel::loadLibraryByName("HIP32225.DLL", &handle, &reason), E_ACCESSDENIED);
    EXPECT_EQ(reason, "the file is writable by group or others");
    EXPECT_FALSE(isLoaded(unsafe));
    EXPECT_FALSE(isLoaded(safe));
}

}  // namespace
