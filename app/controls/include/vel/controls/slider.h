// TSimpleSlider: a self-drawn vertical or horizontal slider with tick marks, a drawn or picture
// thumb and an optional text on the thumb; the base of the parameter-bound slider.
// TNormalSlider: the same slider under its own class name for layouts.
//
// Geometry uses integer arithmetic (division truncating toward zero); lines leave out their
// end point. Keyboard input is not handled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QPixmap>
#include <QRect>

#include "vel/components/controls.h"

class QPainter;
class QWidget;

namespace vel::controls {

enum TSliderOrientation : int32_t { slHoriz, slVertical };
enum TSliderTickMark : int32_t { stmNone, stmBottomRight, stmTopLeft, stmBoth };
enum TSliderButtonType : int32_t { DSP_BT_Normal, DSP_BT_TYPE_II, DSP_BT_IMAGE };

// TColor values the controls use.
namespace colors {
inline constexpr int32_t clBlack = 0x000000;
inline constexpr int32_t clRed = 0x0000FF;
inline constexpr int32_t clBlue = 0xFF0000;
inline constexpr int32_t clLime = 0x00FF00;
inline constexpr int32_t clYellow = 0x00FFFF;
inline constexpr int32_t clWhite = 0xFFFFFF;
inline constexpr int32_t clGray = 0x808080;
inline constexpr int32_t clBtnFace = static_cast<int32_t>(0xFF00000F);
inline constexpr int32_t clBtnShadow = static_cast<int32_t>(0xFF000010);
inline constexpr int32_t clInactiveCaptionText = static_cast<int32_t>(0xFF000013);
inline constexpr int32_t clBtnHighlight = static_cast<int32_t>(0xFF000014);
}  // namespace colors

class TSimpleSlider : public components::TControl {
    VEL_OBJECT(TSimpleSlider)
public:
    explicit TSimpleSlider(components::Component* owner);
    ~TSimpleSlider() override;

    // ---- published properties
    int32_t trackWidth() const { return trackWidth_; }
    void setTrackWidth(int32_t v);
    int32_t trackColor() const { return trackColor_; }
    void setTrackColor(int32_t v);
    int32_t thumbHeight() const { return thumbHeight_; }
    void setThumbHeight(int32_t v);
    int32_t thumbColor() const { return thumbColor_; }
    void setThumbColor(int32_t v);
    TSliderOrientation orientation() const { return orientation_; }
    void setOrientation(TSliderOrientation v);
    int32_t minimum() const { return minimum_; }
    void setMinimum(int32_t v);
    int32_t maximum() const { return maximum_; }
    void setMaximum(int32_t v);
    int32_t position() const { return position_; }
    // Clamps (below Minimum becomes Minimum, otherwise above Maximum becomes Maximum); a changed
    // value fires OnValueChange, then ValueChanged, then repaints.
    void setPosition(int32_t v);
    bool ctl3D() const { return ctl3D_; }
    void setCtl3D(bool v);
    bool textOnThumb() const { return textOnThumb_; }
    void setTextOnThumb(bool v);
    TSliderTickMark tickMark() const { return tickMark_; }
    void setTickMark(TSliderTickMark v) { tickMark_ = v; }  // stored without repainting
    int32_t tickMarkFrequency() const { return tickMarkFrequency_; }
    void setTickMarkFrequency(int32_t v);
    int32_t tickMarkColor() const { return tickMarkColor_; }
    void setTickMarkColor(int32_t v);
    int32_t positionMarkColor() const { return positionMarkColor_; }
    void setPositionMarkColor(int32_t v);
    int32_t thumbSpace() const { return thumbSpace_; }
    void setThumbSpace(int32_t v);
    bool userCanChange() const { return userCanChange_; }
    void setUserCanChange(bool v) { userCanChange_ = v; }
    bool markAdvancedMode() const { return markAdvancedMode_; }
    int32_t markColor() const { return markColor_; }
    void setMarkColor(int32_t v);
    int32_t markThumpColor() const { return markThumpColor_; }
    void setMarkThumpColor(int32_t v) { markThumpColor_ = v; }  // stored without repainting
    TSliderButtonType sliderButtonType() const { return sliderButtonType_; }
    void setSliderButtonType(TSliderButtonType v);
    // The thumb picture as stored; assigning one sets ThumbHeight to the picture's width.
    components::TPicture& thumpImage() { return thumpImage_; }
    void setThumpImage(const components::TGraphicData& picture);
    // The decoded picture with its bottom-left colour transparent (null when none).
    const QPixmap& thumbPixmap() const { return thumbPixmap_; }

