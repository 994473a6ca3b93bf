/* HIP32225: the HI-PRO interface driver as this system calls it. Plain C functions, every one
 * returning an int that is non-zero on success (AnyLoggedIn and LoggedIn answer a yes or no).
 * After a failure GetLastHiProError gives the driver's code and GetErrorString its text.
 *
 * Callers bind the functions by name from the loaded library into a Hip32225Table:
 *
 *     Hip32225Table t = {};
 *     t.Login = (HipLoginFn)dlsym(handle, "Login");
 *
 * Text buffers are caller-owned with the sizes below (terminating NUL included); the driver never
 * writes more, and callers terminate each buffer at its last byte themselves. */
#ifndef HIP32225_HIP32225_H
#define HIP32225_HIP32225_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes in bytes. */
#define HIP_USER_ID_SIZE 7          /* GetHiProUserID: six characters and the NUL */
#define HIP_SYSTEM_ID_TEXT_SIZE 32  /* each of the five texts of GetSystemID */
#define HIP_COM_SETTINGS_SIZE 100   /* GetComSettings */
#define HIP_ERROR_TEXT_SIZE 256     /* GetErrorString */

#define HIP_USER_ID_LENGTH 6  /* characters of a user identity */
#define HIP_MAX_BITS 65535    /* bits of one frame, output and input together */
#define HIP_SEQUENCES 8       /* command sequences 0..7 */

/* The bit-stream record of SetOutputBitStream and GetInputData, packed and little-endian.
 * SetOutputBitStream: bits is the length of the stream at data. GetInputData: bits is the room at
 * data on entry; the driver writes at most ceil(bits / 8) bytes and sets bits to the number of
 * bits received. Bits are packed most significant bit first: the first bit is bit 7 of data[0]. */
#pragma pack(push, 1)
typedef struct HipBitStream {
    uint8_t format;    /* 1 */
    uint16_t reserved; /* 0 */
    uint16_t lines;    /* 1: one data line */
    uint8_t msbFirst;  /* 1: packed most significant bit first */
    uint16_t bits;
    uint8_t* data;
} HipBitStream;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(HipBitStream, format) == 0, "format at 0");
static_assert(offsetof(HipBitStream, reserved) == 1, "reserved at 1");
static_assert(offsetof(HipBitStream, lines) == 3, "lines at 3");
static_assert(offsetof(HipBitStream, msbFirst) == 5, "msbFirst at 5");
static_assert(offsetof(HipBitStream, bits) == 6, "bits at 6");
static_assert(offsetof(HipBitStream, data) == 8, "data at 8");
static_assert(sizeof(HipBitStream) == 8 + sizeof(uint8_t*), "data is the last field");
#else
_Static_assert(offsetof(HipBitStream, bits) == 6, "bits at 6");
_Static_assert(offsetof(HipBitStream, data) == 8, "data at 8");
#endif

/* A record over bits bits at data, with the fixed fields set. */
static inline HipBitStream HipBitStreamOf(uint8_t* data, uint16_t bits) {
    HipBitStream r;
    r.format = 1;
    r.reserved = 0;
    r.lines = 1;
    r.msbFirst = 1;
    r.bits = bits;
    r.data = data;
    return r;
}

/* Error codes of GetLastHiProError. */
enum HipError {
    HIP_OK = 0,
    HIP_ERR_NOT_LOGGED_IN = 1,     /* this application has not logged in (or another one has) */
    HIP_ERR_PORT_LOCKED = 2,       /* another application holds the port lock */
    HIP_ERR_ARGUMENT = 3,          /* a null pointer, a negative count or a text too long */
    HIP_ERR_VOLTAGE = 4,           /* a voltage code outside 0..255 */
    HIP_ERR_TIMING = 5,            /* a timing value of 0 or less */
    HIP_ERR_SIDE = 6,              /* a side other than 0 or 1 */
    HIP_ERR_SEQUENCE = 7,          /* a sequence number outside 0..7, or one not learnt */
    HIP_ERR_SEQUENCE_STATE = 8,    /* learning while learning, or an end without a start */
    HIP_ERR_TOO_MANY_BITS = 9,     /* more than HIP_MAX_BITS bits */
    HIP_ERR_BIT_COUNT = 10,        /* a clock count that does not match the output stream */
    HIP_ERR_INSTRUMENT_LOST = 11,  /* the instrument was disconnected */
    HIP_ERR_TIMEOUT = 12,          /* the box did not answer */
};

