// Line time through the NOAHlink (the line metered, the clock virtual): the chip link library
// moving a 512-word block and 16 EEPROM words to and from a Lumora chip at speed codes 0 and 2.
// Beside each, the bit-time limit of the characters the protocol's steps need, counted by hand
// (chip_link_counts.h) at the rate the line runs at.
//
// Counters: wire_ms (the metered line time of one operation), limit_ms (the hand count's bit time),
// ratio (wire / limit; target at most 1.1) and pause_ms (pauses, beside the ratio).
#include <stdexcept>
#include <vector>

#include "chip_link_counts.h"
#include "line_bench.h"
#include "noahlink_link.h"

namespace {

// The speed rows run the channel at 10 x 7,372,800 / 1280 = 57,600 bit/s (code 0) and
// 10 x 7,372,800 / 7680 = 9,600 bit/s (code 2).
uint32_t rateOf(int64_t code) { return code == 2 ? 9600 : 57600; }

// The stand-in server registered in a temporary installation, a metered NOAHlink with a Lumora
// chip on the left channel, and the chip link library opened on it and logged in.
struct Line : BrlinkFunctions {
    Line() : BrlinkFunctions(BRLINK_LIBRARY) {
        link.noahlink.meterLine(&meter);
        if (!InitCom(8) || !Login() || !ConfigEEPROM()) throw std::runtime_error("the chip link does not open");
    }
    brlink::testing::NoahlinkLink link{2};
    vel::sim::LineMeter meter{&link.clock};
};

Line& line() {
    static Line l;
    return l;
}

template <class F>
void measure(benchmark::State& state, double limitCharacters, F&& operation) {
    Line& l = line();
    const int code = static_cast<int>(state.range(0));
    if (!l.SetComSpeed(code)) {
        state.SkipWithError("the speed is refused");
        return;
    }
    measureLine(state, l.meter, l.link.clock, limitCharacters * 10, rateOf(code), std::forward<F>(operation));
}

void NoahlinkBlockRead512(benchmark::State& state) {
    std::vector<BrWord> words(512);
    measure(state, kBlockReadCharacters, [&] { return line().ReadBlock(0, 0x0200, 512, words.data()) == 1; });
}

void NoahlinkBlockWrite512(benchmark::State& state) {
    std::vector<BrWord> words(512);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<BrWord>(0x1000 + i);
    measure(state, kBlockWriteCharacters, [&] { return line().WriteBlock(0, 0x0200, 512, words.data()) == 1; });
}

void NoahlinkEeprom16Words(benchmark::State& state) {
    measure(state, 16 * kEepromWordCharacters, [&] {
        for (BrWord i = 0; i < 16; ++i)
            if (!line().WriteEepromWord(static_cast<BrWord>(0x0100 + i), static_cast<BrWord>(0x5A00 + i)))
                return false;
        return true;
    });
}

BENCHMARK(NoahlinkBlockRead512)->Arg(0)->Arg(2)->Iterations(10);
BENCHMARK(NoahlinkBlockWrite512)->Arg(0)->Arg(2)->Iterations(10);
BENCHMARK(NoahlinkEeprom16Words)->Arg(0)->Arg(2)->Iterations(5);

}  // namespace
