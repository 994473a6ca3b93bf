// DSP variables by name, load records into DSP memory, and the DSP memory dump.
#include <cstdio>
#include <memory>
#include <vector>

#include "sigwork/program.h"

namespace sigwork {

namespace {

// One DSP memory space holds addresses 0 through 0xFFFF, so a dump covers at most all of them.
constexpr int kMemoryWords = 0x10000;

bool isMemoryLetter(char mem) { return mem == 'P' || mem == 'X' || mem == 'Y'; }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// P reads program RAM. Any other letter reads data RAM, bank 0 for X and bank 1 otherwise, so
// callers check the letter with isMemoryLetter first.
int Program::readDspMemory(char mem, uint16_t start, int count, uint16_t* buf) {
    const BrCalls& br = Br();
    if (mem == 'P') return br.BrReadPRAMBlock(start, count, buf);
    return br.BrReadDRAMBlock(mem == 'X' ? 0 : 1, start, count, buf);
}

int Program::writeDspMemory(char mem, uint16_t start, int count, const uint16_t* buf) {
    const BrCalls& br = Br();
    if (mem == 'P') return br.BrWritePRAMBlock(start, count, buf);
    return br.BrWriteDRAMBlock(mem == 'X' ? 0 : 1, start, count, buf);
}

// Reads into readInto or writes writeFrom; words: the size of the caller's buffer.
int Program::transferDSPVar(std::string_view name, bool read, uint16_t* readInto, const uint16_t* writeFrom,
                            size_t words, bool stop) {
    uint16_t addr = 0;
    int len = 0;
    char mem = 0;
    // A name that FindDSPVar does not find returns 0. A length of 0 or less skips the size check,
    // so the caller's buffer must hold len words only when len is positive.
    if (!FindDSPVar(name, addr, len, mem)) return 0;
    if (len > 0 && words < static_cast<size_t>(len)) {
        SetErrorString(kErrParameter);
        return 0;
    }
    // wasStopped starts at 1 so that, without stop, the DSP is never restarted at the end.
    int wasStopped = 1;
    // RestartPending is set before the stop is tried, so it stays set even when stopping fails.
    if (stop) RestartPending = true;
    if (stop && (!Br().BrBreakSafeIsStopped(&wasStopped) || (!wasStopped && !Br().BrBreakSafeStopDSP()))) {
        SetBrError();
        return 0;
    }
    // The memory letter is checked only after the stop, so a variable in another memory returns 0
    // with the DSP stopped.
    if (!isMemoryLetter(mem)) {
        SetErrorString(kErrVarMemory);
        return 0;
    }
    const int ok = read ? readDspMemory(mem, addr, len, readInto) : writeDspMemory(mem, addr, len, writeFrom);
    if (!ok) {
        // The DSP stays stopped.
        SetErrorString(read ? kErrReadRam : kErrWriteRam);
        return 0;
    }
    // The DSP runs again only if this call stopped it.
    if (stop && !wasStopped) runDsp();
    return 1;
}

int Program::PReadDSPVar(std::string_view name, std::span<uint16_t> buf, bool stop) {
    return transferDSPVar(name, true, buf.data(), nullptr, buf.size(), stop);
}

int Program::PSetDSPVar(std::string_view name, std::span<const uint16_t> buf, bool stop) {
    return transferDSPVar(name, false, nullptr, buf.data(), buf.size(), stop);
}

// Gathers a run of records with the same memory letter and consecutive addresses, up to max words,
// and writes it as one block. Example: P1000, P1001, P1003 with max 8 writes two words at 0x1000
// and pushes P1003 back for the next call.
int Program::TransferBlock(LoadRecords& records, std::span<uint16_t> buf, int max) {
    if (max < 1 || buf.size() < static_cast<size_t>(max)) {
        SetErrorString(kErrParameter);
        return 0;
    }
    LoadRecords::Record record;
    // No record, or a record with a letter other than P, X or Y, returns 0. That record is
    // consumed, not pushed back.
    if (!records.next(record) || !isMemoryLetter(record.memory)) return 0;
    const char mem = record.memory;
    const uint16_t address = record.address;
    uint16_t previous = record.address;
    buf[0] = record.value;
    int count = 1;
    while (records.next(record)) {
        // The address comparison wraps at 16 bits, so 0xFFFF followed by 0x0000 counts as
        // consecutive.
        if (count >= max || record.memory != mem || record.address != static_cast<uint16_t>(previous + 1)) {
            records.pushBack();
            break;
        }
        buf[static_cast<size_t>(count++)] = record.value;
        previous = record.address;
    }
    // A failed write only sets the error text; the call still returns 1. Only 0 means the records
    // ran out or reached a non-memory letter.
    if (!writeDspMemory(mem, address, count, buf.data())) SetErrorString(kErrProgramLoad);
    return 1;
}

int Program::PDumpMem(char mem, uint16_t start, int count) {
    // A count of 0 is allowed and writes a header with no words.
    if (count < 0 || count > kMemoryWords) {
        SetErrorString(kErrParameter);
        return 0;
    }
    if (!setUpConnection()) return 0;
    const BrCalls& br = Br();
    int wasStopped = 1;
    RestartPending = true;
    if (!br.BrBreakSafeIsStopped(&wasStopped) || (!wasStopped && !br.BrBreakSafeStopDSP())) {
        SetBrError();
        return 0;
    }
    std::vector<uint16_t> words(static_cast<size_t>(count));
    int ok = 1;
    if (!isMemoryLetter(mem)) {
        SetErrorString(kErrParameter);
        ok = 0;
    } else if (!readDspMemory(mem, start, count, words.data())) {
        int e = 0;
        if (!br.BrLastError(&e)) e = kErrReadRam;
        SetErrorString(e);
        ok = 0;
    } else {
        // The dump goes to memdump.txt in DumpFolder and replaces any earlier one. FileCloser
        // closes it on every path out of this block.
        std::unique_ptr<FILE, FileCloser> file(std::fopen((DumpFolder / "memdump.txt").c_str(), "w"));
        if (!file) {
            SetErrorString(kErrUnknown);
            ok = 0;
        } else {
            std::fprintf(file.get(), "\t Memory %c  \tStart 0x%04x (%d)  \tLength %d  Word(s)\n", mem, start, start,
                         count);
            for (uint16_t w : words) std::fprintf(file.get(), "0x%04x\n", w);
        }
    }
    // The restart runs whatever happened above, so a DSP that was running runs again even after a
    // failed read or file. A restart error replaces any earlier error text.
    if (!wasStopped && !runDsp()) {
        int e = 0;
        if (!br.BrLastError(&e)) e = kErrRun;
        SetErrorString(e);
        ok = 0;
    }
    return ok;
}

}  // namespace sigwork
