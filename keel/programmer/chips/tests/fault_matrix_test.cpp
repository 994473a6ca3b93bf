// The fault matrix: for each controller model, a read, a write and a burn with verification of
// one memory, each repeated with one fault at every frame (or box exchange) of the fault-free
// run. A run must fail with an error object under the IID of IProgrammer, or succeed with the
// chip state, the parameters and the request data of the fault-free run: no false successes.
//
// Faults in the matrix: the reply's acknowledge (or identity) bit flipped; on frames under a CRC
// (KC7303 always, KC7304 in CRC mode) a data bit and a CRC bit flipped; the chip silent from the
// frame on; the box reporting the instrument lost; the box hanging; a burn the store does not
// take (a stuck bit). Faults no protocol can see are left out: a data bit on a link without CRC
// (KC7301, KC7302 after Init, the analog chips), a command the chip drops on an unverified write,
// and reply bits the model does not use (the KC7303 command replies after the acknowledge).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/programmer/testing/engine_line.h"
#include "keel/testing/programmer_rig.h"
#include "vel/com/bstr.h"
#include "vel/sim/analog_chips.h"
#include "vel/sim/faulty_line.h"
#include "vel/sim/kc7301_chip.h"
#include "vel/sim/kc7302_chips.h"
#include "vel/sim/kc7303_chip.h"
#include "vel/sim/kc7304_chip.h"

