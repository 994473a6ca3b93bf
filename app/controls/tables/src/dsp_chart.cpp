/*
 * Implements the chart. A Qt widget forwards paint and press events to TDSP_Chart, which keeps
 * series built from the bound device's frequency response and paints them as a stack of filled
 * strips in depth. Level and step setters rebuild at once, while color setters and port updates go
 * through the timer. A rebuild that gets past its visibility and loading check always ends by
 * requesting a repaint. The widget holds a plain pointer to the chart, which the chart's
 * destructor clears.
 */
#include "vel/controls/dsp_chart.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <QWidget>

#include "vel/com/errorinfo.h"
#include "vel/controls/event_guard.h"

namespace vel::controls {

using components::toQColor;

namespace {
// Pixel margins between the control's edge and the plot area.
constexpr int kMarginLeft = 30, kMarginRight = 8, kMarginTop = 8, kMarginBottom = 20;
constexpr double kDepth = 0.10;  // of the plot's width and height
}  // namespace

class ChartWidget : public QWidget {
public:
    explicit ChartWidget(TDSP_Chart* chart) : chart_(chart) {}
    // Called by the chart's destructor; after that, paint and press events do nothing.
    void detach() { chart_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!chart_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        guardEvent([&] { chart_->paint(p); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!chart_) return;
        const Qt::MouseButton button = e->button();
        const QPoint at = e->position().toPoint();
        guardEvent([&] { chart_->MouseDown(button, at); });
    }

private:
    TDSP_Chart* chart_;
};

TDSP_Chart::TDSP_Chart(components::Component* owner)
    : TControl(owner), BoundToPort(*this, *this), timer_(std::make_unique<QTimer>()) {
    setWidget(new ChartWidget(this));
    setColor(static_cast<int32_t>(0xFF00000F));  // clBtnFace
    binding_.changed = [this] { Invalidate(); };
    // The handler stops the timer, so each start produces a single rebuild.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
        timer_->stop();
        guardEvent([this] { Rebuild(); });
    });
    // A first rebuild is scheduled 250 ms after construction.
    timer_->setInterval(250);
    timer_->start();
}

TDSP_Chart::~TDSP_Chart() {
    timer_->stop();
    binding_.release();
    if (auto* w = dynamic_cast<ChartWidget*>(widget())) w->detach();
}

// Level and step setters rebuild immediately; Rebuild itself returns early while loading or
// hidden.
void TDSP_Chart::setMinInputLevel(int32_t level) {
    minInputLevel_ = level;
    Rebuild();
}

void TDSP_Chart::setMaxInputLevel(int32_t level) {
    maxInputLevel_ = level;
    Rebuild();
}

void TDSP_Chart::setInputSteps(int32_t steps) {
    inputSteps_ = steps;
    Rebuild();
}

void TDSP_Chart::setColor1(int32_t c) {
    colors_.color1 = c;
    rebuildSoon();
}
void TDSP_Chart::setColor2(int32_t c) {
    colors_.color2 = c;
    rebuildSoon();
}
void TDSP_Chart::setColorSilent(int32_t c) {
    colors_.colorSilent = c;
    rebuildSoon();
}
void TDSP_Chart::setColorDanger(int32_t c) {
    colors_.colorDanger = c;
    rebuildSoon();
}
void TDSP_Chart::setColorSaturation(int32_t c) {
    colorSaturation_ = c;
    rebuildSoon();
}

// Changes that arrive within 10 ms of each other collapse into one rebuild, because start restarts
// the timer; this also replaces the 250 ms first interval.
void TDSP_Chart::rebuildSoon() {
    timer_->setInterval(10);
    timer_->start();
}

void TDSP_Chart::UpdateComponent(host::TVelControllerPort&) { rebuildSoon(); }

void TDSP_Chart::Invalidate() {
    if (widget()) widget()->update();
}

