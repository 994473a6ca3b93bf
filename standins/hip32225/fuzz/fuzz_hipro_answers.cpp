// Fuzz target: the two users of the HI-PRO driver, the programmer component's HiProTransport and
// the chip link library's HiProInterface, over a driver whose every answer comes from the input:
// results, texts (unterminated too), received bit counts, bits and readings. Neither may crash,
// overrun a buffer or hang, and every failure of the transport leaves an error object.
//
// Input: a stream of bytes taken as the calls need them; an exhausted input reads as zeros. Zero
// bytes give a driver that works (successes, the expected texts, all bits received), so an input
// of zeros is a fault-free run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "brlink/hipro_library.h"
#include "brlink/interfaces.h"
#include "hip32225/hip32225.h"
#include "keel/transports/hipro/hipro_transport.h"
#include "vel/clock.h"
#include "vel/com/errorinfo.h"

namespace {

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
};
Input g;

// A call's result: mostly success.
int result() { return (g.byte() & 0x0F) == 0x0F ? 0 : 1; }

// A text answer: one of the expected texts, or raw bytes that may fill the buffer unterminated.
void text(char* out, size_t size, std::initializer_list<const char*> expected) {
    const uint8_t select = g.byte();
    if (select < 0x80) {
        const char* t = *(expected.begin() + select % expected.size());
        const size_t n = std::min(std::strlen(t), size - 1);
        std::memcpy(out, t, n);
        out[n] = '\0';
        return;
    }
    const size_t n = std::min<size_t>(select & 0x7F, size);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(g.byte() | 1);
    if (n < size && (select & 0x40)) out[n] = '\0';
}

// A number: the expected one, or four raw bytes.
int32_t number(int32_t expected) {
    if (g.byte() < 0xC0) return expected;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | g.byte();
    return static_cast<int32_t>(v);
}

// Reads what the caller hands over, so that a short buffer shows under the sanitizers.
void touch(const uint8_t* data, size_t n) {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < n; ++i) sink = static_cast<uint8_t>(sink ^ data[i]);
}

int inputData(HipBitStream* r) {
    if (!r) std::abort();
    const uint8_t select = g.byte();
    uint32_t received = r->bits;
    if (select >= 0xC0) received = static_cast<uint32_t>(g.byte()) << 8 | g.byte();
    const size_t bytes = (std::min<uint32_t>(received, r->bits) + 7) / 8;
    for (size_t i = 0; i < bytes; ++i) r->data[i] = g.byte();
    r->bits = static_cast<uint16_t>(received);
    return result();
}

Hip32225Table scriptedTable() {
    Hip32225Table t{};
#define FUZZ_RESULT(name, params) t.name = [](auto...) { return result(); };
    HIP32225_FUNCTIONS(FUZZ_RESULT)
#undef FUZZ_RESULT
    t.AnyLoggedIn = [] { return g.byte() >= 0xF0 ? 1 : 0; };
    t.LoggedIn = [](intptr_t) { return g.byte() >= 0xF0 ? 0 : 1; };
    t.GetLastHiProError = [] { return static_cast<int>(number(12)); };
    t.GetErrorString = [](int32_t, char* out) {
        text(out, HIP_ERROR_TEXT_SIZE, {"The HI-PRO does not answer"});
        return result();
    };
    t.GetSystemID = [](char* serial, char* hardware, char* firmware, char* boxType, char* driver) {
        text(serial, HIP_SYSTEM_ID_TEXT_SIZE, {"HP0000001"});
        text(hardware, HIP_SYSTEM_ID_TEXT_SIZE, {"1.0"});
        text(firmware, HIP_SYSTEM_ID_TEXT_SIZE, {"2.20", "2.2", "2.19", "10.0"});
        text(boxType, HIP_SYSTEM_ID_TEXT_SIZE, {"HI-PRO"});
        text(driver, HIP_SYSTEM_ID_TEXT_SIZE, {"2.25", "2.24", "2.26"});
        return result();
    };
    t.GetHiProUserID = [](char* out) {
        text(out, HIP_USER_ID_SIZE, {"SHG513", "OUNVPB", "RUR731", "SHG51"});
        return result();
    };
    t.GetComSettings = [](char* out) {
        text(out, HIP_COM_SETTINGS_SIZE, {"COM1,19200"});
        return result();
    };
    t.GetInputData = &inputData;
    t.SetOutputBitStream = [](const HipBitStream* r) {
        if (!r) std::abort();
        touch(r->data, (r->bits + 7u) / 8u);
        return result();
    };
    t.SetHiProUserID = [](const char* id) {
        touch(reinterpret_cast<const uint8_t*>(id), std::strlen(id) + 1);
        return result();
    };
    t.SetComSettings = [](const char* s, int32_t) {
        touch(reinterpret_cast<const uint8_t*>(s), std::strlen(s) + 1);
        return result();
    };
    t.GetMeasuredIOVoltageValue = [](int32_t* v) {
        *v = number(0xB0B0);
        return result();
    };
    t.GetMeasuredTimingInput = [](int32_t* v) {
        *v = number(121);
        return result();
    };
    return t;
}

