// Chip answers are outside input: a damaged line or a faulty chip may answer anything. One Br
// call runs over the recording link with the input as the chip's answers; it returns success or
// fails with one of the library's error numbers, and never waits on the clock itself.
//
// Input: call, state, four argument bytes, a failing transfer (0: none) and its error, then the
// answer bytes. When the answers run out the link times out, as a silent line does.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <vel/clock.h>

#include "brlink/errors.h"
#include "recording_link.h"

using brlink::byte;
using brlink::word;

namespace {

constexpr size_t kHeader = 8;

bool isLibraryError(int e) {
    switch (e) {
    case brlink::kErrBank:
    case brlink::kErrEepromTimeout:
    case brlink::kErrRepLoop:
    case brlink::kErrPointer:
    case brlink::kErrRegister:
    case brlink::kErrEar:
    case brlink::kErrResponse:
    case brlink::kErrPort:
    case brlink::kErrSpeed:
    case brlink::kErrWait:
    case brlink::kErrCount:
    case brlink::kErrSend:
    case brlink::kErrRead:
    case brlink::kErrTimeout:
    case brlink::kErrGeneration1:
    case brlink::kErrNoInterface:
    case brlink::kErrNotSupported:
    case brlink::kErrBadArgument:
    case brlink::kErrSerial:
    case brlink::kErrHiProMissing:
    case brlink::kErrMicrocardMissing:
    case brlink::kErrAvrInterface:
    case brlink::kErrAvrNoAnswer:
    case brlink::kErrNoahlinkMissing:
        return true;
    default:
        return false;
    }
}

// The transport errors a serial line reports.
constexpr int kLineErrors[] = {brlink::kErrRead, brlink::kErrTimeout, brlink::kErrSend, brlink::kErrSerial};

struct Args {
    int reg, bank, ptr, flush;
    word addr, value;
    int readCount, writeCount;
};

int call(brlink::LinkInterface& link, int which, const Args& a) {
    std::vector<word> buf(static_cast<size_t>(std::max({a.readCount, a.writeCount, 1})));
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<word>(a.value + 3 * i);
    word w = 0;
    int i1 = 0, i2 = 0, i3 = 0;
    switch (which) {
    case 0: return link.Connect();
    case 1: return link.Login();
    case 2: return link.Confirm();
    case 3: return link.GetChipsetInfo(&i1, &i2, &i3);
    case 4: return link.BreakSafeStop();
    case 5: return link.IsStopped(&i1);
    case 6: return link.BreakSafeIsStopped(&i1);
    case 7: return link.IsConnected(&i1);
    case 8: return link.IsRestricted(&i1);
    case 9: return link.IsBreakEnabled(&i1);
    case 10: return link.GetReg(a.reg, &w, a.flush);
    case 11: return link.PutReg(a.reg, a.value, a.flush);
    case 12: return link.GetPtr(a.bank, a.ptr, &w, a.flush);
    case 13: return link.PutPtr(a.bank, a.ptr, a.value, a.flush);
    case 14: return link.GetRestorablePC(&w);
    case 15: return link.PutPCRaw(a.value, a.flush);
    case 16: return link.SingleStep();
    case 17: return link.ReadPRAM(a.addr, a.readCount, buf.data(), a.flush);
    case 18: return link.WritePRAM(a.addr, a.writeCount, buf.data(), a.flush);
    case 19: return link.ReadDRAM(a.bank, a.addr, a.readCount, buf.data(), a.flush);
    case 20: return link.WriteDRAM(a.bank, a.addr, a.writeCount, buf.data(), a.flush);
    case 21: return link.ConfigEEPROM(a.flush);
    case 22: return link.ReadEEPROMWord(a.addr, &w, a.flush);
    case 23: return link.WriteEEPROMWord(a.addr, a.value, a.flush);
    case 24: return link.ResetREP(a.flush);
    case 25: return link.JumpROM(a.reg, a.ptr);
    case 26: return link.Run();
    default: return link.SetConnected(a.flush);
    }
}

constexpr int kCalls = 28;

// Sets the link's state from the header and runs the call it names.
int runCall(brlink::testing::RecordingLink& link, const uint8_t* header) {
    link.generation = header[1] % 3;
    link.variant = (header[1] / 3) % 3;
    Args a;
    a.reg = header[2] % 17;  // 16: refused
    a.bank = header[2] % 3;  // 2: refused
    a.ptr = header[3] % 9;   // 8: refused
    a.flush = header[1] >> 7;
    a.addr = static_cast<word>(header[4] << 8 | header[5]);
    a.value = static_cast<word>(header[5] << 8 | header[4]);
    a.readCount = header[3] % 48;                      // 0 refused, single and streamed reads
    a.writeCount = (header[3] * 5 + header[2]) % 600;  // single, streamed and loader writes, past one block
    if (header[6] != 0) link.failTransfer(header[6] - 1, kLineErrors[header[7] % 4]);
    link.error = 0;
    return call(link, header[0] % kCalls, a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    vel::ManualClock clock;
    vel::ScopedProcessClock scoped(clock);
    brlink::testing::RecordingLink link;
    for (size_t i = kHeader; i < size; ++i) link.reply({data[i]});
    const int ok = runCall(link, data);
    if (ok != 0 && ok != 1) std::abort();
    if (!ok && !isLibraryError(link.error)) std::abort();
    if (clock.nowMs() != 0) std::abort();
    return 0;
}
