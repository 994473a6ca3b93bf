// P3, line time of the controller models: OrvUSB over its simulated box with the line metered,
// one memory read, written and burnt with verification per model (analog: read and written).
//
// Counters: wire_ms, the metered line time of the operation; limit_ms, the bit time of the frames
// the operation's steps need, listed below by hand at the box's byte granularity, at the chip's
// configured rate; ratio = wire_ms / limit_ms (target <= 1.1); pause_ms, the pauses the steps
// prescribe (the models', the engine's and the transport's), shown beside and not in the ratio.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/testing/programmer_rig.h"
#include "vel/sim/analog_chips.h"
#include "vel/sim/kc7301_chip.h"
#include "vel/sim/kc7302_chips.h"
#include "vel/sim/kc7303_chip.h"
#include "vel/sim/kc7304_chip.h"

namespace {

using keel::testing::AddRequest;
using keel::testing::Pattern;
using keel::testing::SetParamValue;

enum class Op { Read, Write, Burn };

struct Case {
    const char* model;
    Op op;
    uint32_t rate;                 // bit/s of the chip after Init
    std::vector<int> frameBytes;   // the frames the steps need, in bytes of slots
    std::function<std::shared_ptr<vel::sim::LineTarget>()> chip;
    std::function<void(IMemory*)> fill;
};

// KC7301 at 256000 bit/s: a block read is the header and the block after the 3-byte acknowledge.
// KC7302 at the chip's 250000: loads are 3 bytes, the buffer read 35. KC7303 at 256000: a word
// read is the 5-byte command and the data phase (3 + data + 2), a write the header, data and CRC.
// KC7304 (bank 8, hybrid 1) at 256000: as KC7302. Analog chips at 4000.
const Case kCases[] = {
    // request block 12 (64 bytes): 67; the validity marker (8): 11.
    {"KC7301", Op::Read, 256000, {67, 11}, [] { return std::make_shared<vel::sim::SimKc7301>(); },
     [](IMemory* m) { AddRequest(m, 12, 1, false, {}); }},
    // serial check 11; block 14 (64 bytes) 67.
    {"KC7301", Op::Write, 256000, {11, 67}, [] { return std::make_shared<vel::sim::SimKc7301>(); },
     [](IMemory* m) { AddRequest(m, 14, 40, false, Pattern(64, 1)); }},
    // serial check 11; marker 19; block 8 (16 bytes) 19; its verification 19; the engine's
    // read-back of the marker 11.
    {"KC7301", Op::Burn, 256000, {11, 19, 19, 19, 11}, [] { return std::make_shared<vel::sim::SimKc7301>(); },
     [](IMemory* m) {
         SetParamValue(m, u"Valid", 1);
         AddRequest(m, 8, 3, false, Pattern(16, 0xA0));
     }},
    // trimmer page load 3, buffer 35.
    {"KC7302", Op::Read, 250000, {3, 35}, [] { return std::make_shared<vel::sim::SimKc7302>(); }, nullptr},
    // serial: control page load 3, buffer 35; the working trimmer page 35.
    {"KC7302", Op::Write, 250000, {3, 35, 35}, [] { return std::make_shared<vel::sim::SimKc7302>(); },
     [](IMemory* m) { SetParamValue(m, u"R1", 9); }},
    // serial 3 + 35; the trimmer page burn 35; the engine's read-back 3 + 35.
    {"KC7302", Op::Burn, 250000, {3, 35, 35, 3, 35}, [] { return std::make_shared<vel::sim::SimKc7302>(); },
     [](IMemory* m) { SetParamValue(m, u"R1", 9); }},
    // row 130 5; 4 words 5 + 13; the validity word 5 + 7; row 131 5.
    {"KC7303", Op::Read, 256000, {5, 5, 13, 5, 7, 5}, [] { return std::make_shared<vel::sim::SimKc7303>(); },
     [](IMemory* m) { AddRequest(m, 1, 0x2404, false, {}); }},
    // row 130 5; serial check (7 words) 5 + 19; 2 words written 9; row 131 5.
    {"KC7303", Op::Write, 256000, {5, 5, 19, 9, 5}, [] { return std::make_shared<vel::sim::SimKc7303>(); },
     [](IMemory* m) { AddRequest(m, 1, 0x2442, false, {0x11, 0x22, 0x33, 0x44}); }},
    // row 130 5; programming word 9; serial 5 + 19; validity word 7; 4 words 13 and their
    // verification 5 + 13; programming word 9; row 131 5; the engine's read-back 5, 5 + 7, 5.
    {"KC7303", Op::Burn, 256000, {5, 9, 5, 19, 7, 13, 5, 13, 9, 5, 5, 5, 7, 5},
     [] { return std::make_shared<vel::sim::SimKc7303>(); },
     [](IMemory* m) {
         SetParamValue(m, u"Valid", 1);
         AddRequest(m, 0, 0x284, false, Pattern(8, 0xC0));
     }},
    // page load 3, buffer 35.
    {"KC7304", Op::Read, 256000, {3, 35},
     [] {
         auto c = std::make_shared<vel::sim::SimKc7304>();
         c->setBank(8);
         return c;
     },
     [](IMemory* m) { AddRequest(m, 4, 0x108, false, {}); }},
    // a working register of 32 bytes: 35.
    {"KC7304", Op::Write, 256000, {35},
     [] {
         auto c = std::make_shared<vel::sim::SimKc7304>();
         c->setBank(8);
         return c;
     },
     [](IMemory* m) { AddRequest(m, 2, 40, false, Pattern(32, 0x20)); }},
    // validity page 3 + 35, its write 35, its read-back 3 + 35; the page 35 and its
    // verification 3 + 35 (the engine reads the cached validity).
    {"KC7304", Op::Burn, 256000, {3, 35, 35, 3, 35, 35, 3, 35},
     [] {
         auto c = std::make_shared<vel::sim::SimKc7304>();
         c->setBank(8);
         return c;
     },
     [](IMemory* m) {
         SetParamValue(m, u"Valid", 1);
         AddRequest(m, 4, 0x108, false, Pattern(32, 0x80));
     }},
    // 44 bits: 6 bytes.
    {"KP812", Op::Read, 4000, {6}, [] { return std::make_shared<vel::sim::SimKp812>(); }, nullptr},
    {"KP812", Op::Write, 4000, {6}, [] { return std::make_shared<vel::sim::SimKp812>(); },
     [](IMemory* m) { SetParamValue(m, u"R1", 9); }},
    // 42 bits: 6 bytes; a write reads memory 0 first (23 bits: 3 bytes).
    {"KP811", Op::Read, 4000, {6}, [] { return std::make_shared<vel::sim::SimKp811>(); }, nullptr},
    {"KP811", Op::Write, 4000, {3, 6}, [] { return std::make_shared<vel::sim::SimKp811>(); },
     [](IMemory* m) { SetParamValue(m, u"R1", 9); }},
    // 40 bits: 5 bytes.
    {"KR930", Op::Read, 4000, {5}, [] { return std::make_shared<vel::sim::SimKr930>(); }, nullptr},
    {"KR930", Op::Write, 4000, {5}, [] { return std::make_shared<vel::sim::SimKr930>(); },
     [](IMemory* m) { SetParamValue(m, u"R1", 9); }},
};

constexpr SHORT kMemory = 1;

keel::testing::ProgrammerRig& rig() {
    static auto* r = new keel::testing::ProgrammerRig(keel::testing::ProgrammerKind::Usb);
    return *r;
}

void BM_ProgrammerLine(benchmark::State& state, const Case& c) {
    keel::testing::ProgrammerRig& r = rig();
    vel::sim::LineMeter meter(&r.clock);
    double wire = 0, pause = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.box().renew();
        r.attach(fLeft, c.chip());
        vel::ComPtr<IProgrammer2> p = r.programmer();
        p->Open(1);
        vel::ComPtr<IControllerInfo> info;
        vel::ComPtr<IMemory> control;
        LONG timing = 0;
        if (FAILED(p->WhichChip(fLeft, nullptr, info.put())) || FAILED(p->InitEx(fLeft, control.put(), &timing))) {
            state.SkipWithError("the chip could not be initialised");
            break;
        }
        vel::ComPtr<IMemory> m;
        p->GetEmpty(fLeft, kMemory, nullptr, m.put());
        if (c.fill) c.fill(m.get());
        r.box().meterLine(&meter);
        meter.reset();
        const int64_t slept = r.clock.sleptMs();
        state.ResumeTiming();
        HRESULT hr = S_OK;
        if (c.op == Op::Read) {
            IMemory* raw = m.get();
            hr = p->ReadEx(fLeft, kMemory, &raw);
        } else if (c.op == Op::Write) {
            hr = p->Write(fLeft, kMemory, m.get());
        } else {
            hr = p->Burn(fLeft, kMemory, m.get(), VARIANT_TRUE);
        }
        state.PauseTiming();
        r.box().meterLine(nullptr);
        if (FAILED(hr)) {
            state.SkipWithError("the operation failed");
            break;
        }
        wire += meter.lineMs();
        pause += static_cast<double>(r.clock.sleptMs() - slept);
        ++runs;
        p->Close();
        state.ResumeTiming();
    }
    if (runs == 0) return;
    const int bytes = std::accumulate(c.frameBytes.begin(), c.frameBytes.end(), 0);
    const double limit = 8.0 * bytes * 1000.0 / c.rate;
    state.counters["wire_ms"] = wire / static_cast<double>(runs);
    state.counters["limit_ms"] = limit;
    state.counters["ratio"] = wire / static_cast<double>(runs) / limit;
    state.counters["pause_ms"] = pause / static_cast<double>(runs);
}

const int kRegistered = [] {
    for (const Case& c : kCases) {
        const char* op = c.op == Op::Read ? "read" : c.op == Op::Write ? "write" : "burn";
        benchmark::RegisterBenchmark((std::string("ProgrammerLine/") + c.model + "/" + op).c_str(), BM_ProgrammerLine, c)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
    }
    return 0;
}();

}  // namespace
