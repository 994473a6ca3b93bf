// ProgrammerEngine over a scripted transport and the real Keel core, on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "keel/programmer/engine.h"
#include "keel/programmer/errors.h"
#include "keel/programmer/model_factory.h"
#include "keel/framework/param_defs.h"
#include "keel/testing/keel_test_env.h"
#include "vel/clock.h"
#include "vel/com/bstr.h"
#include "vel/com/variant.h"
#include "vel/registry.h"

namespace keel {
namespace {

using testing::takeErrorObject;

// kErr is the result a programmer failure is expected to return unless a test says otherwise.
// kRefused is expected for installation refusals and for a memory number that GetEmpty refuses.
constexpr HRESULT kErr = static_cast<HRESULT>(0x800405EFu);
constexpr HRESULT kRefused = static_cast<HRESULT>(0x800405F0u);

// expectRow compares error descriptions against this text, so the tests stay in step with the
// message table rather than with literal strings.
std::string rowText(int row) { return std::string(programmer::MessageText(row)); }

// hr and the error object of a programmer failure.
void expectRow(HRESULT hr, int row, HRESULT expected = kErr) {
    // takeErrorObject consumes the pending error object. Each failure can therefore be checked
    // only once, and a later check sees no object unless a new failure set one.
    EXPECT_EQ(hr, expected);
    testing::ErrorObject e = takeErrorObject();
    EXPECT_TRUE(e.present);
    EXPECT_EQ(e.description, rowText(row));
    EXPECT_EQ(e.guid, IProgrammer::iid);
    EXPECT_EQ(e.source, "");
}

// One transport call as logged. ear is -1 for calls that take no ear, and atMs is the manual-clock
// time of the call, so tests measure pacing as differences of atMs.
struct Call {
    std::string what;
    int ear = -1;
    int64_t atMs = 0;
};

// Every method logs its call and returns S_OK, and none moves the clock. Any time between logged
// calls therefore comes from the engine's own waits.
class ScriptedTransport final : public ProgrammerTransport {
public:
    std::vector<Call> calls;
    std::deque<std::vector<uint8_t>> bits;  // replies of ReadBits

    HRESULT GetTopSpeed(uint32_t* speed) noexcept override {
        *speed = 256000;
        return S_OK;
    }
    // Always reports a burn pause as needed.
    HRESULT NeedsBurnPause(uint8_t* flag) noexcept override {
        *flag = 1;
        return S_OK;
    }
    HRESULT SetCoreConnection(ICore*) noexcept override { return log("SetCoreConnection"); }
    HRESULT Open(int32_t) noexcept override { return log("Open"); }
    HRESULT Close() noexcept override { return log("Close"); }
    HRESULT SelectSide(EarConstants ear) noexcept override { return log("SelectSide", ear); }
    // 16 matches the timing FakeModel reports, so both paths give the same value.
    HRESULT MeasureTiming(EarConstants ear, int32_t* timing) noexcept override {
        if (timing) *timing = 16;
        return log("MeasureTiming", ear);
    }
    // Each call takes at most one queued reply; an empty queue gives all zeros. The name logged
    // includes the bit count, e.g. "ReadBits24", which is what tests search for.
    HRESULT ReadBits(EarConstants ear, uint8_t* out, int32_t n) noexcept override {
        std::vector<uint8_t> reply;
        if (!bits.empty()) {
            reply = bits.front();
            bits.pop_front();
        }
        // The reply is cut or zero-padded to (n + 7) / 8 bytes. For n = 24 a one-byte reply {0xD2}
        // becomes {0xD2, 0, 0}, and all of it is copied, so out must hold that many bytes.
        reply.resize(static_cast<size_t>((n + 7) / 8), 0);
        std::copy(reply.begin(), reply.end(), out);
        return log("ReadBits" + std::to_string(n), ear);
    }
    HRESULT ConfigureForChip(EarConstants ear, int32_t type) noexcept override {
        return log("ConfigureForChip" + std::to_string(type), ear);
    }
    HRESULT Transfer(EarConstants ear, const uint8_t*, uint8_t*, int32_t, int32_t) noexcept override {
        return log("Transfer", ear);
    }
    HRESULT TransferDuplex(EarConstants ear, const uint8_t*, uint8_t*, int32_t, int32_t, uint8_t, int32_t) noexcept override {
        return log("TransferDuplex", ear);
    }
    HRESULT AfterAccess() noexcept override { return log("AfterAccess"); }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.what);
        return out;
    }
    // nth counts only matching names, because the && makes nth-- run only when the name matches.
    // nth = 1 returns the second call of that name, and -1 means there was no such call.
    int64_t timeOf(const std::string& what, int nth = 0) const {
        for (const Call& c : calls)
            if (c.what == what && nth-- == 0) return c.atMs;
        return -1;
    }

private:
    // Uses the process clock, which the fixture's ScopedProcessClock points at its ManualClock, so
    // every stamp is virtual time.
    HRESULT log(std::string what, int ear = -1) {
        calls.push_back({std::move(what), ear, vel::ProcessClock().nowMs()});
        return S_OK;
    }
};

