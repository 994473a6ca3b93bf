// TVelDiagramm: what one side's instrument does to sound. Output level or gain over frequency at
// one or two input levels, or output over input level per channel, asked from the device at
// every picture; with prescription target areas, uncomfortable-level warnings and marks, a
// measuring cursor and stored curves (snapshots).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>

#include "vel/components/controls.h"
#include "vel/controls/diagram_geometry.h"
#include "vel/controls/port_binding.h"

class QPainter;

namespace vel::controls {

class DiagramPicture;

class TVelDiagramm : public components::TControl, public host::IParameterBoundControl, public BoundToPort {
    VEL_OBJECT(TVelDiagramm)
public:
    explicit TVelDiagramm(components::Component* owner);
    ~TVelDiagramm() override;

    // ---- published (writing repaints unless noted)
    int32_t color50() const { return color50_; }
    void setColor50(int32_t c) { set(color50_, c); }
    int32_t color80() const { return color80_; }
    void setColor80(int32_t c) { set(color80_, c); }
    // Colour and width of stored curves.
    components::TPen& snapshotPen() { return snapshotPen_; }
    // Channel 1 .. 4.
    int32_t hotSpotColor(int channel) const { return hotSpotColors_.at(static_cast<size_t>(channel - 1)); }
    void setHotSpotColor(int channel, int32_t c) { set(hotSpotColors_.at(static_cast<size_t>(channel - 1)), c); }
    int32_t graphBackgroudColor() const { return graphBackgroudColor_; }
    void setGraphBackgroudColor(int32_t c) { set(graphBackgroudColor_, c); }
    int32_t lineColor() const { return lineColor_; }
    void setLineColor(int32_t c) { set(lineColor_, c); }
    int32_t crossoverColor() const { return crossoverColor_; }
    void setCrossoverColor(int32_t c) { set(crossoverColor_, c); }
    int32_t variLineColor() const { return variLineColor_; }
    void setVariLineColor(int32_t c) { variLineColor_ = c; }  // no repaint
    TGraphMode graphMode() const { return graphMode_; }
    void setGraphMode(TGraphMode mode) { set(graphMode_, mode); }
    int32_t borderLeft() const { return borderLeft_; }
    void setBorderLeft(int32_t v) { set(borderLeft_, v); }
    int32_t borderRight() const { return borderRight_; }
    void setBorderRight(int32_t v) { set(borderRight_, v); }
    int32_t borderTop() const { return borderTop_; }
    void setBorderTop(int32_t v) { set(borderTop_, v); }
    int32_t borderBottom() const { return borderBottom_; }
    void setBorderBottom(int32_t v) { set(borderBottom_, v); }
    bool show50_80() const { return show50_80_; }
    void setShow50_80(bool on) { set(show50_80_, on); }
    int32_t varidBInput() const { return varidBInput_; }
    // Also tells the device its graph is no longer prepared (errors ignored).
    void setVaridBInput(int32_t level);
    bool viewHotSpotMarkter() const { return viewHotSpotMarkter_; }
    void setViewHotSpotMarkter(bool on) { set(viewHotSpotMarkter_, on); }
    bool showSnapshot() const { return showSnapshot_; }
    void setShowSnapshot(bool on) { set(showSnapshot_, on); }
    int32_t maxSnapshots() const { return maxSnapshots_; }
    void setMaxSnapshots(int32_t n) { maxSnapshots_ = n; }  // no repaint
    const std::string& captionOutput() const { return captionOutput_; }
    void setCaptionOutput(std::string t) { set(captionOutput_, std::move(t)); }
    const std::string& captionGain() const { return captionGain_; }
    void setCaptionGain(std::string t) { set(captionGain_, std::move(t)); }
    const std::string& captionFrequency() const { return captionFrequency_; }
    void setCaptionFrequency(std::string t) { set(captionFrequency_, std::move(t)); }
    const std::string& captionOutputLeveldB() const { return captionOutputLeveldB_; }
    void setCaptionOutputLeveldB(std::string t) { set(captionOutputLeveldB_, std::move(t)); }
    const std::string& captinInputLeveldB() const { return captinInputLeveldB_; }
    void setCaptinInputLeveldB(std::string t) { set(captinInputLeveldB_, std::move(t)); }
    bool showFittingTargets() const { return showFittingTargets_; }
    // Also writes ShowTargetDiff.
    void setShowFittingTargets(bool on);
    int32_t colorFittingTarget40() const { return colorFittingTarget40_; }
    void setColorFittingTarget40(int32_t c) { set(colorFittingTarget40_, c); }
    int32_t colorFittingTarget60() const { return colorFittingTarget60_; }
    void setColorFittingTarget60(int32_t c) { set(colorFittingTarget60_, c); }
    int32_t colorFittingTarget80() const { return colorFittingTarget80_; }
    void setColorFittingTarget80(int32_t c) { set(colorFittingTarget80_, c); }
    const std::string& captionFittingAlgName() const { return captionFittingAlgName_; }
    void setCaptionFittingAlgName(std::string t) { set(captionFittingAlgName_, std::move(t)); }
    bool showTargetDiff() const { return showTargetDiff_; }
    void setShowTargetDiff(bool on) { set(showTargetDiff_, on); }
    int32_t rangeMax() const { return rangeMax_; }
    void setRangeMax(int32_t v) { set(rangeMax_, v); }
    int32_t rangeMaxOutput() const { return rangeMaxOutput_; }
    void setRangeMaxOutput(int32_t v) { set(rangeMaxOutput_, v); }
    // Curve points per half octave; values below 1 draw as 1. No repaint.
    int32_t accuracy() const { return accuracy_; }
    void setAccuracy(int32_t a) { accuracy_ = a; }
    bool warnOnUCL_Overshoot() const { return warnOnUCL_Overshoot_; }
    void setWarnOnUCL_Overshoot(bool on) { set(warnOnUCL_Overshoot_, on); }
    bool showUCL_Limits() const { return showUCL_Limits_; }
    void setShowUCL_Limits(bool on) { set(showUCL_Limits_, on); }
    // Input levels of the targets and the legend's texts ("40", "60", "80").
    components::TStrings& fittingLevels() { return fittingLevels_; }
    // Input-level unit per memory, for the input-axis caption.
    components::TStrings& unitsForInputLevels() { return unitsForInputLevels_; }
    bool displayOtherFittingLevels() const { return displayOtherFittingLevels_; }
    void setDisplayOtherFittingLevels(bool on) { set(displayOtherFittingLevels_, on); }
    TDiagrammCursorMode cursorMode() const { return cursorMode_; }
    void setCursorMode(TDiagrammCursorMode mode) { set(cursorMode_, mode); }
    bool displaySaturationCurve() const { return displaySaturationCurve_; }
    void setDisplaySaturationCurve(bool on) { set(displaySaturationCurve_, on); }

