// Line time through the HI-PRO box (the line metered, the clock virtual): the OrvHiPro programmer
// component reading, writing and burning a KC7302 memory, and the chip link library moving a
// 512-word block and 16 EEPROM words to and from a Lumora chip. Beside each, the bit-time limit
// of the frames or characters the protocols' steps need, counted by hand below at the rate the
// line runs at.
//
// Counters: wire_ms (the metered line time of one operation), limit_ms (the hand count's bit time),
// ratio (wire / limit; target at most 1.1) and pause_ms (prescribed pauses, beside the ratio).
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "brlink/brlink.h"
#include "chip_link_counts.h"
#include "line_bench.h"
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
// character 10 bits; the counts are in chip_link_counts.h.
constexpr uint32_t kLinkRate = 88888;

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
struct ChipLink : BrlinkFunctions {
    // The box and its chips are there before the library opens.
    ChipLink() : BrlinkFunctions((line(), BRLINK_LIBRARY)) {
        if (!InitCom(2) || !Login() || !ConfigEEPROM()) throw std::runtime_error("the chip link does not open");
    }
};

ChipLink& chipLink() {
    static ChipLink c;
    return c;
}

template <class F>
void measure(benchmark::State& state, double limitBits, uint32_t rate, F&& operation) {
    Line& l = line();
    measureLine(state, l.meter, l.rig.clock, limitBits, rate, std::forward<F>(operation));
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