// A model with the constants of its name whose device operations only record themselves; a read
// adds readDelta to every parameter.
struct ModelScript {
    // Each entry is a model call such as "Read0/2": the memory number, then the request count.
    std::vector<std::string> calls;
    int32_t readDelta = 0;  // what a read adds to every parameter
    // 0xFF stays until a Write records its verify flag, so a Burn that never reached the model is
    // visible.
    uint8_t lastVerify = 0xFF;
    HRESULT readResult = S_OK;  // what a read returns after recording itself
    // Stored without AddRef; only compared for identity, never used after the call.
    IParameters* initParameters = nullptr;  // what the last Init was given
};

// Writes into a ModelScript held by reference, so the script must outlive every model built on it.
// The fixture's script_ is declared before engine_ and so outlives it.
class FakeModel final : public chips::ControllerModel {
public:
    FakeModel(chips::ChipModel m, EarConstants ear, ProgrammerEngine* e, ProgrammerTransport* t, ModelScript& s)
        : ControllerModel(m, ear, e, t), s_(s) {}
    // Records the parameters pointer so a test can tell whether Init got the caller's memory or
    // one the engine made.
    HRESULT Init(IParameters* params, IRequests*, int32_t, int32_t* timing) noexcept override {
        s_.calls.push_back("Init");
        s_.initParameters = params;
        *timing = 16;
        return S_OK;
    }
    HRESULT Timing(int32_t* timing) noexcept override {
        s_.calls.push_back("Timing");
        *timing = 16;
        return S_OK;
    }
    // A failing readResult is returned before any parameter changes. Otherwise each parameter
    // gains readDelta, so readDelta = 1 makes a read-back differ from what was burnt.
    HRESULT Read(int16_t m, IParameters* params, IRequests*, int32_t n) noexcept override {
        s_.calls.push_back("Read" + std::to_string(m) + "/" + std::to_string(n));
        if (FAILED(s_.readResult)) return s_.readResult;
        LONG count = 0;
        params->get_Count(&count);
        for (LONG i = 0; i < count; ++i) SetParamValueByIndex(params, i, GetParamValueByIndex(params, i) + s_.readDelta);
        return S_OK;
    }
    // Burn and Write both arrive here; the burn flag picks the recorded name, and verify is kept
    // for the test to check.
    HRESULT Write(int16_t m, IParameters*, IRequests*, int32_t n, uint8_t burn, uint8_t verify) noexcept override {
        s_.calls.push_back(std::string(burn ? "Burn" : "Write") + std::to_string(m) + "/" + std::to_string(n));
        s_.lastVerify = verify;
        return S_OK;
    }
    HRESULT SwitchToMemory(int16_t m, uint8_t) noexcept override {
        s_.calls.push_back("Switch" + std::to_string(m));
        return S_OK;
    }

private:
    ModelScript& s_;
};

