// QorDriver.so: the KX2 driver library's functions, each forwarded to the process's simulated
// box (vel::sim::Kx2Box). At Qor_initialize the box takes its ears from the registry value
// HKLM\Software\Vel\QorDriver\Instruments (bit 0 right, bit 1 left; none when absent) unless a
// test has configured it.
#include <type_traits>

#include "qor/qor_api.h"
#include "vel/registry.h"
#include "vel/sim/kx2_box.h"

#define QOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kSettingsKey = "Software\\Vel\\QorDriver";

uint32_t configuredInstruments() {
    vel::RegKey key;
    DWORD mask = 0;
    if (vel::RegKey::open(vel::RegRoot::HKLM, kSettingsKey, key) == ERROR_SUCCESS &&
        key.getDword("Instruments", mask) == ERROR_SUCCESS)
        return mask;
    return 0;
}

// No exception leaves the library: a failure inside is a refused call.
template <class F>
int16_t forward(F&& f) noexcept {
    try {
        return f(vel::sim::Kx2Box::instance());
    } catch (...) {
        return QOR_ERR_ARGUMENT;
    }
}

}  // namespace

#define QOR_FORWARD(name, ...) return forward([&](vel::sim::Kx2Box& box) { return box.name(__VA_ARGS__); })

QOR_EXPORT int16_t Qor_initialize(void) {
    return forward([](vel::sim::Kx2Box& box) {
        if (!box.configured()) box.useInstruments(configuredInstruments());
        return box.Qor_initialize();
    });
}
QOR_EXPORT int16_t Qor_close(void) { QOR_FORWARD(Qor_close); }
QOR_EXPORT int16_t Qor_detect(int16_t* platformId) { QOR_FORWARD(Qor_detect, platformId); }
QOR_EXPORT int16_t Qor_read(int32_t program) { QOR_FORWARD(Qor_read, program); }
QOR_EXPORT int16_t Qor_connected(void) { QOR_FORWARD(Qor_connected); }
QOR_EXPORT int16_t Qor_load(int32_t mode) { QOR_FORWARD(Qor_load, mode); }
QOR_EXPORT int16_t Qor_lock(void) { QOR_FORWARD(Qor_lock); }
QOR_EXPORT int16_t Qor_audio_on(void) { QOR_FORWARD(Qor_audio_on); }
QOR_EXPORT int16_t Qor_get_params(int32_t one, TQorParams* block) { QOR_FORWARD(Qor_get_params, one, block); }
QOR_EXPORT int16_t Qor_set_params(int32_t one, const TQorParams* block) { QOR_FORWARD(Qor_set_params, one, block); }
QOR_EXPORT int16_t Qor_get_config(int32_t one, TQorConfig* block) { QOR_FORWARD(Qor_get_config, one, block); }
QOR_EXPORT int16_t Qor_set_config(int32_t one, const TQorConfig* block) { QOR_FORWARD(Qor_set_config, one, block); }
QOR_EXPORT int16_t Qor_get_active_program(int16_t* program) { QOR_FORWARD(Qor_get_active_program, program); }
QOR_EXPORT int16_t Qor_set_active_program(int16_t program) { QOR_FORWARD(Qor_set_active_program, program); }
QOR_EXPORT int16_t Qor_set_RL_channel(int32_t channel) { QOR_FORWARD(Qor_set_RL_channel, channel); }
QOR_EXPORT int16_t Qor_set_interface_type(int32_t type) { QOR_FORWARD(Qor_set_interface_type, type); }
#ifndef QORDRIVER_WITHOUT_QOR_SET_MIC_RESPONSE
QOR_EXPORT int16_t Qor_set_mic_response(const float* curve) { QOR_FORWARD(Qor_set_mic_response, curve); }
#endif
QOR_EXPORT int16_t Qor_set_platform_id(int16_t platformId) { QOR_FORWARD(Qor_set_platform_id, platformId); }

// Every function has the type of the interface.
#define QOR_CHECK_TYPE(name, params) static_assert(std::is_same_v<decltype(&::name), name##_fn>);
#ifdef QORDRIVER_WITHOUT_QOR_SET_MIC_RESPONSE
int16_t Qor_set_mic_response(const float* curve);  // declared only for the check; this build does not export it
#endif
QOR_CALLED_FUNCTIONS(QOR_CHECK_TYPE)