    // ---- state set from outside
    bool simulation() const { return simulation_; }
    void setSimulation(bool v);
    const std::string& thumbText() const { return thumbText_; }
    void SetThumbText(const std::string& text);
    // MarkAdvancedMode and the simulation marker both set.
    bool marked() const { return markAdvancedMode_ && simulation_; }

    // ---- geometry (from the current state and size)
    struct Tick {
        int32_t value;
        int at;              // y (vertical) or x (horizontal)
        bool positionTick;   // drawn in PositionMarkColor at width 2
    };
    QRect thumbRect() const;
    QRect imageThumbRect() const;
    QRect thumbTextRect() const;
    QRect trackRect() const;
    std::vector<Tick> ticks() const;
    // The tick value at the thumb's place (vertical values run from the bottom).
    int64_t positionTickValue() const;
    // The thumb rectangle of the last drawing.
    QRect lastThumbRect() const { return lastThumb_; }
    bool dragging() const { return dragging_; }

    // Paints the whole slider (the widget's paint event ends here).
    void paint(QPainter& p);

    // ---- virtual operations, in slot order
    // Draws nothing here; the slider's own painting does not call it.
    virtual void DrawThumbPlain(QPainter& p);
    // The drawn thumb (every button type but DSP_BT_IMAGE).
    virtual void DrawThumb(QPainter& p);
    // The picture thumb, transparent, at the picture thumb rectangle's top left.
    virtual void DrawImageThumb(QPainter& p);
    // Called after OnValueChange whenever Position changed.
    virtual void ValueChanged();
    virtual void SetMarkAdvancedMode(bool v);

    // ---- mouse input a subclass can extend (positions in widget pixels)
    virtual void MouseDown(Qt::MouseButton button, QPoint at);
    virtual void MouseMove(QPoint at);
    virtual void MouseUp(Qt::MouseButton button, QPoint at);

    // The control's own Enabled or Visible flag changed (a parent's flags do not count).
    virtual void EnabledChanged();
    virtual void VisibleChanged();

protected:
    void enabledChanged() override;
    void visibleChanged() override;

private:
    friend class SliderWidget;
    void repaint();
    void thumpImageChanged();
    int64_t range() const { return int64_t{maximum_} - minimum_; }

    int32_t trackWidth_ = 3;
    int32_t trackColor_ = colors::clBlack;
    int32_t thumbHeight_ = 12;
    int32_t thumbColor_ = colors::clBtnFace;
    TSliderOrientation orientation_ = slVertical;
    int32_t minimum_ = 0;
    int32_t maximum_ = 100;
    int32_t position_ = 0;
    bool ctl3D_ = true;
    bool textOnThumb_ = false;
    TSliderTickMark tickMark_ = stmBoth;
    int32_t tickMarkFrequency_ = 1;
    int32_t tickMarkColor_ = colors::clBlack;
    int32_t positionMarkColor_ = colors::clGray;
    int32_t thumbSpace_ = 4;
    bool userCanChange_ = true;
    bool markAdvancedMode_ = false;
    int32_t markColor_ = colors::clRed;
    int32_t markThumpColor_ = colors::clRed;
    TSliderButtonType sliderButtonType_ = DSP_BT_Normal;
    components::TPicture thumpImage_;
    QPixmap thumbPixmap_;

    bool simulation_ = false;
    std::string thumbText_;
    QRect lastThumb_;
    bool dragging_ = false;
    QPoint dragStart_;
    int32_t dragStartPosition_ = 0;
    bool stepUp_ = false;
    bool stepDown_ = false;
};

class TNormalSlider : public TSimpleSlider {
    VEL_OBJECT(TNormalSlider)
public:
    using TSimpleSlider::TSimpleSlider;
};

// Registers TSimpleSlider, TNormalSlider and the audiogram classes (idempotent; registers the
// standard classes first).
void registerControlClasses();

}  // namespace vel::controls
