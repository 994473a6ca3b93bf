// mcard32.so: the Microcard driver's functions, each forwarded to the simulated card the process
// has installed (vel::sim::Microcard::current()). The library keeps no state of its own.
#include <type_traits>

#include "mcard32/mcard32.h"
#include "vel/sim/microcard.h"

#define MCARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// No exception leaves the library: a failure inside the card is a card that does not answer.
template <class F>
int32_t forward(F&& f) noexcept {
    try {
        return f(vel::sim::Microcard::current());
    } catch (...) {
        return MCARD_ERR_CARD_RESPONSE;
    }
}

}  // namespace

#define MCARD_FORWARD(name, ...) \
    return forward([&](vel::sim::Microcard& card) { return card.microcard##name(__VA_ARGS__); })

MCARD_EXPORT int32_t microcardClose(void) { MCARD_FORWARD(Close); }
#ifndef MCARD32_WITHOUT_MICROCARDDSDSETID
MCARD_EXPORT int32_t microcardDSDSetID(int32_t id) { MCARD_FORWARD(DSDSetID, id); }
#endif
MCARD_EXPORT int32_t microcardGetComPort(int16_t* port) { MCARD_FORWARD(GetComPort, port); }
MCARD_EXPORT int32_t microcardGetParamsEx(int32_t block, uint8_t* params) { MCARD_FORWARD(GetParamsEx, block, params); }
MCARD_EXPORT int32_t microcardGetStatus(McardStatus* status) { MCARD_FORWARD(GetStatus, status); }
MCARD_EXPORT int32_t microcardGetTiming(uint16_t* timing) { MCARD_FORWARD(GetTiming, timing); }
MCARD_EXPORT int32_t microcardGetVersion(char* text) { MCARD_FORWARD(GetVersion, text); }
MCARD_EXPORT int32_t microcardInit(void) { MCARD_FORWARD(Init); }
MCARD_EXPORT int32_t microcardReadWriteRaw(int32_t count, const uint8_t* entries, uint8_t* reply, int32_t burn) {
    MCARD_FORWARD(ReadWriteRaw, count, entries, reply, burn);
}
MCARD_EXPORT int32_t microcardSearchComPort(int16_t* port, int16_t highest) {
    MCARD_FORWARD(SearchComPort, port, highest);
}
MCARD_EXPORT int32_t microcardSetComPort(int16_t port, int16_t save) { MCARD_FORWARD(SetComPort, port, save); }
MCARD_EXPORT int32_t microcardSetParamsEx(int32_t block, const uint8_t* params) {
    MCARD_FORWARD(SetParamsEx, block, params);
}
MCARD_EXPORT int32_t microcardSetSide(int16_t side, int16_t flags) { MCARD_FORWARD(SetSide, side, flags); }
MCARD_EXPORT int32_t microcardVireoAsyncEnable(int16_t on) { MCARD_FORWARD(VireoAsyncEnable, on); }
MCARD_EXPORT int32_t microcardVireoGetByte(uint8_t* value) { MCARD_FORWARD(VireoGetByte, value); }
MCARD_EXPORT int32_t microcardVireoInit(void) { MCARD_FORWARD(VireoInit); }
MCARD_EXPORT int32_t microcardVireoPurgeInput(void) { MCARD_FORWARD(VireoPurgeInput); }
#ifndef MCARD32_WITHOUT_MICROCARDVIREOSENDBYTES
MCARD_EXPORT int32_t microcardVireoSendBytes(const uint8_t* bytes, int16_t count) {
    MCARD_FORWARD(VireoSendBytes, bytes, count);
}
#endif
MCARD_EXPORT int32_t microcardVireoSendByte(uint8_t value) { MCARD_FORWARD(VireoSendByte, value); }

// Every function has the type of the interface.
#define MCARD_CHECK_TYPE(name, params) static_assert(std::is_same_v<decltype(&::microcard##name), Mcard##name##Fn>);
#ifdef MCARD32_WITHOUT_MICROCARDDSDSETID
int32_t microcardDSDSetID(int32_t id);  // declared only for the check; this build does not export it
#endif
#ifdef MCARD32_WITHOUT_MICROCARDVIREOSENDBYTES
int32_t microcardVireoSendBytes(const uint8_t* bytes, int16_t count);  // declared only for the check
#endif
MCARD32_FUNCTIONS(MCARD_CHECK_TYPE)
