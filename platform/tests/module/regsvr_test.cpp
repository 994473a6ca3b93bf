// vel-regsvr as a program: exit codes, its lines, refusals.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testserver.h"
#include "vel/registry.h"
#include "vel/testing/temp_installation.h"

namespace {

using vel::testing::RunResult;

// Used to look for the expected fragments anywhere in the program's combined output.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each malformed command line, including an empty one and an option without its module or value,
// must exit with 2 and print the usage. Only --help prints the usage with exit code 0.
TEST(Regsvr, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-u"},
        {"--registry"},
        {"--registry="},
        {"-x", "module.so"},
        {"--frobnicate", "module.so"},
    };
    for (const auto& args : cases) {
        RunResult r = vel::testing::runProcess(vel::testing::regsvrPath(), args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_TRUE(contains(r.output, "usage: vel-regsvr")) << r.output;
    }
    RunResult help = vel::testing::runProcess(vel::testing::regsvrPath(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.output, "usage: vel-regsvr"));
}

TEST(Regsvr, AThrowingRegistrationIsReportedAndTheOthersStillRun) {
    vel::testing::TempInstallation inst;
    auto server = inst.copyModule(VEL_TESTSERVER_PATH);
    // The extra environment entry makes the test server's registerServer throw SELFREG_E_CLASS.
    // regsvr prints it as 0x80040201 together with the error's description, and nothing of the
    // class reaches the hive.
    RunResult r = inst.runRegsvr({server.string()}, {std::string(veltest::kFailRegistrationVariable) + "=1"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "DllRegisterServer failed: 0x80040201")) << r.output;
    EXPECT_TRUE(contains(r.output, "registration refused on request")) << r.output;
    EXPECT_FALSE(contains(inst.hklmText(), vel::guidToString(veltest::CLSID_TestApartment)));

    // One line per module: the missing one fails, the good one is registered, exit 1.
    r = inst.runRegsvr({(inst.path() / "modules/missing.so").string(), server.string()});
    // Modules are handled in order and a failure does not stop the rest. The missing file reports
    // 0x8007007E, the server after it is still registered under its canonical path, and the exit
    // code is 1.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "missing.so: locating the module failed: 0x8007007E")) << r.output;
    EXPECT_TRUE(contains(r.output, "registered " + std::filesystem::canonical(server).string())) << r.output;
    EXPECT_TRUE(contains(inst.hklmText(), vel::guidToString(veltest::CLSID_TestApartment)));

    // Silent: nothing on success.
    r = inst.runRegsvr({"-s", "-u", server.string()});
    // -s suppresses all output on success, and -u unregisters, so the exit code is 0.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

// Mode 0775 makes the copy group-writable, so regsvr refuses it with 0x80070005 before loading it,
// and the hive stays empty.
TEST(Regsvr, RefusesUnsafeModulesWithoutLoadingThem) {
    vel::testing::TempInstallation inst;
    auto server = inst.copyModule(VEL_TESTSERVER_PATH);
    ASSERT_EQ(::chmod(server.c_str(), 0775), 0);
    RunResult r = inst.runRegsvr({server.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "checking the module failed: 0x80070005")) << r.output;
    EXPECT_TRUE(contains(r.output, "writable by group or others")) << r.output;
    EXPECT_EQ(inst.hklmText(), "");

    // Not a module at all: loading fails cleanly.
    auto junk = inst.writeFile("modules/junk.so", "not an ELF file", true);
    // A file that is not an ELF object fails at load time with 0x8007007E, the same code a missing
    // module gives.
    r = inst.runRegsvr({junk.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "loading the module failed: 0x8007007E")) << r.output;
}

// The path given is a symlink. InprocServer32 must hold the canonical path of the target, and the
// hive must not mention the link's name.
TEST(Regsvr, RegistersTheRealPathBehindALink) {
    vel::testing::TempInstallation inst;
    auto server = inst.copyModule(VEL_TESTSERVER_PATH);
    const auto link = inst.path() / "alias.so";
    std::filesystem::create_symlink(server, link);
    RunResult r = inst.runRegsvr({link.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    vel::RegKey key;
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR,
                                "CLSID\\" + vel::guidToString(veltest::CLSID_TestApartment) + "\\InprocServer32", key),
              ERROR_SUCCESS);
    std::string registered;
    ASSERT_EQ(key.getString("", registered), ERROR_SUCCESS);
    EXPECT_EQ(registered, std::filesystem::canonical(server).string());
    EXPECT_FALSE(contains(inst.hklmText(), "alias.so"));
}

TEST(Regsvr, RegistryOptionChoosesTheHives) {
    vel::testing::TempInstallation inst;
    auto server = inst.copyModule(VEL_TESTSERVER_PATH);
    // The directory from --registry is used although VEL_REGISTRY_DIR points elsewhere, so
    // HKLM.reg appears only under the option's directory.
    const auto other = inst.path() / "other-registry";
    std::filesystem::create_directory(other);
    // The option wins over the environment.
    RunResult r = vel::testing::runProcess(vel::testing::regsvrPath(), {"--registry=" + other.string(), server.string()},
                                           {"VEL_REGISTRY_DIR=" + inst.registryDir().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(other / "HKLM.reg"));
    EXPECT_FALSE(std::filesystem::exists(inst.registryDir() / "HKLM.reg"));
}

// For its lifetime TempInstallation points VEL_PROGRAM_DIR and VEL_REGISTRY_DIR at its own
// directories, and afterwards it restores both, unsetting one that was unset before. It also
// removes its tree when destroyed.
TEST(TempInstallation, SetsAndRestoresTheEnvironmentAndCleansUp) {
    ::setenv("VEL_PROGRAM_DIR", "/before", 1);
    ::unsetenv("VEL_REGISTRY_DIR");
    std::filesystem::path root;
    {
        vel::testing::TempInstallation inst;
        root = inst.path();
        EXPECT_EQ(std::string(::getenv("VEL_PROGRAM_DIR")), inst.path().string());
        EXPECT_EQ(std::string(::getenv("VEL_REGISTRY_DIR")), inst.registryDir().string());
        // writeFile creates missing parent directories with mode 0755 and the file with mode 0644,
        // and it rejects an absolute path with std::invalid_argument.
        auto file = inst.writeFile("Ini/deep/settings.ini", "[a]\nb=1\n");
        EXPECT_EQ(file, inst.path() / "Ini/deep/settings.ini");
        struct stat st {};
        ASSERT_EQ(::stat((inst.path() / "Ini/deep").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_THROW(inst.writeFile("/etc/passwd", "x"), std::invalid_argument);
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(std::string(::getenv("VEL_PROGRAM_DIR")), "/before");
    EXPECT_EQ(::getenv("VEL_REGISTRY_DIR"), nullptr);
    ::unsetenv("VEL_PROGRAM_DIR");
}

}  // namespace
