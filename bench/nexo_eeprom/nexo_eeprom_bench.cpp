// Line time of the Nexo device library's EEPROM work over RS-232 (the line metered at the port's
// speed, the clock virtual): EEPROM blocks of 2560 words, the three saves, and an image download
// and a dump of 8191 words through the helper, at speed codes 0 (115200 baud) and 2 (9600 baud).
// Beside each, the bit-time limit of the characters the steps need, counted by hand below: every
// character 10 bits, those sent and those received.
//
// Counters: wire_ms (the metered line time of one operation), limit_ms (the hand count's bit
// time), ratio (wire / limit; target at most 1.1), pause_ms (the fixed pauses of the steps, beside
// the ratio) and bytes_per_word (characters of the hand count per word moved).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <vel/sim/line_meter.h>

#include "sigwork/testing/sigwork_rig.h"

namespace {

using sigwork::testing::RigOptions;
using sigwork::testing::SigworkRig;

// ---- the hand counts (generation-2 chip, connected, the DSP program running) ----

// Characters sent and received.
struct Count {
    double out = 0, in = 0;
    constexpr Count operator+(Count o) const { return {out + o.out, in + o.in}; }
    constexpr Count operator*(double k) const { return {out * k, in * k}; }
    constexpr double total() const { return out + in; }
};

// The resynchronisation before a status: 0xFF, ESC, ESC (at 9600 baud ESC alone).
Count resync(int speed) { return {speed == 2 ? 1.0 : 3.0, 0}; }
// The connection probe: 'S' and the status.
constexpr Count kProbe{1, 1};
// A register-11 word to the running program: 'F' and the word.
constexpr Count kMailboxWord{3, 0};
// An idle: ESC.
constexpr Count kIdle{1, 0};
// The break-safe status: 'S', then a synchronised 'S'.
Count breakSafeStatus(int speed) { return Count{1, 1} + resync(speed) + Count{1, 1}; }
// The break-safe stop: '1', a synchronised 'S', '8'.
Count breakSafeStop(int speed) { return Count{1, 0} + resync(speed) + Count{1, 1} + Count{1, 0}; }
// The program counter (the repeat loop left with 'R', then 'F' word and 'X' word).
constexpr Count kPutPc{7, 0};
// Register 4 cleared ('X' word), break enabled ('3'), the run ('F' 0, '7', '0').
constexpr Count kPutR4{3, 0}, kBreakEnable{1, 0}, kRun{5, 0};
// The break ('B' from the chip) and its finish ('8').
constexpr Count kBreak{1, 1};
// The restart: an idle, the program counter, the run.
constexpr Count kRestart = Count{1, 0} + kPutPc + kRun;
// A mailbox read of n words: three words, a flushing idle, then 'E' and the word for each.
Count mailboxRead(double n) { return kMailboxWord * 3 + kIdle + Count{1, 2} * n; }
// A mailbox write of n words: the command, the address, the memory code and the words.
Count mailboxWrite(double n) { return kMailboxWord * (3 + n); }
// A routine: program counter, register 4, break enable, run, k idles, the break.
Count routine(int idles) { return kPutPc + kPutR4 + kBreakEnable + kRun + kIdle * idles + kBreak; }
// A program word written ('F' word, 'W' address, '6') and read ('W' address, 'P', the word).
constexpr Count kProgramWrite{7, 0}, kProgramRead{4, 2};
// A copy into the EEPROM with the DSP stopped: seven variables, the routine with 8 idles, the
// answer read from program memory.
constexpr double kCopyVariables = 7;
Count copy() { return kProgramWrite * kCopyVariables + routine(8) + kProgramRead; }
// A save of n copies: the probe, the status and stop, the copies, the restart.
Count save(int speed, int copies) {
    return kProbe + breakSafeStatus(speed) + breakSafeStop(speed) + copy() * copies + kRestart;
}
// The reset: the probe, the stop, Y:0x800A := 0 (pointer 0 of Y saved with 'X' word and 'E',
// set with 'F' word and 'X' word, the latch loaded, stored with 'X' word, restored with one 'X'
// word), the program counter and the run.
Count reset(int speed) { return kProbe + breakSafeStop(speed) + Count{19, 2} + kPutPc + kRun; }
// The helper: its five records, its job words, the start with k idles and the break.
constexpr double kHelperRecords = 5;
Count helper(int jobWords, int idles) {
    return kProgramWrite * kHelperRecords + kProgramWrite * jobWords + routine(idles);
}

Count writeEeBlock(int speed, double n) {
    return kProbe + mailboxWrite(n) + mailboxWrite(8) + breakSafeStatus(speed) + breakSafeStop(speed) +
           routine(4) + kRestart + mailboxRead(1);
}
Count readEeBlock(int speed, double n) {
    return kProbe + mailboxWrite(1) * 3 + breakSafeStatus(speed) + breakSafeStop(speed) + routine(4) + kRestart +
           mailboxRead(1) + mailboxRead(n);
}
Count download(int speed, double n) {
    return kProbe + breakSafeStop(speed) + helper(7, 4) + kProgramWrite * n + kProgramRead * 3 + reset(speed);
}
Count dump(int speed, double n) {
    return kProbe + breakSafeStop(speed) + helper(6, 8) + kProgramRead * 2 + kProgramRead * n + reset(speed);
}

uint32_t baud(int speed) { return speed == 2 ? 9600 : 115200; }

// ---- the runs ----

struct Line {
    explicit Line(int speed) : rig(RigOptions{2, RigOptions::Adapter::None, speed}), meter(&rig.clock) {
        rig.peer().meterLine(&meter);
        uint16_t word = 0;
        // Connected, the chip's variant known.
        if (!rig.device().PLoad() || !rig.device().DSPReadEEBlock(0x1F00, 1, std::span(&word, 1)))
            throw std::runtime_error("the instrument does not answer: " + rig.device().ErrorText);
    }
    SigworkRig rig;
    vel::sim::LineMeter meter;
};

// Runs the operation once per iteration, metered; the counters describe one run.
template <class F>
void measure(benchmark::State& state, Line& line, Count limit, double words, F&& operation) {
    const int speed = static_cast<int>(state.range(0));
    // The status round trip that settles the line after the operation: one character each way.
    const double settleNs = 2 * 10 * 1e9 / baud(speed);
    double wire = 0, pause = 0;
    for (auto _ : state) {
        line.rig.lock();
        line.meter.reset();
        const int64_t slept = line.rig.clock.sleptMs();
        if (!operation()) {
            state.SkipWithError(("the operation failed: " + line.rig.device().ErrorText).c_str());
            return;
        }
        pause = static_cast<double>(line.rig.clock.sleptMs() - slept);
        line.rig.lock();
        wire = (static_cast<double>(line.meter.lineNs()) - settleNs) / 1e6;
    }
    const double limitMs = limit.total() * 10 * 1000.0 / baud(speed);
    state.counters["wire_ms"] = wire;
    state.counters["limit_ms"] = limitMs;
    state.counters["ratio"] = wire / limitMs;
    state.counters["pause_ms"] = pause;
    state.counters["bytes_per_word"] = limit.total() / words;
}

void WriteEeBlock2560(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    Line line(speed);
    std::vector<uint16_t> words(2560);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x2000 + i);
    measure(state, line, writeEeBlock(speed, 2560), 2560,
            [&] { return line.rig.device().DSPWriteEEBlock(0x0100, 2560, words) == 1; });
}

