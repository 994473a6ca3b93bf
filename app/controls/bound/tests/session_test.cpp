// Session dependency: which ear of a binaural session enables a slider, a gain table or a
// compression table (with their step buttons).
#include "vel/controls/dsp_slider.h"
#include "vel/controls/dsp_tables.h"
#include "vel/controls/testing/bound_fixture.h"

namespace vel::controls::testing {
namespace {

// Adds nothing to the fixture; each test builds its own controls.
class SessionDependencyTest : public BoundControlFixture {};

TEST_F(SessionDependencyTest, EnabledBySessionTypeSideAndDependency) {
    struct Row {
        host::TSessionType session;
        int side;
        TControlSessionDepency dependency;
        bool enabled;
    };
    using enum host::TSessionType;
    // The table covers all four session types, both sides and all three dependencies, 24 rows.
    // Monaural sessions enable everything, and the binaural rows enable only the matching weak or
    // strong side.
    const Row rows[] = {
        {SE_Monaural_Left, 0, CSD_None, true},           {SE_Monaural_Left, 0, CSD_EnableOnWeakSide, true},
        {SE_Monaural_Left, 0, CSD_EnableOnStrongSide, true}, {SE_Monaural_Left, 1, CSD_None, true},
        {SE_Monaural_Left, 1, CSD_EnableOnWeakSide, true},   {SE_Monaural_Left, 1, CSD_EnableOnStrongSide, true},
        {SE_Monaural_Right, 0, CSD_None, true},          {SE_Monaural_Right, 0, CSD_EnableOnWeakSide, true},
        {SE_Monaural_Right, 0, CSD_EnableOnStrongSide, true}, {SE_Monaural_Right, 1, CSD_None, true},
        {SE_Monaural_Right, 1, CSD_EnableOnWeakSide, true},  {SE_Monaural_Right, 1, CSD_EnableOnStrongSide, true},
        // Left weak: the left port (side 1) is the weak side.
        {SE_Binaural_LeftWeak, 0, CSD_None, true},       {SE_Binaural_LeftWeak, 0, CSD_EnableOnWeakSide, false},
        {SE_Binaural_LeftWeak, 0, CSD_EnableOnStrongSide, true}, {SE_Binaural_LeftWeak, 1, CSD_None, true},
        {SE_Binaural_LeftWeak, 1, CSD_EnableOnWeakSide, true},   {SE_Binaural_LeftWeak, 1, CSD_EnableOnStrongSide, false},
        // Right weak: the right port (side 0) is the weak side.
        {SE_Binaural_RightWeak, 0, CSD_None, true},      {SE_Binaural_RightWeak, 0, CSD_EnableOnWeakSide, true},
        {SE_Binaural_RightWeak, 0, CSD_EnableOnStrongSide, false}, {SE_Binaural_RightWeak, 1, CSD_None, true},
        {SE_Binaural_RightWeak, 1, CSD_EnableOnWeakSide, false},   {SE_Binaural_RightWeak, 1, CSD_EnableOnStrongSide, true},
    };
    connectFake();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.session) + " side " + std::to_string(r.side) + " dependency " +
                     std::to_string(r.dependency));
        setSession(r.session);
        // Side 0 uses the first port and side 1 uses port1.
        host::TVelControllerPort* on = r.side == 0 ? port : port1;

        auto* slider = make<TDSPSlider>();
        slider->setSessionDepency(r.dependency);
        slider->setControllerPort(on);
        slider->setParameterName("Gain");
        // The slider's state is checked straight after binding, without a refresh.
        EXPECT_EQ(slider->enabled(), r.enabled) << "slider";

        auto* gain = make<TDSP_GainTable>();
        auto* compression = make<TDSP_CompressionTable>();
        for (BandTable* table : std::initializer_list<BandTable*>{gain, compression}) {
            auto* up = make<components::TButton>();
            auto* down = make<components::TButton>();
            // Each table gets its own up and down buttons before binding, so the update can set
            // their enabled state too.
            table->buttonUpRef().set(up);
            table->buttonDownRef().set(down);
            table->setSessionDepency(r.dependency);
            table->setControllerPort(on);
        }
        // The tables' state is checked only after the refresh.
        on->UpdateAllChildComponents();
        for (BandTable* table : std::initializer_list<BandTable*>{gain, compression}) {
            EXPECT_EQ(table->enabled(), r.enabled) << table->className();
            // The buttons follow a table that applies a dependency.
            if (r.dependency != CSD_None) {
                EXPECT_EQ(dynamic_cast<components::TControl*>(table->buttonUpRef().get())->enabled(), r.enabled);
                EXPECT_EQ(dynamic_cast<components::TControl*>(table->buttonDownRef().get())->enabled(), r.enabled);
            }
        }
        // The controls are deleted each round so the next row's refresh meets only its own
        // controls.
        delete slider;
        delete gain;
        delete compression;
    }
}

TEST_F(SessionDependencyTest, HiddenTableKeepsItsState) {
    connectFake();
    setSession(host::SE_Binaural_RightWeak);
    auto* gain = make<TDSP_GainTable>();
    gain->setSessionDepency(CSD_EnableOnStrongSide);
    gain->setVisible(false);
    gain->setControllerPort(port);
    port->UpdateAllChildComponents();
    // While the table is hidden the update leaves it enabled.
    EXPECT_TRUE(gain->enabled());
    gain->setVisible(true);
    port->UpdateAllChildComponents();
    // Once visible, side 0 is weak in a right-weak session, so a strong-side table is disabled.
    EXPECT_FALSE(gain->enabled());
}

}  // namespace
}  // namespace vel::controls::testing
