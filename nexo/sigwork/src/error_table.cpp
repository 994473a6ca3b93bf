// The error texts of the Nexo stack: the chip link library's numbers, its back-ends' groups and
// this library's own.
#include <algorithm>
#include <array>
#include <utility>

#include "sigwork/program.h"

namespace sigwork {

namespace {

// SetString finds entries with lower_bound, so they must stay in ascending order of number.
// Numbers below 0x100 come first, then the interface groups 0x1xx to 0x6xx, then the 0x7xx group.
constexpr std::pair<int, const char*> kTexts[] = {
    {1, "Invalid data memory bank"},
    {4, "Timeout waiting for EEPROM operation"},
    {5, "Unable to break out of REP loop to reset PC register"},
    {6, "Invalid pointer number"},
    {7, "Invalid register numbe"},
    {8, "Invalid ear"},
    {9, "Incorrect response from Lumora"},
    {10, "Illegal COM port value"},
    {11, "Illegal communications speed value"},
    {12, "Wait time for BrWaitForBreak() < 0"},
    {15, "# words for block memory read/write is <= 0"},
    {16, "Can't send data to Lumora"},
    {17, "Can't receive data from Lumora"},
    {18, "Can't receive data due to timeout"},
    {19, "operation is not valid with this chip"},
    {253, "Haven't called BrInitCom()/Invalid interface parameter"},
    {254, "Function is not implemented in this version of BRLINK"},
    {255, "Unexpected BRLINK error"},
    {0x101, "Error from O/S's serial comm. API"},
    {0x102, "Serial Library not found"},
    {0x201, "Error in HI-PRO function"},
    {0x202, "HI-PRO DLL version mismatch"},
    {0x203, "Outdated HI-PRO firmware"},
    {0x204, "HI-PRO DLLs not found"},
    {0x301, "Error in Microcard/Unicard function"},
    {0x302, "Can't find Microcard on any COM port"},
    {0x303, " Microcard DLL bad install or version"},
    {0x304, "Microcard DLL not found"},
    {0x401, "PAD Library error"},
    {0x402, "PAD Library not found"},
    {0x403, "Error opening PAD Library"},
    {0x404, "Error closing PAD Library"},
    {0x501, "AVR interface error"},
    {0x502, "AVR interface isn't responding"},
    {0x601, "error in NOAHlink function"},
    {0x602, "error in Win32 COM function"},
    {0x603, "NOAHlink drivers not installed"},
    {0x604, "No NOAHlink present"},
    {0x605, "NOAHlink in use by other software"},
    {0x701, "Error : Cannot access Port"},
    {0x702, "Error logging to DSP"},
    {0x703, "Error running DSP"},
    {0x704, "Error : Invalid function parameter"},
    {0x710, "Error map file not found"},
    {0x711, "Error reading map file"},
    {0x720, "Error program file not found"},
    {0x721, "Error loading DSP Program"},
    {0x722, "Error program file syntax"},
    {0x730, "Error reading RAM"},
    {0x731, "Error writing RAM"},
    {0x735, "Error reading EEPROM"},
    {0x736, "Error writing EEPROM"},
    {0x737, "Error Verify writing DSP"},
    {0x738, "Error Verify writing EEPROM"},
    {0x739, "Error Verify wr.DSP & wr.EEPROM"},
    {0x740, "Error : DSP var "},
    {0x741, "Error : DSP var "},
    {0x742, "Error : Can't find DSP var "},
    {0x743, "Error : value not allowed"},
    {0x744, "Error copying in EEPROM"},
    {0x745, "Error setting current factory setting index in RAM's ID-List"},
    {0x746, "Error copying inside EEPROM"},
    {0x747, "Error copying RAM ID-List into EEPROM"},
    {0x748, "Error copying new ID value into RAM ID-List"},
    {0x749, "Restart of DSP failed"},
    {0x750, "Failed to set unrestricted mode"},
    {0x751, "Error: DSP is in restricted mode"},
    {0x752, "Error: EEPROM read/write not finished"},
    {0x753, "Error: Bad FactorySetting ID"},
    {0x7FF, "Function not implemented"},
};

// A misplaced entry fails the build here, rather than silently making lookups miss.
static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

// lower_bound returns the first entry whose number is not below nr; only an exact match gives a
// text. For example, nr 2 lands on entry 4 and gives "Unknown Error", and nr 0x800 runs past the
// end. Every lookup also calls TraceBRError.
std::string Program::SetString(int nr) {
    const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), nr,
                                      [](const auto& entry, int n) { return entry.first < n; });
    std::string text = it != std::end(kTexts) && it->first == nr ? it->second : "Unknown Error";
    TraceBRError();
    return text;
}

// Sets the number and its text together, so ErrorNr and ErrorText always describe the same error.
void Program::SetErrorString(int nr) {
    ErrorNr = nr;
    ErrorText = SetString(nr);
}

// Gives the text of any number without changing ErrorNr or ErrorText, though it still queries the
// link library's last error through SetString.
std::string Program::GetErrorString(int nr) { return SetString(nr); }

void Program::TraceBRError() {
    // The link library's last error is read into a local and dropped, and the call's result is
    // ignored.
    int discarded = 0;
    Br().BrLastError(&discarded);
}

void Program::SetBrError() {
    int e = 0;
    // If the link library cannot report its last error, 255 is used, which is the table's
    // "Unexpected BRLINK error".
    if (!Br().BrLastError(&e)) e = 255;
    SetErrorString(e);
}

void Program::recordMissing(std::string_view name) {
    SetErrorString(kErrVarMissing);
    // The segment or variable name is appended directly after the table text of kErrVarMissing.
    ErrorText += name;
}

}  // namespace sigwork
