// The HI-PRO driver table of the chip link library: placeholders until the driver is bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "brlink/errors.h"
#include "brlink/hipro_library.h"
#include "brlink/interfaces.h"

namespace {

// Checks the HI-PRO function table in its unbound state. HiProPlaceholders fills every entry
// listed by HIP32225_FUNCTIONS; the placeholders that are called return 0, and GetLastHiProError
// reports 205. The second test points VEL_PROGRAM_DIR and VEL_WINDOWS_DIR at an empty temporary
// folder with an empty system subfolder, so Load finds no driver. Load then returns
// kErrHiProMissing and leaves the process-wide library unloaded with its placeholders. The
// variables and the folder are removed at the end.
TEST(HiProLibrary, PlaceholdersFailAndReport205) {
    const Hip32225Table t = brlink::HiProPlaceholders();
#define EXPECT_BOUND(name, params) EXPECT_NE(t.name, nullptr) << #name;
    HIP32225_FUNCTIONS(EXPECT_BOUND)
#undef EXPECT_BOUND
    EXPECT_EQ(t.GetLastHiProError(), 205);
    EXPECT_EQ(t.Login(1), 0);
    EXPECT_EQ(t.Logout(), 0);
    EXPECT_EQ(t.SetOutputVoltage(186), 0);
    char text[HIP_SYSTEM_ID_TEXT_SIZE] = {};
    EXPECT_EQ(t.GetSystemID(text, text, text, text, text), 0);
    HipBitStream r = HipBitStreamOf(nullptr, 0);
    EXPECT_EQ(t.GetInputData(&r), 0);
    EXPECT_EQ(t.StartDataOutputAndInput(0, 19, 1), 0);
}

TEST(HiProLibrary, WithoutTheDriverTheTableKeepsItsPlaceholders) {
    // An empty program and system folder.
    std::string folder = (std::filesystem::temp_directory_path() / "brlink-no-hipro-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path empty = folder;
    std::filesystem::create_directories(empty / "system");
    ::setenv("VEL_PROGRAM_DIR", empty.c_str(), 1);
    ::setenv("VEL_WINDOWS_DIR", empty.c_str(), 1);
    brlink::HiProLibrary& library = brlink::ProcessHiProLibrary();
    EXPECT_EQ(library.Load(brlink::HiProInterface::kFunctions, 31), brlink::kErrHiProMissing);
    EXPECT_FALSE(library.Loaded());
    EXPECT_EQ(library.Functions().GetLastHiProError(), 205);
    ::unsetenv("VEL_PROGRAM_DIR");
    ::unsetenv("VEL_WINDOWS_DIR");
    std::filesystem::remove_all(empty);
}

}  // namespace
