// Zero false successes: every library call of a read, a read of all memories, a write and a burn
// fails in turn, by a non-zero answer or by the ear going away.
#include <functional>
#include <map>

#include "vel/kx2/testing/kx2_fixture.h"
#include "vel/text/utf.h"

namespace vel::kx2::testing {
namespace {

using vel::sim::kLeftChannel;
using vel::sim::kRightChannel;

// One device operation to sweep: run performs it on the left device, and examinedCalls limits
// which calls of the clean run get injected faults.
struct Operation {
    const char* name;
    std::function<HRESULT(IDevice*)> run;
    size_t examinedCalls;  // the leading calls of the clean run that must be examined (0: all)
};

class Kx2Faults : public Kx2Fixture {
protected:
    // The device and instrument as before every run.
    void prepare() {
        // Clears faults and puts the left instrument back first, since the previous run may have
        // made it vanish; the gain of 30 makes the device differ from the instrument, so any read
        // that got through would show in deviceState.
        box.clearFaults();
        box.putIn(kLeftChannel);
        detect();
        BStr gain(std::u16string_view(u"OverallGain"));
        device(Side::Left)->Set_ParamValue(gain.get(), 30);
        // Status messages and message boxes are emptied so the checks see only the faulted run.
        host.statusMessages.clear();
        ui.boxes.clear();
    }

    // Joins the left device's memory dump, serial and memory page; equal strings before and after
    // mean a failed read changed none of the three.
    std::string deviceState() {
        BStr dump, serial;
        ComPtr<IDevice> left = device(Side::Left);
        left->Get_MemoryDump(dump.put());
        left->Get_SerialNo(serial.put());
        int32_t memory = -1;
        left->Get_MemoryPage(&memory);
        return dump.utf8() + serial.utf8() + std::to_string(memory);
    }

    // The clean run records the library calls; then each examined call k is run twice, once
    // answering 5 and once with the ear gone after k calls, and every run must return E_FAIL.
    void sweep(const Operation& op) {
        prepare();
        box.startLog();
        box.clearLog();
        ASSERT_EQ(op.run(device(Side::Left).get()), S_OK) << "the clean run";
        const std::vector<vel::sim::Kx2Call> clean = box.log();
        box.stopLog();
        const size_t examined = op.examinedCalls ? op.examinedCalls : clean.size();
        ASSERT_LE(examined, clean.size());
        // lockAt is the index of the last Qor_lock in the clean run, or clean.size() when there is
        // none.
        size_t lockAt = clean.size();
        for (size_t k = 0; k < clean.size(); ++k)
            if (clean[k].name == "Qor_lock") lockAt = k;

        for (size_t k = 0; k < examined; ++k) {
            for (bool vanish : {false, true}) {
                SCOPED_TRACE(std::string(op.name) + ": call " + std::to_string(k) + " " + clean[k].name +
                             (vanish ? " with the ear gone" : " answering 5"));
                prepare();
                const std::string before = deviceState();
                const auto storedParams = box.instrument(kLeftChannel).storedParams;
                const auto storedConfig = box.instrument(kLeftChannel).storedConfig;
                if (vanish) {
                    box.vanishAfter(kLeftChannel, static_cast<int>(k));
                } else {
                    int nth = 0;
                    // nth counts the calls up to and including k that have its name, e.g. the
                    // second Qor_read in the log gives nth 2, so answer() hits the same occurrence
                    // as index k.
                    for (size_t i = 0; i <= k; ++i) nth += clean[i].name == clean[k].name;
                    box.answer(clean[k].name, nth, 5);
                }
                EXPECT_EQ(op.run(device(Side::Left).get()), E_FAIL);
                // Any status posted must end not busy and without the success text.
                if (!host.statusMessages.empty()) {
                    EXPECT_EQ(host.statusMessages.back()->Buisy, 0);
                    EXPECT_NE(bstrToUtf8(host.statusMessages.back()->MessageText), "Data transmitted!");
                }
                box.clearFaults();
                // A prefix test: both "read" and "read all" must leave the device state unchanged.
                if (std::string(op.name).rfind("read", 0) == 0) {
                    EXPECT_EQ(deviceState(), before) << "a failed read changes nothing";
                }
                // A fault at or before the lock must leave the stored blocks as they were; faults
                // after it are not checked against them.
                if (k <= lockAt) {
                    EXPECT_TRUE(box.instrument(kLeftChannel).storedParams == storedParams);
                    EXPECT_TRUE(box.instrument(kLeftChannel).storedConfig == storedConfig);
                }
            }
        }
    }
};

TEST_F(Kx2Faults, Read) { sweep({"read", [](IDevice* d) { return d->ReadMemory(0); }, 0}); }

// 8 is the length of the fixed call prefix that the sequence tests expect for a read of all
// memories.
TEST_F(Kx2Faults, ReadAll) {
    // The calls after the switch to the active program rebuild the parameter list.
    sweep({"read all", [](IDevice* d) { return d->ReadAllMemories(); }, 8});
}

TEST_F(Kx2Faults, Write) { sweep({"write", [](IDevice* d) { return d->WriteMemory(0); }, 0}); }

TEST_F(Kx2Faults, Burn) { sweep({"burn", [](IDevice* d) { return d->BurnMemory(0); }, 0}); }

// Failure codes appear in the message texts; a failed write posts two statuses, and a burn fails
// once the ear is removed.
TEST_F(Kx2Faults, AFailedReadShowsItsCodeAndAFailedWriteEndsOnReady) {
    prepare();
    box.answer("Qor_read", 1, 9);
    EXPECT_EQ(device(Side::Left)->ReadMemory(0), E_FAIL);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Error reading device: Code 9"});
    box.answer("Qor_read", 1, 4);
    EXPECT_EQ(device(Side::Left)->ReadAllMemories(), E_FAIL);
    EXPECT_EQ(ui.texts().back(), "Error ReadAll: No:4");
    host.statusMessages.clear();
    box.answer("Qor_load", 1, 2);
    EXPECT_EQ(device(Side::Left)->WriteMemory(0), E_FAIL);
    // The second status is type 2 with "Ready", not the success text.
    ASSERT_EQ(host.statusMessages.size(), 2u);
    EXPECT_EQ(host.statusMessages[1]->MessageType, 2u);
    EXPECT_EQ(bstrToUtf8(host.statusMessages[1]->MessageText), "Ready");
    box.remove(kLeftChannel);
    EXPECT_EQ(device(Side::Left)->BurnMemory(0), E_FAIL);
}

}  // namespace
}  // namespace vel::kx2::testing
