// Error numbers that Sigwork itself records (the chip link library's own are in brlink/errors.h);
// Program::SetString gives the text of every number.
#pragma once

namespace sigwork {

enum Error : int {
    kErrUnknown = 0,
    kErrPort = 0x701,
    kErrLogin = 0x702,
    kErrRun = 0x703,
    kErrParameter = 0x704,
    kErrMapMissing = 0x710,
    kErrMapSyntax = 0x711,
    kErrProgramMissing = 0x720,
    kErrProgramLoad = 0x721,
    kErrProgramSyntax = 0x722,
    kErrReadRam = 0x730,
    kErrWriteRam = 0x731,
    kErrReadEeprom = 0x735,
    kErrWriteEeprom = 0x736,
    kErrVerifyDsp = 0x737,
    kErrVerifyEeprom = 0x738,
    kErrVerifyBoth = 0x739,
    kErrVarMemory = 0x740,
    kErrVarLayout = 0x741,
    kErrVarMissing = 0x742,
    kErrValue = 0x743,
    kErrCopy = 0x744,
    kErrFactoryIndex = 0x745,
    kErrCopyInside = 0x746,
    kErrCopyIdList = 0x747,
    kErrFactoryId = 0x748,
    kErrRestart = 0x749,
    kErrUnrestricted = 0x750,
    kErrRestricted = 0x751,
    kErrEepromUnfinished = 0x752,
    kErrBadFactoryId = 0x753,
    kErrNotImplemented = 0x7FF,
};

}  // namespace sigwork
