// Controller memories built and decoded by the PAL over the real Keel core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/pal/pal.h"
#include "keel/pal/pal_errors.h"
#include "keel/testing/keel_test_env.h"
#include "memory_requests.h"
#include "vel/com/bstr.h"
#include "vel/com/variant.h"

namespace {

using keel::pal::Pal;
using keel::pal::SystemConfig;
using keel::test::RequestView;
using keel::test::viewRequests;
using keel::testing::KeelTestEnv;
using keel::testing::takeErrorObject;

// Same value as keel::test::kProlFailure in pal_fixture.h. This file declares it itself instead of
// including that header.
constexpr HRESULT kProlFailure = static_cast<HRESULT>(0x800405E9);

// Each test gets its own Pal initialised on one core for the whole process. The static KeelTestEnv
// in core() is created on the first call and then shared by every later test of this fixture and
// its subclass.
class PalMemories : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pal.Init(core().get()), S_OK); }

    static vel::ComPtr<ICore3> core() {
        static KeelTestEnv env;
        return env.core();
    }

    // EXPECT rather than ASSERT lets a failing build return an empty pointer, which the caller
    // then checks. since is passed straight through, so GetControllerMemoryEx may read it and
    // replace it.
    vel::ComPtr<IMemory> build(LocationConstants location, MemoryConstants type, SystemConfig s = {},
                               IMemory** since = nullptr) {
        vel::ComPtr<IMemory> memory;
        EXPECT_EQ(pal.GetControllerMemoryEx(location, type, since, s, memory.put()), S_OK);
        return memory;
    }

    Pal pal;
};

// Turns (address, sub-address, absolute) rows into requests with bytes zero bytes each. Only the
// length matters for sameShape, so passing 0 expects requests that carry no data.
std::vector<RequestView> shapes(std::initializer_list<std::tuple<LONG, LONG, bool>> rows, size_t bytes = 32) {
    std::vector<RequestView> out;
    for (const auto& [address, sub, absolute] : rows) {
        RequestView v;
        v.address = address;
        v.subAddress = sub;
        v.absolute = absolute;
        v.data.resize(bytes);
        out.push_back(v);
    }
    return out;
}

// Sizes must match before any pair is compared, and pairs are compared by index, so a right set of
// requests in the wrong order fails. Each mismatch prints its index and the actual request.
void expectShapes(const std::vector<RequestView>& actual, const std::vector<RequestView>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_TRUE(actual[i].sameShape(expected[i])) << i << ": " << actual[i];
}

// Items are fetched through a VARIANT holding a 32-bit index. A memory with no parameter
// collection gives an empty list, because n stays 0.
std::vector<std::string> parameterNames(IMemory* memory) {
    std::vector<std::string> names;
    vel::ComPtr<IParameters> params;
    memory->get_Parameters(params.put());
    LONG n = 0;
    if (params) params->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        vel::Variant index(static_cast<int32_t>(i));
        vel::ComPtr<IParameter> p;
        params->get_Item(index.ptr(), p.put());
        vel::BStr name;
        p->get_Name(name.put());
        names.push_back(name.utf8());
    }
    return names;
}

// The sub-address is twice the block number, so sub 10 is block 5. fRAM never gives requests.
// fROMandRegisters uses address 3 where fRegisters uses 2, but keeps address 1 for the blocks that
// fROM alone adds (sub 22 to 26, 124 and 126).
TEST_F(PalMemories, RequestsByLocationAndType) {
    struct Case {
        LocationConstants location;
        MemoryConstants type;
        std::vector<RequestView> expected;
    };
    const Case cases[] = {
        {fRAM, fResistor, {}},
        {fROM, fResistor,
         shapes({{1, 2, false}, {1, 4, false}, {1, 6, false}, {1, 8, false}, {1, 10, false}, {1, 12, false},
                 {1, 14, false}, {1, 16, false}, {1, 18, false}, {1, 22, false}, {1, 24, false}, {1, 26, false}})},
        {fRegisters, fResistor,
         shapes({{2, 2, false}, {2, 4, false}, {2, 6, false}, {2, 8, false}, {2, 10, false}, {2, 12, false},
                 {2, 14, false}, {2, 16, false}, {2, 18, false}})},
        {fROMandRegisters, fResistor,
         shapes({{3, 2, false}, {3, 4, false}, {3, 6, false}, {3, 8, false}, {3, 10, false}, {3, 12, false},
                 {3, 14, false}, {3, 16, false}, {3, 18, false}, {1, 22, false}, {1, 24, false}, {1, 26, false}})},
        {fRAM, fControl, {}},
        {fROM, fControl, shapes({{1, 0, true}, {1, 20, true}, {1, 126, true}, {1, 124, true}})},
        {fRegisters, fControl, shapes({{2, 0, true}, {2, 20, true}})},
        {fROMandRegisters, fControl, shapes({{3, 0, true}, {3, 20, true}, {1, 126, true}, {1, 124, true}})},
        {fRAM, fStorage, {}},
        {fROM, fStorage, shapes({{1, 122, true}})},
        {fRegisters, fStorage, {}},
        {fROMandRegisters, fStorage, shapes({{1, 122, true}})},
    };
    for (const Case& c : cases) {
        // Labels every failure in the loop with its location and type, so a failing table row can
        // be found.
        SCOPED_TRACE("location " + std::to_string(c.location) + ", type " + std::to_string(c.type));
        vel::ComPtr<IMemory> memory = build(c.location, c.type);
        ASSERT_TRUE(memory);
        // Checks that the built memory reports the type that was asked for, not only the right
        // requests.
        MemoryConstants type{};
        memory->get_Type(&type);
        EXPECT_EQ(type, c.type);
        expectShapes(viewRequests(memory.get()), c.expected);
    }
}