// Members are destroyed in reverse order, so engine_ goes first while transport_, script_ and the
// clock still exist. The Close it issues on destruction can still be logged.
class EngineTest : public ::testing::Test {
protected:
    // The clock starts at 1000 ms and serves as the process clock for the whole test.
    EngineTest() : scoped_(clock_) {}

    // Built once; fakeModels only matters on the first call, because later calls return the cached
    // engine whatever they pass.
    ProgrammerEngine& engine(bool fakeModels = false) {
        if (!engine_) {
            ModelMaker maker;
            // When fakeModels is false the maker stays empty.
            if (fakeModels)
                maker = [this](chips::ChipModel m, EarConstants ear, ProgrammerEngine* e, ProgrammerTransport* t) {
                    return std::make_unique<FakeModel>(m, ear, e, t, script_);
                };
            engine_ = std::make_unique<ProgrammerEngine>(transport_, maker);
        }
        return *engine_;
    }
    // Uses EXPECT, not ASSERT, so a failed connection is reported and the test goes on.
    ProgrammerEngine& connected(bool fakeModels = false) {
        EXPECT_EQ(engine(fakeModels).SetCoreConnection(env_.core().get()), S_OK);
        return *engine_;
    }
    // Clearing the log after Open leaves each test only the calls it causes itself.
    ProgrammerEngine& open(bool fakeModels = false) {
        connected(fakeModels);
        EXPECT_EQ(engine_->Open(7), S_OK);
        transport_.calls.clear();
        return *engine_;
    }
    // engine_ must already exist, so engine(), connected() or open() has to be called first.
    HRESULT force(EarConstants ear, const char16_t* name) {
        vel::BStr n{std::u16string_view(name)};
        vel::ComPtr<IControllerInfo> info;
        return engine_->WhichChip(ear, n.get(), info.put());
    }

    testing::KeelTestEnv env_;
    vel::ManualClock clock_{1000};
    vel::ScopedProcessClock scoped_;
    ScriptedTransport transport_;
    ModelScript script_;
    std::unique_ptr<ProgrammerEngine> engine_;
};

std::string nameOf(IControllerInfo* info) {
    vel::BStr name;
    info->get_Name(name.put());
    return name.utf8();
}

// Each case queues the reply to the 8-bit read and, when present, the reply to the 24-bit read. A
// null model must fail with the no-device row, leave the ear without a model and make a later Read
// refuse it.
TEST_F(EngineTest, IdentificationTable) {
    struct Case {
        std::vector<uint8_t> first, second;
        const char* model;  // null: row 3
        SHORT memories;
    };
    const Case cases[] = {
        {{0x09}, {}, "KP811", 2},         {{0x35}, {}, "KP812", 6},         {{0x70}, {}, "KR930", 5},
        {{0xD2}, {0xD2, 0x02}, "KC7303", 5}, {{0xD2}, {0xD2, 0x42}, "KC7304", 5}, {{0xD2}, {0xD2, 0x82}, "KC7302", 5},
        {{0xD2}, {0xD2, 0x12}, nullptr, 0}, {{0x00}, {}, nullptr, 0},       {{0xFF}, {}, nullptr, 0},
        // After a digital first byte only the second byte of the 24-bit read selects.
        {{0xD2}, {0x09, 0x82}, "KC7302", 5}, {{0xD2}, {0x00, 0x82}, "KC7302", 5}, {{0xD2}, {0xD2, 0x99}, nullptr, 0},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "none");
        transport_.calls.clear();
        // Replacing the queue per case keeps a reply the engine did not consume from leaking into
        // the next case.
        transport_.bits = {c.first};
        if (!c.second.empty()) transport_.bits.push_back(c.second);
        vel::ComPtr<IControllerInfo> info;
        HRESULT hr = engine_->WhichChip(fLeft, nullptr, info.put());
        if (c.model) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(nameOf(info.get()), c.model);
            SHORT count = 0;
            info->get_MemoryCount(&count);
            EXPECT_EQ(count, c.memories);
            EXPECT_EQ(vel::BStr(engine_->model(fLeft)->Name()).utf8(), c.model);
        } else {
            expectRow(hr, programmer::kMsgNoDevice);
            EXPECT_EQ(engine_->model(fLeft), nullptr);
            vel::ComPtr<IMemory> memory;
            expectRow(engine_->Read(fLeft, 0, memory.put()), programmer::kMsgNotIdentified);
        }
        // Measure, 50 ms, 8 bits, 50 ms; every identification ends with AfterAccess.
        ASSERT_GE(transport_.calls.size(), 4u);
        EXPECT_EQ(transport_.calls[1].what, "MeasureTiming");
        // Only the engine's waits move the clock, so these differences are exactly its pacing
        // delays.
        EXPECT_EQ(transport_.timeOf("ReadBits8") - transport_.timeOf("MeasureTiming"), 50);
        EXPECT_EQ(transport_.timeOf("AfterAccess") - transport_.timeOf("ReadBits8"), 50);
        EXPECT_EQ(transport_.calls.back().what, "AfterAccess");
    }
}

