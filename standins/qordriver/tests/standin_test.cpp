// QorDriver.so: its exports, its forwarding to the process's box and the ears it takes from the
// registry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "qor/qor_api.h"
#include "vel/registry.h"
#include "vel/sim/kx2_box.h"
#include "vel/testing/temp_installation.h"

namespace {

using vel::sim::kLeftChannel;
using vel::sim::kRightChannel;
using vel::sim::Kx2Box;

// Runs nm on the library and keeps the names of defined dynamic symbols of type T or W. Each nm
// line reads "address type name", and a line that does not split into those three fields is
// skipped. The names are sorted so the result can be compared with calledNames as a whole vector.
std::vector<std::string> exportedFunctions(const char* path) {
    vel::testing::RunResult r = vel::testing::runProcess("/usr/bin/nm", {"-D", "--defined-only", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> names;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && (type == "T" || type == "W")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Stringizes each entry of QOR_CALLED_FUNCTIONS and sorts the names in the same order as
// exportedFunctions.
std::vector<std::string> calledNames() {
    std::vector<std::string> names;
#define QOR_NAME(name, params) names.push_back(#name);
    QOR_CALLED_FUNCTIONS(QOR_NAME)
#undef QOR_NAME
    std::sort(names.begin(), names.end());
    return names;
}

// Both builds are checked. The full library must export the 18 called names and nothing else, and
// each of them must also be among the 35 bound names. The partial build must export the same set
// without Qor_set_mic_response.
TEST(QorDriverStandIn, ExportsExactlyTheCalledFunctions) {
    const std::vector<std::string> called = calledNames();
    ASSERT_EQ(called.size(), 18u);
    EXPECT_EQ(exportedFunctions(QORDRIVER_PATH), called);
    for (const std::string& name : called)
        EXPECT_NE(std::find(kQorFunctionNames.begin(), kQorFunctionNames.end(), name), kQorFunctionNames.end()) << name;

    std::vector<std::string> partial = called;
    partial.erase(std::find(partial.begin(), partial.end(), "Qor_set_mic_response"));
    EXPECT_EQ(exportedFunctions(QORDRIVER_PARTIAL_PATH), partial);
}

class QorDriverLibrary : public ::testing::Test {
protected:
    // The box is reset before loading, so each test starts with no ears, no log and no
    // configuration. RTLD_NOW makes dlopen fail at once if a symbol cannot be resolved. Each dlsym
    // result is stored in the member of the same name.
    void SetUp() override {
        Kx2Box::instance().reset();
        handle = ::dlopen(QORDRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
#define QOR_BIND(name, params) name = reinterpret_cast<name##_fn>(::dlsym(handle, #name));
        QOR_CALLED_FUNCTIONS(QOR_BIND)
#undef QOR_BIND
    }
    // The box is reset again so the next test does not inherit this one's instruments or log. The
    // handle is null when dlopen failed in SetUp.
    void TearDown() override {
        Kx2Box::instance().reset();
        if (handle) ::dlclose(handle);
    }

    // Writes the value that Qor_initialize reads when no test has configured the box. A failed
    // ASSERT here returns from this helper only.
    void setInstruments(DWORD mask) {
        vel::RegKey key;
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, "Software\\Vel\\QorDriver", key), ERROR_SUCCESS);
        ASSERT_EQ(key.setDword("Instruments", mask), ERROR_SUCCESS);
    }

    // Gives each test its own registry, so a value written by setInstruments does not carry over
    // to the next test.
    vel::testing::TempInstallation installation;  // the registry
    void* handle = nullptr;
// These members hide the global functions of the same names, so test bodies call through the
// pointers taken from the loaded library.
#define QOR_MEMBER(name, params) name##_fn name = nullptr;
    QOR_CALLED_FUNCTIONS(QOR_MEMBER)
#undef QOR_MEMBER
};

// With no registry value the mask read is 0, so Qor_detect on either channel returns
// QOR_ERR_NO_INSTRUMENT (3).
TEST_F(QorDriverLibrary, WithoutTheRegistryValueNoInstrumentAnswers) {
    ASSERT_EQ(Qor_initialize(), QOR_OK);
    int16_t id = 0;
    for (int channel : {kLeftChannel, kRightChannel}) {
        ASSERT_EQ(Qor_set_RL_channel(channel), QOR_OK);
        EXPECT_EQ(Qor_detect(&id), QOR_ERR_NO_INSTRUMENT);
    }
}

// Bit 0 of the mask is the right ear and bit 1 is the left. For example, mask 2 makes only the
// left channel detect, with the factory platform id, and mask 0 leaves neither. Each row sets the
// value and then calls Qor_initialize again.
TEST_F(QorDriverLibrary, InitializeTakesTheEarsOfTheRegistryValue) {
    const struct {
        DWORD mask;
        bool right, left;
    } rows[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask);
        setInstruments(row.mask);
        ASSERT_EQ(Qor_initialize(), QOR_OK);
        for (auto [channel, present] : {std::pair{kRightChannel, row.right}, std::pair{kLeftChannel, row.left}}) {
            ASSERT_EQ(Qor_set_RL_channel(channel), QOR_OK);
            int16_t id = 0;
            EXPECT_EQ(Qor_detect(&id), present ? QOR_OK : QOR_ERR_NO_INSTRUMENT) << "channel " << channel;
            if (present) {
                EXPECT_EQ(id, Kx2Box::kFactoryPlatformId);
            }
        }
    }
}

// The registry says both ears (3), but putIn configures the box first, so Qor_initialize skips the
// registry. Only the left channel answers.
TEST_F(QorDriverLibrary, ATestsConfigurationWins) {
    setInstruments(3);
    Kx2Box::instance().putIn(kLeftChannel);
    ASSERT_EQ(Qor_initialize(), QOR_OK);
    ASSERT_EQ(Qor_set_RL_channel(kRightChannel), QOR_OK);
    EXPECT_EQ(Qor_connected(), QOR_ERR_NO_INSTRUMENT);
    ASSERT_EQ(Qor_set_RL_channel(kLeftChannel), QOR_OK);
    EXPECT_EQ(Qor_connected(), QOR_OK);
}

// Each of the 18 functions is called once in a working order, so a log of 18 entries shows that
// every call reached the box. The reserved1 value 0x20000 needs 32 bits, so reading it back checks
// that the 4-byte width survives the round trip. Only point 0 of the curve is set to -52, and the
// other points are zero.
TEST_F(QorDriverLibrary, EveryFunctionReachesTheBox) {
    Kx2Box& box = Kx2Box::instance();
    box.putIn(kRightChannel);
    box.startLog();
    TQorParams params{};
    qor::set(params, qor::ParamField::matrix_gain, 0, 12);
    TQorConfig config{};
    qor::set(config, qor::ConfigField::reserved1, 0x20000);
    const float curve[QOR_CURVE_POINTS] = {-52.0f};
    int16_t id = 0, program = -1;
    EXPECT_EQ(Qor_set_interface_type(2), QOR_OK);
    EXPECT_EQ(Qor_initialize(), QOR_OK);
    EXPECT_EQ(Qor_set_RL_channel(1), QOR_OK);
    EXPECT_EQ(Qor_detect(&id), QOR_OK);
    EXPECT_EQ(Qor_set_platform_id(id), QOR_OK);
    EXPECT_EQ(Qor_set_mic_response(curve), QOR_OK);
    EXPECT_EQ(Qor_connected(), QOR_OK);
    EXPECT_EQ(Qor_set_params(1, &params), QOR_OK);
    EXPECT_EQ(Qor_set_config(1, &config), QOR_OK);
    EXPECT_EQ(Qor_load(-2), QOR_OK);
    EXPECT_EQ(Qor_lock(), QOR_OK);
    EXPECT_EQ(Qor_audio_on(), QOR_OK);
    EXPECT_EQ(Qor_set_active_program(1), QOR_OK);
    EXPECT_EQ(Qor_get_active_program(&program), QOR_OK);
    EXPECT_EQ(Qor_read(-1), QOR_OK);
    TQorParams readParams{};
    TQorConfig readConfig{};
    EXPECT_EQ(Qor_get_params(1, &readParams), QOR_OK);
    EXPECT_EQ(Qor_get_config(1, &readConfig), QOR_OK);
    EXPECT_EQ(Qor_close(), QOR_OK);

    EXPECT_EQ(box.log().size(), 18u);
    EXPECT_EQ(box.interfaceType(), 2);
    EXPECT_FALSE(box.isOpen());
    EXPECT_EQ(program, 1);
    EXPECT_TRUE(readParams == params);
    EXPECT_EQ(qor::get(readConfig, qor::ConfigField::reserved1), 0x20000);
    EXPECT_TRUE(box.instrument(kRightChannel).storedParams == params);
    EXPECT_EQ(box.kept(kRightChannel).micResponse[0], -52.0f);
}

}  // namespace