// Resistor memories name eight trimmers, control memories the six identity values, and storage
// memories none. GetFull gives the same names as a built memory of the same type.
TEST_F(PalMemories, ParametersOfTheMemoryTypes) {
    const std::vector<std::string> trimmers = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8"};
    const std::vector<std::string> identity = {"SerialID", "HybridID", "ManID", "LibraryID", "ProductID",
                                               "ControllerVersion"};
    EXPECT_EQ(parameterNames(build(fRAM, fResistor).get()), trimmers);
    EXPECT_EQ(parameterNames(build(fRAM, fControl).get()), identity);
    EXPECT_TRUE(parameterNames(build(fRAM, fStorage).get()).empty());
    vel::ComPtr<IMemory> full;
    ASSERT_EQ(pal.GetFull(fResistor, full.put()), S_OK);
    EXPECT_EQ(parameterNames(full.get()), trimmers);
    ASSERT_EQ(pal.GetFull(fControl, full.put()), S_OK);
    EXPECT_EQ(parameterNames(full.get()), identity);
}

// fScratch is refused with a PROL failure and text. The out-of-range type 4 returns a different
// HRESULT, the value pal_fixture.h calls kInvalidCall. A Pal that was never given Init refuses
// both GetControllerMemoryEx and GetFull.
TEST_F(PalMemories, ScratchTypeAndUninitialisedLayerAreRefused) {
    SystemConfig s;
    vel::ComPtr<IMemory> memory;
    EXPECT_EQ(pal.GetControllerMemoryEx(fROM, fScratch, nullptr, s, memory.put()), kProlFailure);
    // takeErrorObject reads the description left by the call just before, so each check sits right
    // after its call.
    EXPECT_EQ(takeErrorObject().description, "Invalid use of fScratch (refer to IProductWithUtilities). [PROL]");
    EXPECT_EQ(pal.GetControllerMemoryEx(fROM, static_cast<MemoryConstants>(4), nullptr, s, memory.put()),
              static_cast<HRESULT>(0x800A0005));

    Pal fresh;
    EXPECT_EQ(fresh.GetControllerMemoryEx(fROM, fResistor, nullptr, s, memory.put()), kProlFailure);
    EXPECT_EQ(takeErrorObject().description, "The PROL must be initialized before that method may be used. [PROL]");
    EXPECT_EQ(fresh.GetFull(fResistor, memory.put()), kProlFailure);
}

// After InitScratch(64), every block is requested with no data. Control, storage and scratch use
// address 33 while resistor blocks stay at address 1. Two scratch pages are requested because 64
// bytes fill two 32-byte pages.
TEST_F(PalMemories, GetFullRequestsEveryBlockWithoutData) {
    ASSERT_EQ(pal.InitScratch(64), S_OK);
    struct Case {
        MemoryConstants type;
        std::vector<RequestView> expected;
    };
    const Case cases[] = {
        {fResistor, shapes({{1, 2, false}, {1, 4, false}, {1, 6, false}, {1, 8, false}, {1, 10, false},
                            {1, 12, false}, {1, 14, false}, {1, 16, false}, {1, 18, false}, {1, 22, false},
                            {1, 24, false}, {1, 26, false}},
                           0)},
        {fControl, shapes({{33, 0, true}, {33, 20, true}, {33, 126, true}, {33, 124, true}}, 0)},
        {fStorage, shapes({{33, 122, true}}, 0)},
        {fScratch, shapes({{33, 112, true}, {33, 114, true}}, 0)},  // the scratch pages 56, 57
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        vel::ComPtr<IMemory> memory;
        ASSERT_EQ(pal.GetFull(c.type, memory.put()), S_OK);
        expectShapes(viewRequests(memory.get()), c.expected);
    }
    vel::ComPtr<IMemory> memory;
    // The unknown type 4 is refused by GetFull too, with the same HRESULT as
    // GetControllerMemoryEx.
    EXPECT_EQ(pal.GetFull(static_cast<MemoryConstants>(4), memory.put()), static_cast<HRESULT>(0x800A0005));
}

