// The first fit end to end: a fake plug-in's device behind the host and port, the product INI,
// the choice dialog driven by steps, and NAL-NL1 or recorded DSL calls for the targets.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

#include "vel/fitting/prescription_frames.h"
#include "vel/fitting/target_lists.h"
#include "vel/fitting/testing/first_fit_fixture.h"
#include "vel/prescriptions/prescriptions.h"

namespace vel::fitting::testing {
namespace {

using testkit::AutofitCall;
using testkit::FakeScenario;

// Builds key lines such as LL125=50, each ending in CRLF.
std::string points(const char* prefix, std::initializer_list<std::pair<int, int>> values) {
    std::string text;
    for (const auto& [f, v] : values) text += std::string(prefix) + std::to_string(f) + "=" + std::to_string(v) + "\r\n";
    return text;
}

// A level of a packed target record by its frequency.
double at(const TTargetList& list, int frequency) {
    // Looks the frequency up in kTargetFrequencies; a frequency with no slot, such as 1600, fails
    // the test and gives 0.
    for (size_t i = 0; i < std::size(kTargetFrequencies); ++i)
        if (kTargetFrequencies[i] == frequency) return targetLevel(list, i);
    ADD_FAILURE() << "no level at " << frequency << " Hz";
    return 0;
}

// Air 50 dB everywhere.
std::string flatAir50() {
    return points("LL", {{125, 50}, {250, 50}, {500, 50}, {750, 50}, {1000, 50}, {1600, 50}, {2000, 50}, {3000, 50},
                         {4000, 50}, {6000, 50}, {8000, 50}});
}

// Enables only NAL-NL1; its parameter section becomes the algorithm's device info.
const char* const kNalProduct = "[Autofittings]\r\nNAL-NL1=1\r\n[NAL-NL1_Parameters]\r\nGain=3\r\nTransforms=250:5\r\n";

class FirstFit : public FirstFitFixture {
protected:
    int updates = 0;
    void countUpdates() {
        // Counts refreshes of the port's controls after a first fit, whether it fits or is
        // cancelled.
        port->OnAfterUpdateControls = [this] { ++updates; };
    }
    bool choiceDialogOpen() const {
        // Any choice dialog still around as a top-level widget, shown or not, counts as open.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TFormSelectAlg*>(w)) return true;
        return false;
    }
};

TEST_F(FirstFit, TypeZeroSendsThreeTargetListsAndTheUclList) {
    // Get_LTH fails, so the knee is the 53 dB fallback; fitting type 0 asks for three levels plus
    // the UCL list.
    connect([](FakeScenario& s) {
        s.failing.insert("Get_LTH");
        s.values["Get_FittingType"] = 0;
    });
    writeProductIni(kNalProduct);
    countUpdates();
    fitting->SetAudiogrammRight(flatAir50() + points("US", {{125, 90}, {500, -99}, {750, 97}, {1000, 100}, {1600, 105},
                                                             {2000, 106}, {3000, 107}, {4000, 108}, {6000, 109}, {8000, 110}}));
    fitting->SetAudiogrammLeft(points("LL", {{1000, 20}}));
    ASSERT_TRUE(runFirstFit({inspectChoice([](TFormSelectAlg& d) {
                                 ASSERT_EQ(d.typeList().size(), 1u);
                                 EXPECT_EQ(d.typeList()[0].Name, "NAL-NL1");
                                 EXPECT_EQ(d.cbAlgorithm->currentIndex(), 0);
                             }),
                             confirmChoice()}));
    ASSERT_EQ(scenario->autofitCalls.size(), 1u);
    const AutofitCall& call = scenario->autofitCalls[0];
    EXPECT_EQ(call.method, "Autofit2");
    // Type 0 calls Autofit2 with the levels 40, 60 and 80, one target list each, then the UCL list
    // as the fourth.
    EXPECT_EQ(call.levels, (std::vector<int32_t>{40, 60, 80}));
    ASSERT_EQ(call.targets.size(), 4u);
    // NAL-NL1 at 1000 and 4000 Hz for a flat 50 dB loss, knee 53 dB, truncated
    EXPECT_EQ(at(call.targets[0], 1000), 72);
    EXPECT_EQ(at(call.targets[0], 4000), 66);
    EXPECT_EQ(at(call.targets[1], 1000), 89) << "89.50 is truncated";
    EXPECT_EQ(at(call.targets[1], 4000), 84);
    EXPECT_EQ(at(call.targets[2], 1000), 100);
    EXPECT_EQ(at(call.targets[2], 4000), 99) << "99.99 is truncated";
    const TTargetList& ucl = call.targets[3];
    // The UCL list comes from the right audiogram's US keys only.
    EXPECT_EQ(at(ucl, 125), 90);
    EXPECT_EQ(at(ucl, 250), -10) << "an absent key";
    EXPECT_EQ(at(ucl, 500), -99) << "-99 is kept";
    EXPECT_EQ(at(ucl, 750), 97);
    EXPECT_EQ(at(ucl, 1500), 105) << "1600 Hz goes to the 1500 Hz slot";
    EXPECT_EQ(at(ucl, 8000), 110);

    prescriptions::TFittingAlgorithmus* nal = fitting->Algorithm();
    ASSERT_NE(nal, nullptr);
    EXPECT_EQ(nal->Name(), "NAL-NL1");
    // The product INI's parameter section, without its trailing line break.
    EXPECT_EQ(nal->DeviceInfo(), "Gain=3\r\nTransforms=250:5");
    EXPECT_EQ(nal->AudiogramDataOf().left[prescriptions::kAirCurve][4], 20) << "both audiograms were applied";
    EXPECT_EQ(fitting->AlgorithmIndex(), 0);
    // Both CanEnable keys come first, so they were in the text handed to the frame and the frame
    // appended the other two.
    EXPECT_EQ(fitting->FrameResults(),
              "CanEnableBoneConduction=0\r\nCanEnableBinaural=0\r\nUseBoneConduction=0\r\nCalcBinaural=0");
    EXPECT_EQ(updates, 1);
    // The device is held only while the first fit runs.
    EXPECT_EQ(fitting->device(), nullptr);
    EXPECT_FALSE(choiceDialogOpen());
}

TEST_F(FirstFit, TypeOneSendsTheFiftyAndEightyListsOnly) {
    connect([](FakeScenario& s) {
        s.failing.insert("Get_LTH");
        s.values["Get_FittingType"] = 1;
    });
    writeProductIni(kNalProduct);
    fitting->SetAudiogrammRight(flatAir50());
    // With no inspection, the single OK step accepts the preselected first entry.
    ASSERT_TRUE(runFirstFit({confirmChoice()}));
    ASSERT_EQ(scenario->autofitCalls.size(), 1u);
    const AutofitCall& call = scenario->autofitCalls[0];
    // Type 1 sends the 50 and 80 dB lists only; the 80 dB values match the 80 dB list of type 0.
    EXPECT_EQ(call.method, "Autofit_50_80");
    ASSERT_EQ(call.targets.size(), 2u);
    EXPECT_EQ(at(call.targets[0], 1000), 82);
    EXPECT_EQ(at(call.targets[0], 4000), 76);
    EXPECT_EQ(at(call.targets[1], 1000), 100);
}

TEST_F(FirstFit, DslTargetsAreTruncated) {
    connect();
    writeProductIni("[Autofittings]\r\nMarlow DSL=1\r\nNAL-NL1=0\r\n[Marlow DSL_Parameters]\r\ntransducer=1\r\n");
    auto& recorder = recordDsl();
    // Nine answers of 899 and a final -999; 899 becomes 89.9 dB and is truncated to 89, and -999
    // comes out as -99.
    recorder.outputAnswer = {899, 899, 899, 899, 899, 899, 899, 899, 899, -999};
    fitting->SetAudiogrammRight(flatAir50());
    ASSERT_TRUE(runFirstFit({inspectChoice([](TFormSelectAlg& d) {
                                 ASSERT_EQ(d.typeList().size(), 1u);
                                 EXPECT_NE(dynamic_cast<TFrameMarlow*>(d.currentFrame()), nullptr);
                             }),
                             confirmChoice()}));
    ASSERT_EQ(scenario->autofitCalls.size(), 1u);
    const TTargetList& t40 = scenario->autofitCalls[0].targets[0];
    EXPECT_EQ(at(t40, 250), 89) << "89.9 dB";
    EXPECT_EQ(at(t40, 750), 89);
    EXPECT_EQ(at(t40, 125), 89) << "125 Hz reads the 250 Hz position";
    EXPECT_EQ(at(t40, 8000), -99) << "no target";
    EXPECT_EQ(fitting->Algorithm()->DeviceInfo(), "transducer=1");
    // The DSL frame was left untouched, so its defaults, such as age 6, come back.
    EXPECT_EQ(fitting->FrameResults(), "age=6\r\nht2spl=0\r\nstyle=0\r\nre2cc=0\r\nspeech_spectrum=0\r\nct=0\r\nmpo=0\r\n"
                                       "acoustic=0,0,0,0,0,0,0,0,0");
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls[0].scalars[1], 1) << "the transducer from the product settings";
}

TEST_F(FirstFit, FlagsFromTheDeviceOrTheProductSettings) {
    struct Case {
        const char* name;
        bool multiple;
        const char* supported;
        bool dslLoaded;
        std::vector<std::string> offered;
    };
    // With Get_MultibleReceiver 0 the device's list is ignored and the product INI decides. With 1
    // the device's list decides: keys match regardless of case, the order stays bone conduction,
    // NAL-NL1, DSL, and DSL is dropped when no recorder stands in for its library.
    const Case cases[] = {
        {"product settings", false, "Vel-BC-FIT=1", true, {"NAL-NL1"}},
        {"the device's list", true, "Vel-BC-FIT=1\r\nNAL-NL1=0\r\nMarlow DSL=1", true, {"Vel-BC-FIT", "Marlow DSL"}},
        {"all three in order", true, "Marlow DSL=1\r\nnal-nl1=1\r\nVel-BC-FIT=1", true,
         {"Vel-BC-FIT", "NAL-NL1", "Marlow DSL"}},
        {"DSL without its library", true, "Marlow DSL=1\r\nNAL-NL1=1", false, {"NAL-NL1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fake and host provider so that connect can set them up
        // again.
        fakes.clear();
        provider.reset();
        connect([&c](FakeScenario& s) {
            s.values["Get_MultibleReceiver"] = c.multiple ? 1 : 0;
            s.texts["Get_SupportedFittingAlgs"] = toUtf16(c.supported);
        });
        writeProductIni(kNalProduct);
        // DSL is available only with a recorder, so the one from the previous case is cleared.
        dsl.reset();
        if (c.dslLoaded) recordDsl();
        std::vector<std::string> offered;
        // Cancelled in every case; only the offered list matters.
        EXPECT_FALSE(runFirstFit({inspectChoice([&offered](TFormSelectAlg& d) {
                                      for (int i = 0; i < d.cbAlgorithm->count(); ++i)
                                          offered.push_back(d.cbAlgorithm->itemText(i).toStdString());
                                  }),
                                  cancelChoice()}));
        EXPECT_EQ(offered, c.offered);
    }
}

TEST_F(FirstFit, NoPrescriptionGivesTheFirstFitError) {
    struct Case {
        const char* name;
        const char* ini;  // nullptr: no product INI
        bool translated;
    };
    // Each case leaves no usable prescription, so ExecuteFirstFit throws before the dialog opens.
    // Text 1733 is used when it is translated, the English message otherwise.
    const Case cases[] = {
        {"no product INI", nullptr, false},
        {"no flags", "[Autofittings]\r\nNAL-NL1=0\r\n", true},
        {"DSL without its library", "[Autofittings]\r\nMarlow DSL=1\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clear();
        provider.reset();
        connect();
        if (c.ini) writeProductIni(c.ini);
        translations.clear();
        if (c.translated) translations[1733] = u"Erstanpassung nicht möglich";
        countUpdates();
        try {
            // No steps, since the dialog must never open.
            runFirstFit({});
            ADD_FAILURE() << "no error";
        } catch (const FirstFitError& e) {
            EXPECT_STREQ(e.what(), c.translated ? "Erstanpassung nicht möglich"
                                                : "Firstfit can not be executed. Please set VC to -20dB or higher!");
        }
        EXPECT_EQ(fitting->device(), nullptr);
        EXPECT_FALSE(choiceDialogOpen());
        // A failed start refreshes nothing and holds no device.
        EXPECT_EQ(updates, 0);
    }
}

TEST_F(FirstFit, CancelStillRefreshesTheControls) {
    connect();
    writeProductIni(kNalProduct);
    countUpdates();
    EXPECT_FALSE(runFirstFit({cancelChoice()}));
    // A cancel still refreshes the controls once but fits nothing.
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(scenario->autofitCalls.empty());
    EXPECT_EQ(fitting->Algorithm(), nullptr);
    EXPECT_EQ(fitting->device(), nullptr);
    EXPECT_FALSE(fitting->ExecuteFirstFit(nullptr)) << "without a port";
}

TEST_F(FirstFit, NothingIsFittedWithoutAChoiceOrADevice) {
    connect();
    writeProductIni(kNalProduct);
    fitting->SetAudiogrammRight(flatAir50());
    countUpdates();
    // Deselecting shows the placeholder and leaves kind 0, so OK fits nothing and returns false.
    EXPECT_FALSE(runFirstFit({inspectChoice([](TFormSelectAlg& d) { d.cbAlgorithm->setCurrentIndex(-1); }),
                              inspectChoice([](TFormSelectAlg& d) { EXPECT_EQ(d.GetSelectedAlgorithm(), 0); }),
                              confirmChoice()}));
    EXPECT_EQ(fitting->Algorithm(), nullptr);
    EXPECT_EQ(updates, 1);

    // Without a device the choice can still be confirmed, yet ExecuteFirstFit returns false and
    // sends nothing; the refresh still happens.
    provider->ReleaseDevices();
    ASSERT_EQ(port->GetDevice(), nullptr);
    EXPECT_FALSE(runFirstFit({confirmChoice()})) << "the product settings offer NAL-NL1, but there is no instrument";
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(scenario->autofitCalls.empty());
}

TEST_F(FirstFit, AFailingAutofitReachesTheCallerAndReleasesTheDevice) {
    connect([](FakeScenario& s) {
        s.failing.insert("Autofit2");
        s.values["Get_FittingType"] = 0;
    });
    writeProductIni(kNalProduct);
    fitting->SetAudiogrammRight(flatAir50());
    // The device's failure propagates as OleError, yet the device is released and the dialog is
    // gone.
    EXPECT_THROW(runFirstFit({confirmChoice()}), OleError);
    EXPECT_EQ(fitting->device(), nullptr);
    EXPECT_FALSE(choiceDialogOpen());
}

TEST_F(FirstFit, TheKneeComesFromTheHeldDevice) {
    std::vector<double> knees;
    connect([&knees, this](FakeScenario& s) {
        s.values["Get_FittingType"] = 0;
        // Inside Autofit2 the knee comes from the held device; when that query fails it falls back
        // to 53.
        s.onEntry["Autofit2"] = [&knees, this] {
            knees.push_back(fitting->GetDeviceLTH(1000));
            scenario->failing.insert("Get_LTH");
            knees.push_back(fitting->GetDeviceLTH(1000));
            scenario->failing.erase("Get_LTH");
        };
    });
    writeProductIni(kNalProduct);
    fitting->SetAudiogrammRight(flatAir50());
    EXPECT_EQ(fitting->GetDeviceLTH(1000), 53) << "no first fit running";
    ASSERT_TRUE(runFirstFit({confirmChoice()}));
    // 500 from the device for 1000 Hz, then the 53 fallback.
    EXPECT_EQ(knees, (std::vector<double>{500, 53})) << "the fake answers half the frequency";
    // The failed query leaves no error info behind.
    EXPECT_FALSE(hasErrorInfo());
}

TEST_F(FirstFit, TheLastChoiceIsPreselectedAndTheFrameGetsTheSettings) {
    // The device's list offers bone conduction and NAL-NL1, and row 1 is chosen.
    connect([](FakeScenario& s) {
        s.failing.insert("Get_LTH");
        s.values["Get_MultibleReceiver"] = 1;
        s.texts["Get_SupportedFittingAlgs"] = u"Vel-BC-FIT=1\r\nNAL-NL1=1";
    });
    // With bone thresholds and binaural fitting set, both NAL boxes come up enabled and bone
    // conduction unticked.
    fitting->SetAudiogrammRight(flatAir50() + points("BC", {{250, 10}, {500, 10}, {1000, 10}, {2000, 10}, {3000, 10}}));
    fitting->SetBinauralFitting(true);
    ASSERT_TRUE(runFirstFit({chooseEntry(1), inspectChoice([](TFormSelectAlg& d) {
                                 auto* nal = dynamic_cast<TFrameNAL*>(d.currentFrame());
                                 ASSERT_NE(nal, nullptr);
                                 EXPECT_TRUE(nal->chkBoneConduction->isEnabled());
                                 EXPECT_TRUE(nal->chkBilateral->isEnabled());
                                 EXPECT_FALSE(nal->chkBoneConduction->isChecked());
                                 nal->chkBilateral->setChecked(true);
                             }),
                             confirmChoice()}));
    EXPECT_EQ(fitting->AlgorithmIndex(), 1);
    EXPECT_EQ(fitting->FrameResults(),
              "CanEnableBoneConduction=1\r\nCanEnableBinaural=1\r\nUseBoneConduction=0\r\nCalcBinaural=1");
    // The second run preselects the stored row 1, with its NAL frame, before any step.
    EXPECT_FALSE(runFirstFit({inspectChoice([](TFormSelectAlg& d) {
                                  EXPECT_EQ(d.cbAlgorithm->currentIndex(), 1) << "the last choice";
                                  EXPECT_NE(dynamic_cast<TFrameNAL*>(d.currentFrame()), nullptr);
                              }),
                              cancelChoice()}));
}

TEST_F(FirstFit, OnTheLeftSideTheLeftAudiogramGivesTheUclList) {
    connect([](FakeScenario& s) {
        s.failing.insert("Get_LTH");
        s.values["Get_FittingType"] = 0;
    });
    // Left side on both port and provider: the UCL list comes from the left audiogram, 111 at 1000
    // Hz, not the right's 90.
    port->SwitchSide(1);
    writeProductIni(kNalProduct);
    fitting->SetAudiogrammRight(flatAir50() + points("US", {{1000, 90}}));
    fitting->SetAudiogrammLeft(flatAir50() + points("US", {{1000, 111}}));
    fitting->SetDirection(1);
    ASSERT_TRUE(runFirstFit({confirmChoice()}));
    ASSERT_EQ(scenario->autofitCalls.size(), 1u);
    EXPECT_EQ(at(scenario->autofitCalls[0].targets[3], 1000), 111);
    EXPECT_EQ(fitting->Algorithm()->Direction(), 1);
}

}  // namespace
}  // namespace vel::fitting::testing
