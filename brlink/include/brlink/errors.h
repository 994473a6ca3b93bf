// Error numbers of the chip link library.
#pragma once

namespace brlink {

// Numbers fail() stores in LinkInterface::error, and BrLastError hands out and clears; 0 means
// none. Above 255 the high byte names the back-end: 0x1xx serial, 0x2xx HI-PRO, 0x3xx Microcard,
// 0x5xx AVR, 0x6xx NOAHlink.
enum Error : int {
    kErrBank = 1,
    kErrEepromTimeout = 4,
    kErrRepLoop = 5,
    kErrPointer = 6,
    kErrRegister = 7,
    kErrEar = 8,
    kErrResponse = 9,
    kErrPort = 10,
    kErrSpeed = 11,
    kErrWait = 12,
    kErrCount = 15,
    kErrSend = 16,
    kErrRead = 17,
    kErrTimeout = 18,
    kErrGeneration1 = 19,
    kErrNoInterface = 253,
    kErrNotSupported = 254,
    kErrBadArgument = 255,
    kErrSerial = 0x101,
    kErrHiProFunction = 0x201,
    // Driver library load errors: 0x202 and 0x303 when a name is missing, 0x204 and 0x304 when the
    // library is found nowhere.
    kErrHiProDriverVersion = 0x202,
    kErrHiProFirmware = 0x203,
    kErrHiProMissing = 0x204,
    kErrMicrocardFunction = 0x301,
    kErrMicrocardNoCard = 0x302,
    kErrMicrocardVersion = 0x303,
    kErrMicrocardMissing = 0x304,
    kErrAvrInterface = 0x501,
    kErrAvrNoAnswer = 0x502,
    kErrNoahlinkFunction = 0x601,
    kErrNoahlinkCom = 0x602,
    kErrNoahlinkMissing = 0x603,
    kErrNoahlinkAbsent = 0x604,
    kErrNoahlinkInUse = 0x605,
};

}  // namespace brlink