// The first call gives the 9 fRegisters blocks, but since comes back recording all 12 resistor
// blocks at address 0. A later call with the same configuration requests nothing, and changing one
// value requests just the block that holds it.
TEST_F(PalMemories, SinceCarriesOnlyChangedBlocks) {
    // An empty since counts as given: every block is requested and since comes back filled.
    vel::ComPtr<IMemory> since;
    ASSERT_EQ(core()->CreateMemory(nullptr, nullptr, fResistor, since.put()), S_OK);
    // detach hands ownership to raw, because the call receives IMemory** and may replace the
    // object.
    IMemory* raw = since.detach();
    SystemConfig s;
    vel::ComPtr<IMemory> first = build(fRegisters, fResistor, s, &raw);
    EXPECT_EQ(viewRequests(first.get()).size(), 9u);
    // Takes ownership of whatever object raw points to after the call, which need not be the one
    // passed in.
    since = vel::ComPtr<IMemory>::attach(raw);
    const std::vector<RequestView> recorded = viewRequests(since.get());
    expectShapes(recorded, shapes({{0, 2, false}, {0, 4, false}, {0, 6, false}, {0, 8, false}, {0, 10, false},
                                   {0, 12, false}, {0, 14, false}, {0, 16, false}, {0, 18, false}, {0, 22, false},
                                   {0, 24, false}, {0, 26, false}}));

    // Unchanged: no requests, and a new since.
    IMemory* previous = since.get();
    // The same configuration s is passed again, so nothing differs from what since recorded.
    raw = since.detach();
    vel::ComPtr<IMemory> second = build(fRegisters, fResistor, s, &raw);
    EXPECT_TRUE(viewRequests(second.get()).empty());
    since = vel::ComPtr<IMemory>::attach(raw);
    // Compares pointers only: since is now a different object, yet it still records the full 12
    // blocks.
    EXPECT_NE(since.get(), previous);
    EXPECT_EQ(viewRequests(since.get()).size(), 12u);

    // One changed gain: exactly block 5.
    s.Channels[0].LowGain = 25.0;
    // Only channel 0's LowGain differs from the configuration recorded in since.
    raw = since.detach();
    vel::ComPtr<IMemory> third = build(fRegisters, fResistor, s, &raw);
    since = vel::ComPtr<IMemory>::attach(raw);
    // Sub-address 10 is block 5, the only block whose bytes change with that gain.
    expectShapes(viewRequests(third.get()), shapes({{2, 10, false}}));
}

// Round trip: builds an fROM memory from a configuration, makes it look like a read, and decodes
// it with SetControllerMemoryEx.
class PalDecoding : public PalMemories {
protected:
    // The requests of a full fROM memory of s, as a read would return them.
    std::vector<RequestView> readBack(const SystemConfig& s, MemoryConstants type = fResistor) {
        std::vector<RequestView> requests = viewRequests(build(fROM, type, s).get());
        // Rewrites the address to 1 for resistor memories and 33 otherwise, the addresses GetFull
        // uses, because the built fROM memory carries address 1 or 3.
        for (RequestView& r : requests) r.address = type == fResistor ? 1 : 33;
        return requests;
    }

    // Wraps the requests in a new memory of the given type and decodes it into out through the
    // layer.
    HRESULT decode(const std::vector<RequestView>& requests, SystemConfig& out, MemoryConstants type = fResistor) {
        vel::ComPtr<IMemory> memory = keel::test::memoryWith(core().get(), requests, type);
        return pal.SetControllerMemoryEx(memory.get(), out);
    }

    // Takes the vector by value, so the caller's list is left whole; every request at that
    // sub-address is dropped.
    static std::vector<RequestView> without(std::vector<RequestView> requests, LONG sub) {
        std::erase_if(requests, [sub](const RequestView& r) { return r.subAddress == sub; });
        return requests;
    }
};