namespace keel::testing {
namespace {

enum class Op { Read, Write, Burn };
constexpr Op kOps[] = {Op::Read, Op::Write, Op::Burn};
const char* opName(Op op) { return op == Op::Read ? "read" : op == Op::Write ? "write" : "burn"; }

// A chip with the snapshot of what it keeps.
struct Chip {
    std::shared_ptr<vel::sim::LineTarget> target;
    std::function<std::vector<uint8_t>()> state;
    std::function<void()> stick;  // a bit the burn sets does not take
};

template <class T>
Chip chipOf(std::shared_ptr<T> c, int stuckBit) {
    return Chip{c, [c] { return c->stateSnapshot(); }, [c, stuckBit] { c->setStuckBit(stuckBit, false); }};
}

// Where a frame's CRC lies: none the model checks; a CRC-8 two bits after the frame's bytes, in
// 16 extra bits (KC7304 in CRC mode); the last 16 bits (KC7303).
enum class Crc { None, AfterBytes, Trailing };

struct Model {
    const char* name;
    std::function<Chip()> make;
    int ackBit;  // a reply bit the model checks in every frame
    Crc crc;
    bool analog;
    std::function<void(IMemory*, Op)> fill;  // requests and parameters of the operation
};

void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

void fillKc7301(IMemory* m, Op op) {
    if (op == Op::Read) AddRequest(m, 12, 1, false, {});
    if (op == Op::Write) AddRequest(m, 14, 40, false, Pattern(64, 0x21));
    if (op == Op::Burn) {
        SetParamValue(m, u"Valid", 1);
        AddRequest(m, 8, 3, false, Pattern(16, 0xA0));
    }
}

void fillTrimmers(IMemory* m, Op op) {
    if (op == Op::Read) return;
    SetParamValue(m, u"R1", 9);
    SetParamValue(m, u"R3", 5);
    SetParamValue(m, u"Valid", 1);
}

const Model kModels[] = {
    {"KC7301",
     [] {
         auto c = std::make_shared<vel::sim::SimKc7301>();
         c->setNv(64 + 2048, Pattern(64, 0x40));
         return chipOf(c, 0);
     },
     0, Crc::None, false, fillKc7301},
    {"KC7302",
     [] {
         auto c = std::make_shared<vel::sim::SimKc7302>();
         c->setBank(8);
         c->setCrcMode(true);
         c->setConfigIdentity(200);
         c->setTrimmerPage(1, vel::sim::Page{0x12, 0x34});
         return chipOf(c, 0);
     },
     0, Crc::None, false,
     [](IMemory* m, Op op) {
         if (op != Op::Read) SetParamValue(m, u"R1", 9);
     }},
    {"KC7303",
     [] {
         auto c = std::make_shared<vel::sim::SimKc7303>();
         vel::sim::SimKc7303::Row row{};
         for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(0x30 + i);
         c->setRow(1, 1, 0x90, row);
         return chipOf(c, 0);
     },
     0, Crc::Trailing, false,
     [](IMemory* m, Op op) {
         if (op == Op::Read) AddRequest(m, 1, 0x2404, false, {});
         if (op == Op::Write) AddRequest(m, 1, 0x2442, false, {0x11, 0x22, 0x33, 0x44});
         if (op == Op::Burn) {
             SetParamValue(m, u"Valid", 1);
             AddRequest(m, 0, 0x284, false, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7});
         }
     }},
    {"KC7304",
     [] {
         auto c = std::make_shared<vel::sim::SimKc7304>();
         c->setBank(8);
         c->setCrcMode(true);
         c->setHybrid(3);
         c->setPage(0x308, vel::sim::Page{0x60, 0x61, 0x62});
         return chipOf(c, 0);
     },
     0, Crc::AfterBytes, false,
     [](IMemory* m, Op op) {
         if (op == Op::Read) AddRequest(m, 4, 0x108, false, {});
         if (op == Op::Write) AddRequest(m, 2, 40, false, Pattern(32, 0x20));
         if (op == Op::Burn) {
             SetParamValue(m, u"Valid", 1);
             AddRequest(m, 4, 0x108, false, Pattern(32, 0x80));
         }
     }},
    {"KP811", [] { return chipOf(std::make_shared<vel::sim::SimKp811>(), 1); }, 0, Crc::None, true, fillTrimmers},
    {"KP812", [] { return chipOf(std::make_shared<vel::sim::SimKp812>(), 0); }, 0, Crc::None, true, fillTrimmers},
    // R1 = 9 lands in byte 2 (rev4(9) = 9 << 2): bit 18 is set. The model checks slots 4-11.
    {"KR930", [] { return chipOf(std::make_shared<vel::sim::SimKr930>(), 18); }, 4, Crc::None, true, fillTrimmers},
};

constexpr SHORT kMemory = 1;

struct Outcome {
    HRESULT hr = S_OK;
    ErrorObject error;
    std::vector<uint8_t> state;
    std::vector<int32_t> params;
    std::vector<std::vector<uint8_t>> data;
};

// Runs op on a fresh memory and takes what it returned.
template <class Engine>
Outcome runOp(Engine& run, const Model& model, Op op, const Chip& chip, EarConstants ear) {
    Outcome o;
    vel::ComPtr<IMemory> m = run.empty(ear, kMemory);
    model.fill(m.get(), op);
    if (op == Op::Read)
        o.hr = run.readEx(ear, kMemory, m.get());
    else if (op == Op::Write)
        o.hr = run.write(ear, kMemory, m.get());
    else
        o.hr = run.burn(ear, kMemory, m.get());
    if (FAILED(o.hr)) o.error = takeErrorObject();
    o.state = chip.state();
    vel::ComPtr<IParameters> params = ParametersOf(m.get());
    LONG n = 0;
    params->get_Count(&n);
    for (LONG i = 0; i < n; ++i) o.params.push_back(GetParamValueByIndex(params.get(), i));
    LONG requests = 0;
    RequestsOf(m.get())->get_Count(&requests);
    for (LONG i = 0; i < requests; ++i) o.data.push_back(RequestData(m.get(), i));
    return o;
}

// A failure with an error object under IProgrammer, or the fault-free result.
::testing::AssertionResult honest(const Outcome& got, const Outcome& clean) {
    if (FAILED(got.hr)) {
        if (!got.error.present) return ::testing::AssertionFailure() << "failure without an error object";
        if (!(got.error.guid == IProgrammer::iid)) return ::testing::AssertionFailure() << "error not under IProgrammer";
        return ::testing::AssertionSuccess();
    }
    if (got.state != clean.state) return ::testing::AssertionFailure() << "false success: chip state differs";
    if (got.params != clean.params) return ::testing::AssertionFailure() << "false success: parameters differ";
    if (got.data != clean.data) return ::testing::AssertionFailure() << "false success: request data differ";
    return ::testing::AssertionSuccess();
}

// ---- faults on the chip's line (engine over LineTransport; analog burns get the voltage) ----

struct LineRun {
    explicit LineRun(ICore* core) : e(core) {}
    vel::ComPtr<IMemory> empty(EarConstants ear, SHORT memory) { return e.empty(ear, memory); }
    HRESULT readEx(EarConstants ear, SHORT memory, IMemory* m) { return e.readEx(ear, memory, m); }
    HRESULT write(EarConstants ear, SHORT memory, IMemory* m) { return e.engine.Write(ear, memory, m); }
    HRESULT burn(EarConstants ear, SHORT memory, IMemory* m) { return e.engine.Burn(ear, memory, m, VARIANT_TRUE); }
    EngineLine e;
};

class ChipFaultMatrix : public ::testing::TestWithParam<Model> {
protected:
    static void SetUpTestSuite() { env_ = new KeelTestEnv(); }
    static void TearDownTestSuite() {
        delete env_;
        env_ = nullptr;
    }

