// sigwork::Program: the base of the device-algorithm object of one instrument side. It chooses
// the programming interface (process-wide), sets up and cuts the connection through the chip link
// library, knows the instrument DSP program's symbols from the built-in DSP map, reads and
// writes DSP variables by name, loads DSP memory from load records, dumps DSP memory, and keeps
// the error number and text of the whole Nexo stack.
//
// Every operation returns 1 for success and 0 for failure; a failure is recorded in ErrorNr and
// ErrorText by the code that saw it. Chip link calls go through Br() (see br_calls.h).
//
//   sigwork::AlgComp left(0);          // a Program through its derived class
//   left.SelectHardware(1);            // RS-232 for every object of the process
//   if (!left.PLoad()) show(left.ErrorText);
//
// Derived classes (AlgComp) use the protected look-ups (FindDSPVar, FindSegment), the
// connection set-up (setUpConnection), the error recording (SetBrError, SetErrorString,
// recordMissing) and runDsp for every start of the DSP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brlink/interface_types.h>

#include "sigwork/br_calls.h"
#include "sigwork/errors.h"

namespace sigwork {

// Interface type codes (the chip link library's).
using brlink::InterfaceType;
using brlink::kAvrRs232;
using brlink::kHiPro;
using brlink::kIsolatedRs232;
using brlink::kMicrocard;
using brlink::kNoahlink;
using brlink::kRs232;

// One variable of the DSP symbol table.
struct DSPSymbol {
    char memory = 'P';   // 'P', 'X' or 'Y'
    uint16_t start = 0;
    uint16_t end = 0;
    int length = 0;      // end - start + 1; zero or negative for a symbol that is a constant
};

class __attribute__((visibility("default"))) Program {
public:
    // Load records ("P1000 0022": memory letter, address and word in hexadecimal, one per line),
    // read one at a time with one record of push-back. The first line that is not a record ends
    // them: no record is read after it.
    class LoadRecords {
    public:
        struct Record {
            char memory = 0;
            uint16_t address = 0;
            uint16_t value = 0;
        };
        explicit LoadRecords(std::istream& in);
        // The next record; false at the end.
        bool next(Record& record);
        // The record last returned by next() is returned again by the following next().
        void pushBack();

    private:
        std::istream& in_;
        Record last_;
        bool pushedBack_ = false;
        bool ended_ = false;
    };

    // name: the application name (at most 19 characters are kept); ear: 0 left, 1 right.
    Program(std::string_view name, int ear);
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int GetErrorNr() const { return ErrorNr; }
    // The text of an error number ("Unknown Error" for numbers without one). Reads and drops
    // the chip link library's pending error number.
    std::string SetString(int nr);
    // ErrorNr := nr, ErrorText := its text.
    void SetErrorString(int nr);
    // The text of nr; stores nothing.
    std::string GetErrorString(int nr);
    // Records the chip link library's last error (255 when it cannot be read).
    void SetBrError();

    // The interface type of every Program of the process; a new type cuts this object's
    // connection first. Always 1.
    int SelectHardware(int type);

    // Builds DSPTable from the DSP map.
    int PUpdateDSPTable();
    // Sets up the connection; Loaded := 1 on success.
    int PLoad();
    // PLoad, then 1500 ms for the program to settle.
    int PRun();
    int PReset();

    // Reads (writes) the whole variable; buf must hold its length in words (else 0x704). With
    // stop, a running DSP is stopped around the access and run again afterwards.
    int PReadDSPVar(std::string_view name, std::span<uint16_t> buf, bool stop);
    int PSetDSPVar(std::string_view name, std::span<const uint16_t> buf, bool stop);

    // Writes the next block of consecutive records (one memory, at most max words, buf holding
    // max words) into the DSP. Returns 0 when no record is left; a failed write records 0x721
    // and still returns 1, so callers loop until 0 and then test ErrorNr.
    int TransferBlock(LoadRecords& records, std::span<uint16_t> buf, int max);

    // Writes count words of mem from start to "memdump.txt" in DumpFolder.
    int PDumpMem(char mem, uint16_t start, int count);

    // The chip link table in use, and the table a test installs (null: the library's exports).
    static const BrCalls& Br();
    static const BrCalls* SetBrCalls(const BrCalls* table);
    // The DSP map in use: the built-in one, or lines a test installs (empty: built-in again).
    // The lines must outlive their use.
    static std::span<const std::string_view> DspMap();
    static void SetDspMap(std::span<const std::string_view> lines);

    std::string AppName;
    int Connected = 0;
    int Loaded = 0;
    std::map<std::string, DSPSymbol, std::less<>> DSPTable;
    int Ear = 0;
    int ErrorNr = 0;
    std::string ErrorText;
    // Where PDumpMem writes "memdump.txt"; empty: the current folder.
    std::filesystem::path DumpFolder;
    // The DSP may not run the program: a set-up found it stopped, or an operation stopped it and
    // has not run the program again (it failed, or the DSP was stopped before). Mailbox traffic
    // stops and restarts it first. Set by the stops, cleared when the program runs again.
    bool RestartPending = false;

protected:
    // The interface type shared by every object (starts at HI-PRO).
    static int ComInterface;

    int OpenCom();
    int CloseCom();
    // Connects and logs in unless the link answers a status probe; the DSP runs afterwards.
    int setUpConnection();
    int cutConnection();
    // Start, length (end - start + 1) and memory of a segment of the map; 0 with ErrorNr 0 when
    // it is not there, 0 with 0x711 for a map syntax error. Reads the map text each time.
    int FindSegment(std::string_view name, uint16_t& start, int& len, char& mem);
    // Address, length and memory of a variable; builds DSPTable on first use. 0x742 with the
    // name appended when it is not there.
    int FindDSPVar(std::string_view name, uint16_t& addr, int& len, char& mem);
    int GetDSPVarLen(std::string_view name);
    // Reads and drops the chip link library's pending error.
    void TraceBRError();
    // SetBrError, then 0: the end of an operation whose chip link call failed.
    int brFailure() {
        SetBrError();
        return 0;
    }
    // ErrorNr := 0x742, ErrorText := its text followed by name.
    void recordMissing(std::string_view name);
    // BrRunDSP. resumesProgram: the DSP goes on with the program (success clears
    // RestartPending), not with a routine or the helper.
    int runDsp(bool resumesProgram = true);
    // Sleeps on the process clock.
    static void pause(int ms);

private:
    int attachAndLogin(bool& recorded);
    int readSegmentLine(int& line, std::string& name, uint32_t& start, uint32_t& end, char& mem);
    int readSymbolLines(int& line, std::vector<std::pair<std::string, uint16_t>>& symbols);
    int ReadSegment(int& line);
    int ReadSegmentName(int& line, std::string& name, uint16_t& start, int& len, char& mem);
    int transferDSPVar(std::string_view name, bool read, uint16_t* readInto, const uint16_t* writeFrom, size_t words,
                       bool stop);
    int readDspMemory(char mem, uint16_t start, int count, uint16_t* buf);
    int writeDspMemory(char mem, uint16_t start, int count, const uint16_t* buf);
};

}  // namespace sigwork