    // OnUCL_OvershootWarning(Sender, Overshooting, Overshooters): this function when set, else
    // the handler the layout names.
    std::function<void(TVelDiagramm& sender, bool overshooting, const std::string& overshooters)> OnUCL_OvershootWarning;

    // ---- operations
    // The picture the control shows, as a new image of its size. A device error is raised (the
    // calculation mode is switched off first).
    QImage CreateBitmap();
    // Target lists A, B, C and D (uncomfortable levels), copied; repaints.
    void SetFittingTargets(const TargetValues& a, const TargetValues& b, const TargetValues& c, const TargetValues& d);
    const TargetValues& target(char list) const;
    // Adds the current curve(s) through the port's response: with Show50_80 the curve at 80 dB,
    // then at 50 dB input; else the one at VaridBInput. Without a port nothing happens.
    void SaveSnapshot();
    void ClearSnapshots();
    const std::vector<SnapshotCurve>& snapshots() const { return snapshots_; }
    // The overshoot state of the last check.
    bool overshooting() const { return overshoot_; }

    // ---- cursor
    bool cursorOn() const { return cursorOn_; }
    int cursorX() const { return cursorX_; }
    double cursorFrequency() const { return cursorFrequency_; }
    // The left button cycles the cursor mode.
    void MouseDown(Qt::MouseButton button, QPoint at);
    void MouseMove(QPoint at);

