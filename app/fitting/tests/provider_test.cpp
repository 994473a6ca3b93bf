// The fitting provider's flag and parameter readers, side handling and reflection table.
#include <gtest/gtest.h>

#include "vel/components/reflect.h"
#include "vel/fitting/fitting_provider.h"
#include "vel/testing/temp_installation.h"

namespace vel::fitting {
namespace {

// The parser returns the algorithm bits (2 Vel-BC-FIT, 4 NAL-NL1, 8 Marlow DSL) and how many are
// set. Names match in any case and lines may end in LF or CR LF. One bad line rejects the whole
// text with 0 and count 0: a value other than 1, a space after '=', "true" or an unknown name. A
// repeated name does the same.
TEST(FittingProvider, ParsesAlgorithmFlags) {
    struct Case {
        const char* text;
        uint8_t flags;
        int32_t count;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"NAL-NL1=1", 4, 1},
        {"Vel-BC-FIT=1\r\nNAL-NL1=1\r\nMarlow DSL=1", 14, 3},
        {"vel-bc-fit=1\nMARLOW DSL=1", 10, 2},
        {"NAL-NL1=2\r\nVel-BC-FIT= 1\r\nMarlow DSL=true\r\nFigury6=1", 0, 0},
        {"NAL-NL1=0\r\nNAL-NL1=1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -1 shows that count is written even for empty or rejected text.
        int32_t count = -1;
        EXPECT_EQ(TVelFittingProvider::ParseAlgorithmFlags(c.text, count), c.flags);
        EXPECT_EQ(count, c.count);
    }
}

TEST(FittingProvider, ReadsFlagsAndParametersFromTheProductIni) {
    vel::testing::TempInstallation installation;
    const std::string ini = installation
                                .writeFile("Ini/Product.ini",
                                           "[Autofittings]\r\nMarlow DSL=1\r\nNAL-NL1=1\r\n[NAL-NL1_Parameters]\r\nA=1\r\n"
                                           "B = two\r\n[Vel-BC-FIT_Parameters]\r\nTransforms=250:5\r\n")
                                .string();
    int32_t count = 0;
    // Only the [Autofittings] entries count: Marlow DSL 8 plus NAL-NL1 4 gives 12. The parameter
    // sections do not add bits.
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmFlags(ini, count), 12);
    EXPECT_EQ(count, 2);
    // A missing file, like an empty path, gives 0 and resets count to 0.
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmFlags((installation.path() / "none.ini").string(), count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmFlags("", count), 0);
    // Kind 2 reads [NAL-NL1_Parameters]. Spaces around '=' are dropped and the lines are joined
    // with CR LF.
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmParameters(ini, 2), "A=1\r\nB=two");
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmParameters(ini, 1), "Transforms=250:5");
    // Kind 3 (Marlow DSL) has a set flag but no parameter section, so its text is empty.
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmParameters(ini, 3), "");
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmParameters(ini, 0), "") << "no prescription of that kind";
    EXPECT_EQ(TVelFittingProvider::ReadAlgorithmParameters((installation.path() / "none.ini").string(), 2), "");
}

TEST(FittingProvider, SidesAndBoneConduction) {
    TVelFittingProvider p(nullptr);
    p.SetAlgorithm(p.CreateAlgorithm(prescriptions::kBoneConduction));
    // Direction is stored on the provider and also passed to the held algorithm.
    p.SetDirection(1);
    EXPECT_EQ(p.Direction(), 1);
    EXPECT_EQ(p.Algorithm()->Direction(), 1);
    p.SetDirection(2);
    // Only 0 and 1 are accepted, so both calls leave direction 1.
    p.SetDirection(-1);
    EXPECT_EQ(p.Direction(), 1) << "other values are ignored";

    const std::string bone = "BC250=10\r\nBC500=10\r\nBC1000=10\r\nBC2000=10\r\nBC3000=10";
    p.SetAudiogrammLeft(bone);
    // Bone conduction needs a bone audiogram on the current side. Direction 1 reads the left
    // audiogram set above.
    EXPECT_TRUE(p.CanEnableBoneConduction());
    p.SetAlgFilter(prescriptions::HAT_KL);
    EXPECT_FALSE(p.CanEnableBoneConduction()) << "only for air-conduction instruments";
    p.SetAlgFilter(prescriptions::HAT_LL);
    p.SetDirection(0);
    EXPECT_FALSE(p.CanEnableBoneConduction()) << "the right side has no bone audiogram";
    EXPECT_EQ(p.GetDeviceLTH(1000), 53);
}

// The reflection registry must expose each published name, and writes must go through the real
// setters.
TEST(FittingProvider, PublishedMembers) {
    registerFittingClasses();
    const components::ClassInfo* cls = components::ClassRegistry::instance().find("TVelFittingProvider");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->isA("TFittingProvider"));
    for (const char* name :
         {"AlgFilter", "AudiogrammRight", "AudiogrammLeft", "FrameResults", "BinauralFitting", "Direction", "Diagramm",
          "AlgorithmusEnabled", "FittingVisible", "OnSearchTranslation", "OnShowProgressWindow", "OnTransLateForm"})
        EXPECT_NE(cls->findProperty(name), nullptr) << name;

    TVelFittingProvider p(nullptr);
    const components::PropInfo* filter = cls->findProperty("AlgFilter");
    // The enum property converts its text name into the value before setting it.
    filter->set(p, filter->fromText("HAT_KL"));
    EXPECT_EQ(p.AlgFilter(), prescriptions::HAT_KL);
    p.SetAlgorithm(p.CreateAlgorithm(prescriptions::kBoneConduction));
    cls->findProperty("AudiogrammRight")->set(p, components::Value::of(std::string("BC1000=40\r\nBC2000=40")));
    EXPECT_EQ(p.Algorithm()->AudiogramDataOf().right[prescriptions::kBoneCurve][6], 40) << "written through the setter";
    // The Direction property takes a 64-bit integer value and narrows it through SetDirection.
    cls->findProperty("Direction")->set(p, components::Value::of(int64_t{1}));
    EXPECT_EQ(p.Direction(), 1);
}

}  // namespace
}  // namespace vel::fitting
