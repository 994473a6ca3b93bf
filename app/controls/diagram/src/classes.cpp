// The reflection table of the response diagram.
#include "vel/controls/diagram.h"
#include "vel/host/provider.h"

namespace vel::controls {

using components::colorIdents;

// Describes each published property of the diagram by name, getter, setter and default, together
// with the owned objects, the controller port reference and the overshoot event. Names such as
// GraphBackgroudColor, ConrollerPort, CaptinInputLeveldB and ViewHotSpotMarkter are the published
// names and are used as they stand. Renaming one of these strings changes the name under which the
// property is found.
void registerDiagramClasses() {
    using D = TVelDiagramm;
    // The default of GraphBackgroudColor. The cast keeps the constant's bit pattern in a signed
    // 32-bit value.
    constexpr int32_t clBtnFace = static_cast<int32_t>(0xFF00000F);
    auto d = VEL_CLASS_UNDER(TVelDiagramm, "TGraphicControl");
    // The colour properties are registered with colorIdents() as their identifier list.
    // SnapshotPen is published as an object: the lambda hands out the diagram's own pen, and the
    // constructor has set that pen's onChange to repaint the diagram.
    d.idents("Color50", colorIdents(), &D::color50, &D::setColor50, 0x0000FF)
        .idents("Color80", colorIdents(), &D::color80, &D::setColor80, 0x008000)
        .object("SnapshotPen", [](D& x) { return &x.snapshotPen(); });
    // Defaults for HotSpotColor1 to HotSpotColor4, indexed by channel - 1.
    const int32_t hotSpotDefaults[] = {0x00FFFF, 0x800080, 0x00FFFF, 0x000080};
    // Each channel gets its own property. The lambdas capture the channel number by value because
    // the loop variable is gone by the time a getter or setter runs.
    for (int channel = 1; channel <= 4; ++channel)
        d.idents("HotSpotColor" + std::to_string(channel), colorIdents(), [channel](D& x) { return x.hotSpotColor(channel); },
                 [channel](D& x, int32_t c) { x.setHotSpotColor(channel, c); }, hotSpotDefaults[channel - 1]);
    // The enumeration name lists follow the enumerator order of TGraphMode and
    // TDiagrammCursorMode. setShowFittingTargets also sets ShowTargetDiff to the same value, so
    // ShowTargetDiff ends up holding whichever of the two was set last.
    d.idents("GraphBackgroudColor", colorIdents(), &D::graphBackgroudColor, &D::setGraphBackgroudColor, clBtnFace)
        .idents("LineColor", colorIdents(), &D::lineColor, &D::setLineColor, 0xFFFFFF)
        .idents("CrossoverColor", colorIdents(), &D::crossoverColor, &D::setCrossoverColor, 0x0000FF)
        .idents("VariLineColor", colorIdents(), &D::variLineColor, &D::setVariLineColor, 0x0000FF)
        .ref<host::TVelControllerPort>("ConrollerPort", &D::portRef)
        .enumeration("GraphMode", {"GM_Frequency_Output", "GM_Frequency_Gain", "GM_Input_Output"}, &D::graphMode,
                     &D::setGraphMode, GM_Frequency_Output)
        .prop("BorderLeft", &D::borderLeft, &D::setBorderLeft, 28)
        .prop("BorderRight", &D::borderRight, &D::setBorderRight, 0)
        .prop("BorderTop", &D::borderTop, &D::setBorderTop, 18)
        .prop("BorderBottom", &D::borderBottom, &D::setBorderBottom, 34)
        .prop("Show50_80", &D::show50_80, &D::setShow50_80, false)
        .prop("VaridBInput", &D::varidBInput, &D::setVaridBInput, 50)
        .prop("ViewHotSpotMarkter", &D::viewHotSpotMarkter, &D::setViewHotSpotMarkter, false)
        .prop("ShowSnapshot", &D::showSnapshot, &D::setShowSnapshot, false)
        .prop("MaxSnapshots", &D::maxSnapshots, &D::setMaxSnapshots, 5)
        .prop("CaptionOutput", &D::captionOutput, &D::setCaptionOutput, "Output [dBOFL]")
        .prop("CaptionGain", &D::captionGain, &D::setCaptionGain, "Gain [dB]")
        .prop("CaptionFrequency", &D::captionFrequency, &D::setCaptionFrequency, "Frequency (Hz)")
        .prop("CaptionOutputLeveldB", &D::captionOutputLeveldB, &D::setCaptionOutputLeveldB, "Output Level dB")
        .prop("CaptinInputLeveldB", &D::captinInputLeveldB, &D::setCaptinInputLeveldB, "Input Level dB")
        .prop("ShowFittingTargets", &D::showFittingTargets, &D::setShowFittingTargets, false)
        .idents("ColorFittingTarget40", colorIdents(), &D::colorFittingTarget40, &D::setColorFittingTarget40, 0x00FF00)
        .idents("ColorFittingTarget60", colorIdents(), &D::colorFittingTarget60, &D::setColorFittingTarget60, 0xFFAC59)
        .idents("ColorFittingTarget80", colorIdents(), &D::colorFittingTarget80, &D::setColorFittingTarget80, 0x00FFFF)
        .prop("CaptionFittingAlgName", &D::captionFittingAlgName, &D::setCaptionFittingAlgName, "ALGname")
        .prop("ShowTargetDiff", &D::showTargetDiff, &D::setShowTargetDiff, false)
        .prop("RangeMax", &D::rangeMax, &D::setRangeMax, 80)
        .prop("RangeMaxOutput", &D::rangeMaxOutput, &D::setRangeMaxOutput, 110)
        .prop("Accuracy", &D::accuracy, &D::setAccuracy, 16)
        .prop("WarnOnUCL_Overshoot", &D::warnOnUCL_Overshoot, &D::setWarnOnUCL_Overshoot, false)
        .event("OnUCL_OvershootWarning")
        .prop("ShowUCL_Limits", &D::showUCL_Limits, &D::setShowUCL_Limits, false)
        .object("FittingLevels", [](D& x) { return &x.fittingLevels(); })
        .object("UnitsForInputLevels", [](D& x) { return &x.unitsForInputLevels(); })
        .prop("DisplayOtherFittingLevels", &D::displayOtherFittingLevels, &D::setDisplayOtherFittingLevels, false)
        .enumeration("CursorMode", {"DCM_Follow", "DCM_Hold", "DCM_Hide"}, &D::cursorMode, &D::setCursorMode, DCM_Hide)
        .prop("DisplaySaturationCurve", &D::displaySaturationCurve, &D::setDisplaySaturationCurve, false);
}

}  // namespace vel::controls
