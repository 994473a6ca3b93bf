/* mcard32: the Microcard interface driver as this system calls it. Plain C functions, every one
 * returning an int32_t code: 0 on success, else one of the codes below (a caller may meet others).
 * The exported names are "microcard" followed by the name in MCARD32_FUNCTIONS
 * ("microcardGetVersion").
 *
 * Callers bind the functions by name from the loaded library into a Mcard32Table:
 *
 *     Mcard32Table t = {};
 *     t.Init = (McardInitFn)dlsym(handle, "microcardInit");
 *
 * Two ways to reach an instrument:
 * - raw frames (microcardInit first): microcardReadWriteRaw shifts one frame of `count` bit slots,
 *   given as one entry a slot: MCARD_ENTRY_0 and MCARD_ENTRY_1 drive the slot, MCARD_ENTRY_CHIP
 *   leaves it to the chip. The reply holds the line's bit of every slot as 0 or 1.
 * - bytes (microcardVireoInit first): microcardVireoSendByte(s) send bytes to the chip, whose
 *   answers wait in the card until microcardVireoGetByte fetches them one by one. */
#ifndef MCARD32_MCARD32_H
#define MCARD32_MCARD32_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes in bytes. */
#define MCARD_VERSION_TEXT_SIZE 32 /* microcardGetVersion: the text and its NUL */
#define MCARD_PARAMS_SIZE 32       /* one parameter block */

#define MCARD_MAX_SLOTS 65535   /* slots of one raw frame */
#define MCARD_MAX_SEND 1024     /* bytes of one microcardVireoSendBytes */
#define MCARD_SEARCH_ALL 255    /* microcardSearchComPort: the highest port to try */

/* Parameter block 2: the line of the raw frames. Byte MCARD_ALTERNATE_READ selects the alternate
 * read (1) or the normal one (0); 16-bit fields are little-endian. */
#define MCARD_LINE_BLOCK 2
#define MCARD_ALTERNATE_READ 0

/* Entries of a raw frame. */
enum McardEntry {
    MCARD_ENTRY_0 = 0,    /* the host drives 0 */
    MCARD_ENTRY_1 = 1,    /* the host drives 1 */
    MCARD_ENTRY_CHIP = 2, /* the slot is the chip's */
};

/* Result codes. */
enum McardCode {
    MCARD_OK = 0,
    MCARD_ERR_NOT_INITIALIZED = 1000,   /* the call needs microcardInit or microcardVireoInit */
    MCARD_ERR_OPEN_PORT = 1001,
    MCARD_ERR_NO_PORT = 1002,           /* a port number outside 1..255 */
    MCARD_ERR_PORT_IN_USE = 1003,
    MCARD_ERR_NO_CARD = 1004,           /* no card on the port */
    MCARD_ERR_STATUS = 1005,
    MCARD_ERR_PARAMETERS = 1006,
    MCARD_ERR_TIMEOUT = 1007,
    MCARD_ERR_CARD_RESPONSE = 1008,
    MCARD_ERR_NO_AID = 1009,            /* no instrument answers on the side */
    MCARD_ERR_NO_DATA = 1010,
    MCARD_ERR_CARD_RESPONSE_2 = 1011,
    MCARD_ERR_NO_AID_2 = 1012,
    MCARD_ERR_NO_DATA_2 = 1013,
    MCARD_ERR_SET_SIDE = 1014,
    MCARD_ERR_WHICH_PORT = 1015,        /* no port known, or no card found */
    MCARD_ERR_INVALID = 1016,           /* invalid arguments: a count, an entry, a side, a pointer */
    MCARD_ERR_RELOAD = 1017,
    MCARD_ERR_PREAMBLE = 1018,
    MCARD_ERR_VERSION = 1019,
    MCARD_ERR_FORMAT = 1020,
    MCARD_ERR_PARITY = 1021,
    MCARD_ERR_FLUSH = 1022,
    MCARD_ERR_AUTOBAUD = 1023,
    MCARD_ERR_UNDERRUN = 1024,          /* microcardVireoGetByte: no byte yet */
    MCARD_ERR_OVERRUN = 1025,
    MCARD_ERR_BAD_INSTALL = 1026,
    MCARD_ERR_BAD_PARAMETER = 1027,     /* a parameter block number the card does not have */
};

/* The card's status, little-endian. */
typedef struct McardStatus {
    uint16_t started; /* bit 0: raw frames started (microcardInit), bit 1: bytes (microcardVireoInit) */
    uint16_t mode;    /* 0 or 1: the card forwards bytes the chip sends on its own; 2: it drops them */
    uint16_t port;    /* the port in use; 0 when none */
    uint16_t side;    /* 0 left, 1 right */
} McardStatus;

#ifdef __cplusplus
static_assert(offsetof(McardStatus, mode) == 2, "mode at 2");
static_assert(sizeof(McardStatus) == 8, "four 16-bit fields");
#else
_Static_assert(offsetof(McardStatus, mode) == 2, "mode at 2");
#endif

/* The functions: X(name, parameters); the library exports each as "microcard" #name. */
#define MCARD32_FUNCTIONS(X)                                                                \
    X(Close, (void))                                                                        \
    X(DSDSetID, (int32_t id))                                                               \
    X(GetComPort, (int16_t * port))                                                         \
    X(GetParamsEx, (int32_t block, uint8_t * params))                                       \
    X(GetStatus, (McardStatus * status))                                                    \
    X(GetTiming, (uint16_t * timing))                                                       \
    X(GetVersion, (char* text))                                                             \
    X(Init, (void))                                                                         \
    X(ReadWriteRaw, (int32_t count, const uint8_t* entries, uint8_t* reply, int32_t burn)) \
    X(SearchComPort, (int16_t * port, int16_t highest))                                     \
    X(SetComPort, (int16_t port, int16_t save))                                             \
    X(SetParamsEx, (int32_t block, const uint8_t* params))                                  \
    X(SetSide, (int16_t side, int16_t flags))                                               \
    X(VireoAsyncEnable, (int16_t on))                                                       \
    X(VireoGetByte, (uint8_t * value))                                                      \
    X(VireoInit, (void))                                                                    \
    X(VireoPurgeInput, (void))                                                              \
    X(VireoSendByte, (uint8_t value))                                                       \
    X(VireoSendBytes, (const uint8_t* bytes, int16_t count))

/* McardInitFn and so on: the type of each function. */
#define MCARD32_FUNCTION_TYPE(name, params) typedef int32_t(*Mcard##name##Fn) params;
MCARD32_FUNCTIONS(MCARD32_FUNCTION_TYPE)
#undef MCARD32_FUNCTION_TYPE

/* The driver's functions as one replaceable table; a caller binds those it uses. */
typedef struct Mcard32Table {
#define MCARD32_TABLE_ENTRY(name, params) Mcard##name##Fn name;
    MCARD32_FUNCTIONS(MCARD32_TABLE_ENTRY)
#undef MCARD32_TABLE_ENTRY
} Mcard32Table;

#ifdef __cplusplus
}
#endif

#endif
