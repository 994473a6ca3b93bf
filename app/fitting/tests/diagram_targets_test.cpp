// The provider keeps a real response diagram's target lists up to date.
#include <gtest/gtest.h>

#include "vel/components/testing/test_form.h"
#include "vel/controls/bound_classes.h"
#include "vel/controls/diagram.h"
#include "vel/fitting/fitting_provider.h"

namespace vel::fitting {
namespace {

using controls::TargetValues;
using prescriptions::kBoneConduction;

TargetValues all(double v) {
    TargetValues t;
    t.fill(v);
    return t;
}

class DiagramTargets : public ::testing::Test {
protected:
    DiagramTargets() {
        components::testing::ensureApplication();
        controls::registerBoundControlClasses();
        registerFittingClasses();
        // The form owns the diagram; a test may still delete it early to check that the provider
        // lets go of it.
        diagram = new controls::TVelDiagramm(&form.form());
        diagram->setParent(&form.form());
        fitting.SetAlgFilter(prescriptions::HAT_KL);
    }
    // Bone 30 dB everywhere; uncomfortable level 100 dB except at 8000 Hz.
    static std::string audiogram(int bone) {
        std::string text;
        for (int f : {125, 250, 500, 750, 1000, 1600, 2000, 3000, 4000, 6000, 8000})
            text += "BC" + std::to_string(f) + "=" + std::to_string(bone) + "\r\nUS" + std::to_string(f) + "=" +
                    (f == 8000 ? "-99" : "100") + "\r\n";
        return text;
    }

    components::testing::TestForm form;
    controls::TVelDiagramm* diagram = nullptr;  // owned by the form
    TVelFittingProvider fitting{nullptr};
};

TEST_F(DiagramTargets, ThreeLevelsThenTwo) {
    fitting.SetDiagramm(diagram);
    fitting.SetAudiogrammRight(audiogram(30));
    // An audiogram alone gives no targets.
    EXPECT_EQ(diagram->target('A'), all(0)) << "nothing without a prescription";
    fitting.SetAlgorithm(fitting.CreateAlgorithm(kBoneConduction));
    fitting.ApplyAudiogram(0, fitting.AudiogrammRight());

    // UCL 100: Upper 97, slope (97 - 70) / 40 = 0.675; at 8000 Hz no UCL: slope 1
    TargetValues a = all(70), b = all(83.5), c = all(97), d = all(100);
    // The numbers fit levels 40, 60 and 80 with 70 at 40 dB: 70 + 0.675 × 20 = 83.5 at 60 dB and
    // 70 + 0.675 × 40 = 97 at 80 dB. At 8000 Hz, with slope 1, that is 90 and 110, and D has -999
    // there.
    b[10] = 90;
    c[10] = 110;
    d[10] = -999;
    EXPECT_EQ(diagram->target('A'), a);
    EXPECT_EQ(diagram->target('B'), b);
    EXPECT_EQ(diagram->target('C'), c);
    EXPECT_EQ(diagram->target('D'), d);

    // With two levels, A is at 50 dB: 70 + 0.675 × 10 = 76.75, and 80 at 8000 Hz. B at 80 dB
    // equals the old C, and the unused C is cleared to -999.
    diagram->fittingLevels().setLines({"50", "80"});
    fitting.UpdateDiagramTargets();
    TargetValues a50 = all(76.75);
    a50[10] = 80;
    EXPECT_EQ(diagram->target('A'), a50) << "not rounded";
    EXPECT_EQ(diagram->target('B'), c);
    EXPECT_EQ(diagram->target('C'), all(-999));
    EXPECT_EQ(diagram->target('D'), d);
}

TEST_F(DiagramTargets, TheSideAndItsAudiogram) {
    fitting.SetAlgorithm(fitting.CreateAlgorithm(kBoneConduction));
    fitting.SetDiagramm(diagram);
    fitting.SetAudiogrammRight(audiogram(30));
    fitting.SetAudiogrammLeft(audiogram(10));
    // Right bone 30 dB gives 70 at the lowest level; left bone 10 gives 50.
    EXPECT_EQ(diagram->target('A'), all(70));
    fitting.SetDirection(1);
    EXPECT_EQ(diagram->target('A'), all(50)) << "the left side's targets";
    // Direction 3 also shows the left targets.
    fitting.SetDirection(3);
    EXPECT_EQ(diagram->target('A'), all(50));
    fitting.SetAudiogrammLeft(audiogram(20));
    EXPECT_EQ(diagram->target('A'), all(60)) << "a new audiogram of the side";
}

TEST_F(DiagramTargets, ShowingTheTargets) {
    // Enabling before a diagram is set only records the flag; the diagram shows targets after the
    // next call with it attached.
    EXPECT_FALSE(fitting.FittingVisible()) << "no diagram";
    fitting.SetAlgorithmusEnabled(true);
    EXPECT_TRUE(fitting.AlgorithmusEnabled());
    fitting.SetDiagramm(diagram);
    EXPECT_FALSE(diagram->showFittingTargets());
    fitting.SetAlgorithmusEnabled(true);
    EXPECT_TRUE(diagram->showFittingTargets());
    EXPECT_TRUE(fitting.FittingVisible());
    fitting.SetFittingVisible(false);
    EXPECT_FALSE(diagram->showFittingTargets());
    delete diagram;
    EXPECT_EQ(fitting.Diagramm(), nullptr) << "the reference follows the diagram";
    // With the diagram gone, these calls must run without touching it.
    fitting.SetFittingVisible(true);
    fitting.UpdateDiagramTargets();
}

}  // namespace
}  // namespace vel::fitting
