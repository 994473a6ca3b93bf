// Line time through the HI-PRO box (the line metered, the clock virtual): the OrvHiPro programmer
// component reading, writing and burning a KC7302 memory, and the chip link library moving a
// 512-word block and 16 EEPROM words to and from a Lumora chip. Beside each, the bit-time limit
// of the frames or characters the protocols' steps need, counted by hand below at the rate the
// line runs at.
//
// Counters: wire_ms (the metered line time of one operation), limit_ms (the hand count's bit time),
// ratio (wire / limit; target at most 1.1) and pause_ms (prescribed pauses, beside the ratio).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "brlink/brlink.h"
#include "keel/testing/programmer_rig.h"
#include "lumora/chip.h"
#include "lumora/line_uart.h"
#include "vel/sim/kc7302_chips.h"

namespace {

using keel::testing::ProgrammerKind;

// ---- the hand counts ----

// The KC7302 line after InitEx: the box clocks it at 4,000,000 / 16 = 250,000 bit/s.
constexpr uint32_t kKc7302Rate = 250000;
// Reading memory 0: the raw FA r 7D command (24 bits, the chip's bits back in the same slots),
// then the buffer read: 24 bits of header and 32 bytes after the acknowledge, (32 + 3) x 8 = 280.
constexpr double kReadBits = 24 + 280;
// Writing memory 1: the serial check (the control page loaded, 24 bits, and the buffer read, 280),
// then the raw 3E 00 7D command with the 32 trimmer bytes, 35 x 8 = 280, sent duplex.
constexpr double kWriteBits = 24 + 280 + 280;
// Burning memory 2 with verify: as the write (31 r 7D in place of 3E 00 7D), then the read of
// memory 2 that verifies it.
constexpr double kBurnVerifyBits = 24 + 280 + 280 + 24 + 280;

// The chip link's line: SetTimingSpec(45) clocks it at 4,000,000 / 45 = 88,888 bit/s, each
// character 10 bits. Counts are characters sent plus characters received (generation 2, bank 0).
constexpr uint32_t kLinkRate = 88888;
// 512 words read from X:0x0200 (streamed): pointer 4 and pointer 0 saved ('X' word, 'E': 4 out,
// 2 back each), pointer 0 := 0x0200 (one 'X' word: 3), per word 'X' 0x02B4 and 'E' (4 out,
// 2 back), pointer 0 restored (3).
constexpr double kBlockReadCharacters = (4 + 4 + 3 + 512 * 4 + 3) + (2 + 2 + 512 * 2);
// 512 words written to X:0x0200 (the loader; the PC is 0 and no repeat instruction is near):
// the restorable PC (register 5: 'X', 'E'; the words at PC and PC - 1: 'W' word 'P' each; 12 out,
// 6 back), the four saved values ('X' word, 'W' word, '6': 7 each, 28), PC := 0xFFC2 ('F' and 'X'
// words: 6), register 4 := 0 (3), pointer 0 := 0x0200 (3), pointer 7 := 1 (3), pointer 4 cleared
// (3), the four loader words and the four restore words ('F' word, 'W' word, '6': 7 each, 56),
// '7' '2' (2), the words ('2' before the block, then 'F' word and '2' per word: 1 + 512 x 4),
// '2' x 4 and '8' (5), PC := 0 (one 'X' word: 3).
constexpr double kBlockWriteCharacters = (12 + 28 + 6 + 3 + 3 + 3 + 3 + 56 + 2 + 1 + 512 * 4 + 5 + 3) + 6;
// One EEPROM word (register 13's bit 7 set, the controller done at its first look; the chip's
// EEPROM reports the write in progress at the first status poll and done at the second). A single
// data write at Y (pointer 0 saved: 'X', 'E';
// pointer 0 := 0x4000: 'F' and 'X' words; 'F' word; 'X' word; pointer 0 restored: 'X' word) is
// 19 out and 2 back; a single data read (saved, set, 'X' 'E', restored) 17 out and 4 back; an
// EEPROM command is a write and a read (36 out, 6 back); shifting out is a write and a command
// (55, 8); shifting in a command and a read (53, 10). The word: register 13 read (4, 2), write
// enable (shift out, end), the write (shift out 8, 16 and 16 bits, end), two status polls (shift
// out, shift in, end: 144 out, 24 back each).
constexpr double kEepromWordCharacters = (4 + 55 + 36 + 55 + 55 + 55 + 36 + 2 * (55 + 53 + 36)) +
                                         (2 + 8 + 6 + 8 + 8 + 8 + 6 + 2 * (8 + 10 + 6));

// ---- the installation ----

// OrvHiPro and the HIP32225 stand-in in a temporary installation, a KC7302 at the right ear and a
// Lumora chip at the left (the chip link's ear 0), both on one simulated box.
struct Line {
    Line() {
        chip->setIdentity(0x5A, 0x2C3, 0x1234, 0x9B, 0x12345678);
        rig.attach(fRight, chip);
        rig.hiproBox->attach(0, std::make_shared<lumora::LineUart>(lumoraChip));
        rig.box().meterLine(&meter);
    }
    keel::testing::ProgrammerRig rig{ProgrammerKind::HiPro};
    vel::sim::LineMeter meter{&rig.clock};
    std::shared_ptr<vel::sim::SimKc7302> chip = std::make_shared<vel::sim::SimKc7302>();
    lumora::Chip lumoraChip{2};
};

Line& line() {
    static Line l;
    return l;
}

// The opened programmer with the KC7302 initialised and memory 0 read.
struct Programmer {
    Programmer() {
        Line& l = line();
        p = l.rig.programmer();
        vel::ComPtr<IControllerInfo> info;
        vel::ComPtr<IMemory> control;
        LONG timing = 0;
        if (FAILED(p->Open(1)) || FAILED(p->WhichChip(fRight, nullptr, info.put())) ||
            FAILED(p->InitEx(fRight, control.put(), &timing)) || FAILED(p->Read(fRight, 0, m0.put())))
            throw std::runtime_error("the KC7302 is not ready");
    }
    vel::ComPtr<IProgrammer2> p;
    vel::ComPtr<IMemory> m0;
};

Programmer& programmer() {
    static Programmer p;
    return p;
}

// The chip link library, opened on the box and logged in.
struct ChipLink {
    ChipLink() {
        line();
        handle = ::dlopen(BRLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(::dlerror());
        resolve(InitCom, "BrInitCom");
        resolve(Login, "BrLogin");
        resolve(ConfigEEPROM, "BrConfigEEPROM");
        resolve(ReadBlock, "BrReadDRAMBlock");
        resolve(WriteBlock, "BrWriteDRAMBlock");
        resolve(WriteEepromWord, "BrWriteEEPROMWord");
        if (!InitCom(2) || !Login() || !ConfigEEPROM()) throw std::runtime_error("the chip link does not open");
    }
    template <class F>
    void resolve(F& f, const char* name) {
        f = reinterpret_cast<F>(::dlsym(handle, name));
        if (!f) throw std::runtime_error(name);
    }
    void* handle = nullptr;
    decltype(&::BrInitCom) InitCom = nullptr;
    decltype(&::BrLogin) Login = nullptr;
    decltype(&::BrConfigEEPROM) ConfigEEPROM = nullptr;
    decltype(&::BrReadDRAMBlock) ReadBlock = nullptr;
    decltype(&::BrWriteDRAMBlock) WriteBlock = nullptr;
    decltype(&::BrWriteEEPROMWord) WriteEepromWord = nullptr;
};

ChipLink& chipLink() {
    static ChipLink c;
    return c;
}

// Runs the operation once per iteration, metered; the counters describe one run.
template <class F>
void measure(benchmark::State& state, double limitBits, uint32_t rate, F&& operation) {
    Line& l = line();
    double wire = 0, pause = 0;
    for (auto _ : state) {
        l.meter.reset();
        const int64_t slept = l.rig.clock.sleptMs();
        if (!operation()) {
            state.SkipWithError("the operation failed");
            return;
        }
        wire = l.meter.lineMs();
        pause = l.meter.pauseMs() + static_cast<double>(l.rig.clock.sleptMs() - slept);
    }
    const double limit = limitBits * 1000.0 / rate;
    state.counters["wire_ms"] = wire;
    state.counters["limit_ms"] = limit;
    state.counters["ratio"] = wire / limit;
    state.counters["pause_ms"] = pause;
}

void OrvHiProKc7302Read(benchmark::State& state) {
    Programmer& k = programmer();
    measure(state, kReadBits, kKc7302Rate, [&] {
        vel::ComPtr<IMemory> m;
        return SUCCEEDED(k.p->Read(fRight, 0, m.put()));
    });
}

void OrvHiProKc7302Write(benchmark::State& state) {
    Programmer& k = programmer();
    measure(state, kWriteBits, kKc7302Rate, [&] { return SUCCEEDED(k.p->Write(fRight, 1, k.m0.get())); });
}

void OrvHiProKc7302BurnVerify(benchmark::State& state) {
    Programmer& k = programmer();
    measure(state, kBurnVerifyBits, kKc7302Rate,
            [&] { return SUCCEEDED(k.p->Burn(fRight, 2, k.m0.get(), VARIANT_TRUE)); });
}

void ChipLinkBlockRead512(benchmark::State& state) {
    ChipLink& c = chipLink();
    std::vector<BrWord> words(512);
    measure(state, kBlockReadCharacters * 10, kLinkRate, [&] { return c.ReadBlock(0, 0x0200, 512, words.data()) == 1; });
}

void ChipLinkBlockWrite512(benchmark::State& state) {
    ChipLink& c = chipLink();
    std::vector<BrWord> words(512);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<BrWord>(0x1000 + i);
    measure(state, kBlockWriteCharacters * 10, kLinkRate,
            [&] { return c.WriteBlock(0, 0x0200, 512, words.data()) == 1; });
}

void ChipLinkEeprom16Words(benchmark::State& state) {
    ChipLink& c = chipLink();
    measure(state, 16 * kEepromWordCharacters * 10, kLinkRate, [&] {
        for (BrWord i = 0; i < 16; ++i)
            if (!c.WriteEepromWord(static_cast<BrWord>(0x0100 + i), static_cast<BrWord>(0x5A00 + i))) return false;
        return true;
    });
}

// The programmer component first: the chip link's transactions leave the box set up for itself.
BENCHMARK(OrvHiProKc7302Read)->Iterations(20);
BENCHMARK(OrvHiProKc7302Write)->Iterations(20);
BENCHMARK(OrvHiProKc7302BurnVerify)->Iterations(20);
BENCHMARK(ChipLinkBlockRead512)->Iterations(10);
BENCHMARK(ChipLinkBlockWrite512)->Iterations(10);
BENCHMARK(ChipLinkEeprom16Words)->Iterations(5);

}  // namespace
