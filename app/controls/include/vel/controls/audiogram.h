// TCustomAudiogramm: shows and edits one ear's audiogram (air conduction, bone conduction and
// uncomfortable level at eleven fixed frequencies) on a shape background.
// TVel_XAudiogramm: the same control with its properties published.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <QImage>
#include <QPoint>
#include <QString>

#include "vel/components/controls.h"
#include "vel/controls/audiogram_text.h"

class QPainter;

namespace vel::controls {

enum TAudiogrammInputMode : int32_t { imLuftLeitung, imKnochenleitung, imUSchwelle };
enum TAudiogrammSeite : int32_t { fRechts, fLinks, fBiaural, fUndefined };

// The label under a frequency column: "750", "1k", "1.6k" ("." always).
std::string audiogramFrequencyLabel(double frequency);

class AudiogramHook;

class TCustomAudiogramm : public components::TShape {
    VEL_OBJECT(TCustomAudiogramm)
public:
    explicit TCustomAudiogramm(components::Component* owner);
    ~TCustomAudiogramm() override;

    // ---- properties
    TAudiogrammInputMode inputMode() const { return inputMode_; }
    void setInputMode(TAudiogrammInputMode v) { inputMode_ = v; }
    TAudiogrammSeite seite() const { return seite_; }
    // fRechts makes the graph pen red, fLinks blue.
    void setSeite(TAudiogrammSeite v);
    int32_t legendWidth() const { return legendWidth_; }
    void setLegendWidth(int32_t v);
    int32_t legendHeight() const { return legendHeight_; }
    void setLegendHeight(int32_t v);
    int32_t rightBorderWidth() const { return rightBorderWidth_; }
    void setRightBorderWidth(int32_t v);
    int32_t topBorderHeight() const { return topBorderHeight_; }
    void setTopBorderHeight(int32_t v);
    components::TPen& mouseCursorPen() { return mouseCursorPen_; }
    components::TPen& graphLinePen() { return graphLinePen_; }
    // Copy colour and width into the control's own pen.
    void setMouseCursorPen(const components::TPen& pen);
    void setGraphLinePen(const components::TPen& pen);

    // Listeners of the events (besides the handler names the events carry for layouts).
    std::function<void(const AudiogramCurve& dataDb, const std::array<double, kAudiogramPoints>& frequencies, int arraySize)>
        onDataChanged;
    std::function<void(double frequency, double db)> onAudioMaus;
    std::function<void(bool mouseIsOver)> onMouseInOut;

    // ---- operations
    // All three curves missing, then OnDataChanged, then repaint.
    void ClearCurves();
    void GetAirConductionCurve(AudiogramCurve& out) const { out = curves_.air; }
    void SetAirConductionCurve(const AudiogramCurve& values);
    QString GetDataText() const;
    void SetDataText(const QString& text);
    // The grid, labels, markers and curves on white, without the shape background; the size
    // of the control.
    QImage CreateBitmap() const;

    const AudiogramCurves& curves() const { return curves_; }
    static const std::array<double, kAudiogramPoints>& frequencies();

    // ---- geometry
    int plotLeft() const { return legendWidth_; }
    int plotTop() const { return topBorderHeight_; }
    int plotWidth() const { return width() - legendWidth_ - rightBorderWidth_; }
    int plotHeight() const { return height() - legendHeight_ - topBorderHeight_; }
    bool plotUsable() const { return plotWidth() > 0 && plotHeight() > 0; }
    // Column x of a frequency (125 Hz at the left edge, 8000 Hz at the right).
    int columnX(double frequency) const;
    // y of a level in dB HL (0 at the top, 120 at the bottom).
    int levelY(double db) const;
    // The level at a mouse y in steps of 5 dB; -1 outside 5..120 dB or without a plot.
    int levelAt(int y) const;

    // ---- cursor state
    int selectedColumn() const { return selected_; }
    int cursorLevel() const { return cursorLevel_; }
    bool cursorInside() const { return inside_; }

    // ---- mouse input (widget pixels)
    virtual void MouseMove(QPoint at);
    virtual void MouseUp(Qt::MouseButton button, QPoint at);
    // The pointer left the control: the cursor leaves the plot.
    virtual void MouseLeave();

    // Paints the grid, labels, markers and curves (the shape background is painted before).
    void paintAudiogram(QPainter& p) const;

private:
    friend class AudiogramHook;
    void repaint();
    void dataChanged();
    void setInside(bool inside);

    TAudiogrammInputMode inputMode_ = imLuftLeitung;
    TAudiogrammSeite seite_ = fRechts;
    int32_t legendWidth_ = 30;
    int32_t legendHeight_ = 30;
    int32_t rightBorderWidth_ = 20;
    int32_t topBorderHeight_ = 10;
    components::TPen mouseCursorPen_;
    components::TPen graphLinePen_;
    AudiogramCurves curves_ = AudiogramCurves::cleared();
    int selected_ = -1;
    int cursorLevel_ = -1;
    QPoint lastCursor_;
    bool inside_ = false;
    AudiogramHook* hook_;
};

class TVel_XAudiogramm : public TCustomAudiogramm {
    VEL_OBJECT(TVel_XAudiogramm)
public:
    using TCustomAudiogramm::TCustomAudiogramm;
};

}  // namespace vel::controls