void TDSP_Chart::Rebuild() {
    // Hidden or loading charts keep their old series and request no repaint.
    if (!visible() || loading()) return;
    series_.clear();
    // A zero step is replaced in the field itself, so InputSteps then reads back 5.
    if (inputSteps_ == 0) inputSteps_ = 5;
    // This guard's destructor requests a repaint on every return below, including when the series
    // stay empty.
    struct Repaint {
        TDSP_Chart& chart;
        ~Repaint() { chart.Invalidate(); }
    } repaint{*this};
    host::TVelControllerPort* port = controllerPort();
    // Example: 35 to 90 in steps of 5 gives 11 series. With no port, or fewer than one series, the
    // chart is left empty.
    if (!port || chartSeriesCount(minInputLevel_, maxInputLevel_, inputSteps_) < 1) return;
    ComPtr<IDevice> device = port->GetDevice();
    if (!device) return;
    buildChartSeries(minInputLevel_, maxInputLevel_, inputSteps_, colors_,
                     [&](double level, double frequency) {
                         double out = 0;
                         // The device gives each point's level for an input level and a frequency;
                         // the result goes through OleCheck.
                         OleCheck(device->GetFrequencyResponse(level, frequency, &out));
                         return out;
                     },
                     series_);
}

void TDSP_Chart::MouseDown(Qt::MouseButton button, QPoint at) {
    const int32_t mouseButton = button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : 0;  // mbLeft, mbRight, mbMiddle
    fireEvent("OnMouseDown", {components::Value::of(mouseButton), components::Value::of(int32_t{0}),
                              components::Value::of(static_cast<int32_t>(at.x())), components::Value::of(static_cast<int32_t>(at.y()))});
    // After the press is reported to OnMouseDown, the chart hides itself.
    setVisible(false);
}

void TDSP_Chart::paint(QPainter& p) {
    const QRect all(0, 0, width(), height());
    p.fillRect(all, toQColor(color()));
    const QRect plot = all.adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
    if (plot.width() <= 0 || plot.height() <= 0) return;
    // The depth is 10% of the plot size. Example: a 300×200 plot gives depthX 30 and depthY 20,
    // and the front face is 270×180.
    const int depthX = static_cast<int>(plot.width() * kDepth), depthY = static_cast<int>(plot.height() * kDepth);
    const QRect front(plot.left(), plot.top() + depthY, plot.width() - depthX, plot.height() - depthY);
    // Walls: back and floor.
    p.setPen(QColor(Qt::gray));
    // The back wall is the front face moved right and up by the depth; the two lines join the
    // floor's corners.
    p.drawRect(front.translated(depthX, -depthY));
    p.drawLine(front.bottomLeft(), front.bottomLeft() + QPoint(depthX, -depthY));
    p.drawLine(front.bottomRight(), front.bottomRight() + QPoint(depthX, -depthY));
    if (series_.empty()) return;

    // The level range covers every point; it starts from the first point of the first series, or 0
    // if that series is empty.
    double low = series_.front().points.empty() ? 0 : series_.front().points.front().level, high = low;
    for (const ChartSeries& s : series_)
        for (const ChartPoint& pt : s.points) {
            low = std::min(low, pt.level);
            high = std::max(high, pt.level);
        }
    // A range under 1 is widened to 1, so y never divides by zero and flat data stays visible.
    if (high - low < 1) high = low + 1;
    // The x axis runs on a log scale from the first plotted frequency (index 1) to the last.
    const double fLow = chartFrequencies()[1], fHigh = chartFrequencies().back();
    auto x = [&](double f) {
        return front.left() + static_cast<int>(front.width() * std::log2(f / fLow) / std::log2(fHigh / fLow));
    };
    auto y = [&](double level) { return front.bottom() - static_cast<int>(front.height() * (level - low) / (high - low)); };

    // The first series stands in front; draw from the back.
    const int n = static_cast<int>(series_.size());
    for (int i = n - 1; i >= 0; --i) {
        // Series i is shifted i/n of the depth to the back; with n 11, series 10 moves 10/11 of
        // depthX right and depthY up.
        const QPoint shift(depthX * i / n, -depthY * i / n);
        const auto& pts = series_[static_cast<size_t>(i)].points;
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
            const int x0 = x(pts[k].frequency), x1 = x(pts[k + 1].frequency);
            QPolygon quad;
            // Each segment is a quad from the curve down to the floor, filled with the color of
            // its left point.
            quad << QPoint(x0, y(pts[k].level)) << QPoint(x1, y(pts[k + 1].level)) << QPoint(x1, front.bottom())
                 << QPoint(x0, front.bottom());
            const QColor c = toQColor(pts[k].color);
            p.setPen(c);
            p.setBrush(c);
            p.drawPolygon(quad.translated(shift));
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(Qt::black));
    // The axes are drawn last, so the strips never cover them.
    p.drawLine(front.bottomLeft(), front.bottomRight());
    p.drawLine(front.bottomLeft(), front.topLeft());
}

}  // namespace vel::controls