// After the 24-bit read, the KC7301 model does its own timing and block read, and its Transfer
// gets no real answer from the scripted transport. Both replies differ only in their first byte,
// which does not select.
TEST_F(EngineTest, Kasp1QuestionGoesToTheKC7301Model) {
    open();
    for (const std::vector<uint8_t>& digital : {std::vector<uint8_t>{0xD2, 0x22}, std::vector<uint8_t>{0x00, 0x22}}) {
        transport_.bits = {{0xD2}, digital};
        transport_.calls.clear();
        vel::ComPtr<IControllerInfo> info;
        // The model asks the chip (timing, then its block read); a chip that does not answer is no Kasp1.
        ASSERT_EQ(engine_->WhichChip(fRight, nullptr, info.put()), S_OK) << takeErrorObject().description;
        EXPECT_EQ(nameOf(info.get()), "KC7301");
        ASSERT_NE(engine_->model(fRight), nullptr);
        EXPECT_EQ(std::u16string(engine_->model(fRight)->Name()), u"KC7301");
        const std::vector<std::string> names = transport_.names();
        const auto at = std::find(names.begin(), names.end(), "ReadBits24");
        ASSERT_NE(at, names.end());
        // Everything after ReadBits24 belongs to the model's question and the closing AfterAccess.
        EXPECT_EQ(std::vector<std::string>(at + 1, names.end()),
                  (std::vector<std::string>{"MeasureTiming", "Transfer", "AfterAccess"}));
    }
}

// Forcing a name skips all chip reads: on an open engine the only transport call is the closing
// AfterAccess.
TEST_F(EngineTest, ForcedControllerNames) {
    connected();
    // Closed: row 0 and no transport call at all.
    transport_.calls.clear();
    expectRow(force(fLeft, u"KaspFPGA"), programmer::kMsgNotOpened);
    EXPECT_TRUE(transport_.calls.empty());

    EXPECT_EQ(engine_->Open(1), S_OK);
    transport_.calls.clear();
    EXPECT_EQ(force(fLeft, u"KaspFPGA"), S_OK);
    EXPECT_EQ(transport_.names(), std::vector<std::string>{"AfterAccess"});
    ASSERT_NE(engine_->model(fLeft), nullptr);

    // A wrong letter case is unknown, returned at once, and the ear loses its model.
    transport_.calls.clear();
    expectRow(force(fLeft, u"kc7302"), programmer::kMsgUnknownController);
    EXPECT_EQ(engine_->model(fLeft), nullptr);
    EXPECT_TRUE(transport_.calls.empty());
}

