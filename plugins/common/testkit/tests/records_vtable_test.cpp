// Records crossing the vtable between the fakes arrive field for field, and BSTRs a sender frees
// right after the call stay intact on the receiving side.
#include <gtest/gtest.h>

#include <cstring>

#include "vel/testkit/fake_client_host.h"
#include "vel/testkit/fake_plugin.h"

namespace {

using namespace vel::testkit;
using vel::ComPtr;

// Every field is offset from base except Level750, which is fixed at 57, so lists built from
// different bases all differ while sharing one known value; targets(80) gives Level1000 = 81 and
// Level750 = 57, both checked below.
TTargetList targets(double base) {
    TTargetList t{};
    t.Level125 = base + 0.125;
    t.Level250 = base + 0.25;
    t.Level500 = base + 0.5;
    t.Level750 = 57;
    t.Level1000 = base + 1;
    t.Level1500 = base + 1.5;
    t.Level2000 = base + 2;
    t.Level3000 = base + 3;
    t.Level4000 = base + 4;
    t.Level6000 = base + 6;
    t.Level8000 = base + 8;
    return t;
}

// Compares the records byte for byte, so a field the crossing changed fails the check even where
// the test names no field.
bool same(const TTargetList& a, const TTargetList& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void; the returned right-side device is used after the local plugin pointer has been released.
ComPtr<IDevice> device(const std::shared_ptr<FakeScenario>& s) {
    ComPtr<IDevices> devices;
    ComPtr<FakePlugin> plugin = vel::make<FakePlugin>(s);
    EXPECT_EQ(plugin->Get_Devices(devices.put()), S_OK);
    ComPtr<IDevice> d;
    EXPECT_EQ(devices->Get_Device(Side::Right, d.put()), S_OK);
    return d;
}

// The three calls are recorded in the scenario in call order, so Autofit_50_80 sits at index 0 and
// Autofit2 at index 1.
TEST(RecordsThroughTheVtable, TargetListsArriveFieldForField) {
    auto s = std::make_shared<FakeScenario>();
    ComPtr<IDevice> d = device(s);
    const TTargetList t40 = targets(40), t50 = targets(50), t60 = targets(60), t80 = targets(80), ucl = targets(110);
    ASSERT_EQ(d->Autofit_50_80(t50, t80), S_OK);
    ASSERT_EQ(d->Autofit2(40, t40, 60, t60, 80, t80, ucl), S_OK);
    WordBool exceeded = 0;
    TTargetList checked{};
    ASSERT_EQ(d->Get_CheckUCL(ucl, &exceeded, &checked), S_OK);

    ASSERT_EQ(s->autofitCalls.size(), 3u);
    const AutofitCall& a = s->autofitCalls[0];
    EXPECT_EQ(a.method, "Autofit_50_80");
    EXPECT_TRUE(same(a.targets[0], t50));
    EXPECT_TRUE(same(a.targets[1], t80));
    EXPECT_EQ(a.targets[1].Level750, 57);
    // 80 + 1 from targets(80), so this passes only if the values arrived rather than a zeroed
    // record.
    EXPECT_EQ(a.targets[1].Level1000, 81);

    const AutofitCall& b = s->autofitCalls[1];
    // Autofit2 records its three levels and four lists, the three target lists followed by the UCL
    // list, so the UCL list is at index 3.
    EXPECT_EQ(b.levels, (std::vector<int32_t>{40, 60, 80}));
    ASSERT_EQ(b.targets.size(), 4u);
    EXPECT_TRUE(same(b.targets[0], t40));
    EXPECT_TRUE(same(b.targets[2], t80));
    EXPECT_TRUE(same(b.targets[3], ucl));
    EXPECT_TRUE(same(checked, ucl));
}

TEST(RecordsThroughTheVtable, DetectionRecordsOutliveTheSendersStrings) {
    // Each pass starts from a fresh scenario and host, so one pass reports through TDetectionInfo2
    // and the other through TDetectionInfo without sharing state.
    for (bool second : {false, true}) {
        auto s = std::make_shared<FakeScenario>();
        s->reportThroughDetectionInfo2 = second;
        s->weakEar = Side::Left;
        FakeClientHost host;
        ComPtr<FakePlugin> plugin = vel::make<FakePlugin>(s);
        plugin->InitPlugin(&host, ProgrammerType::HiPro);
        {
            // The returned record owns the plug-in's result; its scope closes before the checks,
            // so the host's strings must not depend on it.
            vel::contract::OwnedRecord<TDetectionInfo> returned;
            ASSERT_EQ(plugin->DetectDevices(0, returned.put()), S_OK);
        }  // the plug-in's own copy is gone too: the host kept deep copies
        if (second) {
            ASSERT_EQ(host.detectionInfos2.size(), 1u);
            const TDetectionInfo2& got = host.detectionInfos2[0].get();
            EXPECT_EQ(vel::bstrView(got.PortLeft.Device_Identifer), u"Vel900.FakeLeft");
            EXPECT_EQ(vel::bstrView(got.PortRight.ControllerInfo), u"ManID=1\r\nProductID=7");
            EXPECT_EQ(got.WeakEar, Side::Left);
            // -1 is the WordBool form of true.
            EXPECT_EQ(got.Successful, -1);
        } else {
            ASSERT_EQ(host.detectionInfos.size(), 1u);
            const TDetectionInfo& got = host.detectionInfos[0].get();
            EXPECT_EQ(vel::bstrView(got.PortRight.SerialID), u"R-0001");
            EXPECT_EQ(vel::bstrView(got.Drivername), u"Vel900");
        }
    }
}

// Every interface on the path to the item is released before the item is read, so its text must
// belong to the caller alone.
TEST(RecordsThroughTheVtable, TextDoubleOutRecordBelongsToTheCaller) {
    auto s = std::make_shared<FakeScenario>();
    ComPtr<IDevice> d = device(s);
    vel::BStr name(std::string_view("Attack"));
    ComPtr<IDSP_Parameter> p;
    ASSERT_EQ(d->Get_ParameterByName(name.get(), p.put()), S_OK);
    ComPtr<IDSP_Parameter_TextDouble> list;
    ASSERT_EQ(p->Get_TextDoubleValueList(list.put()), S_OK);
    vel::contract::OwnedRecord<TText_Double> item;
    ASSERT_EQ(list->Get_Items(1, item.put()), S_OK);
    p = nullptr;
    list = nullptr;
    d = nullptr;
    // Item 1 of the Attack parameter's list.
    EXPECT_EQ(vel::bstrView(item->Text), u"2 µs");
    EXPECT_EQ(item->DoubleValue, 0.002);
}

}  // namespace
