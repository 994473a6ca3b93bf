// The reflection tables of the slider and audiogram controls.
#include "vel/controls/audiogram.h"
#include "vel/controls/slider.h"

namespace vel::controls {

using components::colorIdents;

// Registers each class's published properties, each with its name, getter, setter and default
// value (the last argument); later calls return at once.
void registerControlClasses() {
    static bool done = false;
    if (done) return;
    // The flag is set before the work, so a nested call made during registration also returns
    // early.
    done = true;
    // The standard classes go in first, so the base classes named below exist before their
    // subclasses are added.
    components::registerStandardClasses();

    using S = TSimpleSlider;
    // The Orientation default of slVertical matches the tall 36x113 bounds set in the slider's
    // constructor. MarkAdvancedMode needs a lambda because its setter is SetMarkAdvancedMode.
    // ThumpImage is published as an object through a pointer, and edits to it reach the slider
    // through the onChange hook installed in its constructor.
    VEL_CLASS_UNDER(TSimpleSlider, "TCustomControl")
        .prop("TrackWidth", &S::trackWidth, &S::setTrackWidth, 3)
        .idents("TrackColor", colorIdents(), &S::trackColor, &S::setTrackColor, colors::clBlack)
        .prop("ThumbHeight", &S::thumbHeight, &S::setThumbHeight, 12)
        .idents("ThumbColor", colorIdents(), &S::thumbColor, &S::setThumbColor, colors::clBtnFace)
        .enumeration("Orientation", {"slHoriz", "slVertical"}, &S::orientation, &S::setOrientation, slVertical)
        .prop("Minimum", &S::minimum, &S::setMinimum, 0)
        .prop("Maximum", &S::maximum, &S::setMaximum, 100)
        .prop("Position", &S::position, &S::setPosition, 0)
        .prop("Ctl3D", &S::ctl3D, &S::setCtl3D, true)
        .prop("TextOnThumb", &S::textOnThumb, &S::setTextOnThumb, false)
        .event("OnValueChange")
        .enumeration("TickMark", {"stmNone", "stmBottomRight", "stmTopLeft", "stmBoth"}, &S::tickMark, &S::setTickMark,
                     stmBoth)
        .prop("TickMarkFrequency", &S::tickMarkFrequency, &S::setTickMarkFrequency, 1)
        .idents("TickMarkColor", colorIdents(), &S::tickMarkColor, &S::setTickMarkColor, colors::clBlack)
        .idents("PositionMarkColor", colorIdents(), &S::positionMarkColor, &S::setPositionMarkColor, colors::clGray)
        .prop("ThumbSpace", &S::thumbSpace, &S::setThumbSpace, 4)
        .prop("UserCanChange", &S::userCanChange, &S::setUserCanChange, true)
        .prop("MarkAdvancedMode", &S::markAdvancedMode, [](S& s, bool v) { s.SetMarkAdvancedMode(v); }, false)
        .idents("MarkColor", colorIdents(), &S::markColor, &S::setMarkColor, colors::clRed)
        .idents("MarkThumpColor", colorIdents(), &S::markThumpColor, &S::setMarkThumpColor, colors::clRed)
        .enumeration("SliderButtonType", {"DSP_BT_Normal", "DSP_BT_TYPE_II", "DSP_BT_IMAGE"}, &S::sliderButtonType,
                     &S::setSliderButtonType, DSP_BT_Normal)
        .object("ThumpImage", [](S& s) { return &s.thumpImage(); });
    // TNormalSlider adds no entries and publishes exactly TSimpleSlider's table.
    VEL_CLASS(TNormalSlider, TSimpleSlider);

    using A = TCustomAudiogramm;
    // The audiogram base class publishes nothing itself; its properties appear only on
    // TVel_XAudiogramm, through the base class's accessors.
    VEL_CLASS(TCustomAudiogramm, components::TShape);
    // Only the three named events are published; they carry no getters or defaults.
    VEL_CLASS(TVel_XAudiogramm, TCustomAudiogramm)
        .enumeration("InputMode", {"imLuftLeitung", "imKnochenleitung", "imUSchwelle"}, &A::inputMode, &A::setInputMode,
                     imLuftLeitung)
        .enumeration("Seite", {"fRechts", "fLinks", "fBiaural", "fUndefined"}, &A::seite, &A::setSeite, fRechts)
        .prop("LegendWidth", &A::legendWidth, &A::setLegendWidth, 30)
        .prop("LegendHeight", &A::legendHeight, &A::setLegendHeight, 30)
        .prop("RightBorderWidth", &A::rightBorderWidth, &A::setRightBorderWidth, 20)
        .prop("TopBorderHeight", &A::topBorderHeight, &A::setTopBorderHeight, 10)
        .object("MouseCursorPen", [](A& a) { return &a.mouseCursorPen(); })
        .object("GraphLinePen", [](A& a) { return &a.graphLinePen(); })
        .events({"OnDataChanged", "OnAudioMaus", "OnMouseInOut"});
}

}  // namespace vel::controls
