// One picture of the response diagram: a canvas image of the control's size and a plot image,
// drawn in the order the diagram's layers stack, shared by paint() and CreateBitmap().
#include <cmath>
#include <memory>

#include "canvas.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/controls/diagram.h"
#include "vel/host/port.h"
#include "vel/text/format.h"
#include "vel/text/utf.h"

namespace vel::controls {

using components::toQColor;

namespace {

// The colours the picture uses directly, besides the diagram's own colour properties.
constexpr int32_t clRed = 0x0000FF;
constexpr int32_t clBlue = 0xFF0000;
constexpr int32_t clGray = 0x808080;
constexpr int32_t clWhite = 0xFFFFFF;
constexpr int32_t clBlack = 0x000000;

QColor colour(int32_t c) { return toQColor(c); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// The bitmaps' own font (the control's Font is not used); text is drawn without smoothing.
QFont pictureFont(int points) {
    components::TFont f;
    // A size of 0 or less keeps TFont's default size. The input/output labels use 6.
    if (points > 0) f.setSize(points);
    QFont font = components::toQFont(f);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

}  // namespace

class DiagramPicture {
public:
    // The geometry and accuracy are read once at construction, so the whole picture uses one set
    // of sizes and curve points.
    DiagramPicture(TVelDiagramm& d, QImage& canvasImage)
        : d_(d),
          g_(d.geometry()),
          accuracy_(effectiveAccuracy(d.accuracy_)),
          canvasImage_(canvasImage) {}

    // Draws everything; what was drawn before an error stays in the images.
    void draw();

private:
    // Every call site of device() in this class runs only after device_ has been checked.
    IDevice& device() { return *device_; }
    double response(double level, double frequency) {
        double out = 0;
        OleCheck(device().GetFrequencyResponse(level, frequency, &out));
        return out;
    }
    int32_t channels() {
        int32_t n = 0;
        OleCheck(device().Get_Channels(&n));
        return n;
    }
    // Channels 0 to 3 take HotSpotColor1 to HotSpotColor4; any later channel is drawn in clRed.
    int32_t channelColour(int32_t channel) const { return channel < 4 ? d_.hotSpotColor(channel + 1) : clRed; }
    std::string unitOutput() {
        BStr unit;
        OleCheck(device().Get_UnitOutput(unit.put()));
        return toUtf8(unit.view());
    }

    void frequencyDrawing();
    void inputOutputDrawing();
    void targets();
    void grid();
    void heading();
    void legendEntry(Canvas& c, int& x, int y, int32_t entryColour, const std::string& text);
    void curve(double level, int32_t penColour);
    void tags();
    void saturation();
    void snapshots();
    void readout();
    void hotSpots();
    void overshootAndMarks();
    // Both helpers set the width to 1 themselves, because the canvas keeps the width of the last
    // curve drawn.
    void hLine(int y, const QColor& c) {
        plot_->penColor = c;
        plot_->penWidth = 1;
        plot_->moveTo(0, y);
        plot_->lineTo(g_.width, y);
    }
    void vLine(int x, const QColor& c) {
        plot_->penColor = c;
        plot_->penWidth = 1;
        plot_->moveTo(x, 0);
        plot_->lineTo(x, g_.height);
    }
    // A label on the canvas, centred on a plot x.
    void labelUnder(int plotX, int y, const QString& text) {
        // Centring uses the integer half of the text width, and the plot x is shifted by the left
        // border onto the canvas.
        canvas_->textOut(d_.borderLeft_ + plotX - canvas_->textWidth(text) / 2, y, text);
    }

    TVelDiagramm& d_;
    PlotGeometry g_;
    int32_t accuracy_;
    QImage& canvasImage_;
    QImage plotImage_;
    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<Canvas> plot_;
    host::TVelControllerPort* port_ = nullptr;
    ComPtr<IDevice> device_;
};

void DiagramPicture::draw() {
    // Both images are at least 1 by 1, so a control or plot of zero or negative size still gets a
    // valid painter.
    canvasImage_ = QImage(std::max(d_.width(), 1), std::max(d_.height(), 1), QImage::Format_RGB32);
    plotImage_ = QImage(std::max(g_.width, 1), std::max(g_.height, 1), QImage::Format_RGB32);
    canvas_ = std::make_unique<Canvas>(canvasImage_, colour(d_.color()), pictureFont(0));
    // The plot is a separate image addressed in PlotGeometry pixels, with (0, 0) at the plot's top
    // left. Finish copies it into the canvas at the borders.
    plot_ = std::make_unique<Canvas>(plotImage_, colour(d_.graphBackgroudColor_), pictureFont(0));
    port_ = d_.controllerPort();
    // Without a port there is no device. Only the frame is drawn then, plus the axes in
    // input/output mode.
    if (port_) device_ = port_->GetDevice();

    // Because this work runs in a destructor, it also happens when a drawing step throws.
    struct Finish {
        DiagramPicture& p;
        ~Finish() {
            // Frame, copy into the canvas, end both drawings and switch the calculation mode off,
            // also after an error.
            Canvas& plot = *p.plot_;
            // The frame uses the real image size, which is 1 when the plot width or height is zero
            // or negative.
            const int w = p.plotImage_.width(), h = p.plotImage_.height();
            // A 2-pixel frame, white on the right and bottom edges and black on the left and top.
            plot.penWidth = 2;
            plot.penColor = Qt::white;
            plot.moveTo(w - 1, 0);
            plot.lineTo(w - 1, h - 1);
            plot.lineTo(0, h - 1);
            plot.penColor = Qt::black;
            plot.lineTo(0, 0);
            plot.lineTo(w - 1, 0);
            // The plot canvas is destroyed first, so its painter has ended before the image is
            // copied.
            p.plot_.reset();
            // Nothing is copied for a plot without area, so its 1-pixel placeholder never shows.
            if (p.g_.width > 0 && p.g_.height > 0) p.canvas_->draw(p.d_.borderLeft_, p.d_.borderTop_, p.plotImage_);
            p.canvas_.reset();
            if (p.device_) {
                p.device_->Set_CalcMode(0);
                clearErrorInfo();
            }
        }
    } finish{*this};

    // Calculation mode is on only from here until Finish sets it back to 0.
    if (device_) OleCheck(device_->Set_CalcMode(1));
    if (g_.mode == GM_Input_Output)
        inputOutputDrawing();
    else
        frequencyDrawing();
}

// ---- frequency drawing (output and gain)

void DiagramPicture::frequencyDrawing() {
    if (!device_) return;
    // The targets go first, so the grid and curves are drawn over them.
    if (d_.showFittingTargets_) targets();
    grid();
    const int32_t n = channels();
    for (int32_t c = 0; c < n; ++c) {
        double kHz = 0;
        OleCheck(device().Get_CrossoverFrequency(c, &kHz));
        // Crossover frequencies come in kHz.
        vLine(g_.x(kHz * 1000), colour(d_.crossoverColor_));
    }
    // heading() runs three times here, counting the call at the end of grid(). Each call draws the
    // captions and legends again over whatever has been drawn since.
    heading();
    // Snapshots hold output levels, so they are drawn only in output mode.
    if (d_.showSnapshot_ && g_.mode == GM_Frequency_Output) snapshots();
    if (d_.show50_80_) {
        curve(50, d_.color50_);
        curve(80, d_.color80_);
        // The tags come after both curves, so they sit on top of them.
        tags();
    } else {
        curve(d_.varidBInput_, d_.variLineColor_);
    }
    if (d_.displaySaturationCurve_ && g_.mode == GM_Frequency_Output) saturation();
    if (d_.cursorOn_ && (d_.cursorMode_ == DCM_Follow || d_.cursorMode_ == DCM_Hold)) readout();
    if (d_.viewHotSpotMarkter_) hotSpots();
    heading();
    overshootAndMarks();
}

void DiagramPicture::targets() {
    TOleEnum fittingType = 0;
    OleCheck(device().Get_FittingType(&fittingType));
    for (const TargetPolygon& polygon :
         targetPolygons(d_.targetA_, d_.targetB_, d_.targetC_, static_cast<int32_t>(fittingType), g_)) {
        // Lists A, B and C take the 40, 60 and 80 target colours; pen and fill share that colour.
        const int32_t c = polygon.list == 'A'   ? d_.colorFittingTarget40_
                          : polygon.list == 'B' ? d_.colorFittingTarget60_
                                                : d_.colorFittingTarget80_;
        plot_->penColor = colour(c);
        plot_->penWidth = 1;
        plot_->brushColor = colour(c);
        plot_->brushClear = false;
        plot_->polygon(polygon.points);
    }
}

void DiagramPicture::grid() {
    const bool gain = g_.mode == GM_Frequency_Gain;
    const int first = gain ? 0 : 40;
    // The lines go in 10 dB steps, and the last one gets no label. With RangeMaxOutput 110 the
    // output lines run from 40 to 140, and 140 falls on the top row.
    const int last = gain ? 10 * (d_.rangeMax_ / 10) : 30 + 10 * (d_.rangeMaxOutput_ / 10);
    for (int level = first; level <= last; level += 10) {
        const int y = g_.levelY(level);
        hLine(y, colour(d_.lineColor_));
        if (level == last) continue;
        const QString text = QString::number(level);
        // Labels are drawn on the canvas's left border, centred on the line, with the top border
        // added to the plot y.
        canvas_->textOut(2, d_.borderTop_ + y - canvas_->textHeight(text) / 2, text);
    }
    // Frequency labels start 4 pixels below the plot.
    const int labelY = canvas_->height() - d_.borderBottom_ + 4;
    for (double f : diagramFrequencies()) {
        vLine(g_.x(f), colour(d_.lineColor_));
        const std::string label = frequencyLabel(f);
        // 750 Hz gets a line but an empty label, so no text is drawn for it.
        if (!label.empty()) labelUnder(g_.x(f), labelY, q(label));
    }
    const QString caption = q(d_.captionFrequency_);
    canvas_->textOut(d_.borderLeft_ + (g_.width - canvas_->textWidth(caption)) / 2,
                     canvas_->height() - canvas_->textHeight(caption) - 4, caption);
    heading();
}

void DiagramPicture::legendEntry(Canvas& c, int& x, int y, int32_t entryColour, const std::string& text) {
    // The colour square is as tall and as wide as the letter X is wide.
    const int side = c.textWidth("X");
    c.brushClear = false;
    c.brushColor = colour(entryColour);
    c.fillRect(x, y, x + side, y + side, colour(entryColour));
    x += side + 4;
    // Legend text is always clBlue on a clear brush. The brush stays clear afterwards, so later
    // text on the same canvas has no background until brushClear is reset.
    c.fontColor = colour(clBlue);
    c.brushClear = true;
    c.textOut(x, y, q(text));
    x += c.textWidth(q(text)) + 4;
}

void DiagramPicture::heading() {
    std::string caption = g_.mode == GM_Frequency_Gain ? d_.captionGain_ : d_.captionOutput_;
    // "[dBOFL]" in any letter case becomes the device's output unit in brackets.
    if (device_) caption = replaceUnitToken(caption, "[dBOFL]", unitOutput());
    canvas_->textOut(d_.borderLeft_, 0, q(caption));
    if (d_.show50_80_) {
        int x = d_.borderLeft_;
        // These legends are drawn on the plot image, so starting at borderLeft_ puts them that far
        // into the plot.
        legendEntry(*plot_, x, 2, d_.color50_, "50 dB ");
        legendEntry(*plot_, x, 2, d_.color80_, "80 dB ");
    } else {
        int x = 16;
        legendEntry(*plot_, x, 2, d_.variLineColor_, Format("%d dB", d_.varidBInput_));
    }
    if (!d_.showFittingTargets_) return;
    const QString name = q(d_.captionFittingAlgName_);
    // The name ends where the fitting-level legend starts, 138 pixels from the right. The ": " is
    // measured for the gap but not drawn.
    canvas_->textOut(canvas_->width() - canvas_->textWidth(name + ": ") - 138, 2, name);
    int x = canvas_->width() - 138;
    const auto& lines = d_.fittingLevels_.lines();
    // At most nine lines are used. Lines that are not integers, or are negative, are left out, but
    // the colour still follows the line's index, and every line from the third on gets the 80
    // colour.
    for (size_t i = 0; i < lines.size() && i < 9; ++i) {
        int32_t level = 0;
        if (!TryStrToInt(lines[i], level) || level < 0) continue;
        const int32_t c = i == 0 ? d_.colorFittingTarget40_ : i == 1 ? d_.colorFittingTarget60_ : d_.colorFittingTarget80_;
        legendEntry(*canvas_, x, 2, c, lines[i] + " dB ");
    }
}

void DiagramPicture::curve(double level, int32_t penColour) {
    plot_->penColor = colour(penColour);
    plot_->penWidth = 2;
    const int32_t n = curvePointCount(accuracy_);
    const bool gain = g_.mode == GM_Frequency_Gain;
    for (int32_t i = 0; i < n; ++i) {
        const double r = response(level, curveFrequency(i, accuracy_));
        // In gain mode the curve shows the response minus the input level.
        const int x = curveX(i, accuracy_, g_.width), y = g_.levelY(gain ? r - level : r);
        if (i == 0)
            plot_->moveTo(x, y);
        else
            plot_->lineTo(x, y);
    }
}

void DiagramPicture::tags() {
    const bool gain = g_.mode == GM_Frequency_Gain;
    // The tags mark the response at 200 Hz and are centred on plot x 30.
    for (auto [level, c, text] : {std::tuple{50.0, d_.color50_, "G50"}, std::tuple{80.0, d_.color80_, "G80"}}) {
        const double r = response(level, 200);
        const int y = g_.levelY(gain ? r - level : r);
        const int halfW = plot_->textWidth(text) / 2 + 4, halfH = plot_->textHeight(text) / 2 + 4;
        plot_->penColor = colour(c);
        plot_->penWidth = 1;
        plot_->brushColor = colour(clWhite);
        plot_->brushClear = false;
        // The box leaves 4 pixels around the text, and the text starts 4 pixels inside its left
        // and top edges.
        plot_->roundRect(30 - halfW, y - halfH, 30 + halfW, y + halfH, 8);
        plot_->fontColor = colour(c);
        plot_->textOut(34 - halfW, y - halfH + 4, text);
    }
}

void DiagramPicture::saturation() {
    plot_->penColor = colour(clGray);
    plot_->penWidth = 2;
    const int32_t n = curvePointCount(accuracy_);
    for (int32_t i = 0; i < n; ++i) {
        double level = 0;
        const double f = curveFrequency(i, accuracy_);
        OleCheck(device().Get_GetSaturation(f, &level));
        const int x = curveX(i, accuracy_, g_.width), y = g_.outputY(level);
        // Points are joined in pairs: each odd point draws from the even point before it, so the
        // curve comes out dashed.
        if (i % 2 == 1)
            plot_->lineTo(x, y);
        else
            plot_->moveTo(x, y);
    }
}

void DiagramPicture::snapshots() {
    try {
        plot_->penColor = colour(d_.snapshotPen_.color);
        // A pen width below 1 is drawn as 1.
        plot_->penWidth = std::max(d_.snapshotPen_.width, 1);
        for (const SnapshotCurve& c : d_.snapshots_) {
            // Each curve at the frequencies it was saved with.
            for (size_t i = 0; i < c.levels.size(); ++i) {
                const int x = curveX(static_cast<int32_t>(i), c.accuracy, g_.width), y = g_.outputY(c.levels[i]);
                if (i == 0)
                    plot_->moveTo(x, y);
                else
                    plot_->lineTo(x, y);
            }
        }
    } catch (...) {
        // The rest of the picture is still drawn.
    }
}

void DiagramPicture::readout() {
    const int x = d_.cursorX_;
    const double f = d_.cursorFrequency_;
    // With Show50_80 the upper marker follows the 80 dB curve; otherwise it follows the variable
    // level.
    const double level1 = response(d_.show50_80_ ? 80 : d_.varidBInput_, f);
    // The outline keeps the colour of the last line drawn.
    plot_->penColor = colour(d_.displaySaturationCurve_ && g_.mode == GM_Frequency_Output ? clGray
                             : d_.show50_80_                                              ? d_.color80_
                                                                                          : d_.variLineColor_);
    plot_->penWidth = 1;
    plot_->brushColor = colour(clRed);
    plot_->brushClear = false;
    // A triangle 16 pixels wide and 16 high points down to 4 pixels above the curve, placed with
    // outputY.
    const int y1 = g_.outputY(level1) - 4;
    plot_->polygon({{x, y1}, {x - 8, y1 - 16}, {x + 8, y1 - 16}});
    double level2 = 0;
    if (d_.show50_80_) {
        level2 = response(50, f);
        const int y2 = g_.outputY(level2) + 4;
        // The 50 dB marker points up from 4 pixels below its curve.
        plot_->polygon({{x, y2}, {x - 8, y2 + 16}, {x + 8, y2 + 16}});
    }
    const std::vector<std::string> lines =
        readoutLines(f, d_.show50_80_, d_.varidBInput_, level1, level2, host::userFormatSettings());
    plot_->brushClear = true;
    plot_->fontColor = colour(d_.show50_80_ ? d_.color80_ : clBlue);
    const int th = plot_->textHeight("X");
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString text = q(lines[i]);
        // Each line is one text height below the one before, starting 4 pixels down, so the tops
        // are 4, th + 4, 2 th + 4 and so on. Each line is right-aligned 8 pixels from the plot's
        // right edge.
        const int y = i == 0 ? 4 : th + 4 + static_cast<int>(i - 1) * th;
        plot_->textOut(g_.width - 8 - plot_->textWidth(text), y, text);
    }
}

void DiagramPicture::hotSpots() {
    const bool gain = g_.mode == GM_Frequency_Gain;
    const int32_t n = channels();
    for (int32_t c = 0; c < n; ++c) {
        double kHz = 0;
        OleCheck(device().Get_ChannelHotspotFrequency(c, &kHz));
        const double f = kHz * 1000;
        const int x = g_.x(f);
        std::vector<double> levels;
        if (d_.show50_80_)
            levels = {50, 80};
        else
            levels = {static_cast<double>(d_.varidBInput_)};
        for (double level : levels) {
            const double r = response(level, f);
            const int y = g_.levelY(gain ? r - level : r);
            plot_->penColor = colour(clBlack);
            plot_->penWidth = 1;
            plot_->brushColor = colour(channelColour(c));
            plot_->brushClear = false;
            // An 8 by 8 square centred on the response, outlined in clBlack and filled with the
            // channel colour.
            plot_->rectangle(x - 4, y - 4, x + 4, y + 4);
        }
    }
}

void DiagramPicture::overshootAndMarks() {
    const TargetValues& ucl = d_.targetD_;
    const auto& f = diagramFrequencies();
    // The check runs only with a direct handler or a scripted handler for the event.
    const bool assigned = d_.OnUCL_OvershootWarning || !d_.eventHandler("OnUCL_OvershootWarning").empty();
    if (d_.warnOnUCL_Overshoot_ && assigned && port_) {
        const OvershootResult result = checkOvershoot(ucl, [&](double frequency) { return port_->GetFrequencyResponse(140, frequency); });
        // The event fires only on a change of state: when an overshoot starts and again when it
        // clears. overshoot_ on the diagram keeps the state from one picture to the next.
        if (result.overshoot != d_.overshoot_) {
            d_.overshoot_ = result.overshoot;
            d_.fireOvershoot(result.overshoot, result.text);
        }
    }
    if (!d_.showUCL_Limits_ || !port_) return;
    TOleEnum receiver = 0;
    OleCheck(device().Get_ReceiverType(&receiver));
    // Limit marks are drawn only for receiver type 1.
    if (receiver != 1) return;
    const int range = g_.mode == GM_Frequency_Gain ? d_.rangeMax_ : d_.rangeMaxOutput_;
    plot_->penColor = colour(clRed);
    plot_->penWidth = 1;
    for (size_t k = 0; k < f.size(); ++k) {
        // Marks go only where the limit is above 10 and the 140 dB response reaches it; the
        // warning above uses 20 as its threshold.
        if (!(ucl[k] > 10) || port_->GetFrequencyResponse(140, f[k]) < ucl[k]) continue;
        const int x = g_.x(f[k]);
        // The mark uses the output-style mapping, with 30 dB at the bottom, over the range of the
        // current mode, so gain mode uses rangeMax.
        const int y = static_cast<int>(std::trunc(g_.height - (ucl[k] - 30) * g_.height / range));
        // An open U, 8 pixels wide and 8 tall, with its base on the limit level.
        plot_->moveTo(x - 4, y - 8);
        plot_->lineTo(x - 4, y);
        plot_->lineTo(x + 4, y);
        plot_->lineTo(x + 4, y - 8);
    }
}

// ---- input/output drawing

void DiagramPicture::inputOutputDrawing() {
    // With rangeMax 80 the labels run from 40 to 140, and 140 falls on the top row. The lines
    // below stop at 40 + 10 * (rangeMax / 10), which is 120.
    const int labelTop = 30 + 10 * ((d_.rangeMax_ + 30) / 10);
    for (int level = 40; level <= labelTop; level += 10) {
        const QString text = QString::number(level);
        canvas_->textOut(2, d_.borderTop_ + g_.ioY(level) - canvas_->textHeight(text) / 2, text);
    }
    const int lineTop = 40 + 10 * (d_.rangeMax_ / 10);
    for (int level = 40; level <= lineTop; level += 10) hLine(g_.ioY(level), colour(d_.lineColor_));
    for (int input = 40; input <= 100; input += 10) vLine(g_.ioX(input), colour(d_.lineColor_));
    // Measured in the default font, before the switch to 6 points, and used to offset the numeric
    // labels.
    const int halfWidth88 = plot_->textWidth("88") / 2;
    canvas_->setFont(pictureFont(6));
    plot_->setFont(pictureFont(6));

    // The current memory's input unit decides the labels.
    const auto& units = d_.unitsForInputLevels_.lines();
    int32_t page = -1;
    // The memory page is read only when there are units to choose from. Otherwise page stays -1,
    // which gives an empty unit and the numeric labels.
    if (device_ && !units.empty()) OleCheck(device().Get_MemoryPage(&page));
    const std::vector<std::string> labels = inputAxisLabels(inputUnit(units, page));
    // The "mA" set starts with an empty label, which selects centred labels. The numeric set is
    // instead shifted left by half the width of "88".
    const bool centred = labels.front().empty();
    const int labelY = canvas_->height() - d_.borderBottom_ + 4;
    for (int i = 0; i < 7; ++i) {
        const int x = g_.ioX(40 + 10 * i);
        if (centred)
            labelUnder(x, labelY, q(labels[static_cast<size_t>(i)]));
        else
            canvas_->textOut(d_.borderLeft_ + x - halfWidth88, labelY, q(labels[static_cast<size_t>(i)]));
    }
    if (!device_) return;

    const int32_t n = channels();
    std::vector<double> hotSpots;
    for (int32_t c = 0; c < n; ++c) {
        double kHz = 0;
        OleCheck(device().Get_ChannelHotspotFrequency(c, &kHz));
        const double f = kHz * 1000;
        hotSpots.push_back(f);
        plot_->penColor = colour(channelColour(c));
        plot_->penWidth = 2;
        // One line per channel at its hotspot frequency, with input from 30 dB to RangeMaxOutput
        // in 1 dB steps.
        for (int input = 30; input <= d_.rangeMaxOutput_; ++input) {
            const double out = port_->GetFrequencyResponse(input, f);
            if (input == 30)
                plot_->moveTo(g_.ioX(input), g_.ioY(out));
            else
                plot_->lineTo(g_.ioX(input), g_.ioY(out));
        }
    }
    const int th = plot_->textHeight("X");
    for (int32_t c = 0; c < n; ++c) {
        int x = 4;
        // The channel legends stack one text line apart from 4 pixels down, each showing its
        // hotspot frequency rounded to whole hertz.
        legendEntry(*plot_, x, 4 + c * th, channelColour(c), Format("CH %d, %0.f Hz", c + 1, hotSpots[static_cast<size_t>(c)]));
    }
    canvas_->textOut(d_.borderLeft_, 0, q(replaceUnitToken(d_.captionOutputLeveldB_, "[dBOFL]", unitOutput())));
    const QString inputCaption = q(inputLevelCaption(d_.captinInputLeveldB_, units, page));
    // The input caption sits one text height plus 2 pixels below the plot, under the axis labels.
    canvas_->textOut(d_.borderLeft_ + (g_.width - canvas_->textWidth(inputCaption)) / 2,
                     d_.height() - d_.borderBottom_ + canvas_->textHeight(inputCaption) + 2, inputCaption);
}

// ---- the diagram's entry

std::exception_ptr TVelDiagramm::drawPicture(QImage& canvas) {
    try {
        // The picture lives only for this call. Its Finish step has already run by the time an
        // exception is caught here.
        DiagramPicture(*this, canvas).draw();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace vel::controls