const Hip32225Table kTable = scriptedTable();

// The driver library of the chip link library, already loaded with the scripted table.
class ScriptedLibrary final : public brlink::HiProLibrary {
public:
    int Load(const char* const*, int) override { return g.byte() >= 0xF8 ? 0x204 : 0; }
    void Free() override {}
    bool Loaded() const override { return true; }
    const Hip32225Table& Functions() const override { return kTable; }
};

void check(HRESULT hr) {
    if (FAILED(hr) && hr != E_INVALIDARG && !vel::hasErrorInfo()) std::abort();
    vel::clearErrorInfo();
}

void programmer() {
    keel::HiProTransport t(kTable);
    check(t.SetCoreConnection(nullptr));
    check(t.SetPin5Voltage(150));
    check(t.Open(1));
    for (EarConstants ear : {fLeft, fRight}) {
        check(t.SelectSide(ear));
        int32_t timing = 0;
        check(t.MeasureTiming(ear, &timing));
        uint8_t id[8] = {};
        check(t.ReadBits(ear, id, 24));
        check(t.ReadBits(ear, id, 64));
        const uint8_t header[3] = {0xA0, 0x00, 0x7D};
        uint8_t reply[40] = {};
        check(t.Transfer(ear, header, reply, 24, 34));
        check(t.Transfer(ear, header, reply, 24, 290));
        uint8_t frame[40] = {0xC3, 0x5A};
        for (int32_t type : {1, 2, 3, 6}) check(t.TransferDuplex(ear, frame, reply, 8, 44, 1, type));
        check(t.TransferDuplex(ear, frame, reply, 24, 290, 0, 6));
        check(t.AfterAccess());
    }
    check(t.SetPin5Voltage(150));
    check(t.Close());
}

void chipLink(vel::Clock& clock) {
    ScriptedLibrary library;
    brlink::HiProInterface link(&library, &clock);
    int arg = 0;
    if (!link.Open(&arg)) return;
    link.Login();
    brlink::word w = 0;
    link.PutReg(3, 0x1234, 1);
    link.GetReg(3, &w, 0);
    link.GetReg(11, &w, 1);
    brlink::word words[41] = {};
    link.ReadDRAM(0, 0x0100, 8, words, 1);
    link.WriteDRAM(1, 0x0100, 41, words, 1);
    link.ReadPRAM(0x0200, 3, words, 1);
    link.WriteEEPROMWord(0x0010, 0x5A5A, 1);
    int flag = 0;
    link.WaitForBreak(1000, &flag);
    link.CheckForChip(&flag);
    link.SetEar(1);
    link.Resync();
    link.SetComPort(3);
    link.SavePreferences();
    link.LastComInterfaceError(&flag);
    link.Close(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vel::ManualClock clock;
    static vel::ScopedProcessClock scoped(clock);
    g = Input{data, size, 0};
    programmer();
    chipLink(clock);
    return 0;
}