// The list has nine entries, one per case of MakeControllerModel. Kasp1 is listed apart from
// KC7301, and get_Item takes a VARIANT index.
TEST_F(EngineTest, GetEmptyAndControllers) {
    engine();
    vel::ComPtr<IMemory> memory;
    vel::BStr kc7302("KC7302");
    // Never connected: E_UNEXPECTED without text; Controllers null with S_OK.
    EXPECT_EQ(engine_->GetEmpty(fLeft, 0, kc7302.get(), memory.put()), E_UNEXPECTED);
    EXPECT_FALSE(takeErrorObject().present);
    vel::ComPtr<IControllers> controllers;
    EXPECT_EQ(engine_->Controllers(controllers.put()), S_OK);
    EXPECT_FALSE(controllers);

    // After connecting, Controllers returns the list even though the engine is not open.
    connected();
    ASSERT_EQ(engine_->Controllers(controllers.put()), S_OK);
    LONG count = 0;
    controllers->get_Count(&count);
    ASSERT_EQ(count, 9);
    const std::pair<const char*, SHORT> expected[] = {{"KR930", 5},  {"KP811", 2},    {"KP812", 6},
                                                      {"KC7301", 5}, {"Kasp1", 5},    {"KC7302", 5},
                                                      {"KaspFPGA", 5}, {"KC7303", 5}, {"KC7304", 5}};
    for (LONG i = 0; i < 9; ++i) {
        vel::Variant index(int32_t{i});
        VARIANT v = index.get();
        vel::ComPtr<IControllerInfo> info;
        ASSERT_EQ(controllers->get_Item(&v, info.put()), S_OK);
        EXPECT_EQ(nameOf(info.get()), expected[i].first);
        SHORT memories = 0;
        info->get_MemoryCount(&memories);
        EXPECT_EQ(memories, expected[i].second);
    }

    // By name on a closed box: the KC7304 control memory.
    vel::BStr kc7304("KC7304");
    // Memory 4 of KC7304 is its control memory. Its parameters must match the descriptor for model
    // KC7304, memory 4, which holds six definitions.
    ASSERT_EQ(engine_->GetEmpty(fLeft, 4, kc7304.get(), memory.put()), S_OK);
    MemoryConstants type = fResistor;
    memory->get_Type(&type);
    EXPECT_EQ(type, fControl);
    vel::ComPtr<IParameters> params;
    memory->get_Parameters(params.put());
    chips::MemoryDescriptor d;
    ASSERT_EQ(chips::GetMemoryDescriptor(chips::ChipModel::KC7304, 4, 0, &d), S_OK);
    EXPECT_EQ(ParamsExist(d.definitions, params.get(), d.count), S_OK);
    LONG n = 0;
    params->get_Count(&n);
    EXPECT_EQ(n, 6);

    // Without a name on an unidentified ear; a refused memory number keeps its 0x800405F0.
    expectRow(engine_->GetEmpty(fLeft, 0, nullptr, memory.put()), programmer::kMsgNoController);
    // KC7304 has five memories, numbered 0 to 4, so 5 is out of range. GetEmpty reports that with
    // kRefused instead of kErr.
    expectRow(engine_->GetEmpty(fLeft, 5, kc7304.get(), memory.put()), programmer::kMsgMemoryOutOfRange, kRefused);
    vel::BStr lower("kc7302");
    expectRow(engine_->GetEmpty(fLeft, 0, lower.get(), memory.put()), programmer::kMsgUnknownController);
}

// A trimmer memory given for memory 4 fails the structure check, and 5 is out of range. As
// asserted below, 120 and -1 reach the model's Write as given, with no structure or range failure.
TEST_F(EngineTest, StructureCheckBeforeWrite) {
    open(true);
    ASSERT_EQ(force(fLeft, u"KC7302"), S_OK);
    vel::ComPtr<IMemory> memory0;
    ASSERT_EQ(engine_->GetEmpty(fLeft, 0, nullptr, memory0.put()), S_OK);
    expectRow(engine_->Write(fLeft, 4, memory0.get()), programmer::kMsgWrongStructure);
    expectRow(engine_->Write(fLeft, 5, memory0.get()), programmer::kMsgMemoryOutOfRange);
    script_.calls.clear();
    EXPECT_EQ(engine_->Write(fLeft, 120, memory0.get()), S_OK);
    EXPECT_EQ(engine_->Write(fLeft, -1, memory0.get()), S_OK);
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"Write120/0", "Write-1/0"}));
}