    // The plot area in control pixels.
    QRect plotRect() const;
    PlotGeometry geometry() const;
    // Paints the picture; a device error ends the picture (what was drawn stays), switches the
    // calculation mode off and reaches the error sink once per run of failing pictures.
    void paint(QPainter& p);

    // ---- IParameterBoundControl
    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& name) override;
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    void UpdateComponent(host::TVelControllerPort&) override { repaint(); }
    void SaveDesignState() override {}
    // Clears the snapshot store.
    void RestoreDesignState() override { ClearSnapshots(); }
    void Invalidate() override { repaint(); }

private:
    friend class DiagramPicture;
    template <class T, class V>
    void set(T& field, V&& value) {
        field = std::forward<V>(value);
        repaint();
    }
    void repaint();
    // Draws the picture; returns the error that ended it (null when none).
    std::exception_ptr drawPicture(QImage& canvas);
    void setCursor(bool on, int x);
    void fireOvershoot(bool overshooting, const std::string& text);

    int32_t color50_ = 0x0000FF;
    int32_t color80_ = 0x008000;
    components::TPen snapshotPen_;
    std::array<int32_t, 4> hotSpotColors_{0x00FFFF, 0x800080, 0x00FFFF, 0x000080};
    int32_t graphBackgroudColor_ = static_cast<int32_t>(0xFF00000F);  // clBtnFace
    int32_t lineColor_ = 0xFFFFFF;
    int32_t crossoverColor_ = 0x0000FF;
    int32_t variLineColor_ = 0x0000FF;
    TGraphMode graphMode_ = GM_Frequency_Output;
    int32_t borderLeft_ = 28;
    int32_t borderRight_ = 0;
    int32_t borderTop_ = 18;
    int32_t borderBottom_ = 34;
    bool show50_80_ = false;
    int32_t varidBInput_ = 50;
    bool viewHotSpotMarkter_ = false;
    bool showSnapshot_ = false;
    int32_t maxSnapshots_ = 5;
    std::string captionOutput_ = "Output [dBOFL]";
    std::string captionGain_ = "Gain [dB]";
    std::string captionFrequency_ = "Frequency (Hz)";
    std::string captionOutputLeveldB_ = "Output Level dB";
    std::string captinInputLeveldB_ = "Input Level dB";
    bool showFittingTargets_ = false;
    int32_t colorFittingTarget40_ = 0x00FF00;
    int32_t colorFittingTarget60_ = 0xFFAC59;
    int32_t colorFittingTarget80_ = 0x00FFFF;
    std::string captionFittingAlgName_ = "ALGname";
    bool showTargetDiff_ = false;
    int32_t rangeMax_ = 80;
    int32_t rangeMaxOutput_ = 110;
    int32_t accuracy_ = 16;
    bool warnOnUCL_Overshoot_ = false;
    bool showUCL_Limits_ = false;
    components::TStrings fittingLevels_;
    components::TStrings unitsForInputLevels_;
    bool displayOtherFittingLevels_ = false;
    TDiagrammCursorMode cursorMode_ = DCM_Hide;
    bool displaySaturationCurve_ = false;

    std::string name_;
    bool busy_ = false;
    TargetValues targetA_{}, targetB_{}, targetC_{}, targetD_{};
    std::vector<SnapshotCurve> snapshots_;
    bool cursorOn_ = false;
    int cursorX_ = 0;
    double cursorFrequency_ = 0;
    bool overshoot_ = false;
    bool painting_ = false;
    bool failureReported_ = false;
};

// Registers TVelDiagramm (part of registerBoundControlClasses).
void registerDiagramClasses();

}  // namespace vel::controls