void ReadEeBlock2560(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    Line line(speed);
    std::vector<uint16_t> words(2560);
    measure(state, line, readEeBlock(speed, 2560), 2560,
            [&] { return line.rig.device().DSPReadEEBlock(0x0100, 2560, words) == 1; });
}

void SaveSetting(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    Line line(speed);
    measure(state, line, save(speed, 2), 32 + 113, [&] { return line.rig.device().SaveSetting(2, 3) == 1; });
}

void SaveSystem(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    Line line(speed);
    measure(state, line, save(speed, 2), 32 + 18, [&] { return line.rig.device().SaveSystem() == 1; });
}

void SaveCalibration(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    Line line(speed);
    measure(state, line, save(speed, 4), 4 * 47, [&] { return line.rig.device().SaveCalibration() == 1; });
}

void DownloadImage8191(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    Line line(speed);
    std::string image;
    char record[16];
    for (int i = 0; i < 8191; ++i) {
        std::snprintf(record, sizeof record, "R%04X %04X\n", 0x0100 + i, (i * 13) & 0xFFFF);
        image += record;
    }
    measure(state, line, download(speed, 8191), 8191,
            [&] { return line.rig.device().DownloadEEImage(image.c_str()) == 1; });
}

void DumpEeprom8191(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(0));
    Line line(speed);
    std::string text;
    measure(state, line, dump(speed, 8191), 8191,
            [&] { return line.rig.device().DumpEEPROMText(text, 0x0100, 0x0100 + 8190) == 1; });
}

BENCHMARK(WriteEeBlock2560)->Arg(0)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadEeBlock2560)->Arg(0)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveSetting)->Arg(0)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveSystem)->Arg(0)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveCalibration)->Arg(0)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadImage8191)->Arg(0)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(DumpEeprom8191)->Arg(0)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