// Burn reaches the model as a Write with burn set, and any non-zero verify reaches it as 1. A
// read-back follows only when verify is set and the model does not verify its own requests.
// readDelta = 1 makes that read-back differ, giving the verify-failed row.
TEST_F(EngineTest, BurnVerification) {
    open(true);
    struct Case {
        const char16_t* model;
        int requests;
        VARIANT_BOOL verify;
        int32_t readDelta;
        bool readBack;
        HRESULT hr;
    };
    const Case cases[] = {
        {u"KC7301", 0, VARIANT_TRUE, 0, true, S_OK},   // parameters as burnt
        {u"KC7301", 0, VARIANT_TRUE, 1, true, kErr},   // a difference
        {u"KC7301", 1, 1, 0, true, S_OK},              // any non-zero verify
        {u"KC7301", 0, 0, 1, false, S_OK},
        {u"KC7302", 1, VARIANT_TRUE, 1, false, S_OK},  // verifies its own requests
        {u"KC7302", 0, VARIANT_TRUE, 1, true, kErr},   // but not its trimmers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vel::BStr(c.model).utf8() + " requests " + std::to_string(c.requests));
        ASSERT_EQ(force(fLeft, c.model), S_OK);
        vel::ComPtr<IMemory> memory;
        ASSERT_EQ(engine_->GetEmpty(fLeft, 0, nullptr, memory.put()), S_OK);
        vel::ComPtr<IMemory2> m2 = memory.as<IMemory2>();
        vel::ComPtr<IRequests> requests;
        m2->get_Requests(requests.put());
        const uint8_t data[2] = {1, 2};
        // Each added request raises the count after the slash in the recorded "Burn0/n".
        for (int i = 0; i < c.requests; ++i) requests->AddRequest(2, 0, VARIANT_TRUE, 2, data);
        script_.calls.clear();
        script_.readDelta = c.readDelta;
        transport_.calls.clear();
        HRESULT hr = engine_->Burn(fLeft, 0, memory.get(), c.verify);
        EXPECT_EQ(hr, c.hr) << takeErrorObject().description;
        // The row is checked only when a failure was both expected and returned. The next
        // takeErrorObject drops any leftover object so the next case starts empty.
        if (FAILED(hr) && FAILED(c.hr)) expectRow(hr, programmer::kMsgBurnVerifyFailed);
        takeErrorObject();
        EXPECT_EQ(script_.lastVerify, c.verify != 0 ? 1 : 0);
        std::vector<std::string> expected = {"Burn0/" + std::to_string(c.requests)};
        if (c.readBack) expected.push_back("Read0/0");
        EXPECT_EQ(script_.calls, expected);
        // The read-back waits one access interval after the burn.
        const int64_t afterBurn = transport_.timeOf("AfterAccess") - transport_.timeOf("SelectSide");
        EXPECT_EQ(afterBurn, c.readBack ? 50 : 0);
    }
}

// The read-back's own failure is returned as it is, not turned into the verify-failed row.
TEST_F(EngineTest, AFailingReadBackEndsTheBurnWithItsFailure) {
    open(true);
    ASSERT_EQ(force(fLeft, u"KC7301"), S_OK);
    vel::ComPtr<IMemory> memory;
    ASSERT_EQ(engine_->GetEmpty(fLeft, 0, nullptr, memory.put()), S_OK);
    script_.calls.clear();
    script_.readResult = static_cast<HRESULT>(0x800405EAu);
    transport_.calls.clear();
    EXPECT_EQ(engine_->Burn(fLeft, 0, memory.get(), VARIANT_TRUE), static_cast<HRESULT>(0x800405EAu))
        << "the read's failure, not a verification failure";
    // The memory was burnt before the read-back, and the operation still ends with AfterAccess.
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"Burn0/0", "Read0/0"}));
    EXPECT_EQ(transport_.calls.back().what, "AfterAccess");
    script_.readResult = S_OK;
}