    // One run; arm plants the fault given the frame count before the operation.
    Outcome run(Op op, const std::function<void(Chip&, vel::sim::FaultyLine&, size_t)>& arm,
                std::vector<size_t>* slots = nullptr) {
        LineRun r(env_->core().get());
        Chip chip = GetParam().make();
        auto line = std::make_shared<vel::sim::FaultyLine>(chip.target);
        r.e.line.target[fLeft] = line;
        EXPECT_EQ(r.e.identify(fLeft), GetParam().name);
        EXPECT_EQ(r.e.init(fLeft), S_OK) << takeErrorObject().description;
        const size_t base = line->frames();
        if (arm) arm(chip, *line, base);
        Outcome o = runOp(r, GetParam(), op, chip, fLeft);
        if (slots) {
            const auto all = line->frameSlots();
            slots->assign(all.begin() + static_cast<ptrdiff_t>(base), all.end());
        }
        return o;
    }

    static KeelTestEnv* env_;
};

KeelTestEnv* ChipFaultMatrix::env_ = nullptr;

TEST_P(ChipFaultMatrix, NoFalseSuccess) {
    const Model& model = GetParam();
    for (Op op : kOps) {
        SCOPED_TRACE(opName(op));
        std::vector<size_t> slots;
        const Outcome clean = run(op, nullptr, &slots);
        ASSERT_EQ(clean.hr, S_OK) << clean.error.description;
        ASSERT_FALSE(slots.empty());
        int runs = 0;
        for (size_t k = 0; k < slots.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "frame " << k << " of " << slots.size());
            std::vector<std::pair<const char*, std::function<void(Chip&, vel::sim::FaultyLine&, size_t)>>> faults = {
                {"acknowledge bit", [&](Chip&, vel::sim::FaultyLine& l, size_t b) { l.flipReplyBit(b + k, model.ackBit); }},
                {"silent", [&](Chip&, vel::sim::FaultyLine& l, size_t b) { l.silenceFrom(b + k); }},
            };
            // Frames long enough for the acknowledge, a data byte and the CRC.
            if (model.crc != Crc::None && slots[k] >= 40) {
                const size_t crcBit = model.crc == Crc::Trailing ? slots[k] - 1 : 8 * ((slots[k] - 16) / 8) + 9;
                faults.push_back({"data bit", [&](Chip&, vel::sim::FaultyLine& l, size_t b) { l.flipReplyBit(b + k, 24); }});
                faults.push_back(
                    {"CRC bit", [&, crcBit](Chip&, vel::sim::FaultyLine& l, size_t b) { l.flipReplyBit(b + k, crcBit); }});
            }
            for (const auto& [what, arm] : faults) {
                SCOPED_TRACE(what);
                EXPECT_TRUE(honest(run(op, arm), clean));
                ++runs;
            }
        }
        EXPECT_GE(runs, 2 * static_cast<int>(slots.size()));
        if (op == Op::Burn) {
            SCOPED_TRACE("store not taken");
            const Outcome stuck = run(op, [](Chip& c, vel::sim::FaultyLine&, size_t) { c.stick(); });
            EXPECT_TRUE(FAILED(stuck.hr)) << "a burn that did not take was reported as done";
            EXPECT_TRUE(honest(stuck, clean));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ChipFaultMatrix, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- faults of the programming interface (the registered component and its simulated box) ----

struct RigRun {
    vel::ComPtr<IProgrammer2> p;
    vel::ComPtr<IMemory> empty(EarConstants ear, SHORT memory) {
        vel::ComPtr<IMemory> m;
        p->GetEmpty(ear, memory, nullptr, m.put());
        return m;
    }
    HRESULT readEx(EarConstants ear, SHORT memory, IMemory* m) {
        IMemory* raw = m;
        return p->ReadEx(ear, memory, &raw);
    }
    HRESULT write(EarConstants ear, SHORT memory, IMemory* m) { return p->Write(ear, memory, m); }
    HRESULT burn(EarConstants ear, SHORT memory, IMemory* m) { return p->Burn(ear, memory, m, VARIANT_TRUE); }
};

struct InterfaceCase {
    ProgrammerKind kind;
    const Model* model;
};

void PrintTo(const InterfaceCase& c, std::ostream* os) {
    *os << vel::BStr(std::u16string_view(ComponentName(c.kind))).utf8() << " " << c.model->name;
}

class InterfaceFaultMatrix : public ::testing::TestWithParam<InterfaceCase> {
protected:
    InterfaceFaultMatrix() : rig(GetParam().kind) {}

    Outcome run(Op op, const std::function<void(RigInterface&)>& arm, int* exchanges = nullptr) {
        const Model& model = *GetParam().model;
        rig.box().renew();
        Chip chip = model.make();
        rig.attach(fRight, chip.target);
        RigRun r{rig.programmer()};
        EXPECT_EQ(r.p->Open(1), S_OK);
        vel::ComPtr<IControllerInfo> info;
        EXPECT_EQ(r.p->WhichChip(fRight, nullptr, info.put()), S_OK) << takeErrorObject().description;
        vel::ComPtr<IMemory> control;
        LONG timing = 0;
        EXPECT_EQ(r.p->InitEx(fRight, control.put(), &timing), S_OK) << takeErrorObject().description;
        const int before = rig.box().exchanges();
        if (arm) arm(rig.box());
        Outcome o = runOp(r, model, op, chip, fRight);
        if (exchanges) *exchanges = rig.box().exchanges() - before;
        r.p->Close();
        return o;
    }

    ProgrammerRig rig;
};

TEST_P(InterfaceFaultMatrix, NoFalseSuccess) {
    const Model& model = *GetParam().model;
    for (Op op : kOps) {
        // The USB box refuses analog burns before anything is sent; the HI-PRO's KP812 burn
        // sequence clocks 40 of its 44 bits, so none succeeds to be spoilt.
        if (op == Op::Burn && model.analog && !rig.box().burnsWithVoltage()) continue;
        if (op == Op::Burn && GetParam().kind == ProgrammerKind::HiPro && std::string(model.name) == "KP812") continue;
        SCOPED_TRACE(opName(op));
        int exchanges = 0;
        const Outcome clean = run(op, nullptr, &exchanges);
        ASSERT_EQ(clean.hr, S_OK) << clean.error.description;
        ASSERT_GT(exchanges, 0);
        for (int k = 0; k < exchanges; ++k) {
            SCOPED_TRACE(::testing::Message() << "exchange " << k << " of " << exchanges);
            EXPECT_TRUE(honest(run(op, [k](RigInterface& box) { box.loseInstrumentAfter(k); }), clean)) << "lost";
            EXPECT_TRUE(honest(run(op, [k](RigInterface& box) { box.hangAfter(k); }), clean)) << "hung";
        }
    }
}

std::vector<InterfaceCase> interfaceCases() {
    std::vector<InterfaceCase> out;
    for (ProgrammerKind kind : {ProgrammerKind::Usb, ProgrammerKind::HiPro, ProgrammerKind::Microcard})
        for (const Model& m : kModels) out.push_back({kind, &m});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Models, InterfaceFaultMatrix, ::testing::ValuesIn(interfaceCases()), [](const auto& info) {
    const ProgrammerKind kind = info.param.kind;
    return std::string(kind == ProgrammerKind::Usb ? "Usb_" : kind == ProgrammerKind::HiPro ? "HiPro_" : "Microcard_") +
           info.param.model->name;
});

}  // namespace
}  // namespace keel::testing