/* Owner handles are pointer-sized; every other argument is a 32-bit int. */
#define HIP32225_FUNCTIONS(X)                                                                        \
    X(AnyLoggedIn, (void))                                                                           \
    X(ClearInputBuffer, (void))                                                                      \
    X(ClearOutputBuffer, (void))                                                                     \
    X(EndCommandSequence, (void))                                                                    \
    X(ExecuteCommandSequence, (int32_t sequence))                                                    \
    X(GetComSettings, (char* settings))                                                              \
    X(GetErrorString, (int32_t code, char* text))                                                    \
    X(GetHiProUserID, (char* userId))                                                                \
    X(GetInputData, (HipBitStream * record))                                                         \
    X(GetLastHiProError, (void))                                                                     \
    X(GetMeasuredIOVoltageValue, (int32_t * readings))                                               \
    X(GetMeasuredTimingInput, (int32_t * value))                                                     \
    X(GetSystemID, (char* serial, char* hardware, char* firmware, char* boxType, char* driver))      \
    X(LearnCommandSequence, (int32_t sequence))                                                      \
    X(LockComPort, (void))                                                                           \
    X(LoggedIn, (intptr_t owner))                                                                    \
    X(Login, (intptr_t owner))                                                                       \
    X(Logout, (void))                                                                                \
    X(SetAsynchComSpec, (int32_t a, int32_t stopBits, int32_t dataBits, int32_t d))                  \
    X(SetComSettings, (const char* settings, int32_t save))                                          \
    X(SetDSDComSpec, (int32_t frameBits, int32_t b))                                                 \
    X(SetDSDComSpecExt, (int32_t mode, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,   \
                         int32_t a6, int32_t a7, int32_t frameBits, int32_t b))                      \
    X(SetDSDComSpecRO, (int32_t outputBits, int32_t frameBits, int32_t b))                           \
    X(SetEnable50mAbat, (int32_t on))                                                                \
    X(SetEnableIO, (int32_t on))                                                                     \
    X(SetEnableProgVoltagePin4, (int32_t on))                                                        \
    X(SetEnableProgVoltageSupply, (int32_t on))                                                      \
    X(SetHIInterfaceToDefault, (void))                                                               \
    X(SetHiProUserID, (const char* userId))                                                          \
    X(SetInputThresholdVoltage, (int32_t code))                                                      \
    X(SetInputTimingComSpec, (int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, \
                              int32_t a7))                                                           \
    X(SetNewInputSpecification, (int32_t a1, int32_t a2, int32_t a3))                                \
    X(SetOutput3Specification, (int32_t a1, int32_t a2, int32_t a3))                                 \
    X(SetOutput4Specification, (int32_t a1, int32_t a2, int32_t a3))                                 \
    X(SetOutput6Specification, (int32_t a1, int32_t a2, int32_t a3))                                 \
    X(SetOutputBitStream, (const HipBitStream* record))                                              \
    X(SetOutputDataLines, (int32_t lines))                                                           \
    X(SetOutputVoltage, (int32_t code))                                                              \
    X(SetProgrammableVoltageSupply, (int32_t code))                                                  \
    X(SetProgrammingVoltage, (int32_t code))                                                         \
    X(SetSelectedHI, (int32_t side))                                                                 \
    X(SetTimeDelay, (int32_t microseconds))                                                          \
    X(SetTimingSpec, (int32_t value))                                                                \
    X(SetVsupplyTimeout, (int32_t value))                                                            \
    X(StartDataInput, (int32_t value))                                                               \
    X(StartDataOutput, (int32_t a, int32_t clocks))                                                  \
    X(StartDataOutputAndInput, (int32_t a, int32_t clocks, int32_t characters))                      \
    X(UnLockComPort, (void))

/* HipLoginFn and so on: the type of each function. */
#define HIP32225_FUNCTION_TYPE(name, params) typedef int(*Hip##name##Fn) params;
HIP32225_FUNCTIONS(HIP32225_FUNCTION_TYPE)
#undef HIP32225_FUNCTION_TYPE

/* The driver's functions as one replaceable table; a caller binds those it uses. */
typedef struct Hip32225Table {
#define HIP32225_TABLE_ENTRY(name, params) Hip##name##Fn name;
    HIP32225_FUNCTIONS(HIP32225_TABLE_ENTRY)
#undef HIP32225_TABLE_ENTRY
} Hip32225Table;

#ifdef __cplusplus
}
#endif

#endif