// InitEx takes an in/out slot holding a counted reference. Passing one in makes the engine use
// that memory unchanged and give the same pointer back, hence the AddRef before and the Release
// after.
TEST_F(EngineTest, InitExUsesAGivenMemoryAsItIs) {
    open(true);
    ASSERT_EQ(force(fLeft, u"KC7302"), S_OK);
    // A trimmer memory, not the control memory's structure: no check, no replacement.
    vel::ComPtr<IMemory> given;
    ASSERT_EQ(engine_->GetEmpty(fLeft, 0, nullptr, given.put()), S_OK);
    vel::ComPtr<IParameters> givenParameters;
    ASSERT_EQ(given->get_Parameters(givenParameters.put()), S_OK);
    IMemory* control = given.get();
    control->AddRef();
    LONG timing = 0;
    script_.calls.clear();
    ASSERT_EQ(engine_->InitEx(fLeft, &control, &timing), S_OK);
    EXPECT_EQ(control, given.get());
    EXPECT_EQ(script_.initParameters, givenParameters.get());
    EXPECT_EQ(script_.calls, std::vector<std::string>{"Init"});
    EXPECT_EQ(timing, 16);
    control->Release();

    // Init makes the control memory itself; what the argument held before is not looked at.
    control = given.get();
    ASSERT_EQ(engine_->Init(fLeft, &control, &timing), S_OK);
    ASSERT_NE(control, nullptr);
    EXPECT_NE(control, given.get());
    EXPECT_NE(script_.initParameters, givenParameters.get());
    MemoryConstants type = fResistor;
    control->get_Type(&type);
    EXPECT_EQ(type, fControl);
    control->Release();
}

// KC7302 waits 50 ms between accesses and 100 ms on a side switch; KP811 waits 20 and 25. The wait
// is measured from the call to its SelectSide. After 30 ms idle the left ear still owes 50 - 30 =
// 20 ms; after another 80 it owes nothing.
TEST_F(EngineTest, PacingOnTheVirtualClock) {
    open(true);
    ASSERT_EQ(force(fLeft, u"KC7302"), S_OK);   // access interval 50, side switch 100
    ASSERT_EQ(force(fRight, u"KP811"), S_OK);   // 20 and 25
    LONG t = 0;
    auto timing = [&](EarConstants ear) {
        transport_.calls.clear();
        const int64_t start = clock_.nowMs();
        EXPECT_EQ(engine_->Timing(ear, &t), S_OK);
        return transport_.timeOf("SelectSide") - start;
    };
    // Last access was the right ear: switching costs the full side-switch delay.
    EXPECT_EQ(timing(fLeft), 100);
    EXPECT_EQ(timing(fLeft), 50);  // back to back: the whole interval
    clock_.advance(30);
    EXPECT_EQ(timing(fLeft), 20);  // what remains of it
    clock_.advance(80);
    EXPECT_EQ(timing(fLeft), 0);
    // Switching back to the right ear costs KP811's 25 ms; the repeat costs its 20 ms interval.
    EXPECT_EQ(timing(fRight), 25);
    EXPECT_EQ(timing(fRight), 20);
}

// The out-of-range call still ends with AfterAccess, and the model only ever sees the valid
// switch.
TEST_F(EngineTest, SwitchToMemoryRange) {
    open(true);
    ASSERT_EQ(force(fLeft, u"KC7302"), S_OK);
    EXPECT_EQ(engine_->SwitchToMemory(fLeft, 4), S_OK);
    expectRow(engine_->SwitchToMemory(fLeft, 5), programmer::kMsgMemoryOutOfRange);
    EXPECT_EQ(transport_.calls.back().what, "AfterAccess");
    EXPECT_EQ(script_.calls, std::vector<std::string>{"Switch4"});
}

