// The library calls and status messages of read, read all, write, burn and the memory switch.
#include <functional>

#include "vel/kx2/testing/kx2_fixture.h"
#include "vel/text/utf.h"

namespace vel::kx2::testing {
namespace {

using vel::sim::kLeftChannel;
using vel::sim::kRightChannel;

// "Qor_read(0)@1": name, arguments (blocks left out) and channel.
std::vector<std::string> calls(const vel::sim::Kx2Box& box) {
    std::vector<std::string> out;
    for (const vel::sim::Kx2Call& c : box.log()) {
        // Calls that pass blocks are shown without arguments, so the expected lists do not depend
        // on block contents.
        const bool block = c.name == "Qor_set_params" || c.name == "Qor_set_config";
        out.push_back(c.name + (block ? "" : "(" + c.arguments + ")") + "@" + std::to_string(c.channel));
    }
    return out;
}

// Each status becomes "type/memory/busy-or-done/text", e.g. "1/0/busy/Reading...".
std::vector<std::string> statuses(const testkit::FakeClientHost& host) {
    std::vector<std::string> out;
    for (const auto& m : host.statusMessages)
        out.push_back(std::to_string(m->MessageType) + "/" + std::to_string(m->MemoryNo) + "/" +
                      (m->Buisy ? "busy" : "done") + "/" + bstrToUtf8(m->MessageText));
    return out;
}

class Kx2Sequences : public Kx2Fixture {
protected:
    // Each test starts after detection, with statuses, host calls and the box log emptied, so only
    // the tested operation shows.
    void SetUp() override {
        detect();
        host.statusMessages.clear();
        host.calls.clear();
        box.startLog();
        box.clearLog();
    }
};

// Channel 1 is the right ear and 0 the left; read and write select the channel, check the
// connection and end with Qor_audio_on, burn posts no status, and the switch's done status carries
// the new memory 1.
TEST_F(Kx2Sequences, OperationsOnEachEar) {
    const struct {
        const char* what;
        TOleEnum side;
        std::function<HRESULT(IDevice*)> run;
        std::vector<std::string> calls;
        std::vector<std::string> statuses;
    } rows[] = {
        {"read right", Side::Right, [](IDevice* d) { return d->ReadMemory(1); },
         {"Qor_set_RL_channel(1)@1", "Qor_connected()@1", "Qor_read(0)@1", "Qor_get_params(1)@1", "Qor_get_config(1)@1",
          "Qor_audio_on()@1"},
         {"1/0/busy/Reading...", "1/0/done/Ready"}},
        {"write left", Side::Left, [](IDevice* d) { return d->WriteMemory(0); },
         {"Qor_set_RL_channel(0)@0", "Qor_connected()@0", "Qor_set_params@0", "Qor_set_config@0", "Qor_load(-2)@0",
          "Qor_audio_on()@0"},
         {"2/0/busy/Ready", "2/0/done/Data transmitted!"}},
        {"burn right", Side::Right, [](IDevice* d) { return d->BurnMemory(0); },
         {"Qor_set_RL_channel(1)@1", "Qor_connected()@1", "Qor_lock()@1", "Qor_audio_on()@1"},
         {}},
        {"switch left", Side::Left, [](IDevice* d) { return d->Set_MemoryPage(1); },
         {"Qor_set_RL_channel(0)@0", "Qor_set_active_program(1)@0"},
         {"1/0/busy/Programmumschaltung...", "1/1/done/Umschaltung erfolgreich!"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clearing per row keeps each row's comparison to its own calls and statuses.
        box.clearLog();
        host.statusMessages.clear();
        EXPECT_EQ(row.run(device(row.side).get()), S_OK);
        EXPECT_EQ(calls(box), row.calls);
        EXPECT_EQ(statuses(host), row.statuses);
    }
    // Across all four rows, UpdateComponents reaches the host exactly once, and the last host call
    // has the argument "1".
    EXPECT_EQ(host.callCount("UpdateComponents"), 1u);
    EXPECT_EQ(host.calls.back().arguments, "1") << "the left port";
}

// With active program 1, a read of all memories passes the blocks before Qor_read(-1), fetches
// them, then queries and sets the program; the device moves to memory 1 and builds a new parameter
// list.
TEST_F(Kx2Sequences, ReadAllTakesTheInstrumentsProgramAndRebuildsTheList) {
    box.setActiveProgram(kRightChannel, 1);
    ComPtr<IDevice> right = device(Side::Right);
    ComPtr<IDSP_Parameter> before;
    BStr name(std::u16string_view(u"OverallGain"));
    ASSERT_EQ(right->Get_ParameterByName(name.get(), before.put()), S_OK);
    ASSERT_EQ(right->ReadAllMemories(), S_OK);
    const std::vector<std::string> log = calls(box);
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 8),
              (std::vector<std::string>{"Qor_set_RL_channel(1)@1", "Qor_connected()@1", "Qor_set_params@1", "Qor_read(-1)@1",
                                        "Qor_get_params(1)@1", "Qor_get_config(1)@1", "Qor_get_active_program(&program)@1",
                                        "Qor_set_active_program(1)@1"}));
    // 32 parameters × 3 calls give 96 calls after the fixed eight, 104 in all.
    EXPECT_EQ(log.size(), 8u + 32 * 3) << "the new list passes the blocks once per parameter";
    EXPECT_EQ(statuses(host), (std::vector<std::string>{"1/0/busy/Reading...", "1/1/done/Ready"}));
    int32_t memory = -1;
    right->Get_MemoryPage(&memory);
    EXPECT_EQ(memory, 1);
    ComPtr<IDSP_Parameter> after;
    ASSERT_EQ(right->Get_ParameterByName(name.get(), after.put()), S_OK);
    EXPECT_NE(before.get(), after.get()) << "a new list";
    int32_t oldValue = -1, newValue = -2;
    before->Get_Value(&oldValue);
    after->Get_Value(&newValue);
    // Both objects read 13, so a parameter object from before the rebuild still reads the device's
    // current blocks.
    EXPECT_EQ(oldValue, newValue) << "a parameter handed out earlier reads the same blocks";
    EXPECT_EQ(newValue, 13) << "the instrument's program 1";
}

// Only the texts with a translation change (Reading..., Data transmitted! and the switch's done
// text); "Ready" and "Programmumschaltung..." stay untranslated.
TEST_F(Kx2Sequences, StatusTextsAreTranslatedWhereTheHostHasATranslation) {
    host.translations = {{1790, u"Lesen..."}, {1720, u"Daten übertragen!"}, {1740, u"Switched!"}};
    ComPtr<IDevice> right = device(Side::Right);
    right->ReadMemory(0);
    right->WriteMemory(0);
    right->Set_MemoryPage(0);
    EXPECT_EQ(statuses(host), (std::vector<std::string>{"1/0/busy/Lesen...", "1/0/done/Ready", "2/0/busy/Ready",
                                                        "2/0/done/Daten übertragen!", "1/0/busy/Programmumschaltung...",
                                                        "1/0/done/Switched!"}));
}

// Memories -1, 2 and 7 are refused with E_FAIL by all four memory methods before any library call,
// status or dialog, and the page stays 0.
TEST_F(Kx2Sequences, MemoriesOutsideZeroAndOneAreRefused) {
    ComPtr<IDevice> right = device(Side::Right);
    for (int32_t memory : {-1, 2, 7}) {
        SCOPED_TRACE(memory);
        EXPECT_EQ(right->Set_MemoryPage(memory), E_FAIL);
        EXPECT_EQ(right->UserChangeMemoryPage(memory), E_FAIL);
        EXPECT_EQ(right->SetMemToDefault(memory, -1), E_FAIL);
        EXPECT_EQ(right->CopyMemoryTo(memory, 0), E_FAIL);
    }
    EXPECT_TRUE(box.log().empty());
    EXPECT_TRUE(host.statusMessages.empty());
    EXPECT_TRUE(ui.dialogs.empty());
    int32_t memory = -1;
    right->Get_MemoryPage(&memory);
    EXPECT_EQ(memory, 0);
}

TEST_F(Kx2Sequences, UnconnectedDevicesSucceedWithoutLibraryCalls) {
    box.remove(kLeftChannel);
    // Detecting again after the removal leaves the left device unconnected.
    detect();
    box.clearLog();
    host.statusMessages.clear();
    ComPtr<IDevice> left = device(Side::Left);
    EXPECT_EQ(left->ReadMemory(0), S_OK);
    EXPECT_EQ(left->WriteMemory(0), S_OK);
    EXPECT_EQ(left->BurnMemory(0), S_OK);
    // level starts at 1, so the check proves 0.0 was written; the unconnected device succeeds
    // without library calls or statuses.
    double level = 1;
    EXPECT_EQ(left->Get_VCLevelDetector(&level), S_OK);
    EXPECT_EQ(level, 0.0);
    EXPECT_TRUE(box.log().empty());
    EXPECT_TRUE(host.statusMessages.empty());
}

}  // namespace
}  // namespace vel::kx2::testing