// Undecoded 0 marks full success. The tolerances differ per field: the crossover must return
// exactly, the gain within 1e-4 and the tone within 0.5 Hz.
TEST_F(PalDecoding, ReadMemoryGivesTheConfigurationBack) {
    SystemConfig s;
    s.Channels[0].LowGain = 25.0;
    s.Channels[1].UpperThreshold = 80.0;
    s.CrossoverHz = 1500.0;
    s.ToneFrequencyHz = 2000.0;
    SystemConfig out;
    ASSERT_EQ(decode(readBack(s), out), S_OK);
    EXPECT_EQ(out.Undecoded, 0);
    EXPECT_NEAR(out.Channels[0].LowGain, 25.0, 1e-4);
    EXPECT_DOUBLE_EQ(out.CrossoverHz, 1500.0);
    EXPECT_NEAR(out.ToneFrequencyHz, 2000.0, 0.5);
    EXPECT_EQ(out.HeaderValueA, s.HeaderValueA);
}

// Block 4 (sub 8) missing, or cut to 31 of its 32 bytes, fails. Block 11 (sub 22) missing still
// decodes. The header page (sub 24) fails with a PAL-tagged text.
TEST_F(PalDecoding, MissingBlocks) {
    SystemConfig s;
    const std::vector<RequestView> full = readBack(s);
    std::vector<RequestView> shortBlock4 = full;
    for (RequestView& r : shortBlock4)
        if (r.subAddress == 8) r.data.resize(31);

    struct Case {
        const char* what;
        std::vector<RequestView> requests;
        HRESULT hr;
        const char* text;
    };
    const Case cases[] = {
        {"block 4 missing", without(full, 8), kProlFailure, "Not enough data was supplied. [PROL]"},
        {"block 4 short", shortBlock4, kProlFailure, "Not enough data was supplied. [PROL]"},
        {"block 11 missing", without(full, 22), S_OK, ""},
        {"header page missing", without(full, 24), kProlFailure, "Scratch block missing in platform config. [PAL]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemConfig out;
        // A sentinel value: on failure it must survive, showing that out is left untouched rather
        // than partly written.
        out.Channels[0].LowGain = -7.0;
        EXPECT_EQ(decode(c.requests, out), c.hr);
        // Only failing cases check the text, Undecoded = 1 and the untouched sentinel.
        if (FAILED(c.hr)) {
            EXPECT_EQ(takeErrorObject().description, c.text);
            EXPECT_EQ(out.Undecoded, 1);
            EXPECT_EQ(out.Channels[0].LowGain, -7.0);
        }
    }
}

// The requests encode ClockSelect 1 and PlatformValueA 0. A decode missing block 62 (sub 124) must
// leave the layer's platform configuration at its defaults, while a complete decode applies the
// encoded values.
TEST_F(PalDecoding, FailedControlDecodeKeepsThePlatform) {
    SystemConfig s;
    s.ClockSelect = 1;
    s.PlatformValueA = 0;
    std::vector<RequestView> requests = readBack(s, fControl);
    // Back to the defaults in the layer, then a read without block 62.
    SystemConfig defaults;
    // Building with a default configuration resets the platform values held by the layer, so they
    // differ from the ones encoded in the requests.
    build(fRAM, fControl, defaults);
    SystemConfig out;
    EXPECT_EQ(decode(without(requests, 124), out, fControl), kProlFailure);
    // After the failed decode the layer still holds the defaults (ClockSelect 0, PlatformValueA
    // 1), not the values from the incomplete read.
    EXPECT_EQ(pal.GetProl()->GetPlatformConfig().ClockSelect, 0);
    EXPECT_EQ(pal.GetProl()->GetPlatformConfig().PlatformValueA, 1);

    EXPECT_EQ(decode(requests, out, fControl), S_OK);
    EXPECT_EQ(out.ClockSelect, 1);
    EXPECT_EQ(out.PlatformValueA, 0);
    EXPECT_EQ(out.PlatformValueB, 1);
}

// Page 14 is accepted. Pages 60 and 11 are refused as reserved, and 64 and -1 as invalid. The
// final list {12, 13, 14} shows that 12 and 13 are already listed by the freshly initialised
// layer, and that the refused pages are not added.
TEST_F(PalMemories, ReservePage) {
    auto* prol = pal.GetProl();
    EXPECT_EQ(prol->ReservePage(14), S_OK);
    EXPECT_EQ(prol->ReservePage(60), kProlFailure);
    EXPECT_EQ(takeErrorObject().description, "That page is reserved. [PROL]");
    EXPECT_EQ(prol->ReservePage(11), kProlFailure);
    EXPECT_EQ(takeErrorObject().description, "That page is reserved. [PROL]");
    EXPECT_EQ(prol->ReservePage(64), kProlFailure);
    EXPECT_EQ(takeErrorObject().description, "An invalid page number was specified. [PROL]");
    EXPECT_EQ(prol->ReservePage(-1), kProlFailure);
    const std::vector<std::int32_t> reserved = {12, 13, 14};
    EXPECT_EQ(prol->ReservedPages(), reserved);
}

}  // namespace