// Defaults are CheckSerialID and QuietMode on, BypassDuringRead off. A put stores true only for
// -1, so 1 reads back as false.
TEST_F(EngineTest, OptionsStoreOnlyMinusOneAsTrue) {
    engine();
    VARIANT_BOOL v = 0;
    EXPECT_EQ(engine_->get_CheckSerialID(&v), S_OK);
    EXPECT_EQ(v, VARIANT_TRUE);
    engine_->get_EnableQuietMode(&v);
    EXPECT_EQ(v, VARIANT_TRUE);
    engine_->get_EnableBypassDuringRead(&v);
    EXPECT_EQ(v, VARIANT_FALSE);
    engine_->put_CheckSerialID(1);
    EXPECT_FALSE(engine_->CheckSerialIDOption());
    engine_->put_EnableBypassDuringRead(-1);
    EXPECT_TRUE(engine_->BypassDuringReadOption());
    engine_->put_EnableQuietMode(0);
    EXPECT_FALSE(engine_->QuietModeOption());
}

// A second Close does nothing. Reopening does not bring back the forced model, and destroying an
// open engine issues exactly one Close.
TEST_F(EngineTest, CloseForgetsModelsAndDestructionCloses) {
    open(true);
    ASSERT_EQ(force(fLeft, u"KC7302"), S_OK);
    EXPECT_EQ(engine_->Close(), S_OK);
    EXPECT_EQ(engine_->Close(), S_OK);  // closed: nothing more
    const std::vector<std::string> names = transport_.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Close"), 1);
    EXPECT_EQ(engine_->Open(1), S_OK);
    vel::ComPtr<IMemory> memory;
    expectRow(engine_->Read(fLeft, 0, memory.put()), programmer::kMsgNotIdentified);
    transport_.calls.clear();
    engine_.reset();
    EXPECT_EQ(transport_.names(), std::vector<std::string>{"Close"});
}

// Connection depends on the AnyLocation value: only a DWORD of 1 is accepted. A refusal returns
// kRefused with the installation row, and it happens before any transport call.
TEST_F(EngineTest, InstallationRule) {
    // The test program does not lie in <Windows directory>/keel: only a DWORD 1 lets it connect.
    struct Case {
        const char* what;
        bool set;
        vel::RegType type;
        uint32_t value;
        HRESULT hr;
    };
    const Case cases[] = {
        {"dword 1", true, vel::RegType::DWORD, 1, S_OK},
        {"dword 0", true, vel::RegType::DWORD, 0, kRefused},
        {"binary 1", true, vel::RegType::BINARY, 1, kRefused},
        {"missing", false, vel::RegType::DWORD, 0, kRefused},
    };
    engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vel::RegKey key;
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL", key), ERROR_SUCCESS);
        // Deleting first keeps the previous case's value from deciding this one. The binary case
        // holds four bytes, yet only the DWORD type is accepted.
        key.deleteValue("AnyLocation");
        if (c.set && c.type == vel::RegType::DWORD) key.setDword("AnyLocation", c.value);
        if (c.set && c.type == vel::RegType::BINARY) key.setBinary("AnyLocation", {1, 0, 0, 0});
        transport_.calls.clear();
        // The same engine is connected again in every case, so each result depends only on the
        // registry value of that case.
        HRESULT hr = engine_->SetCoreConnection(env_.core().get());
        EXPECT_EQ(hr, c.hr);
        if (FAILED(hr)) {
            expectRow(hr, programmer::kMsgInstallation, kRefused);
            EXPECT_TRUE(transport_.calls.empty());
        }
    }
}

}  // namespace
}  // namespace keel
